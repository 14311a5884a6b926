// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/lame_library.h"

#include "locale/text_error.h"

#include "settings/module_function.h"

#include <stdexcept>

namespace radio {

namespace {

// Loads the encoder library at run time and leaves either one configured encoder or nothing. load
// binds functions by name, creates the encoder, applies the settings and lets lame_init_params act
// on them; a throw on the way passes through release, which accepts a half-finished state.
constexpr DWORD kSearchDllDirThenDefault = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

using InitFn = lame_t (*)();
using SetterFn = int (*)(lame_t, int);
using InitParamsFn = int (*)(lame_t);

template <typename Fn>
Fn bind(HMODULE module, const char *name)
{
  const Fn function = module_function<Fn>(module, name);
  if (!function)
    throw TextError("Lame.MissingApi");
  return function;
}

} // namespace

void LameLibrary::load(const std::wstring &path, int bitrate)
{
  // Without this, a second load would overwrite the first one's handles and leak them.
  release();
  try {
    module = LoadLibraryExW(path.c_str(), nullptr, kSearchDllDirThenDefault);
    if (!module)
      throw TextError("Lame.NotLoaded");

    // Bound before lame_init runs, so that release can close the encoder if a later step throws.
    lame_close = bind<CloseFn>(module, "lame_close");
    lame_encode_buffer_interleaved_ieee_float = bind<EncodeFn>(module, "lame_encode_buffer_interleaved_ieee_float");

    encoder = bind<InitFn>(module, "lame_init")();
    if (!encoder)
      throw TextError("Lame.InitFailed");

    const struct {
      const char *name;
      int value;
    } setters[] = {
        {"lame_set_in_samplerate", 44100},
        {"lame_set_out_samplerate", 44100},
        {"lame_set_num_channels", 2},
        {"lame_set_brate", bitrate},
        {"lame_set_VBR", 0},
        {"lame_set_quality", 2},
        {"lame_set_bWriteVbrTag", 0},
    };
    for (const auto &setter : setters) {
      if (bind<SetterFn>(module, setter.name)(encoder, setter.value) < 0)
        throw TextError("Lame.ParamsFailed");
    }

    if (bind<InitParamsFn>(module, "lame_init_params")(encoder) < 0)
      throw TextError("Lame.BadSettings");
  } catch (...) {
    release();
    throw;
  }
}

void LameLibrary::release() noexcept
{
  // The encoder goes first because lame_close is code inside the module that FreeLibrary may
  // unmap. Nulling the members makes a repeated call harmless, as when the destructor follows a
  // failed load.
  if (encoder && lame_close)
    lame_close(encoder);
  encoder = nullptr;
  if (module)
    FreeLibrary(module);
  module = nullptr;
  lame_close = nullptr;
  lame_encode_buffer_interleaved_ieee_float = nullptr;
}

} // namespace radio
