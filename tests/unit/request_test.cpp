// The request helper: which results fail under each rule, what reaches the log, that the
// dispatcher is given the routine's name exactly once and only on a failure, and that a
// routine awaiting the exchange resumes with its reply.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/request.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"

using namespace crowns::engine;
using http_request::OnFailure;
using http_request::Reply;
using http_request::Rule;

namespace {

// Builds an exchange's result without a network. The defaults describe one with no error text and
// a body within the limit.
HttpResult result(HttpResult::Outcome outcome, std::string body, std::string error = {}, bool too_long = false) {
  HttpResult r;
  r.outcome = outcome;
  r.body = std::move(body);
  r.error = std::move(error);
  r.too_long = too_long;
  return r;
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogOptions log;
    log.console = false;
    log.capture = true;
    setup_logging(log);
    // Drops lines left by earlier tests in the same process, so that the first logged() sees only
    // this test's own.
    clear_captured();
  }
  OnFailure on_failure(std::string name) {
    // The dispatcher only notes the name it is given. It holds a pointer to the fixture, so it
    // must not be called after the test ends.
    return {std::move(name), [this](const std::string& n) { retried.push_back(n); }};
  }
  // The lines logged since the last look, without the time stamp GameLog adds.
  std::vector<std::string> logged() {
    flush_log();
    std::vector<std::string> out;
    for (std::string line : captured_lines()) {
      // A line without the mark stays whole. The first mark cuts, so a message that contained " ||
      // " itself would come out shortened.
      if (const auto cut = line.find(" || "); cut != std::string::npos) line.resize(cut);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      // Empty lines are kept: an empty body under the status rule is expected to log exactly one.
      out.push_back(line);
    }
    clear_captured();
    return out;
  }
  std::vector<std::string> retried;
};

// Under the convention the body decides: "busy" with HTTP 503 is a reply, while a success with an
// empty body fails. Under the status rule the outcome decides: the empty success is read and the
// 503 fails without a line in the log. A body past the limit fails and is logged under both.
TEST_F(RequestTest, TheRulesDecideWhatFailsAndWhatIsLogged) {
  struct Case {
    const char* what;
    HttpResult in;
    Rule rule;
    bool ok;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a body", result(HttpResult::success, "geo:GB;x"), Rule::convention, true, {"geo:GB;x"}},
      {"an error status is a reply",
       result(HttpResult::protocol_error, "busy", "HTTP 503"),
       Rule::convention,
       true,
       {"busy"}},
      {"an empty body", result(HttpResult::success, ""), Rule::convention, false, {"empty response"}},
      {"an empty error reply",
       result(HttpResult::protocol_error, "", "HTTP 500"),
       Rule::convention,
       false,
       {"empty response"}},
      {"no connection",
       result(HttpResult::connection_error, "", "Could not connect"),
       Rule::convention,
       false,
       {"Could not connect"}},
      {"a body past the limit",
       result(HttpResult::connection_error, "", "reply of 9000 bytes", true),
       Rule::convention,
       false,
       {"reply of 9000 bytes"}},
      {"status rule: a body", result(HttpResult::success, "{}"), Rule::error_status_fails, true, {"{}"}},
      {"status rule: an empty body is read", result(HttpResult::success, ""), Rule::error_status_fails, true, {""}},
      {"status rule: an error status, silently",
       result(HttpResult::protocol_error, "busy", "HTTP 503"),
       Rule::error_status_fails,
       false,
       {}},
      {"status rule: no connection, silently",
       result(HttpResult::connection_error, "", "Could not connect"),
       Rule::error_status_fails,
       false,
       {}},
      {"status rule: a body past the limit",
       result(HttpResult::connection_error, "", "reply of 9000 bytes", true),
       Rule::error_status_fails,
       false,
       {"reply of 9000 bytes"}},
      {"status rule: a reply not taken in is read",
       result(HttpResult::data_processing_error, "half", "bad encoding"),
       Rule::error_status_fails,
       true,
       {"half"}},
  };
  for (const Case& c : cases) {
    retried.clear();
    const Reply reply = http_request::take(c.in, on_failure("fetchCookieData"), c.rule);
    EXPECT_EQ(static_cast<bool>(reply), c.ok) << c.what;
    // Comparing the whole list also catches a dispatcher that is called twice, or one called on
    // success.
    EXPECT_EQ(retried, c.ok ? std::vector<std::string>{} : std::vector<std::string>{"fetchCookieData"}) << c.what;
    // logged() empties the capture as well, so the next case starts with no lines.
    EXPECT_EQ(logged(), c.log) << c.what;
    // The body is kept on a failure too, such as "busy" from the 503 that the status rule turns
    // down.
    EXPECT_EQ(reply.body(), c.in.body) << c.what;
  }
}

