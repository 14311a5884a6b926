// SPDX-License-Identifier: GPL-2.0-or-later
// The archive's facts (shoutcast/archive_writer.h) in the user's words: the dialog's status line
// and the reason of a failure. Any thread.
#pragma once

#include "locale/locale_text.h"
#include "shoutcast/archive_writer.h"

#include <string>

namespace radio {

// Key of the status line while the archive is off.
inline constexpr const char *const kArchiveOffStatus = "Archive.Off";

// The reason of a failure, as the status line gives it (the user's language).
std::string archive_failure_text(ArchiveFailure failure);
// The reason of a failure in the host's log (English, as every log line).
const char *archive_failure_log_text(ArchiveFailure failure);

// The archive's status line. `broadcasting`: whether the broadcast still runs, which a failure's
// line says ("（配信は継続）") only while it is true.
std::string archive_status_text(const ArchiveFacts &facts, bool broadcasting);

} // namespace radio
