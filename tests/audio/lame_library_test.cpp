// SPDX-License-Identifier: GPL-2.0-or-later
// The LAME binding: loading, the order of binding and calls, the messages, and that a failed
// load leaves no encoder open and no module loaded. Stand-in DLLs (stubs/lame_stub.c) record
// the calls; the real libmp3lame.dll must give CBR MPEG-1 Layer III at every bitrate.
#include "audio/lame_library.h"
#include "case_name.h"
#include "lame_stub_control.h"
#include "mp3_frames.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kMissingApi[] = "LAME DLLのAPIが不足しています。64bit libmp3lame DLLを確認してください。";
const char kCannotLoad[] =
    "MP3エンコーダーを読み込めません。プラグインと同じフォルダーのlibmp3lame.dll（64bit）を確認してください。";

const std::string kSetters192 = "lame_set_in_samplerate=44100;lame_set_out_samplerate=44100;lame_set_num_channels=2;"
                                "lame_set_brate=192;lame_set_VBR=0;lame_set_quality=2;lame_set_bWriteVbrTag=0;";

using Stub = lame_stub::Control;

struct FailureCase {
  const char *name;
  const wchar_t *dll;
  const char *fail; // entry point made to fail, or ""
  std::string message;
  std::string calls; // what the stand-in saw, in order
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
  *os << c.name;
}

class LameFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LameFailure, RaisesItsMessageAndLeavesNothingBehind)
{
  const FailureCase &c = GetParam();
  Stub stub(c.dll);
  stub.fail(c.fail);
  radio::LameLibrary lame;
  try {
    lame.load(stub.path(), 192);
    FAIL() << "load succeeded";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(e.what(), c.message);
  }
  EXPECT_EQ(stub.log(), c.calls);
  EXPECT_EQ(lame.module, nullptr);
  EXPECT_EQ(lame.encoder, nullptr);
  EXPECT_TRUE(stub.unloads_when_released()) << "the binding kept the module loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, LameFailure,
    ::testing::Values(
        // The encode entry point is bound before lame_init, so nothing is created.
        FailureCase{"NoEncodeEntry", L"lame_stub_no_lame_encode_buffer_interleaved_ieee_float.dll", "", kMissingApi,
                    ""},
        // Binding follows the calls: the setters before the missing one have run, and the
        // encoder is closed before the error leaves.
        FailureCase{"NoQualitySetter", L"lame_stub_no_lame_set_quality.dll", "", kMissingApi,
                    "lame_init;lame_set_in_samplerate=44100;lame_set_out_samplerate=44100;lame_set_num_channels=2;"
                    "lame_set_brate=192;lame_set_VBR=0;lame_close;"},
        FailureCase{"NoInitParams", L"lame_stub_no_lame_init_params.dll", "", kMissingApi,
                    "lame_init;" + kSetters192 + "lame_close;"},
        FailureCase{"InitReturnsNull", L"lame_stub.dll", "lame_init", "MP3エンコーダーの初期化に失敗しました。",
                    "lame_init;"},
        FailureCase{"FirstSetterFails", L"lame_stub.dll", "lame_set_in_samplerate", "MP3パラメーターを設定できません。",
                    "lame_init;lame_set_in_samplerate=44100;lame_close;"},
        FailureCase{"LastSetterFails", L"lame_stub.dll", "lame_set_bWriteVbrTag", "MP3パラメーターを設定できません。",
                    "lame_init;" + kSetters192 + "lame_close;"},
        FailureCase{"InitParamsFails", L"lame_stub.dll", "lame_init_params", "MP3の設定が不正です。",
                    "lame_init;" + kSetters192 + "lame_init_params;lame_close;"}),
    testing_support::CaseName());

TEST(LameLibrary, MissingFileRaisesTheLoadMessage)
{
  testing_support::TempDir dir;
  radio::LameLibrary lame;
  EXPECT_EQ(testing_support::error_message([&] { lame.load(dir.path() + L"\\libmp3lame.dll", 192); }), kCannotLoad);
  EXPECT_EQ(lame.module, nullptr);
}

