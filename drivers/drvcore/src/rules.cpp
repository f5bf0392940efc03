// The hand-written parts of the tag rules: the driver predicates that only
// rule cells of catalogue.tags ask, and the flags the rules read that a
// tag's value access keeps.
#include "drvcore/driver.h"

bool SDK_DRIVERC::HasStampGraphics() const { return m_pStampGraphics && m_pStampGraphics->GetCount() > 0; }

// IAEnable's indexing flag: whether the value last read or set is one of
// the document-indexing modes 1 to 3 (single-sheet, multiple-sheet,
// DCN/DLN/Bates). Rules ask it instead of reading IAEnable again.
namespace {
uint8_t IndexingFlagOf(int32_t value) { return value >= 1 && value <= 3 ? 1 : 0; }
}  // namespace

int32_t SDK_DRIVERC::IAEnableC::GetLong(int32_t element) {
  const int32_t value = SDKTagLongC::GetLong(element);
  m_bIndexing = IndexingFlagOf(value);
  return value;
}

void SDK_DRIVERC::IAEnableC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  m_bIndexing = IndexingFlagOf(value);
}

bool SDK_DRIVERC::IAEnableC::IsIndexingActive() { return m_bIndexing != 0; }
