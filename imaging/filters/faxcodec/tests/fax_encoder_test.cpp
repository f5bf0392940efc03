// runtog3m, runtog3 and runtog4 loaded by name behind rastorun: what they
// write libtiff decodes to the raster that went in, also for lines whose
// code is longer than the output buffer; the bytes of single lines; the
// tags they announce and rewrite; the zone end; a failing hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "faxtest.h"
#include "filterchain.h"
#include "vyxtest/oracles.h"

namespace {

using faxtest::Page;
using faxtest::TiffOptions;

constexpr uint16_t kEncWidth = 256, kLength = 257, kEncCompression = 259, kEncPhotometric = 262, kEncT4Options = 292;

// The options tell libtiff how to read back what the chain wrote, so they must match the coding
// the module produces, such as fill bits before the EOLs of runtog3.
struct Encoder {
  const char* name;
  const char* chain;  // behind RASTORUN
  TiffOptions options;
};

const Encoder kEncoders[] = {
    {"runtog3m", "RASTORUN|RUNTOG3M", {oracle::kHuffman, 0, -1, 1, 0}},
    {"runtog3", "RASTORUN|RUNTOG3", {oracle::kGroup3, oracle::kT4FillBits, -1, 1, 0}},
    {"runtog4", "RASTORUN|RUNTOG4", {oracle::kGroup4, 0, -1, 1, 0}},
};

// What one zone left behind. Only negative results of data() go into results, so an empty vector
// means that no message was refused.
struct Out {
  std::string bytes;
  Sink sink;
  int32_t close = 0;
  std::vector<int32_t> results;
};

// One zone of raster through `chain`, in messages of `piece` bytes.
Out encode(const char* chainName, const Page& page, size_t piece, int32_t failData = 0) {
  Out out;
  out.sink.answers = {{kEncWidth, page.width}};
  out.sink.failData = failData;
  // The scope comes before the chain, so at the end of the function the chain is destroyed first
  // and can still reach the sink while it goes.
  SinkScope scope(out.sink);
  FilterChain chain(chainName);
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  // The tags go in before startData(), as the line length must be known before raster bytes can be
  // cut into lines. Compression 1 describes the raster that enters; the module announces its own
  // value behind it.
  chain.setLong(kEncWidth, page.width);
  chain.setLong(kEncPhotometric, 0);
  chain.setLong(kEncCompression, 1);
  EXPECT_EQ(chain.startData(), 0);
  for (size_t at = 0; at < page.raster.size(); at += piece) {
    const int32_t r = chain.data(page.raster.data() + at, std::min(piece, page.raster.size() - at));
    if (r < 0) out.results.push_back(r);
  }
  // Bytes still pending are handed on only here. For a small page that is the whole output, so the
  // sink must be read after this call.
  out.close = chain.closeZone();
  out.bytes = out.sink.data;
  return out;
}

// Alternating pixels, shifted by one on every other line: the longest code
// per pixel in every form.
Page checkerPage(int32_t width, int32_t rows) {
  // Lines are rounded up to whole bytes: 60001 pixels take 7501 bytes. The sizes are widened
  // before the multiplication to keep it out of 32-bit arithmetic.
  Page page{width, rows, std::string(static_cast<size_t>(rows) * ((static_cast<size_t>(width) + 7) / 8), '\0')};
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = (y / 2) % 2; x < width; x += 2)
      page.raster[static_cast<size_t>(y) * page.lineBytes() + static_cast<size_t>(x / 8)] |=
          static_cast<char>(0x80 >> (x % 8));
  return page;
}

TEST(FaxEncoders, LibtiffDecodesWhatTheyWrite) {
  faxtest::TempFolder folder;
  // The widths reach the corners of the run codes: a single pixel, runs beyond 2560 that need a
  // second make-up code, and lines of one colour. In the 60001 pixel page a white and a black
  // pixel take 6 + 3 bits in one-dimensional code, so 30000 pairs make 33750 bytes, more than one
  // message of 32000 may hold.
  const Page pages[] = {faxtest::RandomPage(1, 6, 21),         faxtest::RandomPage(29, 20, 22, 60),
                        faxtest::RandomPage(1728, 12, 23),     faxtest::DocumentPage(2600, 80, 24),
                        faxtest::DocumentPage(5200, 30, 25),   faxtest::RandomPage(5120, 2, 26, 0),
                        faxtest::RandomPage(2600, 2, 27, 256), checkerPage(60001, 4)};
  for (const Encoder& e : kEncoders)
    for (const Page& page : pages)
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{65535}}) {
        // Tiny messages are left out for large pages to limit the number of calls. The 5200 pixel
        // page has 30 lines of 650 bytes, 19500 in all, and still runs byte by byte; the checker
        // page with 30004 does not.
        if (piece < 8 && page.raster.size() > 20000) continue;
        const Out out = encode(e.chain, page, piece);
        ASSERT_TRUE(out.results.empty()) << e.name << " " << page.width;
        ASSERT_EQ(out.close, 0) << e.name;
        for (size_t n : out.sink.pieces) EXPECT_LE(n, 32000u) << e.name;
        // An ImageLength is sent before the number of lines is known and again at the end, so only
        // the last value counts here.
        EXPECT_EQ(out.sink.values(kLength).back(), page.rows) << e.name;
        bool ok = false;
        const Page back = faxtest::TiffDecode({out.bytes}, page.width, page.rows, e.options, folder.path(), &ok);
        EXPECT_TRUE(ok) << e.name << " width " << page.width << " piece " << piece;
        ASSERT_EQ(back.raster, page.raster) << e.name << " width " << page.width << " piece " << piece;
      }
}

