// SPDX-License-Identifier: GPL-2.0-or-later
// settings.json through the stand-in host's settings-data API, and stored passwords through the
// Windows data protection API (Wine's).
#include "host_control.h"
#include "plugin_host.h"
#include "test_support.h"

#include "settings/secret_hex.h"
#include "settings/secret_protection.h"
#include "settings/settings_store.h"
#include "settings/text_convert.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace radio {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// Settings. Passwords appear as byte counts, which keeps their text out of the log when a
// comparison fails.
void PrintTo(const Settings &s, std::ostream *os)
{
  *os << "{host=" << s.host << " password=(" << s.password.size() << " bytes) station=" << s.station << " url=" << s.url
      << " port=" << s.port << " source_port=" << s.source_port << " sid=" << s.sid << " bitrate=" << s.bitrate
      << " track=" << s.track << " reconnect=" << s.reconnect << " remember=" << s.remember
      << " metadata_enabled=" << s.metadata_enabled << " now_playing_host=" << s.now_playing_host
      << " metadata_password=(" << s.metadata_password.size() << " bytes) now_playing_port=" << s.now_playing_port
      << " follow_obs_stream=" << s.follow_obs_stream << " archive_enabled=" << s.archive_enabled
      << " archive_folder=" << s.archive_folder << "}";
}
} // namespace radio

namespace {

using radio::Settings;
using testing_support::TempDir;

// These texts are compared in full with what load and save raise. kInvalidSecretMsg is for stored
// text of the wrong form, found before decryption; kUndecryptableMsg is for well-formed hex that
// decryption then refuses.
const char *const kNoPathMsg = "設定保存先を取得できません。";
const char *const kUnreadableMsg = "設定ファイルを読めません。";
const char *const kInvalidSecretMsg = "保存パスワードが不正です。";
const char *const kUndecryptableMsg = "保存パスワードを復号できません。同じWindowsユーザーで再入力してください。";
const char *const kSaveFailedMsg = "設定を保存できません。";

// Both mix multi-byte characters with ASCII, so a conversion that loses anything outside ASCII
// breaks the round trip. They are distinctive enough to search for in the whole file text.
const char *const kPassword = "ソースPass🔑-7731";
const char *const kMetadataPassword = "メタ管理-admin-4412";

// Every field away from its default, with texts outside ASCII.
Settings full_record()
{
  // The three ports differ from each other, as do the two passwords, so keys swapped between
  // saving and loading would show up in a comparison.
  Settings s;
  s.host = "ラジオ.example.jp";
  s.password = kPassword;
  s.station = "深夜ラジオ ♪ Ünïcode";
  s.url = "https://example.jp/番組?a=1&b=2";
  s.port = 8010;
  s.source_port = 8020;
  s.sid = 3;
  s.bitrate = 320;
  s.track = 6;
  s.reconnect = false;
  s.remember = true;
  s.metadata_enabled = true;
  s.now_playing_host = "192.168.1.20";
  s.metadata_password = kMetadataPassword;
  s.now_playing_port = 9100;
  s.follow_obs_stream = true;
  s.archive_enabled = true;
  s.archive_folder = "D:\\録音\\Tidecall";
  return s;
}

using testing_support::error_message;

std::string read_text(const std::wstring &path)
{
  // A failed read is recorded with EXPECT_TRUE, because GoogleTest's ASSERT macros need a function
  // that returns void. The caller therefore goes on with whatever text there is.
  std::string text;
  EXPECT_TRUE(testing_support::read_file(path, text)) << radio::to_utf8(path);
  return text;
}

// Gives each test its own configuration folder, which the host hands to load_settings and
// save_settings. GoogleTest builds a new fixture object per test, so no settings.json carries over
// from one test to the next.
class SettingsStoreTest : public ::testing::Test {
protected:
  void SetUp() override { host_set_config_dir(config.utf8().c_str()); }
  // The host's path outlives the fixture object, so it is cleared here; otherwise later code could
  // still be pointed at this test's folder.
  void TearDown() override { host_set_config_dir(nullptr); }

