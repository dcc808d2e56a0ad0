#pragma once
// How the ad-network stand-ins behave without a script: the [sdk.audiomob], [sdk.odeeo] and
// [sdk.gadsme] tables of the settings. Every key is required.

#include <cstdint>
#include <string>

namespace crowns::engine {
class Settings;
}

namespace crowns::sdk {

struct NetworkSimSettings {
  double availability = 1.0;  // share of availability questions answered yes (0 to 1)
  double play_seconds = 15;   // a play's length in engine seconds, from its start to its end
  double ready_seconds = 1;   // odeeo: initialisation answered; gadsme: a preload ready
  double expiry_s = 600;      // a loaded advert can be played this long after it was filled
  // A fill request's answer comes this long after it was asked; 0 answers inside the call.
  // The shipped settings say 200; tests that build their own settings get an answer at once.
  int fill_latency_ms = 0;
  bool auto_play = true;  // plays (and the SDK's own answers) run by themselves
  uint32_t seed = 1;      // for the fill draws (a fill request answered with an advert or no fill)
  // Server mode: fill, expiry and no fill come from the network's server (SimSettings::ads_url),
  // and each play's end is reported to it. Local: all of it is decided in this process.
  bool server = false;
};

// [sdk.consent]: who the consent layer says wrote its TC strings. The IAB issues CMP ids
// and vendor ids; the shipped values are placeholders.
struct ConsentSimSettings {
  int cmp_id = 0;                                                         // 12 bits
  int cmp_version = 0;                                                    // 12 bits
  int consent_screen = 0;                                                 // 6 bits
  int vendor_list_version = 0;                                            // 12 bits
  int audiomob_vendor_id = 0, odeeo_vendor_id = 0, gadsme_vendor_id = 0;  // 1..65535
};

struct SimSettings {
  NetworkSimSettings audiomob, odeeo, gadsme;
  ConsentSimSettings consent;
  // The ad networks' servers (hosts.ads) and the dev server's admin interface (hosts.admin),
  // which `sdk NETWORK available` steers in server mode; no trailing "/".
  std::string ads_url, admin_url;
  // Throws engine::SettingsError naming the first key that is missing or out of range.
  static SimSettings from(const engine::Settings& s);
};

}  // namespace crowns::sdk
