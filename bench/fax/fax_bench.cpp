// Group 4 decoding and encoding of A4 pages at 300 dpi (2480 x 3508): our
// codec against libtiff's on the same pages in the same run. Our decoder
// produces run lists (what g4torun sends on), our encoder codes run lists
// (what runtog4 receives); libtiff works on raster. The ...Raster variants
// add the run-list conversion of rastorun and runtoras, so that both sides
// go from raster to raster. Bytes per second are the raster bytes.
// Each of ours is timed against libtiff's in the same run (each iteration
// runs both, in turn): counters are the median milliseconds of each side
// and the median ratio libtiff / ours (above 1: ours is faster). Both sides
// are checked to do the same work: our decoded rasters equal libtiff's (and
// the pages), our coded strips equal libtiff's byte for byte.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "faxcodec.h"
#include "faxtest.h"
#include "paired.h"
#include "runlist.h"

namespace {

using faxtest::Page;

constexpr int32_t kWidth = 2480, kRows = 3508;

// An in-memory TIFF file for libtiff.
struct Memory {
  std::string bytes;
  toff_t at = 0;
};
tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  const size_t left = m->at < m->bytes.size() ? m->bytes.size() - m->at : 0;
  const size_t take = std::min(left, static_cast<size_t>(n));
  std::memcpy(buf, m->bytes.data() + m->at, take);
  m->at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (m->bytes.size() < m->at + static_cast<size_t>(n)) m->bytes.resize(m->at + static_cast<size_t>(n));
  std::memcpy(m->bytes.data() + m->at, buf, static_cast<size_t>(n));
  m->at += static_cast<toff_t>(n);
  return n;
}
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  if (whence == SEEK_SET) m->at = off;
  else if (whence == SEEK_CUR) m->at += off;
  else m->at = m->bytes.size() + off;
  return m->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

TIFF* openMemory(Memory& m, const char* mode) {
  m.at = 0;
  return TIFFClientOpen("page", mode, &m, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
}

void setFields(TIFF* tif) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kRows));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kRows));
}

