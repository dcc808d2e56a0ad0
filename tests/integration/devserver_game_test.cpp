// The dev server's game slots driven by the wire client over loopback, in this process:
// logins, adverts, withdrawals, the pending list, deletion, the login check, reward receipts,
// and the admin interface's pushes. Every server here takes free ports, so tests run side by side.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <variant>

#include "devserver/accounts.hpp"
#include "devserver/admin.hpp"
#include "devserver/payouts.hpp"
#include "devserver/game_server.hpp"
#include "devserver/loopback_guard.hpp"
#include "wire/client.hpp"

namespace crowns::devserver {
namespace {

using namespace std::chrono_literals;
using wire::Tag;
using Value = std::variant<std::int32_t, double, std::string>;
using Bytes = std::vector<std::uint8_t>;

// Value types of the two big replies, one letter per value: i int32, d double, t text.
constexpr std::string_view kLoginTypes =
    "idiiddiiid"
    "idtdiidddd"
    "dddddddtid"
    "dddtttttdd";
// Thirty-one values in all, so the last index is 30. The tests address values by position, so
// inserting or removing a letter shifts each index after it.
constexpr std::string_view kUpdateTypes =
    "tdiidddddd"
    "dddddddddd"
    "tiddddddddd";

// Decodes one value per letter of `types`, where any letter other than i or d is read as text. It
// stops at the first value that can't be read, so a short payload gives a shorter vector, and
// callers check the size before they index. `rest` receives the reader as it stands after the
// loop, which lets a caller look for trailing bytes.
std::vector<Value> read_values(std::span<const std::uint8_t> payload, std::string_view types,
                               wire::PayloadReader* rest = nullptr) {
  wire::PayloadReader r(payload);
  std::vector<Value> out;
  for (const char t : types) {
    if (t == 'i') {
      const auto v = r.read_int32();
      if (!v) break;
      out.emplace_back(*v);
    } else if (t == 'd') {
      const auto v = r.read_double();
      if (!v) break;
      out.emplace_back(*v);
    } else {
      auto v = r.read_text();
      if (!v) break;
      out.emplace_back(std::move(*v));
    }
  }
  // Copies the reader with its position, so the caller goes on from where the letters ended.
  if (rest) *rest = r;
  return out;
}

// A received message with its own copy of the payload bytes, so it can be kept in `inbox_` or
// `skipped_` after the drain callback has returned.
struct Message {
  wire::Channel channel;
  std::uint8_t flags;
  std::uint16_t tag;
  Bytes payload;
};

// Gives each test its own directory, account store, two-slot game server and admin server. Tests
// act through wire clients and the admin interface, and check results in the replies, in the store
// directly and in the captured log. Received messages go through `inbox_` and `skipped_`, which
// all connections of a test share, so a test with several clients must account for what an earlier
// one left there.
class DevserverGame : public ::testing::Test {
 protected:
  void SetUp() override { start(1); }

