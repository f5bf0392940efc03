// Writing and reading A4 pages at 300 dpi (2480 x 3508), 8-bit gray and
// 24-bit colour: the PNG library against libpng at its default compression,
// on the same pages, the two sides interleaved in one run (paired.h). Both
// sides' files are read back by libpng and must give the page; both sides
// read libpng's file, and each must hand out the page. The counters
// ours_bytes and peer_bytes are the sizes of the files written.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "paired.h"
#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

// Draws one synthetic page in gray and RGB, then times two writers and two readers on it. A single
// Setup holds both pixel buffers, the library's function table, which must be filled before
// oursWrite or oursRead can run, and the temporary folder. Readers return the whole page as one
// vector, so a check is a plain comparison with the source buffer. The read benchmark writes its
// own input first and does not rely on the write benchmark.
constexpr uint32_t kWidth = 2480, kRows = 3508;

struct Setup {
  std::string folder;
  std::vector<uint8_t> gray, rgb;  // scanned-looking pages: paper, text lines, noise
  VyxIFFuncs f{};
  Setup() {
    // The final 0 keeps a value already in the environment. The variable is set before the load so
    // that it is in place when the module is looked up.
    setenv("VYX_MODULE_DIR", VYX_BENCH_MODULE_DIR, 0);
    char pattern[] = "/tmp/fmtpngbenchXXXXXX";
    folder = mkdtemp(pattern);
    HMODULE lib = LoadLibraryA("fmtpng");
    int32_t id = 0;
    if (!lib) std::abort();
    reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib, "VyxIFSetupEx"))(&id, &f, VYX_IF_VERSION);
    gray.resize(size_t{kWidth} * kRows);
    uint32_t seed = 11;
    for (uint32_t y = 0; y < kRows; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Ink falls in rows 9 to 39 of each 80-row band, 12 of every 60 columns stay blank, and
        // about a quarter of the rest is dropped. Row 50 is blank because 50 / 40 is odd; row 90
        // can hold ink because 90 / 40 is 2 and 90 % 40 is 10.
        const bool ink = (y / 40) % 2 == 0 && y % 40 > 8 && ((x / 12) % 5) != 0 && (seed >> 16) % 4 != 0;
        gray[size_t{y} * kWidth + x] = static_cast<uint8_t>(ink ? 30 + (seed >> 28) : 235 + ((seed >> 24) & 7));
      }
    rgb.resize(gray.size() * 3);
    for (size_t i = 0; i < gray.size(); ++i) {
      rgb[3 * i] = gray[i];
      // Above 200 means paper, as ink is 30 to 45 and paper 235 to 242. Paper 240 becomes (240,
      // 230, 220), ink 40 becomes (40, 40, 120).
      rgb[3 * i + 1] = static_cast<uint8_t>(gray[i] - (gray[i] > 200 ? 10 : 0));
      rgb[3 * i + 2] = static_cast<uint8_t>(gray[i] / 2 + 100);
    }
  }
  ~Setup() { std::filesystem::remove_all(folder); }
};

// Built at the first call, which in both benchmarks is pathOf before the paired run, so loading
// and drawing are not timed. Normal exit removes the folder; an abort leaves it.
Setup& setup() {
  static Setup s;
  return s;
}

const std::vector<uint8_t>& page(int samples) { return samples == 1 ? setup().gray : setup().rgb; }

