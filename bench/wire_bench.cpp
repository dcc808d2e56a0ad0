// Costs of the wire layer, each set beside the cost of copying the same bytes.
//
// [SECTION] Sample messages: every client message, the login reply and the balance update
// [SECTION] Encoding each client message
// [SECTION] Decoding the login reply and the balance update
// [SECTION] Inbound rate over loopback TCP: the bare read-and-decode loop, and the client
// (BM_InboxDrain, beside them: one drain of 1000 queued updates, with and without a deadline)
//
// Counters: "copy_ns" is one memcpy of the message's bytes, "ratio" the operation's time over
// that. "frames_per_read" shows how many frames one system call carried.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/wire_stream_peer.hpp"
#include "wire/client.hpp"
#include "wire/framing.hpp"
#include "wire/payload.hpp"

namespace {

using namespace crowns;
using wire::Tag;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// [SECTION] Sample messages
// ---------------------------------------------------------------------------------------------

const std::string kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

struct ClientMessage {
  const char* name;
  Tag tag;
  std::vector<std::string> texts;
};

const std::vector<ClientMessage>& client_messages() {
  static const std::vector<ClientMessage> list = {
      {"LOGIN", Tag::LOGIN, {kWallet, "27", "0", "3f2a9c1e5b7d4a60", "GB", "81.2.69.160"}},
      {"ENJ_LOGIN", Tag::ENJ_LOGIN, {"efTwwbyJ5ycnEEMAi8pXcx4b4QmyRDD", "27", "0", "3f2a9c1e5b7d4a60", "GB"}},
      {"CHECK_LOGIN", Tag::CHECK_LOGIN, {kWallet}},
      {"RECONNECT_ME", Tag::RECONNECT_ME, {kWallet, "3f2a9c1e5b7d4a60", "27", "GB"}},
      {"ADVERT_COMPLETED", Tag::ADVERT_COMPLETED, {"audiomob"}},
      {"WITHDRAW", Tag::WITHDRAW, {"BNB"}},
      {"SET_REFERRER", Tag::SET_REFERRER, {"FRIEND-42"}},
      {"PING_SERVER", Tag::PING_SERVER, {}},  // every empty message costs the same
  };
  return list;
}

std::vector<std::uint8_t> login_reply_frame() {
  wire::MessageWriter w(Tag::LOGIN);
  w.write_int32(4711);
  w.write_double(12.5);
  w.write_int32(30);
  w.write_int32(2);
  w.write_double(0.0005);
  w.write_double(1);
  for (int i = 0; i < 3; ++i) w.write_int32(10 + i);
  w.write_double(200);
  w.write_int32(3);
  w.write_double(7.25);
  w.write_text("https://offers.example.org/video?u=");
  w.write_double(2);
  w.write_int32(0);
  w.write_int32(0);
  for (int i = 0; i < 11; ++i) w.write_double(1000.5 + i);  // values 17 to 27
  w.write_text("");
  w.write_int32(0);
  for (int i = 0; i < 4; ++i) w.write_double(0.01 * (i + 1));
  w.write_text("");
  w.write_text("");
  w.write_text("12.5");
  w.write_text("10");
  w.write_text("8");
  w.write_double(1000000);
  w.write_double(750000);
  w.write_int32(1);
  const auto f = w.frame();
  return {f.begin(), f.end()};
}

std::vector<std::uint8_t> update_frame() {
  wire::MessageWriter w(Tag::UPDATE);
  w.write_text(kWallet);
  w.write_double(12.5);
  w.write_int32(30);
  w.write_int32(2);
  for (int i = 0; i < 15; ++i) w.write_double(0.5 * i);  // values 5 to 19
  w.write_double(0);
  w.write_text("");
  w.write_int32(0);
  for (int i = 0; i < 9; ++i) w.write_double(100.25 * i);  // values 23 to 31
  const auto f = w.frame();
  return {f.begin(), f.end()};
}

// What a reader of each reply ends up with, so the decode benchmarks do the whole job. The
// readers are straight-line, one value after another, as the app's handlers read them.
// A value read and thrown away: the reader must still find it.
struct Skip {};

struct LoginRecord {
  std::int32_t id, audio, video, audiomob, gadsme, odeeo, referral_count, first_login, is_enjin, discard_i, ip_count;
  double zib, zib_value, zib_per_ad, lifetime_zib, referral_zib, zib_per_video, crowns, lifetime_crowns,
      referral_crowns, crowns_per_ad, crowns_per_video, enj_value, bnb_value, zib_available, bnb_available,
      enj_available, discard_d, frond_available, frond_value, mirefall_value, skyloom_value, daily_limit, daily_pool;
  Skip discard_t1, discard_t2, discard_t3;
  std::string video_link, audiomob_crowns, odeeo_crowns, gadsme_crowns;
};
struct UpdateRecord {
  std::string wallet;
  Skip discard_t;
  std::int32_t audio, video, discard_i;
  double zib, zib_value, zib_per_ad, withdraw, lifetime_zib, zib_per_video, crowns, lifetime_crowns, referral_crowns,
      crowns_per_ad, crowns_per_video, enj_value, bnb_value, zib_available, bnb_available, enj_available, discard_d,
      frond_available, frond_value, mirefall_value, skyloom_value, audiomob_crowns, odeeo_crowns, gadsme_crowns,
      daily_limit, daily_pool;
};

// Forced inline, as the reads themselves are: a reader of forty values is one straight run
// of bounds checks and loads, not forty calls.
CROWNS_WIRE_HOT bool read_one(wire::PayloadReader& r, Skip&) { return r.skip_text(); }
template <class T>
CROWNS_WIRE_HOT bool read_one(wire::PayloadReader& r, T& v) {
  return r.read(v);
}

template <class... T>
CROWNS_WIRE_HOT bool get_all(wire::PayloadReader& r, T&... v) {
  return (read_one(r, v) && ...);
}

bool read_login(std::span<const std::uint8_t> payload, LoginRecord& x) {
  wire::PayloadReader r(payload);
  if (!get_all(r, x.id, x.zib, x.audio, x.video, x.zib_value, x.zib_per_ad, x.audiomob, x.gadsme, x.odeeo,
               x.lifetime_zib, x.referral_count, x.referral_zib, x.video_link, x.zib_per_video, x.first_login,
               x.is_enjin, x.crowns, x.lifetime_crowns, x.referral_crowns, x.crowns_per_ad, x.crowns_per_video,
               x.enj_value, x.bnb_value, x.zib_available, x.bnb_available, x.enj_available, x.discard_d, x.discard_t1,
               x.discard_i, x.frond_available, x.frond_value, x.mirefall_value, x.skyloom_value, x.discard_t2,
               x.discard_t3, x.audiomob_crowns, x.odeeo_crowns, x.gadsme_crowns, x.daily_limit, x.daily_pool)) {
    return false;
  }
  r.read(x.ip_count);  // optional
  return true;
}

bool read_update(std::span<const std::uint8_t> payload, UpdateRecord& x) {
  wire::PayloadReader r(payload);
  return get_all(r, x.wallet, x.zib, x.audio, x.video, x.zib_value, x.zib_per_ad, x.withdraw, x.lifetime_zib,
                 x.zib_per_video, x.crowns, x.lifetime_crowns, x.referral_crowns, x.crowns_per_ad, x.crowns_per_video,
                 x.enj_value, x.bnb_value, x.zib_available, x.bnb_available, x.enj_available, x.discard_d, x.discard_t,
                 x.discard_i, x.frond_available, x.frond_value, x.mirefall_value, x.skyloom_value, x.audiomob_crowns,
                 x.odeeo_crowns, x.gadsme_crowns, x.daily_limit, x.daily_pool);
}

// Nanoseconds of one memcpy of `n` bytes, measured the same way as the operations; the best
// of a few rounds, so that a preempted round does not flatter the ratio.
double copy_ns(std::size_t n) {
  std::vector<std::uint8_t> src(n, 0x5A), dst(n);
  constexpr int kCopies = 1'000'000;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kCopies; ++i) {
      benchmark::DoNotOptimize(src.data());
      std::memcpy(dst.data(), src.data(), n);
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCopies);
  }
  return best;
}

