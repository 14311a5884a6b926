// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's locale files: Japanese keeps every text the plug-in has shown since its first
// version byte for byte, English has the same keys and the same numbered places, and the file
// format is read as the host reads it. Also built natively under the sanitizers.
#include "locale/text_error.h"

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
    // The texts the stream, network, title, settings and archive code and the other servers'
    // window showed as literals of their own before they moved to the files ("%1": what they
    // filled in).
    {"Net.ConnectionLost", "接続が切れました。ネットワークまたはサーバーを確認してください。"},
    {"Net.NoAsyncDns", "Windowsの非同期DNS APIを読み込めません。"},
    {"Net.NoDnsEvent", "DNSイベントを作成できません。"},
    {"Net.Unresolved", "サーバー名を解決できません。ホスト名・DNSを確認してください。"},
    {"Net.NoConnection", "接続できません。互換接続ポートとファイアウォールを確認してください。"},
    {"Net.Stopped", "停止しました。"},
    {"Net.SendStalled", "送信が停止しました。ネットワークまたはサーバーを確認してください。"},
    {"Net.WinsockFailed", "Winsockの初期化に失敗しました。"},
    {"Net.WinsockFailedMetadata", "Winsock初期化に失敗しました。"},
    {"Http.CutShort", "HTTP応答が途中で切れました。"},
    {"Http.TimedOut", "HTTP応答がタイムアウトしました。"},
    {"Http.ConnectionLost", "HTTP接続が切れました。"},
    {"Http.HeaderTooLarge", "HTTPヘッダーが大きすぎます。"},
    {"Http.BadResponse", "HTTP応答が不正です。"},
    {"Http.BadLength", "HTTPの長さが不正です。"},
    {"Http.UnsupportedTransfer", "未対応のHTTP転送形式です。"},
    {"Http.Compressed", "圧縮されたHTTP応答には対応していません。"},
    {"Http.BadFraming", "HTTPの応答形式が不正です。"},
    {"Http.BadChunk", "HTTPチャンクが不正です。"},
    {"Http.TrailerTooLarge", "HTTPトレーラーが大きすぎます。"},
    {"Http.ReplyTooLarge", "HTTP応答が大きすぎます。"},
    {"Http.StatusHelp", "：接続先・認証・サーバー設定を確認してください。"},
    {"Tls.Untrusted", "サーバーの証明書を信頼できません（発行元が不明、期限切れなど）。何も送信していません。"},
    {"Tls.NameMismatch",
     "サーバーの証明書がホスト名と一致しません。ホスト名を確認してください。何も送信していません。"},
    {"Tls.HandshakeFailed", "TLS接続を確立できません。ポートがTLS用か確認してください。"},
    {"Tls.NoAnswer", "TLSの応答がありません。ポートがTLS用か確認してください。"},
    {"Tls.Broken", "TLS通信に失敗しました。"},
    {"Tls.Unavailable", "WindowsのTLS機能（SChannel）を利用できません。"},
    {"Icecast.MountWithoutSlash", "マウントポイントは「/」で始めてください（例: /live）。"},
    {"Icecast.MountBadText", "マウントポイントに使用できない文字が含まれます（空白・?・#・%・日本語などは不可）。"},
    {"Icecast.UserBadText", "ユーザー名に使用できない文字が含まれます（コロン不可）。"},
    {"Icecast.PasswordBad", "配信パスワードが空、長すぎる、または使用できない文字を含みます。"},
    {"Icecast.Unauthorized", "：Icecastがユーザー名またはパスワードを拒否しました。ユーザー名・パスワード・マウントポイ"
                             "ントを確認してください。"},
    {"Icecast.MountInUse",
     "：マウントポイントが使用中です。前の接続が残っている可能性があるため、少し待って再接続します。"},
    {"Icecast.BadRequest", "：Icecastが配信要求を受け付けませんでした。マウントポイントと設定を確認してください。"},
    {"Icecast.UnsupportedType",
     "：IcecastがMP3（audio/mpeg）を受け付けません。マウントポイントの設定を確認してください。"},
    {"Icecast.TooManyConnections", "：同じユーザーの接続が多すぎます。少し待って再接続します。"},
    {"Icecast.ServerFull", "：Icecastの配信元の数が上限に達しています。少し待って再接続します。"},
    {"Icecast.OtherStatus",
     "：Icecastが配信を受け付けませんでした。接続先・ポート・マウントポイントを確認してください。"},
    {"Icecast.NoAnswer", "Icecastから5秒以内に応答がありません。ホスト・ポート・TLSの設定を確認してください。"},
    {"Icecast.Garbage", "Icecastの応答が不正です。接続先がIcecastか確認してください。"},
    {"Icecast.ClosedWithoutAnswer", "Icecastが応答せずに接続を閉じました。"},
    {"Icecast.TitleRefused",
     "Icecastが曲名の更新を拒否しました。マウントポイント・ユーザー名・パスワードを確認してください。"},
    {"Shoutcast.NoReply", "認証応答がありません。接続方式・ポートを確認してください。"},
    {"Shoutcast.ClosedAtLogin", "認証時に接続が切れました。パスワード・Stream IDを確認してください。"},
    {"Shoutcast.Rejected", "認証が拒否されました。配信パスワード・Stream IDを確認してください。"},
    {"Shoutcast.Malformed", "認証応答が不正です。"},
    {"Shoutcast.TitleRefused", "SHOUTcastが更新を拒否しました。更新用パスワード・SIDを確認してください。"},
    {"Stream.Idle", "停止中"},
    {"Stream.Connecting", "接続中…（互換接続ポート %1）"},
    {"Stream.Streaming", "配信中（MP3 / %1 kbps / トラック %2）"},
    {"Stream.Error", "エラー: %1"},
    {"Stream.Retry", "%1 / %2秒後に再接続"},
    {"Stream.CannotStart", "配信を開始できません: %1"},
    {"Stream.QueueOverflow", "送信が追いつかないため再接続します（音声バッファ超過）。"},
    {"Stream.EncodeFailed", "MP3エンコードに失敗しました。"},
    {"Audio.ObsNotReady", "OBSの音声が初期化されていません。"},
    {"Audio.NoMix", "OBSの音声ミックスを取得できません。"},
    {"Lame.MissingApi", "LAME DLLのAPIが不足しています。64bit libmp3lame DLLを確認してください。"},
    {"Lame.NotLoaded",
     "MP3エンコーダーを読み込めません。プラグインと同じフォルダーのlibmp3lame.dll（64bit）を確認してください。"},
    {"Lame.InitFailed", "MP3エンコーダーの初期化に失敗しました。"},
    {"Lame.ParamsFailed", "MP3パラメーターを設定できません。"},
    {"Lame.BadSettings", "MP3の設定が不正です。"},
    {"Metadata.Sent", "曲名送信済み（HTTP 200）"},
    {"Metadata.NewerWaiting", "次の曲名を送信待ち"},
    {"Metadata.ThreadEnded", "Metadata送信処理が停止しました。音声配信は継続します。"},
    {"Metadata.SendFailed", "送信エラー: %1 / 5秒後に再試行"},
    {"Metadata.Preparing", "接続準備中"},
    {"Metadata.CannotStart", "Metadataを開始できません。音声配信は継続します。"},
    {"Metadata.Receiving", "受信中"},
    {"NowPlaying.BadEndpoint", "Now Playingの接続先が不正です。"},
    {"NowPlaying.BadConfig", "Now Playingの設定応答が不正です。"},
    {"NowPlaying.OpenFailed", "Now PlayingのSocket.IO接続に失敗しました。"},
    {"NowPlaying.Disconnected", "Now Playingとの接続が切れました。"},
    {"NowPlaying.Reload", "Now Playingの設定が変わりました。再接続します。"},
    {"NowPlaying.BadJson", "MetadataのJSON応答が不正です。"},
    {"NowPlaying.BadTitle", "曲名が長すぎるか、使用できない文字を含みます。"},
    {"NowPlaying.CannotStart", "Metadata受信を開始できません。音声配信は継続します。"},
    {"NowPlaying.Connecting", "Now Playingに接続中"},
    {"NowPlaying.Connected", "接続済み・曲名待ち"},
    {"NowPlaying.ReceiveFailed", "受信エラー: %1 / 再接続待ち"},
    {"NowPlaying.BadPort", "Now Playingのポート番号が不正です。"},
    {"NowPlaying.BadSessionId", "Now Playingの接続IDが不正です。"},
    {"Settings.HostIsUrl", "サーバーはURLではなくホスト名またはIPを指定してください。"},
    {"Settings.PortRange", "ポート番号が範囲外です。互換接続ポートも確認してください。"},
    {"Settings.BadSidOrTrack", "Stream IDまたは音声トラックが不正です。"},
    {"Settings.PasswordBad", "配信パスワードが空、長すぎる、または使用できない文字を含みます（コロン不可）。"},
    {"Settings.StationBadText", "局名またはURLに使用できない文字が含まれます。"},
    {"Settings.NowPlayingHost", "Now PlayingのIPまたはホスト名を確認してください。"},
    {"Settings.NowPlayingPort", "Now Playingのポート番号は1〜65535で指定してください。"},
    {"Settings.MetadataPassword", "Metadata更新用パスワードを確認してください。"},
    {"Settings.Bitrate", "ビットレートは128/192/256/320から選択してください。"},
    {"Settings.ArchiveFolder", "MP3の保存先フォルダーは、ドライブ名（D:など）から始まる完全なパスで指定してください。"},
    {"Settings.TooManyServers", "配信先は4つまでです。"},
    {"Settings.ServerNameBad", "配信先の名前に使用できない文字が含まれます。"},
    {"Settings.BadStoredPassword", "保存パスワードが不正です。"},
    {"Settings.EncryptFailed", "パスワードを暗号化できません。"},
    {"Settings.DecryptFailed", "保存パスワードを復号できません。同じWindowsユーザーで再入力してください。"},
    {"Settings.NoFolder", "設定保存先を取得できません。"},
    {"Settings.CreateFailed", "設定を作成できません。"},
    {"Settings.ReadFailed", "設定ファイルを読めません。"},
    {"Settings.SaveFailed", "設定を保存できません。"},
    {"Settings.BadUtf8", "UTF-8文字列が不正です。"},
    {"Archive.FolderFailed", "MP3の保存先フォルダーを作成できません。"},
    {"Archive.CreateFailed", "MP3ファイルを作成できません。"},
    {"Archive.Behind", "MP3ファイルへの書き込みが追いつきません。"},
    {"Archive.WriteFailed", "MP3ファイルに書き込めません。空き容量・保存先フォルダー・アクセス権を確認してください。"},
    {"Archive.Off", "MP3保存: OFF"},
    {"Archive.Preparing", "MP3保存: 準備中"},
    {"Archive.Writing", "MP3保存中: %1"},
    {"Archive.Finishing", "MP3保存: ファイルを閉じています: %1"},
    {"Archive.Finished", "MP3保存済み: %1"},
    {"Archive.NothingSent", "MP3保存: 送信した音声がないため、ファイルは作りませんでした"},
    {"Archive.StoppedBroadcasting", "MP3保存を停止しました（配信は継続）: %1"},
    {"Archive.Stopped", "MP3保存を停止しました: %1"},
    {"Servers.WindowTitle", "その他の配信先"},
    {"Servers.ColumnServer", "配信先"},
    {"Servers.ColumnBitrate", "ビットレート"},
    {"Servers.ColumnState", "状態"},
    {"Servers.ColumnSent", "送信 KB"},
    {"Servers.ColumnListeners", "リスナー"},
    {"Servers.Add", "追加…"},
    {"Servers.Edit", "編集…"},
    {"Servers.Remove", "削除"},
    {"Servers.Note", "配信開始・停止はメイン画面で、すべての配信先に対して行います。"},
    {"Servers.EditTitle", "配信先の設定"},
    {"Servers.Enabled", "この配信先に送る"},
    {"Servers.Name", "名前（任意）"},
    {"Servers.Titles", "曲名（Metadata）も送る"},
    {"Servers.Ok", "OK"},
    {"Servers.Cancel", "キャンセル"},
    {"Servers.Streaming", "配信中"},
    {"Servers.Connecting", "接続中…"},
    {"Servers.Stopped", "停止中"},
    {"Servers.Disabled", "無効"},
    {"Servers.Waiting", "%1秒後に再接続"},
    {"Servers.WaitingBecause", "%1秒後に再接続（%2）"},
    {"Servers.Summary", "他の配信先：%1/%2 配信中"},
};