  std::wstring settings_file() const { return config.path() + L"\\settings.json"; }
  void write_settings_file(const std::string &text) const
  {
    // A failed ASSERT returns from this helper alone. The calling test records the failure but
    // continues with its next statement.
    ASSERT_TRUE(testing_support::write_file(settings_file(), text));
  }

  TempDir config;
};

TEST_F(SettingsStoreTest, SavedRecordLoadsBack)
{
  struct Case {
    const char *name;
    std::function<void(Settings &)> change;   // applied to full_record() before saving
    std::function<void(Settings &)> expected; // applied to the saved record: what load gives
  };
  // For cases where the loaded record must equal the saved one in each compared field.
  const auto same = [](Settings &) {};
  const Case cases[] = {
      {"remember on: every field, non-ASCII texts", [](Settings &) {}, same},
      {"remember off: passwords live in memory only", [](Settings &s) { s.remember = false; },
       [](Settings &s) {
         // With remember off the save still succeeds, but both passwords are missing after
         // loading, while the other fields come back as saved.
         s.password.clear();
         s.metadata_password.clear();
       }},
      {"remember on, both passwords empty",
       [](Settings &s) {
         s.password.clear();
         s.metadata_password.clear();
       },
       same},
      {"remember on, only the metadata password empty", [](Settings &s) { s.metadata_password.clear(); }, same},
      {"remember on, only the source password empty", [](Settings &s) { s.password.clear(); }, same},
      {"empty Now Playing host and port 0 come back as their defaults",
       [](Settings &s) {
         // Empty and 0 count as "not set" for this pair when loading, so the defaults replace
         // them. The next case shows that the other texts and numbers get no such treatment.
         s.now_playing_host.clear();
         s.now_playing_port = 0;
       },
       [](Settings &s) {
         s.now_playing_host = "127.0.0.1";
         s.now_playing_port = 9000;
       }},
      {"other empty texts and zeros stay empty and zero",
       [](Settings &s) {
         s.host.clear();
         s.station.clear();
         s.url.clear();
         s.port = 0;
         s.source_port = 0;
         s.sid = 0;
         s.track = 0;
         s.bitrate = 0;
       },
       same},
      {"32-bit extremes and negatives are kept exactly",
       [](Settings &s) {
         // No range check may clamp or reject these. The -9000 also shows that a negative Now
         // Playing port is kept: the default stands in for 0, not for an implausible number.
         s.port = INT32_MAX;
         s.source_port = INT32_MIN;
         s.sid = -1;
         s.now_playing_port = -9000;
       },
       same},
      {"long passwords with every printable ASCII character",
       [](Settings &s) {
         s.password.clear();
         // i % 95 runs from 0 to 94, so the characters go from 0x20 (space) to 0x7E (~) and start
         // again at i = 95. The 512 characters hold the set five times, 475 characters, plus 37
         // more.
         for (int i = 0; i < 512; ++i)
           s.password.push_back(char(0x20 + i % 95));
         // The multi-byte ending makes a cut at the end visible, which a run of equal letters
         // would show by length alone.
         s.metadata_password = std::string(300, 'x') + "末尾";
       },
       same},
      {"defaults", [](Settings &s) { s = Settings(); }, same},
  };
  // The cases share one folder, so each save replaces the file of the case before. A value left
  // over from the earlier file would fail the comparison.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Settings saved = full_record();
    c.change(saved);
    // error_message gives "" when nothing was raised. This is an ASSERT because after a failed
    // save the load below would read the previous case's file and report a misleading difference.
    ASSERT_EQ(error_message([&] { radio::save_settings(host_module_object(), saved); }), "");
    // Starts from the record as saved, after the case's change, so a case's second function states
    // just what loading alters.
    Settings expected = saved;
    c.expected(expected);
    EXPECT_EQ(radio::load_settings(host_module_object()), expected);
  }
}

