// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/winsock_session.h"

#include "locale/text_error.h"

#include <winsock2.h>

#include <stdexcept>

namespace radio {

WinsockSession::WinsockSession(const char *failure_message)
{
  WSADATA data;
  // WSAStartup returns its error code directly. After this throw the destructor never runs, so no
  // unmatched WSACleanup follows.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    throw TextError(failure_message);
}

WinsockSession::~WinsockSession()
{
  WSACleanup();
}

} // namespace radio
