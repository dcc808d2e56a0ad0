#pragma once
// The title screen as the app runs it, for tests: an engine on a virtual clock with the
// real title layout, every platform service the screen asks for, and loopback HTTP
// peers standing for the API host and the second web host.
//
// The assets are a copy of the title and main layouts in a folder of the test's own,
// with a tiny picture for every path the screen loads, so that a test can tell which
// picture a widget holds whatever artwork the project has drawn so far.

#include "../support/real_time.hpp"
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "../support/app_world.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/widgets.hpp"

namespace title_test {

namespace fs = std::filesystem;
using namespace crowns::engine;
using namespace std::chrono_literals;

// ---- Replies ----------------------------------------------------------------------------

using Entries = std::vector<std::pair<std::string, std::string>>;

// "key:value|key:value..." with `changes` replacing values of the same key in place and
// new keys appended.
inline std::string record(Entries entries, const Entries& changes = {}) {
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto& e : entries)
      if (e.first == key) e.second = value, found = true;
    if (!found) entries.emplace_back(key, value);
  }
  std::string out;
  for (const auto& [key, value] : entries) out += (out.empty() ? "" : "|") + key + value;
  return out;
}

inline Entries prelogin_entries() {
  Entries e = {{"referrer:", "77"}, {"advert1:", "11"}, {"advert2:", "12"}, {"advert3:", "13"},
               {"advert4:", "14"},  {"geo:", "GB"},     {"version:", "40"}, {"vpn:", "0"},
               {"relay:", "0"},     {"tor:", "0"},      {"proxy:", "0"}};
  for (int p = 7851; p <= 7860; ++p) e.emplace_back(std::to_string(p) + "status:", "1");
  for (int p = 7851; p <= 7860; ++p) e.emplace_back(std::to_string(p) + "count:", std::to_string(p - 7840));
  e.emplace_back("heuristics:", "3");
  e.emplace_back("ipaddress:", "198.51.100.7");
  return e;
}

// Every key of the sign-in reply, the short ones ahead of the longer ones ending with them.
inline Entries signin_entries() {
  return {{"id:", "4242"},
          {"chain:", "EVM"},
          {"audio:", "7"},
          {"video:", "2"},
          {"audiomob:", "3"},
          {"gadsme:", "1"},
          {"odeeo:", "3"},
          {"first_login:", "0"},
          {"crowns:", "1,250.5"},
          {"lifetime_crowns:", "98765.25"},
          {"referral_count:", "4"},
          {"referral_crowns:", "120"},
          {"crowns_per_ad:", "12.5"},
          {"crowns_per_video:", "20"},
          {"all_consents:", "1"},
          {"l_audiomob:", "20"},
          {"l_odeeo:", "25"},
          {"l_gadsme:", "30"},
          {"vpn:", "0"},
          {"relay:", "0"},
          {"tor:", "0"},
          {"proxy:", "0"},
          {"daily_limit:", "100000"},
          {"daily_pool:", "4500.75"},
          {"audiomob_crowns:", "12.5"},
          {"odeeo_crowns:", "10"},
          {"gadsme_crowns:", "15"},
          {"ipaddress:", "203.0.113.9"}};
}

// ---- Loopback peer ----------------------------------------------------------------------

// A request as the peer saw it: the path, and the form fields in the order sent.
struct Seen {
  std::string path;
  std::string body;
  Entries fields;
  std::string header_content_type, header_accept;
};

inline std::string url_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline Entries form_fields(const std::string& body) {
  Entries out;
  std::size_t from = 0;
  while (from <= body.size() && !body.empty()) {
    std::size_t amp = body.find('&', from);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(from, amp - from);
    const std::size_t eq = pair.find('=');
    out.emplace_back(url_decode(pair.substr(0, eq)), eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1)));
    from = amp + 1;
  }
  return out;
}

struct Answer {
  int status = 200;
  std::string body;
  // When set, the body is `body` followed by "x" up to this many bytes, streamed a piece
  // at a time and never held whole.
  std::size_t stream = 0;
};

// One HTTP host on a free loopback port. Each path answers from a function of the
// number of requests it has had so far (0 for the first).
class Peer {
 public:
  using Responder = std::function<Answer(int count, const Seen& request)>;