TEST_F(RequestTest, PiecesAreTheBodyCutAtEverySemicolon) {
  const Reply reply = http_request::take(result(HttpResult::success, "a:1|b:2;;c"), on_failure("x"));
  // The bar does not cut, and the two semicolons in a row leave an empty piece between them, which
  // makes three pieces.
  EXPECT_EQ(reply.pieces(), (std::vector<std::string>{"a:1|b:2", "", "c"}));
}

TEST_F(RequestTest, AFailureWithoutADispatcherIsOnlyLogged) {
  // No rule is named here; the default one fails an empty body, as the convention does. The null
  // dispatcher must then be passed over, not called.
  const Reply reply = http_request::take(result(HttpResult::success, ""), OnFailure{"x", nullptr});
  EXPECT_FALSE(reply);
  EXPECT_EQ(logged(), std::vector<std::string>{"empty response"});
}

// A routine on a real engine awaits the exchange and resumes with its reply; the
// dispatcher runs inside the routine's resumption, before the routine's next line.
TEST_F(RequestTest, ARoutineResumesWithItsReply) {
  struct Screen : Component {
    // Taken by value, so the pending result lives in the coroutine's own frame and does not depend
    // on the caller's variable once the routine is suspended.
    Routine fetch(Pending<HttpResult> pending) {
      // The dispatcher is given in braces inside the co_await, as the screens write it.
      const Reply reply = co_await http_request::Exchange(
          std::move(pending), {"fetch", [this](const std::string& name) { events.push_back("retry " + name); }});
      events.push_back(reply ? "read " + reply.pieces()[0] : std::string("gave up"));
    }
    std::vector<std::string> events;
  };
  ComponentRegistry registry;
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}};
  // The process number keeps test programs running side by side out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-request-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "scenes");
  {
    // The scope ends the engine before its data directory is removed.
    Engine engine(EngineConfig{dir, 1.0, 50}, registry, time, utc);
    auto& screen = engine.create_object("screen").add<Screen>();
    auto [good, deliver_good] = make_pending<HttpResult>();
    auto [bad, deliver_bad] = make_pending<HttpResult>();
    screen.start_routine(screen.fetch(std::move(good)));
    screen.start_routine(screen.fetch(std::move(bad)));
    // Both routines have started but wait for a result, so neither has got past its co_await.
    EXPECT_TRUE(screen.events.empty());
    // The captures are references, so both deliverers must outlive the frames in which the pump
    // runs; here they share the engine's scope.
    engine.add_pump([&deliver_good = deliver_good, &deliver_bad = deliver_bad] {
      deliver_good.resolve(result(HttpResult::success, "id:4;rest"));
      deliver_bad.resolve(result(HttpResult::connection_error, "", "Could not connect"));
    });
    engine.advance(0.02);
    // "rest" is absent because the routine reads only the first piece. "retry fetch" ahead of
    // "gave up" shows that the dispatcher ran before the routine went on.
    EXPECT_EQ(screen.events, (std::vector<std::string>{"read id:4", "retry fetch", "gave up"}));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
