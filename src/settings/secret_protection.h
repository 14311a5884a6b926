// SPDX-License-Identifier: GPL-2.0-or-later
// Stored passwords: encrypted with the Windows data protection API for the current Windows user
// and kept as lowercase hex text. The plain password never leaves memory.
// Any thread; no shared state.
#pragma once

#include <string>

namespace radio {

// The hex text of the protected form of a UTF-8 password; empty for an empty password (nothing
// is encrypted). Raises std::runtime_error "パスワードを暗号化できません。".
std::string protect_secret(const std::string &password);

// The UTF-8 password back from text made by protect_secret; empty for empty text. Raises
// std::runtime_error "保存パスワードが不正です。" for malformed text (checked before any
// decryption) and "保存パスワードを復号できません。同じWindowsユーザーで再入力してください。" when the
// blob does not decrypt for this user.
std::string unprotect_secret(const std::string &hex);

} // namespace radio
