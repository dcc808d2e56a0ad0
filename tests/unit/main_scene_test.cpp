// The main layout holds every object the main screen and the advert controller find by
// name, each with the widget they use it as; every control is bound to a handler that
// is published; the two templates have the shape their users expect.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/main/main_menu.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

namespace {

// One layout object flattened for lookup by name. kinds holds the keys of its widgets JSON, such
// as "label" or "button", without their settings, so a test that needs a setting goes back to the
// ObjectDesc. An empty parent means a top-level object.
struct Desc {
  std::string name;
  std::vector<std::string> kinds;
  std::vector<std::string> components;
  bool active = true;
  std::string parent;
};

// Walks the tree depth first and files each object under its name in out. A name met again is
// added to dup and written into the same entry: parent, active and components then come from the
// later object, while kinds gathers the widgets of both. An entry describes a single object as
// long as its name is not in dup.
void collect(const ObjectDesc& d, const std::string& parent, std::map<std::string, Desc>& out,
             std::vector<std::string>& dup) {
  if (out.count(d.name) != 0) dup.push_back(d.name);
  Desc& e = out[d.name];
  e.name = d.name;
  e.active = d.active;
  e.parent = parent;
  e.components = d.components;
  for (const auto& kind : d.widgets.items()) e.kinds.push_back(kind.key());
  // The parent recorded is the nearest object above, not the path to the root.
  for (const auto& c : d.children) collect(c, d.name, out, dup);
}

// Loads Main.json as plain descriptions, without starting an engine, and indexes them by name.
// GoogleTest builds a new fixture for each test, so an entry that operator[] adds to objects in
// one test does not reach the next.
class MainScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // The component types are registered first, because Resources and the parser are both handed
    // this registry and the layout names components such as MainMenu.
    crowns::app::register_components(registry);
    resources =
        std::make_unique<Resources>(std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets" / "Resources", registry);
    const std::filesystem::path file = std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets" / "scenes" / "Main.json";
    layout = parse_layout(file, registry);  // throws on an unbound control
    for (const auto& d : layout.objects) collect(d, "", objects, duplicates);
  }

  // Gives false both for an unknown name and for a known object without that widget. It uses find
  // because operator[] would add an empty entry to objects for a missing name.
  bool has(const std::string& name, const std::string& kind) {
    auto it = objects.find(name);
    if (it == objects.end()) return false;
    for (const auto& k : it->second.kinds)
      if (k == kind) return true;
    return false;
  }

  // Declared before resources, which is built from it: members are destroyed in reverse order, so
  // the registry outlives resources.
  ComponentRegistry registry;
  std::unique_ptr<Resources> resources;
  // The parsed tree is kept beside the flat index because the index, a map sorted by name, loses
  // the order of the children and the settings of the widgets.
  Layout layout;
  std::map<std::string, Desc> objects;
  // Holds one item for each repeat, so a name used three times appears here twice.
  std::vector<std::string> duplicates;
};

