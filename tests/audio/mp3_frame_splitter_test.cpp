// SPDX-License-Identifier: GPL-2.0-or-later
// Cutting the encoder's output into whole frames, whatever the chunks, and the bounded queue of
// frames between the streaming thread and one server.
#include "audio/mp3_frame_splitter.h"
#include "output/frame_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A Layer III frame header: MPEG-1, no CRC, `bitrate_index`, 44.1 kHz, padding, stereo.
std::string frame(int bitrate_index, bool padding, char fill)
{
  const unsigned char h[4] = {0xFF, 0xFB, static_cast<unsigned char>((bitrate_index << 4) | (padding ? 2 : 0)), 0x00};
  const size_t length = radio::mp3_frame_length(h);
  std::string f(reinterpret_cast<const char *>(h), 4);
  f.resize(length, fill);
  return f;
}

TEST(Mp3FrameLength, HeadersOfLayerThree)
{
  struct Row {
    unsigned char h[4];
    size_t length;
  } rows[] = {
      {{0xFF, 0xFB, 0xB0, 0x00}, 626},  // 192 kbps, 44.1 kHz
      {{0xFF, 0xFB, 0xB2, 0x00}, 627},  // the same, padded
      {{0xFF, 0xFB, 0xE0, 0x00}, 1044}, // 320 kbps
      {{0xFF, 0xFB, 0x90, 0x00}, 417},  // 128 kbps
      {{0xFF, 0xFA, 0x90, 0x00}, 417},  // with CRC
      {{0xFF, 0xF3, 0x90, 0x00}, 261},  // MPEG-2, 80 kbps, 22.05 kHz
      {{0xFF, 0xFB, 0x00, 0x00}, 0},    // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, 0},    // bad bitrate
      {{0xFF, 0xFB, 0x9C, 0x00}, 0},    // reserved rate
      {{0xFF, 0xFD, 0x90, 0x00}, 0},    // Layer II
      {{0xFF, 0xEB, 0x90, 0x00}, 0},    // reserved version
      {{0xFE, 0xFB, 0x90, 0x00}, 0},    // no sync
  };
  for (const Row &r : rows)
    EXPECT_EQ(radio::mp3_frame_length(r.h), r.length) << std::hex << int(r.h[1]) << " " << int(r.h[2]);
}

std::vector<std::string> split(const std::string &stream, size_t chunk, uint64_t *skipped = nullptr)
{
  radio::Mp3FrameSplitter splitter(4096);
  std::vector<std::string> out;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const std::string part = stream.substr(at, chunk);
    splitter.feed(reinterpret_cast<const unsigned char *>(part.data()), part.size(),
                  [&](const unsigned char *f, size_t n) { out.emplace_back(reinterpret_cast<const char *>(f), n); });
  }
  if (skipped)
    *skipped = splitter.skipped();
  return out;
}

TEST(Mp3FrameSplitter, WholeFramesInOrderForAnyChunking)
{
  const std::vector<std::string> frames = {frame(11, false, 'a'), frame(11, true, 'b'), frame(14, false, 'c'),
                                           frame(9, false, 'd')};
  std::string stream;
  for (const std::string &f : frames)
    stream += f;
  for (size_t chunk : {size_t(1), size_t(3), size_t(626), size_t(700), stream.size()}) {
    SCOPED_TRACE(chunk);
    // A complete frame goes out at once, the last one included.
    EXPECT_EQ(split(stream, chunk), frames);
  }
}

TEST(Mp3FrameSplitter, BytesBeforeTheFirstHeaderAreSkippedAndAPartialFrameWaits)
{
  const std::string a = frame(11, false, 'a'), b = frame(11, false, 'b');
  uint64_t skipped = 0;
  EXPECT_EQ(split("xyz" + a + b.substr(0, 100), 50, &skipped), std::vector<std::string>{a});
  EXPECT_EQ(skipped, 3u);
}

TEST(FrameQueue, TakesWholeFramesOnlyWhileOpenAndOverflowsOnce)
{
  radio::FrameQueue queue(1000);
  const std::string f(400, 'f');
  const auto *p = reinterpret_cast<const unsigned char *>(f.data());
  EXPECT_TRUE(queue.push(p, f.size())) << "a closed queue ignores frames";
  unsigned char out[2000];
  EXPECT_EQ(queue.pop(out, sizeof out), 0u);

  queue.open();
  EXPECT_TRUE(queue.accepting());
  EXPECT_TRUE(queue.push(p, f.size()));
  EXPECT_TRUE(queue.push(p, f.size()));
  EXPECT_FALSE(queue.push(p, f.size())) << "no room for a third";
  EXPECT_FALSE(queue.push(reinterpret_cast<const unsigned char *>("x"), 1)) << "nothing after an overflow";
  EXPECT_EQ(queue.dropped_frames(), 2u);
  EXPECT_EQ(queue.take_fault(), radio::FrameQueue::Fault::overflow);
  EXPECT_EQ(queue.take_fault(), radio::FrameQueue::Fault::none);
  EXPECT_EQ(queue.pop(out, 500), 500u);
  EXPECT_EQ(queue.pop(out, sizeof out), 300u);

  // Wrapping round the end of the buffer keeps the bytes in order.
  queue.open();
  std::string sent, got;
  for (int i = 0; i < 20; ++i) {
    const std::string g(333, char('a' + i));
    ASSERT_TRUE(queue.push(reinterpret_cast<const unsigned char *>(g.data()), g.size()));
    sent += g;
    const size_t n = queue.pop(out, 400); // all of it: the positions go round the buffer
    got.append(reinterpret_cast<char *>(out), n);
  }
  for (size_t n; (n = queue.pop(out, sizeof out)) > 0;)
    got.append(reinterpret_cast<char *>(out), n);
  EXPECT_EQ(got, sent);

  queue.fail(radio::FrameQueue::Fault::encoder);
  EXPECT_EQ(queue.take_fault(), radio::FrameQueue::Fault::encoder);
  queue.close();
  EXPECT_FALSE(queue.accepting());
  queue.fail(radio::FrameQueue::Fault::encoder);
  EXPECT_EQ(queue.take_fault(), radio::FrameQueue::Fault::none) << "a closed queue has no connection to end";
}

} // namespace
