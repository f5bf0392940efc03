// Helpers of the TIFF library's tests: files written and read by libtiff,
// and documents of the format manager.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qorb/rttags.h"
#include "win32/module.h"
#include "vyxtest/oracles.h"
#include "win32/utf.h"

namespace tifftest {

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/fmttiffXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    EXPECT_FALSE(path.empty());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

struct PageSpec {
  uint32_t width, length, rowsPerStrip;
  uint16_t bits, samples, compression, photometric, orientation;
};

// Writes a multi-page file with libtiff; mode "w" (little-endian) or "wb" (big-endian).
inline void writeTiff(const std::string& file, const std::vector<PageSpec>& pages, const char* mode = "wl") {
  std::vector<oracle::TiffWritePage> out;
  int n = 0;
  for (const PageSpec& p : pages) {
    oracle::TiffWritePage w;
    w.width = p.width;
    w.length = p.length;
    w.bits = p.bits;
    w.samples = p.samples;
    w.compression = p.compression;
    w.photometric = p.photometric;
    w.orientation = p.orientation;
    w.rowsPerStrip = p.rowsPerStrip;
    w.planar = 1;  // contiguous
    w.xres = 300.0;
    w.yres = 200.0;
    w.resolutionUnit = 2;  // inch
    const size_t row = (static_cast<size_t>(p.width) * p.bits * p.samples + 7) / 8;
    w.raster.resize(row * p.length);
    for (uint32_t y = 0; y < p.length; ++y)
      for (size_t x = 0; x < row; ++x) w.raster[y * row + x] = static_cast<uint8_t>((x * 3 + y * 7 + n * 11) & 0xFF);
    out.push_back(std::move(w));
    ++n;
  }
  ASSERT_TRUE(oracle::WriteTiff(file, out, mode));
}

// The stored strips (raw) or the decoded image of each page, as libtiff
// hands them out; every strip is expected to read whole.
inline std::vector<std::string> pagesOf(const std::string& file, bool raw) {
  std::vector<std::string> out;
  const std::vector<oracle::TiffPage> pages = oracle::ReadTiff(file);
  EXPECT_FALSE(pages.empty());
  for (const oracle::TiffPage& page : pages) {
    EXPECT_TRUE(raw ? page.rawStripsWhole : page.stripsDecode);
    const oracle::Bytes bytes = raw ? page.Raw() : page.Decoded();
    out.emplace_back(bytes.begin(), bytes.end());
  }
  return out;
}
inline std::vector<std::string> rawPages(const std::string& file) { return pagesOf(file, true); }
inline std::vector<std::string> decodedPages(const std::string& file) { return pagesOf(file, false); }

// Runs a command; its exit status and what it wrote on its error stream.
inline std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1 >/dev/null").c_str(), "r");
  if (!p) return {-1, out};
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct Manager {
  int32_t list = 0;
  int32_t doc = 0;
  Manager() {
    EXPECT_EQ(VyxtListCreate(&list), 0);
    EXPECT_EQ(VyxtListFill(list, "fmttiff"), 1);
    EXPECT_EQ(VyxtDocCreate(&doc, list), 0);
  }
  ~Manager() {
    EXPECT_EQ(VyxtDocFree(doc), 0);
    EXPECT_EQ(VyxtListFree(list), 0);
  }
  VyxtTagSet* tags() { return VyxtDocTags(doc); }
  void setLong(int32_t tag, int32_t v) { ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags(), tag), v), 0); }
  int32_t open(const std::string& file, int32_t flags = 0x10002) {
    const std::u16string wide = win32::toUtf16(file);
    EXPECT_EQ(VyxtTagUnicodeSet(VyxtSetFind(tags(), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    setLong(TAG_DOCFLAGS, flags);
    setLong(TAG_DOCOPENMODE, 0x30000);
    return VyxtDocOpen(doc);
  }
};

inline int64_t tagValue(VyxtTagSet* set, int32_t tag, int32_t index = 0) {
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) return -1;
  uint32_t v = 0;
  if (VyxtItemRead(item, index, VYXT_LONG, 1, &v) < 0) return -2;
  return v;
}

inline std::string readPage(int32_t page) {
  std::string out;
  std::vector<char> buffer(5000);
  for (;;) {
    const int32_t n = VyxtPageRead(page, buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<size_t>(n));
  }
  return out;
}

// The file offsets of the IFDs and of their next-IFD fields (little-endian files).
struct Layout {
  std::vector<uint32_t> ifds, nexts;
};
inline Layout layout(const std::string& bytes) {
  Layout l;
  uint32_t at;
  std::memcpy(&at, bytes.data() + 4, 4);
  while (at && at + 2 <= bytes.size()) {
    uint16_t n;
    std::memcpy(&n, bytes.data() + at, 2);
    l.ifds.push_back(at);
    l.nexts.push_back(at + 2 + 12u * n);
    std::memcpy(&at, bytes.data() + at + 2 + 12u * n, 4);
  }
  return l;
}

inline std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void spit(const std::string& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
inline void patch32(std::string& bytes, uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

// The library's own entries, through its set-up export.
struct TiffLibrary {
  HMODULE module = LoadLibraryA("fmttiff");
  VyxIFFuncs f{};
  TiffLibrary() {
    EXPECT_NE(module, nullptr);
    int32_t id = 0;
    if (module) {
      EXPECT_EQ(reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(module, "VyxIFSetupEx"))(&id, &f, VYX_IF_VERSION), 0);
    }
  }
  ~TiffLibrary() {
    if (module) FreeLibrary(module);
  }
  // A new document on the file, with compaction on or off and, when given,
  // the application's own I/O table; opened.
  VyxIFDoc* open(const std::string& file, int32_t compact, const VyxIOFuncs* io = nullptr) {
    VyxIFDoc* doc = nullptr;
    EXPECT_EQ(f.New(&doc), 0);
    if (!doc) return nullptr;
    const std::u16string wide = win32::toUtf16(file);
    EXPECT_EQ(VyxtTagUnicodeSet(VyxtSetFind(f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    EXPECT_EQ(VyxtItemSetLong(VyxtSetFind(f.DocTags(doc), 2336), compact), 0);
    if (io) {
      EXPECT_EQ(f.SetIOFns(doc, io), 0);
    }
    EXPECT_EQ(f.DocOpen(doc), 0);
    return doc;
  }
  // Writes a page of 1-bit rows, uncompressed, in strips of `rows` rows.
  void writeRaw(VyxIFDoc* doc, int32_t index, int32_t mode, uint32_t width, const std::string& data, uint32_t rows) {
    VyxIFPage* page = nullptr;
    ASSERT_EQ(f.PageOpen(doc, &page, index, mode), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(f.PageTags(page), 256), static_cast<int32_t>(width)), 0);
    const size_t strip = (width + 7) / 8 * rows;
    for (size_t at = 0; at < data.size(); at += strip) {
      const std::string piece = data.substr(at, strip);
      ASSERT_EQ(f.PageWrite(page, piece.data(), static_cast<int32_t>(piece.size())), static_cast<int32_t>(piece.size()));
      ASSERT_EQ(f.PageWrite(page, piece.data(), 0), 0);
    }
    ASSERT_EQ(f.PageClose(page), 0);
  }
  // The widths of the pages and their data read back through the library.
  std::vector<std::pair<uint32_t, std::string>> pages(VyxIFDoc* doc) {
    std::vector<std::pair<uint32_t, std::string>> out;
    const int32_t n = f.DocPageCount(doc);
    for (int32_t p = 1; p <= n; ++p) {
      VyxIFPage* page = nullptr;
      EXPECT_EQ(f.PageOpen(doc, &page, p, 0), 0);
      if (!page) break;
      std::string data;
      char buffer[4096];
      for (int32_t got; (got = f.PageRead(page, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(got));
      out.emplace_back(static_cast<uint32_t>(tagValue(f.PageTags(page), 256)), data);
      EXPECT_EQ(f.PageClose(page), 0);
    }
    return out;
  }
};

// A little-endian file built piece by piece: data blocks first, then one IFD.
struct Fixture {
  std::string bytes = std::string("II*\0\0\0\0\0", 8);
  uint32_t add(const std::string& data) {
    if (bytes.size() & 1) bytes.push_back('\0');
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes += data;
    return at;
  }
  uint32_t addLongs(const std::vector<uint32_t>& v) {
    return add(std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4));
  }
  // Ends the file with the IFD of the entries (tag, type, count, value).
  std::string finish(const std::vector<std::array<uint32_t, 4>>& entries) {
    const uint32_t ifd = add(std::string());
    patch32(bytes, 4, ifd);
    const uint16_t n = static_cast<uint16_t>(entries.size());
    bytes.append(reinterpret_cast<const char*>(&n), 2);
    for (const auto& e : entries) {
      const uint16_t tag = static_cast<uint16_t>(e[0]), type = static_cast<uint16_t>(e[1]);
      bytes.append(reinterpret_cast<const char*>(&tag), 2);
      bytes.append(reinterpret_cast<const char*>(&type), 2);
      bytes.append(reinterpret_cast<const char*>(&e[2]), 4);
      bytes.append(reinterpret_cast<const char*>(&e[3]), 4);
    }
    bytes.append(4, '\0');
    return bytes;
  }
};

}  // namespace tifftest
