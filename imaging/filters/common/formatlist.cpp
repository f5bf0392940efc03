/*
 * Fills a manager list, copies its entries into FormatEntry values and narrows them to the
 * identifiers held in tags. FormatEntries runs one query per library through QueryEntries and
 * joins the results. SelectedFormats returns pointers into the vector it is given, so that vector
 * must outlive the result unchanged.
 */
#include "formatlist.h"

#include <cstring>

namespace {

int32_t readLong(VyxInstanceStruct* inst, uint16_t tag, uint16_t index) {
  int32_t v = 0;
  if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&v)) < 0)
    return 0;
  return v;
}

}  // namespace

// Only entry is folded to upper case, so prefix must be written in upper case. A shorter entry
// stops at its terminator, which differs from the prefix character.
bool HasEntryPrefix(const char* entry, const char* prefix) {
  if (!entry) return false;
  for (size_t i = 0; prefix[i]; ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

int32_t MakeFormatList(int32_t* list, const char* entry, const char* prefix) {
  *list = 0;
  if (const int32_t r = VyxtListCreate(list); r < 0) return r;
  if (!HasEntryPrefix(entry, prefix)) return VyxtListFill(*list, "*");
  const std::string pattern = std::string(entry + std::strlen(prefix)) + "\\*";
  return VyxtListFill(*list, pattern.c_str());
}

std::vector<FormatEntry> QueryEntries(const VyxtQuery& query, int32_t kind) {
  std::vector<FormatEntry> out;
  int16_t count = 0;
  if (VyxtKindCount(&query, kind, &count) < 0) return out;
  for (int16_t i = 0; i < count; ++i) {
    char text[1024] = {};
    FormatEntry e;
    if (VyxtKindEntry(&query, kind, i, text, &e.id) < 0) continue;
    e.description = text;
    // Two strings lie back to back in text: with "TIFF" first, the pattern starts at offset 5.
    e.pattern = text + e.description.size() + 1;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<FormatEntry> FormatEntries(int32_t list, int32_t kind) {
  std::vector<FormatEntry> out;
  int32_t libraries = 0;
  VyxtListLibraryCount(list, &libraries);
  for (int32_t lib = 0; lib < libraries; ++lib) {
    VyxtQuery q{};
    q.list = list;
    q.library = lib;
    for (FormatEntry& e : QueryEntries(q, kind)) out.push_back(std::move(e));
  }
  return out;
}

std::vector<const FormatEntry*> SelectedFormats(VyxInstanceStruct* inst, const std::vector<FormatEntry>& all,
                                                uint16_t countTag, uint16_t idsTag) {
  std::vector<const FormatEntry*> listed;
  // A failed read also gives 0 and so selects every format.
  const int32_t count = readLong(inst, countTag, 0);
  if (count == 0) {
    for (const FormatEntry& e : all) listed.push_back(&e);
    return listed;
  }
  // The bound keeps the index within 16 bits. Unknown identifiers are skipped, repeated ones are
  // listed again, and a negative count lists nothing.
  for (int32_t i = 0; i < count && i < 0xFFFF; ++i) {
    const int32_t id = readLong(inst, idsTag, static_cast<uint16_t>(i));
    for (const FormatEntry& e : all)
      if (e.id == id) {
        listed.push_back(&e);
        break;
      }
  }
  return listed;
}
