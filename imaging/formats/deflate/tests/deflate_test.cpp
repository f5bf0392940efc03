// The deflate codec against zlib: our streams inflate with zlib, zlib's
// streams (every level, stored, fixed and dynamic blocks) inflate with ours,
// whatever the sizes of the pieces of input and output; the decoder's errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "deflate.h"
#include "sampledata.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace zipsamples;

Bytes randomData(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}


Bytes runData(size_t n) {
  std::mt19937 gen(11);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), 1 + gen() % 700, static_cast<uint8_t>(gen() % 3 ? 0xFF : gen()));
  out.resize(n);
  return out;
}

// Skewed bytes: byte k with probability about 2^-(k+1).
Bytes skewedData(size_t n) {
  std::mt19937 gen(5);
  Bytes out(n);
  for (auto& b : out) {
    uint32_t r = gen() | 0x80000000u;
    b = static_cast<uint8_t>(__builtin_ctz(r) * 7 + 1);
  }
  return out;
}

struct Sample {
  const char* name;
  Bytes data;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = [] {
    std::vector<Sample> v;
    for (size_t n : {size_t{0}, size_t{1}, size_t{32768}, size_t{32769}, size_t{1} << 20}) {
      v.push_back({"random", randomData(n, static_cast<unsigned>(n))});
      v.push_back({"text", textData(n)});
      v.push_back({"runs", runData(n)});
    }
    v.push_back({"skewed", skewedData(100000)});
    return v;
  }();
  return all;
}

// Compresses with our codec, giving input in pieces of `inPiece` bytes and
// output room of `outPiece` bytes at a time.
Bytes ourDeflate(const Bytes& in, size_t inPiece, size_t outPiece) {
  ZipDeflateStream s{};
  Bytes out;
  Bytes room(outPiece);
  size_t at = 0;
  auto drain = [&]() {
    out.insert(out.end(), room.begin(), room.begin() + static_cast<long>(outPiece - s.availOut));
    s.nextOut = room.data();
    s.availOut = static_cast<uint32_t>(outPiece);
  };
  s.nextOut = room.data();
  s.availOut = static_cast<uint32_t>(outPiece);
  while (at < in.size()) {
    const size_t n = std::min(inPiece, in.size() - at);
    s.nextIn = in.data() + at;
    s.availIn = static_cast<uint32_t>(n);
    at += n;
    for (;;) {
      const int32_t r = ZipDeflate(&s);
      EXPECT_TRUE(r == ZipInputUsed || r == ZipOutputFull) << r;
      if (r != ZipOutputFull) break;
      EXPECT_EQ(s.availOut, 0u);
      drain();
    }
    EXPECT_EQ(s.availIn, 0u);
  }
  s.nextIn = nullptr;
  s.availIn = 0;
  for (int guard = 0;; ++guard) {
    const int32_t r = ZipDeflate(&s);
    if (r == ZipStreamEnd) break;
    if (r != ZipOutputFull || guard > 10000000) {
      ADD_FAILURE() << "finishing answered " << r;
      break;
    }
    drain();
  }
  drain();
  ZipDeflateRelease(&s);
  return out;
}

struct Inflated {
  int32_t result = 0;
  Bytes data;
};

// Decompresses with our codec in pieces; stops at the first result other
// than 1 or 2. With `checkTrailer` the Adler-32 trailer is checked.
Inflated ourInflate(const Bytes& in, size_t inPiece, size_t outPiece, bool checkTrailer = false) {
  auto* s = new ZipInflateStream{};
  s->checkTrailer = checkTrailer;
  Inflated got;
  Bytes room(outPiece);
  s->nextOut = room.data();
  s->availOut = static_cast<uint32_t>(outPiece);
  size_t at = 0;
  for (;;) {
    if (s->availIn == 0 && at < in.size()) {
      const size_t n = std::min(inPiece, in.size() - at);
      s->nextIn = in.data() + at;
      s->availIn = static_cast<uint32_t>(n);
      at += n;
    }
    const int32_t r = ZipInflate(s);
    got.data.insert(got.data.end(), room.begin(), room.begin() + static_cast<long>(outPiece - s->availOut));
    s->nextOut = room.data();
    s->availOut = static_cast<uint32_t>(outPiece);
    if (r == ZipOutputFull) continue;
    if (r == ZipInputUsed && at < in.size()) continue;
    got.result = r;
    break;
  }
  ZipInflateRelease(s);
  delete s;
  return got;
}

