// Fuzzes the TIFF library's reader: the input is a whole file, served from
// memory through an application I/O table; every page is opened in both
// reading modes, its data read to the end and its file-kept tags fetched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "win32/module.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0, gAt = 0;

int32_t openMemory(const void*, int32_t, int32_t, intptr_t, int32_t) {
  gAt = 0;
  return 1;
}
int32_t creatMemory(const void*, int32_t, int32_t, intptr_t, int32_t) { return VYX_ERR_CREATE; }
int32_t unlinkMemory(const void*, intptr_t) { return VYX_ERR_NOTFOUND; }
int32_t closeMemory(int32_t) { return 0; }
int32_t readMemory(int32_t, void* buffer, int32_t count) {
  const size_t n = std::min(gSize - std::min(gAt, gSize), static_cast<size_t>(count));
  if (n) std::memcpy(buffer, gData + gAt, n);
  gAt += n;
  return static_cast<int32_t>(n);
}
int32_t writeMemory(int32_t, const void*, int32_t) { return VYX_ERR_WRITE; }
int32_t seekMemory(int32_t, int32_t distance, int32_t method) {
  const int64_t base = method == 0 ? 0 : method == 1 ? static_cast<int64_t>(gAt) : static_cast<int64_t>(gSize);
  const int64_t to = base + distance;
  if (to < 0) return VYX_ERR_SEEK;
  gAt = static_cast<size_t>(to);
  return static_cast<int32_t>(to);
}

VyxIFFuncs gF{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  HMODULE lib = LoadLibraryA("fmttiff");
  if (!lib) std::abort();
  int32_t id = 0;
  auto setup = reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib, "VyxIFSetupEx"));
  if (!setup || setup(&id, &gF, VYX_IF_VERSION) < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gData = data;
  gSize = size;
  VyxIOFuncs table{};
  table.kind = VYX_IO_WIDE;
  table.Creat = creatMemory;
  table.Unlink = unlinkMemory;
  table.Open = openMemory;
  table.Close = closeMemory;
  table.Write = writeMemory;
  table.Read = readMemory;
  table.Seek = seekMemory;
  VyxIFDoc* doc = nullptr;
  if (gF.New(&doc) < 0) std::abort();
  VyxtTagSet* tags = gF.DocTags(doc);
  VyxtTagUnicodeSet(VyxtSetFind(tags, TAG_DOCFILENAME), u"fuzz.tif", -1);
  // A small limit sends more tag data through the file-kept path.
  gF.SetIOFns(doc, &table);
  if (gF.DocOpen(doc) == 0) {
    VyxtItemSetLong(VyxtSetFind(tags, 2310), size > 0 ? data[0] % 64 : 16);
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
  }
  gF.Free(doc);
  return 0;
}
