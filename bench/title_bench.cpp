// Reading a sign-in reply of every key, as the sign-in does once per attempt: the body
// cut at ";", then each of the reply's 28 keys looked up in the first piece and read as
// its number or text. It must go unnoticed inside a frame (well under 0.1 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "app/http_convention.hpp"
#include "app/models.hpp"
#include "app/title/titlescreen.hpp"

namespace {

std::string signin_body() {
  return "id:4242|chain:EVM|audio:7|video:2|audiomob:3|gadsme:1|odeeo:3|first_login:0|crowns:1,250.5|"
         "lifetime_crowns:98765.25|referral_count:4|referral_crowns:120|crowns_per_ad:12.5|crowns_per_video:20|"
         "all_consents:1|l_audiomob:20|l_odeeo:25|l_gadsme:30|vpn:0|relay:0|tor:0|proxy:0|daily_limit:100000|"
         "daily_pool:4500.75|audiomob_crowns:12.5|odeeo_crowns:10|gadsme_crowns:15|ipaddress:203.0.113.9;"
         "trailing piece that is never read";
}

void BM_ReadSignInReply(benchmark::State& state) {
  const std::string body = signin_body();
  for (auto _ : state) {
    const std::vector<std::string> pieces = http_convention::cut_reply(body);
    Titlescreen::read_login_reply(pieces[0]);
    benchmark::DoNotOptimize(Data::player.crowns);
    benchmark::DoNotOptimize(Data::ipaddress);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("one reply per iteration");
}
BENCHMARK(BM_ReadSignInReply);

}  // namespace

BENCHMARK_MAIN();