Bytes zlibInflate(const Bytes& in, size_t expected) {
  Bytes out(expected + 1);
  uLongf n = out.size();
  const int r = uncompress(out.data(), &n, in.data(), in.size());
  EXPECT_EQ(r, Z_OK);
  out.resize(r == Z_OK ? n : 0);
  return out;
}

Bytes zlibDeflate(const Bytes& in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Deflate, OurStreamsInflateWithZlib) {
  for (const auto& sample : samples()) {
    SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(sample.data.size()));
    const Bytes packed = ourDeflate(sample.data, 65536, 8192);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
    const uint32_t adler = ZipAdler32(1, sample.data.data(), sample.data.size());
    EXPECT_EQ(adler, static_cast<uint32_t>(adler32(1, sample.data.data(), static_cast<uInt>(sample.data.size()))));
    const uint32_t trailer = (uint32_t{packed[packed.size() - 4]} << 24) | (uint32_t{packed[packed.size() - 3]} << 16) |
                             (uint32_t{packed[packed.size() - 2]} << 8) | packed[packed.size() - 1];
    EXPECT_EQ(trailer, adler);
    EXPECT_EQ(zlibInflate(packed, sample.data.size()), sample.data);
    // And with our own decompressor.
    const Inflated back = ourInflate(packed, 8192, 8192);
    EXPECT_EQ(back.result, ZipStreamEnd);
    EXPECT_EQ(back.data, sample.data);
  }
}

TEST(Deflate, RepetitiveDataCompresses) {
  const Bytes text = textData(1 << 20);
  EXPECT_LT(ourDeflate(text, 65536, 8192).size(), text.size() / 3);
  const Bytes run(100000, 0x41);
  EXPECT_LT(ourDeflate(run, 65536, 8192).size(), 1000u);
}

TEST(Deflate, ThreeBytesGiveTheKnownStream) {
  const Bytes abc{'a', 'b', 'c'};
  const Bytes packed = ourDeflate(abc, 3, 8192);
  ASSERT_GE(packed.size(), 7u);
  const Bytes tail(packed.end() - 4, packed.end());
  EXPECT_EQ(tail, (Bytes{0x02, 0x4D, 0x01, 0x27}));
  EXPECT_EQ(zlibInflate(packed, 3), abc);
}

// The number of blocks of a stream as zlib sees them.
int blockCount(const Bytes& packed) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out(1 << 21);
  z.next_in = const_cast<Bytes::value_type*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int ends = 0;
  for (int r = Z_OK; r == Z_OK;) {
    r = inflate(&z, Z_BLOCK);
    if (r == Z_OK && (z.data_type & 128)) ++ends;
  }
  inflateEnd(&z);
  return ends - 1;  // the zlib header counts once
}

TEST(Deflate, BlocksAreCutEvery32768Bytes) {
  const struct {
    size_t size;
    int headerBits;  // BFINAL | BTYPE << 1 of the first block
    int blocks;
  } cases[] = {{32768, 5, 1}, {32769, 4, 2}, {65536, 4, 2}, {65537, 4, 3}, {0, 5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes data = randomData(c.size, 3);
    const Bytes packed = ourDeflate(data, 1000, 8192);
    ASSERT_GT(packed.size(), 2u);
    EXPECT_EQ(packed[2] & 7, c.headerBits);
    EXPECT_EQ(blockCount(packed), c.blocks);
    EXPECT_EQ(zlibInflate(packed, data.size()), data);
  }
}

TEST(Deflate, EveryPieceSizeGivesTheSameStream) {
  const Bytes data = textData(20000);
  const Bytes reference = ourDeflate(data, 65536, 8192);
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 64; ++n) sizes.push_back(n);
  for (size_t n : {127, 255, 256, 257, 1000, 4093, 4096, 5000, 8191, 8192}) sizes.push_back(n);
  for (size_t outPiece : sizes) {
    SCOPED_TRACE(outPiece);
    EXPECT_EQ(ourDeflate(data, outPiece * 3 + 1, outPiece), reference);
    const Inflated back = ourInflate(reference, outPiece * 2 + 1, outPiece);
    EXPECT_EQ(back.result, ZipStreamEnd);
    EXPECT_EQ(back.data, data);
  }
}