TEST_F(SettingsStoreTest, FileHoldsTheKeysInOrderAndNoClearPassword)
{
  // The whole key list is compared, so an added, missing or moved key fails. full_record() has no
  // other servers and leaves the server kind at its default, hence no keys for those here.
  const std::vector<std::string> order = {"host",
                                          "station",
                                          "url",
                                          "port",
                                          "source_port",
                                          "sid",
                                          "track",
                                          "bitrate",
                                          "reconnect",
                                          "remember",
                                          "metadata_enabled",
                                          "now_playing_host",
                                          "now_playing_port",
                                          "metadata_password_dpapi",
                                          "password_dpapi",
                                          "follow_obs_stream",
                                          "archive_enabled",
                                          "archive_folder"};
  const std::string passwords[] = {kPassword, kMetadataPassword};

  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "remember on" : "remember off");
    Settings saved = full_record();
    saved.remember = remember;
    radio::save_settings(host_module_object(), saved);

    const std::string text = read_text(settings_file());
    // ordered_json keeps the keys in file order. Plain nlohmann::json would sort them by name and
    // hide a change of order.
    const auto json = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
      keys.push_back(it.key());
    EXPECT_EQ(keys, order);
    EXPECT_EQ(json["host"], saved.host);
    EXPECT_EQ(json["station"], saved.station);
    // The type is checked apart from the value, because nlohmann compares numbers across types:
    // 8010.0 in the file would also equal 8010.
    EXPECT_TRUE(json["port"].is_number_integer());
    EXPECT_EQ(json["port"], 8010);
    EXPECT_EQ(json["source_port"], 8020);
    EXPECT_EQ(json["now_playing_port"], 9100);
    EXPECT_TRUE(json["reconnect"].is_boolean());
    EXPECT_EQ(json["remember"], remember);
    EXPECT_EQ(json["metadata_enabled"], true);
    EXPECT_EQ(json["follow_obs_stream"], true);
    EXPECT_EQ(json["archive_enabled"], true);
    EXPECT_EQ(json["archive_folder"], saved.archive_folder);

    // Neither password in the clear, nor merely hex-encoded without protection.
    for (const std::string &password : passwords) {
      // encode_hex takes unsigned bytes, while the password is a UTF-8 std::string, hence the
      // cast. The result is what the file would hold if the protection step were skipped.
      const auto *bytes = reinterpret_cast<const unsigned char *>(password.data());
      EXPECT_EQ(text.find(password), std::string::npos);
      EXPECT_EQ(text.find(radio::encode_hex(bytes, password.size())), std::string::npos);
    }

    // The conversion to std::string throws when the value is not a JSON string, so these two lines
    // also check the type of both keys.
    const std::string metadata_hex = json["metadata_password_dpapi"];
    const std::string password_hex = json["password_dpapi"];
    // With remember off both keys stay in the file with empty texts, which is why the key order
    // above holds for both rounds. There is nothing to decrypt, so the round ends here.
    if (!remember) {
      EXPECT_EQ(metadata_hex, "");
      EXPECT_EQ(password_hex, "");
      continue;
    }
    // This is the form that decoding demands: pairs of lowercase digits. An odd length or an
    // uppercase digit written here would make the file fail on the next load.
    for (const std::string &hex : {metadata_hex, password_hex}) {
      EXPECT_FALSE(hex.empty());
      EXPECT_EQ(hex.size() % 2, 0u);
      EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
    EXPECT_EQ(radio::unprotect_secret(metadata_hex), kMetadataPassword);
    EXPECT_EQ(radio::unprotect_secret(password_hex), kPassword);
  }

  // Remember on with an empty metadata password: that key alone is empty.
  Settings saved = full_record();
  // The two passwords are protected separately, so clearing one must not empty the key of the
  // other.
  saved.metadata_password.clear();
  radio::save_settings(host_module_object(), saved);
  const auto json = nlohmann::ordered_json::parse(read_text(settings_file()));
  EXPECT_EQ(json["metadata_password_dpapi"], "");
  EXPECT_NE(json["password_dpapi"], "");
}

TEST_F(SettingsStoreTest, NoFileGivesTheDefaults)
{
  // A missing file is a normal first start and raises nothing. An empty file is different: it is
  // not valid JSON and raises kUnreadableMsg, as the bad-file cases below show.
  EXPECT_EQ(radio::load_settings(host_module_object()), Settings());
}

