// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's locale files: Japanese keeps every text the plug-in has shown since its first
// version byte for byte, English has the same keys and the same numbered places, and the file
// format is read as the host reads it. Also built natively under the sanitizers.
#include "locale/locale_text.h"

#include "locale_files.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using testing_support::read_locale;

// The Japanese texts as the product describes them (not copied from the file).
const std::pair<const char *, const char *> kJapanese[] = {
    {"ToolsMenu", "SHOUTcast 配信"},
    {"Hotkey.Start", "SHOUTcast 配信開始"},
    {"Hotkey.Stop", "SHOUTcast 配信停止"},
    {"Dialog.Heading", "OBSの音声ミックス → SHOUTcast 2（互換接続方式）"},
    {"Dialog.Host", "サーバー名 / IP"},
    {"Dialog.Port", "サーバーポート"},
    {"Dialog.SourcePort", "互換接続ポート"},
    {"Dialog.StreamId", "Stream ID"},
    {"Dialog.Password", "配信パスワード"},
    {"Dialog.Bitrate", "MP3ビットレート"},
    {"Dialog.Track", "OBS音声トラック"},
    {"Dialog.Station", "局名"},
    {"Dialog.Url", "局のURL"},
    {"Dialog.SourcePortNote", "互換接続ポート：0ならサーバーポート＋1（例：8000 → 8001）"},
    {"Dialog.Reconnect", "回線が切れたら自動再接続"},
    {"Dialog.Remember", "パスワードを暗号化して保存"},
    {"Dialog.Start", "配信開始"},
    {"Dialog.Stop", "配信停止"},
    {"Dialog.Save", "設定を保存"},
    {"Dialog.Close", "閉じる"},
    {"Dialog.KeepsRunning", "配信開始後、この画面を閉じても配信は続きます。\n"
                            "音声の詳細プロパティで、配信する全ソースを選択トラックに含めてください。"},
    {"Dialog.MetadataEnabled", "Metadataを送信する（ON/OFF）"},
    {"Dialog.NowPlayingHost", "Now PlayingのIP / ホスト名"},
    {"Dialog.NowPlayingPort", "Now Playingのポート"},
    {"Dialog.MetadataPassword", "Metadata更新用パスワード（任意）"},
    {"Dialog.MetadataPasswordNote",
     "空欄なら配信パスワードを使用。\n認証拒否時はサーバー指定の\n更新用パスワードを入力してください。"},
    {"Dialog.OtherServersButton", "その他の配信先…"},
    {"Dialog.Level", "送出レベル"},
    {"Obs.Heading", "OBSとの連携・録音"},
    {"Obs.Follow", "OBSの配信開始・終了に合わせる"},
    {"Obs.HotkeyNote",
     "ホットキー：OBSの「設定」→「ホットキー」で割り当て\n「SHOUTcast 配信開始」「SHOUTcast 配信停止」"},
    {"Obs.ArchiveEnabled", "配信内容をMP3で保存"},
    {"Obs.ArchiveFolder", "保存先フォルダー"},
    {"Obs.Browse", "参照…"},
    {"Obs.BrowseTitle", "MP3の保存先フォルダーを選んでください"},
    {"Message.Caption", "Tidecall"},
    {"Message.LoadCaption", "設定読み込み"},
    {"Message.Saved", "設定を保存しました。"},
    {"Message.NumberField", "数値の入力欄を確認してください。"},
    {"Message.Unexpected", "予期しないエラーが発生しました。"},
};

TEST(LocaleFiles, JapaneseKeepsEveryTextByteForByte)
{
  const auto ja = read_locale("ja-JP");
  for (const auto &[key, expected] : kJapanese) {
    const auto found = ja.find(key);
    ASSERT_NE(found, ja.end()) << key;
    EXPECT_EQ(found->second, expected) << key;
  }
}

TEST(LocaleFiles, JapaneseFilledTextsReadAsBefore)
{
  testing_support::use_locale("ja-JP");
  using radio::text;
  EXPECT_EQ(text("PortHelp.Two", {"8000", "8001"}),
            "サーバー側で TCP 8000 番（視聴用）と\nTCP 8001 番（音声送信用）を開放してください。");
  EXPECT_EQ(text("PortHelp.Same", {"8000"}),
            "サーバー側で TCP 8000 番ポートを開放してください。\n視聴用・音声送信用に同じ番号が指定されています。");
  EXPECT_EQ(text("PortHelp.Invalid"),
            "有効なポート番号を入力してください。\n互換接続ポートが0の場合は、サーバーポート＋1に接続します。");
  EXPECT_EQ(text("Status.Counters", {"1500", "2", "0"}), "送信 1500 KB / 接続試行 2 / 欠落 0 フレーム");
  EXPECT_EQ(text("Status.Metadata", {"OFF"}), "Metadata: OFF");
  EXPECT_EQ(text("Status.Title", {"A - B"}), "曲名: A - B");
  EXPECT_EQ(text("Strip.DeadAir", {"12"}), "無音が続いています（12秒）。OBSの音声トラックの設定を確認してください。");
  EXPECT_EQ(text("Strip.Listeners", {"3", "5"}), "聴取者 3 人（最大 5 人）");
}

// The numbered places of a text: which of %1 .. %9 it uses.
std::set<char> places(const std::string &text)
{
  std::set<char> out;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
      out.insert(text[i + 1]);
  return out;
}

TEST(LocaleFiles, EnglishHasEveryKeyAndPlaceInEnglish)
{
  const auto ja = read_locale("ja-JP");
  const auto en = read_locale("en-US");
  ASSERT_GT(ja.size(), 40u);
  for (const auto &[key, value] : ja) {
    const auto found = en.find(key);
    ASSERT_NE(found, en.end()) << key;
    EXPECT_EQ(places(found->second), places(value)) << key;
    EXPECT_FALSE(found->second.empty()) << key;
  }
  for (const auto &[key, value] : en) {
    EXPECT_TRUE(ja.count(key)) << key;
    // No kana or kanji (UTF-8 lead byte 0xE3 to 0xE9) in the English texts.
    for (unsigned char c : value)
      EXPECT_FALSE(c >= 0xE3 && c <= 0xE9) << key << ": " << value;
  }
}

TEST(LocaleFiles, FileFormatAsTheHostReadsIt)
{
  const auto entries = radio::parse_locale_file("\xEF\xBB\xBF# comment = \"no\"\n"
                                                "A=\"one\\ntwo\"\r\n"
                                                "B = \"say \\\"hi\\\"\"\n"
                                                "\n"
                                                "C=\"tab\\there\"\n"
                                                "A=\"again\"\n");
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("A"), "again");
  EXPECT_EQ(entries.at("B"), "say \"hi\"");
  EXPECT_EQ(entries.at("C"), "tab\there");
  EXPECT_EQ(radio::parse_locale_file("A=\"one\\ntwo\"").at("A"), "one\ntwo");
}

TEST(LocaleFiles, FillingKeepsArgumentsAndUnknownPlaces)
{
  EXPECT_EQ(radio::fill_text("%1 and %2, %3 %", {"a", "%2"}), "a and %2, %3 %");
  radio::set_text_lookup(nullptr);
  EXPECT_EQ(radio::text("No.Such.Key"), "No.Such.Key");
  testing_support::use_locale("ja-JP");
}

} // namespace
