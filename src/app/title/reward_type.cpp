// The reward-type choice: the dropdown of account kinds that re-dresses the screen, the
// chain information panel, and the Enjin wallet check that tells an Enjin account from
// an e-mail account for every text that is not an EVM address.

#include <array>

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/request.hpp"
#include "app/title/find.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/preferences.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
using title::find_widget;
using title::RewardType;

namespace {

// Keeps one constant row per account kind and uses it to dress the screen. chain_choice looks the
// dropdown's text up in that table, refills the header, the address field and three reward cards,
// then stores the text under savedChain. checkEnjinWallet goes the other way: it posts the typed
// text, files it under walletENJ or walletEmail by the answer, and starts new_login, which reads
// the same field again.
struct Card {
  const char* name;
  const char* image;
  const char* caption;
  // Sets only whether the card's canvas is enabled; a hidden card still receives its texts and
  // picture.
  bool shown;
};

// The option texts are also written out in checkEnjinWallet, Login, new_login and
// LoadUserDetailsStandalone, and must match there letter for letter. The last of these also uses
// the row positions 0, 1 and 2 as dropdown values. Both tints are keys into library->colors.
struct Kind {
  const char* option;
  const char* address_key;
  const char* icon_tint;
  const char* icon_image;
  const char* chain_tint;
  const char* chain_image;  // none: the badge keeps its picture
  std::array<Card, 3> cards;
};

// The three kinds, in the dropdown's order. "Images/" names no picture, so those cards
// lose theirs.
const std::array<Kind, 3> kKinds = {{
    {"EVM Wallet (BSC, ETH)",
     "walletEVM",
     "white",
     "Images/wallet-filled-money-tool",
     "white",
     "Images/BNB",
     {{{"MOXA", "Images/512", "", true},
       {"BNB", "Images/BNB", "Coming Soon", false},
       {"FROND", "Images/FROND", "Coming Soon", false}}}},
    {"Enjin Wallet",
     "walletENJ",
     "white",
     "Images/wallet-filled-money-tool",
     "white",
     "Images/ENJ",
     {{{"ENJ", "Images/ENJ", "", false},
       {"Drams", "Images/DramsCoin", "Mirefall", true},
       {"Gems", "Images/Gems", "Skyloom", true}}}},
    {"Email",
     "walletEmail",
     "grey",
     "Images/PictoIcon_Mail_2",
     "blank",
     nullptr,
     {{{"Orvane Games", "Images/512", "", true},
       {"", "Images/", "Coming Soon", false},
       {"", "Images/", "Coming Soon", false}}}},
}};

// The comparison is exact, so an empty or unknown text gives nullptr. The pointer leads into the
// constant table and stays valid for the whole run.
const Kind* kind_named(const std::string& option) {
  for (const Kind& k : kKinds)
    if (option == k.option) return &k;
  return nullptr;
}

}  // namespace

void RewardType::apply_header(const std::string& kind_name) {
  const Kind* kind = kind_named(kind_name);
  if (kind == nullptr || s_.library == nullptr) return;
  auto* icon = find_widget<Image>(s_.engine(), "Login_Icon");
  if (icon == nullptr) return;
  icon->colour = s_.library->colors[kind->icon_tint].to_colour();
  icon->picture = s_.engine().resources().picture(kind->icon_image);
  auto* chain = find_widget<Image>(s_.engine(), "chain_image");
  if (chain == nullptr) return;
  chain->colour = s_.library->colors[kind->chain_tint].to_colour();
  if (kind->chain_image != nullptr) chain->picture = s_.engine().resources().picture(kind->chain_image);
}

void RewardType::chain_choice() {
  auto* dropdown = find_widget<Dropdown>(s_.engine(), "ChainChoice");
  if (dropdown == nullptr) return;
  // The chosen option's text; none when the value is out of range.
  std::string c;
  if (dropdown->value >= 0 && static_cast<std::size_t>(dropdown->value) < dropdown->options.size())
    c = dropdown->options[static_cast<std::size_t>(dropdown->value)];
  auto& prefs = s_.engine().service<Preferences>();

  // A known kind re-dresses the header, the address field and the three reward cards.
  if (const Kind* kind = kind_named(c)) {
    apply_header(c);
    if (prefs.has_key(kind->address_key))
      if (auto* field = find_widget<InputField>(s_.engine(), "LoginField_email"))
        field->text = prefs.get_string(kind->address_key);
    for (std::size_t i = 0; i < kind->cards.size(); ++i) {
      const Card& card = kind->cards[i];
      const std::string n = std::to_string(i + 1);
      if (auto* name = find_widget<Label>(s_.engine(), "chainoption" + n + "_text")) name->text = card.name;
      if (auto* image = find_widget<Image>(s_.engine(), "chainoption" + n + "_image"))
        image->picture = s_.engine().resources().picture(card.image);
      if (auto* caption = find_widget<Label>(s_.engine(), "chainoption" + n + "_text2")) caption->text = card.caption;
      if (auto* canvas = find_widget<Canvas>(s_.engine(), "Canvas_reward_type_" + n)) canvas->enabled = card.shown;
    }
    if (auto* canvas = find_widget<Canvas>(s_.engine(), "Canvas_reward_type_4")) canvas->enabled = true;
  }

  // Any option text is remembered, one of the kinds or not.
  prefs.set_string("savedChain", c);
  GameLog::LogMessage("choice: " + c);
}

void RewardType::toggle_chain_info() {
  if (auto* canvas = find_widget<Canvas>(s_.engine(), "Canvas_chain_info")) canvas->enabled = !canvas->enabled;
}

Routine RewardType::checkEnjinWallet() {
  auto& prefs = s_.engine().service<Preferences>();
  const AppConfig& config = s_.engine().service<const AppConfig>();

  // Request.
  auto* field = find_widget<InputField>(s_.engine(), "LoginField_email");
  if (field == nullptr) co_return;
  const std::string t = http_convention::trim_spaces(field->text);
  s_.url = config.web2 + "/unityEE_wallet_checker.php";
  const HttpFields fields = {{"wallet", t}};
  const http_request::Reply reply = co_await http_request::post_form(s_.engine().service<HttpClient>(), s_.url, fields,
                                                                     s_.on_failure("checkEnjinWallet"));
  if (!reply) co_return;
  s_.data = reply.pieces();
  const bool enjin = Titlescreen::GetDataValue(s_.data[0], "response:") == "success";
  // The typed text is remembered whatever the check says.
  prefs.set_string("savedEmail", t);
  prefs.set_int("userDataSaved", 1);
  prefs.set_int("eulaconfirm", 1);
  if (enjin) {
    // An Enjin wallet.
    prefs.set_string("walletENJ", t);
    prefs.set_string("savedChain", "Enjin Wallet");
  } else {
    // Any other text is an e-mail account, signed in over HTTP.
    prefs.set_string("walletEmail", t);
    prefs.set_string("savedChain", "Email");
    if (s_.library != nullptr) s_.library->failed_to_connect_to_server = true;
  }
  // The server's reply to the sign-in decides the account's kind.
  s_.start_routine(s_.signin.new_login());
}
