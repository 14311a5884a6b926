// SPDX-License-Identifier: GPL-2.0-or-later
// Texts and helpers shared by the streaming tests.
#pragma once

#include "fake_peer.h"
#include "net/tcp_connection.h"
#include "stream_harness.h"
#include "test_support.h"

#include <host_control.h>

#include <chrono>
#include <string>

namespace stream_test {

using namespace std::chrono_literals;
namespace peer = testing_support::peer;

inline const std::string kCannotConnect = "接続できません。互換接続ポートとファイアウォールを確認してください。";
inline const std::string kRejected = "認証が拒否されました。配信パスワード・Stream IDを確認してください。";
inline const std::string kSendStalled = "送信が停止しました。ネットワークまたはサーバーを確認してください。";
inline const std::string kOverflow = "送信が追いつかないため再接続します（音声バッファ超過）。";
inline const std::string kEncodeFailed = "MP3エンコードに失敗しました。";
inline const std::string kCannotLoad =
    "MP3エンコーダーを読み込めません。プラグインと同じフォルダーのlibmp3lame.dll（64bit）を確認してください。";
inline const std::string kMissingApi = "LAME DLLのAPIが不足しています。64bit libmp3lame DLLを確認してください。";

inline std::string retry(const std::string &message, int seconds)
{
  return message + " / " + std::to_string(seconds) + "秒後に再接続";
}

inline std::string connecting(int port)
{
  return "接続中…（互換接続ポート " + std::to_string(port) + "）";
}

inline std::wstring real_lame()
{
  return testing_support::exe_dir() + L"libmp3lame.dll";
}

// Login and reply of a peer that accepts the source, up to the end of the stream headers.
inline std::vector<testing_support::PeerStep> accepting_login()
{
  return {peer::accept(), peer::read_until("\r\n"), peer::send("OK2\r\nicy-caps:11\r\n\r\n"),
          peer::read_until("\r\n\r\n")};
}

inline std::vector<testing_support::PeerStep> operator+(std::vector<testing_support::PeerStep> a,
                                                        const std::vector<testing_support::PeerStep> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The host stand-in plays a 1 kHz sine at `speed` times real time.
inline void play_sine(double speed = 1.0)
{
  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(speed);
}

// Makes the client's send buffer small, so that a peer that stops reading blocks it quickly.
inline void small_send_buffer(radio::StreamTiming &timing)
{
  timing.on_connected = [](radio::TcpConnection &c) {
    int bytes = 4096;
    setsockopt(c.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
  };
}

} // namespace stream_test
