// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/archive_folder.h"

#include "settings/text_convert.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace radio {

// Resolves the archive folder at each call: a folder named in the settings wins, otherwise a
// subfolder of the user's Music folder is used.
std::string default_archive_folder()
{
  PWSTR music = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Music, KF_FLAG_DEFAULT, nullptr, &music)) && music)
    folder = to_utf8(std::wstring(music) + L"\\Tidecall");
  // Runs on failure too; CoTaskMemFree accepts null.
  CoTaskMemFree(music);
  return folder;
}

std::string archive_folder_in_use(const Settings &settings)
{
  return settings.archive_folder.empty() ? default_archive_folder() : settings.archive_folder;
}

} // namespace radio
