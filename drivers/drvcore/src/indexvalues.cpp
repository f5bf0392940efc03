// The document and page index values that the indexing pages show for
// each of the seven levels, the explanation of the indexing mode, and
// which image-address tags the settings files keep.
#include <cstdint>

#include "drvcore/driver.h"
#include "sdklib/stdtags.h"

namespace {

// Whether level n (1 to 7) ends a page: its page patch flag is set and the
// indexing mode has documents of several sheets (2 and up).
bool PagePatch(SDK_DRIVERC& d, int level) {
  SDKTagLongC* const flags[] = {&d.m_PagePatch1, &d.m_PagePatch2, &d.m_PagePatch3, &d.m_PagePatch4,
                                &d.m_PagePatch5, &d.m_PagePatch6, &d.m_PagePatch7};
  return flags[level - 1]->GetValue() != 0 && d.m_IAEnable.GetValue() > 1;
}

// Each level reads the level before it through that tag's own read, so
// every read computes the chain anew from the counters. The document index
// starts from IndexPageCounter and the page index from IndexDocCounter.
int32_t DocIndex(SDK_DRIVERC& d, int level) {
  SDKTagLongC* const before[] = {nullptr,       &d.m_DocIndex1, &d.m_DocIndex2, &d.m_DocIndex3,
                                 &d.m_DocIndex4, &d.m_DocIndex5, &d.m_DocIndex6};
  const int32_t start = level == 1 ? d.m_IndexPageCounter.GetValue() : before[level - 1]->GetValue();
  return PagePatch(d, level) ? start + 1 : start;
}

int32_t PageIndex(SDK_DRIVERC& d, int level) {
  SDKTagLongC* const before[] = {nullptr,        &d.m_PageIndex1, &d.m_PageIndex2, &d.m_PageIndex3,
                                 &d.m_PageIndex4, &d.m_PageIndex5, &d.m_PageIndex6};
  if (PagePatch(d, level)) return 0;
  return level == 1 ? d.m_IndexDocCounter.GetValue() : before[level - 1]->GetValue() + 1;
}

}  // namespace

int32_t SDK_DRIVERC::DocIndex1C::GetLong(int32_t) { return DocIndex(*m_pOwner, 1); }
int32_t SDK_DRIVERC::DocIndex2C::GetLong(int32_t) { return DocIndex(*m_pOwner, 2); }
int32_t SDK_DRIVERC::DocIndex3C::GetLong(int32_t) { return DocIndex(*m_pOwner, 3); }
int32_t SDK_DRIVERC::DocIndex4C::GetLong(int32_t) { return DocIndex(*m_pOwner, 4); }
int32_t SDK_DRIVERC::DocIndex5C::GetLong(int32_t) { return DocIndex(*m_pOwner, 5); }
int32_t SDK_DRIVERC::DocIndex6C::GetLong(int32_t) { return DocIndex(*m_pOwner, 6); }
int32_t SDK_DRIVERC::DocIndex7C::GetLong(int32_t) { return DocIndex(*m_pOwner, 7); }

int32_t SDK_DRIVERC::PageIndex1C::GetLong(int32_t) { return PageIndex(*m_pOwner, 1); }
int32_t SDK_DRIVERC::PageIndex2C::GetLong(int32_t) { return PageIndex(*m_pOwner, 2); }
int32_t SDK_DRIVERC::PageIndex3C::GetLong(int32_t) { return PageIndex(*m_pOwner, 3); }
int32_t SDK_DRIVERC::PageIndex4C::GetLong(int32_t) { return PageIndex(*m_pOwner, 4); }
int32_t SDK_DRIVERC::PageIndex5C::GetLong(int32_t) { return PageIndex(*m_pOwner, 5); }
int32_t SDK_DRIVERC::PageIndex6C::GetLong(int32_t) { return PageIndex(*m_pOwner, 6); }
int32_t SDK_DRIVERC::PageIndex7C::GetLong(int32_t) { return PageIndex(*m_pOwner, 7); }

// The explanation of the indexing mode from the driver's string table
// (545 single sheets, 546 multiple sheets, 547 DCN/DLN/Bates numbering and
// image address), localised; the empty text without indexing.
//
// Decision: the loaded text is kept in a 256-byte buffer of the calling
// thread, not one of the process, so that two threads asking at once do
// not write into each other's text.
const char* SDK_DRIVERC::IndexModeMsgC::GetAscii() {
  const int32_t mode = m_pOwner->m_IAEnable.GetValue();
  if (mode == 0) return "";
  const uint32_t id = mode == 1 ? 545 : mode == 2 ? 546 : 547;
  thread_local char text[256];
  if (m_pOwner->LoadString(id, text, sizeof text) <= 0) text[0] = 0;
  return SDKLocalisedText(text, m_pOwner);
}

// --- Saved ---------------------------------------------------------------------------------------

// The indexing mode is kept for a scanner with image address or document
// indexing; the image-address set-up only for one with image address.
bool SDK_DRIVERC::IAEnableC::IsSaved() {
  return m_pOwner->SupportsImageAddress() || m_pOwner->SupportsDocumentIndexing();
}

#define DRVCORE_IMAGE_ADDRESS_SAVED(Tag) \
  bool SDK_DRIVERC::Tag##C::IsSaved() { return m_pOwner->SupportsImageAddress(); }
DRVCORE_IMAGE_ADDRESS_SAVED(IACounterLevel1)
DRVCORE_IMAGE_ADDRESS_SAVED(IACounterLevel2)
DRVCORE_IMAGE_ADDRESS_SAVED(IACounterLevel3)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldALevel)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldAWidth)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldBLevel)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldBWidth)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldCLevel)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldCWidth)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldDLevel)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFieldDWidth)
DRVCORE_IMAGE_ADDRESS_SAVED(IAFormat)
DRVCORE_IMAGE_ADDRESS_SAVED(IALevelToFollow1)
DRVCORE_IMAGE_ADDRESS_SAVED(IALevelToFollow2)
DRVCORE_IMAGE_ADDRESS_SAVED(IALevelToFollow3)
#undef DRVCORE_IMAGE_ADDRESS_SAVED