  // Makes a fresh directory and opens the servers in it. The process id keeps parallel test
  // processes apart, and the counter keeps apart the tests, and repeated starts, within one
  // process. Without a value in `ip_count` the login reply ends after 40 values instead of 41.
  void start(std::optional<int> ip_count, bool receipts = true) {
    dir_ = std::filesystem::temp_directory_path() /
           ("crowns-devserver-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    open_servers(ip_count, receipts);
  }

  // The servers over the account file in dir_, as it stands.
  void open_servers(std::optional<int> ip_count, bool receipts) {
    std::string error;
    store_ = AccountStore::open((dir_ / "accounts.sqlite").string(), error);
    ASSERT_TRUE(store_) << error;
    GameServerOptions o;
    // Zero asks for free ports, so the real ones must be read from `ports()` after the start.
    o.base_port = 0;
    // Two slots let a test hold connections on different ports of one server, as `connect(0)` and
    // `connect(1)`.
    o.slot_count = 2;
    o.ip_count = ip_count;
    o.reward_receipts = receipts;
    // The servers call this from their own threads while the test thread reads the log, hence the
    // lock here and in `logged`. The admin server gets the same function.
    o.log = [this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    };
    game_ = std::make_unique<GameServer>(*store_, o);
    // A result that tests false means the start worked.
    ASSERT_FALSE(game_->start());
    admin_ = std::make_unique<AdminServer>(*game_, *store_, o.log);
    // Port 0 again; the admin helpers ask `admin_->port()` for the one in use.
    ASSERT_FALSE(admin_->start("127.0.0.1", 0));
  }

  // Closes in the reverse order of construction, because the admin server was built on the game
  // server and the store, and the game server on the store. The directory stays, so `open_servers`
  // can go on with the same account file.
  void close_servers() {
    admin_.reset();
    game_.reset();
    store_.reset();
  }

  // Closes the servers before deleting the directory that holds their account file. Some tests
  // call this themselves and then `start` again to get servers with other options; the test
  // framework's own call at the end then cleans up the second set.
  void TearDown() override {
    close_servers();
    std::filesystem::remove_all(dir_);
  }

  // Connects to a slot counted from 0, the index into `ports()`; the admin routes count the same
  // slots from 1. A failed connection is recorded as a test failure but the client is still
  // returned.
  std::unique_ptr<wire::Client> connect(int slot = 0) {
    wire::ClientOptions o;
    o.handshake_timeout = 1000ms;
    o.configure_timeout = 1000ms;
    auto c = std::make_unique<wire::Client>(o);
    const auto r = c->connect("127.0.0.1", game_->ports().at(static_cast<std::size_t>(slot)));
    EXPECT_TRUE(c->is_connected()) << r.text;
    return c;
  }

  // Writes each argument as text, in the given order. Numbers such as the "27" in a login travel
  // as text too.
  static void send(wire::Client& c, Tag tag, std::initializer_list<std::string_view> texts = {}) {
    wire::MessageWriter m(tag);
    for (const auto t : texts) m.write_text(t);
    ASSERT_TRUE(c.send(m));
  }

  // Drains until a message with `tag` arrives; the messages before it are kept in `skipped_`.
  std::optional<Message> wait_for(wire::Client& c, Tag tag) {
    // Bounds the wait, so a missing answer gives an empty result after two seconds rather than a
    // hanging test. On that path nothing is removed from `inbox_`.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      c.drain([&](const wire::InboundMessage& m) {
        inbox_.push_back({m.channel, m.flags, m.tag, Bytes(m.payload.begin(), m.payload.end())});
      });
      // Searches from the oldest message, so with two UPDATEs waiting the first call returns the
      // earlier one and the second call the later one. Messages behind the match stay in `inbox_`
      // for later calls.
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
        if (it->tag == wire::to_u16(tag)) {
          Message m = *it;
          skipped_.insert(skipped_.end(), inbox_.begin(), it);
          // The `+ 1` removes the match as well; without it the next wait for the same tag would
          // return this message again.
          inbox_.erase(inbox_.begin(), it + 1);
          return m;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  // Logs in and returns the decoded reply: 40 values, or 41 when the address count follows. An
  // empty vector means no reply came in time. Only the LOGIN message is taken, so the receipt
  // announcement behind it stays queued until a later wait passes over it or `receipt` fetches it.
  std::vector<Value> login(wire::Client& c, std::string_view wallet) {
    send(c, Tag::LOGIN, {wallet, "27", "0", "device-1", "GB", "81.2.69.160"});
    const auto reply = wait_for(c, Tag::LOGIN);
    if (!reply) return {};
    wire::PayloadReader rest(reply->payload);
    auto values = read_values(reply->payload, kLoginTypes, &rest);
    // The address count is optional on the wire, so it is read apart from the fixed letters and
    // appended as index 40.
    if (const auto ip = rest.read_int32()) values.emplace_back(*ip);
    EXPECT_TRUE(rest.at_end());
    return values;
  }

  // Decodes a balance update and checks that it holds exactly 31 values with nothing after them.
  // The positions used by the tests are 0 wallet, 2 audio adverts, 6 withdrawn amount, 9 crowns,
  // 10 lifetime crowns, 27 crowns per odeeo advert and 30 the pool.
  std::vector<Value> update_of(const Message& m) {
    wire::PayloadReader rest(m.payload);
    auto v = read_values(m.payload, kUpdateTypes.substr(0, 31), &rest);
    EXPECT_EQ(v.size(), 31u);
    EXPECT_TRUE(rest.at_end());
    return v;
  }

  // The text of the next REWARD_RECEIPT (the announcement is the empty one).
  std::optional<std::string> receipt(wire::Client& c) {
    const auto m = wait_for(c, Tag::REWARD_RECEIPT);
    if (!m) return std::nullopt;
    wire::PayloadReader r(m->payload);
    auto text = r.read_text();
    EXPECT_TRUE(r.at_end());
    return text;
  }

  // What arrived before the answer to a login check sent now: the server answers in order,
  // so these are all its answers to what was sent before.
  std::vector<Message> answers_so_far(wire::Client& c) {
    // Drops what earlier waits skipped, but not what still lies in `inbox_`. A receipt
    // announcement nobody fetched would therefore be part of the result, which is why tests that
    // check an exact number of answers call `receipt` first.
    skipped_.clear();
    send(c, Tag::CHECK_LOGIN, {"nobody"});
    EXPECT_TRUE(wait_for(c, Tag::CHECK_LOGIN));
    // Hands the messages over and leaves `skipped_` empty for the next use.
    return std::exchange(skipped_, {});
  }

  static std::size_t count(const std::vector<Message>& ms, Tag tag) {
    return static_cast<std::size_t>(
        std::ranges::count_if(ms, [&](const Message& m) { return m.tag == wire::to_u16(tag); }));
  }

  // Returns JSON null when there is no answer, and a discarded value when the body is not JSON,
  // since parsing is told not to throw. Neither passes an `is_array` check. `status` is written
  // only when an answer came.
  nlohmann::json admin_get(const std::string& path, int* status = nullptr) {
    httplib::Client http("127.0.0.1", admin_->port());
    const auto res = http.Get(path.c_str());
    if (!res) return nullptr;
    if (status) *status = res->status;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  // Sends the parameters as a form and returns the body. Without an answer `status` keeps its old
  // value, so a caller that reuses one variable still sees the status of its previous request.
  std::string admin_post(const std::string& path, const httplib::Params& params, int* status = nullptr) {
    httplib::Client http("127.0.0.1", admin_->port());
    const auto res = http.Post(path.c_str(), params);
    if (!res) return "no answer";
    if (status) *status = res->status;
    return res->body;
  }

  // Searches all lines since the fixture was made; nothing clears the log, not even a restart of
  // the servers. Look for text that no earlier step of the test writes, and ask only once an
  // answer shows that the server has got that far.
  bool logged(std::string_view part) {
    std::lock_guard lock(log_mutex_);
    for (const auto& line : log_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path dir_;
  // Shared by all fixture objects, because the framework makes a new one for each test.
  static inline int counter_ = 0;
  // The servers are declared before the log they write to, and members are destroyed in reverse
  // order, so the log would go first. `TearDown` avoids this by resetting the servers while the
  // log still exists.
  std::unique_ptr<AccountStore> store_;
  std::unique_ptr<GameServer> game_;
  std::unique_ptr<AdminServer> admin_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
  // `inbox_` holds messages that arrived but were not yet asked for; `skipped_` holds those that
  // `wait_for` passed over, and grows until a test or `answers_so_far` clears it.
  std::vector<Message> inbox_, skipped_;
};

constexpr std::string_view kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

TEST_F(DevserverGame, LoginCreatesTheAccountAndRepliesWithEveryValue) {
  auto c = connect();
  const auto first = login(*c, kWallet);
  // Must stop the test on failure, as the lines below index up to 40.
  ASSERT_EQ(first.size(), 41u);
  EXPECT_GT(std::get<std::int32_t>(first[0]), 0);          // Player.Id
  EXPECT_EQ(std::get<std::int32_t>(first[14]), 1);         // first_login
  EXPECT_EQ(std::get<double>(first[16]), 0.0);             // crowns
  EXPECT_FALSE(std::get<std::string>(first[12]).empty());  // video link
  EXPECT_EQ(std::get<std::string>(first[35]), "12.5");     // audiomob crowns per advert
  EXPECT_EQ(std::get<std::string>(first[36]), "10");       // odeeo
  EXPECT_EQ(std::get<std::string>(first[37]), "8");        // gadsme
  EXPECT_EQ(std::get<std::int32_t>(first[40]), 1);         // the address count
  const auto again = login(*c, kWallet);
  ASSERT_EQ(again.size(), 41u);
  EXPECT_EQ(again[0], first[0]) << "the same account";
  EXPECT_EQ(std::get<std::int32_t>(again[14]), 0);
  // Reads the store directly, which shows that the device and address texts of the login were kept
  // and not merely echoed.
  const auto stored = store_->find(kWallet);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->device_id, "device-1");
  EXPECT_EQ(stored->ip_address, "81.2.69.160");
  // Letter case makes another account, as it makes another player in balance updates.
  const auto other = login(*c, "0x52908400098527886e0f7030069857d2e4169ee7");
  ASSERT_EQ(other.size(), 41u);
  EXPECT_NE(other[0], first[0]);
}

TEST_F(DevserverGame, LoginReplyHas40ValuesWithoutTheAddressCount) {
  // The address count is an option fixed when the server is built, so the servers from `SetUp`
  // have to be replaced.
  TearDown();
  start(std::nullopt);
  auto c = connect();
  EXPECT_EQ(login(*c, kWallet).size(), 40u);
}

// Follows one account through its whole life on one connection. The crowns go from 0 to 10
// (odeeo), to 18 (gadsme), are set to 60000, and fall to 0 with the withdrawal. Each step relies
// on the balance the previous one left.
TEST_F(DevserverGame, AdvertsWithdrawalPendingListReferralAndDeletion) {
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);

  send(*c, Tag::ADVERT_COMPLETED, {"odeeo"});
  auto m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  auto u = update_of(*m);
  EXPECT_EQ(std::get<std::string>(u[0]), kWallet);
  EXPECT_EQ(std::get<std::int32_t>(u[2]), 1);  // audio
  EXPECT_EQ(std::get<double>(u[6]), 0.0);      // withdraw
  EXPECT_EQ(std::get<double>(u[9]), 10.0);     // crowns
  EXPECT_EQ(std::get<double>(u[27]), 10.0);    // odeeo crowns per advert

  send(*c, Tag::ADVERT_COMPLETED, {"gadsme"});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<double>(update_of(*m)[9]), 18.0);
  const double pool_before = std::get<double>(update_of(*m)[30]);

  // Neither this report nor the withdrawal after it may be answered, so the next UPDATE belongs to
  // the fetch. A stray answer would push the fetch's reply back by one, and the wait after the
  // real withdrawal would then read an amount of 0 and fail.
  send(*c, Tag::ADVERT_COMPLETED, {"unknown-network"});
  // Under one dollar nothing is paid and nothing answered; the balance stays.
  send(*c, Tag::WITHDRAW, {"BNB"});
  send(*c, Tag::FETCH_UPDATE);
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<double>(update_of(*m)[6]), 0.0);
  EXPECT_EQ(std::get<double>(update_of(*m)[9]), 18.0);
  EXPECT_TRUE(logged("refused: under 10000 crowns"));

