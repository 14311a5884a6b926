// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings.h"
#include "settings/text_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Table-driven checks of the settings record and of the UTF-8/wide text conversion. Each
// validation case starts from one valid record, changes it in place, and compares the text of the
// error that validate raises with an exact expected message, so the wording and the order of the
// checks are both pinned. The same case type drives the equality test, which matters to validation
// too, because the proof that validate leaves the record alone uses that equality. The remaining
// tests cover the derived source port and text conversion in both directions, including malformed
// input. The message constants must match the validator's text byte for byte.
const char *const kHostMsg = "サーバーはURLではなくホスト名またはIPを指定してください。";
// Shared by the main port and the source port. With source_port 0 the source port is taken as port
// + 1, so port 65535 gives 65536 and fails with this message, while port 65534 gives 65535 and
// passes.
const char *const kPortMsg = "ポート番号が範囲外です。互換接続ポートも確認してください。";
// One message covers both sid and track: sid 0 fails, and so do tracks 0 and 7, while track 6
// passes.
const char *const kSidMsg = "Stream IDまたは音声トラックが不正です。";
const char *const kPasswordMsg = "配信パスワードが空、長すぎる、または使用できない文字を含みます（コロン不可）。";
// Covers station and url alike, and over-long text as well as forbidden bytes: 512 bytes is
// accepted for station and 1024 for url, and one byte more fails either.
const char *const kStationMsg = "局名またはURLに使用できない文字が含まれます。";
const char *const kNpHostMsg = "Now PlayingのIPまたはホスト名を確認してください。";
const char *const kNpPortMsg = "Now Playingのポート番号は1〜65535で指定してください。";
// An empty metadata password is accepted; this message is for one that is too long (513 bytes) or
// holds a control byte, and only when metadata is enabled.
const char *const kMetaPassMsg = "Metadata更新用パスワードを確認してください。";
const char *const kBitrateMsg = "ビットレートは128/192/256/320から選択してください。";
// An empty mount fails with this message as well as one that lacks the leading slash.
const char *const kMountMsg = "マウントポイントは「/」で始めてください（例: /live）。";
const char *const kUserMsg = "ユーザー名に使用できない文字が含まれます（コロン不可）。";
// Differs from kPasswordMsg only in dropping the note about colons: the password "a:b" passes for
// an Icecast record but fails with kPasswordMsg for a record of the default kind.
const char *const kIcecastPasswordMsg = "配信パスワードが空、長すぎる、または使用できない文字を含みます。";
// "D:\\..." and "d:/..." pass, as does a share such as "\\\\nas\\rec". "D:rec" fails despite its
// drive letter, because Windows resolves it against the current folder of that drive, and "\\rec"
// fails because it names no drive.
const char *const kArchiveFolderMsg =
    "MP3の保存先フォルダーは、ドライブ名（D:など）から始まる完全なパスで指定してください。";

// Sets just the host and the password; everything else keeps its default. Several tests therefore
// lean on those defaults, such as a source_port of 0 and metadata switched off, and changing a
// default can alter what their cases prove.
radio::Settings valid()
{
  radio::Settings s;
  s.host = "radio.example";
  s.password = "hackme";
  return s;
}

// One row of a table: a label for failure output, an edit applied to a fresh valid record, and the
// expected result. The equality test reuses the type and ignores message.
struct Case {
  const char *name;
  std::function<void(radio::Settings &)> change;
  const char *message; // nullptr: passes
};

// Turns the outcome of validate into a string that can be compared. The tests rely on an empty
// string meaning that nothing was raised.
std::string validation_message(const radio::Settings &s)
{
  return testing_support::error_message([&] { s.validate(); });
}

