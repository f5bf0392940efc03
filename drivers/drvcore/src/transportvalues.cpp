// The values of the transport and standard-word settings that do more than
// store themselves: the property mode kept in configsettings.xml, the page
// sizes that follow the longest document, the pages on demand, the
// scanner's connection, and the interface standard's time-out, batch count
// and lamp settings as views of the driver's enable and value pairs.
#include "drvcore/driver.h"

namespace {

// The standard word of an enable tag and its value tag: the value while
// enabled, else 0.
int32_t StandardWord(SDKTagLongC& enable, SDKTagLongC& value) {
  return enable.GetValue() != 0 ? value.GetValue() : 0;
}

// 0 switches the pair off and keeps the value; any other value switches it
// on and becomes the value (raised to lowest first).
void SetStandardWord(SDKTagLongC& enable, SDKTagLongC& value, int32_t word, int32_t lowest) {
  if (word == 0) {
    enable.SetLongAllElements(0);
    return;
  }
  enable.SetLongAllElements(1);
  value.SetLongAllElements(word < lowest ? lowest : word);
}

}  // namespace

// While a driver dialog runs, the choice of basic (0) or advanced
// properties is kept for the next session in configsettings.xml; a tag
// message outside a dialog stores the value alone.
void SDK_DRIVERC::UsePropertiesC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.IsDialogActive()) return;
  d.GetConfigSettings().basic = value == 0 ? 1 : 0;
  d.WriteConfigSettings();
}

// The page sizes offered end at the new longest document.
void SDK_DRIVERC::LongestDocumentC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
  m_pOwner->FilterPageSizes(SDKRatC(num, den));
}

// Pages are delivered as they are scanned ahead, else one at a time.
int32_t SDK_DRIVERC::PageOnDemandC::GetLong(int32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  return d.m_ScanAhead.GetValue() != 0 ? d.m_ScanAheadMaxPages.GetValue() : 1;
}

// Asks the scanner on each read.
int32_t SDK_DRIVERC::ScannerConnectedC::GetLong(int32_t) { return m_pOwner->IsDeviceOnline() ? 1 : 0; }

int32_t SDK_DRIVERC::QorbADFTimeoutC::GetLong(int32_t) {
  return StandardWord(m_pOwner->m_TransportTimeoutEnable, m_pOwner->m_TransportTimeout);
}
// The scanner takes no time-out below 5 seconds.
void SDK_DRIVERC::QorbADFTimeoutC::SetLong(int32_t, int32_t value) {
  SetStandardWord(m_pOwner->m_TransportTimeoutEnable, m_pOwner->m_TransportTimeout, value, 5);
}

int32_t SDK_DRIVERC::QorbBatchCountC::GetLong(int32_t) {
  return StandardWord(m_pOwner->m_BatchCodeEnable, m_pOwner->m_BatchCodePageCount);
}
void SDK_DRIVERC::QorbBatchCountC::SetLong(int32_t, int32_t value) {
  SetStandardWord(m_pOwner->m_BatchCodeEnable, m_pOwner->m_BatchCodePageCount, value, INT32_MIN);
}

int32_t SDK_DRIVERC::QorbLampTimeoutC::GetLong(int32_t) {
  return StandardWord(m_pOwner->m_LampTimeoutEnable, m_pOwner->m_LampTimeout);
}
void SDK_DRIVERC::QorbLampTimeoutC::SetLong(int32_t, int32_t value) {
  SetStandardWord(m_pOwner->m_LampTimeoutEnable, m_pOwner->m_LampTimeout, value, INT32_MIN);
}

// --- LongestDocument's text ------------------------------------------------------------------

// Decision: the text lives in a 64-byte buffer of the calling thread, valid
// until that thread's next call.
const char* SDK_DRIVERC::LongestDocumentC::GetValueText(int32_t, uint32_t) {
  static thread_local char text[64];
  return m_pOwner->FormatUnits(text, sizeof text, GetValue());
}

void SDK_DRIVERC::LongestDocumentC::SetValueText(const char* text, uint32_t) {
  SDKRatC inches;
  m_pOwner->ParseUnits(text, &inches);
  LongestDocumentC::SetRational(0, inches.num, inches.den);
}
