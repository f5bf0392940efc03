// The document types of the two document dialogs, as the installed
// file-format libraries announce them through the file-format manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qorb/rttags.h"

namespace filedialogs {

inline constexpr size_t kMaxDocTypes = 20;
inline constexpr size_t kDocTextMax = 79;  // characters of a type's name or pattern
inline constexpr int32_t kAllFilesId = -1;

struct DocType {
  std::string name;
  std::string pattern;
  int32_t id = 0;       // the format id (the entry's open-mode value)
  int32_t library = 0;  // index of the library that announced it
};

// The first kMaxDocTypes entries of query kind `kind` (104 open, 101 save
// types) of every library of the query's format list, in announcement
// order, then sorted by name (byte order). Names and patterns longer than
// kDocTextMax characters are cut there.
std::vector<DocType> documentTypes(const VyxtQuery& query, int32_t kind);

// The filter text of the common dialog: "name", zero, "pattern", zero for
// each row, a final zero. With `allFiles` the text stays below 509 bytes:
// rows that would reach it are dropped from `rows` with every row after
// them, and the localised "All Files (*.*)" row (id -1, pattern "*.*") is
// added to both when it still fits.
std::string typeFilter(std::vector<DocType>& rows, bool allFiles);

}  // namespace filedialogs