// The loop runs over the table, so a key that stands only in the file is not looked at here; the
// texts with sample values in the next test (PortHelp, Status, Strip) are examples. Whoever
// rewords a Japanese text has to change the file and the table together. The comparison is of raw
// UTF-8 bytes, so a full-width colon swapped for an ASCII one, or a line break that moved, fails
// like a wrong word does.
TEST(LocaleFiles, JapaneseKeepsEveryTextByteForByte)
{
  // The entries are searched directly rather than through radio::text, which can answer with the
  // key's own name and so hide that an entry is absent.
  const auto ja = read_locale("ja-JP");
  for (const auto &[key, expected] : kJapanese) {
    const auto found = ja.find(key);
    // An assertion that ends the test, because the next line dereferences the iterator. A text
    // that merely differs is recorded and the loop goes on, so one run lists all differing texts
    // up to the first absent key.
    ASSERT_NE(found, ja.end()) << key;
    EXPECT_EQ(found->second, expected) << key;
  }
}

// These texts take values or belong to the port help, and are checked through the same calls that
// produce a finished text: look the key up, then put the arguments into the numbered places.
TEST(LocaleFiles, JapaneseFilledTextsReadAsBefore)
{
  // radio::text takes no language argument, so the locale has to be chosen before the first call.
  // Tests below that depend on Japanese choose it again instead of relying on this one having run.
  testing_support::use_locale("ja-JP");
  using radio::text;
  // The order of the arguments matters: the first is the port for listening, the second the one
  // that receives the audio. Exchanged, the sentence would still read well but give each port the
  // other's purpose.
  EXPECT_EQ(text("PortHelp.Two", {"8000", "8001"}),
            "サーバー側で TCP 8000 番（視聴用）と\nTCP 8001 番（音声送信用）を開放してください。");
  // With both ports equal the text names the number once, so a single argument is enough.
  EXPECT_EQ(text("PortHelp.Same", {"8000"}),
            "サーバー側で TCP 8000 番ポートを開放してください。\n視聴用・音声送信用に同じ番号が指定されています。");
  EXPECT_EQ(text("PortHelp.Invalid"),
            "有効なポート番号を入力してください。\n互換接続ポートが0の場合は、サーバーポート＋1に接続します。");
  // Three different values, so that two exchanged places would show: 1500 is the KB sent, 2 the
  // connection attempts, 0 the dropped frames.
  EXPECT_EQ(text("Status.Counters", {"1500", "2", "0"}), "送信 1500 KB / 接続試行 2 / 欠落 0 フレーム");
  EXPECT_EQ(text("Status.Metadata", {"OFF"}), "Metadata: OFF");
  EXPECT_EQ(text("Status.Title", {"A - B"}), "曲名: A - B");
  EXPECT_EQ(text("Strip.DeadAir", {"12"}), "無音が続いています（12秒）。OBSの音声トラックの設定を確認してください。");
  EXPECT_EQ(text("Strip.Listeners", {"3", "5"}), "聴取者 3 人（最大 5 人）");
}

