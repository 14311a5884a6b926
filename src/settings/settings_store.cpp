#include "settings/settings_store.h"

namespace radio {

// Persistence is not wired in yet: the defaults are used.
Settings load_settings(obs_module *)
{
  return Settings();
}

} // namespace radio
