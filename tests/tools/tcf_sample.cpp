// Prints, as JSON for the IAB decoder check, the TC strings that the consent stand-in writes
// for accept all, deny all and a granular choice of purposes 1, 3 and 7, with the settings
// of the given file's [sdk.consent] table.
#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "engine/settings.hpp"
#include "sdk/sims.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: crowns-tcf-sample SETTINGS.toml\n";
    return 2;
  }
  try {
    const auto settings = crowns::sdk::SimSettings::from(crowns::engine::Settings::load(argv[1]));
    crowns::sdk::Deliveries deliveries;
    crowns::sdk::ConsentSim cmp(settings.consent, deliveries, nullptr, nullptr);
    cmp.set_clock([] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count() /
             100;
    });
    using crowns::sdk::consent::Interaction;
    const auto& c = settings.consent;
    nlohmann::json out = {
        {"cmp_id", c.cmp_id},
        {"cmp_version", c.cmp_version},
        {"vendor_list_version", c.vendor_list_version},
        {"vendors", {c.audiomob_vendor_id, c.odeeo_vendor_id, c.gadsme_vendor_id}},
        {"cases",
         {
             {{"answer", "accept"}, {"tc", cmp.tc_string_for(Interaction::AcceptAll, {})}},
             {{"answer", "deny"}, {"tc", cmp.tc_string_for(Interaction::DenyAll, {})}},
             {{"answer", "granular"},
              {"purposes", {1, 3, 7}},
              {"tc", cmp.tc_string_for(Interaction::Granular, {1, 3, 7})}},
         }},
    };
    std::cout << out.dump(2) << '\n';
  } catch (const std::exception& e) {
    std::cerr << "crowns-tcf-sample: " << e.what() << '\n';
    return 2;
  }
  return 0;
}
