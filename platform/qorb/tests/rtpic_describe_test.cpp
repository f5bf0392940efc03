// The codec's description of a JPEG stream (operation VYX_PIC_DESCRIBE) and
// its query entry PegasusQuery, on streams that libjpeg writes: the image's
// size and depth, the Exif tag records, the kinds it leaves to others, and
// damaged streams and Exif segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qorb/rtpic.h"
#include "vyxtest/oracles.h"
#include "win32/module.h"

namespace {

using Octets = std::vector<uint8_t>;

// The defaults give a small gray baseline image; each test changes just the options it is about.
struct Options {
  int width = 40, height = 24, components = 1;
  bool progressive = false, arithmetic = false;
  Octets app1;  // an APP1 segment's contents, written after the JFIF header
};

// A stream libjpeg writes with the options.
Octets encodeWithLibjpeg(const Options& o) {
  const size_t line = static_cast<size_t>(o.width * o.components);
  Octets pixels(line * static_cast<size_t>(o.height));
  // Gives the image varying samples that wrap at 256: index 40 in row 0 gives 280, stored as 24.
  for (size_t y = 0; y < static_cast<size_t>(o.height); ++y)
    for (size_t i = 0; i < line; ++i) pixels[y * line + i] = static_cast<uint8_t>(i * 7 + y * 3);
  return oracle::JpegEncode(pixels, o.width, o.height, o.components,
                            {.progressive = o.progressive, .arithmetic = o.arithmetic, .app1 = o.app1});
}

// Where the first frame header's marker (0xFF) stands in a stream.
size_t frameAt(const Octets& s) {
  // Begins behind the two bytes of the start marker and steps from segment to segment. Offset 0
  // can never be a frame, so 0 serves as the answer when none is found.
  for (size_t i = 2; i + 4 <= s.size();) {
    const int code = s[i + 1];
    // Frame headers use the codes C0 to CF, apart from C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning).
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) return i;
    // A segment's length has its high byte first and counts its own two bytes but not the marker,
    // so a length of 16 moves 18 bytes on.
    i += 2 + (size_t{s[i + 2]} << 8 | s[i + 3]);
  }
  return 0;
}

struct ExifEntry {
  // The type numbers are TIFF's: 2 is ASCII, 3 SHORT, 4 LONG and 5 RATIONAL.
  uint16_t tag, type;
  uint32_t value, denominator;  // a rational's parts; SHORT and LONG: value
};

