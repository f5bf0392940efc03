// The small test driver behind `rtdispatch2` ("DEMODRV"): what the tests
// give it and what it saw. It answers the messages the demo program sends,
// serves pages as a kit driver does (each level, the page's tags and its
// data also go to the module linked behind it) and records every message.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct DemoDriverMessage {
  uint32_t code;
  intptr_t lParam1;
  intptr_t lParam2;
};

struct DemoDriverControl {
  std::recursive_mutex lock;
  // Choices. An empty list of TAG_SCANTYPE with scanTypeCountFails makes its
  // count fail.
  std::vector<int32_t> compressionChoices{1, 4};
  std::vector<int32_t> scanAheadChoices{0, 1};
  bool hasScanAhead = true;
  std::vector<int32_t> scanTypeChoices{0, 2, 3, 4};
  bool scanTypeCountFails = false;
  bool scanTypeReadFails = false;
  bool pageSizeFails = false;
  int hwndParentType = 4;  // the type query's answer; 0 fails it
  // Long tag values (feeder bits 1283, brightness 1282 ...).
  std::map<uint16_t, int32_t> tags{{258, 1}, {277, 1}, {259, 1}, {256, 64}, {257, 40}, {1280, 0},
                                   {1281, 50}, {1282, 128}, {1283, 1}, {1293, 1}, {1300, 0},
                                   {1301, 0}, {5955, 0}};
  // Answers of VYX_DRV_STACK in turn (the last one repeats); stackError,
  // when not 0, is answered instead (composed with the driver's base).
  std::vector<int32_t> stackStates{2};
  int32_t stackError = 0;
  // Pages served before the page start fails with pageError (-1: never).
  int pagesBeforeFailure = -1;
  int32_t pageError = -4401;  // VYX_ERR_NOPAGE
  // Page breakPage (from 1) breaks off with breakError once breakAfter of
  // its bytes were delivered (0: no page breaks off).
  int breakPage = 0;
  size_t breakAfter = 0;
  int32_t breakError = -4405;
  int32_t scanAheadCleared = 2;
  // What it saw.
  std::vector<DemoDriverMessage> messages;
  int pagesServed = 0;
  int stackAsked = 0;

  std::vector<uint32_t> codes() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::vector<uint32_t> out;
    for (const auto& m : messages) out.push_back(m.code);
    return out;
  }
  // The values the long tag was set to, in order.
  std::vector<int32_t> setsOf(uint16_t tag) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::vector<int32_t> out;
    for (const auto& m : messages)
      if (m.code == 801 && (m.lParam1 & 0xFFFF) == tag) out.push_back(static_cast<int32_t>(m.lParam2));
    return out;
  }
};

typedef DemoDriverControl* (*DemoDriverControlProc)();
