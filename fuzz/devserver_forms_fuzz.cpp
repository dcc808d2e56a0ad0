// The dev server's form handlers against any body: the first byte picks an endpoint of the
// three hosts and whether the rest goes as a POSTed form or as a GET query; the hosts run in
// this process on free loopback ports, over a fresh account file, and are reached with a
// kept-alive client. Every request must be answered (a status the hosts give on purpose,
// never a server fault), and the form reader and the text checks take the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <httplib.h>
#include <unistd.h>

#include "devserver/accounts.hpp"
#include "devserver/http_controls.hpp"
#include "devserver/http_format.hpp"
#include "devserver/http_hosts.hpp"
#include "devserver/http_state.hpp"

namespace {

using namespace crowns::devserver;

struct Route {
  HttpHost host;
  const char* path;
};
constexpr Route kRoutes[] = {
    {HttpHost::api, "/unityZIBFaucet_cookiedata2.php"},
    {HttpHost::api, "/unityZIBFaucet_login.php"},
    {HttpHost::api, "/unityZIBFaucet_get_rates.php"},
    {HttpHost::api, "/unityZIBFaucet_request_withdraw.php"},
    {HttpHost::api, "/unityZIBFaucet_submit_referral.php"},
    {HttpHost::api, "/unityZIBFaucet_pending_crowns.php"},
    {HttpHost::api, "/unityZIBFaucet_set_consents.php"},
    {HttpHost::api, "/device_data.php"},
    {HttpHost::api, "/theorem_load.php"},
    {HttpHost::api, "/cpxresearch_load.php"},
    {HttpHost::api, "/myappfree_load.php"},
    {HttpHost::web, "/get_ip.php"},
    {HttpHost::web, "/pages/eula"},
    {HttpHost::web2, "/unityEE_wallet_checker.php"},
    {HttpHost::web2, "/adscend_load.php"},
    {HttpHost::web2, "/Faucet/1"},
};

struct Hosts {
  std::filesystem::path dir;
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<HttpState> state;
  HttpControls controls;
  std::unique_ptr<HttpHosts> hosts;
  std::unique_ptr<httplib::Client> clients[3];

  Hosts() {
    dir = std::filesystem::temp_directory_path() / ("crowns-forms-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The hosts live until the process ends (libFuzzer leaves by exit()); their folder goes
    // then. A run that stops on a finding aborts and keeps it, beside the finding.
    static std::filesystem::path folder;
    folder = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    const std::string db = (dir / "accounts.sqlite").string();
    std::string error;
    store = AccountStore::open(db, error);
    state = HttpState::open(db, error);
    if (!store || !state) std::abort();
    hosts = std::make_unique<HttpHosts>(*store, *state, controls);
    if (hosts->start("127.0.0.1", 0, 0, 0)) std::abort();
    const std::uint16_t ports[3] = {hosts->api_port(), hosts->web_port(), hosts->web2_port()};
    for (int i = 0; i < 3; ++i) {
      clients[i] = std::make_unique<httplib::Client>("127.0.0.1", ports[i]);
      clients[i]->set_keep_alive(true);
      clients[i]->set_tcp_nodelay(true);
    }
  }
  httplib::Client& client(HttpHost h) { return *clients[h == HttpHost::api ? 0 : h == HttpHost::web ? 1 : 2]; }
};

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=' || c == '&' ||
        c == '%' || c == '+' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Hosts* hosts = new Hosts();
  if (size < 1) return 0;
  const Route& route = kRoutes[(data[0] & 0x7f) % std::size(kRoutes)];
  const bool get = (data[0] & 0x80) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const http::Fields fields = http::parse_form(body);
  for (const auto& f : fields) {
    (void)http::is_evm_address(f.value);
    (void)http::looks_like_enjin_address(f.value);
    (void)http::looks_like_email(f.value);
    (void)http::is_region_code(f.value);
    (void)http::is_ip_text(f.value);
    (void)http::parse_int32(f.value);
    (void)http::parse_id(f.value);
    (void)http::html_escape(f.value);
  }

  httplib::Client& client = hosts->client(route.host);
  const httplib::Result res = get ? client.Get((std::string(route.path) + "?" + percent_encode(body)).c_str())
                                  : client.Post(route.path, std::string(body), "application/x-www-form-urlencoded");
  if (!res) std::abort();  // a host that does not answer has died or hangs
  if (res->status == 500 && res->body.find("server fault") != std::string::npos) std::abort();
  return 0;
}