// libtiff encodes a page into a memory file; answers the strip.
std::string libtiffEncode(const Page& page, Memory& file) {
  file.bytes.clear();
  TIFF* tif = openMemory(file, "w");
  setFields(tif);
  TIFFWriteEncodedStrip(tif, 0, const_cast<char*>(page.raster.data()), static_cast<tmsize_t>(page.raster.size()));
  TIFFClose(tif);
  TIFF* in = openMemory(file, "r");
  uint64_t* counts = nullptr;
  TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::string strip(counts[0], '\0');
  TIFFReadRawStrip(in, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(in);
  return strip;
}

struct Pages {
  std::vector<Page> pages;
  std::vector<std::string> strips;                      // libtiff's Group 4 strips
  std::vector<std::vector<std::vector<int32_t>>> lists;  // clean lists per page and line
  std::vector<Memory> files;                            // libtiff files holding the strips
  size_t rasterBytes = 0;
};

const Pages& pages() {
  static Pages p = [] {
    Pages out;
    out.pages = {faxtest::DocumentPage(kWidth, kRows, 1), faxtest::DocumentPage(kWidth, kRows, 2),
                 faxtest::RandomPage(kWidth, kRows, 3, 8)};
    for (const Page& page : out.pages) {
      Memory file;
      out.strips.push_back(libtiffEncode(page, file));
      out.files.push_back(file);
      std::vector<std::vector<int32_t>> lines;
      for (int32_t y = 0; y < kRows; ++y) {
        const auto list = faxtest::LineToList(
            reinterpret_cast<const uint8_t*>(page.raster.data()) + static_cast<size_t>(y) * page.lineBytes(), kWidth);
        std::vector<int32_t> clean(list.size() + 1);
        fax::CleanLine(reinterpret_cast<const uint8_t*>(list.data()), list.size(), kWidth, clean.data());
        lines.push_back(clean);
      }
      out.lists.push_back(lines);
      out.rasterBytes += page.raster.size();
    }
    return out;
  }();
  return p;
}

// One pass of each side over all pages. `ok` turns false on a coding error.

void oursDecode(const Pages& p, std::vector<int32_t> (&lists)[2], bool& ok) {
  const size_t room = kWidth + 2;
  for (const std::string& strip : p.strips) {
    lists[0][0] = kWidth;
    lists[0][1] = -1;
    int ref = 0;
    fax::Reader r{};
    fax::Feed(r, reinterpret_cast<const uint8_t*>(strip.data()), strip.size());
    for (int32_t y = 0; y < kRows; ++y) {
      fax::LineState s;
      fax::StartLine(s);
      if (fax::Decode2D(r, s, kWidth, lists[ref].data(), lists[1 - ref].data(), room) != fax::kGood) {
        ok = false;
        return;
      }
      ref = 1 - ref;
    }
    benchmark::DoNotOptimize(lists[ref].data());
  }
}

// Decodes every page into `rasters`, one per page.
void oursDecodeToRaster(const Pages& p, std::vector<int32_t> (&lists)[2], std::vector<std::string>& rasters, bool& ok) {
  const size_t room = kWidth + 2;
  const size_t lineBytes = p.pages[0].lineBytes();
  for (size_t k = 0; k < p.strips.size(); ++k) {
    const std::string& strip = p.strips[k];
    lists[0][0] = 0;
    lists[0][1] = kWidth;
    lists[0][2] = -1;
    lists[1][0] = 0;
    int ref = 0;
    fax::Reader r{};
    fax::Feed(r, reinterpret_cast<const uint8_t*>(strip.data()), strip.size());
    for (int32_t y = 0; y < kRows; ++y) {
      fax::LineState s;
      fax::StartLine(s);
      if (fax::Decode2D(r, s, kWidth, lists[ref].data() + 1, lists[1 - ref].data() + 1, room) != fax::kGood) {
        ok = false;
        return;
      }
      ref = 1 - ref;
      RunsToRaster(reinterpret_cast<const uint8_t*>(lists[ref].data()), static_cast<size_t>(s.count) + 2, kWidth, false,
                   reinterpret_cast<uint8_t*>(rasters[k].data()) + static_cast<size_t>(y) * lineBytes);
    }
    benchmark::DoNotOptimize(rasters[k].data());
  }
}

void libtiffDecode(Pages& p, std::vector<std::string>& rasters, bool& ok) {
  for (size_t k = 0; k < p.files.size(); ++k) {
    TIFF* tif = openMemory(p.files[k], "r");
    if (TIFFReadEncodedStrip(tif, 0, rasters[k].data(), static_cast<tmsize_t>(rasters[k].size())) < 0) ok = false;
    TIFFClose(tif);
    benchmark::DoNotOptimize(rasters[k].data());
  }
}

// The coded bytes of our writer: kept in `into` when given, else dropped.
int32_t keepCoded(fax::Writer& w, void* user) {
  if (user) static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(w.base), w.out - w.base);
  return 0;
}

void finish(fax::Writer& w, std::string* into) {
  fax::PutEol(w);
  fax::PutEol(w);
  fax::PadToByte(w);
  if (into) into->append(reinterpret_cast<const char*>(w.base), w.out - w.base);
}