TEST(Inflate, ZlibStreamsOfEveryLevelAndBlockKind) {
  const struct {
    int level;
    int strategy;
  } kinds[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {2, Z_DEFAULT_STRATEGY}, {3, Z_DEFAULT_STRATEGY},
               {4, Z_DEFAULT_STRATEGY}, {5, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {7, Z_DEFAULT_STRATEGY},
               {8, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},         {9, Z_FIXED},
               {6, Z_HUFFMAN_ONLY},      {6, Z_RLE},               {1, Z_FILTERED}};
  for (const auto& kind : kinds) {
    for (const auto& sample : samples()) {
      if (sample.data.size() > 40000 && kind.level % 3 != 0) continue;
      SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(sample.data.size()) + " level " +
                   std::to_string(kind.level) + " strategy " + std::to_string(kind.strategy));
      const Bytes packed = zlibDeflate(sample.data, kind.level, kind.strategy);
      const Inflated back = ourInflate(packed, 4096, 8192);
      EXPECT_EQ(back.result, ZipStreamEnd);
      EXPECT_EQ(back.data, sample.data);
    }
  }
}

TEST(Inflate, ZlibStreamsInEveryPieceSize) {
  Bytes data = textData(30000);
  const Bytes runs = runData(20000);
  data.insert(data.end(), runs.begin(), runs.end());
  for (int level : {0, 1, 9}) {
    const Bytes packed = zlibDeflate(data, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1000}, size_t{8192}}) {
      SCOPED_TRACE(std::to_string(level) + " " + std::to_string(piece));
      const Inflated back = ourInflate(packed, piece, piece);
      EXPECT_EQ(back.result, ZipStreamEnd);
      EXPECT_EQ(back.data, data);
    }
  }
}

// A stream of hand-made blocks: stored, then fixed referring back into it.
TEST(Inflate, FixedBlockRefersBackIntoStoredBlock) {
  // zlib header, stored block "abcde" (not final), then a fixed final block
  // with a match of length 5 at distance 5 and the end-of-block code.
  Bytes s{0x78, 0x01, 0x00, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b', 'c', 'd', 'e'};
  // Fixed block bits, LSB first: BFINAL 1, BTYPE 01; length 5 = code 259
  // (7 bits 0000011); distance 5 = code 4 (5 bits 00100) + 1 extra bit 0;
  // end of block 256 (7 bits 0000000).
  uint64_t bits = 0;
  int n = 0;
  auto put = [&](uint32_t v, int count) {
    bits |= static_cast<uint64_t>(v) << n;
    n += count;
  };
  auto putCode = [&](uint32_t code, int count) {
    for (int i = count - 1; i >= 0; --i) put((code >> i) & 1, 1);
  };
  put(1, 1);
  put(1, 2);
  putCode(3, 7);
  putCode(4, 5);
  put(0, 1);
  putCode(0, 7);
  for (int i = 0; i < n; i += 8) s.push_back(static_cast<uint8_t>(bits >> i));
  s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // a wrong Adler-32: still decodes
  for (size_t piece : {size_t{1}, size_t{100}}) {
    const Inflated back = ourInflate(s, piece, piece);
    EXPECT_EQ(back.result, ZipStreamEnd);
    EXPECT_EQ(std::string(back.data.begin(), back.data.end()), "abcdeabcde");
  }
}

TEST(Inflate, HeaderBytes) {
  const Bytes data = textData(500);
  for (int level : {1, 9}) {
    const Bytes packed = zlibDeflate(data, level, Z_DEFAULT_STRATEGY);
    EXPECT_EQ(packed[1], level == 1 ? 0x01 : 0xDA);
    EXPECT_EQ(ourInflate(packed, 100, 100).data, data);
  }
}

TEST(Inflate, ErrorsOfHeaderAndBlocks) {
  const struct {
    const char* what;
    Bytes stream;
    int32_t result;
  } cases[] = {
      {"check bits", {0x78, 0x9D, 0x03, 0x00}, ZipBadHeader},
      {"method 7", {0x77, 0x85, 0x03, 0x00}, ZipBadMethod},
      {"preset dictionary", {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, ZipPresetDictionary},
      {"block type 3", {0x78, 0x9C, 0x07, 0x00}, ZipBadBlockType},
      {"stored complement", {0x78, 0x9C, 0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}, ZipBadStored},
      // Dynamic block with HLIT 288 (bits: 1, 10, 11111).
      {"too many literal lengths", {0x78, 0x9C, 0xFD, 0x00, 0x00, 0x00}, ZipBadLengths},
      // Dynamic block whose code-length code gives length 1 to three symbols.
      {"over-subscribed code", {0x78, 0x9C, 0x05, 0x00, 0x92, 0x00, 0x00, 0x00}, ZipBadLengths},
      // Fixed block: a match at distance 1 with nothing decoded yet.
      {"distance too far back", {0x78, 0x9C, 0x03, 0x02, 0x00}, ZipBadCode},
      // Fixed block: literal/length symbol 286 (8 bits 11000110).
      {"symbol 286", {0x78, 0x9C, 0x1B, 0x03, 0x00}, ZipBadCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ourInflate(c.stream, 100, 100).result, c.result);
    EXPECT_EQ(ourInflate(c.stream, 1, 1).result, c.result);
  }
}

TEST(Inflate, TruncatedStreamAsksForMoreInput) {
  const Bytes data = textData(5000);
  const Bytes packed = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, packed.size() / 2, packed.size() - 5}) {
    const Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
    const Inflated back = ourInflate(part, 1000, 8192);
    EXPECT_EQ(back.result, ZipInputUsed) << cut;
    EXPECT_LE(back.data.size(), data.size());
    EXPECT_TRUE(std::equal(back.data.begin(), back.data.end(), data.begin()));
  }
}

