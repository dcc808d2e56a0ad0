/*
 * Checks address texts and hands back a base URL ready for paths to be appended. base_url tests
 * the form by hand first, then lets libcurl judge the rest, and returns the caller's own spelling
 * less its trailing slashes. Each refusal gives an empty optional and, if asked for, a reason
 * phrased to follow the setting's name.
 */
#include "engine/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace crowns::engine {

namespace {
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return std::tolower(static_cast<unsigned char>(t)) == p;
         });
}

std::optional<std::string> refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> base_url(std::string_view text, std::string* why) {
  // libcurl's parser checks the host and the port; the form around them is checked here,
  // since libcurl also takes "http:/h" and "http:///h" for "http://h".
  std::size_t after_scheme = 0;
  if (starts_with_nocase(text, "http://")) {
    after_scheme = 7;
  } else if (starts_with_nocase(text, "https://")) {
    after_scheme = 8;
  } else {
    return refuse(why, "is not an http:// or https:// URL");
  }
  if (after_scheme == text.size() || text[after_scheme] == '/') return refuse(why, "has no host");
  if (text.find('?') != std::string_view::npos) return refuse(why, "has a query");
  if (text.find('#') != std::string_view::npos) return refuse(why, "has a fragment");
  // The casts matter: a negative char is not a valid argument to isspace or iscntrl.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c));
      }))
    return refuse(why, "holds white space or a control character");

  // The unique_ptr frees the handle on each of the returns below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return refuse(why, "could not be checked (out of memory)");
  const std::string whole(text);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0); rc != CURLUE_OK) {
    if (why != nullptr) *why = std::string("is not a URL: ") + curl_url_strerror(rc);
    return std::nullopt;
  }
  char* port = nullptr;
  // The call fails when the URL states no port, which is allowed. The comparison comes before
  // curl_free because it reads libcurl's buffer.
  if (curl_url_get(url.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK) {
    const bool zero = std::string_view(port) == "0";
    curl_free(port);
    if (zero) return refuse(why, "has port 0");
  }

  std::string out = whole;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool is_dotted_ipv4(std::string_view text) {
  // inet_pton takes exactly the dotted form: no short forms, no octal or hex parts.
  const std::string s(text);
  in_addr addr{};
  // inet_pton gives 0 for text that is no address and -1 for an error, so the result is compared
  // with 1.
  return inet_pton(AF_INET, s.c_str(), &addr) == 1;
}

}  // namespace crowns::engine
