// A4 pages at 300 dpi (2480 x 3508), 8-bit gray and 24-bit colour, through
// "RASTOJPG" (default factors 26 and 32, baseline, no subsampling) in a
// chain loaded by name, against libjpeg-turbo compressing the same page with
// the same tables (the factor mapping of qorb/rtpic.h) straight into memory,
// in the same run (bench/common/paired.h: ratio = libjpeg's time / ours).
// The data reach the filter in messages of 65535 bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "../../imaging/filters/tests/filterchain.h"
#include "paired.h"
#include "qorb/rtpic.h"

// libjpeg after the Win32 types: INT32 is theirs, as on Windows.
#define _BASETSD_H_
#include <jpeglib.h>
#undef _BASETSD_H_

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;

// A scanned page: text strokes and a photo-like block on a light ground,
// with sensor noise; `samples` 1 or 3.
const std::vector<uint8_t>& page(int samples) {
  static std::vector<uint8_t> pages[2];
  std::vector<uint8_t>& b = pages[samples == 3];
  if (!b.empty()) return b;
  std::mt19937 gen(static_cast<unsigned>(samples));
  b.resize(static_cast<size_t>(kWidth) * kLength * samples);
  for (int32_t y = 0; y < kLength; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool photo = x > 300 && x < 1500 && y > 2000 && y < 3000;
      const bool ink = !photo && (y / 40) % 2 == 0 && (x / 9 + y / 5) % 7 == 0 && gen() % 4 != 0;
      for (int k = 0; k < samples; ++k) {
        int v = ink ? 30 : 225;
        if (photo) v = 40 + (x * (k + 1) / 7 + y / 5) % 180;
        v += static_cast<int>(gen() % 9) - 4;
        b[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * samples + static_cast<size_t>(k)] =
            static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  return b;
}

size_t throughChain(FilterChain& chain, Sink& sink, const std::vector<uint8_t>& image, int samples) {
  sink.data.clear();
  sink.tags.clear();
  sink.pieces.clear();
  chain.openZone();
  chain.setLong(256, kWidth);
  chain.setLong(257, kLength);
  chain.setLong(258, 8);
  chain.setLong(277, samples);
  chain.setLong(262, samples == 3 ? 2 : 1);
  if (chain.toZone(VYX_DRV_SDATA, 0, 0) < 0) return 0;
  for (size_t at = 0; at < image.size(); at += 65535)
    if (chain.data(image.data() + at, std::min<size_t>(65535, image.size() - at)) < 0) return 0;
  if (chain.closeZone() < 0) return 0;
  return sink.data.size();
}

size_t libjpegDirect(const std::vector<uint8_t>& image, int samples) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kWidth;
  c.image_height = kLength;
  c.input_components = samples;
  c.in_color_space = samples == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  if (samples == 3) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  uint16_t table[DCTSIZE2];
  unsigned int basic[DCTSIZE2];
  for (int which = 0; which < 2; ++which) {
    VyxPicQuantTable(which ? 32 : 26, which == 1, table);
    std::copy(table, table + DCTSIZE2, basic);
    jpeg_add_quant_table(&c, which, basic, 100, TRUE);
  }
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(kWidth) * samples;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.data()) + stride * c.next_scanline;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return size;
}

void BM_Rastojpg(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& image = page(samples);
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTOJPG");
  if (!chain.ok()) {
    state.SkipWithError("the chain does not load");
    return;
  }
  size_t ours = 0, peer = 0;
  benchpair::run(state, [&] { ours = throughChain(chain, sink, image, samples); },
                 [&] { peer = libjpegDirect(image, samples); });
  if (ours == 0) state.SkipWithError("the zone failed");
  state.counters["ours_bytes"] = static_cast<double>(ours);
  state.counters["peer_bytes"] = static_cast<double>(peer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}

BENCHMARK(BM_Rastojpg)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
