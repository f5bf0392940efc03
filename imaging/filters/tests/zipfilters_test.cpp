// rastozip and ziptoras in chains: the stream rastozip writes inflates with
// zlib, ziptoras decodes zlib's streams, undoes the horizontal predictor across
// piece boundaries and reduces 16-bit and 4-sample data; errors stop a zone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "filterchain.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Smooth raster: neighbouring samples close to each other.
Bytes rasterBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  uint8_t v = 128;
  for (auto& b : out) {
    v = static_cast<uint8_t>(v + static_cast<int>(gen() % 5) - 2);
    b = v;
  }
  return out;
}

Bytes zlibCompress(const Bytes& in) {
  uLongf n = compressBound(in.size());
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, in.data(), in.size(), 6), Z_OK);
  out.resize(n);
  return out;
}

Bytes zlibUncompress(const Bytes& in, size_t size) {
  Bytes out(size + 16);
  uLongf n = out.size();
  EXPECT_EQ(uncompress(out.data(), &n, in.data(), in.size()), Z_OK);
  out.resize(n);
  return out;
}

// What zlib inflates of a stream that may be cut short: every byte it can
// decode from the input given.
Bytes zlibPartial(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out(1 << 20);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_SYNC_FLUSH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

int32_t sendAll(FilterChain& chain, const Bytes& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    if (int32_t r = chain.data(data.data() + at, n); r < 0) return r;
  }
  return 0;
}

// A chain with its sink, its zone opened and its data started.
struct Zone {
  Sink sink;
  SinkScope scope{sink};
  FilterChain chain;
  explicit Zone(const char* modules, std::initializer_list<std::pair<uint16_t, int32_t>> tags = {}) : chain(modules) {
    EXPECT_TRUE(chain.ok());
    EXPECT_EQ(chain.openZone(), 0);
    for (const auto& [tag, value] : tags) EXPECT_EQ(chain.setLong(tag, value), 0);
    EXPECT_EQ(chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  }
};

TEST(RasToZip, ZoneBecomesOneZlibStream) {
  const struct {
    const char* what;
    Bytes data;
    size_t piece;
  } cases[] = {
      {"abc", {'a', 'b', 'c'}, 3},
      {"empty zone", {}, 1},
      {"one byte", {0x5A}, 1},
      {"random in small messages", randomBytes(50000, 1), 777},
      {"raster in full messages", rasterBytes(300000, 2), 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Zone z("RASTOZIP", {{259, 1}});
    Sink& sink = z.sink;
    FilterChain& chain = z.chain;
    EXPECT_EQ(sink.values(259), std::vector<int32_t>{50013});
    ASSERT_EQ(sendAll(chain, c.data, c.piece), 0);
    EXPECT_EQ(chain.data(nullptr, 0), 0);  // changes nothing
    ASSERT_EQ(chain.closeZone(), 0);
    const Bytes stream = asBytes(sink.data);
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    EXPECT_EQ(zlibUncompress(stream, c.data.size()), c.data);
    for (size_t i = 0; i + 1 < sink.pieces.size(); ++i)
      EXPECT_EQ(sink.pieces[i], 8192u) << i;
    if (c.data.size() == 3) {
      EXPECT_EQ(sink.pieces, std::vector<size_t>({stream.size()}));  // one call, at the zone end
      EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x02, 0x4D, 0x01, 0x27}));
    }
  }
}

TEST(RasToZip, DownstreamErrorStopsTheZone) {
  for (int32_t failure : {-15003, VYX_ERR_WRITE}) {
    SCOPED_TRACE(failure);
    Zone z("RASTOZIP");
    Sink& sink = z.sink;
    FilterChain& chain = z.chain;
    const Bytes noise = randomBytes(65535, 3);
    sink.failData = failure;
    const int32_t r = chain.data(noise.data(), noise.size());
    EXPECT_EQ(VyxPlainError(r), failure);
    EXPECT_NE(VyxErrorBase(r), 0);
    sink.failData = 0;
    const int32_t later = chain.data(noise.data(), 100);
    EXPECT_EQ(VyxPlainError(later), -4702);
    EXPECT_EQ(VyxErrorBase(later), VyxErrorBase(r));
    EXPECT_EQ(chain.closeZone(), 0);
    EXPECT_TRUE(sink.data.empty());  // nothing more is handed on
  }
}

