// Offer walls, the video offer, and the share, social, information and partner pages
// (links.hpp).
//
// The player's wallet text goes into the offer walls' query percent-encoded (RFC 3986),
// so that an e-mail wallet such as ann+1@example.com reaches the page as itself; an EVM
// address has nothing to encode and comes out unchanged.

#include "app/config.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/platform/browser.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

namespace mainmenu {

namespace {

const AppConfig& config_of(const Engine& engine) { return engine.service<const AppConfig>(); }

std::string player_id() { return crowns::culture::format_general(Data::player.Id); }

void toggle(const Engine& engine, const char* canvas) {
  Canvas& c = mainmenu::need<Canvas>(engine, canvas);
  c.enabled = !c.enabled;
}

}  // namespace

void Links::open(const std::string& address) { engine().service<Browser>().open_url(address); }

std::string Links::offer_wall(const std::string& base, const std::string& uuid) const {
  return base + "?uuid=" + uuid + "&wallet=" + percent_encode(Data::player.Wallet);
}

// ---- Offer walls and the video offer ----

void Links::launch_theorem() { open(offer_wall(config_of(engine()).api + "/theorem_load.php", "qzp_" + player_id())); }
void Links::launch_cpxresearch() {
  open(offer_wall(config_of(engine()).api + "/cpxresearch_load.php", "qzp_" + player_id()));
}
void Links::launch_adscend() { open(offer_wall(config_of(engine()).web2 + "/adscend_load.php", "qzp_" + player_id())); }
void Links::games_offerwall() { open(offer_wall(config_of(engine()).api + "/myappfree_load.php", player_id())); }
// The link ends with an open query value, which the player's id completes.
void Links::launch_videos() { open(Data::faucet_video_link + "qzp_" + player_id()); }

// ---- Share, social and information pages ----

void Links::share_on_twitter() {
  open(config_of(engine()).twitter_share_link +
       "?text=Get%20$moxa%20for%20free%20with%20this%20app:&url=" + screen_.referrals().referral_link());
}
void Links::share_on_facebook() {
  open(config_of(engine()).facebook_sharer_link + "?u=" + config_of(engine()).facebook_link);
}
void Links::facebook() { open(config_of(engine()).facebook_link); }
void Links::telegram() { open(config_of(engine()).telegram_link); }
void Links::discord() { open(config_of(engine()).discord_link); }
void Links::twitter() { open(config_of(engine()).twitter_link); }
void Links::more_games() { open(config_of(engine()).more_games_link); }
void Links::privacy() { open(config_of(engine()).privacy_link); }
void Links::terms() { open(config_of(engine()).terms_link); }
void Links::pcversion() { open(config_of(engine()).pcversion_link); }
void Links::stormkeep() { open(config_of(engine()).stormkeep_link); }

// ---- Partner games ----

void Links::toggleSkyloom() { toggle(engine(), "Canvas_skyloom"); }
void Links::toggleMirefall() { toggle(engine(), "Canvas_mirefall"); }
void Links::toggleTidewatch() { toggle(engine(), "Canvas_tidewatch"); }
void Links::SkyloomStore() { open(config_of(engine()).skyloom_store_link); }
void Links::SkyloomWebsite() { open(config_of(engine()).skyloom_website_link); }
void Links::MirefallStore() { open(config_of(engine()).mirefall_store_link); }
void Links::MirefallWebsite() { open(config_of(engine()).mirefall_website_link); }
void Links::TidewatchStore() { open(config_of(engine()).tidewatch_store_link); }
void Links::TidewatchWebsite() { open(config_of(engine()).tidewatch_website_link); }

}  // namespace mainmenu
