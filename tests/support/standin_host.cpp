// SPDX-License-Identifier: GPL-2.0-or-later
// The test support that belongs to the stand-in host (host/obs, host/frontend): its UI thread for
// the UI driver, reset_host, and the audio thread's end after the last test.
#include "host_control.h"
#include "test_support.h"
#include "ui_thread.h"

#include <gtest/gtest.h>

// Named in test_support's link options, so that every program of the stand-in host links this
// file, and with it the teardown below.
extern "C" {
int testing_support_standin_host = 1;
}

namespace testing_support {

namespace {
// Ends the stand-in host's audio thread after the last test, so that no thread of ours is left
// running when the program exits: Wine ends such threads with a signal in the middle of its
// exit path.
class HostAudioTeardown : public ::testing::Environment {
public:
  void TearDown() override { host_audio_stop(); }
};
[[maybe_unused]] ::testing::Environment *const host_audio_teardown =
    ::testing::AddGlobalTestEnvironment(new HostAudioTeardown);
} // namespace

bool ui_thread_call(UiFunction function, void *context)
{
  return host_ui_call(function, context) != 0;
}

bool ui_thread_post(UiFunction function, void *context)
{
  return host_ui_post(function, context) != 0;
}

void reset_host(const TempDir &config)
{
  host_frontend_reset();
  host_log_clear();
  host_audio_set_available(1);
  host_audio_set_refuse_connect(0);
  host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
  host_set_config_dir(config.utf8().c_str());
}

} // namespace testing_support
