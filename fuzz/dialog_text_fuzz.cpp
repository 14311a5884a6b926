// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the dialog's reading of number fields and the port help under the port
// fields. A field reads only as optional white space, one optional sign and decimal digits up to
// the end, with a value from 0 to 2147483647; the help names the ports exactly when both fields
// read and give ports from 1 to 65535.
//
// Input layout: byte 0 picks the mode; in mode 0 the rest is a field's text as UTF-16 code
// units (little endian, as the dialog's edit controls hold it); in mode 1 the rest is two
// optional port values.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <string>

#include "locale_files.h"
#include "ui/dialog_text.h"

namespace {

const char *const kFallback =
    "有効なポート番号を入力してください。\n互換接続ポートが0の場合は、サーバーポート＋1に接続します。";

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// What a field must read as, worked out without the C library's number conversion.
std::optional<int32_t> expected_reading(const std::wstring &text)
{
  std::size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  if (i == text.size())
    return std::nullopt;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9')
      return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - L'0');
    if (magnitude > INT32_MAX)
      magnitude = uint64_t(INT32_MAX) + 1; // out of range whatever follows
  }
  if (magnitude > INT32_MAX || (negative && magnitude != 0))
    return std::nullopt;
  return static_cast<int32_t>(magnitude);
}

void check_reading(FuzzedDataProvider &input)
{
  std::wstring text;
  while (input.remaining_bytes() >= 2)
    text.push_back(static_cast<wchar_t>(input.ConsumeIntegral<uint16_t>()));
  const std::optional<int32_t> read = radio::parse_item_int(text);
  const std::optional<int32_t> expected = expected_reading(text);
  require(read.has_value() == expected.has_value(), "a field reads exactly when it is a number in range");
  if (read) {
    require(*read == *expected, "the value read is the number written");
  }
}

void check_port_help(FuzzedDataProvider &input)
{
  std::optional<int32_t> port, source_port;
  if (input.ConsumeBool())
    port = input.ConsumeIntegral<int32_t>();
  if (input.ConsumeBool())
    source_port = input.ConsumeIntegral<int32_t>();
  const std::string help = radio::port_help_text(port, source_port);

  bool valid = false;
  int64_t effective = 0;
  if (port && source_port) {
    effective = *source_port != 0 ? int64_t(*source_port) : int64_t(*port) + 1;
    valid = *port >= 1 && *port <= 65535 && *source_port >= 0 && effective >= 1 && effective <= 65535;
  }
  if (!valid) {
    require(help == kFallback, "fields that give no usable ports get the general help");
    return;
  }
  const std::string listen = "TCP " + std::to_string(*port) + " 番";
  require(help.find(listen) != std::string::npos, "the help names the listening port");
  if (effective != *port)
    require(help.find("TCP " + std::to_string(effective) + " 番（音声送信用）") != std::string::npos,
            "the help names the source port");
  else
    require(help.find("同じ番号") != std::string::npos, "one port for both is said so");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  testing_support::use_locale("ja-JP");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  if ((data[0] & 1) == 0)
    check_reading(input);
  else
    check_port_help(input);
  return 0;
}
