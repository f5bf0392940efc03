// The LZW coder of `rtlzw`: round trips in every mode through every split of
// input and output, and damaged data. (libtiff and giflib check the coder
// through the filters: imaging/filters/tests/lzwfilters_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "qorb/rtlzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Coder {
  int32_t mode;
  int32_t bits = 8;
  int32_t samples = 1;
  int32_t width = 0;
};

struct Coded {
  int32_t result = 0;  // the first negative answer, else 0
  Bytes bytes;
};

void start(VyxLzwState& s, const Coder& setup, bool decode) {
  std::memset(&s, 0, sizeof s);
  ASSERT_EQ((decode ? VyxLzwDecodeInit : VyxLzwEncodeInit)(&s, setup.mode), 0);
  ASSERT_EQ((decode ? VyxLzwDecodeSetBitsPerSample : VyxLzwEncodeSetBitsPerSample)(&s, setup.bits), 0);
  ASSERT_EQ((decode ? VyxLzwDecodeSetSamplesPerPixel : VyxLzwEncodeSetSamplesPerPixel)(&s, setup.samples), 0);
  s.width = setup.width;
}

// Takes the output after an answer, as the filters do.
void take(const VyxLzwState& s, Bytes& out) { out.insert(out.end(), s.outputStart, s.outputCurrent); }

// Codes `input` in pieces of `piece` bytes into an output area of `room`
// bytes; the encoder ends with Done, the decoder with Flush and Done.
Coded run(const Coder& setup, bool decode, const Bytes& input, size_t piece, size_t room) {
  VyxLzwState s;
  Coded c;
  start(s, setup, decode);
  Bytes area(room);
  for (size_t at = 0; at < input.size() || (at == 0 && input.empty()); at += piece) {
    const size_t n = std::min(piece, input.size() - at);
    if (decode) {
      VyxLzwDecodeInitInputData(&s, input.data() + at, static_cast<int32_t>(n));
    } else {
      s.inputStart = s.inputCurrent = input.data() + at;
      s.inputEnd = s.inputCurrent + n;
      s.inputCount = static_cast<int32_t>(n);
    }
    for (;;) {
      VyxLzwDecodeInitOutputData(&s, area.data(), static_cast<int32_t>(room));
      const int32_t r = (decode ? VyxLzwDecode : VyxLzwEncode)(&s);
      if (r < 0) {
        c.result = r;
        if (decode) VyxLzwDecodeDone(&s); else VyxLzwEncodeDone(&s);
        return c;
      }
      take(s, c.bytes);
      if (r == VYX_LZW_INPUT_USED) break;
      EXPECT_EQ(r, VYX_LZW_OUTPUT_FULL);
      if (s.outputCurrent != s.outputEnd) {
        ADD_FAILURE() << "output full, but " << (s.outputEnd - s.outputCurrent) << " bytes free";
        c.result = 1;
        return c;
      }
    }
    if (input.empty()) break;
  }
  for (int32_t r = VYX_LZW_OUTPUT_FULL; r == VYX_LZW_OUTPUT_FULL;) {
    VyxLzwDecodeInitOutputData(&s, area.data(), static_cast<int32_t>(room));
    r = (decode ? VyxLzwDecodeDone : VyxLzwEncodeDone)(&s);
    if (r < 0) c.result = r;
    if (r >= 0) take(s, c.bytes);
    if (r == VYX_LZW_OUTPUT_FULL && s.outputCurrent != s.outputEnd) {
      ADD_FAILURE() << "Done: output full, but not written to its end";
      return c;
    }
  }
  EXPECT_EQ(s.tables, nullptr);
  return c;
}

Bytes encode(const Coder& setup, const Bytes& input, size_t piece = 65535, size_t room = 4096) {
  return run(setup, false, input, piece, room).bytes;
}

// Test pictures: noise, runs of a few values, a ramp and its repeats.
Bytes picture(size_t n, int kind, int32_t bits, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  const int32_t mask = bits >= 8 ? 0xFF : (1 << bits) - 1;
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: out[i] = static_cast<uint8_t>(random() & mask); break;
      case 1: out[i] = static_cast<uint8_t>(((i / 37) * 5 + (random() % 50 == 0 ? 1 : 0)) & mask); break;
      default: out[i] = static_cast<uint8_t>((i % 251) & mask); break;
    }
  }
  return out;
}