  Peer() {
    server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Seen s{req.path, req.body, form_fields(req.body), req.get_header_value("Content-Type"),
             req.get_header_value("Accept")};
      Responder responder;
      int count = 0;
      {
        std::lock_guard lock(mutex_);
        count = counts_[req.path]++;
        seen_.push_back(s);
        auto it = responders_.find(req.path);
        if (it != responders_.end()) responder = it->second;
      }
      Answer a = responder ? responder(count, s) : Answer{404, ""};
      res.status = a.status;
      if (a.stream != 0) {
        res.set_content_provider(a.stream, "text/plain",
                                 [head = a.body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   std::string piece(std::min<std::size_t>(length, 16384), 'x');
                                   for (std::size_t i = 0; i < piece.size() && offset + i < head.size(); ++i)
                                     piece[i] = head[offset + i];
                                   return sink.write(piece.data(), piece.size());
                                 });
      } else if (!a.body.empty()) {
        res.set_content(a.body, "text/plain");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the loopback peer found no port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // httplib's stop() is lost on a server whose loop has not begun, and the join in the
    // destructor would then wait for ever: a peer that no request reaches is stopped as
    // soon as a short test ends.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Peer() {
    server_.stop();
    thread_.join();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void on(const std::string& path, Responder r) {
    std::lock_guard lock(mutex_);
    responders_[path] = std::move(r);
  }
  void answer(const std::string& path, std::string body, int status = 200) {
    on(path, [body, status](int, const Seen&) { return Answer{status, body}; });
  }
  std::vector<Seen> seen(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.path == path) out.push_back(s);
    return out;
  }
  int count(const std::string& path) {
    std::lock_guard lock(mutex_);
    return counts_[path];
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Responder> responders_;
  std::map<std::string, int> counts_;
  std::vector<Seen> seen_;
};

inline constexpr const char* kCookie = "/unityZIBFaucet_cookiedata2.php";
inline constexpr const char* kLogin = "/unityZIBFaucet_login.php";
inline constexpr const char* kWallet = "/unityEE_wallet_checker.php";
inline constexpr const char* kDevice = "/device_data.php";

// ---- Assets -----------------------------------------------------------------------------

inline const std::vector<std::string>& picture_paths() {
  static const std::vector<std::string> paths = {"Images/wallet-filled-money-tool",
                                                 "Images/BNB",
                                                 "Images/ENJ",
                                                 "Images/PictoIcon_Mail_2",
                                                 "Images/512",
                                                 "Images/FROND",
                                                 "Images/DramsCoin",
                                                 "Images/Gems",
                                                 "Images/Button01_s_Yellow",
                                                 "Images/Button01_s_Red",
                                                 "Images/Button01_s_Blue",
                                                 "Images/pioneer"};
  return paths;
}

// A PNG header that names a 1x1 picture; all the runtime reads of a picture file.
inline void write_tiny_png(const fs::path& file) {
  static const unsigned char head[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                         'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(head), sizeof head);
}

inline fs::path make_assets() {
  // A folder of its own each time: a name made of the process id meets the folders that
  // earlier runs left behind once the id comes round again.
  std::string pattern = (fs::temp_directory_path() / "crowns-title-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;
  fs::create_directories(dir / "scenes");
  fs::create_directories(dir / "Resources" / "Images");
  const fs::path source = fs::path(CROWNS_SOURCE_ROOT) / "assets" / "scenes";
  fs::copy_file(source / "Titlescreen.json", dir / "scenes" / "Titlescreen.json");
  fs::copy_file(source / "Main.json", dir / "scenes" / "Main.json");
  for (const auto& p : picture_paths()) write_tiny_png(dir / "Resources" / (p + ".png"));
  return dir;
}

// ---- Preferences that remember every write, in order ----

class RecordingPreferences final : public Preferences {
 public:
  bool has_key(std::string_view key) const override { return store_.has_key(key); }
  bool delete_key(std::string_view key) override { return store_.delete_key(key); }
  bool delete_keys(const std::vector<std::string>& keys) override { return store_.delete_keys(keys); }
  std::vector<std::string> keys_with_prefix(std::string_view prefix) const override {
    return store_.keys_with_prefix(prefix);
  }
  bool flush() override { return true; }
  std::optional<PrefValue> get(std::string_view key) const override { return store_.get(key); }

  std::vector<std::pair<std::string, PrefValue>> writes;

 protected:
  bool put(std::string_view key, PrefValue value) override {
    writes.emplace_back(std::string(key), value);
    if (auto* i = std::get_if<int>(&value)) return store_.set_int(key, *i);
    if (auto* f = std::get_if<float>(&value)) return store_.set_float(key, *f);
    return store_.set_string(key, std::get<std::string>(value));
  }

 private:
  MemoryPreferences store_;
};

// ---- The harness ------------------------------------------------------------------------

struct Conditions {
  std::string device_unique_id = "device-1234";  // "n/a": the platform has none
  std::string android_id = "a1b2c3d4e5f60718";
  std::string version = "45";
  std::string build_type;
  bool maintenance = false;
  bool login_fail = false;
  int64_t max_reply_bytes = 0;  // 0: the shipped setting
};

class Harness {
 public:
  explicit Harness(Conditions setup = {}) : assets_(make_assets()) {
    app_world::quiet_log(true);
    app_world::reset_process_state();

    config = app_world::shipped_config();
    config.api = api.base();
    config.web = api.base();
    config.web2 = web2.base();
    config.version = setup.version;
    config.build_type = setup.build_type;
    config.maintenance = setup.maintenance;
    config.login_fail = setup.login_fail;
    config.device_unique_id = setup.device_unique_id;
    config.android_id = setup.android_id;
    if (setup.max_reply_bytes != 0) config.max_reply_bytes = setup.max_reply_bytes;
    http_client = std::make_unique<HttpClient>(config.http_options());

    device = std::make_unique<DeviceIdentity>(setup.device_unique_id);
    android = std::make_unique<AndroidBridge>(setup.android_id);
    identity = AppIdentity{config.version, config.package};
    engine = app_world::open_app_engine(
        assets_, registry, time, utc,
        {prefs, *http_client, browser, clipboard, *device, *android, reachability, identity}, config);
  }

  ~Harness() {
    engine.reset();
    http_client.reset();
    Library::libraryInstance = nullptr;
    NetworkingManager::instance = nullptr;
    std::error_code ec;
    fs::remove_all(assets_, ec);
  }

  // The first scene, as the front end loads it, and its first frame.
  void start() {
    engine->load_scene_now("Titlescreen");
    frame();
  }

  void frame() {
    time.advance(1.0 / 60.0);
    engine->run_frame();
  }

  // Frames until `done` holds, or `limit` of real time has passed: the peers answer on
  // their own threads, so the frames give them real time.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    return test_support::frames_until([this] { frame(); }, done, limit);
  }
  // Frames for a while, for the cases where nothing more must happen.
  void settle(std::chrono::milliseconds span = 150ms) {
    run_until([] { return false; }, span);
  }
  // The pre-login reply has been read through its last step.
  bool prelogin_done() {
    return run_until([&] { return widget<Button>("Button_Login").interactable; });
  }

  Titlescreen& screen() {
    GameObject* camera = engine->find("Main Camera");
    EXPECT_NE(camera, nullptr);
    return *camera->get<Titlescreen>();
  }
  Library& library() { return *Library::libraryInstance; }

  template <class W>
  W& widget(const std::string& name) {
    return app_world::find_widget<W>(*engine, name);
  }
  bool enabled(const std::string& canvas) { return widget<Canvas>(canvas).enabled; }
  std::string text(const std::string& name) {
    GameObject* obj = engine->find(name);
    if (obj == nullptr) throw std::runtime_error("no object " + name);
    if (auto* l = obj->get<Label>()) return l->text;
    return obj->get<InputField>()->text;
  }
  std::string picture(const std::string& image) {
    auto& p = widget<Image>(image).picture;
    return p ? p->path : std::string("<none>");
  }
  // Operates a control as the front ends do: the binding goes through the engine.
  void press(const std::string& name) {
    auto& b = widget<Button>(name);
    ASSERT_TRUE(b.interactable) << name << " is not interactable";
    std::string why;
    ASSERT_TRUE(engine->invoke(b.on_click, &why)) << why;
  }
  void type(const std::string& text) { widget<InputField>("LoginField_email").text = text; }
  void tick_eula(bool on = true) { widget<Toggle>("eulaconfirm").is_on = on; }
  void select(int option) {
    auto& d = widget<Dropdown>("ChainChoice");
    d.value = option;
    std::string why;
    ASSERT_TRUE(engine->invoke(d.on_change, &why)) << why;
  }

  std::string pref_text(const std::string& key) { return prefs.get_string(key, "<absent>"); }

  Peer api;   // the API host (and the web host)
  Peer web2;  // the second web host
  ComponentRegistry registry;
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + 14h + 7min + 9s};
  AppConfig config;
  RecordingPreferences prefs;
  std::unique_ptr<HttpClient> http_client;
  std::unique_ptr<DeviceIdentity> device;
  std::unique_ptr<AndroidBridge> android;
  AppIdentity identity;
  LoggingBrowser browser;
  MemoryClipboard clipboard;
  Reachability reachability{ReachabilityMode::online};
  std::unique_ptr<Engine> engine;

 private:
  fs::path assets_;
};

}  // namespace title_test
