#include "net/http_request.h"

#include <stdexcept>

namespace radio {

namespace {

const char* const kBadEndpoint = "Now Playingの接続先が不正です。";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

Endpoint make_endpoint(const std::string& host, int port) {
    if (host.empty() || host.size() > 253) {
        throw std::runtime_error(kBadEndpoint);
    }
    for (char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            throw std::runtime_error(kBadEndpoint);
        }
    }
    // No scheme, path, query, fragment or user part may ride along.
    if (host.find_first_of(" /\\\t?#@") != std::string::npos) {
        throw std::runtime_error(kBadEndpoint);
    }
    if (port < 1 || port > 65535) {
        throw std::runtime_error(kBadEndpoint);
    }
    Endpoint endpoint;
    endpoint.host = host;
    if (host.front() == '[' && host.back() == ']') {
        endpoint.host = host.substr(1, host.size() - 2);
        // "[]" names no host at all.
        if (endpoint.host.empty()) {
            throw std::runtime_error(kBadEndpoint);
        }
    }
    endpoint.port = port;
    return endpoint;
}

std::string percent_encode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string require_http_ok(const HttpReply& reply) {
    if (reply.status != 200) {
        throw std::runtime_error("HTTP " + std::to_string(reply.status) +
                                 "：接続先・認証・サーバー設定を確認してください。");
    }
    return reply.body;
}

std::string build_http_request(const Endpoint& endpoint, const std::string& method,
                               const std::string& path, const std::string& body) {
    const bool ipv6_literal = endpoint.host.find(':') != std::string::npos;
    std::string request;
    request.reserve(256 + path.size() + body.size());
    request += method + " " + path + " HTTP/1.1\r\n";
    request += "Host: ";
    request += ipv6_literal ? "[" + endpoint.host + "]" : endpoint.host;
    request += ":" + std::to_string(endpoint.port) + "\r\n";
    request += "Connection: close\r\n";
    request += "Accept-Encoding: identity\r\n";
    request += "User-Agent: Tidecall/0.2.0\r\n";
    if (method == "POST") {
        request += "Content-Type: text/plain;charset=UTF-8\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n";
    request += body;
    return request;
}

}  // namespace radio
