// The ad networks' signed callbacks and the game server's ledger, in this process over one
// fresh account file: callbacks signed as a network signs them and checked as the game
// server checks them, and the joins of a callback with the app's report of the same play.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "devserver/accounts.hpp"
#include "devserver/ads_store.hpp"
#include "devserver/s2s_game.hpp"
#include "devserver/s2s_sign.hpp"

namespace crowns::devserver {
namespace {

using namespace std::chrono_literals;

TEST(S2sSign, Base64urlRoundTripsAndRefusesWhatIsNotOne) {
  // The lengths 0 to 4 cover every remainder of division by three, where the encoding's tail
  // differs. The zero byte and the last string pass their length, since a plain C string would end
  // at the zero.
  for (const std::string& bytes : {std::string(), std::string("\x00", 1), std::string("ab"), std::string("abc"),
                                   std::string("\xff\xfe\xfd\xfc", 4)}) {
    const auto text = s2s::base64url(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_EQ(s2s::from_base64url(text), bytes);
  }
  // The bits 11111011 11111111 split into 62, 63 and, padded with two zeros, 60, which are "-",
  // "_" and "8". Both characters that differ from plain base64 are therefore exercised.
  EXPECT_EQ(s2s::base64url("\xfb\xff"), "-_8");
  // "+" belongs to the plain base64 alphabet, so it must not be accepted as a synonym of "-".
  EXPECT_FALSE(s2s::from_base64url("ab+c"));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(s2s::from_base64url("a"));
  // "9" is 61, or 111101, so its two spare bits are 01. Accepting it would give the bytes of "-_8"
  // a second spelling.
  EXPECT_FALSE(s2s::from_base64url("-_9"));  // bits past the last byte are not zero
}

TEST(S2sSign, TheQueryHoldsItsFieldsInOrderAndTheSignatureCoversWhatIsBeforeIt) {
  const auto key = s2s::Key::generate();
  const s2s::Callback c{"imp-1", "play-1", 42, 12.5, 1767225600000, "k1"};
  const auto q = s2s::signed_query(c, key);
  const std::string head =
      "impression_id=imp-1&play_id=play-1&user_id=42&reward_amount=12.5&timestamp=1767225600000&key_id=k1";
  // The 11 is the length of "&signature=", so the comparison stops just before the signature,
  // which depends on the generated key.
  ASSERT_EQ(q.substr(0, head.size() + 11), head + "&signature=");
  std::string why;
  const auto parsed = s2s::parse_query(q, why);
  ASSERT_TRUE(parsed) << why;
  // The checked bytes are the query's own text up to the signature. Verifying them needs no second
  // formatting of values such as 12.5.
  EXPECT_EQ(parsed->signed_bytes, head);
  EXPECT_EQ(parsed->fields.user_id, 42);
  EXPECT_TRUE(key.verify(parsed->signed_bytes, parsed->signature));
  const auto pub = s2s::Key::from_public_pem(key.public_pem());
  ASSERT_TRUE(pub);
  EXPECT_TRUE(pub->verify(parsed->signed_bytes, parsed->signature));
  // A key read from a public PEM can verify but not sign, and it reports that with an empty
  // signature.
  EXPECT_TRUE(pub->sign("x").empty());

  // Fields out of order, missing, repeated or trailing are not a callback.
  for (const std::string& bad :
       {std::string("play_id=p&impression_id=i&user_id=1&reward_amount=1&timestamp=1&key_id=k&signature=s"),
        std::string("impression_id=i&play_id=p&user_id=1&reward_amount=1&timestamp=1&signature=s"),
        head + "&signature=s&user_id=7",
        std::string("impression_id=i&play_id=p&user_id=x&reward_amount=1&timestamp=1&key_id=k&signature=s"), head})
    EXPECT_FALSE(s2s::parse_query(bad, why)) << bad;
}

// One account file with a player, the networks' keys and the game side over them.
class S2sWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time off each other's
    // file.
    db_ = std::filesystem::temp_directory_path() /
          ("crowns-s2s-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
    std::string error;
    accounts_ = AccountStore::open(db_.string(), error);
    ASSERT_TRUE(accounts_) << error;
    // Both stores open the same file, so credits and impressions are tested over one database.
    ads_ = AdsStore::open(db_.string(), error);
    ASSERT_TRUE(ads_) << error;
    // The helpers below dereference signing_key() unchecked, so the keys must exist before a test
    // body starts.
    ASSERT_TRUE(ads_->ensure_keys(clock_.now_ms()));
    const auto a = accounts_->login("0x52908400098527886E0F7030069857D2E4169EE7", LoginDetails{});
    ASSERT_TRUE(a);
    player_ = a->id;
    game_ = std::make_unique<S2sGame>(*accounts_, *ads_, clock_, kGraceMs);
  }
  // The game side was built over the two stores, so it goes first. The files are removed only
  // after both stores have closed them.
  void TearDown() override {
    game_.reset();
    ads_.reset();
    accounts_.reset();
    // The empty suffix is the database itself and the others are SQLite's side files. Removing one
    // that does not exist is not an error.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(db_.string() + suffix);
  }

  // A filled and completed impression of `network` carrying `play`, as the ads host records it.
  std::string played(const std::string& network, const std::string& play, bool completed = true) {
    Impression i;
    // The id is built from its arguments, as in "imp-audiomob-p-good", so a test must use a new
    // play for each impression of a network.
    i.impression_id = "imp-" + network + "-" + play;
    i.network = network;
    i.user_id = player_;
    // callback_query() reads the same rate, so the amount it signs agrees with the one recorded
    // here.
    i.reward = accounts_->rates().network_crowns(network);
    i.filled_ms = clock_.now_ms();
    i.expires_ms = i.filled_ms + 600000;
    EXPECT_TRUE(ads_->add_impression(i));
    // Completion is recorded at the time of the fill. With `completed` false the play has ended
    // but earned nothing.
    EXPECT_TRUE(ads_->complete(network, i.impression_id, play, completed, clock_.now_ms()));
    return i.impression_id;
  }
  // The callback the network would send now for that impression, signed with its key.
  std::string callback_query(const std::string& network, const std::string& impression, const std::string& play,
                             std::int64_t ts_offset_ms = 0) {
    const auto k = ads_->signing_key(network);
    const auto signer = s2s::Key::from_private_pem(k->private_pem);
    // The offset shifts only the signed timestamp: a negative one makes the callback old, a
    // positive one puts it in the future.
    const s2s::Callback c{
        impression, play, player_, accounts_->rates().network_crowns(network), clock_.now_ms() + ts_offset_ms,
        k->key_id};
    return s2s::signed_query(c, *signer);
  }
  double crowns() { return accounts_->find(player_)->crowns; }
  LedgerRow row(const std::string& play) {
    for (auto& r : ads_->ledger(player_)) {
      if (r.play_id == play) return r;
    }
    // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
    // an empty row lets the test go on.
    ADD_FAILURE() << "no ledger row for " << play;
    return {};
  }

  // Two minutes, given both to the game side and to mark_held(), so the two agree on when a report
  // has waited too long.
  static constexpr std::int64_t kGraceMs = 120000;
  std::filesystem::path db_;
  // Tests move this clock with advance(), so an hour of key life or the grace passes without
  // sleeping.
  DevClock clock_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<AdsStore> ads_;
  std::unique_ptr<S2sGame> game_;
  std::int64_t player_ = 0;
};

TEST_F(S2sWorld, ASignedCallbackPassesAndEveryAlteredOneIsRefused) {
  const auto imp = played("audiomob", "p-good");
  const auto good = callback_query("audiomob", imp, "p-good");

  // One byte changed anywhere in the signed part: the amount, then the player.
  const auto changed = [&](std::size_t at, char to) {
    // The signature stays that of the unaltered query, so it no longer matches the bytes before
    // it.
    std::string out = good;
    out[at] = to;
    return out;
  };
  // "reward_amount=" has 14 characters, so the "1" is replaced and 12.5 becomes 92.5.
  const auto amount = changed(good.find("reward_amount=12.5") + 14, '9');
  // "&user_id=" has 9 characters, so the id's first digit is replaced. The id must not begin with
  // 9 already, or the query would stay valid.
  const auto user = changed(good.find("&user_id=") + 9, '9');
  // A key id nobody published, with a key of its own.
  const auto stranger = s2s::Key::generate();
  // The signature is sound for the stranger's key, so what is tested is the lookup of the key id.
  const auto unknown_key =
      s2s::signed_query({imp, "p-good", player_, 12.5, clock_.now_ms(), "audiomob-000000"}, stranger);
  // The key of another network.
  const auto odeeo_key = ads_->signing_key("odeeo");
  // Key id and signature belong together here, but the callback arrives as audiomob's. A key must
  // count only for its own network.
  const auto foreign_key = s2s::signed_query({imp, "p-good", player_, 12.5, clock_.now_ms(), odeeo_key->key_id},
                                             *s2s::Key::from_private_pem(odeeo_key->private_pem));
  // A signature cut short, and none at all.
  auto cut = good.substr(0, good.size() - 4);
  const auto unsigned_q = s2s::unsigned_query({imp, "p-good", player_, 12.5, clock_.now_ms(), odeeo_key->key_id});

  struct Case {
    const char* what;
    std::string query;
  } cases[] = {
      {"amount changed", amount},
      {"player changed", user},
      {"stale timestamp", callback_query("audiomob", imp, "p-good", -kCallbackWindowMs - 1000)},
      {"timestamp in the future", callback_query("audiomob", imp, "p-good", kCallbackWindowMs + 1000)},
      {"unknown key id", unknown_key},
      {"another network's key", foreign_key},
      {"signature cut", cut},
      {"no signature", unsigned_q},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = game_->callback("audiomob", c.query);
    EXPECT_EQ(a.status, 403) << a.reason;
    EXPECT_FALSE(a.credited);
  }
  EXPECT_EQ(crowns(), 0);
  // Each refusal is counted once, including those whose key id or signature could not be used at
  // all.
  EXPECT_EQ(ads_->summary().forged_refused, static_cast<std::int64_t>(std::size(cases)));

  // The refused queries named this same impression and play. The genuine one must still be
  // credited, so a refusal may not use the impression up.
  const auto a = game_->callback("audiomob", good);
  EXPECT_EQ(a.status, 200) << a.reason;
  EXPECT_TRUE(a.credited);
  EXPECT_DOUBLE_EQ(crowns(), 12.5);
}

TEST_F(S2sWorld, ARotatedKeyVerifiesForAnHourAndNotAfter) {
  const auto old_key = ads_->signing_key("gadsme");
  // The old private key is taken before the rotation, because signing_key() hands out the new one
  // afterwards.
  const auto old_signer = s2s::Key::from_private_pem(old_key->private_pem);
  const auto rotated = ads_->rotate("gadsme", clock_.now_ms());
  ASSERT_TRUE(rotated);
  EXPECT_NE(rotated->key_id, old_key->key_id);
  EXPECT_EQ(ads_->valid_keys("gadsme", clock_.now_ms()).size(), 2u);

  const auto within = played("gadsme", "p-within");
  // The impression's ten minutes run out during this hour, yet the callback is accepted, since the
  // play was completed in time.
  clock_.advance(59min);
  const auto q1 = s2s::signed_query({within, "p-within", player_, 8, clock_.now_ms(), old_key->key_id}, *old_signer);
  EXPECT_EQ(game_->callback("gadsme", q1).status, 200);

  const auto after = played("gadsme", "p-after");
  // 59 and 2 minutes make 61 since the rotation. The timestamp below is taken afresh, so only the
  // key's age can cause the refusal.
  clock_.advance(2min);
  const auto q2 = s2s::signed_query({after, "p-after", player_, 8, clock_.now_ms(), old_key->key_id}, *old_signer);
  EXPECT_EQ(game_->callback("gadsme", q2).status, 403);
  EXPECT_EQ(ads_->valid_keys("gadsme", clock_.now_ms()).size(), 1u);
  // The new key signs the same callback fine.
  EXPECT_EQ(game_->callback("gadsme", callback_query("gadsme", after, "p-after")).status, 200);
  // Two callbacks of 8 were credited; the refused one between them added nothing.
  EXPECT_DOUBLE_EQ(crowns(), 16);
}

// How a play's report (tag 21 in server mode) and its callback join, in every order.
TEST_F(S2sWorld, TheLedgerJoinsReportsAndCallbacks) {
  // `network` matters to callback steps alone, as the report step below passes "odeeo" itself. A
  // callback step with "audiomob" is properly signed by audiomob but names odeeo's impression.
  struct Step {
    enum Kind { report, callback, wait_past_grace } kind;
    std::string network = "odeeo";  // the callback's network (report: the report's)
  };
  // The expected ledger row and the change in crowns after all steps. The status stays 0 where no
  // callback was sent.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int status_of_last_callback;
    std::string callback, report, credited;
    double crowns;
  } cases[] = {
      {"report then callback", {{Step::report}, {Step::callback}}, 200, "verified", "received", "yes", 10},
      {"callback then report", {{Step::callback}, {Step::report}}, 200, "verified", "received", "yes", 10},
      {"callback twice", {{Step::callback}, {Step::callback}, {Step::report}}, 200, "verified", "received", "yes", 10},
      {"report, no callback past the grace",
       {{Step::report}, {Step::wait_past_grace}},
       0,
       "missing",
       "received",
       "held",
       0},
      {"report held, then a late callback",
       {{Step::report}, {Step::wait_past_grace}, {Step::callback}},
       200,
       "verified",
       "received",
       "yes",
       10},
      {"callback with no report", {{Step::callback}}, 200, "verified", "missing", "yes", 10},
      {"callback for another network's impression",
       {{Step::report}, {Step::callback, "audiomob"}},
       403,
       "refused",
       "received",
       "no",
       0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one account and ledger, so each gets its own play, and its crowns are
    // measured as a difference from `before`.
    const std::string play = "play-" + std::to_string(++n);
    const auto imp = played("odeeo", play);
    const double before = crowns();
    int status = 0;
    for (const auto& s : c.steps) {
      switch (s.kind) {
        // True means that the ledger has taken the report and the callback decides the credit.
        case Step::report: EXPECT_TRUE(game_->takes_report(player_, "odeeo", play)); break;
        case Step::callback: {
          const auto k = ads_->signing_key(s.network);
          const s2s::Callback cb{imp, play, player_, 10, clock_.now_ms(), k->key_id};
          // Each callback step overwrites the status, so the repeated callback is judged by its
          // second answer: 200 again, though only one credit is allowed.
          status =
              game_->callback(s.network, s2s::signed_query(cb, *s2s::Key::from_private_pem(k->private_pem))).status;
          break;
        }
        // One second beyond the grace: the report is then 121 s old against a limit of 120 s.
        case Step::wait_past_grace: clock_.advance(std::chrono::milliseconds(kGraceMs + 1000)); break;
      }
    }
    // Holding depends on time passing, not on a request, so it is run here before the row is read.
    // Rows whose callback was verified must come through unchanged.
    ads_->mark_held(clock_.now_ms(), kGraceMs);
    EXPECT_EQ(status, c.status_of_last_callback);
    const auto r = row(play);
    EXPECT_EQ(r.callback, c.callback);
    EXPECT_EQ(r.report, c.report);
    EXPECT_EQ(r.credited, c.credited);
    EXPECT_LE(r.credits, 1);
    EXPECT_DOUBLE_EQ(crowns() - before, c.crowns);
    if (c.credited == "yes") {
      EXPECT_EQ(r.impression_id, imp);
    }
  }
  const auto s = ads_->summary();
  EXPECT_EQ(s.credited_twice, 0);
  // Only the report that never got its callback counts; the late callback released the other.
  EXPECT_EQ(s.held, 1);
  EXPECT_EQ(s.lost, 0);  // the one not credited had no callback sent by its network
}

TEST_F(S2sWorld, LocalModeLeavesReportsToCreditThemselves) {
  // In this mode takes_report() declines and writes no ledger row, so no report is left waiting
  // for a callback.
  game_->set_server_mode(false);
  EXPECT_FALSE(game_->takes_report(player_, "audiomob", "p-local"));
  EXPECT_TRUE(ads_->ledger(player_).empty());
}

TEST_F(S2sWorld, ACallbackOfAPlayThatEndedUnrewardedIsRefused) {
  const auto imp = played("audiomob", "p-skipped", false);
  // Signature, key and timestamp are all good here, so the refusal comes from the recorded end of
  // the play.
  EXPECT_EQ(game_->callback("audiomob", callback_query("audiomob", imp, "p-skipped")).status, 403);
  EXPECT_EQ(crowns(), 0);
}

}  // namespace
}  // namespace crowns::devserver