  // 60000 crowns to BNB at 600 dollars a coin: (60000 - 2500) / 600 / 10000.
  const auto account = store_->find(kWallet);
  // Sets the balance in the store alone. Lifetime crowns are not touched, so they still read 18
  // after the withdrawal.
  ASSERT_TRUE(store_->set_figures(account->id, {{"crowns", 60000}}));
  send(*c, Tag::WITHDRAW, {"BNB"});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  u = update_of(*m);
  EXPECT_DOUBLE_EQ(std::get<double>(u[6]), 57500.0 / 600 / 10000) << "the payout, in BNB";
  EXPECT_EQ(std::get<double>(u[9]), 0.0) << "the whole balance";
  EXPECT_EQ(std::get<double>(u[10]), 18.0) << "lifetime crowns stay";
  // The pool figure is the one seen after the second advert: paying out does not move it.
  EXPECT_EQ(std::get<double>(u[30]), pool_before);

  send(*c, Tag::FETCH_UPDATE);
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<double>(update_of(*m)[6]), 0.0) << "only the withdrawal's answer carries the amount";

  send(*c, Tag::PENDING_ZIB);
  m = wait_for(*c, Tag::PENDING_ZIB);
  ASSERT_TRUE(m);
  wire::PayloadReader r(m->payload);
  const auto list = r.read_text_list();
  ASSERT_TRUE(list);
  EXPECT_TRUE(r.at_end());
  // One entry for each of the two credited adverts. The unknown network left none, and the
  // withdrawal neither added nor removed any.
  ASSERT_EQ(list->size(), 2u);
  // An entry is four fields joined by `#`: a number, the time, the amount and the status. The
  // amount is 10 for odeeo or 8 for gadsme, without decimals.
  const std::regex entry(R"(^\d+#\d{4}-\d\d-\d\d \d\d:\d\d:\d\d#(10|8)#pending$)");
  for (const auto& e : *list) EXPECT_TRUE(std::regex_match(e, entry)) << e;

  // The referrer code gets no answer, so the login check sent after it serves as a marker: once
  // that is answered, the code has been stored. The spaces around it are kept as sent.
  send(*c, Tag::SET_REFERRER, {" FRIEND-1 "});
  send(*c, Tag::CHECK_LOGIN, {kWallet});
  m = wait_for(*c, Tag::CHECK_LOGIN);
  ASSERT_TRUE(m);
  // A known wallet is answered with the number 1 in four bytes, high byte first; after the
  // deletion below it is 0.
  EXPECT_EQ(m->payload, (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(store_->find(kWallet)->referrer_code, " FRIEND-1 ");

  send(*c, Tag::PING_SERVER);
  send(*c, Tag::DELETE_ACCOUNT);
  m = wait_for(*c, Tag::DELETE_ACCOUNT);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->payload.empty());
  EXPECT_FALSE(store_->find(kWallet));
  send(*c, Tag::CHECK_LOGIN, {kWallet});
  m = wait_for(*c, Tag::CHECK_LOGIN);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, (Bytes{0, 0, 0, 0}));
  // Nothing in this test clears `skipped_`, so this covers every message passed over since the
  // login.
  for (const auto& s : skipped_) EXPECT_NE(s.tag, wire::to_u16(Tag::UPDATE)) << "no stray update";
  EXPECT_TRUE(c->is_connected());
}

TEST_F(DevserverGame, AdvertsCountAgainstTheNetworksCapAndUnboundConnectionsGetNothing) {
  // With a cap of 1 the first audiomob report is credited with 12.5 crowns and the second one adds
  // nothing.
  ASSERT_TRUE(store_->set_network_cap("audiomob", 1));
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  send(*c, Tag::ADVERT_COMPLETED, {"audiomob"});
  auto m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<double>(update_of(*m)[9]), 12.5);
  // At the cap: answered with the balance as it stands.
  send(*c, Tag::ADVERT_COMPLETED, {"audiomob"});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<double>(update_of(*m)[9]), 12.5);
  EXPECT_EQ(std::get<std::int32_t>(update_of(*m)[2]), 1);

  // A connection that no login or reconnect bound: the report is dropped, unanswered.
  auto bare = connect();
  // Removes what the first client's waits skipped, so that the loop below looks only at messages
  // met while waiting on this connection.
  skipped_.clear();
  send(*bare, Tag::ADVERT_COMPLETED, {"gadsme"});
  send(*bare, Tag::CHECK_LOGIN, {kWallet});
  ASSERT_TRUE(wait_for(*bare, Tag::CHECK_LOGIN));
  for (const auto& s : skipped_) EXPECT_NE(s.tag, wire::to_u16(Tag::UPDATE));
  EXPECT_EQ(store_->find(kWallet)->gadsme, 0);
}