TEST_F(MainScene, HoldsEveryObjectFoundByNameWithItsWidget) {
  // A list of pairs and not a map, because one object may need two widgets:
  // Button_AudioAdAvailable is listed as a button and again as an image.
  const std::vector<std::pair<std::string, std::string>> wanted = {
      // balances and the daily pool
      {"Canvas_Main", "canvas"},
      {"zib_balance", "label"},
      {"text_address", "label"},
      {"total_zib_earned", "label"},
      {"total_zib_earned_total", "label"},
      {"adverts_completed_today", "label"},
      {"guide2", "label"},
      {"WithdrawButton", "button"},
      {"withdraw_text", "label"},
      {"daily_pool_bar", "image"},
      {"daily_pool_slider", "slider"},
      {"daily_pool_text", "label"},
      {"total_earned_ads", "label"},
      {"total_earned_text", "label"},
      {"text_advert_currency", "label"},
      {"id_number_text", "label"},
      // panels
      {"Canvas_guide", "canvas"},
      {"Canvas_audio_disturbed", "canvas"},
      {"Canvas_no_ads_regions", "canvas"},
      {"Canvas_more_zib", "canvas"},
      {"Canvas_pool_warning", "canvas"},
      {"Canvas_withdraw", "canvas"},
      {"Canvas_Options", "canvas"},
      {"Canvas_AccountDeleted", "canvas"},
      // withdrawal
      {"Canvas_withdraw_options", "canvas"},
      {"Canvas_withdraw_confirm", "canvas"},
      {"Canvas_low_withdraw_balance", "canvas"},
      {"Canvas_ZIB_low", "canvas"},
      {"Button_Game", "button"},
      {"ButtonZIBGameamount", "label"},
      {"Button_ZIB", "button"},
      {"ButtonZIBamount", "label"},
      {"Button_Mirefall", "button"},
      {"ButtonMirefallamount", "label"},
      {"ButtonMirefallamount2", "label"},
      {"Button_Skyloom", "button"},
      {"ButtonSkyloomamount", "label"},
      {"Button_Tidewatch", "button"},
      {"ButtonTidewatchamount", "label"},
      {"Button_MirefallWrongChain", "button"},
      {"Button_SkyloomWrongChain", "button"},
      // referrals and pending rewards
      {"Canvas_referral", "canvas"},
      {"InputReferralCode", "input"},
      {"Canvas_pending_zib", "canvas"},
      // account and partner panels
      {"Canvas_ConfirmDeleteAccount", "canvas"},
      {"delete_input_field", "input"},
      {"Canvas_skyloom", "canvas"},
      {"Canvas_mirefall", "canvas"},
      {"Canvas_tidewatch", "canvas"},
      // consent
      {"Canvas_advert_consent", "canvas"},
      // the advert controller's widgets
      {"Canvas_AudioAdAvailable", "canvas"},
      {"Button_AudioAdAvailable", "button"},
      {"Button_AudioAdAvailable", "image"},
      {"Canvas_AudioAdAvailableOdeeo", "canvas"},
      {"Button_AudioAdAvailableOdeeo", "button"},
      {"Canvas_AudioAdAvailableGadsme", "canvas"},
      {"Button_AudioAdAvailableGadsme", "button"},
      {"AdValueAudio", "label"},
      {"Canvas_AudioAdNotAvailable", "canvas"},
      {"Canvas_AudioAdNotAvailableText", "canvas"},
      {"Canvas_AudioMob", "canvas"},
      {"Button_Audio_Mob_Play", "button"},
      {"Canvas_Response", "canvas"},
  };
  for (const auto& [name, kind] : wanted) {
    // ASSERT ends the test at the first missing name, so the lines after it read an existing entry
    // and operator[] does not create one.
    ASSERT_EQ(objects.count(name), 1u) << name << " is missing";
    // This is the object's own flag; the flags of the objects above it are not looked at.
    EXPECT_TRUE(objects[name].active) << name << " is inactive, so it cannot be found";
    EXPECT_TRUE(has(name, kind)) << name << " has no " << kind;
  }
  // The message after << is evaluated when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(duplicates.empty()) << "a name is used twice: " << duplicates.front();
  // The whole list is compared, so a second component on the camera fails as well. For a missing
  // object operator[] makes an empty Desc, and the comparison fails on that.
  EXPECT_EQ(objects["Main Camera"].components, std::vector<std::string>{"MainMenu"});
  // The slider is found inside the bar; the spacer inside the list's container.
  EXPECT_EQ(objects["daily_pool_slider"].parent, "daily_pool_bar");
  EXPECT_EQ(objects["blankspacer"].parent, "PendingZIBContent");
  EXPECT_EQ(objects["withdraw_text"].parent, "Canvas_withdraw_card");
  // Every panel starts hidden but the screen itself.
  for (const auto& [name, d] : objects) {
    // rfind with position 0 can match at the very start only, which makes it a prefix test. A new
    // panel named Canvas_ and something is therefore checked without being added to a list.
    if (name.rfind("Canvas_", 0) != 0 || name == "Canvas_Main") continue;
    const ObjectDesc* desc = nullptr;
    // Desc has no widget settings, so the original description is looked up again in the tree. The
    // lambda calls itself, which needs a named std::function captured by reference; auto would not
    // compile here.
    std::function<void(const std::vector<ObjectDesc>&)> find = [&](const std::vector<ObjectDesc>& list) {
      for (const auto& o : list) {
        if (o.name == name) desc = &o;
        find(o.children);
      }
    };
    find(layout.objects);
    ASSERT_NE(desc, nullptr);
    // The prefix alone does not make an object a panel: one without a canvas widget has no enabled
    // setting and is passed over.
    if (desc->widgets.contains("canvas")) {
      // A canvas that leaves out "enabled" counts as enabled, so each hidden panel must say false
      // in the layout explicitly.
      EXPECT_FALSE(desc->widgets["canvas"].value("enabled", true)) << name;
    }
  }
}

