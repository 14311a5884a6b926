// SPDX-License-Identifier: GPL-2.0-or-later
// The module's own activation context, from its embedded manifest (resource 2): windows created
// while it is active get Common Controls version 6, whatever the host's executable declares.
// Use on the thread that creates the windows; copying is deleted.
#pragma once

#include <windows.h>

namespace radio {

// The context of `module`'s manifest resource 2; invalid when the module has none.
class ActivationContext {
public:
  explicit ActivationContext(HMODULE module);
  ~ActivationContext();
  ActivationContext(const ActivationContext &) = delete;
  ActivationContext &operator=(const ActivationContext &) = delete;
  bool valid() const { return context_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return context_; }

private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// Activates a context on the calling thread for its own lifetime (nothing when it is invalid).
class ScopedActivation {
public:
  explicit ScopedActivation(const ActivationContext &context);
  ~ScopedActivation();
  ScopedActivation(const ScopedActivation &) = delete;
  ScopedActivation &operator=(const ScopedActivation &) = delete;

private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

} // namespace radio
