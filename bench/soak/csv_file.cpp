// SPDX-License-Identifier: GPL-2.0-or-later
#include "csv_file.h"

#include "settings/text_convert.h"

namespace soak {

CsvFile::CsvFile(const std::string &utf8_path, const std::vector<std::string> &header)
{
  // Binary mode keeps the "\r\n" that row() writes from turning into "\r\r\n".
  file_ = _wfopen(radio::to_wide(utf8_path).c_str(), L"wb");
  if (file_)
    row(header);
}

CsvFile::~CsvFile()
{
  if (file_)
    std::fclose(file_);
}

void CsvFile::row(const std::vector<std::string> &fields)
{
  // After a failed open, rows are silently discarded.
  if (!file_)
    return;
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i)
      line += ',';
    const std::string &field = fields[i];
    // Only a field holding a comma, quote, CR or LF is quoted, with inner quotes doubled: a"b is
    // written as "a""b".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      line += field;
      continue;
    }
    line += '"';
    for (const char c : field) {
      if (c == '"')
        line += '"';
      line += c;
    }
    line += '"';
  }
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

} // namespace soak