// The order matters here, not just the presence: the first label met must be the title and the
// second the message. Labels after these two are allowed.
TEST_F(MainScene, TheResponsePopUpHoldsTwoLabelsFirst) {
  std::vector<std::string> labels;
  // An object is visited before its children and the children in layout order, so moving a label
  // within the pop-up can change its index in labels.
  std::function<void(const ObjectDesc&)> walk = [&](const ObjectDesc& d) {
    if (d.widgets.contains("label")) labels.push_back(d.name);
    for (const auto& c : d.children) walk(c);
  };
  // Top-level objects alone are compared by name. If Canvas_Response were moved under another
  // object, labels would stay empty and the size check below would fail.
  for (const auto& d : layout.objects)
    if (d.name == "Canvas_Response") walk(d);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "response_title");
  EXPECT_EQ(labels[1], "response_message");
}

// Checks in one direction: each listed name must be in the table, while further handlers in the
// table do not fail the test. A renamed handler has to be renamed here too.
TEST_F(MainScene, EveryOperationOfTheScreenIsPublished) {
  // The table of handlers is read from a bare MainMenu that is attached to no object and no
  // engine; no handler is called.
  MainMenu probe;
  std::set<std::string> published;
  for (const Handler& h : probe.handlers()) published.emplace(h.name);
  for (const char* name : {"update_zib_display",
                           "retry",
                           "checkConnection",
                           "visualise_gem",
                           "showAdGuide",
                           "closeAdGuide",
                           "showAdInterrupted",
                           "closeAdInterrupted",
                           "showAdRegions",
                           "closeAdRegions",
                           "showMoreZIB",
                           "closeMoreZIB",
                           "close_pool_warning",
                           "closeWithdraw",
                           "toggleOptions",
                           "showWithdrawConfirm",
                           "fetchWithdrawRates",
                           "withdraw_Game",
                           "withdraw_ZIB",
                           "withdraw_BNB",
                           "withdraw_ENJ",
                           "withdraw_Mirefall_Drams",
                           "withdraw_Skyloom_Gems",
                           "withdraw_Tidewatch",
                           "closeWithdrawConfirm",
                           "confirmWithdrawRequest",
                           "request_withdraw",
                           "request_withdraw_server",
                           "closeWithdrawOptions",
                           "showLowWithdrawWallet",
                           "hideLowWithdrawWallet",
                           "showReferralSubmit",
                           "closeReferralSubmit",
                           "submitReferralSubmit",
                           "SubmitReferral",
                           "copy_ref_code",
                           "showPendingZIB",
                           "show_pending_zib",
                           "logs_received",
                           "closePendingZIB",
                           "startConsent",
                           "showCMPoptions",
                           "closeCMPPrompt",
                           "getTCFstring",
                           "delete_account",
                           "options_cancel_delete_account",
                           "options_confirm_delete_account",
                           "logout",
                           "app_close",
                           "launch_theorem",
                           "launch_cpxresearch",
                           "launch_adscend",
                           "games_offerwall",
                           "launch_videos",
                           "share_on_twitter",
                           "share_on_facebook",
                           "facebook",
                           "telegram",
                           "discord",
                           "twitter",
                           "more_games",
                           "privacy",
                           "terms",
                           "pcversion",
                           "stormkeep",
                           "toggleSkyloom",
                           "toggleMirefall",
                           "toggleTidewatch",
                           "SkyloomStore",
                           "SkyloomWebsite",
                           "MirefallStore",
                           "MirefallWebsite",
                           "TidewatchStore",
                           "TidewatchWebsite"})
    EXPECT_EQ(published.count(name), 1u) << name << " is not published";
  // The handlers that take a text take it through the table.
  for (const Handler& h : probe.handlers()) {
    const std::string n(h.name);
    const bool takes_text = n == "retry" || n == "checkConnection" || n == "visualise_gem" || n == "toast";
    // Checked both ways for the whole table: these four names must have call_with set, and each
    // other handler must have it null. A new handler that takes a text has to be added to
    // takes_text, or this fails.
    EXPECT_EQ(h.call_with != nullptr, takes_text) << n;
  }
}