// Packs pixels of `bits` bits into lines of `width` pixels ending on a byte.
Bytes pack(const Bytes& pixels, int32_t bits, int32_t width) {
  Bytes out;
  for (size_t row = 0; row * width < pixels.size(); ++row) {
    uint32_t acc = 0;
    int32_t n = 0;
    for (int32_t x = 0; x < width && row * width + x < pixels.size(); ++x) {
      acc = (acc << bits) | pixels[row * width + x];
      n += bits;
      if (n >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    if (n > 0) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  }
  return out;
}

TEST(LzwCoder, RoundTripsInEveryModeAndSplit) {
  struct Case {
    Coder setup;
    size_t pixels;
  };
  const Case cases[] = {
      {{VYX_LZW_TIFF}, 70000},
      {{VYX_LZW_TIFF, 16, 3, 0}, 30000},
      {{VYX_LZW_TIFF_PREDICTOR, 8, 1, 301}, 301 * 97},
      {{VYX_LZW_TIFF_PREDICTOR, 8, 3, 129}, 3 * 129 * 60},
      {{VYX_LZW_TIFF_PREDICTOR, 8, 4, 50}, 4 * 50 * 40},
      {{VYX_LZW_GIF, 8, 1, 0}, 70000},
      {{VYX_LZW_GIF, 1, 1, 77}, 77 * 300},
      {{VYX_LZW_GIF, 2, 1, 33}, 33 * 200},
      {{VYX_LZW_GIF, 3, 1, 41}, 41 * 100},
      {{VYX_LZW_GIF, 4, 1, 64}, 64 * 300},
      {{VYX_LZW_GIF, 7, 1, 19}, 19 * 100},
  };
  const std::pair<size_t, size_t> splits[] = {{65535, 4096}, {1, 4096}, {7, 1}, {64, 3}, {29, 5}, {4096, 4096}};
  for (const Case& c : cases) {
    for (int kind = 0; kind < 3; ++kind) {
      const Bytes pixels = picture(c.pixels, kind, c.setup.mode == VYX_LZW_GIF ? c.setup.bits : 8, 7);
      const Bytes raster = c.setup.mode == VYX_LZW_GIF && c.setup.bits < 8 ? pack(pixels, c.setup.bits, c.setup.width)
                                                                           : pixels;
      for (const auto& [piece, room] : splits) {
        SCOPED_TRACE(testing::Message() << "mode " << c.setup.mode << " bits " << c.setup.bits << " kind " << kind
                                        << " piece " << piece << " room " << room);
        const Coded coded = run(c.setup, false, raster, piece, room);
        ASSERT_EQ(coded.result, 0);
        EXPECT_EQ(coded.bytes, encode(c.setup, raster)) << "the encoder's output depends on the split";
        const Coded decoded = run(c.setup, true, coded.bytes, piece, room);
        ASSERT_EQ(decoded.result, 0);
        ASSERT_EQ(decoded.bytes, raster);
      }
    }
  }
}

TEST(LzwCoder, EmptyStreams) {
  // TIFF: End alone; GIF: Clear and End, as giflib writes an empty image.
  EXPECT_EQ(encode({VYX_LZW_TIFF}, {}), (Bytes{0x80, 0x80}));  // 257 in 9 bits
  EXPECT_EQ(encode({VYX_LZW_GIF, 2, 1, 0}, {}), (Bytes{0x2C}));  // 100, 101 in 3 bits, LSB first
  EXPECT_EQ(run({VYX_LZW_TIFF}, true, {0x80, 0x80}, 10, 10).bytes, Bytes{});
}

// --- damaged data ------------------------------------------------------------

// Codes of `bits` bits, most significant bit first (TIFF).
Bytes tiffCodes(const std::vector<std::pair<int, int>>& codes) {
  Bytes out;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, bits] : codes) {
    acc = (acc << bits) | static_cast<uint64_t>(code);
    n += bits;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
      n -= 8;
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

TEST(LzwCoder, DamagedCodesAnswerErrors) {
  const Coder tiff{VYX_LZW_TIFF};
  // A first code that is no literal.
  EXPECT_EQ(run(tiff, true, tiffCodes({{256, 9}, {300, 9}}), 100, 100).result, VYX_LZW_ERR_FIRSTCODE);
  EXPECT_EQ(run(tiff, true, tiffCodes({{258, 9}}), 100, 100).result, VYX_LZW_ERR_FIRSTCODE);
  // A code beyond the next free entry (259 is the only one that may follow).
  EXPECT_EQ(run(tiff, true, tiffCodes({{256, 9}, {65, 9}, {260, 9}}), 100, 100).result, VYX_LZW_ERR_CODE);
  // The entry being made (KwKwK) is fine.
  const Coded kwk = run(tiff, true, tiffCodes({{256, 9}, {65, 9}, {258, 9}, {257, 9}}), 100, 100);
  EXPECT_EQ(kwk.result, 0);
  EXPECT_EQ(kwk.bytes, (Bytes{65, 65, 65}));
  // Bytes after End are not data.
  const Coded tail = run(tiff, true, tiffCodes({{256, 9}, {66, 9}, {257, 9}, {0x1FF, 9}, {0x1FF, 9}}), 100, 100);
  EXPECT_EQ(tail.result, 0);
  EXPECT_EQ(tail.bytes, Bytes{66});
}

TEST(LzwCoder, FullGifTableGoesOnWithoutNewEntries) {
  // 2-bit GIF data: Clear 4, End 5, entries from 6, codes of 3 bits at
  // first. Literals fill the table to 4096 entries without a Clear; then
  // the codes keep their meaning at 12 bits and nothing more is added.
  std::vector<std::pair<int, int>> codes = {{4, 3}, {1, 3}};
  int32_t next = 6, width = 3;
  while (next < 4096) {
    codes.push_back({1, width});
    ++next;
    if (next >= (1 << width) && width < 12) ++width;
  }
  codes.push_back({4095, 12});  // the last entry: 4090 + 1 ones
  codes.push_back({3, 12});
  codes.push_back({5, 12});
  Bytes data;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, bits] : codes) {
    acc |= static_cast<uint64_t>(code) << n;
    n += bits;
    while (n >= 8) {
      data.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  if (n) data.push_back(static_cast<uint8_t>(acc));
  const Coded two = run({VYX_LZW_GIF, 2, 1, 0}, true, data, 13, 4096);
  ASSERT_EQ(two.result, 0);
  Bytes pixels(1 + 4090 + 2, 1);  // every entry is "1 1"
  pixels.push_back(3);
  EXPECT_EQ(two.bytes, pack(pixels, 2, static_cast<int32_t>(pixels.size())));
}

TEST(LzwCoder, FullTiffTableKeepsItsEntries) {
  // TIFF: entries from 258, codes widening at 511, 1023 and 2047. Literals
  // fill the table up to its last entry, 4095, made either by a literal or
  // by reading 4095 itself while it is the entry being made (KwKwK). The
  // table is then full: the codes after it keep their strings (the last
  // entries, others, literals) and make no entry. Decoded through areas
  // of every size, so that strings also go through the string buffer.
  for (const bool kwkLast : {false, true}) {
    std::vector<Bytes> table;
    for (int i = 0; i < 256; ++i) table.push_back({static_cast<uint8_t>(i)});
    table.resize(258);  // Clear and End
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    Bytes expect;
    int32_t width = 9, previous = -1;
    auto read = [&](int code) {
      codes.push_back({code, width});
      const bool full = table.size() == 4096;
      Bytes string = code < static_cast<int>(table.size()) ? table[static_cast<size_t>(code)] : Bytes{};
      if (previous >= 0 && !full) {
        Bytes made = table[static_cast<size_t>(previous)];
        made.push_back(string.empty() ? made[0] : string[0]);
        if (string.empty()) string = made;
        table.push_back(made);
        if (static_cast<int32_t>(table.size()) >= (1 << width) - 1 && width < 12) ++width;
      }
      expect.insert(expect.end(), string.begin(), string.end());
      previous = code;
    };
    read(7);
    while (table.size() < 4095) read(static_cast<int>(table.size() % 251));
    if (kwkLast) read(4095);
    else read(9);
    ASSERT_EQ(table.size(), 4096u);
    for (int code : {4094, 4095, 300, 0, 5, 4095, 65}) read(code);
    codes.push_back({257, 12});
    const Bytes data = tiffCodes(codes);
    for (size_t room : {4096, 5, 3, 1}) {
      SCOPED_TRACE(testing::Message() << (kwkLast ? "4095 read as the entry being made" : "4095 made by a literal")
                                      << ", room " << room);
      const Coded c = run({VYX_LZW_TIFF}, true, data, 97, room);
      ASSERT_EQ(c.result, 0);
      EXPECT_EQ(c.bytes, expect);
    }
  }
}

TEST(LzwCoder, RandomBytesNeverGoOutOfBounds) {
  std::mt19937 random(11);
  const Coder setups[] = {{VYX_LZW_TIFF}, {VYX_LZW_TIFF_PREDICTOR, 8, 3, 17}, {VYX_LZW_GIF, 8, 1, 0},
                          {VYX_LZW_GIF, 1, 1, 9}, {VYX_LZW_GIF, 4, 1, 3}};
  for (int round = 0; round < 200; ++round) {
    Bytes data(random() % 3000);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    if (round % 2 && data.size() > 2) data[0] = 0x80;  // a Clear first, to get further
    for (const Coder& setup : setups) {
      const Coded c = run(setup, true, data, 1 + random() % 50, 1 + random() % 70);
      EXPECT_LE(c.result, 0);
    }
  }
}

TEST(LzwCoder, TruncatedStripsDecodeWhatTheyHold) {
  const Bytes raster = picture(5000, 1, 8, 5);
  const Bytes coded = encode({VYX_LZW_TIFF}, raster);
  for (size_t cut : {coded.size() / 2, coded.size() - 3}) {
    const Bytes part(coded.begin(), coded.begin() + static_cast<long>(cut));
    const Coded c = run({VYX_LZW_TIFF}, true, part, 64, 512);
    ASSERT_EQ(c.result, 0);
    ASSERT_LE(c.bytes.size(), raster.size());
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), raster.begin()));
  }
}

