// SPDX-License-Identifier: GPL-2.0-or-later
// The exact bytes Tidecall sends to an Icecast 2 server: the source request (HTTP/1.1 PUT, or the
// legacy SOURCE form), a title update and the public status request. Each validates the target
// first (its error passes through). Pure; safe on any thread.
#pragma once

#include "icecast/icecast_target.h"
#include "net/http_types.h"
#include "net/title_fit.h"

#include <cstddef>
#include <string>

namespace radio {

// "PUT <mount> HTTP/1.1" with Host, Authorization: Basic, User-Agent, Content-Type: audio/mpeg,
// ice-name, ice-url, ice-public: 0, ice-audio-info and Expect: 100-continue, each line ending
// in CR LF, then the blank line.
std::string build_icecast_put(const IcecastTarget &target);

// "SOURCE <mount> HTTP/1.0" with the same fields but no Expect: the form older servers take.
std::string build_icecast_source(const IcecastTarget &target);

// "/admin/metadata?mount=" + encoded mount + "&mode=updinfo&song=" + encoded title +
// "&charset=UTF-8" (percent_encode).
std::string build_icecast_metadata_path(const IcecastTarget &target, const std::string &title);

// The most bytes of a request head Icecast 2.4 reads: a longer one is never answered.
inline constexpr std::size_t kIcecastMaxHeadBytes = kMaxRequestHeadBytes;

// The title update's whole request: build_icecast_get of build_icecast_metadata_path with the
// credentials. A title that would make it longer than kIcecastMaxHeadBytes is cut, at a
// character, and ends in "…".
std::string build_icecast_title_request(const IcecastTarget &target, const std::string &title);

// A GET of `path` with Host, the source's Authorization: Basic when `with_credentials`,
// User-Agent and Connection: close.
std::string build_icecast_get(const IcecastTarget &target, const std::string &path, bool with_credentials);

// The Authorization field's value: "Basic " + base64(user ":" password).
std::string icecast_authorization(const IcecastTarget &target);

} // namespace radio