TEST_F(DevserverGame, ReconnectBindsAnExistingAccount) {
  auto a = connect();
  ASSERT_EQ(login(*a, kWallet).size(), 41u);
  // Uses the other slot, which shows that a reconnect finds the account whichever port it comes in
  // on.
  auto b = connect(1);
  send(*b, Tag::FETCH_UPDATE);  // not bound yet: no answer
  send(*b, Tag::RECONNECT_ME, {kWallet, "device-1", "27", "GB"});
  send(*b, Tag::FETCH_UPDATE);
  send(*b, Tag::CHECK_LOGIN, {kWallet});
  // The server answers in order, so everything before the login check's reply is in.
  ASSERT_TRUE(wait_for(*b, Tag::CHECK_LOGIN));
  std::vector<Message> updates;
  // The receipt announcement that follows the bind is in here as well, so the updates are picked
  // out by tag.
  for (const auto& m : skipped_) {
    if (m.tag == wire::to_u16(Tag::UPDATE)) updates.push_back(m);
  }
  ASSERT_EQ(updates.size(), 1u) << "only the request after the reconnect is answered";
  EXPECT_EQ(std::get<std::string>(update_of(updates[0])[0]), kWallet);
}

TEST_F(DevserverGame, AdminPushesReachTheBoundPlayer) {
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  const std::string to(kWallet);
  int status = 0;

  // The answer gives the number of connections the message went to.
  EXPECT_EQ(admin_post("/admin/push/signal", {{"to", to}, {"tag", "DEVICE_ID"}}, &status), R"({"sent":1})");
  auto m = wait_for(*c, Tag::DEVICE_ID);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->payload.empty());

  admin_post("/admin/push/version-mismatch", {{"to", to}, {"payload", "00000001"}});
  m = wait_for(*c, Tag::VERSION_MISSMATCH);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, (Bytes{0, 0, 0, 1}));

  admin_post("/admin/push/update", {{"to", to}});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<std::string>(update_of(*m)[0]), kWallet);

  // A ping push carries a code next to its payload. The payload is two bytes rather than a full
  // balance update, so the test compares the raw bytes and does not use `update_of`.
  admin_post("/admin/push/ping",
             {{"to", to}, {"tag", "UPDATE"}, {"code", "513"}, {"payload", "0000"}, {"channel", "udp"}});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->channel, wire::Channel::udp);
  EXPECT_EQ(m->flags, 0x40);
  EXPECT_EQ(m->payload, (Bytes{0, 0})) << "the ping code is not part of the payload";

  // The receiver `*` stands for every connection, and a tag may be given as a number instead of a
  // name. The cast is enough for `wait_for`, which compares plain numbers.
  admin_post("/admin/push/message", {{"to", "*"}, {"tag", "300"}, {"payload", "ab"}});
  m = wait_for(*c, static_cast<Tag>(300));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, (Bytes{0xAB}));

  // An unknown receiver gives 404, while a tag name that does not exist gives 400.
  admin_post("/admin/push/signal", {{"to", "nobody"}, {"tag", "VIDEO"}}, &status);
  EXPECT_EQ(status, 404);
  admin_post("/admin/push/signal", {{"to", to}, {"tag", "NOT_A_TAG"}}, &status);
  EXPECT_EQ(status, 400);

  httplib::Client http("127.0.0.1", admin_->port());
  const auto list = http.Get("/admin/connections");
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find(R"("identifier":")" + to + "\""), std::string::npos) << list->body;

  // A hostile length pushed raw ends the client's connection; the next connection works.
  admin_post("/admin/push/raw", {{"to", to}, {"hex", "7fffffff000001"}});
  // The client notices the bad length on its own and not during a call made here, so the state is
  // polled for up to two seconds before the reason is read.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (c->is_connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(c->end_reason(), wire::EndReason::bad_frame_length);
  c->disconnect();
  auto again = connect();
  EXPECT_EQ(login(*again, kWallet).size(), 41u);
}

TEST_F(DevserverGame, RefusedSlotFailsTheHandshakeAndOthersStayOpen) {
  int status = 0;
  // Slot "1" here is `ports()[0]`, since the admin route counts from 1.
  admin_post("/admin/slots/refuse", {{"slot", "1"}}, &status);
  EXPECT_EQ(status, 200);
  wire::ClientOptions o;
  o.handshake_timeout = 1000ms;
  // Built by hand because the fixture's `connect` reports a failure when the connection does not
  // stand.
  wire::Client refused(o);
  EXPECT_EQ(refused.connect("127.0.0.1", game_->ports()[0]).reason, wire::EndReason::handshake_aborted);
  auto open = connect(1);
  EXPECT_TRUE(open->is_connected());
  // Without the `refused` parameter the route closes the slot; with "0" it opens it again.
  admin_post("/admin/slots/refuse", {{"slot", "1"}, {"refused", "0"}});
  EXPECT_TRUE(connect(0)->is_connected());
}

