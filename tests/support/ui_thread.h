// SPDX-License-Identifier: GPL-2.0-or-later
// The host's user-interface thread as the UI driver reaches it. Two hosts provide it: the stand-in
// host (standin_host.cpp, in test_support) and the host of the real OBS core
// (tests/realcore_support, in test_support_realcore). Any thread.
#pragma once

namespace testing_support {

using UiFunction = void (*)(void *context);
// Runs `function(context)` on the UI thread and waits (also while a modal window runs there).
// False when the thread does not run.
bool ui_thread_call(UiFunction function, void *context);
// Queues `function(context)` on the UI thread and returns. False when the thread does not run.
bool ui_thread_post(UiFunction function, void *context);

} // namespace testing_support