TEST(RasToZip, ErrorForTheLastPieceIsReported) {
  Zone z("RASTOZIP");
  Sink& sink = z.sink;
  FilterChain& chain = z.chain;
  ASSERT_EQ(chain.data("abc", 3), 0);
  sink.failData = VYX_ERR_WRITE;
  const int32_t r = chain.closeZone();
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_WRITE);
}

TEST(ZipRoundTrip, RasToZipThenZipToRas) {
  for (size_t piece : {size_t{1}, size_t{100}, size_t{8192}, size_t{65535}}) {
    SCOPED_TRACE(piece);
    Zone z("RASTOZIP|ZIPTORAS", {{259, 1}});
    Sink& sink = z.sink;
    FilterChain& chain = z.chain;
    EXPECT_EQ(sink.values(259), std::vector<int32_t>{1});
    const Bytes image = rasterBytes(piece == 1 ? 5000 : 200000, 4);
    ASSERT_EQ(sendAll(chain, image, piece), 0);
    ASSERT_EQ(chain.closeZone(), 0);
    EXPECT_EQ(asBytes(sink.data), image);
  }
}

// Horizontal differencing of a raster of `width` pixels of `samples`
// samples of `bits` bits (16-bit samples little-endian).
Bytes difference(const Bytes& raster, int width, int samples, int bits) {
  Bytes out = raster;
  const size_t sampleBytes = bits / 8;
  const size_t line = sampleBytes * samples * width;
  for (size_t start = 0; start < out.size(); start += line) {
    for (size_t x = width - 1; x >= 1; --x)
      for (int c = 0; c < samples; ++c) {
        const size_t at = start + (x * samples + c) * sampleBytes;
        const size_t before = at - samples * sampleBytes;
        if (bits == 8) {
          out[at] = static_cast<uint8_t>(raster[at] - raster[before]);
        } else {
          const uint16_t v = static_cast<uint16_t>((raster[at] | raster[at + 1] << 8) -
                                                   (raster[before] | raster[before + 1] << 8));
          out[at] = static_cast<uint8_t>(v);
          out[at + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
  }
  return out;
}

// The raster ziptoras hands on: high bytes of 16-bit samples, 3 of 4 samples.
Bytes reduced(const Bytes& raster, int samples, int bits) {
  Bytes out;
  const size_t sampleBytes = bits / 8;
  for (size_t at = 0, k = 0; at < raster.size(); at += sampleBytes, ++k)
    if (samples != 4 || k % 4 != 3) out.push_back(raster[at + sampleBytes - 1]);
  return out;
}

struct Decoded {
  int32_t result;
  Bytes data;
  std::vector<size_t> pieces;
  std::vector<int32_t> bits, samples;
};

Decoded decode(const Bytes& stream, int width, int samples, int bits, int predictor, size_t piece) {
  Zone z("ZIPTORAS", {{256, width}, {277, samples}, {258, bits}, {317, predictor}});
  FilterChain& chain = z.chain;
  const Sink& sink = z.sink;
  Decoded d{};
  d.result = sendAll(chain, stream, piece);
  EXPECT_EQ(chain.closeZone(), 0);
  d.data = asBytes(sink.data);
  d.pieces = sink.pieces;
  d.bits = sink.values(258);
  d.samples = sink.values(277);
  return d;
}

TEST(ZipToRas, PredictorUndoneAcrossPieces) {
  const struct {
    const char* what;
    int width, samples, bits, lines;
  } cases[] = {
      {"8-bit RGB width 3000", 3000, 3, 8, 7},
      {"8-bit gray", 1001, 1, 8, 20},
      {"8-bit RGBA", 333, 4, 8, 30},
      {"16-bit RGBA", 1025, 4, 16, 9},
      {"16-bit gray", 2049, 1, 16, 5},
      {"16-bit RGB", 700, 3, 16, 6},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{997}, size_t{65535}}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(piece));
      const Bytes raster = rasterBytes(static_cast<size_t>(c.width) * c.samples * c.bits / 8 * c.lines, 9);
      const Bytes stream = zlibCompress(difference(raster, c.width, c.samples, c.bits));
      const Decoded d = decode(stream, c.width, c.samples, c.bits, 2, piece);
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.data, reduced(raster, c.samples, c.bits));
      EXPECT_EQ(d.bits, std::vector<int32_t>{8});
      EXPECT_EQ(d.samples, std::vector<int32_t>{c.samples == 4 ? 3 : c.samples});
    }
  }
}