// Speaks to the port through plain sockets, since the wire client would not send such frames. A
// well-behaved client stays connected to the same slot throughout and must still be answered at
// the end.
TEST_F(DevserverGame, MalformedFrameClosesOnlyThatClient) {
  auto good = connect();
  ASSERT_EQ(login(*good, kWallet).size(), 41u);

  struct Raw {
    const char* what;
    Bytes bytes;
  };
  // The first four bytes are the length, high byte first, and count what follows. FF FF FF FF
  // reads as -1; the second frame gives 2 and has two bytes after it; the third gives 4 and has
  // four, the first being the 0x40 flag that a ping carries.
  for (const auto& raw : {Raw{"negative length", {0xFF, 0xFF, 0xFF, 0xFF}}, Raw{"length 2", {0, 0, 0, 2, 0, 0}},
                          Raw{"short ping message", {0, 0, 0, 4, 0x40, 0, 1, 0}}}) {
    wire::Fd s(::socket(AF_INET, SOCK_STREAM, 0));
    auto addr = *wire::make_ipv4("127.0.0.1", game_->ports()[0]);
    ASSERT_EQ(::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::uint8_t block[9];
    ASSERT_EQ(wire::wait_readable(s.get(), 2000ms), 1);
    // The server speaks first, with nine bytes. They are read in full before the bad frame goes
    // out, because any left over would make the last `recv` return more than 0.
    ASSERT_EQ(::recv(s.get(), block, sizeof block, MSG_WAITALL), 9);
    ::send(s.get(), raw.bytes.data(), raw.bytes.size(), MSG_NOSIGNAL);
    ASSERT_EQ(wire::wait_readable(s.get(), 2000ms), 1) << raw.what;
    // A result of 0 from `recv` means the other side closed the connection in the normal way.
    EXPECT_EQ(::recv(s.get(), block, sizeof block, 0), 0) << raw.what << ": the server closed it";
  }
  send(*good, Tag::CHECK_LOGIN, {kWallet});
  const auto m = wait_for(*good, Tag::CHECK_LOGIN);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, (Bytes{0, 0, 0, 1}));
}

// Checks the payout as (crowns - fee) / rate / 10000. On the game side the fee shrinks with the
// balance: 5000 at 20000 and 49999, 2500 at 60000, 1250 at 100000 and none at 150000. The HTTP
// side takes no fee in any of these cases.
TEST(DevserverPayouts, WhatEachDestinationPaysOnBothSides) {
  Rates r;
  r.values = {{"zib_value", 0.0005},
              {"bnb_value", 600},
              {"enj_value", 0.25},
              {"mirefall_value", 0.01},
              {"skyloom_value", 0.02}};
  // An empty `game` or `http` means that side pays nothing at all, which is different from paying
  // 0.
  struct Case {
    const char* currency;
    double balance;
    std::optional<double> game, http;
  } cases[] = {
      {"MOXA", 60000, 57500 / 0.0005 / 10000, 60000 / 0.0005 / 10000},
      {"GAME", 60000, 60000 / 0.0005 / 10000, 60000 / 0.0005 / 10000},  // the game account pays no fee
      {"BNB", 49999, 44999.0 / 600 / 10000, 49999.0 / 600 / 10000},
      {"ENJ", 100000, 98750 / 0.25 / 10000, 100000 / 0.25 / 10000},
      {"MF_DRAMS", 150000, 150000 / 0.01 / 10000, 150000 / 0.01 / 10000},
      {"LOOM_GEMS", 20000, 15000 / 0.02 / 10000, 20000 / 0.02 / 10000},
      {"TW_PEARLS", 20000, 15000 / 0.1 / 10000, 20000 / 0.1 / 10000},  // the app's fixed rate
      {"MOXA", 9999.99, std::nullopt, std::nullopt},                   // under one dollar
      {"GOLD", 60000, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares the doubles exactly. The expected values are therefore written as one division
    // after the other; dividing once by the product could round differently.
    EXPECT_EQ(game_payout(r, c.currency, c.balance), c.game) << c.currency << " " << c.balance;
    EXPECT_EQ(http_payout(r, c.currency, c.balance), c.http) << c.currency << " " << c.balance;
  }
  r.values["bnb_value"] = 0;  // no rate: nothing rather than an endless amount
  EXPECT_FALSE(game_payout(r, "BNB", 60000));
}

TEST_F(DevserverGame, AdminSetsFiguresAddsPendingRewardsAndConfirmsDeletion) {
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  int status = 0;
  admin_post("/admin/player",
             {{"wallet", std::string(kWallet)},
              {"crowns", "25000"},
              {"lifetime_crowns", "90000.5"},
              {"referral_crowns", "100"},
              {"referral_count", "3"}},
             &status);
  EXPECT_EQ(status, 200);
  const auto a = store_->find(kWallet);
  EXPECT_EQ(a->crowns, 25000);
  EXPECT_EQ(a->lifetime_crowns, 90000.5);
  EXPECT_EQ(a->referral_count, 3);
  // Three requests that must be refused: a field that is not a settable figure, a value that is
  // not a number, and a wallet without an account.
  for (const auto& bad : std::vector<httplib::Params>{{{"wallet", std::string(kWallet)}, {"id", "1"}},
                                                      {{"wallet", std::string(kWallet)}, {"crowns", "lots"}},
                                                      {{"wallet", "nobody"}, {"crowns", "1"}}}) {
    admin_post("/admin/player", bad, &status);
    EXPECT_NE(status, 200);
  }

  admin_post("/admin/pending",
             {{"wallet", std::string(kWallet)},
              {"recorded_at", "2024-01-02 03:04:05"},
              {"amount", "12.5"},
              {"status", "reversed"}},
             &status);
  EXPECT_EQ(status, 200);
  // `#` separates the fields of a pending entry, so a time containing one would break the list
  // apart for its reader.
  admin_post("/admin/pending", {{"wallet", std::string(kWallet)}, {"recorded_at", "x#y"}, {"amount", "1"}}, &status);
  EXPECT_EQ(status, 400);
  send(*c, Tag::PENDING_ZIB);
  const auto m = wait_for(*c, Tag::PENDING_ZIB);
  ASSERT_TRUE(m);
  wire::PayloadReader r(m->payload);
  const auto list = r.read_text_list();
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->empty());
  // The reward added last stands at the end of the list, with the time, amount and status that
  // were posted.
  EXPECT_NE(list->back().find("#2024-01-02 03:04:05#12.5#reversed"), std::string::npos) << list->back();

  // Here the client receives a DELETE_ACCOUNT message without having asked for the deletion.
  EXPECT_EQ(admin_post("/admin/push/deleted", {{"to", std::string(kWallet)}}), R"({"sent":1})");
  EXPECT_TRUE(wait_for(*c, Tag::DELETE_ACCOUNT));
}