// Besides single faults, some rows break two fields at once to fix which check is reported: an
// empty host together with bitrate 160 must give the host message, not the bitrate one. Reordering
// the checks in validate makes those rows fail.
TEST(SettingsValidate, CasesInOrder)
{
  // Limits are tested in pairs, the last accepted value and the first refused one, such as a host
  // of 253 and 254 bytes. Lengths count bytes, not characters. The host "::1" passes, so a colon
  // alone does not make a host a URL. The url with a NUL is built with an explicit length of 3,
  // since a plain literal would stop at the NUL and leave the harmless "a".
  const Case cases[] = {
      {"valid record", [](radio::Settings &) {}, nullptr},
      {"default record fails on host", [](radio::Settings &s) { s = radio::Settings(); }, kHostMsg},
      {"host 253 bytes", [](radio::Settings &s) { s.host = std::string(253, 'a'); }, nullptr},
      {"host 254 bytes", [](radio::Settings &s) { s.host = std::string(254, 'a'); }, kHostMsg},
      {"host as URL", [](radio::Settings &s) { s.host = "http://radio.example"; }, kHostMsg},
      {"host with space", [](radio::Settings &s) { s.host = "radio example"; }, kHostMsg},
      {"host with backslash", [](radio::Settings &s) { s.host = "radio\\example"; }, kHostMsg},
      {"host with tab", [](radio::Settings &s) { s.host = "radio\texample"; }, kHostMsg},
      {"host with DEL", [](radio::Settings &s) { s.host = "radio\x7f"; }, kHostMsg},
      {"host IPv6 literal", [](radio::Settings &s) { s.host = "::1"; }, nullptr},
      {"host non-ASCII", [](radio::Settings &s) { s.host = "ラジオ.example"; }, nullptr},
      {"port 8000 source 0", [](radio::Settings &s) { s.port = 8000; s.source_port = 0; }, nullptr},
      {"port 0", [](radio::Settings &s) { s.port = 0; }, kPortMsg},
      {"port 65536", [](radio::Settings &s) { s.port = 65536; }, kPortMsg},
      {"source port -1", [](radio::Settings &s) { s.source_port = -1; }, kPortMsg},
      {"source port 65536", [](radio::Settings &s) { s.source_port = 65536; }, kPortMsg},
      {"port 65535 source 0", [](radio::Settings &s) { s.port = 65535; s.source_port = 0; }, kPortMsg},
      {"port 65535 source 65535", [](radio::Settings &s) { s.port = 65535; s.source_port = 65535; }, nullptr},
      {"port 65534 source 0", [](radio::Settings &s) { s.port = 65534; }, nullptr},
      {"sid 0", [](radio::Settings &s) { s.sid = 0; }, kSidMsg},
      {"track 0", [](radio::Settings &s) { s.track = 0; }, kSidMsg},
      {"track 7", [](radio::Settings &s) { s.track = 7; }, kSidMsg},
      {"track 6", [](radio::Settings &s) { s.track = 6; }, nullptr},
      {"password empty", [](radio::Settings &s) { s.password.clear(); }, kPasswordMsg},
      {"password 512 bytes", [](radio::Settings &s) { s.password = std::string(512, 'p'); }, nullptr},
      {"password 513 bytes", [](radio::Settings &s) { s.password = std::string(513, 'p'); }, kPasswordMsg},
      {"password with colon", [](radio::Settings &s) { s.password = "a:b"; }, kPasswordMsg},
      {"password with LF", [](radio::Settings &s) { s.password = "a\nb"; }, kPasswordMsg},
      {"empty station and url", [](radio::Settings &s) { s.station.clear(); s.url.clear(); }, nullptr},
      {"station 512 bytes", [](radio::Settings &s) { s.station = std::string(512, 's'); }, nullptr},
      {"station 513 bytes", [](radio::Settings &s) { s.station = std::string(513, 's'); }, kStationMsg},
      {"url 1024 bytes", [](radio::Settings &s) { s.url = std::string(1024, 'u'); }, nullptr},
      {"url 1025 bytes", [](radio::Settings &s) { s.url = std::string(1025, 'u'); }, kStationMsg},
      {"station with tab", [](radio::Settings &s) { s.station = "a\tb"; }, kStationMsg},
      {"station with CR LF", [](radio::Settings &s) { s.station = "a\r\nicy-pub:1"; }, kStationMsg},
      {"url with NUL", [](radio::Settings &s) { s.url = std::string("a\0b", 3); }, kStationMsg},
      {"metadata off ignores Now Playing",
       [](radio::Settings &s) { s.now_playing_host.clear(); s.now_playing_port = 0; s.metadata_password = "\n"; },
       nullptr},
      {"metadata on, empty host",
       [](radio::Settings &s) { s.metadata_enabled = true; s.now_playing_host.clear(); }, kNpHostMsg},
      {"metadata on, host with slash",
       [](radio::Settings &s) { s.metadata_enabled = true; s.now_playing_host = "a/b"; }, kNpHostMsg},
      {"metadata on, port 0", [](radio::Settings &s) { s.metadata_enabled = true; s.now_playing_port = 0; },
       kNpPortMsg},
      {"metadata on, port 65536",
       [](radio::Settings &s) { s.metadata_enabled = true; s.now_playing_port = 65536; }, kNpPortMsg},
      {"metadata on, empty metadata password",
       [](radio::Settings &s) { s.metadata_enabled = true; s.metadata_password.clear(); }, nullptr},
      {"metadata on, metadata password 513 bytes",
       [](radio::Settings &s) { s.metadata_enabled = true; s.metadata_password = std::string(513, 'm'); },
       kMetaPassMsg},
      {"metadata on, metadata password with control byte",
       [](radio::Settings &s) { s.metadata_enabled = true; s.metadata_password = "a\x01"; }, kMetaPassMsg},
      {"bitrate 128", [](radio::Settings &s) { s.bitrate = 128; }, nullptr},
      {"bitrate 320", [](radio::Settings &s) { s.bitrate = 320; }, nullptr},
      {"bitrate 160", [](radio::Settings &s) { s.bitrate = 160; }, kBitrateMsg},
      {"bitrate 0", [](radio::Settings &s) { s.bitrate = 0; }, kBitrateMsg},
      {"archive folder with drive", [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "D:\\録音"; },
       nullptr},
      {"archive folder with drive, forward slash",
       [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "d:/rec"; }, nullptr},
      {"archive folder on a share",
       [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "\\\\nas\\rec"; }, nullptr},
      {"archive folder empty: the Music folder", [](radio::Settings &s) { s.archive_enabled = true; }, nullptr},
      {"archive folder relative", [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "rec"; },
       kArchiveFolderMsg},
      {"archive folder relative with dots",
       [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "..\\rec"; }, kArchiveFolderMsg},
      {"archive folder from the drive's root",
       [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "\\rec"; }, kArchiveFolderMsg},
      {"archive folder relative to a drive's folder",
       [](radio::Settings &s) { s.archive_enabled = true; s.archive_folder = "D:rec"; }, kArchiveFolderMsg},
      {"archive off: the folder is not judged",
       [](radio::Settings &s) { s.archive_enabled = false; s.archive_folder = "rec"; }, nullptr},
      {"first failing check wins: host before bitrate",
       [](radio::Settings &s) { s.host.clear(); s.bitrate = 160; }, kHostMsg},
      {"first failing check wins: port before password",
       [](radio::Settings &s) { s.port = 0; s.password.clear(); }, kPortMsg},
      {"first failing check wins: station before Now Playing",
       [](radio::Settings &s) { s.station = "\x01"; s.metadata_enabled = true; s.now_playing_port = 0; },
       kStationMsg},
      {"first failing check wins: metadata password before bitrate",
       [](radio::Settings &s) { s.metadata_enabled = true; s.metadata_password = "\x7f"; s.bitrate = 1; },
       kMetaPassMsg},
      // Icecast: the mount, the user name and the password in the source's words; the compatible
      // port and the Stream ID play no part; the shared checks follow.
      {"icecast valid", [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; }, nullptr},
      {"icecast ignores source port and Stream ID",
       [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.port = 65535; s.source_port = -1; s.sid = 0; },
       nullptr},
      {"icecast mount without slash",
       [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.mount = "live"; }, kMountMsg},
      {"icecast empty mount", [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.mount.clear(); },
       kMountMsg},
      {"icecast password with colon",
       [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.password = "a:b"; }, nullptr},
      {"icecast empty password",
       [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.password.clear(); }, kIcecastPasswordMsg},
      {"icecast user with colon", [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.user = "a:b"; },
       kUserMsg},
      {"icecast port 0", [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.port = 0; }, kPortMsg},
      {"icecast then the bitrate",
       [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; s.bitrate = 160; }, kBitrateMsg},
      {"icecast other server's mount",
       [](radio::Settings &s) {
         // The main record stays valid here, so the expected error can come only from the entry in
         // servers. That shows validate also checks the listed servers, using the same mount rule.
         radio::ServerSettings o;
         // Host and password are filled in so that the mount "x", which has no leading slash, is
         // what fails.
         o.host = "b.example";
         o.password = "p";
         o.kind = radio::ServerKind::icecast;
         o.mount = "x";
         s.servers = {o};
       },
       kMountMsg},
  };
  for (const Case &c : cases) {
    // Rebuilt on every pass so that one row's edit cannot leak into the next.
    radio::Settings s = valid();
    c.change(s);
    // Copied after the edit and before validate, so a difference found later can come only from
    // validation.
    const radio::Settings before = s;
    // The actual value is a std::string, so this compares contents rather than pointers. A null
    // message becomes "" first, because comparing a string with a null pointer is undefined.
    EXPECT_EQ(validation_message(s), c.message ? c.message : "") << c.name;
    EXPECT_EQ(s, before) << c.name << ": validate changed the record";
  }
}