// With checkTrailer, a stream is complete only with its Adler-32: zlib's and
// our own streams end, in every piece size and on both decoding paths; a
// stream cut inside its trailer asks for more; a trailer that differs from
// the data is refused, as zlib refuses it.
TEST(Inflate, CheckedTrailer) {
  const Bytes text = textData(70000), runs = runData(40000);
  const Bytes streams[] = {zlibDeflate(text, 9, Z_DEFAULT_STRATEGY), zlibDeflate(runs, 0, Z_DEFAULT_STRATEGY),
                           zlibDeflate(text, 6, Z_FIXED), ourDeflate(runs, 5000, 8192), zlibDeflate(Bytes{}, 6, 0)};
  const Bytes* data[] = {&text, &runs, &text, &runs, nullptr};
  for (size_t k = 0; k < std::size(streams); ++k) {
    const Bytes& packed = streams[k];
    const Bytes expected = data[k] ? *data[k] : Bytes{};
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(std::to_string(k) + " in pieces of " + std::to_string(piece));
      const Inflated whole = ourInflate(packed, piece, piece, true);
      EXPECT_EQ(whole.result, ZipStreamEnd);
      EXPECT_EQ(whole.data, expected);
      for (size_t missing : {size_t{1}, size_t{4}}) {
        const Bytes cut(packed.begin(), packed.end() - static_cast<long>(missing));
        const Inflated back = ourInflate(cut, piece, piece, true);
        EXPECT_EQ(back.result, ZipInputUsed);
        EXPECT_EQ(back.data, expected);  // the data is whole, only its checksum is missing
      }
      for (size_t at : {size_t{1}, size_t{4}}) {
        Bytes wrong = packed;
        wrong[wrong.size() - at] ^= 0x10;
        Bytes room(expected.size() + 16);
        uLongf n = room.size();
        EXPECT_EQ(uncompress(room.data(), &n, wrong.data(), wrong.size()), Z_DATA_ERROR);
        const Inflated back = ourInflate(wrong, piece, piece, true);
        EXPECT_EQ(back.result, ZipBadChecksum);
        EXPECT_EQ(back.data, expected);
      }
    }
  }
}

TEST(Inflate, ResetDecodesAFurtherStream) {
  const Bytes a = textData(3000), b = runData(4000);
  const Bytes pa = zlibDeflate(a, 6, Z_DEFAULT_STRATEGY), pb = ourDeflate(b, 4000, 8192);
  auto* s = new ZipInflateStream{};
  Bytes out(10000);
  for (const auto* pair : {&pa, &pb}) {
    s->nextIn = pair->data();
    s->availIn = static_cast<uint32_t>(pair->size());
    s->nextOut = out.data();
    s->availOut = static_cast<uint32_t>(out.size());
    ASSERT_EQ(ZipInflate(s), ZipStreamEnd);
    const Bytes got(out.data(), s->nextOut);
    EXPECT_EQ(got, pair == &pa ? a : b);
    ZipInflateReset(s);
  }
  ZipInflateRelease(s);
  delete s;
}

