// A scripted driver for the batchscan tests: its entry answers the tag
// reads and sets, the choice lists, the paper checks and the driver name
// from what the test put in, fails the calls the test names, and records
// every call as a line of text ("get 1283", "set 1404=3", "count 1300",
// "choice 1300#1", "stack", "clear", "name").
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "batchscan/batchscan.h"
#include "qorb/vyx.h"

constexpr uint16_t kFeederTag = 1283, kScanAheadTag = 1293, kScanTypeTag = 1300, kMaxPagesTag = 1404,
                   kDetectTag = 1447, kDetectedTag = 1448;

class FakeDriver {
 public:
  std::map<uint16_t, int32_t> values;                // tag values
  std::map<uint16_t, std::vector<int32_t>> choices;  // choice lists
  bool paper = false;                                // what a paper check finds
  std::deque<int32_t> stackAnswers;                  // stack results before `paper` applies
  std::map<std::string, int32_t> failures;           // call text -> error code answered
  std::string name = "Vyx Test Scanner";
  std::vector<std::string> calls;
  VyxModuleStruct record{&FakeDriver::entry, 0};

  FakeDriver() {
    record.value = reinterpret_cast<intptr_t>(this);
    values[kFeederTag] = 0x10001;  // a feeder that reports paper
    values[kScanAheadTag] = 0;
    values[kScanTypeTag] = 3;
    values[kDetectTag] = 0;
    values[kDetectedTag] = 0;
    choices[kScanTypeTag] = {3};
  }
  // Calls whose text starts with the prefix, in order.
  std::vector<std::string> callsStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

 private:
  int32_t answer(uint32_t message, intptr_t p1, intptr_t p2) {
    const uint16_t tag = VyxLow16(p1), index = VyxHigh16(p1);
    std::string call;
    switch (message) {
      case VYX_TAG_GET_LONG: call = "get " + std::to_string(tag); break;
      case VYX_TAG_SET_LONG: call = "set " + std::to_string(tag) + "=" + std::to_string(VyxLong(p2)); break;
      case VYX_CHOICE_GET_COUNT: call = "count " + std::to_string(tag); break;
      case VYX_CHOICE_GET_LONG: call = "choice " + std::to_string(tag) + "#" + std::to_string(index); break;
      case VYX_DRV_STACK: call = "stack"; break;
      case VYX_DRV_SCANAHEADCLEAR: call = "clear"; break;
      case VYX_DRV_GET_STRING: call = "name"; break;
      default: call = "message " + std::to_string(message); break;
    }
    calls.push_back(call);
    for (const auto& [prefix, code] : failures)
      if (call.rfind(prefix, 0) == 0) return code;
    switch (message) {
      case VYX_TAG_GET_LONG:
        if (!values.count(tag)) return VYX_ERR_BADTAG;
        *reinterpret_cast<int32_t*>(p2) = values[tag];
        return 0;
      case VYX_TAG_SET_LONG:
        values[tag] = VyxLong(p2);
        return 0;
      case VYX_CHOICE_GET_COUNT:
        if (!choices.count(tag)) return VYX_ERR_BADTAG;
        *reinterpret_cast<uint16_t*>(p2) = static_cast<uint16_t>(choices[tag].size());
        return 0;
      case VYX_CHOICE_GET_LONG: {
        if (!choices.count(tag) || choices[tag].empty()) return VYX_ERR_BADTAG;
        const auto& list = choices[tag];
        const size_t i = index == 0xFFFF ? 0 : index == 0xFFFE ? list.size() - 1 : index;
        if (i >= list.size()) return VYX_ERR_PARAM;
        *reinterpret_cast<int32_t*>(p2) = list[i];
        return 0;
      }
      case VYX_DRV_STACK: {
        int32_t result = paper ? VYX_DRV_STACKPAGE : VYX_DRV_STACKNOPAGE;
        if (!stackAnswers.empty()) {
          result = stackAnswers.front();
          stackAnswers.pop_front();
        }
        if (result < 0) return result;
        *reinterpret_cast<int32_t*>(p2) = result;
        return 0;
      }
      case VYX_DRV_GET_STRING:
        std::memcpy(reinterpret_cast<char*>(p2), name.c_str(), name.size() + 1);
        return 0;
      default:
        return 0;
    }
  }
  static int32_t entry(intptr_t value, uint32_t message, intptr_t p1, intptr_t p2) {
    return reinterpret_cast<FakeDriver*>(value)->answer(message, p1, p2);
  }
};