TEST_F(SettingsStoreTest, HandWrittenFilesLoadByTheReadingRules)
{
  // Protected while the test runs, so the cases that need a readable blob do not depend on one
  // made on another machine or by another user.
  const std::string stored = radio::protect_secret("kept");
  struct Case {
    const char *name;
    std::string file;
    std::function<void(Settings &)> expected; // applied to Settings()
  };
  const Case cases[] = {
      {"empty object: missing keys read empty, 0 or false, except the Now Playing pair", "{}",
       [](Settings &s) {
         // These fields have defaults that are not empty, 0 or false, yet a missing key does not
         // bring them back: it reads as the empty value. The Now Playing host and port are left
         // alone because they do fall back to their defaults.
         s.station.clear();
         s.port = 0;
         s.sid = 0;
         s.bitrate = 0;
         s.track = 0;
         s.reconnect = false;
       }},
      {"empty Now Playing host and port 0 keep their defaults",
       R"({"station":"S","port":8000,"sid":1,"bitrate":192,"track":1,"reconnect":true,)"
       R"("now_playing_host":"","now_playing_port":0})",
       [](Settings &s) { s.station = "S"; }},
      {"integers are truncated to 32 bits, no range checks",
       R"({"station":"","port":4294967297,"source_port":-5,"sid":0,"bitrate":160,"track":7,"reconnect":false,)"
       R"("now_playing_port":70000})",
       [](Settings &s) {
         s.station.clear();
         // 4294967297 is 2^32 + 1, so its low 32 bits are 1. The track 7 and the Now Playing port
         // 70000 fit in 32 bits and pass through unchanged.
         s.port = 1;
         s.source_port = -5;
         s.sid = 0;
         s.bitrate = 160;
         s.track = 7;
         s.reconnect = false;
         s.now_playing_port = 70000;
       }},
      {"remember off: stored texts are ignored, even malformed ones",
       R"({"station":"S","port":8000,"sid":1,"bitrate":192,"track":1,"reconnect":true,"remember":false,)"
       R"("metadata_password_dpapi":"ZZ","password_dpapi":")" +
           stored + R"("})",
       [](Settings &s) { s.station = "S"; }},
      {"remember on with empty stored texts: empty passwords, no error",
       R"({"station":"S","port":8000,"sid":1,"bitrate":192,"track":1,"reconnect":true,"remember":true,)"
       R"("metadata_password_dpapi":"","password_dpapi":""})",
       [](Settings &s) {
         // An empty stored text means that no password was kept. It is not a malformed blob, so
         // remember stays on and loading succeeds.
         s.station = "S";
         s.remember = true;
       }},
      {"a file as the first release wrote it: the newer settings take their defaults",
       R"({"host":"radio.example","station":"S","url":"","port":8000,"source_port":0,"sid":1,"track":2,)"
       R"("bitrate":256,"reconnect":true,"remember":false,"metadata_enabled":true,)"
       R"("now_playing_host":"127.0.0.1","now_playing_port":9000,"metadata_password_dpapi":"","password_dpapi":""})",
       [](Settings &s) {
         // The follow_obs_stream and archive keys are absent from this text. The expectation
         // leaves those fields as Settings() has them, so older files load without a conversion
         // step.
         s.host = "radio.example";
         s.station = "S";
         s.track = 2;
         s.bitrate = 256;
         s.metadata_enabled = true;
       }},
      {"remember on with only the source password stored",
       R"({"station":"S","port":8000,"sid":1,"bitrate":192,"track":1,"reconnect":true,"remember":true,)"
       R"("password_dpapi":")" +
           stored + R"("})",
       [](Settings &s) {
         // The metadata key is absent although remember is on. It reads as an empty password
         // rather than an error, and the source password is still decrypted.
         s.station = "S";
         s.remember = true;
         s.password = "kept";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_settings_file(c.file);
    // Starts from the defaults, unlike the round-trip test, so each case lists every field in
    // which its file leads away from them.
    Settings expected;
    c.expected(expected);
    EXPECT_EQ(radio::load_settings(host_module_object()), expected);
  }
}