// Allocators that count their blocks, and one that fails after n blocks.
int g_live = 0;
int g_failAfter = -1;
void* countingAlloc(size_t bytes) {
  if (g_failAfter == 0) return nullptr;
  if (g_failAfter > 0) --g_failAfter;
  ++g_live;
  return std::calloc(1, bytes);
}
void countingRelease(void* block) {
  --g_live;
  std::free(block);
}

TEST(Deflate, BuffersComeFromTheBoundAllocatorAndAreAllReturned) {
  const Bytes data = textData(100000);
  // Three buffers for the whole stream: input, symbols, tables.
  for (int failAfter : {-1, 0, 1, 2, 3, 4}) {
    SCOPED_TRACE(failAfter);
    g_live = 0;
    g_failAfter = failAfter;
    ZipDeflateStream s{};
    s.allocator = {countingAlloc, countingRelease};
    Bytes out(200000);
    s.nextIn = data.data();
    s.availIn = static_cast<uint32_t>(data.size());
    s.nextOut = out.data();
    s.availOut = static_cast<uint32_t>(out.size());
    int32_t r = ZipDeflate(&s);
    if (r == ZipInputUsed) r = ZipDeflate(&s);
    if (failAfter < 0 || failAfter >= 3) {
      EXPECT_EQ(r, ZipStreamEnd);
      EXPECT_EQ(zlibInflate(Bytes(out.data(), s.nextOut), data.size()), data);
      EXPECT_EQ(g_live, 0);  // the stream's end returns them
    } else {
      EXPECT_EQ(r, ZipNoMemory);
      EXPECT_EQ(ZipDeflate(&s), ZipNoMemory);
    }
    ZipDeflateRelease(&s);
    EXPECT_EQ(g_live, 0);
  }
  g_failAfter = -1;
}

TEST(Inflate, TreesComeFromTheBoundAllocatorAndAreReleased) {
  const Bytes data = textData(100000);
  const Bytes packed = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  g_live = 0;
  auto* s = new ZipInflateStream{};
  s->allocator = {countingAlloc, countingRelease};
  Bytes out(1000);
  s->nextIn = packed.data();
  s->availIn = 500;  // stops inside the first block, trees held
  s->nextOut = out.data();
  s->availOut = static_cast<uint32_t>(out.size());
  const int32_t r = ZipInflate(s);
  EXPECT_TRUE(r == ZipInputUsed || r == ZipOutputFull);
  EXPECT_GT(g_live, 0);
  ZipInflateRelease(s);
  EXPECT_EQ(g_live, 0);
  g_failAfter = 0;
  ZipInflateReset(s);
  s->nextIn = packed.data();
  s->availIn = static_cast<uint32_t>(packed.size());
  EXPECT_EQ(ZipInflate(s), ZipNoMemory);
  g_failAfter = -1;
  ZipInflateRelease(s);
  EXPECT_EQ(g_live, 0);
  delete s;
}

// Kraft sum of a set of lengths, in units of 2^-15.
uint32_t kraft(const uint8_t* lengths, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i)
    if (lengths[i]) sum += 1u << (15 - lengths[i]);
  return sum;
}

