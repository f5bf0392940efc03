// The fax codec against libtiff: strips that libtiff wrote decode to the
// raster it encoded, fed in messages of every size from 1 to 64 bytes; what
// the codec writes libtiff decodes to the input; the byte sequences of
// single lines; bad data gives bad lines within the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "faxcodec.h"
#include "faxtest.h"
#include "vyxtest/oracles.h"

namespace {

using faxtest::Page;

// Decodes the lines of one strip: modified Huffman lines each starting on a
// byte boundary (Compression 2) or two-dimensional lines (Compression 4),
// with the data fed in pieces of `piece` bytes. Answers the raster, or an
// empty string when a line came out bad or the data ran out.
std::string decodeStrip(const std::string& strip, int32_t width, int32_t rows, bool twoD, size_t piece) {
  // Both sizes follow from the width. The longest list has a change at each position from 0 to the
  // width and then -1, which makes width + 2 entries, 10 for 8 pixels.
  const size_t lineBytes = (static_cast<size_t>(width) + 7) / 8;
  std::string raster(static_cast<size_t>(rows) * lineBytes, '\0');
  const size_t room = static_cast<size_t>(width) + 2;
  std::vector<int32_t> lists[2] = {std::vector<int32_t>(room), std::vector<int32_t>(room)};
  // The first two-dimensional line refers to an imaginary white line, whose only change is at its
  // end.
  lists[0][0] = width;
  lists[0][1] = -1;
  int ref = 0;
  fax::Reader reader{};
  size_t at = 0;
  // Gives the reader the next piece and answers false when the strip is used up. It is called at
  // the start and then only after kNeedMore, when the decoder has asked for more.
  auto next = [&]() {
    if (at >= strip.size()) return false;
    const size_t n = std::min(piece, strip.size() - at);
    fax::Feed(reader, reinterpret_cast<const uint8_t*>(strip.data()) + at, n);
    at += n;
    return true;
  };
  next();
  for (int32_t y = 0; y < rows; ++y) {
    // The line state lives outside the inner loop, because a line that stops with kNeedMore goes
    // on from there after the next piece. A fresh state for each attempt would lose the runs
    // already read.
    fax::LineState line;
    fax::StartLine(line);
    // Modified Huffman lines are padded to a byte, and the padding must go before the next code is
    // read. Two-dimensional lines follow each other without a gap, so skipping there would lose
    // code bits.
    if (!twoD) fax::SkipToByte(reader);
    for (;;) {
      const fax::Result r = twoD ? fax::Decode2D(reader, line, width, lists[ref].data(), lists[1 - ref].data(), room)
                                 : fax::DecodeMH(reader, line, width, lists[1 - ref].data(), room);
      if (r == fax::kGood) break;
      // The text returned can't equal a raster of the page, so the comparison in the test fails
      // and shows the line number.
      if (r == fax::kBad) return "bad line " + std::to_string(y);
      if (!next()) return "ran out at line " + std::to_string(y);
    }
    // The lists swap only after a good line: the one just written becomes the reference, and the
    // older one is overwritten next.
    ref = 1 - ref;
    faxtest::ListToLine(lists[ref].data(), width, reinterpret_cast<uint8_t*>(raster.data()) + y * lineBytes);
  }
  return raster;
}

struct Collected {
  std::string bytes;
};
// Takes what the writer has stored so far. It leaves the writer unchanged, so the direct call at
// the end of a page must come once and after PadToByte, or the last bits would be missing.
int32_t collect(fax::Writer& w, void* user) {
  static_cast<Collected*>(user)->bytes.append(reinterpret_cast<char*>(w.base), fax::Stored(w));
  return 0;
}

// Codes a page: modified Huffman lines each padded to a byte, or
// two-dimensional lines closed by two EOLs. A small buffer makes the writer
// hand on its bytes many times, also in the middle of lines.
std::string encodePage(const Page& page, bool twoD, size_t bufferSize = 64) {
  Collected sink;
  std::vector<uint8_t> buffer(bufferSize);
  // The writer keeps bare pointers to the buffer and the sink. Both must outlive it, and the
  // vector must not be resized meanwhile.
  fax::Writer w{0, 0, buffer.data(), buffer.data(), buffer.data() + buffer.size(), collect, &sink, 0};
  std::vector<int32_t> previous{page.width, -1};
  for (int32_t y = 0; y < page.rows; ++y) {
    const auto* line = reinterpret_cast<const uint8_t*>(page.raster.data()) + y * page.lineBytes();
    const std::vector<int32_t> list = faxtest::LineToList(line, page.width);
    std::vector<int32_t> clean(list.size() + 1);
    // The length is a number of 32-bit positions, although the pointer is to bytes. The cleaned
    // list has no start position and so has the same form as the reference list above.
    fax::CleanLine(reinterpret_cast<const uint8_t*>(list.data()), list.size(), page.width, clean.data());
    if (twoD) fax::Encode2D(w, clean.data(), previous.data(), page.width);
    else {
      fax::EncodeMH(w, clean.data(), page.width);
      fax::PadToByte(w);
    }
    // The cleaned list of this line is the reference of the next. The one-dimensional coder
    // doesn't read it.
    previous = clean;
  }
  if (twoD) {
    // Two EOLs form the end-of-facsimile block of Group 4. The modified Huffman page ends with its
    // last padded line.
    fax::PutEol(w);
    fax::PutEol(w);
    fax::PadToByte(w);
  }
  collect(w, &sink);
  return sink.bytes;
}

struct PageCase {
  const char* name;
  Page page;
};

// Widths that are no multiple of 8 leave unused bits at the end of a line; 2593 and 5200 allow
// runs above 2560. White 5120 is exactly twice 2560 and still needs a final code for 0, and black
// 2600 begins each line with an empty white run.
std::vector<PageCase> pages() {
  return {
      {"random 1x9", faxtest::RandomPage(1, 9, 1)},
      {"random 13x20", faxtest::RandomPage(13, 20, 2)},
      {"random 64x16 sparse", faxtest::RandomPage(64, 16, 3, 20)},
      {"random 203x30 dense", faxtest::RandomPage(203, 30, 4, 230)},
      {"random 1728x12", faxtest::RandomPage(1728, 12, 5)},
      {"document 1728x120", faxtest::DocumentPage(1728, 120, 6)},
      {"document 2593x60", faxtest::DocumentPage(2593, 60, 7)},
      {"document 5200x47", faxtest::DocumentPage(5200, 47, 8)},
      {"white 5120x3", faxtest::RandomPage(5120, 3, 9, 0)},
      {"black 2600x3", faxtest::RandomPage(2600, 3, 10, 256)},
  };
}

TEST(FaxCodec, LibtiffStripsDecodeToTheirRasterInEveryMessageSize) {
  faxtest::TempFolder folder;
  for (const PageCase& c : pages()) {
    for (int compression : {oracle::kHuffman, oracle::kGroup4}) {
      faxtest::TiffOptions options;
      options.compression = compression;
      const auto strips = faxtest::TiffStrips(c.page, options, folder.path());
      // decodeStrip() takes the whole page from one strip, so a page divided into several would
      // make the comparison meaningless.
      ASSERT_EQ(strips.size(), 1u) << c.name;
      const bool twoD = compression == oracle::kGroup4;
      // Only whether this is above 1 matters below. Narrow pages are tried with each size from 1
      // to 64, wide ones with 1 to 8 and then 17, 26 and so on up to 62, to keep the run short.
      const size_t large = c.page.width > 1000 ? 64 : 1;
      for (size_t piece = 1; piece <= 64; piece += (piece < 8 ? 1 : large > 1 ? 9 : 1))
        ASSERT_EQ(decodeStrip(strips[0], c.page.width, c.page.rows, twoD, piece), c.page.raster)
            << c.name << " compression " << compression << " piece " << piece;
    }
  }
}

TEST(FaxCodec, CodedPagesDecodeWithLibtiff) {
  faxtest::TempFolder folder;
  for (const PageCase& c : pages()) {
    for (int compression : {oracle::kHuffman, oracle::kGroup4}) {
      faxtest::TiffOptions options;
      options.compression = compression;
      // The default buffer of 64 bytes is smaller than the code of many of these lines, so the
      // hand-over happens in the middle of a line as well.
      const std::string coded = encodePage(c.page, compression == oracle::kGroup4);
      bool ok = false;
      const Page back = faxtest::TiffDecode({coded}, c.page.width, c.page.rows, options, folder.path(), &ok);
      EXPECT_TRUE(ok) << c.name << " compression " << compression;
      EXPECT_EQ(back.raster, c.page.raster) << c.name << " compression " << compression;
    }
  }
}

// A decoder would accept other padding or another split into make-up codes. The comparison of
// bytes pins these choices down.
TEST(FaxCodec, ModifiedHuffmanOutputIsLibtiffsByteForByte) {
  faxtest::TempFolder folder;
  for (const PageCase& c : pages()) {
    faxtest::TiffOptions options;
    options.compression = oracle::kHuffman;
    const auto strips = faxtest::TiffStrips(c.page, options, folder.path());
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(encodePage(c.page, false), strips[0]) << c.name;
  }
}

std::string bits(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes)
    for (int i = 7; i >= 0; --i) out += ((b >> i) & 1) ? '1' : '0';
  return out;
}