TEST_F(SettingsStoreTest, BadFilesRaiseTheirMessageAndChangeNothing)
{
  const std::string blob = radio::protect_secret("secret");
  // The changes below index into the middle and near the end of the blob, and this guards those
  // positions.
  ASSERT_GT(blob.size(), 8u);
  std::string uppercase = blob;
  for (char &ch : uppercase)
    ch = char(toupper(static_cast<unsigned char>(ch)));
  // Hex text made of decimal digits alone would look the same in uppercase, and the uppercase case
  // would then test a valid blob.
  ASSERT_NE(uppercase, blob);
  std::string non_hex = blob;
  // Replaces one digit and keeps the length even, so the character itself is the only thing wrong
  // with the text.
  non_hex[non_hex.size() / 2] = 'g';
  // Wine's blob is not bound to the user and tolerates changes in its header; the end is checked.
  std::string tampered = blob;
  // Swaps the third digit from the end for a different one: '0' becomes '1' and anything else
  // becomes '0'. The text stays well-formed lowercase hex, so it passes the form check and fails
  // in decryption.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == '0' ? '1' : '0';

  // remember must be true here, because with it off the stored texts are ignored and no case would
  // raise. For example, the key password_dpapi with the text 00 gives
  // {"host":"h","remember":true,"password_dpapi":"00"}.
  const auto with_stored = [](const char *key, const std::string &text) {
    return std::string(R"({"host":"h","remember":true,")") + key + R"(":")" + text + R"("})";
  };
  struct Case {
    const char *name;
    std::string file;
    const char *message;
  };
  // The cases follow the order in which loading can fail: JSON parsing, then the form of the hex
  // text, then decryption. The pair with 16386 and 16384 zeros marks the border between the last
  // two.
  const Case cases[] = {
      {"truncated JSON", R"({"host": "a", "port": )", kUnreadableMsg},
      {"not JSON at all", "\x01\x02garbage", kUnreadableMsg},
      {"empty file", "", kUnreadableMsg},
      {"uppercase hex", with_stored("password_dpapi", uppercase), kInvalidSecretMsg},
      {"odd length", with_stored("password_dpapi", blob.substr(1)), kInvalidSecretMsg},
      {"non-hex character", with_stored("metadata_password_dpapi", non_hex), kInvalidSecretMsg},
      {"over 16,384 characters, even length", with_stored("password_dpapi", std::string(16386, '0')),
       kInvalidSecretMsg},
      {"exactly 16,384 characters passes the form and fails decryption",
       with_stored("password_dpapi", std::string(16384, '0')), kUndecryptableMsg},
      {"blob changed near its end", with_stored("metadata_password_dpapi", tampered), kUndecryptableMsg},
      {"not a protected blob", with_stored("password_dpapi", "00112233445566778899aabbccddeeff"), kUndecryptableMsg},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_settings_file(c.file);
    // Filled with values that the files do not hold, so a partly applied load would be visible.
    // The assignment below happens only if load_settings returns.
    Settings caller = full_record();
    EXPECT_EQ(error_message([&] { caller = radio::load_settings(host_module_object()); }), c.message);
    EXPECT_EQ(caller, full_record());
  }
}

TEST_F(SettingsStoreTest, ProtectedPasswordsRoundTrip)
{
  // An empty password bypasses protection in both directions, which lets "" in the file stand for
  // "no password".
  EXPECT_EQ(radio::protect_secret(""), "");
  EXPECT_EQ(radio::unprotect_secret(""), "");
  // 8000 bytes leave 192 bytes for what protection adds before the blob passes the 8192-byte
  // reading limit, so this is a long password that still loads.
  const std::string long_password(8000, 'p');
  for (const std::string &password : {std::string("a"), std::string(kPassword), long_password}) {
    const std::string hex = radio::protect_secret(password);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(radio::unprotect_secret(hex), password);
  }
  // A blob over 8,192 bytes is written but not read back.
  const std::string too_long = radio::protect_secret(std::string(9000, 'p'));
  // 9000 bytes are already 18000 hex digits without any overhead, more than the 16384 allowed.
  // Checking the size first shows that the rejection below comes from the length.
  EXPECT_GT(too_long.size(), radio::kMaxSecretHexLength);
  EXPECT_EQ(error_message([&] { radio::unprotect_secret(too_long); }), kInvalidSecretMsg);
}

TEST_F(SettingsStoreTest, NoConfigurationPath)
{
  // Undoes the path that SetUp set. Both load and save must notice this before they touch any
  // file.
  host_set_config_dir(nullptr);
  Settings caller = full_record();
  EXPECT_EQ(error_message([&] { caller = radio::load_settings(host_module_object()); }), kNoPathMsg);
  EXPECT_EQ(error_message([&] { radio::save_settings(host_module_object(), caller); }), kNoPathMsg);
  EXPECT_EQ(caller, full_record());
  // An empty path must count as no path. Otherwise the file name would be joined to nothing and
  // could end up outside the configuration folder.
  host_set_config_dir("");
  EXPECT_EQ(error_message([&] { radio::load_settings(host_module_object()); }), kNoPathMsg);
  EXPECT_EQ(error_message([&] { radio::save_settings(host_module_object(), caller); }), kNoPathMsg);
}

TEST_F(SettingsStoreTest, SaveCreatesMissingFolders)
{
  // Three levels are missing below the temporary folder, so creating just the last one would not
  // be enough. The Japanese name also takes the path through the UTF-8 conversion.
  const std::wstring nested = config.path() + L"\\プロファイル\\obs-plugins\\tidecall";
  host_set_config_dir(radio::to_utf8(nested).c_str());
  // Makes sure that the folder is really absent; if it existed, the test would pass without any
  // folder being created.
  ASSERT_EQ(GetFileAttributesW(nested.c_str()), INVALID_FILE_ATTRIBUTES);
  radio::save_settings(host_module_object(), full_record());
  EXPECT_NE(GetFileAttributesW((nested + L"\\settings.json").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(radio::load_settings(host_module_object()), full_record());
}

TEST_F(SettingsStoreTest, FailedSaveRaisesAndKeepsThePreviousFile)
{
  Settings previous = full_record();
  previous.station = "previous";
  Settings next = full_record();
  next.station = "next";
  const std::wstring file = settings_file();
  // The host writes to this name first. Occupying it makes the save fail before settings.json
  // itself is replaced.
  const std::wstring temp = file + L".tmp";

  // A read-only folder or file would be the everyday cause, but Wine running as root writes
  // through both. A folder where the host's temporary file goes fails its write the same way.
  radio::save_settings(host_module_object(), previous);
  // Taken before the failure so that the file can be compared byte for byte afterwards, not just
  // by the settings it loads as.
  const std::string before = read_text(file);
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  EXPECT_EQ(error_message([&] { radio::save_settings(host_module_object(), next); }), kSaveFailedMsg);
  // The blocking folder must go before the second half, where the failure has to come from the
  // target path instead. RemoveDirectoryW also needs it to be empty, so this shows that nothing
  // was put inside.
  ASSERT_TRUE(RemoveDirectoryW(temp.c_str()));
  EXPECT_EQ(read_text(file), before);
  EXPECT_EQ(radio::load_settings(host_module_object()), previous);

  // The target path is a folder.
  ASSERT_TRUE(DeleteFileW(file.c_str()));
  // Here the temporary file can be written, but it cannot take the place of a folder. The caller
  // gets the same message as for a failed write.
  ASSERT_TRUE(CreateDirectoryW(file.c_str(), nullptr));
  EXPECT_EQ(error_message([&] { radio::save_settings(host_module_object(), next); }), kSaveFailedMsg);
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SettingsStoreTest, FolderThatCannotBeCreatedRaisesTheFileSystemError)
{
  // A regular file stands where a folder of the path should be.
  const std::wstring blocker = config.path() + L"\\blocker";
  ASSERT_TRUE(testing_support::write_file(blocker, "x"));
  const std::wstring folder = blocker + L"\\sub";
  host_set_config_dir(radio::to_utf8(folder).c_str());
  // Caught by hand because the test needs the error code and the path of the exception, while
  // error_message returns text alone.
  try {
    radio::save_settings(host_module_object(), full_record());
    // Without this line a save that raised nothing would leave the try block quietly and the test
    // would pass.
    ADD_FAILURE() << "save succeeded";
  } catch (const std::filesystem::filesystem_error &e) {
    EXPECT_TRUE(e.code()) << e.what();
    // The exception names the folder that was asked for, not the file blocking it further up. This
    // error reaches the caller as it is and is not turned into kSaveFailedMsg.
    EXPECT_EQ(e.path1(), std::filesystem::path(folder));
    EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
  }
  // The failed attempt must not replace or empty the file that stands in the way.
  EXPECT_EQ(read_text(blocker), "x");
}

// The real plug-in: a failed settings load does not stop the module from loading.
TEST_F(SettingsStoreTest, ModuleLoadsDespiteAFailedSettingsLoad)
{
  struct Case {
    const char *name;
    std::function<void()> prepare;
    const char *message; // what load_settings itself raises in the same situation
  };
  const Case cases[] = {
      {"corrupt settings.json", [&] { write_settings_file("{\"host\": [1, 2"); }, kUnreadableMsg},
      {"undecryptable password", [&] { write_settings_file(R"({"remember":true,"password_dpapi":"00ff00ff"})"); },
       kUndecryptableMsg},
      {"no configuration path", [] { host_set_config_dir(nullptr); }, kNoPathMsg},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, because a case may clear the path. The preparation below then
    // starts from the same state whatever ran before.
    host_set_config_dir(config.utf8().c_str());
    c.prepare();
    // Proves that the prepared state makes loading fail. Without this check the module could load
    // simply because nothing was wrong.
    EXPECT_EQ(error_message([] { radio::load_settings(host_module_object()); }), c.message);

    // Clears what earlier tests or cases registered, so that the count of one below comes from
    // this load.
    host_frontend_reset();
    host::PluginHost plugin;
    EXPECT_TRUE(plugin.load(testing_support::exe_dir() + L"tidecall.dll")) << plugin.error();
    // The Tools menu entry shows that the module got through its start-up and registered itself,
    // beyond the DLL merely being mapped.
    EXPECT_EQ(host_frontend_tools_item_count(), 1u);
    plugin.unload();
    host_frontend_reset();
  }
}

} // namespace

// The other servers: a "servers" array, passwords kept like the main server's.
TEST_F(SettingsStoreTest, OtherServersRoundTripWithTheirPasswordsKeptLikeTheMainOne)
{
  // One server with changed values and one that is switched off and otherwise mostly default. The
  // switched-off one must be saved too, password included, and keep its place in the list.
  radio::ServerSettings backup;
  backup.name = "予備サーバー";
  backup.host = "127.0.0.2";
  backup.password = "予備pass-9";
  backup.port = 8100;
  backup.source_port = 8105;
  backup.sid = 2;
  backup.bitrate = 128;
  backup.titles = false;
  radio::ServerSettings off;
  off.enabled = false;
  off.host = "directory.example";
  off.password = "dir-secret";

  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "remember on" : "remember off");
    Settings saved = full_record();
    saved.remember = remember;
    saved.servers = {backup, off};
    radio::save_settings(host_module_object(), saved);

    const std::string text = read_text(settings_file());
    for (const std::string &password : {backup.password, off.password})
      EXPECT_EQ(text.find(password), std::string::npos) << "a password in the clear";
    const auto json = nlohmann::ordered_json::parse(text);
    ASSERT_TRUE(json["servers"].is_array());
    // An ASSERT, because the lines below index both elements, and reading past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(json["servers"].size(), 2u);
    EXPECT_EQ(json["servers"][0]["host"], "127.0.0.2");
    EXPECT_EQ(json["servers"][0]["bitrate"], 128);
    EXPECT_EQ(json["servers"][1]["enabled"], false);

    Settings expected = saved;
    if (!remember) {
      expected.password.clear();
      expected.metadata_password.clear();
      // The remember setting of the main record governs these passwords as well. The servers
      // themselves stay in the list with their other fields.
      for (radio::ServerSettings &s : expected.servers)
        s.password.clear();
    }
    EXPECT_EQ(radio::load_settings(host_module_object()), expected);
  }

  // Without other servers the file has no "servers" key: a file of today.
  Settings single = full_record();
  // Overwrites the file that held two servers, so the check also shows that an old "servers" key
  // does not survive a save.
  radio::save_settings(host_module_object(), single);
  EXPECT_FALSE(nlohmann::ordered_json::parse(read_text(settings_file())).contains("servers"));
  EXPECT_EQ(radio::load_settings(host_module_object()).servers.size(), 0u);

  // A hand-written list longer than the four servers a broadcast can have: the first three count.
  write_settings_file(R"({"host":"a","servers":[{"host":"s1","port":1},{"host":"s2"},{"host":"s3"},{"host":"s4"}]})");
  const Settings loaded = radio::load_settings(host_module_object());
  // The main server takes one of the four places, so three others fit: s1 to s3 are kept in file
  // order, and s4 is dropped without an error.
  ASSERT_EQ(loaded.servers.size(), 3u);
  EXPECT_EQ(loaded.servers[0].host, "s1");
  EXPECT_EQ(loaded.servers[0].port, 1);
  EXPECT_EQ(loaded.servers[2].host, "s3");
}