void oursWrite(const std::string& path, int samples) {
  VyxIFFuncs& f = setup().f;
  VyxIFDoc* doc = nullptr;
  f.New(&doc);
  VyxtTagSet* tags = f.DocTags(doc);
  const std::u16string wide = win32::toUtf16(path);
  VyxtTagUnicodeSet(VyxtSetFind(tags, TAG_DOCFILENAME), wide.c_str(), -1);
  VyxtItemSetLong(VyxtSetFind(tags, TAG_DOCFLAGS), 0x10002);
  if (f.DocOpen(doc) != 0) std::abort();
  VyxIFPage* p = nullptr;
  f.PageOpen(doc, &p, 1, 1);
  VyxtTagSet* t = f.PageTags(p);
  // These are TIFF tag numbers: width, height, bits per sample, samples per pixel, and
  // photometric, where 1 means 0 is black and 2 means RGB.
  VyxtItemSetLong(VyxtSetFind(t, 256), kWidth);
  VyxtItemSetLong(VyxtSetFind(t, 257), kRows);
  VyxtItemSetLong(VyxtSetFind(t, 258), 8);
  VyxtItemSetLong(VyxtSetFind(t, 277), samples);
  VyxtItemSetLong(VyxtSetFind(t, 262), samples == 1 ? 1 : 2);
  const std::vector<uint8_t>& data = page(samples);
  // Blocks ignore row ends: the gray page of 8699840 bytes goes out as 132 full blocks and a last
  // one of 49088.
  for (size_t at = 0; at < data.size(); at += 65536)
    f.PageWrite(p, data.data() + at, static_cast<int32_t>(std::min<size_t>(65536, data.size() - at)));
  f.PageClose(p);
  f.Free(doc);
}

// The page's bytes as our library hands them out, into a buffer made once
// for the page's size, as libpng's side makes one from the header.
std::vector<uint8_t> oursRead(const std::string& path, size_t pageBytes) {
  VyxIFFuncs& f = setup().f;
  VyxIFDoc* doc = nullptr;
  f.New(&doc);
  const std::u16string wide = win32::toUtf16(path);
  VyxtTagUnicodeSet(VyxtSetFind(f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1);
  if (f.DocOpen(doc) != 0) std::abort();
  VyxIFPage* p = nullptr;
  f.PageOpen(doc, &p, 1, 0);
  std::vector<uint8_t> out;
  out.reserve(pageBytes);
  std::vector<uint8_t> buffer(65536);
  // Stops on 0 or a negative result; a page cut short then fails the comparison in BM_Read.
  for (int32_t got; (got = f.PageRead(p, buffer.data(), 65536)) > 0;) out.insert(out.end(), buffer.data(), buffer.data() + got);
  f.PageClose(p);
  f.Free(doc);
  return out;
}

void libpngWrite(const std::string& path, int samples) {
  FILE* file = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no handlers given, libpng reports errors by jumping back here, so this stands before the
  // calls that can fail.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kRows, 8, samples == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<uint8_t>& data = page(samples);
  for (uint32_t y = 0; y < kRows; ++y) png_write_row(png, data.data() + size_t{y} * kWidth * samples);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(file);
}

// The page's bytes as libpng reads them (empty when the file does not open).
std::vector<uint8_t> libpngRead(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, file);
  png_read_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Sized from the file's header, not from kWidth and kRows, so a page of another size cannot
  // overrun the buffer.
  out.resize(rowBytes * png_get_image_height(png, info));
  for (uint32_t y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, out.data() + rowBytes * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  return out;
}

std::string pathOf(bool ours, int samples) {
  return setup().folder + (ours ? "/ours" : "/libpng") + std::to_string(samples) + ".png";
}

void BM_Write(benchmark::State& state, int samples) {
  const std::string ours = pathOf(true, samples), theirs = pathOf(false, samples);
  benchpair::run(
      state, [&] { oursWrite(ours, samples); }, [&] { libpngWrite(theirs, samples); },
      [&] { return libpngRead(ours) == page(samples) && libpngRead(theirs) == page(samples); });
  state.counters["ours_bytes"] = static_cast<double>(std::filesystem::file_size(ours));
  state.counters["peer_bytes"] = static_cast<double>(std::filesystem::file_size(theirs));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page(samples).size()));
}

void BM_Read(benchmark::State& state, int samples) {
  const std::string path = pathOf(false, samples);
  libpngWrite(path, samples);
  // Declared outside the lambdas so that the check can see what each side read last.
  std::vector<uint8_t> a, b;
  benchpair::run(
      state, [&] { a = oursRead(path, page(samples).size()); }, [&] { b = libpngRead(path); },
      [&] { return a == page(samples) && b == page(samples); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page(samples).size()));
}

BENCHMARK_CAPTURE(BM_Write, gray, 1)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, rgb, 3)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, gray, 1)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, rgb, 3)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
