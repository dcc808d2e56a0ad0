// The streaming frame decoder: frames split anywhere, many frames per read, hostile lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/framing.hpp"
#include "wire/payload.hpp"

namespace crowns::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tag and the text both carry the frame's index, so a lost, repeated or reordered frame shows
// in a comparison.
Bytes stream_of(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    MessageWriter m(static_cast<std::uint16_t>(i));
    m.write_text("message " + std::to_string(i));
    const auto f = m.frame();
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Feeds the stream in pieces of chunk bytes, the last one shorter if need be, and copies each
// delivered frame into its own vector. The chunk must not be 0 for a stream with bytes in it, or
// the loop would not advance. The caller owns the decoder, so it can look at its state afterwards.
std::vector<Bytes> decode_in_chunks(const Bytes& stream, std::size_t chunk, FrameDecoder& d) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const auto n = std::min(chunk, stream.size() - at);
    EXPECT_TRUE(d.feed(std::span<const std::uint8_t>(stream).subspan(at, n), [&](std::span<const std::uint8_t> f) {
      frames.emplace_back(f.begin(), f.end());
      return true;
    }));
  }
  return frames;
}

TEST(WireFraming, SameFramesWhateverTheReadSizes) {
  const Bytes stream = stream_of(50);
  FrameDecoder whole;
  const auto want = decode_in_chunks(stream, stream.size(), whole);
  ASSERT_EQ(want.size(), 50u);
  // Reads of 1, 2 and 3 bytes cut the four-byte length prefix itself, the larger ones cut
  // elsewhere in the frames.
  for (const std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 31u, 64u, 1000u}) {
    FrameDecoder d;
    EXPECT_EQ(decode_in_chunks(stream, chunk, d), want) << "chunk " << chunk;
    EXPECT_EQ(d.buffered(), 0u);
  }
  // Each frame is the message without its length prefix.
  EXPECT_EQ(want[3][0], 0);
  // Bytes 1 and 2 hold the tag, high byte first, so frame 3 has its 3 at index 2.
  EXPECT_EQ(want[3][2], 3);
}

TEST(WireFraming, HundredsOfFramesFromOneRead) {
  const Bytes stream = stream_of(600);
  FrameDecoder d;
  int n = 0;
  // The comma operator counts the frame and then returns true, which asks the decoder to go on.
  EXPECT_TRUE(d.feed(stream, [&](std::span<const std::uint8_t>) { return ++n, true; }));
  EXPECT_EQ(n, 600);
}

TEST(WireFraming, HostileLengthsEndTheStreamWithoutReserving) {
  struct Case {
    Bytes prefix;
    std::int32_t length;
  };
  // The prefix is read as a signed big-endian number, so FF FF FF FF is -1. A length of 2 is too
  // short because a frame holds at least three bytes, a zero and the two-byte tag.
  const std::vector<Case> cases = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},        {{0x80, 0x00, 0x00, 0x00}, INT32_MIN}, {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x00, 0x00, 0x00, 0x02}, 2},         {{0x00, 0x00, 0x04, 0x01}, 1025},  // above the limit of this decoder
      {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},
  };
  for (const auto& c : cases) {
    for (const bool split : {false, true}) {
      FrameDecoder d(1024);
      // A good frame first: it is delivered, then the hostile length stops the stream.
      Bytes stream = stream_of(1);
      stream.insert(stream.end(), c.prefix.begin(), c.prefix.end());
      // Bytes behind the bad prefix give the decoder something it must not keep.
      stream.insert(stream.end(), {0, 0, 0});
      int frames = 0;
      const auto on = [&](std::span<const std::uint8_t>) { return ++frames, true; };
      bool ok = true;
      if (split) {
        // The call to feed stands before "&& ok" so that the bytes after the failure are still
        // fed; the other order would skip them.
        for (const auto b : stream) ok = d.feed(std::span<const std::uint8_t>(&b, 1), on) && ok;
      } else {
        ok = d.feed(stream, on);
      }
      EXPECT_FALSE(ok) << c.length;
      EXPECT_TRUE(d.length_rejected()) << c.length;
      EXPECT_EQ(d.rejected_length(), c.length);
      EXPECT_EQ(frames, 1) << c.length;
      EXPECT_LE(d.buffered(), 4u) << "nothing held beyond the length prefix";
      // The stream starts with a good frame, yet even that is refused now.
      EXPECT_FALSE(d.feed(stream, on)) << "a failed stream stays failed";
    }
  }
}

TEST(WireFraming, LargeClaimHoldsOnlyWhatArrived) {
  FrameDecoder d;                                                  // default limit of 16 MiB
  const Bytes start = {0x00, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x01};  // claims 15 MiB
  EXPECT_TRUE(d.feed(start, [](std::span<const std::uint8_t>) { return true; }));
  // The four prefix bytes count as buffered too, so all 7 bytes are held and nothing for the 15
  // MiB still to come.
  EXPECT_EQ(d.buffered(), start.size());
  EXPECT_EQ(d.pending_length(), 0xF00000);
  FrameDecoder limit;
  EXPECT_EQ(limit.max_frame_bytes(), 16u * 1024 * 1024);
  const Bytes over = {0x01, 0x00, 0x00, 0x01};  // 16 MiB + 1
  EXPECT_FALSE(limit.feed(over, [](std::span<const std::uint8_t>) { return true; }));
}

TEST(WireFraming, ConsumerCanStopTheStream) {
  const Bytes stream = stream_of(3);
  FrameDecoder d;
  int n = 0;
  // The callback returns true for the first frame and false for the second, so the third is not
  // delivered.
  EXPECT_FALSE(d.feed(stream, [&](std::span<const std::uint8_t>) { return ++n < 2; }));
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(d.failed());
  // A stop by the consumer sets failed() but is kept apart from a rejected length.
  EXPECT_FALSE(d.length_rejected());
}

}  // namespace
}  // namespace crowns::wire
