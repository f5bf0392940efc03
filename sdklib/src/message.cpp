// Message objects of the scan road.
#include "sdklib/message.h"

#include <cstdlib>
#include <new>

#include "qorb/vyx.h"
#include "win32/time.h"

// Builds and frees message objects. A tag's text is copied into the message's own buffer, while a
// data block lives by a count until Release brings it to 0. Both buffers end in free, so they must
// come from malloc or calloc.
const char* const SDKMsgKindNames[12] = {
    "SDK_MSG_WINDOW_START, // 0", "SDK_MSG_WINDOW_DONE,  // 1", "SDK_MSG_TAG_LONG,     // 2",
    "SDK_MSG_DATA,         // 3", "SDK_MSG_ERROR,        // 4", "SDK_MSG_SCAN_DONE,    // 5",
    "SDK_MSG_TAG_ASCII,    // 6", "SDK_MSG_TAG_RAT,      // 7", "SDK_MSG_BARDATAREADY, // 8",
    "SDK_MSG_NEXTPAGE,     // 9", "SDK_MSG_ENDORSER_DATA_START, // 10", "SDK_MSG_ENDORSER_DATA_READY, // 11",
};

SDKMsgTagAsciiC::SDKMsgTagAsciiC(uint16_t tag, const char* text) : SDKMsgTagC(tag) {
  if (!text) return;
  const size_t length = std::strlen(text) + 1;
  m_pText = static_cast<char*>(std::malloc(length));
  if (!m_pText) throw std::bad_alloc();
  std::memcpy(m_pText, text, length);
}

SDKMsgTagAsciiC::~SDKMsgTagAsciiC() { std::free(m_pText); }

SDKMsgErrorC::SDKMsgErrorC(int32_t code, bool simulated) : m_lError(code), m_bSimulated(simulated ? 1 : 0) {
  if (code == VYX_ERR_NOPAGE) m_dwTicks = GetTickCount();
}

SDKMsgDataBlock* SDKMsgDataBlock::Create(uint32_t size, unsigned char* allocated) {
  // A size of 0 still gets one byte, so null here means that memory ran out. The block takes over
  // a buffer passed in.
  if (!allocated) allocated = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
  if (!allocated) throw std::bad_alloc();
  auto* block = new SDKMsgDataBlock;
  block->m_pData = allocated;
  block->m_dwSize = size;
  return block;
}

int32_t SDKMsgDataBlock::Release() {
  // Kept in a local, as the object is gone when the count is returned.
  const int32_t count = --m_lCount;
  if (count == 0) {
    std::free(m_pData);
    m_pData = nullptr;
    m_dwSize = 0;
    delete this;
  }
  return count;
}
