// SPDX-License-Identifier: GPL-2.0-or-later
// The test support that belongs to the stand-in host (host/obs, host/frontend): its UI thread for
// the UI driver, reset_host, and the audio thread's end after the last test.
#include "host_control.h"
#include "test_support.h"
#include "ui_thread.h"

#include "locale/locale_text.h"
#include "settings/text_convert.h"

#include <gtest/gtest.h>
#include <obs-module.h>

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

namespace {
// The texts of the plug-in code linked into the test program, read through the stand-in's module
// locale functions as the plug-in reads them through the host's. UI thread or test thread, never
// while a text is being read.
lookup_t *linked_locale = nullptr;
const char *linked_text(const char *key)
{
  const char *out = nullptr;
  return text_lookup_getstr(linked_locale, key, &out) ? out : nullptr;
}
} // namespace

void set_host_locale(const char *language)
{
  host_set_locale(language);
  radio::set_text_lookup(nullptr);
  if (linked_locale)
    text_lookup_destroy(linked_locale);
  linked_locale = obs_module_load_locale(host_module_object(), "en-US", language);
  radio::set_text_lookup(&linked_text);
}

void reset_host(const TempDir &config)
{
  // The build's data folder of the plug-in, as OBS's install tree has it beside bin/.
  host_set_module_data_dir(radio::to_utf8(exe_dir() + L"..\\data\\obs-plugins\\tidecall").c_str());
  set_host_locale("ja-JP");
  host_frontend_reset();
  host_log_clear();
  host_audio_set_available(1);
  host_audio_set_refuse_connect(0);
  host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
  host_set_config_dir(config.utf8().c_str());
}

} // namespace testing_support
