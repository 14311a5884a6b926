// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of tidecall-host (the demo's host program): what the stand-in user types into
// the dialog, what the host plays, and where the program leaves its results.
#pragma once

#include <string>
#include <vector>

namespace demo {

struct Options {
  // Typed into the dialog as a user would.
  std::string host = "127.0.0.1";
  int port = 0;        // required
  int source_port = 0; // 0: port + 1
  int sid = 1;
  std::string password = "hackme";
  std::string station = "Tidecall デモ";
  int bitrate = 192;
  int track = 1;
  int now_playing_port = 0; // 0: metadata stays off
  std::string now_playing_host = "127.0.0.1";
  bool manual = false; // open the dialog, leave filling and clicking to the user

  // The host and the program itself.
  std::string mount = "/stream"; // the mount the listener reads
  std::string wav;               // empty: a 440 Hz sine
  double seconds = 0;            // 0: until Ctrl-C or the stop file
  std::string listen_url;
  std::string config_dir;   // empty: "tidecall-host-config" beside the program
  std::string program_data; // the real core: stands for %ProgramData% in the plug-in search path
  std::string screenshot;   // empty: no screenshot
  std::string stop_file;    // the program ends once this file exists
};

// Parses the arguments after the program name (UTF-8); false (with `error` set) on an unknown
// option, a missing value or a bad number.
bool parse_options(const std::vector<std::string> &args, Options &options, std::string &error);

const char *usage_text();

} // namespace demo
