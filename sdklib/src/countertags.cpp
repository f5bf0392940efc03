// The counter messages: the sequential counter and the three image-address
// counter levels as one text of decimal numbers joined by commas, read before
// a batch and written back after a restart.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "win32/sync.h"

namespace {

// The waits on a running scan batch: 500 ms each, at most ten.
constexpr DWORD kBusyWaitMs = 500;
constexpr int32_t kBusyWaits = 10;

void Append(std::string& text, int32_t value) {
  char number[16];
  std::snprintf(number, sizeof number, "%d,", static_cast<int>(value));
  text += number;
}

// The decimal value at p (leading digits as strtol reads them; none gives 0)
// and p moved to the character after the next ',' (or to the end).
int32_t ReadNumber(const char*& p) {
  const int32_t value = static_cast<int32_t>(std::strtol(p, nullptr, 10));
  const char* comma = std::strchr(p, ',');
  p = comma ? comma + 1 : p + std::strlen(p);
  return value;
}

}  // namespace

void SDKDriverBaseC::GetCounterTags(intptr_t lParam1, char* buffer) {
  if (!m_pSupportsCounterTagsTag) throw VYX_ERR_PARAM;
  std::string text;
  if (m_pSupportsCounterTagsTag->GetLong(0) == 1) {
    // The counters of the last page delivered, as the next page would carry them.
    if (m_pSequentialCounterTag) Append(text, m_lCounterValues[0] + 1);
    if (m_pIACounterLevel1Tag) {
      Append(text, m_lCounterValues[1] + 1);
      Append(text, m_lCounterValues[2]);
      Append(text, m_lCounterValues[3]);
    }
  } else {
    // The counter tags themselves, once a running batch has ended (or after
    // five seconds, whatever the batch then does).
    for (int32_t i = 0; i < kBusyWaits && m_bScanBusy; ++i) Sleep(kBusyWaitMs);
    if (m_pSequentialCounterTag) Append(text, m_pSequentialCounterTag->GetLong(0));
    if (m_pIACounterLevel1Tag) {
      Append(text, m_pIACounterLevel1Tag->GetLong(0));
      if (m_pIACounterLevel2Tag) Append(text, m_pIACounterLevel2Tag->GetLong(0));
      if (m_pIACounterLevel3Tag) Append(text, m_pIACounterLevel3Tag->GetLong(0));
    }
  }
  if (!text.empty()) text.pop_back();
  if (!buffer) return;
  const size_t size = static_cast<uint16_t>(lParam1 & 0xffff);
  if (size == 0) return;
  if (text.size() + 1 > size) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void SDKDriverBaseC::SetCounterTags(const char* text) {
  if (!m_pSupportsCounterTagsTag) throw VYX_ERR_PARAM;
  for (int32_t waits = 0; m_bScanBusy; ++waits) {
    if (waits == kBusyWaits) throw VYX_ERR_PARAM;
    Sleep(kBusyWaitMs);
  }
  if (m_pSupportsCounterTagsTag->GetLong(0) == 0) return;
  const char* p = text ? text : "";
  if (m_pSequentialCounterTag && *p) m_pSequentialCounterTag->SetLong(0, ReadNumber(p));
  if (!m_pIACounterLevel1Tag || !*p) return;
  m_pIACounterLevel1Tag->SetLong(0, ReadNumber(p));
  // Levels 2 and 3 each follow a ',' with something after it.
  if (!*p) return;
  const int32_t level2 = ReadNumber(p);
  if (m_pIACounterLevel2Tag) m_pIACounterLevel2Tag->SetLong(0, level2);
  if (!*p) return;
  if (m_pIACounterLevel3Tag) m_pIACounterLevel3Tag->SetLong(0, ReadNumber(p));
}