// Gathers the handler names that the layout's controls are bound to, wherever the control sits,
// then requires each listed name among them. It does not say which control calls which handler, so
// two swapped buttons would still pass.
TEST_F(MainScene, ThePanelsCanBeOpenedAndClosedByTheirControls) {
  std::set<std::string> bound;
  std::function<void(const ObjectDesc&)> walk = [&](const ObjectDesc& d) {
    for (const char* kind : {"button", "toggle", "dropdown", "input"}) {
      if (!d.widgets.contains(kind)) continue;
      for (const char* event : {"on_click", "on_change", "on_end_edit"}) {
        if (!d.widgets[kind].contains(event)) continue;
        const auto& b = d.widgets[kind][event];
        // A binding comes in two forms: the handler's name as a plain string, or an object that
        // carries the name under "handler".
        bound.insert(b.is_string() ? b.get<std::string>() : b["handler"].get<std::string>());
      }
    }
    for (const auto& c : d.children) walk(c);
  };
  for (const auto& d : layout.objects) walk(d);
  for (const char* h : {"closeAdGuide",
                        "showAdGuide",
                        "closeAdInterrupted",
                        "showAdRegions",
                        "closeAdRegions",
                        "showMoreZIB",
                        "closeMoreZIB",
                        "close_pool_warning",
                        "closeWithdraw",
                        "toggleOptions",
                        "showWithdrawConfirm",
                        "withdraw_Game",
                        "withdraw_ZIB",
                        "withdraw_BNB",
                        "withdraw_ENJ",
                        "withdraw_Mirefall_Drams",
                        "withdraw_Skyloom_Gems",
                        "withdraw_Tidewatch",
                        "closeWithdrawConfirm",
                        "confirmWithdrawRequest",
                        "closeWithdrawOptions",
                        "hideLowWithdrawWallet",
                        "close_zib_low",
                        "showReferralSubmit",
                        "closeReferralSubmit",
                        "submitReferralSubmit",
                        "copy_ref_code",
                        "showPendingZIB",
                        "closePendingZIB",
                        "showCMPoptions",
                        "closeCMPPrompt",
                        "delete_account",
                        "options_cancel_delete_account",
                        "options_confirm_delete_account",
                        "logout",
                        "app_close",
                        "launch_theorem",
                        "launch_cpxresearch",
                        "launch_adscend",
                        "games_offerwall",
                        "launch_videos",
                        "toggleSkyloom",
                        "toggleMirefall",
                        "toggleTidewatch",
                        "SkyloomStore",
                        "SkyloomWebsite",
                        "MirefallStore",
                        "MirefallWebsite",
                        "TidewatchStore",
                        "TidewatchWebsite",
                        "privacy",
                        "terms"})
    EXPECT_EQ(bound.count(h), 1u) << "no control calls " << h;
}