// A decoder test can't tell whether the best mode was chosen, so the bits are given in full here.
TEST(FaxCodec, LinesCodeToTheT4AndT6BitSequences) {
  struct Case {
    const char* name;
    std::vector<int32_t> list;  // x0 ... -1
    std::vector<int32_t> ref;   // empty: modified Huffman
    int32_t width;
    const char* bits;
  };
  // Black 1730 is an empty white run, then 1728 and 2. In 0, 2, 2, 2, 5, 8 the two empty runs
  // vanish and leave 2 white, 3 black, 3 white. For the pass case the reference changes at 1 and
  // 2, both before 6: 0001 moves on to 2, then 6 is two left of 8 (000010), and the end matches
  // (1). In the last case 4 is three right of 1, and 5 is three left of 8.
  const Case cases[] = {
      {"white 8", {0, 8, -1}, {}, 8, "10011"},
      {"black 8", {0, 0, 8, -1}, {}, 8, "00110101" "000101"},
      {"4 white 4 black", {0, 4, 8, -1}, {}, 8, "1011" "011"},
      {"white 2600", {0, 2600, -1}, {}, 2600, "000000011111" "00101001"},
      {"white 5120", {0, 5120, -1}, {}, 5120, "000000011111" "000000011111" "00110101"},
      {"black 1730", {0, 0, 1730, -1}, {}, 1730, "00110101" "0000001100101" "11"},
      {"zero-length runs merge", {0, 2, 2, 2, 5, 8, -1}, {}, 8, "0111" "10" "1000"},
      {"VL1 V0", {0, 7, 8, -1}, {8, -1}, 8, "010" "1"},
      {"V0 white", {0, 8, -1}, {8, -1}, 8, "1"},
      {"horizontal", {0, 2, 4, 8, -1}, {8, -1}, 8, "001" "0111" "11" "1"},
      {"pass", {0, 6, 8, -1}, {1, 2, 8, -1}, 8, "0001" "000010" "1"},
      {"VR3 VL3", {0, 4, 5, 8, -1}, {1, 8, -1}, 8, "0000011" "0000010" "1"},
  };
  for (const Case& c : cases) {
    Collected sink;
    std::vector<uint8_t> buffer(64);
    fax::Writer w{0, 0, buffer.data(), buffer.data(), buffer.data() + buffer.size(), collect, &sink, 0};
    std::vector<int32_t> clean(c.list.size() + 1);
    fax::CleanLine(reinterpret_cast<const uint8_t*>(c.list.data()), c.list.size(), c.width, clean.data());
    // A reference list always has at least its end and -1, so an empty one can stand for modified
    // Huffman.
    if (c.ref.empty()) fax::EncodeMH(w, clean.data(), c.width);
    else fax::Encode2D(w, clean.data(), c.ref.data(), c.width);
    // Must be read before PadToByte, which uses up the pending bits. It tells how many of the last
    // bits are padding.
    const int32_t pending = w.bits;
    fax::PadToByte(w);
    collect(w, &sink);
    // Cuts the padding off: 10011 leaves 5 bits pending, so (8 - 5) % 8 = 3 of the 8 bits go. The
    // outer remainder makes it 0 instead of 8 when the code ends on a byte.
    EXPECT_EQ(bits(sink.bytes).substr(0, bits(sink.bytes).size() - ((8 - pending % 8) % 8)), c.bits) << c.name;
  }
}

