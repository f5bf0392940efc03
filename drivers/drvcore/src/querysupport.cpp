// The capability record's reply handler (drvcore/capabilities.h).
#include <cstdlib>
#include <cstring>

#include "drvcore/capabilities.h"
#include "drvcore/driver.h"
#include "keywordkeys.h"

namespace {
// Keyword keys of the rules that are not table entries.
using drvkeys::kId, drvkeys::kImageCroppingRegion, drvkeys::kRangeMax, drvkeys::kRangeMin, drvkeys::kRangeStep,
    drvkeys::kValue;
constexpr int32_t kModel = 29, kImageWidth = 182, kSupported = 221;

// A range text as a decimal number (as C's atol reads it, kept to 32 bits);
// a text that is no number gives 0.
uint32_t RangeNumber(const char* text) { return static_cast<uint32_t>(std::strtoll(text, nullptr, 10)); }

uint32_t PairKey(int32_t high, int32_t id) {
  return (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(id) & 0xFFFFu);
}
}  // namespace

CWmqQuerySupportHandler::CWmqQuerySupportHandler(SDK_DRIVERC* driver)
    : CWmqStatusHandler(driver), m_pDriver(driver) {}

CWmqQuerySupportHandler::~CWmqQuerySupportHandler() = default;

void CWmqQuerySupportHandler::Apply(const SDKCapEntryC& entry, const char* number) {
  if (!m_pDriver) return;
  uint32_t& word = m_pDriver->_capabilitydata[entry.word];
  switch (entry.op) {
    case SDKCapOp::kSet:
      word |= entry.mask;
      break;
    case SDKCapOp::kClear:
      word &= ~entry.mask;
      break;
    case SDKCapOp::kWord:
      word = RangeNumber(number);
      break;
    case SDKCapOp::kHigh:
      word = (word & 0x0000FFFFu) | (RangeNumber(number) << 16);
      break;
    case SDKCapOp::kLow:
      word = (word & 0xFFFF0000u) | (RangeNumber(number) & 0xFFFFu);
      break;
  }
}

int CWmqQuerySupportHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  // The document element has ended: nothing of a capability.
  if (StackEmpty()) return sdk::kSAXContinue;
  const int32_t key = GetElementKey();
  switch (key) {
    case kId: {
      m_nCurrentId = KeyOf(GetText());
      if (ParentKey() == kSupported) {
        if (const SDKCapEntryC* e = FindCapabilityEntry(SDKCapKind::kSupported, static_cast<uint32_t>(m_nCurrentId)))
          Apply(*e, nullptr);
      }
      break;
    }
    case kImageWidth:
      // Inside the reply of the cropping region, the width's range is the
      // flatbed's width (its "rangemax" goes back to the region).
      if (m_nCurrentId == kImageCroppingRegion) m_nCurrentId = kImageWidth;
      break;
    case kRangeMax:
    case kRangeMin:
    case kRangeStep:
      if (const SDKCapEntryC* e = FindCapabilityEntry(SDKCapKind::kRange, PairKey(key, m_nCurrentId))) {
        Apply(*e, GetText());
        if (key == kRangeMax && m_nCurrentId == kImageWidth) m_nCurrentId = kImageCroppingRegion;
      }
      break;
    case kValue: {
      const int32_t value = KeyOf(GetText());
      if (value == -1 && m_nCurrentId == kModel) {
        // A model name (no keyword): the "Max" models have bit 0 of word 0.
        if (m_pDriver) {
          if (std::strstr(GetText(), "Max"))
            m_pDriver->_capabilitydata[0] |= 1u;
          else
            m_pDriver->_capabilitydata[0] &= ~1u;
        }
      } else if (const SDKCapEntryC* e = FindCapabilityEntry(SDKCapKind::kValue, PairKey(value, m_nCurrentId))) {
        Apply(*e, nullptr);
      }
      break;
    }
    default:
      // The elements whose end alone is a capability ("sortsize" and so on).
      if (key != -1) {
        if (const SDKCapEntryC* e = FindCapabilityEntry(SDKCapKind::kElement, static_cast<uint32_t>(key)))
          Apply(*e, nullptr);
      }
      break;
  }
  return sdk::kSAXContinue;
}
