// The property list view, and the built-in tables made from data.
#include "sdklib/propertylist.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>

SDKPropertyPairC* SDKFillPropertyTable(SDKPropertyPairC* pairs, int32_t section, const SDKPropertyEntryC* entries,
                                       size_t count) {
  pairs[0] = {SDK_PROP_SECTION, section};
  for (size_t i = 0; i < count; ++i) {
    const SDKPropertyEntryC& e = entries[i];
    if (e.text)
      pairs[i + 1] = {SDKTextProperty(e.id), reinterpret_cast<intptr_t>(e.text)};
    else
      pairs[i + 1] = {e.id, static_cast<intptr_t>(e.number)};
  }
  pairs[count + 1] = {SDK_PROP_END, 0};
  return pairs;
}

SDKPropertyPairC* SDKPropertyListC::Find(int32_t section, int32_t id, bool reuse) {
  if (!m_pPairs) return nullptr;
  int32_t current = -1;
  for (SDKPropertyPairC* p = m_pPairs; p->id != SDK_PROP_END; ++p) {
    if (p->id == SDK_PROP_SECTION)
      current = static_cast<int32_t>(p->value);
    else if (p->id == id && current == section)
      return p;
  }
  if (!reuse) return nullptr;
  current = -1;
  for (SDKPropertyPairC* p = m_pPairs; p->id != SDK_PROP_END; ++p) {
    if (p->id == SDK_PROP_SECTION) {
      current = static_cast<int32_t>(p->value);
    } else if (p->id == SDK_PROP_FREE && current == section) {
      p->id = id;
      return p;
    }
  }
  return nullptr;
}

const char* SDKPropertyListC::GetString(int32_t id, const char* fallback) {
  const SDKPropertyPairC* p = Find(m_lSection, SDKTextProperty(id), false);
  return p ? reinterpret_cast<const char*>(p->value) : fallback;
}

int32_t SDKPropertyListC::GetLong(int32_t id, int32_t fallback) {
  const SDKPropertyPairC* p = Find(m_lSection, id, false);
  return p ? static_cast<int32_t>(p->value) : fallback;
}

int32_t SDKPropertyListC::Remove(int32_t id) {
  if (SDKPropertyPairC* p = Find(m_lSection, id, false)) p->id = SDK_PROP_FREE;
  return 0;
}

namespace {

// The texts set into property tables. A table (a driver's built-in settings
// table lives as long as the process) and its readers keep the addresses of
// its texts, so a text set there is copied and kept for the process; each
// distinct text is kept once, however often it is set.
const char* KeptText(const char* text) {
  if (!text) return nullptr;
  static std::mutex lock;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard<std::mutex> held(lock);
  return texts.emplace(text).first->c_str();
}

}  // namespace

const char* SDKPropertyListC::SetString(int32_t id, const char* text) {
  SDKPropertyPairC* p = Find(m_lSection, SDKTextProperty(id), false);
  if (!p) return nullptr;
  const char* previous = reinterpret_cast<const char*>(p->value);
  p->value = reinterpret_cast<intptr_t>(KeptText(text));
  return previous;
}

int32_t SDKPropertyListC::SetLong(int32_t id, int32_t value, bool reuse) {
  if (SDKPropertyPairC* p = Find(m_lSection, id, reuse)) p->value = value;
  return value;
}