TEST(Deflate, CodeLengthsAreCompleteAndWithinTheLimit) {
  const struct {
    const char* what;
    std::vector<uint32_t> frequencies;
    int limit;
    std::vector<uint8_t> expected;  // empty: only checked for limit and completeness
  } cases[] = {
      {"two", {5, 0, 9}, 15, {1, 0, 1}},
      {"one", {0, 0, 4}, 7, {0, 0, 1}},
      {"none", {0, 0, 0}, 15, {0, 0, 0}},
      {"textbook", {45, 13, 12, 16, 9, 5}, 15, {1, 3, 3, 3, 4, 4}},
      {"fibonacci within 15", {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987}, 15, {}},
      {"fibonacci beyond 7", {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89}, 7, {}},
      {"fibonacci beyond 15",
       {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181, 6765},
       15,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.frequencies.size());
    std::vector<uint8_t> lengths(c.frequencies.size(), 99);
    ZipCodeLengths(c.frequencies.data(), n, c.limit, lengths.data());
    if (!c.expected.empty()) {
      EXPECT_EQ(lengths, c.expected);
    }
    int used = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_LE(lengths[i], c.limit);
      EXPECT_EQ(lengths[i] == 0, c.frequencies[i] == 0);
      used += c.frequencies[i] != 0;
    }
    if (used >= 2) {
      EXPECT_EQ(kraft(lengths.data(), n), 1u << 15);
    }
  }
  // The fallback keeps heavier symbols no longer than lighter ones.
  const uint32_t fib[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181, 6765};
  uint8_t lengths[20];
  ZipCodeLengths(fib, 20, 15, lengths);
  for (int i = 1; i < 20; ++i) EXPECT_LE(lengths[i], lengths[i - 1]);
}

}  // namespace

namespace {

// The literals and matches of a zlib stream, read as RFC 1951 describes
// its blocks (stored, fixed and dynamic Huffman codes).
struct Symbols {
  std::vector<int> literals;               // in order
  std::vector<std::pair<int, int>> matches;  // length, distance
  std::vector<int> order;                  // 0 literal, 1 match, in order
};

class BitReader {
 public:
  explicit BitReader(const Bytes& b) : b_(b) {}
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k, ++bit_) {
      if (bit_ / 8 >= b_.size()) throw std::runtime_error("stream ends early");
      v |= static_cast<uint32_t>((b_[bit_ / 8] >> (bit_ % 8)) & 1) << k;
    }
    return v;
  }
  void align() { bit_ = (bit_ + 7) / 8 * 8; }

 private:
  const Bytes& b_;
  size_t bit_ = 16;  // behind the zlib header
};

struct Code {
  std::vector<int> count = std::vector<int>(16, 0), symbol;
  explicit Code(const std::vector<int>& lengths) {
    for (int l : lengths) count[l] += 1;
    count[0] = 0;
    std::vector<int> offset(16, 0);
    for (int l = 1; l < 15; ++l) offset[l + 1] = offset[l] + count[l];
    symbol.assign(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) symbol[offset[lengths[s]]++] = static_cast<int>(s);
  }
  int decode(BitReader& in) const {
    int code = 0, first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
      code |= static_cast<int>(in.get(1));
      if (code - count[l] < first) return symbol[index + code - first];
      index += count[l];
      first = (first + count[l]) << 1;
      code <<= 1;
    }
    throw std::runtime_error("no such code");
  }
};

Symbols symbolsOf(const Bytes& stream) {
  static const int lengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int distBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const int distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  Symbols out;
  BitReader in(stream);
  for (bool last = false; !last;) {
    last = in.get(1) != 0;
    const uint32_t type = in.get(2);
    if (type == 0) {
      in.align();
      const uint32_t n = in.get(16);
      in.get(16);
      for (uint32_t k = 0; k < n; ++k) {
        out.literals.push_back(static_cast<int>(in.get(8)));
        out.order.push_back(0);
      }
      continue;
    }
    std::vector<int> lit(288), dist(30);
    if (type == 1) {
      for (int s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      std::fill(dist.begin(), dist.end(), 5);
    } else {
      const int hlit = static_cast<int>(in.get(5)) + 257, hdist = static_cast<int>(in.get(5)) + 1;
      const int hclen = static_cast<int>(in.get(4)) + 4;
      static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      std::vector<int> cl(19, 0);
      for (int k = 0; k < hclen; ++k) cl[order[k]] = static_cast<int>(in.get(3));
      const Code lengths(cl);
      std::vector<int> all;
      while (static_cast<int>(all.size()) < hlit + hdist) {
        const int s = lengths.decode(in);
        if (s < 16) all.push_back(s);
        else if (s == 16) all.insert(all.end(), 3 + in.get(2), all.back());
        else if (s == 17) all.insert(all.end(), 3 + in.get(3), 0);
        else all.insert(all.end(), 11 + in.get(7), 0);
      }
      lit.assign(all.begin(), all.begin() + hlit);
      dist.assign(all.begin() + hlit, all.begin() + hlit + hdist);
    }
    const Code litCode(lit), distCode(dist);
    for (;;) {
      const int s = litCode.decode(in);
      if (s < 256) {
        out.literals.push_back(s);
        out.order.push_back(0);
        continue;
      }
      if (s == 256) break;
      const int length = lengthBase[s - 257] + static_cast<int>(in.get(lengthExtra[s - 257]));
      const int d = distCode.decode(in);
      out.matches.emplace_back(length, distBase[d] + static_cast<int>(in.get(distExtra[d])));
      out.order.push_back(1);
    }
  }
  return out;
}

}  // namespace

