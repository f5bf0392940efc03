// The process's registry of the docked panels of the next property sheet:
// entries in registration order with ids by side (top 11 upward, left 21,
// right 31, bottom 41); the sheet's first page takes them and empties it.
#pragma once

#include <cstdint>

#include "sdklib/panels.h"

class SDKPanelRegistryC {
 public:
  static SDKPanelRegistryC& Instance();
  // Appends a copy of the record; its id (counter of its side + 10 x side +
  // 11, written into the record) is answered. An eleventh panel of a side
  // takes the next side's first id, as the id rule gives it.
  int32_t Register(SDKPanelRecordC* record);
  // Frees the entries and zeroes the counters and the total.
  void Clear();
  ~SDKPanelRegistryC() { Clear(); }

  SDKPanelEntryC* First() const { return m_pFirst; }
  int32_t Total() const { return m_lTotal; }
  int32_t Count(int32_t side) const { return m_lCounts[side & 3]; }

 private:
  SDKPanelEntryC* m_pFirst = nullptr;
  int32_t m_lCounts[4] = {};
  int32_t m_lTotal = 0;
};
