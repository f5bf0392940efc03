// A filter chain loaded by name with an in-process sink linked behind it:
// opens the stack, page and zone levels, sends messages into the zone, and
// records what reaches the sink (tag declarations and sets, data pieces).
// The sink of the calling thread is the one that records.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qorb/rtdispatch.h"

struct Sink {
  struct Tag {
    uint32_t code;
    uint16_t tag;
    intptr_t value;
#ifdef VYX_SINK_ARRAYS
    uint16_t index = 0;  // the element index of a VYX_TAG_SET_LONG
#endif
  };
  std::vector<Tag> tags;
  // Rational sets: tag, numerator, denominator.
  std::vector<std::tuple<uint16_t, int32_t, int32_t>> rationals;
  std::vector<size_t> pieces;
  std::string data;
  int32_t failData = 0;  // answered to DATA when not 0
#ifdef VYX_SINK_ARRAYS
  // (Programs built with VYX_SINK_ARRAYS) length sets (tag, count) and
  // byte-array sets (tag, the bytes).
  std::vector<std::pair<uint16_t, int32_t>> lengths;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> byteArrays;
#endif
  // Tag reads that reach the sink: tag and value answered.
  std::vector<std::pair<uint16_t, int32_t>> answers;

  // The values the sink saw set for a tag, in order.
  std::vector<int32_t> values(uint16_t tag) const {
    std::vector<int32_t> out;
    for (const auto& t : tags)
      if (t.code == VYX_TAG_SET_LONG && t.tag == tag) out.push_back(VyxLong(t.value));
    return out;
  }
};

class FilterChain {
 public:
  explicit FilterChain(const char* chain);
  ~FilterChain();
  bool ok() const { return ok_; }
  // Opens the stack, page and zone levels in turn; a level whose start fails
  // stays closed, and so do the levels inside it: no message reaches them,
  // closeZone ends only the levels that opened and toZone answers
  // VYX_ERR_PARAM while the zone is not open.
  int32_t openZone();
  int32_t startData() { return toZone(VYX_DRV_NDATA, 0, 0); }
  int32_t closeZone();
  int32_t toZone(uint32_t message, intptr_t lParam1, intptr_t lParam2);
  // A message to the chain's driver level, as an application sends it.
  int32_t toDriver(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return VyxdSendMessage(&chain_, message, lParam1, lParam2);
  }
  int32_t setLong(uint16_t tag, int32_t value) { return toZone(VYX_TAG_SET_LONG, tag, value); }
  int32_t data(const void* bytes, size_t n) {
    return toZone(VYX_DRV_DATA, static_cast<intptr_t>(n), reinterpret_cast<intptr_t>(bytes));
  }
  // The runtime runs the chain as a source for one zone (Pump).
  int32_t pump(void* buffer, int32_t size) { return VyxdPump(&chain_, buffer, size); }

 private:
  VyxModuleStruct chain_{}, end_{};
  VyxModuleEntry stack_{}, page_{}, zone_{};
  int opened_ = 0;  // levels open: 1 the stack, 2 its page too, 3 the zone too
  bool ok_ = false;
};

// Makes `sink` the recording sink of this thread while it lives.
class SinkScope {
 public:
  explicit SinkScope(Sink& sink);
  ~SinkScope();

 private:
  Sink* before_;
};
