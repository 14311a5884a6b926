// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/endpoint.h"

#include "locale/text_error.h"

#include "settings/host_text.h"

#include <stdexcept>

namespace radio {

namespace {

const char *const kBadEndpoint = "NowPlaying.BadEndpoint";

// Beyond the settings' host rule: no query, fragment or user part may ride along.
const char *const kAlsoForbidden = "?#@";

} // namespace

Endpoint make_endpoint(const std::string &host, int port)
{
  if (!is_valid_host_text(host, kAlsoForbidden)) {
    throw TextError(kBadEndpoint);
  }
  if (port < 1 || port > 65535) {
    throw TextError(kBadEndpoint);
  }
  Endpoint endpoint;
  endpoint.host = host;
  if (host.front() == '[' && host.back() == ']') {
    endpoint.host = host.substr(1, host.size() - 2);
    // "[]" names no host at all.
    if (endpoint.host.empty()) {
      throw TextError(kBadEndpoint);
    }
  }
  endpoint.port = port;
  return endpoint;
}

} // namespace radio