// The numbered places of a text: which of %1 .. %9 it uses.
std::set<char> places(const std::string &text)
{
  // A set forgets order and repetition on purpose, since a translation may need another word
  // order: "%1 / %2" and "%2 of %1" both give {1, 2}.
  std::set<char> out;
  // The bound is written as i + 1 < size() because size() - 1 would wrap to a huge number for an
  // empty text. It also keeps a lone % at the end from being paired with a character past it. One
  // digit is read, so "%10" counts as place 1.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
      out.insert(text[i + 1]);
  return out;
}

// The comparison goes both ways: the first loop finds Japanese keys that English lacks, the second
// finds English keys that Japanese lacks.
TEST(LocaleFiles, EnglishHasEveryKeyAndPlaceInEnglish)
{
  const auto ja = read_locale("ja-JP");
  const auto en = read_locale("en-US");
  // A floor rather than the exact count. If both files were read as empty, neither loop would run
  // and the test would pass without having compared anything.
  ASSERT_GT(ja.size(), 40u);
  for (const auto &[key, value] : ja) {
    const auto found = en.find(key);
    ASSERT_NE(found, en.end()) << key;
    // Place numbers must agree because callers pass the same arguments whatever the language. A
    // place left out in English would silently lose its value, and an extra one would stay in the
    // text as a literal "%3".
    EXPECT_EQ(places(found->second), places(value)) << key;
    // Needed beside the check of places: an empty English text has no places, and so would match
    // any Japanese text that has none either.
    EXPECT_FALSE(found->second.empty()) << key;
  }
  // The bytes of each value are taken as unsigned char, since with a signed char 0xE3 would be
  // negative and the range test could not match. Continuation bytes (0x80 to 0xBF) lie below the
  // range, and so does the lead byte 0xE2 of an ellipsis or a dash, so that punctuation is allowed
  // in English.
  for (const auto &[key, value] : en) {
    EXPECT_TRUE(ja.count(key)) << key;
    // No kana or kanji (UTF-8 lead byte 0xE3 to 0xE9) in the English texts.
    for (unsigned char c : value)
      EXPECT_FALSE(c >= 0xE3 && c <= 0xE9) << key << ": " << value;
  }
}

