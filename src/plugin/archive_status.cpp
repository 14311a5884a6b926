// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/archive_status.h"

#include "locale/locale_text.h"

#include "settings/text_convert.h"

namespace radio {

// Turns the archive's phase and failure codes into words, in the user's language for the status
// line and in fixed English for the log. A failed phase nests the reason from archive_failure_text
// inside its own sentence, while the log wording is chosen separately by a parallel switch. No
// state is kept here.
std::string archive_failure_text(ArchiveFailure failure)
{
  switch (failure) {
  case ArchiveFailure::folder:
    return text("Archive.FolderFailed");
  case ArchiveFailure::create:
    return text("Archive.CreateFailed");
  case ArchiveFailure::behind:
    return text("Archive.Behind");
  // `none` shares the general write message, so a caller that passes it still gets a usable
  // sentence.
  case ArchiveFailure::none:
  case ArchiveFailure::write:
    break;
  }
  return text("Archive.WriteFailed");
}

// Returns string literals, so the pointer stays valid for good and needs no freeing.
const char *archive_failure_log_text(ArchiveFailure failure)
{
  switch (failure) {
  case ArchiveFailure::folder:
    return "cannot create the folder";
  case ArchiveFailure::create:
    return "cannot create the file";
  case ArchiveFailure::behind:
    return "writing fell behind the stream";
  case ArchiveFailure::none:
  case ArchiveFailure::write:
    break;
  }
  return "cannot write the file (free space, folder, access rights?)";
}

std::string archive_status_text(const ArchiveFacts &facts, bool broadcasting)
{
  const std::string name = to_utf8(facts.file_name);
  switch (facts.phase) {
  case ArchiveFacts::Phase::off:
    break;
  case ArchiveFacts::Phase::preparing:
    return text("Archive.Preparing");
  case ArchiveFacts::Phase::writing:
    return text("Archive.Writing", {name});
  case ArchiveFacts::Phase::finishing:
    return text("Archive.Finishing", {name});
  case ArchiveFacts::Phase::finished:
    return text("Archive.Finished", {name});
  case ArchiveFacts::Phase::nothing_sent:
    return text("Archive.NothingSent");
  case ArchiveFacts::Phase::failed:
    // With failure `folder` during a broadcast, the text of Archive.FolderFailed becomes the
    // argument of Archive.StoppedBroadcasting.
    return text(broadcasting ? "Archive.StoppedBroadcasting" : "Archive.Stopped",
                {archive_failure_text(facts.failure)});
  }
  return text(kArchiveOffStatus);
}

} // namespace radio
