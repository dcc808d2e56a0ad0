// The admin routes' token rule: what a browser sends needs the token, what scripts send
// does not, and the two HTML pages are open to a browser's navigation.
#include "devserver/admin_token.hpp"

#include <gtest/gtest.h>

#include <set>

using crowns::devserver::admin_token_refusal;
using crowns::devserver::make_admin_token;

TEST(AdminToken, OnlyABrowsersRequestsNeedIt) {
  const std::string token = make_admin_token();
  struct Case {
    const char *method, *path, *origin, *fetch_site, *sent;
    bool refused;
  } cases[] = {
      {"POST", "/admin/http/profile", "", "", "", false},  // curl, a test, a script
      {"GET", "/admin/connections", "", "", "", false},
      {"POST", "/admin/http/profile", "http://127.0.0.1:18090", "", "", true},  // a page's form post
      {"GET", "/admin/players", "", "same-origin", "", true},                   // a page's fetch
      {"GET", "/admin/players", "", "same-site", "0123", true},                 // a wrong token
      {"POST", "/admin/push/update", "http://localhost:18090", "same-origin", token.c_str(), false},
      {"GET", "/", "", "none", "", false},       // the dashboard, typed in
      {"GET", "/admin", "", "none", "", false},  // the index, typed in
      {"POST", "/", "http://127.0.0.1:18090", "same-origin", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admin_token_refusal(c.method, c.path, c.origin, c.fetch_site, c.sent, token).has_value(), c.refused)
        << c.method << " " << c.path << " origin=" << c.origin << " fetch-site=" << c.fetch_site;
  }
  // A token cut short or lengthened is no token.
  EXPECT_TRUE(admin_token_refusal("GET", "/admin/players", "", "same-origin", token.substr(1), token));
  EXPECT_TRUE(admin_token_refusal("GET", "/admin/players", "", "same-origin", token + "0", token));
}

TEST(AdminToken, EachStartMakesAnotherOne) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string t = make_admin_token();
    EXPECT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
}