TEST(LocaleFiles, FileFormatAsTheHostReadsIt)
{
  // One input holds many cases: a byte order mark, a comment that itself looks like an entry, CRLF
  // and LF line ends, spaces around the equals sign, escaped quotes, a blank line and a repeated
  // key. The doubled backslashes are for the C++ compiler; the parser sees a backslash followed by
  // a letter. The character after \xBF must not be a hex digit, or it would become part of the
  // escape.
  const auto entries = radio::parse_locale_file("\xEF\xBB\xBF# comment = \"no\"\n"
                                                "A=\"one\\ntwo\"\r\n"
                                                "B = \"say \\\"hi\\\"\"\n"
                                                "\n"
                                                "C=\"tab\\there\"\n"
                                                "A=\"again\"\n");
  // A, B and C: the comment and the blank line add nothing, and the second A replaces the first
  // instead of adding an entry.
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("A"), "again");
  EXPECT_EQ(entries.at("B"), "say \"hi\"");
  EXPECT_EQ(entries.at("C"), "tab\there");
  // The first A above was overwritten, so its \n escape is checked here by itself, on a text with
  // neither a byte order mark nor a final line end.
  EXPECT_EQ(radio::parse_locale_file("A=\"one\\ntwo\"").at("A"), "one\ntwo");
}

