#pragma once
// The consent-management SDK, as the advert controller uses it: the request for the TCF
// data, answered through a callback that carries the TCF consent string.

#include <functional>
#include <string>

namespace crowns::sdk::consent {

class Sdk {
 public:
  virtual ~Sdk() = default;
  // The callback is called with the TCF string, never inside this call.
  virtual void request_tcf_data(std::function<void(const std::string& tc_string)> callback) = 0;
};

}  // namespace crowns::sdk::consent
