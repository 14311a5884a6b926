// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/broadcast_control.h"

#include "locale/text_error.h"

#include "plugin/plugin_state.h"

#include <obs-module.h>

#include <exception>
#include <string>

namespace radio {

namespace {

// Starts and stops the broadcast held in the shared PluginState. The started_by_obs_stream mark
// links the two directions: a successful start records whether OBS's stream caused it, and
// stop_with_obs_stream acts only on that mark. A failed start is caught here and ends as status
// text and a log line.
const char *origin_name(StartOrigin origin)
{
  return origin == StartOrigin::obs_stream ? "OBS stream" : "hotkey";
}

} // namespace

void start_with_saved_settings(StartOrigin start_origin)
{
  PluginState &state = plugin_state();
  Broadcaster *broadcaster = state.broadcaster.get();
  if (!broadcaster || broadcaster->stream.running || state.exiting)
    return;
  const char *origin = origin_name(start_origin);
  Wording error;
  try {
    broadcaster->start(state.saved_settings, state.lame_path);
    state.started_by_obs_stream = start_origin == StartOrigin::obs_stream;
    blog(LOG_INFO, "[tidecall] broadcast started (%s)", origin);
    return;
  } catch (const std::exception &e) {
    error = wording_of(e);
  } catch (...) {
    error = wording("Message.Unexpected");
  }
  // Written once start has thrown: the stop inside a failing start sets the idle status, which
  // would otherwise replace this message.
  broadcaster->stream.set_status(text("Stream.CannotStart", {error.user}));
  blog(LOG_WARNING, "[tidecall] broadcast not started (%s): %s", origin, error.log.c_str());
}

void stop_broadcast(const char *origin)
{
  PluginState &state = plugin_state();
  // A broadcast can have ended by itself with its thread not yet joined, so a joinable thread also
  // counts as something to stop.
  if (!state.broadcaster || (!state.broadcaster->stream.running && !state.broadcaster->stream_thread.joinable()))
    return; // nothing to stop: a start error on display stays
  const bool was_running = state.broadcaster->stream.running;
  state.broadcaster->stop();
  if (was_running)
    blog(LOG_INFO, "[tidecall] broadcast stopped (%s)", origin);
}

void stop_with_obs_stream()
{
  PluginState &state = plugin_state();
  if (!state.started_by_obs_stream)
    return; // started by hand, or nothing runs: OBS's stream has no say
  state.started_by_obs_stream = false;
  stop_broadcast(origin_name(StartOrigin::obs_stream));
}

} // namespace radio