// Which Host and Origin headers a loopback listener lets through.
TEST(LoopbackGuard, OnlyThisMachinesNamesWithTheRightPortAndNoOtherSite) {
  struct Case {
    const char* host;
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:18090", "", true},
      {"localhost:18090", "", true},
      {"LocalHost:18090", "", true},
      {"[::1]:18090", "", true},
      {"127.0.0.2:18090", "", true},  // the address it is bound to
      {"127.0.0.1:18090", "http://127.0.0.1:18090", true},
      {"127.0.0.1:18090", "http://localhost:18081", true},
      {"127.0.0.1:18090", "https://[::1]", true},
      {"127.0.0.1:18091", "", false},
      {"127.0.0.1", "", false},  // port 80
      {"127.0.0.1:", "", false},
      {"127.0.0.1:18090x", "", false},
      {"127.0.0.1:+18090", "", false},
      {"127.0.0.1:0018090", "", false},
      {"", "", false},
      {"evil.example:18090", "", false},
      {"localhost.evil.example:18090", "", false},
      {"127.0.0.3:18090", "", false},
      {"[::1", "", false},
      {"[::2]:18090", "", false},
      {"127.0.0.1:18090", "http://evil.example", false},
      {"127.0.0.1:18090", "http://127.0.0.1.evil.example:18090", false},
      {"127.0.0.1:18090", "null", false},
      {"127.0.0.1:18090", "file://", false},
      {"127.0.0.1:18090", "http://", false},
  };
  for (const auto& c : cases) {
    const auto why = loopback_refusal(c.host, c.origin, "127.0.0.2", 18090);
    EXPECT_EQ(!why.has_value(), c.allowed) << c.host << " / " << c.origin << ": " << why.value_or("let through");
  }
  // On port 80 a Host without a port is right, as HTTP clients leave out the default port.
  EXPECT_FALSE(loopback_refusal("127.0.0.1", "", "127.0.0.1", 80));
}

