// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/archive_status.h"

#include "settings/text_convert.h"

namespace radio {

const char *archive_failure_text(ArchiveFailure failure)
{
  switch (failure) {
  case ArchiveFailure::folder:
    return "MP3の保存先フォルダーを作成できません。";
  case ArchiveFailure::create:
    return "MP3ファイルを作成できません。";
  case ArchiveFailure::behind:
    return "MP3ファイルへの書き込みが追いつきません。";
  case ArchiveFailure::none:
  case ArchiveFailure::write:
    break;
  }
  return "MP3ファイルに書き込めません。空き容量・保存先フォルダー・アクセス権を確認してください。";
}

std::string archive_status_text(const ArchiveFacts &facts, bool broadcasting)
{
  const std::string name = to_utf8(facts.file_name);
  switch (facts.phase) {
  case ArchiveFacts::Phase::off:
    break;
  case ArchiveFacts::Phase::preparing:
    return "MP3保存: 準備中";
  case ArchiveFacts::Phase::writing:
    return "MP3保存中: " + name;
  case ArchiveFacts::Phase::finishing:
    return "MP3保存: ファイルを閉じています: " + name;
  case ArchiveFacts::Phase::finished:
    return "MP3保存済み: " + name;
  case ArchiveFacts::Phase::nothing_sent:
    return "MP3保存: 送信した音声がないため、ファイルは作りませんでした";
  case ArchiveFacts::Phase::failed:
    return std::string(broadcasting ? "MP3保存を停止しました（配信は継続）: " : "MP3保存を停止しました: ") +
           archive_failure_text(facts.failure);
  }
  return kArchiveOffStatus;
}

} // namespace radio
