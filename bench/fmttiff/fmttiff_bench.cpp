// Writing and reading a 100-page Group 4 file: the TIFF library against
// libtiff on the same pages in the same run. Both sides store and hand out
// the coded strips as they are (no coding), in a file of a temporary folder.
// Each writer starts with its file deleted (libtiff would truncate an
// existing file, ours deletes it first: both pay the same). Both files are
// read back by both readers, which must hand out the same strips. libtiff
// reads with plain reads ("rm": no mapping of the file), as ours does; each
// reader's buffer takes a whole strip. Counters: median milliseconds of each
// side and the median ratio libtiff / ours (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "paired.h"
#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

constexpr uint32_t kWidth = 2480, kRows = 3508;
constexpr int kPages = 100;

struct Setup {
  std::string folder;
  std::vector<std::string> pages;  // the Group 4 strip of each of a few page images
  VyxIFFuncs f{};
  Setup() {
    setenv("VYX_MODULE_DIR", VYX_BENCH_MODULE_DIR, 0);
    char pattern[] = "/tmp/fmttiffbenchXXXXXX";
    folder = mkdtemp(pattern);
    HMODULE lib = LoadLibraryA("fmttiff");
    int32_t id = 0;
    if (!lib) std::abort();
    reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib, "VyxIFSetupEx"))(&id, &f, VYX_IF_VERSION);
    // Text-like pages: lines of dark runs, coded once by libtiff.
    for (int p = 0; p < 4; ++p) {
      const std::string file = folder + "/source.tif";
      TIFF* t = TIFFOpen(file.c_str(), "w");
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
      std::vector<uint8_t> row(kWidth / 8);
      uint32_t seed = 7u + static_cast<uint32_t>(p);
      for (uint32_t y = 0; y < kRows; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if ((y / 40) % 2 == 0 && y % 40 > 8)
          for (size_t x = 10; x + 10 < row.size(); ++x) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 == 0) row[x] = static_cast<uint8_t>(seed >> 24);
          }
        TIFFWriteScanline(t, row.data(), y, 0);
      }
      TIFFClose(t);
      t = TIFFOpen(file.c_str(), "r");
      std::string strip(static_cast<size_t>(TIFFGetStrileByteCount(t, 0)), '\0');
      TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
      TIFFClose(t);
      pages.push_back(strip);
    }
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  size_t bytes() const {
    size_t n = 0;
    for (int p = 0; p < kPages; ++p) n += pages[p % pages.size()].size();
    return n;
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

void writeOurs(const std::string& file) {
  Setup& s = setup();
  VyxIFDoc* doc = nullptr;
  s.f.New(&doc);
  const std::u16string wide = win32::toUtf16(file);
  VyxtTagUnicodeSet(VyxtSetFind(s.f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1);
  if (s.f.DocOpen(doc) < 0) std::abort();
  for (int p = 0; p < kPages; ++p) {
    VyxIFPage* page = nullptr;
    if (s.f.PageOpen(doc, &page, p + 1, 1) < 0) std::abort();
    VyxtTagSet* tags = s.f.PageTags(page);
    VyxtItemSetLong(VyxtSetFind(tags, 256), kWidth);
    VyxtItemSetLong(VyxtSetFind(tags, 257), kRows);
    VyxtItemSetLong(VyxtSetFind(tags, 278), kRows);
    VyxtItemSetLong(VyxtSetFind(tags, 259), 4);
    const std::string& strip = s.pages[p % s.pages.size()];
    s.f.PageWrite(page, strip.data(), static_cast<int32_t>(strip.size()));
    if (s.f.PageClose(page) < 0) std::abort();
  }
  s.f.Free(doc);
}

void writeLibtiff(const std::string& file) {
  Setup& s = setup();
  TIFF* t = TIFFOpen(file.c_str(), "w");
  for (int p = 0; p < kPages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const std::string& strip = s.pages[p % s.pages.size()];
    TIFFWriteRawStrip(t, 0, const_cast<char*>(strip.data()), static_cast<tmsize_t>(strip.size()));
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// The strips read, hashed in order (eight bytes a step, so that the check
// costs little beside the reading: both sides pay it alike).
struct Strips {
  size_t bytes = 0;
  uint64_t hash = 1469598103934665603ull;
  void add(const char* data, size_t n) {
    bytes += n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, data + i, 8);
      hash = (hash ^ w) * 1099511628211ull;
    }
    for (; i < n; ++i) hash = (hash ^ static_cast<uint8_t>(data[i])) * 1099511628211ull;
  }
  bool operator==(const Strips&) const = default;
};

Strips readOurs(const std::string& file, std::vector<char>& buffer) {
  Setup& s = setup();
  VyxIFDoc* doc = nullptr;
  s.f.New(&doc);
  const std::u16string wide = win32::toUtf16(file);
  VyxtTagUnicodeSet(VyxtSetFind(s.f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1);
  if (s.f.DocOpen(doc) < 0) std::abort();
  Strips total;
  const int32_t n = s.f.DocPageCount(doc);
  for (int32_t p = 1; p <= n; ++p) {
    VyxIFPage* page = nullptr;
    if (s.f.PageOpen(doc, &page, p, 0) < 0) std::abort();
    for (int32_t got; (got = s.f.PageRead(page, buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;)
      total.add(buffer.data(), static_cast<size_t>(got));
    s.f.PageClose(page);
  }
  s.f.Free(doc);
  return total;
}

Strips readLibtiff(const std::string& file, std::vector<char>& buffer) {
  TIFF* t = TIFFOpen(file.c_str(), "rm");
  Strips total;
  do {
    for (tstrip_t k = 0; k < TIFFNumberOfStrips(t); ++k) {
      const uint64_t size = TIFFGetStrileByteCount(t, k);
      if (buffer.size() < size) buffer.resize(size);
      const tmsize_t got = TIFFReadRawStrip(t, k, buffer.data(), static_cast<tmsize_t>(size));
      if (got > 0) total.add(buffer.data(), static_cast<size_t>(got));
    }
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return total;
}

// Both writers, each into its own file deleted before each run; then every
// reader must find the same strips in both files.
void BM_Write(benchmark::State& state) {
  const std::string ours = setup().folder + "/ours.tif", theirs = setup().folder + "/libtiff.tif";
  benchpair::run(
      state,
      [&] {
        std::filesystem::remove(ours);
        writeOurs(ours);
      },
      [&] {
        std::filesystem::remove(theirs);
        writeLibtiff(theirs);
      });
  std::vector<char> buffer(1 << 20);
  const Strips a = readOurs(ours, buffer), b = readLibtiff(ours, buffer);
  const Strips c = readOurs(theirs, buffer), d = readLibtiff(theirs, buffer);
  if (a.bytes != setup().bytes() || !(a == b) || !(a == c) || !(a == d)) state.SkipWithError("the files' strips differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup().bytes()));
}

// Both readers, each on the file its own side wrote.
void BM_Read(benchmark::State& state) {
  const std::string ours = setup().folder + "/ours-read.tif", theirs = setup().folder + "/libtiff-read.tif";
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
  writeOurs(ours);
  writeLibtiff(theirs);
  std::vector<char> buffer(1 << 20), other(1 << 20);
  Strips a, b;
  benchpair::run(
      state, [&] { a = readOurs(ours, buffer); }, [&] { b = readLibtiff(theirs, other); },
      [&] { return a.bytes == setup().bytes() && a == b; });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup().bytes()));
}

BENCHMARK(BM_Write)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