// A page in a local browser cannot drive the admin interface: a rebound name or a foreign
// Origin is answered 403 before any route runs, and so is a page of this machine (a loopback
// origin, or a request a browser marks with Sec-Fetch-Site) without the token of this start.
TEST_F(DevserverGame, AdminRefusesRequestsForOtherHostsAndSites) {
  httplib::Client http("127.0.0.1", admin_->port());
  const std::string own = "127.0.0.1:" + std::to_string(admin_->port());
  const std::string token = admin_->token();
  struct Case {
    httplib::Headers headers;
    bool allowed;
  };
  // The first case sends no header of its own and passes without a token, as a command-line tool
  // would. With an Origin or Sec-Fetch-Site header the token is needed, but it does not help a
  // foreign Origin, which is refused with it too.
  for (const auto& c : {Case{{}, true}, Case{{{"Host", "rebound.example:" + std::to_string(admin_->port())}}, false},
                        Case{{{"Host", own}, {"Origin", "http://evil.example"}}, false},
                        Case{{{"Host", own}, {"Origin", "http://evil.example"}, {"X-Admin-Token", token}}, false},
                        Case{{{"Host", own}, {"Origin", "http://localhost:18081"}}, false},
                        Case{{{"Host", own}, {"Sec-Fetch-Site", "same-site"}}, false},
                        Case{{{"Host", own}, {"Origin", "http://localhost:18081"}, {"X-Admin-Token", token}}, true},
                        Case{{{"Host", own}, {"Sec-Fetch-Site", "same-origin"}, {"X-Admin-Token", token}}, true}}) {
    // Posts `refused=0` for a slot that is already open, so an accepted request changes nothing
    // for the cases after it.
    const auto res = http.Post("/admin/slots/refuse", c.headers, httplib::Params{{"slot", "1"}, {"refused", "0"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.allowed ? 200 : 403) << res->body;
    EXPECT_EQ(res->body.find("forbidden") != std::string::npos, !c.allowed) << res->body;
  }
}

// [SECTION] Reward receipts (PROTOCOL.md, "Reward receipts")

constexpr std::string_view kPlay = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
// A second account, for tests where two players report the same play id.
constexpr std::string_view kOtherWallet = "0x0000000000000000000000000000000000000001";

// The empty REWARD_RECEIPT follows each bind, the login replies included; an old server
// (receipts off from the start, or switched off by the admin route) sends none.
TEST_F(DevserverGame, ReceiptsAreAnnouncedAfterEachBindUnlessOff) {
  // Creates the account up front, so the reconnect row does not depend on a login row having run
  // before it.
  ASSERT_TRUE(store_->login(kWallet, {}));
  struct Bind {
    const char* what;
    Tag tag;
    std::vector<std::string_view> texts;
    // The message that answers the bind itself; empty for the reconnect, which has none.
    std::optional<Tag> reply;
  };
  const Bind binds[] = {
      {"login", Tag::LOGIN, {kWallet, "27", "0", "device-1", "GB", "81.2.69.160"}, Tag::LOGIN},
      {"enjin login", Tag::ENJ_LOGIN, {kWallet, "27", "0", "device-1", "GB"}, Tag::LOGIN},  // a LOGIN reply
      {"reconnect", Tag::RECONNECT_ME, {kWallet, "device-1", "27", "GB"}, std::nullopt},
  };
  // Receipts on comes first, as the fixture starts that way; the second round switches them off
  // while the server is running.
  for (const bool on : {true, false}) {
    if (!on) {
      EXPECT_EQ(admin_post("/admin/game/receipts", {{"on", "0"}}), R"({"receipts":false})");
    }
    for (const auto& b : binds) {
      SCOPED_TRACE(std::string(b.what) + (on ? ", receipts on" : ", receipts off"));
      auto c = connect();
      wire::MessageWriter m(b.tag);
      for (const auto t : b.texts) m.write_text(t);
      ASSERT_TRUE(c->send(m));
      const auto answers = answers_so_far(*c);
      // With receipts on, a login gives two messages and a reconnect one; with receipts off, one
      // and none.
      ASSERT_EQ(answers.size(), (b.reply ? 1u : 0u) + (on ? 1u : 0u));
      if (b.reply) {
        EXPECT_EQ(answers[0].tag, wire::to_u16(*b.reply)) << "the reply comes first";
      }
      if (on) {
        EXPECT_EQ(answers.back().tag, wire::to_u16(Tag::REWARD_RECEIPT));
        EXPECT_EQ(answers.back().payload, (Bytes{0, 0, 0, 0})) << "the empty play id";
      }
    }
  }
  int status = 0;
  // Only a proper switch value is taken: "yes" gives 400, while "0" and "1" work.
  admin_post("/admin/game/receipts", {{"on", "yes"}}, &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(admin_post("/admin/game/receipts", {{"on", "1"}}), R"({"receipts":true})");
  EXPECT_TRUE(game_->reward_receipts());

  TearDown();
  start(1, false);  // crowns-devserver --no-receipts
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  EXPECT_EQ(count(answers_so_far(*c), Tag::REWARD_RECEIPT), 0u);
}

// A play id is credited once: its receipt, then the balance update; its duplicate is answered
// with the receipt alone. Old-style reports and reports over the cap are booked too.
TEST_F(DevserverGame, APlayIsCreditedOnceAndItsDuplicateOnlyAcknowledged) {
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  // Fetches the announcement of the login, so that the counts below cover only the answers to the
  // reports.
  ASSERT_EQ(receipt(*c), "");
  send(*c, Tag::ADVERT_COMPLETED_ID, {"odeeo", kPlay});
  auto answers = answers_so_far(*c);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].tag, wire::to_u16(Tag::REWARD_RECEIPT));
  EXPECT_EQ(std::get<std::string>(read_values(answers[0].payload, "t").at(0)), kPlay);
  ASSERT_EQ(answers[1].tag, wire::to_u16(Tag::UPDATE));
  const auto u = update_of(answers[1]);
  EXPECT_EQ(std::get<std::int32_t>(u[2]), 1);  // audio
  EXPECT_EQ(std::get<double>(u[9]), 10.0);     // crowns

  send(*c, Tag::ADVERT_COMPLETED_ID, {"odeeo", kPlay});  // the client's resend
  answers = answers_so_far(*c);
  ASSERT_EQ(answers.size(), 1u) << "the receipt alone";
  EXPECT_EQ(answers[0].tag, wire::to_u16(Tag::REWARD_RECEIPT));
  EXPECT_EQ(std::get<std::string>(read_values(answers[0].payload, "t").at(0)), kPlay);
  EXPECT_TRUE(logged("duplicate"));
  // The resend left both figures alone: still 10 crowns and one odeeo advert.
  EXPECT_EQ(store_->find(kWallet)->crowns, 10.0);
  EXPECT_EQ(store_->find(kWallet)->odeeo, 1);

  send(*c, Tag::ADVERT_COMPLETED, {"gadsme"});
  // A cap of 0 puts the very first audiomob report over the limit, so the play is booked without
  // being credited.
  ASSERT_TRUE(store_->set_network_cap("audiomob", 0));
  const std::string capped = "00000000-0000-4000-8000-000000000000";
  send(*c, Tag::ADVERT_COMPLETED_ID, {"audiomob", capped});
  answers = answers_so_far(*c);
  ASSERT_EQ(answers.size(), 3u);  // the old report's update; the capped play's receipt and update
  EXPECT_EQ(answers[1].tag, wire::to_u16(Tag::REWARD_RECEIPT));
  EXPECT_EQ(std::get<double>(update_of(answers[2])[9]), 18.0) << "the balance as it stands";

  int status = 0;
  const auto plays = admin_get("/admin/ads/plays?wallet=" + std::string(kWallet), &status);
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(plays.is_array()) << plays;
  // Three bookings from four reports, in the order they came: the duplicate added none. The
  // old-style report has no play id, which shows as null.
  ASSERT_EQ(plays.size(), 3u) << plays;
  EXPECT_EQ(plays[0]["play_id"], kPlay);
  EXPECT_EQ(plays[0]["network"], "odeeo");
  EXPECT_EQ(plays[0]["credited"], true);
  EXPECT_TRUE(std::regex_match(plays[0]["at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(plays[1]["play_id"].is_null());
  EXPECT_EQ(plays[1]["network"], "gadsme");
  EXPECT_EQ(plays[2]["play_id"], capped);
  EXPECT_EQ(plays[2]["credited"], false);
  admin_get("/admin/ads/plays?wallet=nobody", &status);
  EXPECT_EQ(status, 400);
}

// A play id booked to one account credits nothing to another, but is acknowledged there too.
TEST_F(DevserverGame, AnotherAccountsPlayIdCreditsNothing) {
  auto a = connect();
  ASSERT_EQ(login(*a, kWallet).size(), 41u);
  send(*a, Tag::ADVERT_COMPLETED_ID, {"odeeo", kPlay});
  // Counts only the updates, because the login's announcement was not fetched and is among the
  // answers.
  ASSERT_EQ(count(answers_so_far(*a), Tag::UPDATE), 1u);

  auto b = connect(1);
  ASSERT_EQ(login(*b, kOtherWallet).size(), 41u);
  ASSERT_EQ(receipt(*b), "");
  send(*b, Tag::ADVERT_COMPLETED_ID, {"odeeo", kPlay});
  const auto answers = answers_so_far(*b);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(std::get<std::string>(read_values(answers[0].payload, "t").at(0)), kPlay);
  EXPECT_TRUE(logged("booked to another account"));
  EXPECT_EQ(store_->find(kOtherWallet)->crowns, 0.0);
  // The play stays in the first account's books alone; the acknowledgement to the second left no
  // entry there.
  EXPECT_TRUE(store_->advert_plays(store_->find(kOtherWallet)->id).empty());
  EXPECT_EQ(store_->advert_plays(store_->find(kWallet)->id).size(), 1u);
}

// What is not booked is not acknowledged: bad play ids, an unreadable payload, an unknown
// network, a report before any bind; and, switched off, the whole tag.
TEST_F(DevserverGame, ReportsThatAreNotBookedGetNoAnswer) {
  auto bare = connect(1);
  send(*bare, Tag::ADVERT_COMPLETED_ID, {"odeeo", kPlay});
  EXPECT_TRUE(answers_so_far(*bare).empty());
  EXPECT_TRUE(logged("ADVERT_COMPLETED_ID before a login"));

  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  ASSERT_EQ(receipt(*c), "");
  // One byte more than the longest play id taken; 64 bytes are tried after the loop.
  const std::string too_long(65, 'a');
  // The one-element row leaves out the play id, which makes the payload unreadable. The rows
  // before it have an empty id, one that is too long, and ids with a space, a semicolon and a
  // letter outside ASCII.
  for (const std::vector<std::string_view>& texts : {std::vector<std::string_view>{"odeeo", ""},
                                                     {"odeeo", too_long},
                                                     {"odeeo", "3f2b8c1e 9a4d"},
                                                     {"odeeo", "play;1"},
                                                     {"odeeo", "pl\xC3\xA4y"},
                                                     {"odeeo"},
                                                     {"unknown-network", kPlay}}) {
    SCOPED_TRACE(texts.size() > 1 ? std::string(texts[0]) + " / " + std::string(texts[1]) : "network only");
    wire::MessageWriter m(Tag::ADVERT_COMPLETED_ID);
    for (const auto t : texts) m.write_text(t);
    ASSERT_TRUE(c->send(m));
    // This also shows that the connection survives each bad report, as the login check behind it
    // is answered.
    EXPECT_TRUE(answers_so_far(*c).empty());
  }
  EXPECT_TRUE(logged("not 1 to 64 of [0-9A-Za-z-]"));
  EXPECT_TRUE(logged("ADVERT_COMPLETED_ID payload unreadable"));
  EXPECT_TRUE(logged("advert of unknown network unknown-network"));
  send(*c, Tag::ADVERT_COMPLETED_ID, {"odeeo", std::string(64, 'a')});
  EXPECT_EQ(count(answers_so_far(*c), Tag::REWARD_RECEIPT), 1u) << "64 bytes is the longest taken";

  admin_post("/admin/game/receipts", {{"on", "0"}});
  send(*c, Tag::ADVERT_COMPLETED_ID, {"odeeo", kPlay});
  EXPECT_TRUE(answers_so_far(*c).empty());
  EXPECT_TRUE(logged("tag ADVERT_COMPLETED_ID not handled by this server; ignored"));
  // Of all the reports in this test only the one with the 64-byte id was booked.
  EXPECT_EQ(store_->advert_plays(store_->find(kWallet)->id).size(), 1u);
  EXPECT_EQ(store_->find(kWallet)->odeeo, 1);
}

// A withdrawal sent again soon after a booked one (its answer was lost) is answered as the
// first was and books nothing; after the window it is a new withdrawal. The admin control
// loses an answer, the booking stays.
TEST_F(DevserverGame, AWithdrawalAgainWithinTheWindowIsAnsweredAsTheFirst) {
  // The server's threads read the clock while this one moves it.
  using Clock = std::chrono::steady_clock;
  // Holds the clock as a plain count, which an atomic can store, and starts from the real time.
  // The test moves it forward to pass the window without waiting.
  std::atomic<Clock::rep> now{Clock::now().time_since_epoch().count()};
  store_->set_clock([&] { return Clock::time_point(Clock::duration(now.load())); });
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  const auto id = store_->find(kWallet)->id;
  // Takes the rate from the store, so the expected payouts follow whatever rate it holds.
  const double bnb = store_->rates().get("bnb_value");
  ASSERT_TRUE(store_->set_figures(id, {{"crowns", 60000}}));
  // Makes the server withhold the answer to the next withdrawal only, so the first UPDATE to
  // arrive is the reply to the fetch.
  EXPECT_EQ(admin_post("/admin/game/lose-withdraw-answer", {{"times", "1"}}), R"({"times":1})");
  send(*c, Tag::WITHDRAW, {"BNB"});
  send(*c, Tag::FETCH_UPDATE);
  auto m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<double>(update_of(*m)[6]), 0.0) << "the withdrawal's own answer was lost";
  EXPECT_EQ(std::get<double>(update_of(*m)[9]), 0.0) << "but it was booked";
  EXPECT_TRUE(logged("the answer is lost"));

  // Crowns earned since do not make the repeat a new withdrawal.
  ASSERT_TRUE(store_->set_figures(id, {{"crowns", 30000}}));
  now += Clock::duration(59s).count();
  send(*c, Tag::WITHDRAW, {"BNB"});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  // The amount comes from the first booking, 60000 crowns less the fee of 2500, although the
  // balance is 30000 by now.
  EXPECT_DOUBLE_EQ(std::get<double>(update_of(*m)[6]), 57500.0 / bnb / 10000) << "the first payout";
  EXPECT_EQ(store_->find(kWallet)->crowns, 30000.0) << "nothing booked again";
  EXPECT_TRUE(logged("duplicate withdrawal to BNB"));

  // Another currency is another withdrawal; so is the same one after the window.
  send(*c, Tag::WITHDRAW, {"ENJ"});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_EQ(store_->find(kWallet)->crowns, 0.0);
  ASSERT_TRUE(store_->set_figures(id, {{"crowns", 30000}}));
  // Now 61 seconds after the first withdrawal and 2 after its repeat. The repeat did not extend
  // the window, so this one is booked as new and pays 30000 less the fee of 5000.
  now += Clock::duration(2s).count();
  send(*c, Tag::WITHDRAW, {"BNB"});
  m = wait_for(*c, Tag::UPDATE);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(std::get<double>(update_of(*m)[6]), 25000.0 / bnb / 10000);
  EXPECT_EQ(store_->find(kWallet)->crowns, 0.0);
}

// The books are in the account file: a server over the same file reopened knows the play.
TEST_F(DevserverGame, ABookedPlaySurvivesReopeningTheStore) {
  {
    auto c = connect();
    ASSERT_EQ(login(*c, kWallet).size(), 41u);
    send(*c, Tag::ADVERT_COMPLETED_ID, {"gadsme", kPlay});
    ASSERT_EQ(count(answers_so_far(*c), Tag::UPDATE), 1u);
  }
  // Closes and opens directly, since `TearDown` would delete the account file and `start` would
  // move to a new directory.
  close_servers();
  open_servers(1, true);
  auto c = connect();
  ASSERT_EQ(login(*c, kWallet).size(), 41u);
  ASSERT_EQ(receipt(*c), "");
  send(*c, Tag::ADVERT_COMPLETED_ID, {"gadsme", kPlay});
  const auto answers = answers_so_far(*c);
  // The receipt alone, with no update: the reopened store recognised the play, and the balance
  // stays at the 8 crowns of one gadsme advert.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].tag, wire::to_u16(Tag::REWARD_RECEIPT));
  EXPECT_EQ(store_->find(kWallet)->crowns, 8.0);
  const auto plays = store_->advert_plays(store_->find(kWallet)->id);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].play_id, std::string(kPlay));
  EXPECT_TRUE(plays[0].credited);
}

}  // namespace
}  // namespace crowns::devserver