TEST(LocaleFiles, FillingKeepsArgumentsAndUnknownPlaces)
{
  // Traced: %1 becomes "a"; %2 becomes the argument "%2", which is not scanned again; %3 has no
  // argument and stays; the lone % stays. A track title that contains "%1" is therefore shown as
  // it was received.
  EXPECT_EQ(radio::fill_text("%1 and %2, %3 %", {"a", "%2"}), "a and %2, %3 %");
  // Without a lookup the key itself is returned, so a caller still gets something readable.
  radio::set_text_lookup(nullptr);
  EXPECT_EQ(radio::text("No.Such.Key"), "No.Such.Key");
  // Puts a working lookup back, so that the null one does not carry over into tests that run later
  // in the same process.
  testing_support::use_locale("ja-JP");
}

// A failure reaches the streamer in their language and the host's log in English, the filled
// places and a leading value (an HTTP status) in both; a plain exception is logged as it reads.
TEST(LocaleFiles, FailuresAreWordedForTheStreamerAndInEnglishForTheLog)
{
  testing_support::use_locale("ja-JP");
  try {
    // Caught below as a reference to std::runtime_error, which keeps the thrown object whole.
    // log_reason can thus still reach the English text from a handler that knows only the base
    // class.
    throw radio::TextError("Stream.Retry", {"x", "4"});
  } catch (const std::runtime_error &e) {
    // Stream.Retry is "%1 / %2秒後に再接続" in Japanese, so "x" and "4" give this text. The log line
    // carries the same two values in the English sentence.
    EXPECT_EQ(std::string(e.what()), "x / 4秒後に再接続");
    EXPECT_EQ(radio::log_reason(e), "x / reconnecting in 4 s");
  }
  // The status goes in front of the text in both languages. The texts begin with their own colon,
  // so nothing has to be put between the two.
  const radio::TextError status(radio::wording_after("HTTP 401", "Http.StatusHelp"));
  EXPECT_EQ(radio::log_reason(status), "HTTP 401: check the address, the login and the server's settings.");
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(std::string(status.what()).rfind("HTTP 401", 0), 0u);
  // The prefix alone would also fit the English sentence; this shows that the streamer's text is a
  // different one.
  EXPECT_NE(status.what(), radio::log_reason(status));
  const radio::TextError copy = status; // copies share the English text
  EXPECT_EQ(copy.log_text(), status.log_text());
  // An exception that is no TextError has no separate English text, so its what() is used
  // unchanged.
  EXPECT_EQ(radio::log_reason(std::runtime_error("plain")), "plain");
  // Both wordings are fetched at once here; for a plain exception the two fields hold the same
  // text.
  const radio::Wording words = radio::wording_of(std::runtime_error("plain"));
  EXPECT_EQ(words.user, "plain");
  EXPECT_EQ(words.log, "plain");
}

} // namespace
