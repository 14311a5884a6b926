// SPDX-License-Identifier: GPL-2.0-or-later
// A title inside a request whose head a server reads only up to a limit. Pure; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace radio {

// The most bytes of a request head Icecast 2.4 reads, on its own title path and on the
// SHOUTcast-compatible /admin.cgi alike: a longer one is never answered.
inline constexpr std::size_t kMaxRequestHeadBytes = 4095;

// `title` when request_size(title) <= limit; else the longest start of it, cut between UTF-8
// characters, followed by "…", whose request_size is within limit ("…" alone when none is).
// request_size must grow with the title, as the size of a request that carries it encoded does.
std::string fit_title(const std::string &title, std::size_t limit,
                      const std::function<std::size_t(const std::string &)> &request_size);

} // namespace radio
