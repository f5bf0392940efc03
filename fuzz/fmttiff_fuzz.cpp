// Fuzzes the TIFF library's reader: the input is a whole file, served from
// memory through an application I/O table; every page is opened in both
// reading modes, its data read to the end and its file-kept tags fetched.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gF{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gF = formatfuzz::LoadFormat("fmttiff");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VyxIFDoc* doc = formatfuzz::OpenInput(gF, data, size, u"fuzz.tif");
  if (!doc) return 0;
  // A small limit sends more tag data through the file-kept path.
  VyxtItemSetLong(VyxtSetFind(gF.DocTags(doc), 2310), size > 0 ? data[0] % 64 : 16);
  const int32_t pages = gF.DocPageCount(doc);
  for (int32_t p = 1; p <= pages && p <= 64; ++p) {
    for (int32_t mode : {0, 8}) {
      VyxIFPage* page = nullptr;
      if (gF.PageOpen(doc, &page, p, mode) < 0) continue;
      char buffer[4096];
      int32_t total = 0;
      for (int32_t got; total < (1 << 22) && (got = gF.PageRead(page, buffer, sizeof buffer)) > 0;) total += got;
      VyxtTagSet* set = gF.PageTags(page);
      for (int32_t i = 0; VyxtItem* item = VyxtSetItem(set, i); ++i)
        if (VyxtItemFlags(item) & VYXT_INFILE) gF.PageGetData(page, item, 0, VYXT_BYTE, 16, buffer);
      gF.PageClose(page);
    }
  }
  gF.Free(doc);
  return 0;
}
