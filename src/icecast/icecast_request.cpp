// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_request.h"

#include "net/base64.h"
#include "net/http_request.h"
#include "net/percent_encoding.h"

namespace radio {

namespace {

// Puts together the request heads as plain strings and sends nothing itself. The PUT and SOURCE
// forms share one builder and differ only in method, version and the Expect line, while title
// updates and other GETs go through build_icecast_get. Every head builder has the target validated
// first, because the mount, station and URL go into the text as they are.
std::string host_line(const IcecastTarget &target)
{
  return "Host: " + http_host_field(Endpoint{target.host, target.port}) + "\r\n";
}

// The mount goes into the request line unencoded, so validate() has to come first. The blank line
// at the end closes the head, and no length is announced for the MP3 that follows.
std::string source_request(const IcecastTarget &target, const char *method, const char *version, bool expect)
{
  target.validate();
  std::string request = std::string(method) + " " + target.mount + " " + version + "\r\n";
  request += host_line(target);
  request += "Authorization: " + icecast_authorization(target) + "\r\n";
  request += std::string("User-Agent: ") + kUserAgent + "\r\n";
  request += "Content-Type: audio/mpeg\r\n";
  request += "ice-name: " + target.station + "\r\n";
  request += "ice-url: " + target.url + "\r\n";
  request += "ice-public: 0\r\n";
  request +=
      "ice-audio-info: ice-bitrate=" + std::to_string(target.bitrate) + ";ice-channels=2;ice-samplerate=44100\r\n";
  if (expect)
    request += "Expect: 100-continue\r\n";
  request += "\r\n";
  return request;
}

} // namespace

std::string icecast_authorization(const IcecastTarget &target)
{
  // The first ":" divides user from password on the server's side, which is why validate() refuses
  // one in the user name but allows it in the password.
  return "Basic " + base64_encode(target.effective_user() + ":" + target.password);
}

std::string build_icecast_put(const IcecastTarget &target)
{
  return source_request(target, "PUT", "HTTP/1.1", true);
}

std::string build_icecast_source(const IcecastTarget &target)
{
  return source_request(target, "SOURCE", "HTTP/1.0", false);
}

std::string build_icecast_metadata_path(const IcecastTarget &target, const std::string &title)
{
  target.validate();
  // The title is free text that validate() never sees; encoding keeps a "&" or a space in it from
  // breaking up the query.
  return "/admin/metadata?mount=" + percent_encode(target.mount) + "&mode=updinfo&song=" + percent_encode(title) +
         "&charset=UTF-8";
}

std::string build_icecast_title_request(const IcecastTarget &target, const std::string &title)
{
  // Builds the complete request for each candidate title, so the size measured covers the
  // credentials, the host and the encoding. An "é", two bytes in UTF-8, takes six as "%C3%A9".
  const auto request = [&](const std::string &song) {
    return build_icecast_get(target, build_icecast_metadata_path(target, song), true);
  };
  return request(fit_title(title, kIcecastMaxHeadBytes, [&](const std::string &song) { return request(song).size(); }));
}

// The path goes in as given, so the caller must have encoded it already.
std::string build_icecast_get(const IcecastTarget &target, const std::string &path, bool with_credentials)
{
  target.validate();
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  request += host_line(target);
  if (with_credentials)
    request += "Authorization: " + icecast_authorization(target) + "\r\n";
  request += std::string("User-Agent: ") + kUserAgent + "\r\n";
  request += "Connection: close\r\n";
  request += "\r\n";
  return request;
}

} // namespace radio
