// SPDX-License-Identifier: GPL-2.0-or-later
#include "demo_options.h"

#include <cerrno>
#include <cstdlib>

namespace demo {

namespace {

// Turns command-line arguments into an Options struct, or into an error text for the caller to
// print. The parser walks the arguments in pairs of option and value, and passes numeric values
// through two helpers that write their output only when the whole text is a number in range.
// Options that are not given keep the values the struct came with, and the port is checked last
// because it has no usable default.
bool to_int(const std::string &text, int low, int high, int &out)
{
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high)
    return false;
  out = int(value);
  return true;
}

bool to_seconds(const std::string &text, double &out)
{
  if (text.empty())
    return false;
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Written as !(value >= 0) so that NaN, for which every ordered comparison is false, is rejected
  // too. The upper bound is 365 days, or 31536000 seconds, which also rules out infinity.
  if (*end != '\0' || !(value >= 0) || value > 86400.0 * 365)
    return false;
  out = value;
  return true;
}

} // namespace

const char *usage_text()
{
  return "usage: tidecall-host.exe --port N [--host H] [--source-port N] [--sid N] [--password P]\n"
         "         [--station NAME] [--bitrate N] [--track N] [--now-playing-port N] [--now-playing-host H]\n"
         "         [--manual] [--mount M] [--wav FILE] [--seconds N] [--listen-url URL]\n"
         "         [--config-dir DIR] [--program-data DIR] [--screenshot FILE.png] [--stop-file FILE]\n";
}

// Values are stored as they are met, so after a failure the struct may hold the options that came
// before the bad one. A repeated option overwrites its earlier value.
bool parse_options(const std::vector<std::string> &args, Options &o, std::string &error)
{
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--manual") {
      o.manual = true;
      continue;
    }
    // Reached only by arguments other than --manual, which was handled above because it takes no
    // value. A final "--port" gives "--port needs a value", while a final "abc" gives "unknown
    // argument abc".
    if (i + 1 >= args.size()) {
      error = arg.compare(0, 2, "--") == 0 ? arg + " needs a value" : "unknown argument " + arg;
      return false;
    }
    // Advances the loop index as well, so the value is not read again as an option. It is taken
    // even if it starts with dashes: "--host --port" sets the host to "--port".
    const std::string &value = args[++i];
    bool ok = true;
    if (arg == "--host")
      o.host = value;
    else if (arg == "--port")
      ok = to_int(value, 1, 65535, o.port);
    else if (arg == "--source-port")
      ok = to_int(value, 0, 65535, o.source_port);
    else if (arg == "--sid")
      ok = to_int(value, 1, 2147483647, o.sid);
    else if (arg == "--password")
      o.password = value;
    else if (arg == "--station")
      o.station = value;
    else if (arg == "--bitrate")
      ok = to_int(value, 1, 100000, o.bitrate);
    else if (arg == "--track")
      ok = to_int(value, 1, 6, o.track);
    else if (arg == "--now-playing-port")
      ok = to_int(value, 0, 65535, o.now_playing_port);
    else if (arg == "--now-playing-host")
      o.now_playing_host = value;
    else if (arg == "--mount")
      o.mount = value;
    else if (arg == "--wav")
      o.wav = value;
    else if (arg == "--seconds")
      ok = to_seconds(value, o.seconds);
    else if (arg == "--listen-url")
      o.listen_url = value;
    else if (arg == "--config-dir")
      o.config_dir = value;
    else if (arg == "--program-data")
      o.program_data = value;
    else if (arg == "--screenshot")
      o.screenshot = value;
    else if (arg == "--stop-file")
      o.stop_file = value;
    else {
      error = "unknown argument " + arg;
      return false;
    }
    if (!ok) {
      error = "bad value for " + arg + ": " + value;
      return false;
    }
  }
  // Zero can only mean that the option was not given, since the range check above starts at 1.
  if (o.port == 0) {
    error = "--port is required";
    return false;
  }
  return true;
}

} // namespace demo