void report_ratio(benchmark::State& state, Clock::duration elapsed, std::size_t bytes) {
  const double op_ns =
      std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  const double copy = copy_ns(bytes);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["copy_ns"] = copy;
  state.counters["ratio"] = op_ns / copy;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Encoding
// ---------------------------------------------------------------------------------------------

void BM_Encode(benchmark::State& state, const ClientMessage* msg) {
  // One writer reused across messages, as the client's session reuses its buffer.
  wire::MessageWriter w(msg->tag);
  std::size_t bytes = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    w.reset(wire::to_u16(msg->tag));
    for (const auto& t : msg->texts) w.write_text(t);
    const auto f = w.frame();
    benchmark::DoNotOptimize(f.data());
    bytes = f.size();
  }
  report_ratio(state, Clock::now() - t0, bytes);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Decoding
// ---------------------------------------------------------------------------------------------

template <class Record, bool (*Read)(std::span<const std::uint8_t>, Record&)>
void BM_Decode(benchmark::State& state, std::vector<std::uint8_t> (*make)()) {
  const auto frame = make();
  wire::FrameDecoder decoder;
  Record rec{};
  const auto t0 = Clock::now();
  for (auto _ : state) {
    const bool ok = decoder.feed(frame, [&](std::span<const std::uint8_t> f) {
      const auto m = wire::parse_message(f);
      return m && Read(m->payload, rec);
    });
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rec);
  }
  report_ratio(state, Clock::now() - t0, frame.size());
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Inbound rate
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kStreamFrames = 200'000;

std::vector<std::uint8_t> update_chunk(std::size_t frames) {
  const auto one = update_frame();
  std::vector<std::uint8_t> chunk;
  for (std::size_t i = 0; i < frames; ++i) chunk.insert(chunk.end(), one.begin(), one.end());
  return chunk;
}

struct Rate {
  double frames_per_second = 0;
  double frames_per_read = 0;
  std::size_t frames = 0;
};

// The bare loop: one socket, 64 KiB reads, the streaming decoder, every value read.
Rate bare_loop() {
  bench::StreamPeer peer(update_chunk(1000), 1000);
  peer.serve(kStreamFrames, false);
  wire::Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  auto addr = *wire::make_ipv4("127.0.0.1", peer.port());
  ::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::vector<std::uint8_t> buf(64 * 1024);
  wire::FrameDecoder decoder;
  UpdateRecord rec{};
  Rate rate;
  std::size_t reads = 0;
  const auto t0 = Clock::now();
  for (;;) {
    const auto n = ::recv(s.get(), buf.data(), buf.size(), 0);
    if (n <= 0) break;
    ++reads;
    decoder.feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
                 [&](std::span<const std::uint8_t> f) {
                   const auto m = wire::parse_message(f);
                   if (m && read_update(m->payload, rec)) ++rate.frames;
                   return true;
                 });
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  s.reset();
  peer.join();
  rate.frames_per_second = static_cast<double>(rate.frames) / secs;
  rate.frames_per_read = static_cast<double>(rate.frames) / static_cast<double>(reads);
  return rate;
}

// The same stream through the client: its receive thread decodes and queues, this thread
// drains the inbox and reads every value, as the app's dispatcher will.
Rate through_client() {
  bench::StreamPeer peer(update_chunk(1000), 1000);
  peer.serve(kStreamFrames, true);
  wire::Client client;
  Rate rate;
  if (client.connect("127.0.0.1", peer.port()).is_error()) return rate;
  UpdateRecord rec{};
  const auto t0 = Clock::now();
  const auto handle = [&](const wire::InboundMessage& m) {
    if (read_update(m.payload, rec)) ++rate.frames;
  };
  while (client.is_connected()) {
    if (client.drain(handle) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  client.drain(handle);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  client.disconnect();
  peer.join();
  rate.frames_per_second = static_cast<double>(rate.frames) / secs;
  return rate;
}

void BM_InboundBareLoop(benchmark::State& state) {
  Rate last;
  for (auto _ : state) last = bare_loop();
  state.counters["frames_per_second"] = last.frames_per_second;
  state.counters["frames_per_read"] = last.frames_per_read;
  state.counters["frames"] = static_cast<double>(last.frames);
}

void BM_InboundClientBesideBare(benchmark::State& state) {
  Rate bare, client;
  for (auto _ : state) {
    bare = bare_loop();
    client = through_client();
  }
  state.counters["bare_fps"] = bare.frames_per_second;
  state.counters["client_fps"] = client.frames_per_second;
  state.counters["client_over_bare"] = client.frames_per_second / bare.frames_per_second;
  state.counters["frames"] = static_cast<double>(client.frames);
}

// One drain of a full read's worth of balance updates (1000 frames in one hand-over), with
// and without a deadline: what the per-frame time budget costs the main thread per message.
void BM_InboxDrain(benchmark::State& state) {
  const bool with_deadline = state.range(0) != 0;
  const auto frame = update_frame();
  const auto payload = std::span<const std::uint8_t>(frame).subspan(wire::kLengthBytes + wire::kHeaderBytes);
  wire::Inbox inbox;
  std::size_t handled = 0;
  for (auto _ : state) {
    {
      wire::Inbox::Batch batch(inbox);
      for (int i = 0; i < 1000; ++i) batch.push(wire::Channel::tcp, 0, 1, payload);
    }
    const auto deadline =
        with_deadline ? std::chrono::steady_clock::now() + std::chrono::seconds(1) : wire::Inbox::kNoDeadline;
    handled += inbox.drain([&](const wire::InboundMessage& m) { benchmark::DoNotOptimize(m.payload.data()); },
                           [](std::string_view) {}, deadline);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(handled));
}

const bool registered = [] {
  for (const auto& m : client_messages()) {
    benchmark::RegisterBenchmark((std::string("BM_Encode/") + m.name).c_str(), BM_Encode, &m);
  }
  benchmark::RegisterBenchmark("BM_Decode/LOGIN_reply", BM_Decode<LoginRecord, read_login>, login_reply_frame);
  benchmark::RegisterBenchmark("BM_Decode/UPDATE", BM_Decode<UpdateRecord, read_update>, update_frame);
  benchmark::RegisterBenchmark("BM_InboundBareLoop", BM_InboundBareLoop)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_InboundClientBesideBare", BM_InboundClientBesideBare)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_InboxDrain", BM_InboxDrain)->ArgName("deadline")->Arg(0)->Arg(1);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
