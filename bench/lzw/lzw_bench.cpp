// TIFF LZW through rtlzw against libtiff's LZW codec on the same A4 300 dpi
// pages (2480 x 3508, 8-bit gray and 24-bit colour, one strip) in the same
// run, the two sides interleaved (paired.h): encoding the page, and decoding
// the strip libtiff wrote (both decoders read the same bytes). Each encoder's
// strip must decode to the page through the other side's decoder, and each
// decoder must give the page, before a ratio is reported.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <random>
#include <vector>

#include "paired.h"
#include "qorb/rtlzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 2480, kHeight = 3508;

// Scanner-like pages: text strokes on a white ground with sensor noise; the
// colour page has a tinted ground and coloured strokes.
const Bytes& page(int samples) {
  static const Bytes gray = [] {
    std::mt19937 gen(1);
    Bytes b(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < b.size(); ++i) {
      const size_t x = i % kWidth, y = i / kWidth;
      const bool ink = (y / 40) % 2 == 0 && (x / 9 + y / 5) % 7 == 0 && gen() % 4 != 0;
      b[i] = static_cast<uint8_t>(ink ? 20 + gen() % 30 : 235 + gen() % 8);
    }
    return b;
  }();
  static const Bytes colour = [] {
    std::mt19937 gen(2);
    Bytes b(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t p = 0; p < b.size() / 3; ++p) {
      const size_t x = p % kWidth, y = p / kWidth;
      const bool ink = (y / 40) % 2 == 0 && (x / 9 + y / 5) % 7 == 0 && gen() % 4 != 0;
      b[3 * p] = static_cast<uint8_t>(ink ? 30 + gen() % 20 : 240 + gen() % 6);
      b[3 * p + 1] = static_cast<uint8_t>(ink ? 40 + gen() % 20 : 236 + gen() % 6);
      b[3 * p + 2] = static_cast<uint8_t>(ink ? 120 + gen() % 20 : 220 + gen() % 6);
    }
    return b;
  }();
  return samples == 1 ? gray : colour;
}

// An in-memory file for libtiff.
struct MemFile {
  Bytes data;
  toff_t at = 0;
};
tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(f->data.size() - std::min<size_t>(f->at, f->data.size())));
  if (k > 0) std::memcpy(buf, f->data.data() + f->at, static_cast<size_t>(k));
  f->at += static_cast<toff_t>(std::max<tmsize_t>(k, 0));
  return std::max<tmsize_t>(k, 0);
}
tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->at + static_cast<size_t>(n) > f->data.size()) f->data.resize(f->at + static_cast<size_t>(n));
  std::memcpy(f->data.data() + f->at, buf, static_cast<size_t>(n));
  f->at += static_cast<toff_t>(n);
  return n;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  f->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->at + off : f->data.size() + off;
  return f->at;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Reads map the bytes, so that libtiff decodes straight from memory as ours
// does, without copying the strip into a buffer of its own first.
int memMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  *base = f->data.data();
  *size = f->data.size();
  return 1;
}
void memUnmap(thandle_t, void*, toff_t) {}

TIFF* memOpen(MemFile& f, const char* mode) {
  return TIFFClientOpen("page", mode, &f, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

// A libtiff file for the whole page as one LZW strip, its fields set.
TIFF* openPageForWrite(MemFile& f, int samples) {
  TIFF* tif = memOpen(f, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  return tif;
}

// libtiff writes the page as one LZW strip; the file's bytes.
Bytes libtiffWrite(const Bytes& raster, int samples) {
  MemFile f;
  TIFF* tif = openPageForWrite(f, samples);
  TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(raster.data()), static_cast<tmsize_t>(raster.size()));
  TIFFClose(tif);
  return f.data;
}

Bytes rawStrip(const Bytes& file) {
  MemFile f{file, 0};
  TIFF* tif = memOpen(f, "r");
  Bytes raw(TIFFRawStripSize(tif, 0));
  TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return raw;
}

// Decodes the file's one strip; the file's bytes are not copied.
size_t libtiffRead(MemFile& f, Bytes& out) {
  f.at = 0;
  TIFF* tif = memOpen(f, "r");
  const tmsize_t n = TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size()));
  TIFFClose(tif);
  return static_cast<size_t>(n);
}

