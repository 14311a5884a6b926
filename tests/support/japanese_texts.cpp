// SPDX-License-Identifier: GPL-2.0-or-later
// Every test program starts with the plug-in's Japanese texts (the source tree's ja-JP.ini), as a
// Japanese OBS gives them to the plug-in: the code under test words its messages through the
// locale files, and the tests check the words the streamer sees. A test that wants another
// language, or the host's own lookup, installs it (use_locale, set_host_locale).
#include "locale_files.h"

// Named by the link options of the test programs, so that the linker keeps this file (and the
// installation below) although nothing else refers to it.
extern "C" {
int testing_support_japanese_texts = 0;
}

namespace {

const bool installed = [] {
  testing_support::use_locale("ja-JP");
  return true;
}();

} // namespace
