// SPDX-License-Identifier: GPL-2.0-or-later
// The UI driver's way onto the UI thread of the real OBS core's host.
#include "real_core.h"
#include "ui_thread.h"

namespace testing_support {

bool ui_thread_call(UiFunction function, void *context)
{
  realcore::RealCore *core = realcore::RealCore::current();
  return core && core->call([&] { function(context); });
}

bool ui_thread_post(UiFunction function, void *context)
{
  realcore::RealCore *core = realcore::RealCore::current();
  return core && core->post([function, context] { function(context); });
}

} // namespace testing_support
