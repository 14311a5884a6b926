// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/plugin_state.h"

namespace radio {

PluginState &plugin_state()
{
  // Destroyed at the module's static destruction: a broadcaster still held is stopped there.
  static PluginState state;
  return state;
}

} // namespace radio