// Equality is written by hand; a field it forgets would let a changed record pass for the old one
// (the store's round trip and "validate never changes the record" rest on it).
TEST(SettingsRecord, EqualitySeesEveryField)
{
  // Each row alters a single field, so a failure names the field that equality overlooks. Rows
  // that add or toggle differ from any starting value, but those for bitrate and kind assign a
  // fixed value and prove something only while the default is not already 320 or icecast.
  const Case changes[] = {
      {"host", [](radio::Settings &s) { s.host += "x"; }, nullptr},
      {"password", [](radio::Settings &s) { s.password += "x"; }, nullptr},
      {"station", [](radio::Settings &s) { s.station += "x"; }, nullptr},
      {"url", [](radio::Settings &s) { s.url += "x"; }, nullptr},
      {"port", [](radio::Settings &s) { s.port += 1; }, nullptr},
      {"source_port", [](radio::Settings &s) { s.source_port += 1; }, nullptr},
      {"sid", [](radio::Settings &s) { s.sid += 1; }, nullptr},
      {"bitrate", [](radio::Settings &s) { s.bitrate = 320; }, nullptr},
      {"track", [](radio::Settings &s) { s.track += 1; }, nullptr},
      {"reconnect", [](radio::Settings &s) { s.reconnect = !s.reconnect; }, nullptr},
      {"remember", [](radio::Settings &s) { s.remember = !s.remember; }, nullptr},
      {"metadata_enabled", [](radio::Settings &s) { s.metadata_enabled = !s.metadata_enabled; }, nullptr},
      {"now_playing_host", [](radio::Settings &s) { s.now_playing_host += "x"; }, nullptr},
      {"metadata_password", [](radio::Settings &s) { s.metadata_password += "x"; }, nullptr},
      {"now_playing_port", [](radio::Settings &s) { s.now_playing_port += 1; }, nullptr},
      {"kind", [](radio::Settings &s) { s.kind = radio::ServerKind::icecast; }, nullptr},
      {"mount", [](radio::Settings &s) { s.mount += "x"; }, nullptr},
      {"user", [](radio::Settings &s) { s.user += "x"; }, nullptr},
      {"tls", [](radio::Settings &s) { s.tls = !s.tls; }, nullptr},
  };
  const radio::Settings base = valid();
  for (const Case &c : changes) {
    radio::Settings changed = base;
    c.change(changed);
    // Calls operator== directly, the operator under test; EXPECT_NE would go through operator!=
    // instead.
    EXPECT_FALSE(changed == base) << c.name;
  }
}

