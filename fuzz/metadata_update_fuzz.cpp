// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the title update request path and the judgement of the server's reply.
// The path must keep every password and title byte inside its own query value (percent-decoding
// the values gives them back), and a reply is accepted exactly when its status is 200 and its
// body holds none of the refusal marks; a refusal carries one of the known messages.
//
// Input layout (FuzzedDataProvider): Stream ID, reply status, password, metadata password,
// title, then the rest as the reply body.

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "net/http_types.h"
#include "settings/settings.h"
#include "shoutcast/metadata_update.h"

namespace {

const char *const kRefused = "SHOUTcastが更新を拒否しました。更新用パスワード・SIDを確認してください。";
const char *const kRefusalMarks[] = {"invalid password", "unauthorized", "invalid stream", "error"};

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool unreserved(unsigned char c)
{
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes one query value written by the encoder: unreserved bytes and "%XX" (upper case) only.
std::string percent_decode(const std::string &value)
{
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      require(unreserved(static_cast<unsigned char>(value[i])), "only unreserved bytes stay as they are");
      bytes.push_back(value[i]);
      continue;
    }
    require(i + 2 < value.size(), "a complete escape");
    const int high = hex_value(value[i + 1]);
    const int low = hex_value(value[i + 2]);
    require(high >= 0 && low >= 0, "escapes use upper-case hex digits");
    bytes.push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return bytes;
}

std::string lower(std::string text)
{
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  FuzzedDataProvider input(data, size);
  radio::Settings settings;
  settings.sid = input.ConsumeIntegral<std::int32_t>();
  const std::int32_t status = input.ConsumeIntegral<std::int32_t>();
  settings.password = input.ConsumeRandomLengthString(600);
  settings.metadata_password = input.ConsumeRandomLengthString(600);
  const std::string title = input.ConsumeRandomLengthString(3000);
  const std::string body = input.ConsumeRemainingBytesAsString();

  const std::string path = radio::build_update_path(settings, title);
  const std::string head = "/admin.cgi?sid=" + std::to_string(settings.sid) + "&mode=updinfo&pass=";
  require(path.compare(0, head.size(), head) == 0, "the path starts with the script, Stream ID and mode");
  const std::size_t song = path.find("&song=", head.size());
  require(song != std::string::npos, "the title parameter is there");
  const std::string pass_value = path.substr(head.size(), song - head.size());
  const std::string song_value = path.substr(song + 6);
  const std::string &password = settings.metadata_password.empty() ? settings.password : settings.metadata_password;
  require(percent_decode(pass_value) == password, "the update password comes back from its value");
  require(percent_decode(song_value) == title, "the title comes back from its value");

  const radio::HttpReply reply{status, body};
  bool refused_body = false;
  for (const char *const mark : kRefusalMarks)
    refused_body = refused_body || lower(body).find(mark) != std::string::npos;
  try {
    radio::check_update_reply(reply);
    require(status == 200 && !refused_body, "only a 200 without a refusal mark is a success");
  } catch (const std::runtime_error &e) {
    const std::string message = e.what();
    if (status != 200) {
      require(message == "HTTP " + std::to_string(status) + "：接続先・認証・サーバー設定を確認してください。",
              "a status other than 200 carries the HTTP message");
    } else {
      require(refused_body, "a 200 is refused only for a refusal mark");
      require(message == kRefused, "a refusal carries the server's refusal message");
    }
  }
  return 0;
}