// A round trip would accept different fill or padding; comparing with libtiff's own strip does
// not. Messages of 100 bytes cut the 216 byte lines in the middle, while the nine 10 byte lines of
// the second page fit into one.
TEST(FaxEncoders, RunToG3MWritesLibtiffsBytes) {
  faxtest::TempFolder folder;
  for (const Page& page : {faxtest::DocumentPage(1728, 50, 31), faxtest::RandomPage(77, 9, 32)}) {
    TiffOptions o;
    o.compression = oracle::kHuffman;
    EXPECT_EQ(encode("RASTORUN|RUNTOG3M", page, 100).bytes, faxtest::TiffStrips(page, o, folder.path()).at(0));
  }
}

// Pages whose lines repeat: a line equal to the one before is coded from
// the list kept of it, in each piece size (lines split across messages
// too), and the Group 4 bytes are libtiff's.
TEST(FaxEncoders, RepeatedLinesCodeToLibtiffsGroup4Bytes) {
  faxtest::TempFolder folder;
  // Each source line of the page stands for `repeat` lines.
  auto repeated = [](const Page& source, int32_t repeat) {
    Page page{source.width, source.rows * repeat, {}};
    for (int32_t y = 0; y < page.rows; ++y)
      page.raster.append(source.raster, static_cast<size_t>(y / repeat) * source.lineBytes(), source.lineBytes());
    return page;
  };
  Page blackEdges = faxtest::RandomPage(70, 3, 41, 0);  // first and last pixels black, 64 changes
  // x steps by 2 below 64 and by 5 from there, so the black pixels are 0, 2 and so on up to 64,
  // and then 69, the last of the 70.
  for (int32_t y = 0; y < blackEdges.rows; ++y)
    for (int32_t x = 0; x < blackEdges.width; x += (x < 64 ? 2 : 5))
      blackEdges.raster[static_cast<size_t>(y) * blackEdges.lineBytes() + static_cast<size_t>(x / 8)] |=
          static_cast<char>(0x80 >> (x % 8));
  const struct {
    const char* name;
    Page page;
  } cases[] = {
      {"document lines thrice", repeated(faxtest::DocumentPage(2480, 60, 42), 3)},
      {"random lines twice", repeated(faxtest::RandomPage(333, 20, 43, 40), 2)},
      {"every line the same", repeated(faxtest::RandomPage(1728, 1, 44), 9)},
      {"black edges", repeated(blackEdges, 4)},
      {"alternating pixels", checkerPage(4001, 6)},
  };
  faxtest::TiffOptions g4;
  g4.compression = oracle::kGroup4;
  for (const auto& c : cases) {
    const std::string expected = faxtest::TiffStrips(c.page, g4, folder.path()).at(0);
    // One byte more than a line moves the cut along: with 310 byte lines the first message ends 1
    // byte into the second line, the next one 2 bytes into the third. The expected bytes are the
    // same for each size, as the cuts must not show in the code.
    for (size_t piece : {size_t{3}, size_t{c.page.lineBytes()}, size_t{c.page.lineBytes() + 1}, size_t{65535}}) {
      const Out out = encode("RASTORUN|RUNTOG4", c.page, piece);
      ASSERT_TRUE(out.results.empty()) << c.name;
      EXPECT_EQ(out.bytes, expected) << c.name << ", piece " << piece;
    }
  }
}

