// SPDX-License-Identifier: GPL-2.0-or-later
// The texts the dialog computes, as pure functions: number fields, port help and status boxes.
// Also built natively under the sanitizers (native/CMakeLists.txt).
#include "ui/dialog_text.h"

#include "locale_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using radio::parse_item_int;

// The texts in the language they were first written in.
class DialogText : public ::testing::Test {
protected:
  // Runs before each test of the fixture, so a test does not depend on the locale an earlier test
  // left in place.
  void SetUp() override { testing_support::use_locale("ja-JP"); }
};

// Leading blanks and one sign are accepted, but nothing may follow the digits, so "8000 " is
// refused while " 8000" is read. "-0" passes because its value is not negative. The top of the
// range is 2147483647, and one more gives no value instead of a wrapped one. The last check passes
// five characters (8, 0, NUL, 0, 0) with an explicit length; its literal is split so that the
// zeros are not taken into the \0 escape.
TEST_F(DialogText, NumberFieldsReadOnlyWholeNonNegativeDecimals)
{
  struct Case {
    const wchar_t *text;
    // Empty means the text does not read as a number, which is not the same as a field holding 0.
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {L"8000", 8000},
      {L" 8000", 8000},
      {L"\t+8000", 8000},
      {L"+8000", 8000},
      {L"0", 0},
      {L"007", 7},
      {L"2147483647", 2147483647},
      {L"8000 ", std::nullopt},
      {L"-1", std::nullopt},
      {L"-0", 0},
      {L"2147483648", std::nullopt},
      {L"99999999999999999999", std::nullopt},
      {L"8k", std::nullopt},
      {L"", std::nullopt},
      {L" ", std::nullopt},
      {L"+", std::nullopt},
      {L"+-1", std::nullopt},
      {L"0x10", std::nullopt},
      {L"1e3", std::nullopt},
      {L"８０００", std::nullopt},
  };
  for (const Case &c : cases) {
    // The failure message needs a narrow string, so characters outside ASCII are shown as question
    // marks.
    std::string shown;
    for (const wchar_t *p = c.text; *p; ++p)
      shown += *p < 128 ? char(*p) : '?';
    EXPECT_EQ(parse_item_int(c.text), c.value) << "\"" << shown << "\"";
  }
  // A NUL inside the text is text after the number.
  EXPECT_EQ(parse_item_int(std::wstring(L"80\0"
                                        L"00",
                                        5)),
            std::nullopt);
}

// A source port of 0 stands for the port plus one: 8000 gives 8001, and 65534 still fits with
// 65535. With 65535 the sum would be 65536, so that pair is refused, although 65535 with an
// explicit source port of 1 is accepted. Equal ports get a text naming the number once.
TEST_F(DialogText, PortHelp)
{
  const std::string invalid =
      "有効なポート番号を入力してください。\n互換接続ポートが0の場合は、サーバーポート＋1に接続します。";
  struct Case {
    // No value stands for a field that could not be parsed; either one missing is enough for the
    // invalid text.
    std::optional<int32_t> port, source;
    std::string help;
  };
  const Case cases[] = {
      {8000, 0, "サーバー側で TCP 8000 番（視聴用）と\nTCP 8001 番（音声送信用）を開放してください。"},
      {8000, 8000,
       "サーバー側で TCP 8000 番ポートを開放してください。\n視聴用・音声送信用に同じ番号が指定されています。"},
      {8000, 9000, "サーバー側で TCP 8000 番（視聴用）と\nTCP 9000 番（音声送信用）を開放してください。"},
      {65534, 0, "サーバー側で TCP 65534 番（視聴用）と\nTCP 65535 番（音声送信用）を開放してください。"},
      {65535, 1, "サーバー側で TCP 65535 番（視聴用）と\nTCP 1 番（音声送信用）を開放してください。"},
      {65535, 0, invalid},
      {0, 0, invalid},
      {0, 8001, invalid},
      {65536, 1, invalid},
      {8000, 70000, invalid},
      {8000, 65536, invalid},
      {2147483647, 0, invalid},
      {std::nullopt, 0, invalid},
      {8000, std::nullopt, invalid},
  };
  for (const Case &c : cases)
    EXPECT_EQ(radio::port_help_text(c.port, c.source), c.help)
        << (c.port ? std::to_string(*c.port) : "-") << " / " << (c.source ? std::to_string(*c.source) : "-");
}