TEST(FaxCodec, EolWriters) {
  Collected sink;
  std::vector<uint8_t> buffer(64);
  fax::Writer w{0, 0, buffer.data(), buffer.data(), buffer.data() + buffer.size(), collect, &sink, 0};
  fax::PutAlignedEol(w);   // nothing pending: 00 01
  fax::Put(w, 0x13, 5);    // 10011
  fax::PutAlignedEol(w);   // 1001 1000, then 00 01
  fax::Put(w, 0x1, 1);
  // This EOL isn't aligned: the 1 bit and the twelve bits of the EOL make 13, which end inside the
  // second byte and give 80 08 after padding.
  fax::PutEol(w);
  fax::PadToByte(w);
  collect(w, &sink);
  // The length is given because the data contains zero bytes, at which a plain literal would end.
  EXPECT_EQ(sink.bytes, std::string("\x00\x01\x98\x00\x01\x80\x08", 7));
}

// Decodes bits given as text (extra 0 bits padded) as one line.
fax::Result decodeBits(const std::string& text, int32_t width, const std::vector<int32_t>* ref,
                       std::vector<int32_t>& out, size_t room) {
  std::string bytes((text.size() + 7) / 8, '\0');
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
  // The pattern is never -1, so a -1 found later was written by the decoder. The four entries
  // beyond room keep a terminator written too far inside the vector, where the test can notice it.
  out.assign(room + 4, 0x5A5A5A5A);
  fax::Reader r{};
  // All the bytes are fed at once. A line that wants more comes back as kNeedMore, which no case
  // expects.
  fax::Feed(r, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  fax::LineState s;
  fax::StartLine(s);
  return ref ? fax::Decode2D(r, s, width, ref->data(), out.data(), room) : fax::DecodeMH(r, s, width, out.data(), room);
}

TEST(FaxCodec, DecodedLinesAndBadLines) {
  // Reference lists in the decoder's own form: changes in rising order, the width last, then -1.
  const std::vector<int32_t> white8{8, -1};
  const std::vector<int32_t> stripes8{2, 4, 6, 8, -1};
  const std::vector<int32_t> ones{1, 8, -1};
  struct Case {
    const char* name;
    std::string bits;
    int32_t width;
    const std::vector<int32_t>* ref;
    size_t room;
    fax::Result result;
    std::vector<int32_t> list;  // positions and -1
  };
  // A bad line keeps the positions found before the error and is still closed with -1. White 4 and
  // black 6 (0010) reach 10 of 8, so only 4 stays. VL3 against a change at 1 would land at -2;
  // after V0 at 2 the next change is 4, and 4 - 3 = 1 lies left of 2. In the last case room for 4
  // holds one pair and -1, but not a second pair.
  const Case cases[] = {
      {"white 2600", "000000011111" "00101001", 2600, nullptr, 2602, fax::kGood, {2600, -1}},
      {"black start", "00110101" "000101", 8, nullptr, 10, fax::kGood, {0, 8, -1}},
      {"runs beyond W", "1011" "0010", 8, nullptr, 10, fax::kBad, {4, -1}},
      {"makeup beyond W", "11011", 8, nullptr, 10, fax::kBad, {-1}},
      {"eight 0 bits", "00000000" "1", 8, nullptr, 10, fax::kBad, {-1}},
      {"VL1 V0 against white", "010" "1", 8, &white8, 10, fax::kGood, {7, 8, -1}},
      {"V0 V0 V0 V0 against stripes", "1111", 8, &stripes8, 10, fax::kGood, {2, 4, 6, 8, -1}},
      {"horizontal to W", "001" "10011" "0000110111", 8, &white8, 10, fax::kGood, {8, -1}},
      {"VL3 before 0", "0000010", 8, &ones, 10, fax::kBad, {-1}},
      {"VL3 left of a0", "1" "0000010", 8, &stripes8, 10, fax::kBad, {2, -1}},
      {"extension code", "0000001" "111", 8, &white8, 10, fax::kBad, {-1}},
      {"EOL in a line", "000000000001", 8, &white8, 10, fax::kBad, {-1}},
      {"too many positions", "001" "00110101" "0000110111" "001" "00110101" "0000110111" "1", 8, &white8, 4,
       fax::kBad, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> out;
    const fax::Result r = decodeBits(c.bits, c.width, c.ref, out, c.room);
    EXPECT_EQ(r, c.result) << c.name;
    const auto end = std::find(out.begin(), out.end(), -1);
    // Stops here when there is no -1, because end + 1 below would otherwise point beyond the
    // vector.
    ASSERT_NE(end, out.end()) << c.name;
    EXPECT_LT(static_cast<size_t>(end - out.begin()), c.room) << c.name;
    EXPECT_EQ(std::vector<int32_t>(out.begin(), end + 1), c.list) << c.name;
  }
}

TEST(FaxCodec, EolSearchAcrossMessages) {
  // Fill bits and an EOL; then a 1 bit, where no EOL starts; then an EOL
  // of exactly eleven 0 bits and a 1; three 0 bits to the end.
  const std::string data("\x00\x00\x01\x80\x08", 5);
  for (size_t piece = 1; piece <= data.size(); ++piece) {
    fax::Reader r{};
    size_t at = 0;
    auto next = [&]() {
      if (at >= data.size()) return false;
      const size_t n = std::min(piece, data.size() - at);
      fax::Feed(r, reinterpret_cast<const uint8_t*>(data.data()) + at, n);
      at += n;
      return true;
    };
    next();
    // The state carries the count of 0 bits from one piece to the next, so it is kept while the
    // answer is kNeedMore and cleared before each new search.
    fax::EolState e{};
    fax::Result got;
    while ((got = fax::FindEol(r, e)) == fax::kNeedMore) ASSERT_TRUE(next());
    EXPECT_EQ(got, fax::kGood);
    e = {};
    while ((got = fax::ExpectEol(r, e)) == fax::kNeedMore) ASSERT_TRUE(next()) << piece;
    // The next bit is the leading 1 of 0x80, so no EOL can start here. The answer must be the same
    // for each piece size.
    EXPECT_EQ(got, fax::kBad) << piece;
    int32_t bit;
    while ((bit = fax::ReadBit(r)) < 0) ASSERT_TRUE(next());
    EXPECT_EQ(bit, 1) << "the bad EOL took nothing, piece " << piece;
    e = {};
    while ((got = fax::ExpectEol(r, e)) == fax::kNeedMore) ASSERT_TRUE(next()) << piece;
    EXPECT_EQ(got, fax::kGood) << piece;
    std::string rest;
    // ReadBit() is negative when the reader is empty. The loop then feeds and tries again, and
    // ends only when no data is left either.
    for (;;) {
      bit = fax::ReadBit(r);
      if (bit < 0 && !next()) break;
      if (bit >= 0) rest += static_cast<char>('0' + bit);
    }
    EXPECT_EQ(rest, "000") << piece;
  }
}

TEST(FaxCodec, LongFillBeforeAnEol) {
  // More 0 bits than the reader holds at once, in one message.
  for (size_t zeros : {size_t{7}, size_t{8}, size_t{9}, size_t{40}}) {
    // zeros counts bytes. With the seven 0 bits of the next byte, 7 gives 63 bits of fill and EOL
    // before the 1, 8 gives 71 and 40 gives 327. The 0x80 puts a 1 bit right behind the EOL, which
    // shows that nothing beyond it was taken.
    std::string data(zeros, '\0');
    data += '\x01';
    data += '\x80';
    fax::Reader r{};
    fax::Feed(r, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    fax::EolState e{};
    EXPECT_EQ(fax::FindEol(r, e), fax::kGood) << zeros;
    EXPECT_EQ(fax::ReadBit(r), 1) << zeros;
    // The first search has used the data, so reader and state start afresh. ExpectEol() also
    // accepts any such fill, as long as no 1 bit comes before the eleven 0 bits.
    r = fax::Reader{};
    fax::Feed(r, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    e = fax::EolState{};
    EXPECT_EQ(fax::ExpectEol(r, e), fax::kGood) << zeros;
    EXPECT_EQ(fax::ReadBit(r), 1) << zeros;
  }
}

}  // namespace