TEST(FaxEncoders, RoundTripThroughTheDecoders) {
  const Page page = faxtest::DocumentPage(2000, 40, 33);
  // G3TORUN has to read both the Group 3 and the modified Huffman output. Libtiff takes no part,
  // so this checks that the modules agree with each other through tags and data.
  const char* chains[] = {"RASTORUN|RUNTOG4|G4TORUN|RUNTORAS", "RASTORUN|RUNTOG3|G3TORUN|RUNTORAS",
                          "RASTORUN|RUNTOG3M|G3TORUN|RUNTORAS"};
  for (const char* c : chains) {
    Out out;
    out.sink.answers = {{kEncWidth, page.width}};
    SinkScope scope(out.sink);
    FilterChain chain(c);
    ASSERT_TRUE(chain.ok()) << c;
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(kEncWidth, page.width);
    chain.setLong(kEncPhotometric, 0);
    ASSERT_EQ(chain.startData(), 0);
    // A line has 250 bytes, so the first message of 999 stops one byte short of the end of the
    // fourth line. The eleventh and last message carries the remaining 10 bytes.
    for (size_t at = 0; at < page.raster.size(); at += 999)
      ASSERT_EQ(chain.data(page.raster.data() + at, std::min<size_t>(999, page.raster.size() - at)), 0) << c;
    ASSERT_EQ(chain.closeZone(), 0) << c;
    EXPECT_EQ(out.sink.data, page.raster) << c;
  }
}

// The first character becomes the high bit of the first byte, and bits missing at the end stay 0:
// 10011 gives 0x98.
std::string encodedBytesOf(const std::string& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

struct ListZone {
  std::string bytes;
  std::vector<int32_t> lengths;      // ImageLength values that followed
  std::vector<int32_t> compression;  // Compression values that followed
  std::vector<int32_t> t4options;
  int32_t close = 0;
};

// One zone of run lists (each list split into messages of `piece` bytes).
ListZone listZone(const char* module, int32_t width, const std::vector<std::vector<int32_t>>& lists, size_t piece = 4) {
  // The lists go straight to the module without RASTORUN, so a test chooses the exact positions,
  // including zero-length runs that a raster might never give.
  ListZone z;
  Sink sink;
  sink.answers = {{kEncWidth, width}};
  SinkScope scope(sink);
  FilterChain chain(module);
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  chain.setLong(kEncWidth, width);
  // The value is none of 2, 3 and 4, so when one of those arrives at the sink the module must have
  // put it there. In the same way the 0 for T4Options shows which module changes it.
  chain.setLong(kEncCompression, 50002);
  chain.setLong(kEncT4Options, 0);
  EXPECT_EQ(chain.startData(), 0);
  for (const auto& list : lists) {
    const auto* bytes = reinterpret_cast<const char*>(list.data());
    const size_t n = list.size() * 4;
    // A position takes 4 bytes. Pieces of 4 give one position per message, and pieces of 8 split
    // the list 0, 8, -1 into 8 and 4 bytes, so the module has to carry an unfinished list over.
    for (size_t at = 0; at < n; at += piece) EXPECT_EQ(chain.data(bytes + at, std::min(piece, n - at)), 0);
  }
  z.close = chain.closeZone();
  z.bytes = sink.data;
  z.lengths = sink.values(kLength);
  z.compression = sink.values(kEncCompression);
  z.t4options = sink.values(kEncT4Options);
  return z;
}

TEST(FaxEncoders, BytesOfSingleLines) {
  const std::string eol = "000000000001";
  std::string rtc;
  // Six EOLs in a row end a Group 3 page. They follow the last line directly, without the fill
  // bits that the EOLs before lines get.
  for (int i = 0; i < 6; ++i) rtc += eol;
  struct Case {
    const char* module;
    int32_t width;
    std::vector<std::vector<int32_t>> lists;
    std::string bits;  // padded with 0 bits to a byte
  };
  // A list holds a start position, then the ends of white and black runs in turn, then -1. In 0,
  // 0, 4, 8 the white run is empty (00110101), black takes 4 pixels (011) and white 4 (1011). A
  // white 2600 is split into 2560 + 40. For Group 4, position 7 against a white line is one left
  // of its end at 8 (010), and an equal second line needs only 1 for each change.
  const Case cases[] = {
      {"RUNTOG3M", 8, {{0, 8, -1}}, "10011"},
      {"RUNTOG3M", 8, {{0, 8, -1}, {0, 0, 4, 8, -1}}, "10011000" "00110101" "011" "1011"},
      {"RUNTOG3", 8, {{0, 8, -1}}, "0000000000000001" "10011" + rtc},
      {"RUNTOG3", 8, {{0, 8, -1}, {0, 8, -1}}, "0000000000000001" "10011000" "0000000000000001" "10011" + rtc},
      {"RUNTOG4", 8, {{0, 7, 8, -1}}, "010" "1" + eol + eol},
      {"RUNTOG4", 8, {{0, 7, 8, -1}, {0, 7, 8, -1}}, "010" "1" "1" "1" + eol + eol},
      {"RUNTOG3M", 2600, {{0, 2600, -1}}, "000000011111" "00101001"},
      {"RUNTOG3M", 5120, {{0, 5120, -1}}, "000000011111" "000000011111" "00110101"},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{4}, size_t{8}, size_t{4000}}) {
      const ListZone z = listZone(c.module, c.width, c.lists, piece);
      EXPECT_EQ(z.bytes, encodedBytesOf(c.bits)) << c.module << " " << c.lists.size() << " lines, piece " << piece;
      EXPECT_EQ(z.lengths.back(), static_cast<int32_t>(c.lists.size())) << c.module;
      EXPECT_EQ(z.close, 0);
    }
}

