// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/activation_context.h"

namespace radio {

// Builds an activation context from a module's manifest resource and activates it for the life of
// a scope object, which must end on the same thread and before the context it was given.
ActivationContext::ActivationContext(HMODULE module)
{
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.hModule = module;
  request.lpResourceName = MAKEINTRESOURCEW(2);
  context_ = CreateActCtxW(&request);
}

ActivationContext::~ActivationContext()
{
  // CreateActCtxW reports failure as INVALID_HANDLE_VALUE, not null.
  if (valid())
    ReleaseActCtx(context_);
}

ScopedActivation::ScopedActivation(const ActivationContext &context)
{
  if (context.valid())
    active_ = ActivateActCtx(context.get(), &cookie_) != FALSE;
}

ScopedActivation::~ScopedActivation()
{
  // The cookie means something only after a successful activation.
  if (active_)
    DeactivateActCtx(0, cookie_);
}

} // namespace radio
