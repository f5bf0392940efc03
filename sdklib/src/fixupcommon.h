// Helpers shared by the fix-up levels of the scan queue.
#pragma once

#include <cstdint>

#include "sdklib/debug.h"
#include "sdklib/fixup.h"

// An empty data message (length 0) with room for capacity bytes.
SDKMsgDataBaseC* SDKFixNewData(uint32_t capacity);

// The entry and exit lines of a level's GetBuffer.
class SDKFixScopeC {
 public:
  SDKFixScopeC(uint32_t code, const void* queue, const char* name);
  ~SDKFixScopeC();
  SDKFixScopeC(const SDKFixScopeC&) = delete;
  SDKFixScopeC& operator=(const SDKFixScopeC&) = delete;

 private:
  uint32_t m_dwCode;
  const char* m_pName;
};

// A scan done or an error other than a batch separator: the levels drop
// what they hold.
bool SDKFixIsFatal(SDKMsgC* message);
// The message as a long tag message, or null.
SDKMsgTagLongC* SDKFixLongTag(SDKMsgC* message);