TEST(FaxEncoders, TagsThatFollowAndZonesWithoutLines) {
  struct Case {
    const char* module;
    std::vector<int32_t> compression;  // seen behind the module
    std::vector<int32_t> t4options;
    std::vector<int32_t> lengths;      // of a zone without lines
  };
  // The full sequences are compared, so a tag sent once too often fails as well. Without lines the
  // first two modules correct the length 3296 to 0, while RUNTOG4 leaves it standing and writes no
  // closing block.
  const Case cases[] = {
      {"RUNTOG3M", {2, 2}, {0}, {3296, 0}},
      {"RUNTOG3", {3, 3}, {4, 4}, {3296, 0}},
      {"RUNTOG4", {4, 4}, {0}, {3296}},
  };
  for (const Case& c : cases) {
    const ListZone z = listZone(c.module, 8, {});
    EXPECT_EQ(z.bytes, "") << c.module;
    EXPECT_EQ(z.compression, c.compression) << c.module;
    EXPECT_EQ(z.t4options, c.t4options) << c.module;
    EXPECT_EQ(z.lengths, c.lengths) << c.module;
  }
}

TEST(FaxEncoders, FailingHandOverIsReturnedAndEndsTheGroup4Stream) {
  const Page page = faxtest::RandomPage(1728, 20, 41);
  for (const char* module : {"RUNTOG3M", "RUNTOG3", "RUNTOG4"}) {
    Sink sink;
    sink.answers = {{kEncWidth, page.width}};
    sink.failData = -4242;
    SinkScope scope(sink);
    FilterChain chain(module);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(kEncWidth, page.width);
    ASSERT_EQ(chain.startData(), 0);
    std::vector<int32_t> results;
    for (int32_t y = 0; y < page.rows; ++y) {
      const auto list = faxtest::LineToList(
          reinterpret_cast<const uint8_t*>(page.raster.data()) + static_cast<size_t>(y) * page.lineBytes(), page.width);
      // One message per line makes the index of a result the number of its line.
      results.push_back(chain.data(list.data(), list.size() * 4));
    }
    // The first hand-over fails once more than 2048 bytes are pending.
    const auto failed = std::find(results.begin(), results.end(), -4242);
    ASSERT_NE(failed, results.end()) << module;
    // The first line cannot cause the failure: even single pixel runs in horizontal mode, 12 bits
    // for two pixels, make 864 * 12 / 8 = 1296 bytes, fewer than 2048.
    EXPECT_GT(failed - results.begin(), 0) << module;
    EXPECT_TRUE(std::all_of(results.begin(), failed, [](int32_t r) { return r == 0; })) << module;
    const int32_t close = chain.closeZone();
    if (std::string(module) == "RUNTOG4") {
      EXPECT_EQ(close, 0) << "no end-of-facsimile block is written after a failure";
      EXPECT_EQ(sink.values(kLength), std::vector<int32_t>{3296}) << "and no ImageLength announced";
    } else {
      // These two try to hand over again at the close and get the same failure. The length is
      // still announced and counts the lines given after the first failure too.
      EXPECT_EQ(close, -4242) << module;
      EXPECT_EQ(sink.values(kLength), (std::vector<int32_t>{3296, page.rows})) << module;
    }
  }
}

TEST(FaxEncoders, BadRunListMessages) {
  for (const char* module : {"RUNTOG3M", "RUNTOG3", "RUNTOG4"}) {
    Sink sink;
    sink.answers = {{kEncWidth, 8}};
    SinkScope scope(sink);
    FilterChain chain(module);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(kEncWidth, 8);
    ASSERT_EQ(chain.startData(), 0);
    const int32_t odd[] = {0, 8, -1};
    // The upper 16 bits of the result hold the error number, so only they are compared. The shift
    // is done unsigned and the sign comes back with the cast to int16_t.
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(chain.data(odd, 7)) >> 16), -4501) << module;
    // Positions out of order or beyond the width are coded within the line.
    const int32_t wild[] = {0, 5, 3, 99, -7, -1};
    EXPECT_EQ(chain.data(wild, sizeof wild), 0) << module;
    EXPECT_EQ(chain.closeZone(), 0) << module;
    // The count of 1 shows that the refused 7 bytes left no line behind, and that -7 did not end
    // the list early and make a second one.
    EXPECT_EQ(sink.values(kLength).back(), 1) << module;
  }
}

}  // namespace
