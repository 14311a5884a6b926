// SPDX-License-Identifier: GPL-2.0-or-later
// Typed look-up of a function exported by a loaded module.
#pragma once

#include <windows.h>

namespace radio {

// The export `name` of `module` as a pointer of type Fn; nullptr when the module is null or
// does not export the name. Any thread.
template <typename Fn>
Fn module_function(HMODULE module, const char *name)
{
  const FARPROC address = module ? GetProcAddress(module, name) : nullptr;
  // Through a generic function pointer: FARPROC and Fn have different signatures.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

} // namespace radio