// rtlzw through a 4096-byte output buffer, as the filters use it.
size_t oursEncode(const Bytes& raster, int samples, Bytes& out) {
  VyxLzwState s{};
  VyxLzwEncodeInit(&s, VYX_LZW_TIFF);
  VyxLzwEncodeSetBitsPerSample(&s, 8);
  VyxLzwEncodeSetSamplesPerPixel(&s, samples);
  s.inputStart = s.inputCurrent = raster.data();
  s.inputEnd = raster.data() + raster.size();
  size_t n = 0;
  uint8_t buffer[4096];
  auto drain = [&](int32_t (*step)(VyxLzwState*)) {
    for (int32_t r = VYX_LZW_OUTPUT_FULL; r == VYX_LZW_OUTPUT_FULL;) {
      s.outputStart = s.outputCurrent = buffer;
      s.outputEnd = buffer + sizeof buffer;
      r = step(&s);
      const size_t k = static_cast<size_t>(s.outputCurrent - buffer);
      if (n + k <= out.size()) std::memcpy(out.data() + n, buffer, k);
      n += k;
    }
  };
  drain(VyxLzwEncode);
  drain(VyxLzwEncodeDone);
  return n;
}

size_t oursDecode(const Bytes& strip, Bytes& out) {
  VyxLzwState s{};
  VyxLzwDecodeInit(&s, VYX_LZW_TIFF);
  VyxLzwDecodeInitInputData(&s, strip.data(), static_cast<int32_t>(strip.size()));
  size_t n = 0;
  for (int32_t r = VYX_LZW_OUTPUT_FULL; r == VYX_LZW_OUTPUT_FULL && n < out.size();) {
    VyxLzwDecodeInitOutputData(&s, out.data() + n, static_cast<int32_t>(std::min<size_t>(4096, out.size() - n)));
    r = VyxLzwDecode(&s);
    n += static_cast<size_t>(s.outputCurrent - s.outputStart);
  }
  VyxLzwDecodeInitOutputData(&s, out.data(), 0);
  VyxLzwDecodeDone(&s);
  return n;
}

// A strip coded elsewhere, stored raw in a file by libtiff and decoded by it.
Bytes libtiffDecodeRaw(const Bytes& strip, int samples) {
  MemFile f;
  TIFF* tif = openPageForWrite(f, samples);
  TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(strip.data()), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tif);
  Bytes out(static_cast<size_t>(kWidth) * kHeight * samples);
  out.resize(libtiffRead(f, out));
  return out;
}

void Encode(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  const Bytes& raster = page(samples);
  Bytes out(raster.size() * 2);
  size_t n = 0, theirs = 0;
  benchpair::run(
      state, [&] { n = oursEncode(raster, samples, out); },
      [&] { theirs = libtiffWrite(raster, samples).size(); },
      [&] {
        Bytes decoded(raster.size());
        const Bytes strip = rawStrip(libtiffWrite(raster, samples));
        return n <= out.size() &&
               libtiffDecodeRaw(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), samples) == raster &&
               oursDecode(strip, decoded) == raster.size() && decoded == raster;
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raster.size()));
  state.counters["ours_size"] = static_cast<double>(n) / static_cast<double>(raster.size());
  state.counters["peer_size"] = static_cast<double>(theirs) / static_cast<double>(raster.size());
}

void Decode(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  const Bytes& raster = page(samples);
  MemFile file{libtiffWrite(raster, samples), 0};
  const Bytes strip = rawStrip(file.data);
  Bytes ours(raster.size()), theirs(raster.size());
  benchpair::run(
      state, [&] { benchmark::DoNotOptimize(oursDecode(strip, ours)); },
      [&] { benchmark::DoNotOptimize(libtiffRead(file, theirs)); },
      [&] { return ours == raster && theirs == raster; });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raster.size()));
}

}  // namespace

BENCHMARK(Encode)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Decode)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
