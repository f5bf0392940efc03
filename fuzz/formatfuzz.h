// Support of the format libraries' fuzz targets: the input served as a whole
// file from memory through an application I/O table, and a library loaded
// and set up by name.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "win32/module.h"

namespace formatfuzz {

inline const uint8_t* gData = nullptr;
inline size_t gSize = 0, gAt = 0;

inline int32_t openMemory(const void*, int32_t, int32_t, intptr_t, int32_t) {
  gAt = 0;
  return 1;
}
inline int32_t creatMemory(const void*, int32_t, int32_t, intptr_t, int32_t) { return VYX_ERR_CREATE; }
inline int32_t unlinkMemory(const void*, intptr_t) { return VYX_ERR_NOTFOUND; }
inline int32_t closeMemory(int32_t) { return 0; }
inline int32_t readMemory(int32_t, void* buffer, int32_t count) {
  const size_t n = std::min(gSize - std::min(gAt, gSize), static_cast<size_t>(count));
  if (n) std::memcpy(buffer, gData + gAt, n);
  gAt += n;
  return static_cast<int32_t>(n);
}
inline int32_t writeMemory(int32_t, const void*, int32_t) { return VYX_ERR_WRITE; }
inline int32_t seekMemory(int32_t, int32_t distance, int32_t method) {
  const int64_t base = method == 0 ? 0 : method == 1 ? static_cast<int64_t>(gAt) : static_cast<int64_t>(gSize);
  const int64_t to = base + distance;
  if (to < 0) return VYX_ERR_SEEK;
  gAt = static_cast<size_t>(to);
  return static_cast<int32_t>(to);
}

// The table over the input `data`, read only.
inline VyxIOFuncs MemoryTable(const uint8_t* data, size_t size) {
  gData = data;
  gSize = size;
  gAt = 0;
  VyxIOFuncs table{};
  table.kind = VYX_IO_WIDE;
  table.Creat = creatMemory;
  table.Unlink = unlinkMemory;
  table.Open = openMemory;
  table.Close = closeMemory;
  table.Write = writeMemory;
  table.Read = readMemory;
  table.Seek = seekMemory;
  return table;
}

// Loads and sets up a format library of the modules folder; aborts when it cannot.
inline VyxIFFuncs LoadFormat(const char* name) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  HMODULE lib = LoadLibraryA(name);
  if (!lib) std::abort();
  VyxIFFuncs f{};
  int32_t id = 0;
  auto setup = reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib, "VyxIFSetupEx"));
  if (!setup || setup(&id, &f, VYX_IF_VERSION) < 0) std::abort();
  return f;
}

// A new document of the library on the input, opened; null when the input
// does not open.
inline VyxIFDoc* OpenInput(const VyxIFFuncs& f, const uint8_t* data, size_t size, const char16_t* name) {
  const VyxIOFuncs table = MemoryTable(data, size);
  VyxIFDoc* doc = nullptr;
  if (f.New(&doc) < 0) std::abort();
  VyxtTagUnicodeSet(VyxtSetFind(f.DocTags(doc), TAG_DOCFILENAME), name, -1);
  f.SetIOFns(doc, &table);
  if (f.DocOpen(doc) == 0) return doc;
  f.Free(doc);
  return nullptr;
}

// Every page opened for reading, its data read to the end (at most 4 MB) in
// pieces of `piece` bytes, reset and read again in part.
inline void ReadPages(const VyxIFFuncs& f, VyxIFDoc* doc, int32_t piece) {
  const int32_t pages = f.DocPageCount(doc);
  for (int32_t p = 1; p <= pages && p <= 64; ++p) {
    VyxIFPage* page = nullptr;
    if (f.PageOpen(doc, &page, p, 0) < 0) continue;
    char buffer[4096];
    int32_t total = 0;
    for (int32_t got; total < (1 << 22) && (got = f.PageRead(page, buffer, piece)) > 0;) total += got;
    f.PageReset(page);
    f.PageRead(page, buffer, piece);
    f.PageClose(page);
  }
}

// One input through a reader: opened, every page read in pieces whose size
// the input's last byte chooses, freed.
inline int FuzzReader(const VyxIFFuncs& f, const uint8_t* data, size_t size, const char16_t* name) {
  if (VyxIFDoc* doc = OpenInput(f, data, size, name)) {
    ReadPages(f, doc, size > 0 ? data[size - 1] % 300 + 1 : 255);
    f.Free(doc);
  }
  return 0;
}

}  // namespace formatfuzz
