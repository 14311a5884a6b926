// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for libobs logging: keeps every line so that tests can read it back.
#include "host_control.h"

#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {
// Formats log messages, stores them with their level in one list and echoes them to stderr. The
// variadic entry forwards to the va_list one, so both take the same path; the functions that
// count, fetch and clear lines use the same mutex.
std::mutex log_mutex;
std::vector<std::pair<int, std::string>> log_lines;
} // namespace

extern "C" __declspec(dllexport) void blogva(int log_level, const char *format, va_list args)
{
  char buffer[4096];
  // Longer text is cut to 4095 bytes plus the terminator, in the stored line and the echo alike.
  vsnprintf(buffer, sizeof buffer, format, args);
  {
    // The lock ends before the stderr write, so lines logged by several threads at once may be
    // echoed in another order than they are stored.
    std::lock_guard<std::mutex> lock(log_mutex);
    log_lines.emplace_back(log_level, buffer);
  }
  fprintf(stderr, "[host log %d] %s\n", log_level, buffer);
}

extern "C" __declspec(dllexport) void blog(int log_level, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  blogva(log_level, format, args);
  va_end(args);
}

extern "C" {

size_t host_log_count(void)
{
  std::lock_guard<std::mutex> lock(log_mutex);
  return log_lines.size();
}

// Returns the line's level, or -1 when index is past the end; a null text or a zero size fetches
// the level alone.
int host_log_line(size_t index, char *text, size_t size)
{
  std::lock_guard<std::mutex> lock(log_mutex);
  if (index >= log_lines.size())
    return -1;
  if (text && size) {
    snprintf(text, size, "%s", log_lines[index].second.c_str());
  }
  return log_lines[index].first;
}

void host_log_clear(void)
{
  std::lock_guard<std::mutex> lock(log_mutex);
  log_lines.clear();
}

} // extern "C"