TEST(LzwCoder, EntriesCheckTheirArguments) {
  VyxLzwState s{};
  EXPECT_EQ(VyxLzwDecode(&s), VYX_LZW_ERR_STATE);
  EXPECT_EQ(VyxLzwEncodeDone(&s), VYX_LZW_ERR_STATE);
  EXPECT_EQ(VyxLzwDecodeInitNoMalloc(&s), VYX_LZW_ERR_STATE);
  EXPECT_EQ(VyxLzwDecodeInit(&s, 4), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(VyxLzwDecodeInit(nullptr, 2), VYX_LZW_ERR_PARAM);
  ASSERT_EQ(VyxLzwDecodeInit(&s, VYX_LZW_GIF), 0);
  EXPECT_EQ(VyxLzwDecodeSetBitsPerSample(&s, 9), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(VyxLzwDecodeSetBitsPerSample(&s, 0), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(VyxLzwDecodeSetSamplesPerPixel(&s, VYX_LZW_MAX_SAMPLES + 1), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(VyxLzwDecodeInitInputData(&s, nullptr, 5), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(VyxLzwDecodeInitOutputData(&s, nullptr, 5), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(VyxLzwDecodeDone(&s), 0);
  // An output area that can take nothing answers an error, not "full" for ever.
  ASSERT_EQ(VyxLzwDecodeInit(&s, VYX_LZW_TIFF), 0);
  const Bytes empty = tiffCodes({{256, 9}, {257, 9}});
  uint8_t one = 0;
  VyxLzwDecodeInitInputData(&s, empty.data(), static_cast<int32_t>(empty.size()));
  VyxLzwDecodeInitOutputData(&s, &one, 0);
  EXPECT_EQ(VyxLzwDecode(&s), 0);  // Clear and End write nothing
  const Bytes data = tiffCodes({{256, 9}, {65, 9}, {257, 9}});
  VyxLzwDecodeInitNoMalloc(&s);
  VyxLzwDecodeInitInputData(&s, data.data(), static_cast<int32_t>(data.size()));
  VyxLzwDecodeInitOutputData(&s, &one, 0);
  EXPECT_EQ(VyxLzwDecode(&s), VYX_LZW_ERR_PARAM);
  // Areas out of order are refused.
  s.inputCurrent = data.data() + 1;
  s.inputEnd = data.data();
  EXPECT_EQ(VyxLzwDecode(&s), VYX_LZW_ERR_PARAM);
  // Done frees the tables also when it fails.
  EXPECT_EQ(VyxLzwDecodeDone(&s), VYX_LZW_ERR_PARAM);
  EXPECT_EQ(s.tables, nullptr);
}

}  // namespace