void oursEncode(const Pages& p, std::vector<uint8_t>& buffer, std::vector<std::string>* strips) {
  const std::vector<int32_t> white{kWidth, -1};
  for (size_t k = 0; k < p.lists.size(); ++k) {
    std::string* into = strips ? &(*strips)[k] : nullptr;
    fax::Writer w{0, 0, buffer.data(), buffer.data(), buffer.data() + 32000, keepCoded, into, 0};
    const int32_t* ref = white.data();
    for (const auto& line : p.lists[k]) {
      fax::Encode2D(w, line.data(), ref, kWidth);
      ref = line.data();
    }
    finish(w, into);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void oursEncodeFromRaster(const Pages& p, std::vector<uint8_t>& buffer, std::vector<int32_t>& runs,
                          std::vector<int32_t> (&clean)[2], std::vector<std::string>* strips) {
  for (size_t k = 0; k < p.pages.size(); ++k) {
    const Page& page = p.pages[k];
    std::string* into = strips ? &(*strips)[k] : nullptr;
    fax::Writer w{0, 0, buffer.data(), buffer.data(), buffer.data() + 32000, keepCoded, into, 0};
    clean[1][0] = kWidth;
    clean[1][1] = -1;
    int cur = 0;
    for (int32_t y = 0; y < kRows; ++y) {
      const size_t n = RasterToRuns(
          reinterpret_cast<const uint8_t*>(page.raster.data()) + static_cast<size_t>(y) * page.lineBytes(), kWidth,
          runs.data());
      fax::CleanLine(reinterpret_cast<const uint8_t*>(runs.data()), n, kWidth, clean[cur].data());
      fax::Encode2D(w, clean[cur].data(), clean[1 - cur].data(), kWidth);
      cur = 1 - cur;
    }
    finish(w, into);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void libtiffEncodeAll(const Pages& p, Memory& file) {
  for (const Page& page : p.pages) {
    file.bytes.clear();
    TIFF* tif = openMemory(file, "w");
    setFields(tif);
    TIFFWriteEncodedStrip(tif, 0, const_cast<char*>(page.raster.data()), static_cast<tmsize_t>(page.raster.size()));
    TIFFClose(tif);
    benchmark::DoNotOptimize(file.bytes.data());
  }
}

std::vector<std::string> blankRasters(const Pages& p) {
  return std::vector<std::string>(p.pages.size(), std::string(p.pages[0].raster.size(), '\0'));
}

bool sameRasters(const Pages& p, const std::vector<std::string>& rasters) {
  for (size_t k = 0; k < p.pages.size(); ++k)
    if (rasters[k] != p.pages[k].raster) return false;
  return true;
}

// Our decoder to run lists against libtiff's to raster.
void DecodeRuns(benchmark::State& state) {
  Pages& p = const_cast<Pages&>(pages());
  const size_t room = kWidth + 2;
  std::vector<int32_t> lists[2] = {std::vector<int32_t>(room + 1), std::vector<int32_t>(room + 1)};
  std::vector<std::string> theirs = blankRasters(p);
  bool ok = true, theirOk = true;
  benchpair::run(state, [&] { oursDecode(p, lists, ok); }, [&] { libtiffDecode(p, theirs, theirOk); });
  if (!ok || !theirOk) state.SkipWithError("a strip did not decode");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.rasterBytes));
}

// Both to raster; the rasters must equal the pages.
void DecodeToRaster(benchmark::State& state) {
  Pages& p = const_cast<Pages&>(pages());
  const size_t room = kWidth + 2;
  std::vector<int32_t> lists[2] = {std::vector<int32_t>(room + 2), std::vector<int32_t>(room + 2)};
  std::vector<std::string> ours = blankRasters(p), theirs = blankRasters(p);
  bool ok = true, theirOk = true;
  benchpair::run(state, [&] { oursDecodeToRaster(p, lists, ours, ok); }, [&] { libtiffDecode(p, theirs, theirOk); });
  if (!ok || !theirOk || ours != theirs || !sameRasters(p, ours)) state.SkipWithError("the decoded rasters differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.rasterBytes));
}

// Our encoder from run lists against libtiff's from raster; the strips must
// be libtiff's.
void EncodeRuns(benchmark::State& state) {
  const Pages& p = pages();
  std::vector<uint8_t> buffer(32000 + fax::kWriterMargin);
  std::vector<std::string> strips(p.pages.size());
  oursEncode(p, buffer, &strips);
  if (strips != p.strips) state.SkipWithError("our strips differ from libtiff's");
  Memory file;
  benchpair::run(state, [&] { oursEncode(p, buffer, nullptr); }, [&] { libtiffEncodeAll(p, file); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.rasterBytes));
}

// Both from raster.
void EncodeFromRaster(benchmark::State& state) {
  const Pages& p = pages();
  std::vector<uint8_t> buffer(32000 + fax::kWriterMargin);
  std::vector<int32_t> runs(RunListCapacity(kWidth));
  std::vector<int32_t> clean[2] = {std::vector<int32_t>(runs.size() + 1), std::vector<int32_t>(runs.size() + 1)};
  std::vector<std::string> strips(p.pages.size());
  oursEncodeFromRaster(p, buffer, runs, clean, &strips);
  if (strips != p.strips) state.SkipWithError("our strips differ from libtiff's");
  Memory file;
  benchpair::run(state, [&] { oursEncodeFromRaster(p, buffer, runs, clean, nullptr); },
                 [&] { libtiffEncodeAll(p, file); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.rasterBytes));
}

BENCHMARK(DecodeRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeToRaster)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeFromRaster)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The run-list conversions come with the filter skeleton, whose module entry
// calls this; the benchmark is no module and passes everything on.
int32_t FilterMain(VyxInstanceStruct*, uint32_t, uint32_t, intptr_t, intptr_t) { return kPassOn; }

BENCHMARK_MAIN();