TEST(ZipToRas, SixteenBitRgbaWithoutPredictorGivesQuarterPieces) {
  const Bytes raster = randomBytes(8192 * 3 + 800, 5);
  const Decoded d = decode(zlibCompress(raster), 100, 4, 16, 1, 65535);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.data, reduced(raster, 4, 16));
  EXPECT_EQ(d.pieces, (std::vector<size_t>{3072, 3072, 3072, 300}));
}

TEST(ZipToRas, PredictorNeedsSupportedSamples) {
  const Bytes stream = zlibCompress(rasterBytes(10000, 1));
  const struct {
    int samples, bits;
    int32_t error;
  } cases[] = {{2, 8, VYX_ERR_BADFORMAT}, {3, 4, VYX_ERR_UNSUPPORTED}, {1, 32, VYX_ERR_UNSUPPORTED}};
  for (const auto& c : cases) {
    const Decoded d = decode(stream, 100, c.samples, c.bits, 2, 65535);
    EXPECT_EQ(VyxPlainError(d.result), c.error);
    EXPECT_NE(VyxErrorBase(d.result), 0);
  }
}

TEST(ZipToRas, TrailerAndFurtherStreams) {
  Zone z("ZIPTORAS", {{259, 50013}});
  Sink& sink = z.sink;
  FilterChain& chain = z.chain;
  EXPECT_EQ(sink.values(259), std::vector<int32_t>{1});
  const Bytes first = asBytes("the first stream of the zone");
  const Bytes stream = zlibCompress(first);
  // The stream without its Adler-32, then the four bytes on their own.
  ASSERT_EQ(chain.data(stream.data(), stream.size() - 4), 0);
  EXPECT_EQ(chain.data(stream.data() + stream.size() - 4, 4), 0);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  const int32_t r = chain.data(five, 5);
  EXPECT_EQ(VyxPlainError(r), -4702);
  EXPECT_NE(VyxErrorBase(r), 0);
  // A zero-byte message, then a further stream in the same zone.
  ASSERT_EQ(chain.data(nullptr, 0), 0);
  const Bytes second = rasterBytes(20000, 8);
  ASSERT_EQ(sendAll(chain, zlibCompress(second), 1500), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(asBytes(sink.data), both);
}

TEST(ZipToRas, BadStreamAndDownstreamErrors) {
  {
    const Bytes bad{0x78, 0x9D, 1, 2, 3};
    const Decoded d = decode(bad, 10, 1, 8, 1, 100);
    EXPECT_EQ(VyxPlainError(d.result), -4702);
  }
  const Bytes stream = zlibCompress(randomBytes(30000, 2));
  const struct {
    int32_t answer;
    int32_t plain;
  } cases[] = {{-1, VYX_ERR_UNSUPPORTED}, {VYX_ERR_WRITE, VYX_ERR_WRITE}};
  for (const auto& c : cases) {
    Zone z("ZIPTORAS");
    Sink& sink = z.sink;
    FilterChain& chain = z.chain;
    sink.failData = c.answer;
    const int32_t r = chain.data(stream.data(), stream.size());
    EXPECT_EQ(VyxPlainError(r), c.plain);
    EXPECT_NE(VyxErrorBase(r), 0);
    sink.failData = 0;
    EXPECT_EQ(chain.closeZone(), 0);
  }
  // The last piece of a stream too.
  Zone z("ZIPTORAS");
  Sink& sink = z.sink;
  FilterChain& chain = z.chain;
  sink.failData = VYX_ERR_WRITE;
  const Bytes small = zlibCompress(asBytes("one short stream"));
  EXPECT_EQ(VyxPlainError(chain.data(small.data(), small.size())), VYX_ERR_WRITE);
  sink.failData = 0;
  EXPECT_EQ(chain.closeZone(), 0);
}

// A stream cut short ends in an error at the zone end, after everything
// inflated of it was handed on; the zone end still reaches the next module.
// A zero-byte message inside a stream changes nothing: the rest of the
// stream may follow.
TEST(ZipToRas, StreamCutShortIsAnError) {
  const Bytes raw = randomBytes(50000, 4);
  const Bytes stream = zlibCompress(raw);
  const Bytes text = rasterBytes(30000, 6);
  const Bytes smooth = zlibCompress(text);
  const struct {
    const char* what;
    const Bytes* stream;
    const Bytes* data;
    size_t cut;
  } cases[] = {
      {"first half of 50,000 random bytes", &stream, &raw, stream.size() / 2},
      {"one header byte", &stream, &raw, 1},
      {"header only", &stream, &raw, 2},
      {"all but the last deflate byte", &stream, &raw, stream.size() - 5},
      {"raster stream at a third", &smooth, &text, smooth.size() / 3},
      {"raster stream without its last deflate byte", &smooth, &text, smooth.size() - 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes cut(c.stream->begin(), c.stream->begin() + static_cast<std::ptrdiff_t>(c.cut));
    {
      Zone z("ZIPTORAS");
      ASSERT_EQ(sendAll(z.chain, cut, 1000), 0);  // every piece is taken
      const int32_t r = z.chain.closeZone();
      EXPECT_EQ(VyxPlainError(r), -4702);
      EXPECT_NE(VyxErrorBase(r), 0);
      EXPECT_EQ(asBytes(z.sink.data), zlibPartial(cut));
    }
    // The same stream with a zero-byte message at the cut.
    Zone z("ZIPTORAS");
    ASSERT_EQ(sendAll(z.chain, cut, 1000), 0);
    EXPECT_EQ(z.chain.data(nullptr, 0), 0);
    const Bytes rest(c.stream->begin() + static_cast<std::ptrdiff_t>(c.cut), c.stream->end());
    ASSERT_EQ(sendAll(z.chain, rest, 1000), 0);
    EXPECT_EQ(z.chain.closeZone(), 0);
    EXPECT_EQ(asBytes(z.sink.data), *c.data);
  }
  // A stream whose decoding error was answered, then a zero-byte message: the
  // next stream decodes without any of the failed one's bytes. The failed
  // stream: 3000 bytes flushed to a byte boundary (still in the output
  // buffer), then a block of type 3.
  Zone z("ZIPTORAS");
  Bytes bad(64 * 1024);
  z_stream d{};
  ASSERT_EQ(deflateInit(&d, 6), Z_OK);
  const Bytes head = rasterBytes(3000, 7);
  d.next_in = const_cast<Bytef*>(head.data());
  d.avail_in = static_cast<uInt>(head.size());
  d.next_out = bad.data();
  d.avail_out = static_cast<uInt>(bad.size());
  ASSERT_EQ(deflate(&d, Z_FULL_FLUSH), Z_OK);
  bad.resize(d.total_out);
  deflateEnd(&d);
  bad.push_back(0x07);
  EXPECT_EQ(VyxPlainError(sendAll(z.chain, bad, 65535)), -4702);
  EXPECT_EQ(z.chain.data(nullptr, 0), 0);
  EXPECT_EQ(z.sink.data.size(), 0u);  // nothing of the failed stream
  ASSERT_EQ(sendAll(z.chain, smooth, 4096), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  EXPECT_EQ(asBytes(z.sink.data), text);
  // A zone without data ends well.
  Zone e("ZIPTORAS");
  EXPECT_EQ(e.chain.closeZone(), 0);
  EXPECT_EQ(e.sink.data.size(), 0u);
}

// The Adler-32 trailer is part of the stream: a stream cut inside it, or
// whose trailer differs from the bytes inflated (zlib refuses both), ends in
// the decode error after all its bytes were handed on.
TEST(ZipToRas, TrailerIsChecked) {
  const Bytes text = rasterBytes(30000, 6);
  const Bytes smooth = zlibCompress(text);
  auto withByte = [&](size_t fromEnd, uint8_t x) {
    Bytes b = smooth;
    b[b.size() - fromEnd] ^= x;
    return b;
  };
  const struct {
    const char* what;
    Bytes stream;
    bool atZoneEnd;  // the error comes at the zone end, else from the data
  } cases[] = {
      {"no trailer", Bytes(smooth.begin(), smooth.end() - 4), true},
      {"half a trailer", Bytes(smooth.begin(), smooth.end() - 2), true},
      {"last trailer byte changed", withByte(1, 0x01), false},
      {"first trailer byte changed", withByte(4, 0x80), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // zlib, the outside truth, does not take these streams as whole either.
    Bytes room(text.size() + 16);
    uLongf n = room.size();
    EXPECT_NE(uncompress(room.data(), &n, c.stream.data(), c.stream.size()), Z_OK);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
      Zone z("ZIPTORAS");
      const int32_t sent = sendAll(z.chain, c.stream, piece);
      const int32_t end = z.chain.closeZone();
      EXPECT_EQ(VyxPlainError(c.atZoneEnd ? end : sent), -4702);
      EXPECT_EQ(c.atZoneEnd ? sent : end, 0);
      EXPECT_EQ(asBytes(z.sink.data), text);
    }
  }
}

}  // namespace