// Port + 1 is reckoned wide: 65535 gives 65536 (which validation then refuses), and the sum is
// never allowed to wrap into a valid port.
TEST(SettingsRecord, SourcePortIsPortPlusOneWithoutWrapping)
{
  radio::Settings s = valid();
  s.port = 65535;
  EXPECT_EQ(s.effective_source_port(), 65536);
  s.port = 2147483647;
  // The largest 32-bit signed value plus one needs a wider result; computed in 32 bits it would
  // overflow, hence the LL literal.
  EXPECT_EQ(s.effective_source_port(), 2147483648LL);
  // A non-zero source_port is returned as it stands, whatever the port: port still holds
  // 2147483647 here.
  s.source_port = 8010;
  EXPECT_EQ(s.effective_source_port(), 8010);
}

// One conversion row. Both texts are string objects rather than pointers so that they carry their
// length and can hold a NUL in the middle.
struct Conversion {
  const char *name;
  std::string utf8;
  std::wstring wide; // expected; unused when it must raise
  bool raises;
};

TEST(TextConvert, Utf8ToWideTable)
{
  // F0 9F 8E B5 is U+1F3B5; less 0x10000 that leaves 0xF3B5, whose upper bits 0x3C and lower ten
  // bits 0x3B5 give the pair D83C DFB5. The expected text thus assumes 16-bit wide characters.
  // Among the refused rows, C0 AF would decode to an ordinary slash written in two bytes, ED A0 80
  // to the surrogate D800, and E3 81 lacks its third byte.
  const Conversion cases[] = {
      {"empty", "", L"", false},
      {"ASCII", "abc", L"abc", false},
      {"Japanese", "配信中", L"配信中", false},
      {"astral plane as surrogate pair", "\xF0\x9F\x8E\xB5", L"\xD83C\xDFB5", false},
      {"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3), false},
      {"C3 28 (bad continuation)", "\xC3\x28", L"", true},
      {"lone continuation byte", "\x80", L"", true},
      {"truncated sequence", "\xE3\x81", L"", true},
      {"overlong slash", "\xC0\xAF", L"", true},
      {"UTF-16 surrogate encoded", "\xED\xA0\x80", L"", true},
      {"FF byte", "a\xFF", L"", true},
  };
  for (const Conversion &c : cases) {
    if (c.raises) {
      try {
        radio::to_wide(c.utf8);
        // Reached only when to_wide returns normally, which for a malformed row is itself the
        // failure.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const std::runtime_error &e) {
        // what() returns a char pointer, so STREQ is needed to compare the text and not the
        // addresses.
        EXPECT_STREQ(e.what(), "UTF-8文字列が不正です。") << c.name;
      }
    } else {
      EXPECT_EQ(radio::to_wide(c.utf8), c.wide) << c.name;
      // Converting the expected wide text back must restore the original bytes, so each valid row
      // checks both directions, including the embedded NUL and the surrogate pair.
      EXPECT_EQ(radio::to_utf8(c.wide), c.utf8) << c.name << " (back)";
    }
  }
}

TEST(TextConvert, Utf8FromWideNeverRaises)
{
  EXPECT_EQ(radio::to_utf8(L""), "");
  // A lone surrogate cannot be represented: it becomes U+FFFD, and the text around it stays.
  EXPECT_EQ(radio::to_utf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  // The expected literal is split because b is a hex digit: written together, \xBDb would be read
  // as a single escape. On the input side, starting from a std::wstring makes each + append text;
  // adding a character to a bare literal would move the pointer instead.
  EXPECT_EQ(radio::to_utf8(std::wstring(L"a") + wchar_t(0xDC00) + L"b"), "a\xEF\xBF\xBD"
                                                                         "b");
}

} // namespace
