#pragma once
// The consent-management SDK: it shows its own consent layer and yields an IAB TCF consent
// string. The app gets its single instance as an engine service and uses four operations:
// initialise, show the first layer, and request the TCF data. Every callback comes on the
// main thread; an initialisation's and a layer's at a frame boundary after the call, the
// TCF data inside the request call or at a frame boundary after it (the SDK's choice).

#include <functional>
#include <string>
#include <vector>

namespace crowns::sdk::consent {

// How the player left the first layer.
enum class Interaction { AcceptAll, DenyAll, Granular, NoInteraction };
const char* to_string(Interaction i);

// One service (an ad network) and whether the player consented to it.
struct ServiceConsent {
  std::string service;
  bool consented = false;
};

struct UserResponse {
  Interaction interaction = Interaction::NoInteraction;
  std::vector<ServiceConsent> consents;
};

// The TCF data of the last answer; the app uses only the TC string.
struct TcfData {
  std::string tc_string;
  int cmp_sdk_id = 0;
  int policy_version = 0;
  bool gdpr_applies = false;
};

class Sdk {
 public:
  virtual ~Sdk() = default;
  // `on_ready` receives a ready status (1: ready), `on_error` an error message.
  virtual void initialize(std::function<void(int status)> on_ready,
                          std::function<void(const std::string& message)> on_error) = 0;
  // Shows the first layer; `on_dismissed` receives the player's answer when it closes.
  virtual void show_first_layer(std::function<void(const UserResponse&)> on_dismissed) = 0;
  // The TCF data of the stored answer (an empty TC string when there is none).
  virtual void request_tcf_data(std::function<void(const TcfData&)> callback) = 0;
};

}  // namespace crowns::sdk::consent