// The server kind: Icecast's keys round-trip for the main server and each other server; a file
// without them (every file of today) is a SHOUTcast server with the Icecast defaults; a SHOUTcast
// record writes none of them.
TEST_F(SettingsStoreTest, ServerKindKeysRoundTripAndOldFilesStayShoutcast)
{
  Settings saved = full_record();
  saved.kind = radio::ServerKind::icecast;
  saved.mount = "/night";
  saved.user = "dj";
  saved.tls = true;
  radio::ServerSettings other;
  other.host = "127.0.0.3";
  // The colon must come back as part of the password and not be taken for a separator.
  other.password = "pw:with-colon";
  other.kind = radio::ServerKind::icecast;
  other.mount = "/backup";
  // The second entry is all defaults. It shows that the kind keys are decided per server, and that
  // an entry with an empty host is still kept in the list.
  saved.servers = {other, radio::ServerSettings{}};
  radio::save_settings(host_module_object(), saved);
  const auto json = nlohmann::ordered_json::parse(read_text(settings_file()));
  EXPECT_EQ(json["kind"], "icecast");
  EXPECT_EQ(json["mount"], "/night");
  EXPECT_EQ(json["user"], "dj");
  EXPECT_EQ(json["tls"], true);
  EXPECT_EQ(json["servers"][0]["kind"], "icecast");
  // The user was never set on this server, so this is the default. An Icecast server writes its
  // keys even where they hold default values.
  EXPECT_EQ(json["servers"][0]["user"], "source");
  EXPECT_FALSE(json["servers"][1].contains("kind")) << "a default SHOUTcast server writes no kind keys";
  EXPECT_EQ(radio::load_settings(host_module_object()), saved);

  // Has none of the kind keys, neither for the main server nor in the list. It also replaces the
  // Icecast file saved above, so nothing below can come from that one.
  write_settings_file(R"({"host":"a","port":8000,"servers":[{"host":"s1","port":1}]})");
  const Settings old = radio::load_settings(host_module_object());
  EXPECT_EQ(old.kind, radio::ServerKind::shoutcast);
  EXPECT_EQ(old.mount, "/live");
  EXPECT_EQ(old.user, "source");
  EXPECT_FALSE(old.tls);
  // at() throws when the list is empty, so a lost entry fails the test cleanly where [] would be
  // undefined.
  EXPECT_EQ(old.servers.at(0).kind, radio::ServerKind::shoutcast);
}
