// The property list view.
#include "sdklib/propertylist.h"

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

const char* SDKPropertyListC::SetString(int32_t id, const char* text) {
  SDKPropertyPairC* p = Find(m_lSection, SDKTextProperty(id), false);
  if (!p) return nullptr;
  const char* previous = reinterpret_cast<const char*>(p->value);
  p->value = reinterpret_cast<intptr_t>(text);
  return previous;
}

int32_t SDKPropertyListC::SetLong(int32_t id, int32_t value, bool reuse) {
  if (SDKPropertyPairC* p = Find(m_lSection, id, reuse)) p->value = value;
  return value;
}
