// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's user-visible texts by key, from its locale files (data/locale/<language>.ini),
// and the filling of their numbered places ("%1", "%2", ...). Pure logic: no Windows header, so
// it also builds natively.
//
// The host's log is in English whatever the user's language, as OBS's own lines are: log_text()
// words a key through a second lookup, the English file's.
//
// Threads: set_text_lookup and set_log_text_lookup are called on the host's user-interface thread
// at load and unload, before and after any text is asked for; text() and log_text() may then be
// called from any thread.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

namespace radio {

// Answers the text of `key`, or null when there is none. At run time: the host's obs_module_text
// through the plug-in's module locale.
using TextLookup = const char *(*)(const char *key);

// Installs the lookup (null: none; every text is then its key).
void set_text_lookup(TextLookup lookup);

// The text of `key`; the key itself when the lookup has none.
std::string text(const char *key);

// Installs the English lookup of the host's log (null: none; every log text is then its key).
void set_log_text_lookup(TextLookup lookup);

// The English text of `key` for the host's log; the key itself when the lookup has none.
std::string log_text(const char *key);

// log_text(key) filled with the arguments.
std::string log_text(const char *key, std::initializer_list<std::string> arguments);

// `pattern` with "%1" .. "%9" replaced by the arguments in order; a place without an argument,
// and any other "%", stays as it is.
std::string fill_text(const std::string &pattern, std::initializer_list<std::string> arguments);

// text(key) filled with the arguments.
std::string text(const char *key, std::initializer_list<std::string> arguments);

// A locale file's entries, read as the host reads them: one Key="text" per line, "#" starts a
// comment line, and in the text \n, \t, \r and \" stand for a line feed, tab, carriage return
// and quote. Later keys replace earlier ones.
std::map<std::string, std::string> parse_locale_file(const std::string &content);

} // namespace radio
