// SPDX-License-Identifier: GPL-2.0-or-later
// A CSV file written row by row (RFC 4180 quoting), flushed after every row so that a run cut
// short still leaves every row it took. One thread only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace soak {

class CsvFile {
public:
  // Creates (or truncates) the file at `utf8_path` and writes the header row; ok() tells whether
  // the file could be opened.
  CsvFile(const std::string &utf8_path, const std::vector<std::string> &header);
  ~CsvFile();
  CsvFile(const CsvFile &) = delete;
  CsvFile &operator=(const CsvFile &) = delete;

  bool ok() const { return file_ != nullptr; }
  void row(const std::vector<std::string> &fields);

private:
  std::FILE *file_ = nullptr;
};

} // namespace soak
