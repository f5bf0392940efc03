// Fuzzes cliptoras's reading of a DIB: the input after two option bytes is
// the DIB's block, put on the clipboard as CF_DIB or handed in through 1796;
// the image is then pulled line by line with a buffer of the size the second
// byte chooses. No line may be longer than the buffer.
#include <cstring>

#include "fuzzchain.h"
#include "win32/memory.h"
#include "win32/ui/clipboard.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink& sink = HeldSink();
  FilterChain& chain = HeldChain("CLIPTORAS");
  if (size < 2) return 0;
  const bool handedIn = data[0] & 1;
  const size_t bufferSize = 1 + data[1] * 16;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size - 2);
  if (!block) std::abort();
  if (size > 2) std::memcpy(GlobalLock(block), data + 2, size - 2);
  GlobalUnlock(block);
  if (!OpenClipboard(nullptr)) std::abort();
  EmptyClipboard();
  if (!handedIn) SetClipboardData(CF_DIB, block);
  CloseClipboard();
  sink.data.clear();
  sink.pieces.clear();
  sink.tags.clear();
  if (handedIn) {
    chain.toDriver(VYX_TAG_SET_LONG, 1796, reinterpret_cast<intptr_t>(block));
  }
  if (chain.openZone() < 0) std::abort();
  int32_t cell = 0;
  chain.toZone(VYX_DRV_STACK, 0, reinterpret_cast<intptr_t>(&cell));
  std::vector<uint8_t> buffer(bufferSize);
  if (chain.startData() >= 0) {
    int32_t r = 0;
    for (int i = 0; i < 100000 && r >= 0; ++i)
      r = chain.toZone(VYX_DRV_DATA, static_cast<intptr_t>(bufferSize), reinterpret_cast<intptr_t>(buffer.data()));
    if (r >= 0) std::abort();  // the lines never ended
  }
  chain.closeZone();
  // The handed-in addresses go with the block.
  if (handedIn) {
    chain.toDriver(VYX_TAG_SET_LONG, 1793, 0);
    chain.toDriver(VYX_TAG_SET_LONG, 1794, 0);
    GlobalFree(block);
  }
  for (size_t piece : sink.pieces)
    if (piece > bufferSize) std::abort();
  return 0;
}
