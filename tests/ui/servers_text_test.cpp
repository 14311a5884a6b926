// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of the other servers' list and the summary line under the main status.
#include "ui/servers_text.h"

#include "locale_files.h"

#include <gtest/gtest.h>

namespace {

using radio::ServerRowState;

// Sets no locale itself: the Japanese texts expected here hold only while ja-JP is the active one.
TEST(ServersText, StateColumnAndSummary)
{
  const std::string error = "接続できません。互換接続ポートとファイアウォールを確認してください。";
  EXPECT_EQ(radio::server_state_text(ServerRowState::streaming, "", 0), "配信中");
  // The seconds appear only while waiting, with the last error in brackets after them; an empty
  // error, as in the next check, drops the brackets too.
  EXPECT_EQ(radio::server_state_text(ServerRowState::waiting, error, 3), "3秒後に再接続（" + error + "）");
  EXPECT_EQ(radio::server_state_text(ServerRowState::waiting, "", 16), "16秒後に再接続");
  EXPECT_EQ(radio::server_state_text(ServerRowState::failed, error, 0), error);
  // The same error that makes up the whole text for a failed row is passed here and must not show
  // once the row is stopped.
  EXPECT_EQ(radio::server_state_text(ServerRowState::stopped, error, 0), "停止中");
  EXPECT_EQ(radio::server_state_text(ServerRowState::disabled, "", 0), "無効");
  EXPECT_EQ(radio::server_bitrate_text(320), "320 kbps");
  // No figures gives an empty text, not a zero; of the pair 7 and 9, just the first is shown.
  EXPECT_EQ(radio::server_listeners_text(std::nullopt), "");
  EXPECT_EQ(radio::server_listeners_text(radio::ListenerFigures{7, 9}), "7");
  EXPECT_EQ(radio::other_servers_summary(2, 3), "他の配信先：2/3 配信中");
}

TEST(ServersText, InEnglish)
{
  // The locale is shared by the whole process, so it must be switched before the first text is
  // asked for.
  testing_support::use_locale("en-US");
  const std::string error = "Cannot connect. Check the source port and the firewall.";
  EXPECT_EQ(radio::server_state_text(ServerRowState::streaming, "", 0), "On air");
  EXPECT_EQ(radio::server_state_text(ServerRowState::waiting, error, 3), "Reconnecting in 3 s (" + error + ")");
  EXPECT_EQ(radio::server_state_text(ServerRowState::waiting, "", 16), "Reconnecting in 16 s");
  EXPECT_EQ(radio::server_state_text(ServerRowState::stopped, error, 0), "Stopped");
  EXPECT_EQ(radio::server_state_text(ServerRowState::disabled, "", 0), "Disabled");
  EXPECT_EQ(radio::other_servers_summary(2, 3), "Other servers: 2/3 on air");
  // Back to Japanese for tests that run later in this process; the EXPECT checks above don't end
  // the test when they fail, so this line is still reached.
  testing_support::use_locale("ja-JP");
}

} // namespace