// An Exif APP1 segment's contents: "Exif", the TIFF header and one
// directory with the entries, the rationals behind it.
Octets exifSegment(bool little, const std::vector<ExifEntry>& entries) {
  Octets t;
  const auto p16 = [&](uint32_t v) {
    if (little) t.insert(t.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    else t.insert(t.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  };
  const auto p32 = [&](uint32_t v) {
    // The halves are swapped as well as the bytes, so 8 becomes 08 00 00 00 or 00 00 00 08.
    if (little) p16(v & 0xFFFF), p16(v >> 16);
    else p16(v >> 16), p16(v & 0xFFFF);
  };
  t.insert(t.end(), {static_cast<uint8_t>(little ? 'I' : 'M'), static_cast<uint8_t>(little ? 'I' : 'M')});
  p16(42);
  // Offsets count from the TIFF header, not from the segment's start; 8 puts the directory right
  // behind that header.
  p32(8);
  p16(static_cast<uint32_t>(entries.size()));
  // Where the first rational will lie: behind the 8-byte header, the 2-byte count, 12 bytes for
  // each entry and the 4-byte offset of a next directory. For two entries that is 38.
  uint32_t data = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
  for (const ExifEntry& e : entries) {
    p16(e.tag);
    p16(e.type);
    p32(1);
    if (e.type == 5) {
      // A rational's 8 bytes do not fit in the entry's 4-byte value field, so the field holds
      // their offset and the next rational goes 8 bytes further on.
      p32(data);
      data += 8;
    } else if (e.type == 3) {
      // A SHORT stands in the first two bytes of the value field in either byte order, so it is
      // written as 16 bits and then padded.
      p16(e.value);
      p16(0);
    } else {
      p32(e.value);
    }
  }
  p32(0);
  // The rationals must follow in the order of the entries, because their offsets were given out in
  // that order.
  for (const ExifEntry& e : entries)
    if (e.type == 5) p32(e.value), p32(e.denominator);
  Octets segment = {'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), t.begin(), t.end());
  return segment;
}

struct Record {
  uint32_t tag, type, value, denominator;
  bool operator==(const Record&) const = default;
};

struct Description {
  int32_t answer = 0, status = 0;
  int32_t width = 0, height = 0, bits = 0;
  // Count how often the codec asked for more input and for a tag buffer, so tests can check the
  // exchange as well as its result.
  int moreAnswers = 0, bufferAnswers = 0;
  std::vector<Record> records;
};

// Drives a description as the file format does: the stream handed over in
// pieces of `piece` bytes, a tag buffer of the size the codec names.
Description describeStream(VyxPicPegasusProc pegasus, const Octets& stream, size_t piece) {
  Description d;
  VyxPicParams p{};
  p.size = sizeof p;
  p.version = VYX_PIC_VERSION;
  p.operation = VYX_PIC_DESCRIBE;
  // These own the memory that p points into, so they must live until the codec has been told to
  // end.
  Octets held, tagBuffer;
  size_t given = 0;
  const auto give = [&] {
    const size_t n = std::min(piece, stream.size() - given);
    // Replaces the previous piece, whose bytes are then gone; the loop therefore checks that the
    // codec had taken everything before it asked for more.
    held.assign(stream.begin() + static_cast<std::ptrdiff_t>(given), stream.begin() + static_cast<std::ptrdiff_t>(given + n));
    given += n;
    p.input.start = p.input.front = held.data();
    p.input.rear = p.input.end = held.data() + n;
    // Bit 0 marks the last piece. A stream no longer than one piece has it set before the codec
    // starts.
    if (given == stream.size()) p.inputFlags |= 1;
  };
  give();
  int32_t r = pegasus(&p, VYX_PIC_INIT);
  // The limit turns a codec that keeps asking without finishing into a failed test instead of an
  // endless one.
  for (int guard = 0; guard < 1000000 && r != VYX_PIC_DONE && r != VYX_PIC_ERROR; ++guard) {
    if (r == VYX_PIC_INPUT_EMPTY) {
      ++d.moreAnswers;
      EXPECT_EQ(p.input.front, p.input.rear);  // everything handed over was taken
      EXPECT_FALSE(p.inputFlags & 1) << "more input asked after its end";
      give();
    } else if (r == VYX_PIC_TAG_BUFFER) {
      ++d.bufferAnswers;
      // Filled with 0xEE so that a field the codec leaves unwritten does not pass for a zero.
      tagBuffer.assign(p.tagDataSize, 0xEE);
      p.tagData = tagBuffer.data();
    } else {
      ADD_FAILURE() << "answer " << r;
      break;
    }
    r = pegasus(&p, VYX_PIC_CONTINUE);
  }
  d.answer = r;
  d.status = p.status;
  if (r == VYX_PIC_DONE) {
    d.width = p.bitmap.width;
    d.height = p.bitmap.height;
    d.bits = p.bitmap.bitCount;
    EXPECT_EQ(p.tagDataSize % VYX_PIC_RECORD_BYTES, 0u);
    for (size_t at = 0; at + VYX_PIC_RECORD_BYTES <= p.tagDataSize; at += VYX_PIC_RECORD_BYTES) {
      const uint8_t* b = p.tagData + at;
      // Reads n bytes from the highest down. The records have the low byte first whatever byte
      // order the Exif segment used.
      const auto le = [b](size_t k, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | b[k + i];
        return v;
      };
      EXPECT_EQ(b[0], VYX_PIC_RECORD_KIND);
      // The length field at offset 1 counts what follows it, so the kind byte and its own four
      // bytes are added to get the whole record.
      EXPECT_EQ(le(1, 4) + 5, VYX_PIC_RECORD_BYTES);
      EXPECT_EQ(le(10, 4), 1u);
      d.records.push_back({le(6, 2), le(8, 2), le(14, 4), le(18, 4)});
    }
  }
  // The end call is made after an error too; it has to succeed and clear the codec pointer in
  // either case.
  EXPECT_EQ(pegasus(&p, VYX_PIC_END), VYX_PIC_DONE);
  EXPECT_EQ(p.codec, nullptr);
  return d;
}

struct CodecModule {
  HMODULE module;
  VyxPicPegasusProc pegasus = nullptr;
  VyxPicQueryProc query = nullptr;
  explicit CodecModule(const char* name) : module(LoadLibraryA(name)) {
    EXPECT_NE(module, nullptr) << name;
    // Leaves both entry pointers null, which the tests check before calling through them.
    if (!module) return;
    pegasus = reinterpret_cast<VyxPicPegasusProc>(GetProcAddress(module, "Pegasus"));
    query = reinterpret_cast<VyxPicQueryProc>(GetProcAddress(module, "PegasusQuery"));
  }
  ~CodecModule() {
    if (module) FreeLibrary(module);
  }
};

TEST(RtPicDescribe, GrayAndColourStreamsInPiecesOfAnySize) {
  for (const char* name : {"rtpic", "rtpicx20"}) {
    CodecModule codec(name);
    ASSERT_NE(codec.pegasus, nullptr);
    const struct {
      int width, height, components;
    } images[] = {{40, 24, 1}, {1, 1, 1}, {333, 17, 3}, {640, 480, 3}};
    // Pieces of one byte split every marker and length field, while the largest size is meant to
    // hand over a stream at once.
    for (const auto& image : images)
      for (size_t piece : {size_t{1}, size_t{7}, size_t{100}, size_t{262144}}) {
        SCOPED_TRACE(testing::Message() << name << " " << image.width << "x" << image.height << " piece " << piece);
        Options o;
        o.width = image.width, o.height = image.height, o.components = image.components;
        const Octets stream = encodeWithLibjpeg(o);
        const Description d = describeStream(codec.pegasus, stream, piece);
        ASSERT_EQ(d.answer, VYX_PIC_DONE) << d.status;
        EXPECT_EQ(d.width, image.width);
        EXPECT_EQ(d.height, image.height);
        EXPECT_EQ(d.bits, 8 * image.components);
        EXPECT_TRUE(d.records.empty());
        // Without an Exif segment there is nothing to store, so the codec must not ask for a tag
        // buffer.
        EXPECT_EQ(d.bufferAnswers, 0);
        // More input may be asked for exactly when the first piece did not hold the whole stream.
        EXPECT_EQ(d.moreAnswers > 0, piece < stream.size());
      }
  }
}

TEST(RtPicDescribe, ExifResolutionsUnitAndOrientationBecomeRecords) {
  CodecModule codec("rtpic");
  ASSERT_NE(codec.pegasus, nullptr);
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    Options o;
    o.app1 = exifSegment(little, {{271, 2, 0, 0},  // Make: not asked for
                                  {274, 3, 6, 0},
                                  {282, 5, 300, 1},
                                  {283, 5, 300, 0},  // no resolution: left out
                                  {296, 3, 2, 0},
                                  {531, 3, 1, 0}});
    const Octets stream = encodeWithLibjpeg(o);
    // The Exif segment has 108 bytes here, so pieces of 50 force the codec to gather it from
    // several.
    const Description d = describeStream(codec.pegasus, stream, 50);
    ASSERT_EQ(d.answer, VYX_PIC_DONE) << d.status;
    EXPECT_EQ(d.bufferAnswers, 1);
    // A SHORT or LONG is recorded with the denominator 1, and the values are the same for both
    // byte orders.
    const std::vector<Record> expected = {{274, 3, 6, 1}, {282, 5, 300, 1}, {296, 3, 2, 1}};
    EXPECT_EQ(d.records, expected);
  }
  // A LONG unit, and a rational denominator other than 1.
  Options o;
  // The fraction 1200/4 must come back as it was written, not reduced to 300/1, and the LONG keeps
  // its type 4.
  o.app1 = exifSegment(true, {{283, 5, 1200, 4}, {296, 4, 3, 0}});
  const Description d = describeStream(codec.pegasus, encodeWithLibjpeg(o), 4096);
  const std::vector<Record> expected = {{283, 5, 1200, 4}, {296, 4, 3, 1}};
  EXPECT_EQ(d.records, expected);
}

TEST(RtPicDescribe, DamagedExifSegmentsAreReadOnlyInsideThemselves) {
  CodecModule codec("rtpic");
  ASSERT_NE(codec.pegasus, nullptr);
  const Octets good = exifSegment(true, {{274, 3, 8, 0}, {282, 5, 200, 1}});
  // Offsets inside the segment: "Exif\0\0" 6 bytes, the TIFF header from there.
  const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    // The undamaged segment has 52 bytes: the directory offset lies at 10, the entry count at 14
    // and the second entry's value field at 14 + 2 + 12 + 8 = 36.
    Octets s = good;
    std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
    return s;
  };
  // Entries that can be read still count when others cannot. An offset of size - 7, which is 45,
  // lands on the segment's last byte, 51, where half of the directory's 2-byte count is missing.
  const struct {
    const char* name;
    Octets segment;
    std::vector<Record> records;
  } cases[] = {
      {"directory beyond the segment", patched(10, {0xF0, 0xFF, 0xFF, 0xFF}), {}},
      {"directory at the segment's last byte", patched(10, {static_cast<uint8_t>(good.size() - 7), 0, 0, 0}), {}},
      {"more entries than the segment holds", patched(14, {0xFF, 0xFF}), {{274, 3, 8, 1}, {282, 5, 200, 1}}},
      {"rational beyond the segment", patched(14 + 2 + 12 + 8, {0xFC, 0xFF, 0xFF, 0xFF}), {{274, 3, 8, 1}}},
      {"no byte order", patched(6, {'X', 'X'}), {}},
      {"cut after the TIFF header", Octets(good.begin(), good.begin() + 14), {}},
      {"Exif alone", Octets{'E', 'x', 'i', 'f', 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.app1 = c.segment;
    const Description d = describeStream(codec.pegasus, encodeWithLibjpeg(o), 1 << 18);
    // A damaged Exif segment costs only records; the description itself still succeeds and gives
    // the image's size.
    ASSERT_EQ(d.answer, VYX_PIC_DONE) << d.status;
    EXPECT_EQ(d.records, c.records);
    EXPECT_EQ(d.width, 40);
  }
}

// The stream with its first frame marker's code or precision replaced.
Octets withFrame(Octets s, int code, int precision) {
  // The marker's code is its second byte, and the precision comes behind the marker and the 2-byte
  // length, at offset 4.
  const size_t at = frameAt(s);
  s[at + 1] = static_cast<uint8_t>(code);
  s[at + 4] = static_cast<uint8_t>(precision);
  return s;
}

TEST(RtPicDescribe, KindsItDoesNotDecodeAndDamagedStreamsAnswerTheirStatus) {
  CodecModule codec("rtpic");
  ASSERT_NE(codec.pegasus, nullptr);
  ASSERT_NE(codec.query, nullptr);
  Options progressive, arithmetic, colour;
  progressive.progressive = true;
  arithmetic.arithmetic = true;
  colour.components = 3;
  const Octets plain = encodeWithLibjpeg(Options{});
  Octets notJpeg = plain;
  // Turns the start marker FF D8 into FF D9.
  notJpeg[1] = 0xD9;
  Octets eoiFirst = plain;
  eoiFirst[frameAt(plain) + 1] = 0xD9;
  Octets zeroLength = plain;
  // A length counts its own two bytes, so 1 is less than any segment can have.
  zeroLength[frameAt(plain) + 2] = 0, zeroLength[frameAt(plain) + 3] = 1;
  Octets noComponents = plain;
  // Offset 9 is the component count, behind marker, length, precision, height and width.
  noComponents[frameAt(plain) + 9] = 0;
  const struct {
    const char* name;
    Octets stream;
    int32_t status;
    // Only the stream cut 30 bytes after its frame marker sets this to 1. Its frame header of 13
    // bytes is whole, which is enough for the query, while the description reads on towards the
    // scan and runs out of input.
    int32_t query = 0;  // the frame header is whole, and of a kind described
  } cases[] = {
      {"progressive", encodeWithLibjpeg(progressive), VYX_PIC_STATUS_UNSUPPORTED},
      {"arithmetic", encodeWithLibjpeg(arithmetic), VYX_PIC_STATUS_UNSUPPORTED},
      {"lossless", withFrame(plain, 0xC3, 8), VYX_PIC_STATUS_UNSUPPORTED},
      {"hierarchical", withFrame(plain, 0xC5, 8), VYX_PIC_STATUS_UNSUPPORTED},
      {"12 bits", withFrame(encodeWithLibjpeg(colour), 0xC1, 12), VYX_PIC_STATUS_UNSUPPORTED},
      {"ends before its scan", Octets(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(frameAt(plain) + 30)),
       VYX_PIC_STATUS_SHORT, 1},
      {"SOI alone", Octets{0xFF, 0xD8}, VYX_PIC_STATUS_SHORT},
      {"no start of image", notJpeg, VYX_PIC_STATUS_IMAGE},
      {"image ends before a frame", eoiFirst, VYX_PIC_STATUS_IMAGE},
      {"segment length 1", zeroLength, VYX_PIC_STATUS_IMAGE},
      {"no components", noComponents, VYX_PIC_STATUS_IMAGE},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t{3}, size_t{1} << 18}) {
      SCOPED_TRACE(testing::Message() << c.name << " piece " << piece);
      const Description d = describeStream(codec.pegasus, c.stream, piece);
      EXPECT_EQ(d.answer, VYX_PIC_ERROR);
      EXPECT_EQ(d.status, c.status);
      // The query gets a zeroed block without size, version or operation, and the whole stream in
      // one call.
      VyxPicParams p{};
      EXPECT_EQ(codec.query(&p, c.stream.data(), static_cast<int32_t>(c.stream.size())), c.query);
    }
}

TEST(RtPicDescribe, QueryAnswersOnceTheFrameHeaderIsIn) {
  CodecModule codec("rtpicx20");
  ASSERT_NE(codec.query, nullptr);
  for (int components : {1, 3}) {
    Options o;
    o.components = components, o.width = 77, o.height = 55;
    o.app1 = exifSegment(true, {{274, 3, 3, 0}});
    const Octets s = encodeWithLibjpeg(o);
    // The marker's 2 bytes plus the segment's length: 13 bytes from the marker for gray, 19 for
    // three components.
    const size_t frameEnd = frameAt(s) + 2 + (size_t{s[frameAt(s) + 2]} << 8 | s[frameAt(s) + 3]);
    // Tries every length up to just past the frame header, where the answer must turn from 0 to 1
    // at the exact byte, and then goes on in steps of 97 to save time.
    for (size_t n = 0; n <= s.size(); n += n < frameEnd + 2 ? 1 : 97) {
      VyxPicParams p{};
      const int32_t answer = codec.query(&p, s.data(), static_cast<int32_t>(n));
      ASSERT_EQ(answer, n >= frameEnd ? 1 : 0) << n;
      if (answer) {
        EXPECT_EQ(p.bitmap.width, 77);
        EXPECT_EQ(p.bitmap.height, 55);
        EXPECT_EQ(p.bitmap.bitCount, 8 * components);
      }
    }
  }
  EXPECT_EQ(codec.query(nullptr, nullptr, 0), 0);
}

TEST(RtPicDescribe, BlockOfAnotherSizeOrVersionIsRefused) {
  CodecModule codec("rtpic");
  ASSERT_NE(codec.pegasus, nullptr);
  VyxPicParams p{};
  // Version and operation are right, so the refusal can only come from the size.
  p.size = 2108;
  p.version = VYX_PIC_VERSION;
  p.operation = VYX_PIC_DESCRIBE;
  EXPECT_EQ(codec.pegasus(&p, VYX_PIC_INIT), VYX_PIC_ERROR);
  EXPECT_EQ(p.status, VYX_PIC_STATUS_BLOCK);
  // A block refused at the start can still be ended.
  EXPECT_EQ(codec.pegasus(&p, VYX_PIC_END), VYX_PIC_DONE);
}

}  // namespace
