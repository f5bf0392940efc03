// An A4 page at 200 dpi (1654 x 2339), 8-bit gray, lossless, through
// "RASTOJP2" and through "JP2TORAS" in chains loaded by name, against
// OpenJPEG encoding the same page and decoding the same codestream directly
// with the same settings, the two sides interleaved in one run (paired.h).
// Both sides' codestreams must decode (with OpenJPEG) to the page, and both
// decoders must give the page. Each round is one page; ours_bytes and
// peer_bytes are the codestreams' sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "../../imaging/filters/tests/filterchain.h"
#include "jp2ref.h"
#include "paired.h"

namespace {

constexpr int32_t kWidth = 1654, kLength = 2339;

// A scanned page: lines of text strokes on a light ground, with sensor noise.
const std::vector<uint8_t>& grayPage() {
  static const std::vector<uint8_t> page = [] {
    std::mt19937 gen(1);
    std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kLength);
    for (size_t i = 0; i < b.size(); ++i) {
      const size_t x = i % kWidth, y = i / kWidth;
      const bool ink = (y / 30) % 2 == 0 && (x / 6 + y / 4) % 7 == 0 && gen() % 4 != 0;
      b[i] = static_cast<uint8_t>(ink ? 20 + gen() % 30 : 215 + gen() % 30);
    }
    return b;
  }();
  return page;
}

struct Result {
  int32_t end = 0;
  std::vector<uint8_t> output;
};

Result runChain(const char* name, const std::vector<uint8_t>& input) {
  Result r;
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain(name);
  if (!chain.ok()) return Result{-1, {}};
  chain.openZone();
  chain.setLong(256, kWidth);
  chain.setLong(257, kLength);
  chain.setLong(258, 8);
  chain.setLong(277, 1);
  chain.setLong(262, 1);
  chain.toZone(VYX_DRV_SDATA, 0, 0);
  for (size_t at = 0; at < input.size(); at += 65535)
    chain.data(input.data() + at, std::min<size_t>(65535, input.size() - at));
  r.end = chain.closeZone();
  r.output.assign(sink.data.begin(), sink.data.end());
  return r;
}

OPJ_SIZE_T writeVector(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* v = static_cast<std::vector<uint8_t>*>(user);
  v->insert(v->end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
  return n;
}

// OpenJPEG alone: the page lossless in one layer, 6 resolutions.
std::vector<uint8_t> openjpegEncode(const std::vector<uint8_t>& page) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  opj_image_cmptparm_t part;
  std::memset(&part, 0, sizeof part);
  part.dx = part.dy = 1;
  part.w = kWidth;
  part.h = kLength;
  part.prec = 8;
  opj_image_t* image = opj_image_create(1, &part, OPJ_CLRSPC_GRAY);
  image->x1 = kWidth;
  image->y1 = kLength;
  for (size_t i = 0; i < page.size(); ++i) image->comps[0].data[i] = page[i];
  std::vector<uint8_t> out;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &p, image);
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(s, &out, nullptr);
  opj_stream_set_write_function(s, writeVector);
  if (!opj_start_compress(codec, image, s) || !opj_encode(codec, s) || !opj_end_compress(codec, s)) out.clear();
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return out;
}

const std::vector<uint8_t>& codestream() {
  static const std::vector<uint8_t> stream = openjpegEncode(grayPage());
  return stream;
}

void BM_Encode(benchmark::State& state) {
  grayPage();  // made before the timing
  Result ours;
  std::vector<uint8_t> theirs;
  benchpair::run(
      state, [&] { ours = runChain("RASTOJP2", grayPage()); }, [&] { theirs = openjpegEncode(grayPage()); },
      [&] {
        return ours.end >= 0 && jp2ref::openjpegDecode(ours.output).pixels == grayPage() &&
               jp2ref::openjpegDecode(theirs).pixels == grayPage();
      });
  state.counters["ours_bytes"] = static_cast<double>(ours.output.size());
  state.counters["peer_bytes"] = static_cast<double>(theirs.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(grayPage().size()));
}

void BM_Decode(benchmark::State& state) {
  codestream();  // made before the timing
  Result ours;
  jp2ref::Image theirs;
  benchpair::run(
      state, [&] { ours = runChain("JP2TORAS", codestream()); }, [&] { theirs = jp2ref::openjpegDecode(codestream()); },
      [&] {
        // Our decoder hands out rows padded to 4 bytes.
        return ours.end >= 0 && jp2ref::unpadded(ours.output, kWidth, kLength, 1).pixels == grayPage() &&
               theirs.pixels == grayPage();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(grayPage().size()));
}

BENCHMARK(BM_Encode)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
