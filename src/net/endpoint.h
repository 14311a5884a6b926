// SPDX-License-Identifier: GPL-2.0-or-later
// The check of a host and port typed by the user, made into an endpoint. Pure; safe on any
// thread.
#pragma once

#include <string>

#include "net/http_types.h"

namespace radio {

// Checks a host text and port typed by the user and makes an endpoint of
// them. The host must be 1 to 253 bytes, without control bytes (below 0x20,
// or 0x7F), spaces, TABs or any of / \ ? # @; the port must be 1 to 65535.
// Brackets around an IPv6 literal ("[::1]") are removed.
// Throws std::runtime_error("Now Playingの接続先が不正です。") otherwise,
// for every caller alike.
Endpoint make_endpoint(const std::string &host, int port);

} // namespace radio
