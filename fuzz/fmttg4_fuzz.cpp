// Fuzzes the tiled Group 4 library's reader: the input is a whole file,
// served from memory; every page is opened and its tiles read to the end
// (a read of 0 bytes between two tiles), reset and read again in part.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gTg4{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gTg4 = formatfuzz::LoadFormat("fmttg4");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VyxIFDoc* doc = formatfuzz::OpenInput(gTg4, data, size, u"fuzz.tg4");
  if (!doc) return 0;
  const int32_t piece = size > 0 ? data[size - 1] % 3000 + 1 : 512;
  const int32_t pages = gTg4.DocPageCount(doc);
  for (int32_t p = 1; p <= pages && p <= 64; ++p) {
    VyxIFPage* page = nullptr;
    if (gTg4.PageOpen(doc, &page, p, 0) < 0) continue;
    char buffer[3000];
    int64_t total = 0;
    for (int reads = 0; reads < 100000 && total < (1 << 22); ++reads) {
      const int32_t got = gTg4.PageRead(page, buffer, piece);
      if (got < 0) break;
      total += got;
    }
    gTg4.PageReset(page);
    gTg4.PageRead(page, buffer, piece);
    gTg4.PageClose(page);
  }
  gTg4.Free(doc);
  return 0;
}
