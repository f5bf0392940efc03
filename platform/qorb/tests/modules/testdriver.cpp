// A test driver: it keeps a handle block of its own, whose first 16 bytes are
// its module descriptor, as the scanner drivers do, and serves one page of
// `QTDRV.bytes` bytes (default 20000) per stack. With the setting
// `QTDRV.failopen` its open message writes into the record and fails.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qorb/rtdispatch.h"
#include "testlog.h"

namespace {

struct HandleBlock {
  VyxModuleEntry self;       // 0: send callback, the block's own address
  uint8_t filler[28];
  uint16_t errorBase;        // 44: where the runtime keeps the error base
  uint16_t ownBase;          // from VYX_DRV_SET_ERROR
  int32_t level;
  int32_t sent;
  int32_t total;
};
static_assert(offsetof(HandleBlock, errorBase) == 44);

}  // namespace

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  auto* block = static_cast<HandleBlock*>(instance);
  qt::Event e;
  e.module = "QTDRV";
  e.message = message;
  e.lParam1 = lParam1;
  e.lParam2 = lParam2;
  e.instance = instance;
  if (code == VYX_DRV_SET_ERROR && block) e.errorBase = block->errorBase;
  qt::log(e);
  if (code == VYX_DRV_NDRIVER) {
    auto* opener = reinterpret_cast<VyxModuleStruct*>(lParam2);
    if (qt::setting("QTDRV.failopen")) {
      opener->value = 0x1234;
      return VYX_ERR_NOMEMORY;
    }
    auto* mine = static_cast<HandleBlock*>(std::calloc(1, sizeof(HandleBlock)));
    mine->self.entry = opener->entry;
    mine->self.handle = reinterpret_cast<intptr_t>(mine);
    mine->total = qt::setting("QTDRV.bytes", 20000);
    opener->value = reinterpret_cast<intptr_t>(mine);
    return 0;
  }
  if (!block) return 0;
  switch (code) {
    case VYX_DRV_SET_ERROR:
      block->ownBase = VyxLow16(lParam1);
      return 0;
    case VYX_DRV_NSTACK: case VYX_DRV_NPAGE: case VYX_DRV_NZONE:
      if (lParam2) std::memcpy(reinterpret_cast<void*>(lParam2), block, sizeof(VyxModuleEntry));
      ++block->level;
      if (code == VYX_DRV_NSTACK) block->sent = 0;
      return 0;
    case VYX_DRV_ESTACK: case VYX_DRV_EPAGE: case VYX_DRV_EZONE:
      --block->level;
      return 0;
    case VYX_DRV_DATA: {
      const int32_t n = std::min<int32_t>(VyxLow16(lParam1), block->total - block->sent);
      if (n <= 0) return VyxComposeError(VYX_ERR_ENDZONE, block->ownBase);
      std::memset(reinterpret_cast<void*>(lParam2), 0x5A, static_cast<size_t>(n));
      block->sent += n;
      return n;
    }
    case VYX_DRV_SPAGE:
      return qt::setting("QTDRV.nopage") ? VyxComposeError(VYX_ERR_NOPAGE, block->ownBase) : 0;
    case VYX_DRV_EDRIVER:
      std::free(block);
      return 0;
    default:
      return 0;
  }
}