// Prefabs are templates outside Main.json, so they are loaded through resources and not found in
// objects. The checks cover the places where code reaches into a template by position.
TEST_F(MainScene, TheTemplatesHaveTheShapeTheirUsersExpect) {
  auto gem = resources->prefab("Prefabs/GemParticleRed");
  ASSERT_NE(gem, nullptr);
  ASSERT_EQ(gem->objects.size(), 1u);
  const ObjectDesc& g = gem->objects.front();
  EXPECT_TRUE(g.widgets.contains("image"));
  EXPECT_EQ(g.components, std::vector<std::string>{"ParticleMove"});
  // front() on an empty list is undefined, so the children are checked with ASSERT before the
  // first is read.
  ASSERT_FALSE(g.children.empty());
  EXPECT_TRUE(g.children.front().widgets.contains("label"));

  auto row = resources->prefab("Prefabs/PendingZIBEntry");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->objects.size(), 1u);
  int labels = 0;
  // Direct children alone are counted; a label nested deeper adds nothing. Three are needed
  // because a row of the pending list shows a date, an amount and a status, each in a label of its
  // own.
  for (const auto& c : row->objects.front().children) labels += c.widgets.contains("label") ? 1 : 0;
  EXPECT_GE(labels, 3);
}

TEST_F(MainScene, EveryPictureTheLayoutNamesExists) {
  std::function<void(const ObjectDesc&)> walk = [&](const ObjectDesc& d) {
    // An image without a "picture" key names no file and is skipped; a named one must load, so a
    // mistyped path fails here with the object and the path in the message.
    if (d.widgets.contains("image") && d.widgets["image"].contains("picture")) {
      const std::string path = d.widgets["image"]["picture"].get<std::string>();
      EXPECT_NE(resources->picture(path), nullptr) << d.name << " names " << path;
    }
    for (const auto& c : d.children) walk(c);
  };
  for (const auto& d : layout.objects) walk(d);
}

}  // namespace

// Ties each play button to its own handler by name, which the set of bound names in the test above
// cannot do.
TEST_F(MainScene, TheAdvertControllerLivesOnItsObjectAndThePlayButtonsReachIt) {
  ASSERT_EQ(objects.count("AudioAdHandler"), 1u);
  EXPECT_EQ(objects["AudioAdHandler"].components, std::vector<std::string>{"AudioAdHandler"});
  // An empty parent means that the controller sits at the top level, not under a panel.
  EXPECT_EQ(objects["AudioAdHandler"].parent, "");
  std::map<std::string, std::string> bound;
  std::function<void(const std::vector<ObjectDesc>&)> walk = [&](const std::vector<ObjectDesc>& list) {
    for (const auto& o : list) {
      // on_click is read as a plain string for each button in the layout; get throws on a JSON
      // object, which would fail the test.
      if (o.widgets.contains("button") && o.widgets["button"].contains("on_click"))
        bound[o.name] = o.widgets["button"]["on_click"].get<std::string>();
      walk(o.children);
    }
  };
  walk(layout.objects);
  // A button that is missing or has no on_click gives an empty string here, so the comparison
  // fails on that too. Two buttons share playAudioMobAd.
  EXPECT_EQ(bound["Button_AudioAdAvailable"], "playAudioMobAd");
  EXPECT_EQ(bound["Button_Audio_Mob_Play"], "playAudioMobAd");
  EXPECT_EQ(bound["Button_AudioAdAvailableOdeeo"], "playOdeeoAd");
  EXPECT_EQ(bound["Button_AudioAdAvailableGadsme"], "play_gadsme_audio");
  EXPECT_EQ(bound["Button_try_gadsme"], "try_gadsme");
  EXPECT_EQ(bound["Button_audiomob_options"], "showAudioAdOptions");
}