TEST_F(DialogText, StatusBoxes)
{
  // The byte count is divided by 1024 and rounded down: 1536000 gives 1500, and 1023 gives 0.
  EXPECT_EQ(radio::format_broadcast_status("停止中", 0, 0, 0), "停止中\n送信 0 KB / 接続試行 0 / 欠落 0 フレーム");
  EXPECT_EQ(radio::format_broadcast_status("配信中", 1536000, 2, 0),
            "配信中\n送信 1500 KB / 接続試行 2 / 欠落 0 フレーム");
  EXPECT_EQ(radio::format_broadcast_status("x", 1023, 0, 7), "x\n送信 0 KB / 接続試行 0 / 欠落 7 フレーム");
  // The largest counters must print as unsigned numbers, and the division must not add anything
  // first: rounding up by adding 1023 would wrap around to 0 KB.
  EXPECT_EQ(radio::format_broadcast_status("x", UINT64_MAX, UINT64_MAX, UINT64_MAX),
            "x\n送信 18014398509481983 KB / 接続試行 18446744073709551615 / 欠落 18446744073709551615 フレーム");

  // An empty title or note drops its whole line, including the line break. When both are present
  // the title comes first.
  EXPECT_EQ(radio::format_metadata_status("OFF", "", ""), "Metadata: OFF");
  EXPECT_EQ(radio::format_metadata_status("受信中", "Artist - Title", ""), "Metadata: 受信中\n曲名: Artist - Title");
  EXPECT_EQ(radio::format_metadata_status("受信中", "", "次の曲名を送信待ち"), "Metadata: 受信中\n次の曲名を送信待ち");
  EXPECT_EQ(radio::format_metadata_status("受信中", "A - B", "曲名送信済み（HTTP 200）"),
            "Metadata: 受信中\n曲名: A - B\n曲名送信済み（HTTP 200）");
}

TEST_F(DialogText, LevelFigureAndBar)
{
  struct Case {
    // No value means no measurement and shows nothing, while a measured 0.0 is silence and shows
    // "< -60 dBFS".
    std::optional<float> peak;
    const char *figure;
    int fill; // of 300 pixels
  };
  // The figure is 20 * log10(peak), and the bar spreads -60 to 0 dB over its width. A peak of 0.1
  // is -20 dB, so 40 / 60 of 300 pixels gives 200.
  const Case cases[] = {
      {std::nullopt, "", 0},       {0.0f, "< -60 dBFS", 0}, {0.0009f, "< -60 dBFS", 0}, // -60.9
      {0.0011f, "-59.2 dBFS", 4},                                                       // -59.17
      {0.1f, "-20.0 dBFS", 200},                                                        // the top of the green zone
      {0.5f, "-6.0 dBFS", 270},                                                         // -6.02
      {0.99999f, "0.0 dBFS", 300},                                                      // -0.00009: not "-0.0"
      {1.0f, "0.0 dBFS", 300},     {1.5f, "3.5 dBFS", 300}, // over full scale: the bar stays full
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.peak ? std::to_string(*c.peak) : "none");
    EXPECT_EQ(radio::format_level_figure(c.peak), c.figure);
    EXPECT_EQ(radio::level_bar_fill(c.peak, 300), c.fill);
  }
  // A bar without width stays at 0 even at full scale.
  EXPECT_EQ(radio::level_bar_fill(1.0f, 0), 0);
}

// The argument counts samples at 44100 per second. 440999 is still below ten seconds and gives no
// text; 12 * 44100 + 44099 is one short of 13 seconds and shows 12.
TEST_F(DialogText, DeadAirWarningCountsWholeSecondsFromTen)
{
  EXPECT_EQ(radio::dead_air_text(0), "");
  EXPECT_EQ(radio::dead_air_text(10 * 44100 - 1), "");
  EXPECT_EQ(radio::dead_air_text(10 * 44100),
            "無音が続いています（10秒）。OBSの音声トラックの設定を確認してください。");
  EXPECT_EQ(radio::dead_air_text(12 * 44100 + 44099),
            "無音が続いています（12秒）。OBSの音声トラックの設定を確認してください。");
  EXPECT_EQ(radio::dead_air_text(3600ull * 44100),
            "無音が続いています（3600秒）。OBSの音声トラックの設定を確認してください。");
}

TEST_F(DialogText, ListenerLine)
{
  // Unknown figures leave the line blank, whereas a known count of zero is shown as zero.
  EXPECT_EQ(radio::format_listener_line(std::nullopt), "");
  EXPECT_EQ(radio::format_listener_line(radio::ListenerFigures{3, 5}), "聴取者 3 人（最大 5 人）");
  EXPECT_EQ(radio::format_listener_line(radio::ListenerFigures{0, 0}), "聴取者 0 人（最大 0 人）");
  EXPECT_EQ(radio::format_listener_line(radio::ListenerFigures{1000000000, 1000000000}),
            "聴取者 1000000000 人（最大 1000000000 人）");
}

} // namespace
