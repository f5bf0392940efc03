// The capability record's reply handler. The scanner reports what it can
// do in its session-begin reply and in get replies; CWmqQuerySupportHandler
// reads each reply into the driver's capability record (_capabilitydata):
//   <id>papersource</id> <value>adf</value>            a value of an id: a bit
//   <supported><id>stamp</id></supported>              a supported id: a bit
//   <sortsize/>                                        an element: a bit
//   <id>sheetheight</id> <rangemax>480000</rangemax>   a range: a word or half
// The vocabulary is the data file capabilities.caps; tools/capgen.py makes
// the lookup table below from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdkxml/wmqhandlers.h"

class SDK_DRIVERC;

// What a table entry is looked up by: a "value" element, an "id" inside
// "supported", an element of its own, a "rangemin"/"rangemax"/"rangestep".
enum class SDKCapKind : uint8_t { kValue, kSupported, kElement, kRange };
// What it does to its word: sets or clears the mask's bits, or stores the
// number as the whole word, as its high or as its low 16 bits.
enum class SDKCapOp : uint8_t { kSet, kClear, kWord, kHigh, kLow };

struct SDKCapEntryC {
  SDKCapKind kind;
  // Values and ranges: (key of the value or range element << 16) | (key of
  // the current id & 0xFFFF); supported ids and elements: their own key.
  uint32_t key;
  uint8_t word;
  SDKCapOp op;
  uint32_t mask;
};

// The entry of a kind and key, or null (generated).
const SDKCapEntryC* FindCapabilityEntry(SDKCapKind kind, uint32_t key);
size_t CapabilityEntryCount();

// Reads capability replies into the driver's record. One handler reads the
// session-begin reply and then every get reply of the start-up: the current
// id carries over from one parse to the next. Bits are only ever set, except
// bit 22 of word 16 (the "false" of "backgroundsidessame") and bit 0 of word
// 0 (a "model" value that is no keyword: set when it contains "Max"). Every
// element answers 3, so a reply is read whole, also after an error status.
class CWmqQuerySupportHandler : public CWmqStatusHandler {
 public:
  explicit CWmqQuerySupportHandler(SDK_DRIVERC* driver);
  ~CWmqQuerySupportHandler() override;
  const char* GetName() override { return "CWmqQuerySupportHandler"; }
  int OnElementEnd(const char* name) override;

  int32_t GetCurrentId() const { return m_nCurrentId; }

 private:
  void Apply(const SDKCapEntryC& entry, const char* number);

  SDK_DRIVERC* m_pDriver;
  int32_t m_nCurrentId = -1;
};
