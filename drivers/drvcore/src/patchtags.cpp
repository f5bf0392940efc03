// The patch readers, the toggle patch and the transfer patch: the name-only
// tags that the property pages bind (PatchReader1 to PatchReader4,
// TogglePatch, PatchTLevel2, PatchTLevel3) turned into the numbered tags
// that applications address and the image-address set-up reads
// (PatchReader, ControlSheet, TogglePatchEffect, PatchCodeTransferDefinition);
// and which of the patch types 10 to 15 the settings files keep.
#include <cstdint>

#include "drvcore/driver.h"

// --- Patch readers -----------------------------------------------------------------------------

// The readers in use, one bit each (0x1 reader 1 to 0x8 reader 4); higher
// bits are dropped.
void SDK_DRIVERC::PatchReaderC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value & 0xF);
}

namespace {

// A reader's switch stores its value, then sets or clears its bit in
// PatchReader (every element, through its gate; no bypass test).
void SetReaderBit(SDK_DRIVERC& d, int32_t bit, int32_t value) {
  const int32_t readers = d.m_PatchReader.GetValue();
  d.m_PatchReader = value != 0 ? readers | bit : readers & ~bit;
}

}  // namespace

void SDK_DRIVERC::PatchReader1C::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SetReaderBit(*m_pOwner, 0x1, value);
}
void SDK_DRIVERC::PatchReader2C::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SetReaderBit(*m_pOwner, 0x2, value);
}
void SDK_DRIVERC::PatchReader3C::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SetReaderBit(*m_pOwner, 0x4, value);
}
void SDK_DRIVERC::PatchReader4C::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SetReaderBit(*m_pOwner, 0x8, value);
}

// --- Toggle patch ------------------------------------------------------------------------------

// 0 off, 1 same side, 3 both sides, read from ControlSheet (0 none, 2 toggle
// patch) and TogglePatchEffect (0 same side, 1 both sides). The tag keeps no
// value of its own.
int32_t SDK_DRIVERC::TogglePatchC::GetLong(int32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_ControlSheet.GetValue() == 0) return 0;
  switch (d.m_TogglePatchEffect.GetValue()) {
    case 0:
      return 1;
    case 1:
      return 3;
    default:
      return 0;
  }
}

// Any value other than 0 and 3 is taken as the same side.
void SDK_DRIVERC::TogglePatchC::SetLong(int32_t, int32_t value) {
  SDK_DRIVERC& d = *m_pOwner;
  if (value == 0) {
    d.m_ControlSheet = 0;
    return;
  }
  d.m_ControlSheet = 2;
  d.m_TogglePatchEffect = value == 3 ? 1 : 0;
}

// --- Transfer patch ----------------------------------------------------------------------------

// The image-address level that the transfer patch (patch type T) belongs
// to: 2, else 3, else none.
int32_t SDK_DRIVERC::PatchCodeTransferDefinitionC::GetLong(int32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_PatchTLevel2.GetValue() != 0) return 2;
  if (d.m_PatchTLevel3.GetValue() != 0) return 3;
  return 0;
}

namespace {

// In a driver dialog the two levels exclude each other, and patch type T
// (code 11) stays selected while one of them is on: switching a level on
// switches the other off and adds code 11, switching it off removes code
// 11. Outside a dialog (applications' tag messages, settings files) only the
// value is stored.
//
// Decision: the flag that stops a level's coupling from running again while
// it runs is a member of the level's tag, so per driver object.
void CoupleLevel(SDK_DRIVERC& d, bool& coupling, SDKTagBaseC& other, int32_t value) {
  if (coupling || !d.IsDialogActive()) return;
  struct Raised {
    bool& flag;
    explicit Raised(bool& f) : flag(f) { flag = true; }
    ~Raised() { flag = false; }
  } raised(coupling);
  if (value != 0) {
    other.SetLong(0, 0);
    d.m_BarCodeType.Add(11);
  } else {
    d.m_BarCodeType.Remove(11);
  }
}

}  // namespace

void SDK_DRIVERC::PatchTLevel2C::SetLong(int32_t element, int32_t value) {
  CoupleLevel(*m_pOwner, m_bCoupling, m_pOwner->m_PatchTLevel3, value);
  SDKTagLongC::SetLong(element, value);
}

void SDK_DRIVERC::PatchTLevel3C::SetLong(int32_t element, int32_t value) {
  CoupleLevel(*m_pOwner, m_bCoupling, m_pOwner->m_PatchTLevel2, value);
  SDKTagLongC::SetLong(element, value);
}

// --- Saved patch types -------------------------------------------------------------------------

// Settings files keep a patch type's action only for a scanner that knows
// the patch type.
bool SDK_DRIVERC::Patch10C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kPatchType10); }
bool SDK_DRIVERC::Patch11C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kPatchType11); }
bool SDK_DRIVERC::Patch12C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kPatchType12); }
bool SDK_DRIVERC::Patch13C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kPatchType13); }
bool SDK_DRIVERC::Patch14C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kPatchType14); }
bool SDK_DRIVERC::Patch15C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kPatchType15); }
