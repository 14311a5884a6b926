// SPDX-License-Identifier: GPL-2.0-or-later
// A socket's own address (IPv4 or IPv6), as getsockname gives it. A plain value.
#pragma once

#include <winsock2.h>

namespace radio {

struct SocketAddress {
  sockaddr_storage storage{};
  int length = 0;
};

} // namespace radio
