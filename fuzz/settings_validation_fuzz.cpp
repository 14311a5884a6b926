// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the validation every start runs. Whatever the record holds, validation
// either accepts it or raises one of its messages; an accepted record has the properties the
// rest of the plug-in relies on (ports in range, a host without URL parts, clean texts within
// their lengths, a password without a colon, a known bitrate and track; for an Icecast server a
// mount that starts with "/" and can go on the request line, a user name without a colon).
//
// Input layout (FuzzedDataProvider): the numbers and flags, then the texts.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "icecast/icecast_texts.h"
#include "settings/settings.h"

namespace {

const char *const kMessages[] = {
    "サーバーはURLではなくホスト名またはIPを指定してください。",
    "ポート番号が範囲外です。互換接続ポートも確認してください。",
    "Stream IDまたは音声トラックが不正です。",
    "配信パスワードが空、長すぎる、または使用できない文字を含みます（コロン不可）。",
    "局名またはURLに使用できない文字が含まれます。",
    "Now PlayingのIPまたはホスト名を確認してください。",
    "Now Playingのポート番号は1〜65535で指定してください。",
    "Metadata更新用パスワードを確認してください。",
    "ビットレートは128/192/256/320から選択してください。",
};
// The Icecast source's checks, by their locale keys.
const char *const kIcecastKeys[] = {
    radio::icecast_text::kMountWithoutSlash, radio::icecast_text::kMountBadText, radio::icecast_text::kUserBadText,
    radio::icecast_text::kStationBadText,    radio::icecast_text::kPasswordBad,
};

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool clean(const std::string &text)
{
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      return false;
  }
  return true;
}

bool plain_host(const std::string &host)
{
  return !host.empty() && host.size() <= 253 && clean(host) && host.find_first_of(" /\\") == std::string::npos;
}

// Small numbers most of the time, so that the checks past the ports are reached often.
int32_t number(FuzzedDataProvider &input)
{
  return input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-2, 70000) : input.ConsumeIntegral<int32_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  FuzzedDataProvider input(data, size);
  radio::Settings s;
  s.port = number(input);
  s.source_port = number(input);
  s.sid = number(input);
  s.track = number(input);
  s.now_playing_port = number(input);
  s.bitrate = input.ConsumeBool() ? input.PickValueInArray({128, 192, 256, 320}) : number(input);
  s.reconnect = input.ConsumeBool();
  s.remember = input.ConsumeBool();
  s.metadata_enabled = input.ConsumeBool();
  s.kind = input.ConsumeBool() ? radio::ServerKind::icecast : radio::ServerKind::shoutcast;
  s.tls = input.ConsumeBool();
  s.mount = input.ConsumeRandomLengthString(300);
  s.user = input.ConsumeRandomLengthString(300);
  s.host = input.ConsumeRandomLengthString(300);
  s.password = input.ConsumeRandomLengthString(600);
  s.station = input.ConsumeRandomLengthString(600);
  s.url = input.ConsumeRandomLengthString(1100);
  s.now_playing_host = input.ConsumeRandomLengthString(300);
  s.metadata_password = input.ConsumeRemainingBytesAsString();

  const radio::Settings before = s;
  try {
    s.validate();
  } catch (const std::runtime_error &e) {
    bool known = false;
    for (const char *message : kMessages)
      known = known || std::string(e.what()) == message;
    for (const char *key : kIcecastKeys)
      known = known || std::string(e.what()) == radio::text(key);
    require(known, "a refusal carries one of the validation messages");
    require(s == before, "validation never changes the record");
    return 0;
  }
  require(s == before, "validation never changes the record");
  require(plain_host(s.host), "the server is a plain host name or IP");
  require(s.port >= 1 && s.port <= 65535, "the server port is a port");
  require(s.track >= 1 && s.track <= 6, "track in range");
  if (s.kind == radio::ServerKind::icecast) {
    require(!s.mount.empty() && s.mount[0] == '/' && s.mount.size() <= 255 &&
                s.mount.find_first_of(" ?#%") == std::string::npos && clean(s.mount),
            "the mount can go on the request line");
    for (char c : s.mount)
      require(static_cast<unsigned char>(c) < 0x80, "the mount is ASCII");
    require(clean(s.user) && s.user.find(':') == std::string::npos, "the user name can go into the credentials");
    require(!s.password.empty() && s.password.size() <= 512 && clean(s.password), "the password is clean");
  } else {
    require(s.effective_source_port() >= 1 && s.effective_source_port() <= 65535, "the source port is a port");
    require(s.sid >= 1, "Stream ID in range");
    require(!s.password.empty() && s.password.size() <= 512 && clean(s.password) &&
                s.password.find(':') == std::string::npos,
            "the password can go on the source login line");
  }
  require(clean(s.station) && clean(s.url) && s.station.size() <= 512 && s.url.size() <= 1024,
          "station and URL can go into header lines");
  require(s.bitrate == 128 || s.bitrate == 192 || s.bitrate == 256 || s.bitrate == 320, "a known bitrate");
  if (s.metadata_enabled) {
    require(plain_host(s.now_playing_host), "Now Playing is a plain host name or IP");
    require(s.now_playing_port >= 1 && s.now_playing_port <= 65535, "the Now Playing port is a port");
    require(s.metadata_password.size() <= 512 && clean(s.metadata_password), "the update password is clean");
  }
  return 0;
}