TEST(LameLibrary, NotALibraryRaisesTheLoadMessage)
{
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::write_file(dir.path() + L"\\libmp3lame.dll", "MZ but not really a library"));
  radio::LameLibrary lame;
  EXPECT_EQ(testing_support::error_message([&] { lame.load(dir.path() + L"\\libmp3lame.dll", 192); }), kCannotLoad);
}

TEST(LameLibrary, ConfiguresOnceAndReleaseClosesOnce)
{
  Stub stub(L"lame_stub.dll");
  {
    radio::LameLibrary lame;
    lame.load(stub.path(), 320);
    EXPECT_NE(lame.module, nullptr);
    EXPECT_NE(lame.encoder, nullptr);
    ASSERT_NE(lame.lame_encode_buffer_interleaved_ieee_float, nullptr);
    EXPECT_EQ(stub.log(), "lame_init;lame_set_in_samplerate=44100;lame_set_out_samplerate=44100;"
                          "lame_set_num_channels=2;lame_set_brate=320;lame_set_VBR=0;lame_set_quality=2;"
                          "lame_set_bWriteVbrTag=0;lame_init_params;");
    lame.release();
    lame.release();
    EXPECT_EQ(lame.encoder, nullptr);
    EXPECT_EQ(lame.module, nullptr);
    // The destructor runs release a third time.
  }
  EXPECT_EQ(stub.log().find("lame_close;"), stub.log().rfind("lame_close;")) << stub.log();
  EXPECT_NE(stub.log().find("lame_init_params;lame_close;"), std::string::npos) << stub.log();
  EXPECT_TRUE(stub.unloads_when_released());
}

TEST(LameLibrary, DestructorClosesTheEncoder)
{
  Stub stub(L"lame_stub.dll");
  {
    radio::LameLibrary lame;
    lame.load(stub.path(), 128);
  }
  EXPECT_EQ(stub.log(), "lame_init;lame_set_in_samplerate=44100;lame_set_out_samplerate=44100;"
                        "lame_set_num_channels=2;lame_set_brate=128;lame_set_VBR=0;lame_set_quality=2;"
                        "lame_set_bWriteVbrTag=0;lame_init_params;lame_close;");
  EXPECT_TRUE(stub.unloads_when_released());
}

// The real library: 3 s of a 1 kHz sine, fed the way the streaming loop feeds it.
class RealLame : public ::testing::TestWithParam<int> {};

TEST_P(RealLame, EncodesConstantBitrateMpeg1Layer3)
{
  const int bitrate = GetParam();
  radio::LameLibrary lame;
  lame.load(testing_support::exe_dir() + L"libmp3lame.dll", bitrate);

  std::vector<float> pcm(2304);
  std::vector<unsigned char> out(16384);
  std::string mp3;
  const int kFrames = 44100 * 3;
  for (int done = 0; done < kFrames; done += 1152) {
    for (int i = 0; i < 1152; ++i)
      pcm[2 * i] = pcm[2 * i + 1] = float(0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * (done + i) / 44100.0));
    int r = lame.lame_encode_buffer_interleaved_ieee_float(lame.encoder, pcm.data(), 1152, out.data(), int(out.size()));
    ASSERT_GE(r, 0);
    mp3.append(reinterpret_cast<char *>(out.data()), size_t(r));
  }

  const mp3_check::StreamSummary s = mp3_check::scan(mp3, false);
  EXPECT_EQ(s.error, "");
  EXPECT_GE(s.frames, 100u); // about 115 of the 3 s minus what LAME still holds
  EXPECT_EQ(s.versions, std::set<int>{1});
  EXPECT_EQ(s.layers, std::set<int>{3});
  EXPECT_EQ(s.bitrates, std::set<int>{bitrate});
  EXPECT_EQ(s.sample_rates, std::set<int>{44100});
  EXPECT_EQ(s.channel_modes.count(3), 0u) << "mono frames";
  EXPECT_FALSE(s.vbr_header_frame);
  // Constant bitrate: the byte count matches the bitrate to within one frame.
  const double expected = double(s.frames) * 1152 / 44100 * bitrate * 1000 / 8;
  EXPECT_NEAR(double(mp3.size()), expected, 1500.0);
}

INSTANTIATE_TEST_SUITE_P(Bitrates, RealLame, ::testing::Values(128, 192, 256, 320),
                         ::testing::PrintToStringParamName());

} // namespace