// The matcher enters positions behind the one it codes: after a literal at
// i the position i - 2, after a match the positions from i - 3 on. A run of
// one repeated byte is then coded as three literals and a first match at
// distance 3; each match that follows a match finds the newest entry, 4
// behind (equal lengths keep the newest). Distances 1 and 2 never occur.
TEST(Deflate, ARunOfOneByteIsCodedAtDistanceThreeAndNeverCloser) {
  for (size_t n : {size_t{6}, size_t{10}, size_t{300}, size_t{40000}}) {
    SCOPED_TRACE(n);
    const Bytes run(n, 0x5A);
    const Bytes stream = ourDeflate(run, 1000, 4096);
    Symbols s;
    ASSERT_NO_THROW(s = symbolsOf(stream));
    ASSERT_GE(s.order.size(), 4u);
    EXPECT_EQ((std::vector<int>(s.order.begin(), s.order.begin() + 4)), (std::vector<int>{0, 0, 0, 1}));
    ASSERT_FALSE(s.matches.empty());
    EXPECT_EQ(s.matches.front().second, 3);
    size_t covered = s.literals.size();
    // A match right after a literal (a block starts with three) is at 3,
    // one right after a match at 4.
    size_t m = 0;
    for (size_t k = 1; k < s.order.size(); ++k) {
      if (s.order[k] == 1) {
        EXPECT_EQ(s.matches[m++].second, s.order[k - 1] == 0 ? 3 : 4) << k;
      }
    }
    for (const auto& m : s.matches) covered += static_cast<size_t>(m.first);
    EXPECT_EQ(covered, n);
    for (int b : s.literals) EXPECT_EQ(b, 0x5A);
  }
}

