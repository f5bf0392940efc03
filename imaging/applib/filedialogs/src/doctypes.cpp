/*
 * Builds the type list of a document dialog in two steps. documentTypes asks the format manager
 * about each library in turn and gathers name, pattern and id rows; typeFilter turns those rows
 * into the zero-separated text the common dialog reads. Both keep one rule: row i of the vector is
 * entry i + 1 of the filter, so a chosen type can be looked up by its index.
 */
#include "doctypes.h"

#include <algorithm>
#include <cstring>

#include "runtime.h"

namespace filedialogs {
namespace {

// Room for an entry's text: its description, a zero, its pattern and a
// zero. The manager writes the whole text; entries are short texts of the
// format libraries.
constexpr size_t kEntryTextSize = 2048;
constexpr size_t kFilterLimit = 509;

}  // namespace

std::vector<DocType> documentTypes(const VyxtQuery& base, int32_t kind) {
  std::vector<DocType> rows;
  const Runtime* rt = runtime();
  if (!rt) return rows;
  int32_t libraries = 0;
  if (rt->libraryCount(base.list, &libraries) < 0) return rows;
  std::vector<char> text(kEntryTextSize);
  for (int32_t library = 0; library < libraries && rows.size() < kMaxDocTypes; ++library) {
    VyxtQuery query = base;
    query.library = library;
    int16_t count = 0;
    if (rt->kindCount(&query, kind, &count) < 0) continue;
    for (int32_t i = 0; i < count && rows.size() < kMaxDocTypes; ++i) {
      // Cleared each time, so a short entry shows no remains of the one before.
      std::fill(text.begin(), text.end(), '\0');
      int32_t id = 0;
      if (rt->kindEntry(&query, kind, i, text.data(), &id) < 0) continue;
      const char* name = text.data();
      const size_t nameLength = strnlen(name, text.size() - 1);
      if (nameLength == 0) continue;  // an empty name would end the filter text
      const char* pattern = name + nameLength + 1;
      DocType row;
      row.name.assign(name, std::min(nameLength, kDocTextMax));
      row.pattern.assign(pattern, std::min(strnlen(pattern, text.size() - nameLength - 2), kDocTextMax));
      row.id = id;
      row.library = library;
      rows.push_back(std::move(row));
    }
  }
  // The limit was applied above, so sorting orders the first 20 announced and does not choose
  // among all; equal names keep announcement order.
  std::stable_sort(rows.begin(), rows.end(), [](const DocType& a, const DocType& b) { return a.name < b.name; });
  return rows;
}

std::string typeFilter(std::vector<DocType>& rows, bool allFiles) {
  std::string filter;
  size_t kept = 0;
  for (const DocType& row : rows) {
    const size_t grown = filter.size() + row.name.size() + row.pattern.size() + 2;
    // The extra 1 is the final zero: grown 507 passes, 508 stops the loop.
    if (allFiles && grown + 1 >= kFilterLimit) break;
    filter += row.name;
    filter += '\0';
    filter += row.pattern;
    filter += '\0';
    ++kept;
  }
  rows.resize(kept);
  if (allFiles) {
    DocType all;
    all.name = localised("All Files (*.*)");
    all.pattern = "*.*";
    all.id = kAllFilesId;
    all.library = -1;
    // The English row needs 15 + 3 + 2 bytes and the final zero, so it fits after at most 487
    // bytes.
    if (filter.size() + all.name.size() + all.pattern.size() + 2 + 1 < kFilterLimit) {
      filter += all.name;
      filter += '\0';
      filter += all.pattern;
      filter += '\0';
      rows.push_back(std::move(all));
    }
  }
  filter += '\0';
  return filter;
}

}  // namespace filedialogs
