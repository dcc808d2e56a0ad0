// Referral codes, the player's referral link, and the pending-rewards list with the date
// on which each credit is paid out.

#include <chrono>
#include <optional>
#include <string_view>

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "app/request.hpp"
#include "engine/compiler.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/log.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
namespace culture = crowns::culture;

namespace mainmenu {

namespace {

// Empty pieces are kept: "a##b" cut at '#' gives "a", "" and "b". An empty text gives one empty
// piece, so the result has at least one element and field positions do not shift.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t p = text.find(sep, start);
    out.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// Depth first, an object before its children and the children in their order. logs_received
// assigns its texts by position in this list, so reordering the labels in the prefab changes which
// text lands where.
void labels_in(GameObject& obj, std::vector<Label*>& out) {
  if (auto* l = obj.get<Label>()) out.push_back(l);
  for (const auto& child : obj.children()) labels_in(*child, out);
}

// What the player is told of a referral in normal mode, where the server does not answer.
constexpr const char* kReferralSent = "Referral code sent";
constexpr const char* kReferralWaiting =
    "Not connected yet: your referral code will be sent as soon as the connection is up";

std::string two_digits(int v) { CROWNS_GCC_NO_RESTRICT_WARNING(return (v < 10 ? "0" : "") + std::to_string(v);) }

// One entry of the pending-rewards list as its row shows it; none when it does not parse
// (fewer than four fields, an id, date or amount that cannot be read).
struct PendingEntry {
  std::chrono::sys_seconds payout_at;
  double amount;
  std::string status;
};
std::optional<PendingEntry> parse_pending(const std::string& entry) {
  const std::vector<std::string> fields = split(entry, '#');
  if (fields.size() < 4) return std::nullopt;
  const auto id = culture::parse_int(fields[0]);
  const auto recorded = culture::parse_date(fields[1]);
  const auto amount = culture::parse_double(fields[2]);
  if (!id || !recorded || !amount) return std::nullopt;
  return PendingEntry{culture::to_sys_seconds(*recorded) + std::chrono::days(30), *amount, fields[3]};
}

// The reply cut at each ";" as cut_reply does, but into at most `max_pieces` pieces: the
// rest is dropped and `dropped` says so.
std::vector<std::string> cut_bounded(std::string_view body, std::size_t max_pieces, bool& dropped) {
  std::vector<std::string> out;
  dropped = false;
  std::size_t start = 0;
  while (true) {
    if (out.size() == max_pieces) {
      dropped = true;
      return out;
    }
    const std::size_t p = body.find(';', start);
    out.emplace_back(body.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

}  // namespace

// ---- Referral ----

void Referrals::showReferralSubmit() { mainmenu::show(engine(), "Canvas_referral"); }
void Referrals::closeReferralSubmit() { mainmenu::hide(engine(), "Canvas_referral"); }

void Referrals::submitReferralSubmit() {
  mainmenu::hide(engine(), "Canvas_referral");
  InputField& field = need<InputField>(engine(), "InputReferralCode");
  if (Library::http_mode(screen_.library)) {
    screen_.start_routine(SubmitReferral());
    return;
  }
  // Sent as typed: no trimming, no checks. The server does not answer a referral; while the
  // session is down the code waits for it and showReferralSent follows once it has gone.
  NetworkingManager* session = NetworkingManager::Instance(engine());
  if (session == nullptr) return;
  show_referral_result(session->SubmitReferral(field.text) ? kReferralSent : kReferralWaiting);
}

void Referrals::showReferralSent() { show_referral_result(kReferralSent); }

void Referrals::show_referral_result(const std::string& text) {
  mainmenu::set_text(engine(), "referral_result_text", text);
  mainmenu::show(engine(), "Canvas_referral_result");
}

std::string Referrals::referral_reply_text(const std::string& record) {
  // The reply's own word when it has one; a reply with the rate and no word is the older
  // form of an accepted code.
  if (record.find("response:") != std::string::npos) {
    const std::string word = http_convention::GetDataValue(record, "response:");
    if (word == "invalid_code") return "This referral code is not valid";
    if (!word.empty()) return word;
  }
  if (record.find("zib_value:") != std::string::npos) return "Referral code accepted";
  return "We could not confirm your referral code";
}

Routine Referrals::SubmitReferral() {
  const AppConfig& config = engine().service<const AppConfig>();
  const std::string code = need<InputField>(engine(), "InputReferralCode").text;
  screen_.url = config.api + "/unityZIBFaucet_submit_referral.php";
  const HttpFields fields = {{"wallet", Data::player.Wallet}, {"code", code}};
  // Once the app's retry budget is spent nothing posts the code again: the player is told.
  const auto retry_or_tell = [this](const std::string& name) {
    const Library* library = screen_.library;
    const bool budget_spent = library == nullptr || library->FailSafe > http_convention::kRetryBudget;
    screen_.retry(name);
    if (budget_spent) show_referral_result("We could not send your referral code. Please try again later.");
  };
  const http_request::Reply reply = co_await http_request::post_form(engine().service<HttpClient>(), screen_.url,
                                                                     fields, {"SubmitReferral", retry_or_tell});
  if (!reply) co_return;
  screen_.data = reply.pieces();
  // What the reply says is shown first: a rate that cannot be read ends the routine after.
  show_referral_result(referral_reply_text(screen_.data[0]));
  Data::zib_value = http_convention::read_decimal(screen_.data[0], "zib_value:");
}

std::string Referrals::referral_link() const {
  return engine().service<const AppConfig>().web2 + "/Faucet/" + culture::format_general(Data::player.Id);
}

void Referrals::copy_ref_code() {
  engine().service<Clipboard>().set_text(referral_link());
  screen_.panels().toast("Link copied");
}

// ---- Pending rewards ----

std::string Referrals::GetDaySuffix(int day) {
  switch (day) {
    case 1:
    case 21:
    case 31: return "st";
    case 2:
    case 22: return "nd";
    case 3:
    case 23: return "rd";
    default: return "th";
  }
}

void Referrals::showPendingZIB() {
  if (Library::http_mode(screen_.library)) {
    screen_.start_routine(show_pending_zib());
    return;
  }
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->GetPendingZIB();
}

Routine Referrals::show_pending_zib() {
  const AppConfig& config = engine().service<const AppConfig>();
  screen_.url = config.api + "/unityZIBFaucet_pending_crowns.php";
  const HttpFields fields = {{"user_id", culture::format_general(Data::player.Id)}};
  const http_request::Reply reply = co_await http_request::post_form(engine().service<HttpClient>(), screen_.url,
                                                                     fields, screen_.retry_as("show_pending_zib"));
  if (!reply) co_return;
  // Every piece is an entry, empty ones included; logs_received skips what does not parse.
  // The entries kept are bounded like those of the session's list (net.max_list_entries).
  bool dropped = false;
  Data::player.logs = cut_bounded(reply.body(), static_cast<std::size_t>(config.max_list_entries), dropped);
  if (dropped)
    GameLog::LogMessage("show_pending_zib: the first " + culture::format_general(config.max_list_entries) +
                        " entries kept, the rest dropped (net.max_list_entries)");
  logs_received();
}

void Referrals::closePendingZIB() { mainmenu::hide(engine(), "Canvas_pending_zib"); }

void Referrals::logs_received() {
  GameObject& content = mainmenu::need_object(engine(), "PendingZIBContent");

  // The old rows go; the spacer stays. The container's layout group stacks the rows
  // below it in their order.
  for (const auto& child : content.children())
    if (child->name() != "blankspacer") engine().destroy(*child);

  GameLog::LogMessage("Data.player.logs " + culture::format_general(static_cast<int64_t>(Data::player.logs.size())));

  auto prefab = engine().resources().prefab("Prefabs/PendingZIBEntry");
  if (!prefab || prefab->objects.empty()) throw mainmenu::MissingObject("Prefabs/PendingZIBEntry", "template");
  const ObjectDesc& row_desc = prefab->objects.front();
  const auto now = std::chrono::floor<std::chrono::seconds>(engine().utc().now());
  // Each row is a scene object: only the first main.pending_rows are built, in the order
  // the entries came, and one last row counts the rest.
  const AppConfig* config = engine().find_service<const AppConfig>();
  const std::size_t max_rows =
      static_cast<std::size_t>(config != nullptr ? config->pending_rows : AppConfig().pending_rows);

  auto make_row = [&]() -> std::vector<Label*> {
    GameObject& row = engine().instantiate(row_desc, &content);
    row.local_scale = Vec3{1, 1, 1};
    row.local_position = Vec3{0, 0, 0};
    std::vector<Label*> texts;
    labels_in(row, texts);
    if (texts.size() < 3) {
      engine().destroy(row);
      throw mainmenu::MissingObject("Prefabs/PendingZIBEntry", "third label");
    }
    return texts;
  };

  // An entry that does not parse is skipped and leaves no row, and is not counted among
  // those left out.
  std::size_t built = 0;
  std::size_t left_out = 0;
  for (const std::string& entry : Data::player.logs) {
    std::optional<PendingEntry> e = parse_pending(entry);
    if (!e) continue;
    if (built == max_rows) {
      ++left_out;
      continue;
    }
    const culture::DateTime payout = culture::from_sys_seconds(e->payout_at);
    const std::string date_label = culture::format_month_day(payout) + GetDaySuffix(payout.day) + " - " +
                                   two_digits(payout.hour) + ":" + two_digits(payout.minute) + " ";
    if (e->payout_at < now) {
      GameLog::LogMessage("PAYOUT");
      if (e->status == "pending") e->status = "PAID";
    }
    const std::vector<Label*> texts = make_row();
    texts[0]->text = date_label;
    texts[1]->text = culture::format_general(e->amount);
    texts[2]->text = e->status;
    ++built;
  }
  if (left_out > 0) {
    const std::vector<Label*> texts = make_row();
    texts[0]->text = "and " + culture::format_general(static_cast<int64_t>(left_out)) + " more";
    texts[1]->text.clear();
    texts[2]->text.clear();
  }

  // Also when no row was made.
  mainmenu::show(engine(), "Canvas_pending_zib");
}

}  // namespace mainmenu