namespace {



uint64_t fnv1a(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

// The compressed bytes are the codec's own choices (match search, hash,
// block cutting, Huffman construction); stored files and peers rely on them.
// Any change to the compressor must leave these streams exactly as they are.
TEST(Deflate, StreamsOfAFixedSetOfInputsAreUnchanged) {
  struct Golden {
    const char* name;
    size_t size;
    uint64_t hash;
  };
  static const Golden golden[] = {
      {"random", 18, 0xdb9845b462f985fbull},
      {"text", 18, 0xdb9845b462f985fbull},
      {"runs", 18, 0xdb9845b462f985fbull},
      {"random", 19, 0xafea09ceb9d09f8cull},
      {"text", 19, 0xd92be9d3d35db282ull},
      {"runs", 19, 0x4f157c24a62f8edbull},
      {"random", 32825, 0xb998d5e66d7fc624ull},
      {"text", 4915, 0x522dc5f568216f0cull},
      {"runs", 279, 0x9b3990dfecb8855aull},
      {"random", 32838, 0x117df5a142536341ull},
      {"text", 4928, 0x5094902fce7f358bull},
      {"runs", 291, 0xc966a0651bbc5cb3ull},
      {"random", 1050156, 0x6e6479df15f37222ull},
      {"text", 158370, 0xe5f1dd639d764caeull},
      {"runs", 9313, 0x9f3ee207afbcd012ull},
      {"skewed", 33776, 0xc77b0871365e6b00ull},
      {"scan page", 564328, 0x878609c89c82d9c7ull},
      {"binary", 374316, 0xef9f15a986253cb1ull},
      {"one byte run", 175, 0xb9ca3e62428dfc19ull},
      {"two byte pattern", 126, 0xbf56a3587780fd1dull},
  };
  std::vector<Sample> inputs = samples();
  inputs.push_back({"scan page", scanPageData(size_t{1} << 20)});
  inputs.push_back({"binary", binaryData(size_t{1} << 20)});
  inputs.push_back({"one byte run", Bytes(100000, 0x5A)});
  inputs.push_back({"two byte pattern", [] {
                      Bytes b(70000);
                      for (size_t i = 0; i < b.size(); ++i) b[i] = i % 2 ? 0x00 : 0xFF;
                      return b;
                    }()});
  ASSERT_EQ(inputs.size(), std::size(golden));
  std::string table;
  for (size_t k = 0; k < inputs.size(); ++k) {
    const Bytes packed = ourDeflate(inputs[k].data, 65536, 1 << 16);
    char line[128];
    std::snprintf(line, sizeof line, "{\"%s\", %zu, 0x%016llxull},\n", inputs[k].name, packed.size(),
                  static_cast<unsigned long long>(fnv1a(packed)));
    table += line;
    EXPECT_EQ(golden[k].size, packed.size()) << k << " " << inputs[k].name << " (" << inputs[k].data.size() << " bytes)";
    EXPECT_EQ(golden[k].hash, fnv1a(packed)) << k << " " << inputs[k].name << " (" << inputs[k].data.size() << " bytes)";
    EXPECT_EQ(zlibInflate(packed, inputs[k].data.size()), inputs[k].data) << k;
  }
  if (HasFailure()) std::printf("streams now:\n%s", table.c_str());
}

namespace {

constexpr uint32_t kDistanceBaseForTest[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtraForTest[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A fixed-Huffman block written bit by bit: 40 literals 'a', a match of 3 at
// `distance`, 40 literals 'b', the end of the block; zlib framing (Adler-32
// of the bytes a correct decoder gives).
Bytes fixedBlockWithMatch(uint32_t distance) {
  Bytes out = {0x78, 0x01};
  uint32_t acc = 0;
  int count = 0;
  auto bitsLow = [&](uint32_t value, int n) {  // least significant bit first
    for (int i = 0; i < n; ++i) {
      acc |= ((value >> i) & 1u) << count;
      if (++count == 8) out.push_back(static_cast<uint8_t>(acc)), acc = 0, count = 0;
    }
  };
  auto code = [&](uint32_t value, int n) {  // Huffman codes: most significant bit first
    for (int i = n - 1; i >= 0; --i) bitsLow((value >> i) & 1u, 1);
  };
  bitsLow(1, 1);  // final
  bitsLow(1, 2);  // fixed codes
  Bytes plain;
  for (int k = 0; k < 40; ++k) code(0x30 + 'a', 8), plain.push_back('a');
  code(1, 7);  // length symbol 257: 3 bytes
  int dc = 0;
  while (dc + 1 < 30 && kDistanceBaseForTest[dc + 1] <= distance) ++dc;
  code(static_cast<uint32_t>(dc), 5);
  bitsLow(distance - kDistanceBaseForTest[dc], kDistanceExtraForTest[dc]);
  for (int k = 0; k < 3; ++k) plain.push_back(distance <= plain.size() ? plain[plain.size() - distance] : 0);
  for (int k = 0; k < 40; ++k) code(0x30 + 'b', 8), plain.push_back('b');
  code(0, 7);  // end of block
  if (count) out.push_back(static_cast<uint8_t>(acc));
  const uint32_t adler = ZipAdler32(1, plain.data(), plain.size());
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(adler >> (8 * k)));
  return out;
}

}  // namespace

// The decoder's fast loop (whole symbols while input and output have room)
// and its careful path give the same bytes and the same errors: a match
// within the bytes decoded so far, and one further back than any of them.
TEST(Inflate, FastAndCarefulPathsAgreeOnMatchesAndErrors) {
  const Bytes good = fixedBlockWithMatch(20), bad = fixedBlockWithMatch(100);
  Bytes want(40, 'a');
  want.insert(want.end(), 3, 'a');
  want.insert(want.end(), 40, 'b');
  EXPECT_EQ(zlibInflate(good, want.size()), want);
  for (size_t inPiece : {size_t{1}, size_t{7}, size_t{4096}})
    for (size_t outPiece : {size_t{1}, size_t{300}, size_t{65536}}) {
      SCOPED_TRACE(std::to_string(inPiece) + " / " + std::to_string(outPiece));
      const Inflated g = ourInflate(good, inPiece, outPiece);
      EXPECT_EQ(g.result, ZipStreamEnd);
      EXPECT_EQ(g.data, want);
      EXPECT_EQ(ourInflate(bad, inPiece, outPiece).result, ZipBadCode);
    }
}
