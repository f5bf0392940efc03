// The exports of tagtexts over the module's string table.
#include "tagtexts/tagtexts.h"

#include "tagtexts/tagparse.h"
#include "win32/module.h"
#include "win32/resource.h"

VYX_ORDINAL_TABLE({1, "TagInfoConstName"}, {2, "TagInfoCookieOfIndex"}, {3, "TagInfoCount"},
                  {4, "TagInfoInterp"}, {5, "TagInfoName"}, {6, "TagInfoNameOfCookie"},
                  {7, "TagInfoNameOfIndex"}, {8, "TagInfoType"});

namespace {

// One parse state for the module; callers take turns (see the header).
tagtexts::TagInfoState g_tagInfo;
int32_t g_tagTextLoads = 0;

// The module's own string table, read as written: the descriptions hold
// constant names and type words that callers compare, so they are not
// passed through the runtime's localisation.
int LoadTagText(uint16_t number, char* buffer, int size) {
  ++g_tagTextLoads;
  static HMODULE self = win32::moduleFromAddress(reinterpret_cast<const void*>(&LoadTagText));
  return LoadStringA(self, number, buffer, size);
}

tagtexts::TagInfoState& Read(int32_t tag) {
  tagtexts::ReadTagInfo(g_tagInfo, tag, LoadTagText);
  return g_tagInfo;
}

bool InRange(const tagtexts::TagInfoState& s, int32_t index) { return index >= 0 && index < s.count; }

}  // namespace

VYX_EXPORT const char* TagInfoConstName(int32_t tag) { return Read(tag).constName; }

VYX_EXPORT int32_t TagInfoCookieOfIndex(int32_t tag, int32_t index) {
  const auto& s = Read(tag);
  return InRange(s, index) ? s.pairs[index].value : 0;
}

VYX_EXPORT int32_t TagInfoCount(int32_t tag) { return Read(tag).count; }

VYX_EXPORT uint16_t TagInfoInterp(int32_t tag) { return Read(tag).interp; }

VYX_EXPORT const char* TagInfoName(int32_t tag) { return Read(tag).displayName; }

VYX_EXPORT const char* TagInfoNameOfCookie(int32_t tag, int32_t value) {
  const auto& s = Read(tag);
  for (int32_t i = 0; i < s.count; ++i)
    if (s.pairs[i].value == value) return s.pairs[i].name;
  return nullptr;
}

VYX_EXPORT const char* TagInfoNameOfIndex(int32_t tag, int32_t index) {
  const auto& s = Read(tag);
  return InRange(s, index) ? s.pairs[index].name : nullptr;
}

VYX_EXPORT uint16_t TagInfoType(int32_t tag) { return Read(tag).type; }

VYX_EXPORT int32_t TagInfoTestLoadCount() { return g_tagTextLoads; }
