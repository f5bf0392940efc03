// g4torun and g3torun loaded by name in front of runtoras: strips that
// libtiff wrote come out as the raster it encoded, in every split of the
// data into messages; the bit orders; the end of the data and bad data.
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

// TIFF tag numbers. They serve both as tags sent down the chain with setLong and as keys of the
// sink's answers, so the two uses have to agree.
constexpr uint16_t kWidth = 256, kCompression = 259, kPhotometric = 262, kFillOrder = 266, kRowsPerStrip = 278,
                   kT4Options = 292;

// What one run through a chain gave. Since `results` keeps failures only, an empty vector means
// that no DATA message failed; it can't be matched with message indices as Lists::results can.
struct Decoded {
  std::string raster;           // what reached the end of the chain
  std::vector<int32_t> results;  // of every message that failed
  int32_t close = 0;             // of the zone end
  Sink sink;
};

// Sends the strips through `chain` in pieces of `piece` bytes, a DATA
// message of 0 bytes between two strips.
Decoded decode(const char* chainName, const std::vector<std::string>& strips, int32_t width, const TiffOptions& o,
           size_t piece) {
  Decoded run;
  run.sink.answers = {{kWidth, width}, {kT4Options, static_cast<int32_t>(o.t4options)}};
  // Declared before the chain, so the chain is destroyed first, while the sink scope still stands.
  SinkScope scope(run.sink);
  FilterChain chain(chainName);
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  chain.setLong(kWidth, width);
  chain.setLong(kCompression, o.compression);
  chain.setLong(kPhotometric, 0);
  chain.setLong(kFillOrder, o.fillOrder);
  if (o.compression == oracle::kGroup3) chain.setLong(kT4Options, static_cast<int32_t>(o.t4options));
  // With 0 the tag isn't sent at all, so the decoder gets no expected number of lines from it.
  if (o.rowsPerStrip) chain.setLong(kRowsPerStrip, o.rowsPerStrip);
  EXPECT_EQ(chain.startData(), 0);
  for (size_t s = 0; s < strips.size(); ++s) {
    if (s > 0) chain.data(strips[s].data(), 0);
    // The last piece of a strip is cut to what is left: 10 bytes in pieces of 4 go out as 4, 4 and
    // 2. A failed message doesn't end the loop, so later failures are gathered as well.
    for (size_t at = 0; at < strips[s].size(); at += piece) {
      const int32_t r = chain.data(strips[s].data() + at, std::min(piece, strips[s].size() - at));
      if (r < 0) run.results.push_back(r);
    }
  }
  // The raster is copied only after the zone is closed, so that output delivered by the close
  // counts too. Data that stop inside a line show up in this result and not in that of a message.
  run.close = chain.closeZone();
  run.raster = run.sink.data;
  return run;
}

// Widths 1, 29 and 300 are not multiples of 8, so each row ends inside a byte. They are below the
// limit of 1000 in pieces() and get the full range of piece sizes.
std::vector<Page> smallPages() {
  return {faxtest::RandomPage(1, 5, 11), faxtest::RandomPage(29, 9, 12, 60), faxtest::DocumentPage(300, 24, 13)};
}
// Widths above 2560 allow runs longer than the largest makeup code: a white line of 5200 takes the
// makeup codes 2560, 2560 and 64 and the terminating code 16, which the decoder has to add up.
std::vector<Page> largePages() {
  return {faxtest::RandomPage(1728, 10, 14), faxtest::DocumentPage(2600, 70, 15),
          faxtest::DocumentPage(5200, 30, 16)};
}

// Piece sizes: every size from 1 to 64 for small pages, a spread for large.
std::vector<size_t> pieces(const Page& page) {
  std::vector<size_t> out;
  // The width decides how many decodes a page costs: 64 for a small one, 10 for a large one. Over
  // the six pages that makes 3 * 64 + 3 * 10 = 222 decodes for each strip layout of a form.
  if (page.width < 1000)
    for (size_t p = 1; p <= 64; ++p) out.push_back(p);
  else
    out = {1, 2, 3, 5, 8, 13, 31, 64, 32000, 65535};
  return out;
}

// One way of encoding and the chain that undoes it. The last element of `options`, the rows per
// strip, has no effect here because checkForm overwrites it from `perStrip`. An initializer that
// leaves `perStrip` out gets both layouts, hence 444 decodes.
struct Form {
  const char* name;
  const char* chain;
  TiffOptions options;
  std::vector<int32_t> perStrip = {0, 7};  // rows per strip; 0: one strip
};

void checkForm(const Form& f) {
  faxtest::TempFolder folder;
  // Keeps the chain's modules loaded while the form is checked: each decode
  // below opens a chain of its own, and loading and unloading both modules
  // for every one of them would cost more than the decoding.
  FilterChain loaded(f.chain);
  // A failing ASSERT leaves only this function, so a test that loops over several forms goes on
  // with the next one.
  ASSERT_TRUE(loaded.ok());
  std::vector<Page> all = smallPages();
  for (Page& p : largePages()) all.push_back(p);
  for (const Page& page : all) {
    for (int32_t perStrip : f.perStrip) {
      TiffOptions o = f.options;
      // The same value goes to libtiff as the strip height and, through decode(), to the decoder
      // as RowsPerStrip. With 7, a page of 24 rows becomes strips of 7, 7, 7 and 3.
      o.rowsPerStrip = perStrip;
      const auto strips = faxtest::TiffStrips(page, o, folder.path());
      ASSERT_FALSE(strips.empty());
      for (size_t piece : pieces(page)) {
        const Decoded run = decode(f.chain, strips, page.width, o, piece);
        // The streamed text is evaluated only when the assertion fails, that is when `results` has
        // an element, so front() is not called on an empty vector.
        ASSERT_TRUE(run.results.empty()) << f.name << " width " << page.width << " piece " << piece << " result "
                                         << run.results.front();
        ASSERT_EQ(run.close, 0) << f.name << " width " << page.width << " piece " << piece;
        // Sizes are compared before contents, so that lost or surplus rows are reported as two
        // numbers and not as two whole rasters.
        ASSERT_EQ(run.raster.size(), page.raster.size()) << f.name << " width " << page.width << " piece " << piece
                                                         << " strips of " << perStrip;
        ASSERT_EQ(run.raster, page.raster) << f.name << " width " << page.width << " piece " << piece;
      }
    }
  }
}

// In T.6 the first line of a strip is coded against an all-white line. The layout of 7 rows
// therefore fails unless the decoder drops its reference line at the 0-byte message between
// strips.
TEST(FaxDecoders, Group4StripsDecodeToLibtiffsRaster) {
  checkForm({"G4", "G4TORUN|RUNTORAS", {oracle::kGroup4, 0, -1, 1, 0}});
}

// Bit order 2 turns the bits round within each byte and leaves the bytes in their order, so a
// message can be reversed by itself and the split into pieces makes no difference.
TEST(FaxDecoders, Group4StripsInBitOrder2) {
  checkForm({"G4 FillOrder 2", "G4TORUN|RUNTORAS", {oracle::kGroup4, 0, -1, 2, 0}});
}

// These lines have no EOL between them; each starts on a byte boundary. The decoder has to find
// the end of a line from the width alone and then drop the padding bits.
TEST(FaxDecoders, ModifiedHuffmanStrips) {
  checkForm({"RLE", "G3TORUN|RUNTORAS", {oracle::kHuffman, 0, -1, 1, 0}});
}

TEST(FaxDecoders, Group3OneDimensionalStrips) {
  // The closing {0} replaces the default layouts, so each of these forms is checked with one strip
  // per page. The forms differ in what surrounds the lines: the closing codes, fill bits before an
  // EOL, and the bit order.
  const Form forms[] = {
      {"G3 1-D", "G3TORUN|RUNTORAS", {oracle::kGroup3, 0, -1, 1, 0}, {0}},
      {"G3 1-D classic", "G3TORUN|RUNTORAS", {oracle::kGroup3, 0, oracle::kFaxModeClassic, 1, 0}, {0}},
      {"G3 1-D no RTC", "G3TORUN|RUNTORAS", {oracle::kGroup3, 0, oracle::kFaxModeNoRtc, 1, 0}, {0}},
      {"G3 1-D fill bits", "G3TORUN|RUNTORAS", {oracle::kGroup3, oracle::kT4FillBits, -1, 1, 0}, {0}},
      {"G3 1-D FillOrder 2", "G3TORUN|RUNTORAS", {oracle::kGroup3, 0, oracle::kFaxModeClassic, 2, 0}, {0}},
  };
  for (const Form& f : forms) checkForm(f);
}

// In two-dimensional Group 3 data a tag bit follows each EOL: 1 for a line of plain runs, 0 for
// one coded against the line before. The last form also uses strips of 7 rows, where that
// reference must not carry over from the previous strip.
TEST(FaxDecoders, Group3TwoDimensionalStrips) {
  const Form forms[] = {
      {"G3 2-D", "G3TORUN|RUNTORAS", {oracle::kGroup3, oracle::kT4TwoD, -1, 1, 0}, {0}},
      {"G3 2-D classic", "G3TORUN|RUNTORAS", {oracle::kGroup3, oracle::kT4TwoD, oracle::kFaxModeClassic, 1, 0}, {0}},
      {"G3 2-D no RTC", "G3TORUN|RUNTORAS", {oracle::kGroup3, oracle::kT4TwoD, oracle::kFaxModeNoRtc, 1, 0}, {0}},
      {"G3 2-D fill bits FillOrder 2", "G3TORUN|RUNTORAS",
       {oracle::kGroup3, oracle::kT4TwoD | oracle::kT4FillBits, oracle::kFaxModeClassic, 2, 0}, {0, 7}},
  };
  for (const Form& f : forms) checkForm(f);
}

TEST(FaxDecoders, LibtiffWritesTheReturnToControlOnlyInClassicMode) {
  // The forms above cover strips with and without RTC: check that they do.
  faxtest::TempFolder folder;
  const Page page = faxtest::RandomPage(64, 4, 3);
  // Writes the first strip out as a text of 0s and 1s, most significant bit first, cuts the
  // padding off its end and compares what is then the tail with the return to control.
  auto endsWithRtc = [&](uint32_t t4, int mode) {
    const auto strips = faxtest::TiffStrips(page, {oracle::kGroup3, t4, mode, 1, 0}, folder.path());
    std::string bits;
    for (unsigned char b : strips.at(0))
      for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
    while (!bits.empty() && bits.back() == '0') bits.pop_back();
    // Six EOLs, each followed by the tag bit 1 in two-dimensional data: 72 or 78 bits. Both
    // patterns end in a 1, so dropping the trailing 0 bits above can't take away a part of them.
    std::string rtc;
    for (int i = 0; i < 6; ++i) rtc += (t4 & oracle::kT4TwoD) ? "0000000000011" : "000000000001";
    // The length is tested first; otherwise the subtraction would wrap round for a strip shorter
    // than the pattern.
    return bits.size() >= rtc.size() && bits.compare(bits.size() - rtc.size(), rtc.size(), rtc) == 0;
  };
  for (uint32_t t4 : {0u, static_cast<uint32_t>(oracle::kT4TwoD)}) {
    EXPECT_TRUE(endsWithRtc(t4, oracle::kFaxModeClassic)) << t4;
    EXPECT_FALSE(endsWithRtc(t4, oracle::kFaxModeNoRtc)) << t4;
  }
}

// ---------------------------------------------------------------------------
// Hand-made data: the end of the data, bad lines, the stop after bad data.

std::string bytesOf(const std::string& bits) {
  // Rounds up to whole bytes and leaves the spare low bits 0. "0101" gives one byte: index 1 sets
  // 0x40 and index 3 sets 0x10, together 0x50. The decoders see this padding as data, so a case
  // has to allow for up to seven 0 bits at its end.
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

// Eleven 0 bits and a 1. In the bit strings below, neighbouring literals are joined by the
// compiler; the gaps between them only set the codes apart for the reader.
const std::string kEol = "000000000001";

// The data in messages of `piece` bytes.
std::vector<std::string> piecesOf(const std::string& data, size_t piece) {
  // The last message may be shorter, and none is empty, so cutting data up this way doesn't signal
  // a new strip by accident.
  std::vector<std::string> messages;
  for (size_t at = 0; at < data.size(); at += piece) messages.push_back(data.substr(at, piece));
  return messages;
}

// Unlike Decoded, this keeps an answer for each message sent, successes included, so that
// results[i] belongs to messages[i].
struct Lists {
  std::vector<std::vector<int32_t>> lists;  // what reached the sink, split at -1
  std::vector<int32_t> results;             // of each message
  int32_t close = 0;
};

// Sends `messages` (0 bytes for a new strip) through one decoder module.
Lists decodeLists(const char* module, int32_t width, const std::vector<std::pair<uint16_t, int32_t>>& tags,
                  const std::vector<std::string>& messages) {
  Lists out;
  Sink sink;
  // Of the tags passed in, only T4Options is also put among the sink's answers; the others reach
  // the decoder through setLong alone.
  sink.answers = {{kWidth, width}};
  for (const auto& t : tags)
    if (t.first == kT4Options) sink.answers.push_back(t);
  SinkScope scope(sink);
  FilterChain chain(module);
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  chain.setLong(kWidth, width);
  for (const auto& t : tags) chain.setLong(t.first, t.second);
  EXPECT_EQ(chain.startData(), 0);
  for (const std::string& m : messages) out.results.push_back(chain.data(m.data(), m.size()));
  out.close = chain.closeZone();
  std::vector<int32_t> list;
  // Takes the sink's bytes as 32-bit elements and cuts them after each -1, which stays in its
  // list. memcpy is used because the string's bytes need not be aligned for an int32_t. A list
  // starts with x0, so {0, 7, 8, -1} is white up to 7 and black up to 8.
  for (size_t at = 0; at + 4 <= sink.data.size(); at += 4) {
    int32_t v;
    std::memcpy(&v, sink.data.data() + at, 4);
    list.push_back(v);
    if (v == -1) {
      out.lists.push_back(list);
      list.clear();
    }
  }
  EXPECT_TRUE(list.empty()) << "a list without its terminator";
  return out;
}

// The high 16 bits of a composed error.
int32_t codeOf(int32_t result) { return static_cast<int16_t>(static_cast<uint32_t>(result) >> 16); }

using ListSet = std::vector<std::vector<int32_t>>;

TEST(FaxDecoders, Group4EndOfData) {
  // For width 8. Against a white line b1 is 8: "010" (vertical, one to the left) puts the change
  // at 7, and "1" (vertical 0) ends the black run at 8. The second line repeats the first, so it
  // takes one vertical 0 for each of the changes 7 and 8.
  const std::string line1 = "010" "1", line2 = "1" "1";
  // 6 bits of lines and 24 bits of EOFB make 30 bits, hence 4 bytes with two padding bits. Both
  // lines lie in the first byte, so the split cases below cut inside the EOFB.
  const std::string strip = bytesOf(line1 + line2 + kEol + kEol);
  const ListSet two = {{0, 7, 8, -1}, {0, 7, 8, -1}};
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    ListSet lists;
  };
  // After an EOFB the decoder ignores what follows until a 0-byte message arrives: the same two
  // strips give two lines without that message and four with it. In the first case the two padding
  // bits must give neither a line nor an error.
  const Case cases[] = {
      {"without EOFB", {bytesOf(line1 + line2)}, two},
      {"EOFB", {strip}, two},
      {"EOFB and other bytes", {strip + "\xff\x12\x34", "\x56\x78"}, two},
      {"second strip without a 0-byte message", {strip, strip}, two},
      {"second strip after a 0-byte message", {strip, "", strip}, {two[0], two[1], two[0], two[1]}},
      {"strips split anywhere", {strip.substr(0, 1), strip.substr(1), "", strip.substr(0, 2), strip.substr(2)},
       {two[0], two[1], two[0], two[1]}},
      {"no data", {}, {}},
  };
  for (const Case& c : cases) {
    const Lists got = decodeLists("G4TORUN", 8, {{kCompression, 4}}, c.messages);
    EXPECT_EQ(got.lists, c.lists) << c.name;
    for (int32_t r : got.results) EXPECT_EQ(r, 0) << c.name;
    EXPECT_EQ(got.close, 0) << c.name;
  }
}

TEST(FaxDecoders, Group4BadData) {
  // Each case starts with this good line, so one list is expected to come through before the
  // failure.
  const std::string line1 = "010" "1";
  struct Case {
    const char* name;
    std::string bits;
    int32_t rowsPerStrip;
    size_t lines;         // sent before the failure
    bool failsInData;     // the message answers VYX_ERR_UNSUPPORTED
    bool failsAtEnd;      // the zone end does
  };
  std::string zeroRuns;  // horizontal modes with runs of 0: more positions than a line may hold
  // Each round is the horizontal code, a white run of 0 and a black run of 0. It adds two
  // positions without moving on, so the twelve rounds give 24 positions in a line only 8 wide.
  for (int i = 0; i < 12; ++i) zeroRuns += "001" "00110101" "0000110111";
  // In the second case the horizontal mode has a white run of 8 and a black run of 2, which
  // reaches 10 in a width of 8. In the last two, RowsPerStrip is 1 and the line has already come,
  // so what follows can't fail the message: codes that aren't valid are reported at the zone end,
  // and plain 0 bits are accepted as filling.
  const Case cases[] = {
      {"extension code in a line", line1 + "1" "0000001" "111" + kEol + kEol, 0, 1, true, false},
      {"runs beyond the width", line1 + "001" "10011" "11" "1111", 0, 1, true, false},
      {"zero-length runs", line1 + zeroRuns + "1111", 0, 1, true, false},
      {"garbage after the expected lines", line1 + "0000001" "1111" "1111", 1, 1, false, true},
      {"zeros after the expected lines", line1 + "0000000000", 1, 1, false, false},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{1}, size_t{100}}) {
      const std::vector<std::string> messages = piecesOf(bytesOf(c.bits), piece);
      std::vector<std::pair<uint16_t, int32_t>> tags = {{kCompression, 4}};
      if (c.rowsPerStrip) tags.push_back({kRowsPerStrip, c.rowsPerStrip});
      const Lists got = decodeLists("G4TORUN", 8, tags, messages);
      EXPECT_EQ(got.lists.size(), c.lines) << c.name;
      // Any message may be the one that fails: with pieces of one byte, it is whichever completes
      // the bad code. 100 bytes is more than the longest case has, so there the failure falls in
      // the only message.
      const bool failed = std::any_of(got.results.begin(), got.results.end(),
                                      [](int32_t r) { return r < 0 && codeOf(r) == -4456; });
      EXPECT_EQ(failed, c.failsInData) << c.name << " piece " << piece;
      EXPECT_EQ(got.close < 0 && codeOf(got.close) == -4456, c.failsAtEnd) << c.name << " piece " << piece;
    }
}

// Cut strips give their first lines; data cut inside a line end in an error
// (Group 4, Group 3 one- and two-dimensional, modified Huffman).
TEST(FaxDecoders, TruncatedStripsGiveTheirFirstLines) {
  faxtest::TempFolder folder;
  const Page page = faxtest::DocumentPage(1728, 60, 51);
  const TiffOptions forms[] = {{oracle::kGroup4, 0, -1, 1, 0},
                               {oracle::kHuffman, 0, -1, 1, 0},
                               {oracle::kGroup3, 0, -1, 1, 0},
                               {oracle::kGroup3, oracle::kT4TwoD, -1, 1, 0}};
  for (const TiffOptions& o : forms) {
    const std::string strip = faxtest::TiffStrips(page, o, folder.path()).at(0);
    // Two cuts fall well inside the data. The third takes one byte off the end, which may cost
    // only a part of the closing codes; the raster can then be complete, and no error is demanded.
    for (size_t keep : {strip.size() / 3, strip.size() / 2, strip.size() - 1}) {
      const Decoded run = decode(o.compression == oracle::kGroup4 ? "G4TORUN|RUNTORAS" : "G3TORUN|RUNTORAS",
                                 {strip.substr(0, keep)}, page.width, o, 509);
      ASSERT_LE(run.raster.size(), page.raster.size());
      // Without this check a decoder that delivered nothing would pass the next one, since an
      // empty raster equals an empty start of the page.
      EXPECT_GT(run.raster.size(), 0u);
      EXPECT_EQ(run.raster, page.raster.substr(0, run.raster.size())) << o.compression << " " << keep;
      // Data cut inside a line end in an error at the zone end.
      if (run.raster.size() < page.raster.size()) {
        EXPECT_EQ(codeOf(run.close), VYX_ERR_EOF) << o.compression << " " << o.t4options << " " << keep;
      }
    }
  }
}

TEST(FaxDecoders, Group3BadLinesAndRecovery) {
  // A line starts with a white run, so the black line needs a white run of 0 ("00110101") before
  // its black run of 8. Its list is {0, 0, 8, -1}: the first 0 is x0, the second the end of the
  // empty white run.
  const std::string white8 = "10011", black8 = "00110101" "000101";
  struct Case {
    const char* name;
    int32_t compression, t4options;
    std::string bits;
    ListSet lists;
  };
  // In the second case "1011" "0010" is white 4 and black 6, 10 in a width of 8. The bad line is
  // dropped and so is the good white line after it; decoding resumes with the black one. In the
  // third the line breaks off after 4 pixels, with the same effect. In the last case a
  // two-dimensional line comes first, with no line before it to refer to, and nothing is
  // delivered, not even the good line that follows.
  const Case cases[] = {
      {"1-D lines and RTC", 3, 0, kEol + white8 + kEol + black8 + kEol + kEol + kEol + kEol + kEol + kEol,
       {{0, 8, -1}, {0, 0, 8, -1}}},
      {"bad line: the next line is skipped", 3, 0,
       kEol + "1011" "0010" + kEol + white8 + kEol + black8 + kEol, {{0, 0, 8, -1}}},
      {"eight 0 bits in a line", 3, 0, kEol + "1011" + kEol + white8 + kEol + black8, {{0, 0, 8, -1}}},
      {"modified Huffman lines on byte boundaries", 2, 0, white8 + "000" + black8 + "00" + white8,
       {{0, 8, -1}, {0, 0, 8, -1}, {0, 8, -1}}},
      {"2-D lines and RTC", 3, 1,
       kEol + "1" + white8 + kEol + "0" + "010" "1" + kEol + "0" + "1" "1" + kEol + "1" + kEol + "1" + kEol + "1" +
           kEol + "1" + kEol + "1" + kEol + "1",
       {{0, 8, -1}, {0, 7, 8, -1}, {0, 7, 8, -1}}},
      {"2-D lines, the last without an EOL after it", 3, 1,
       kEol + "1" + white8 + kEol + "0" + "010" "1" + kEol + "0" + "1" "1",
       {{0, 8, -1}, {0, 7, 8, -1}, {0, 7, 8, -1}}},
      {"2-D first line with tag bit 0", 3, 1, kEol + "0" + "1" + kEol + "1" + white8 + kEol + "1", {}},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{1}, size_t{2}, size_t{64}}) {
      const std::vector<std::string> messages = piecesOf(bytesOf(c.bits), piece);
      const Lists got =
          decodeLists("G3TORUN", 8, {{kCompression, c.compression}, {kT4Options, c.t4options}}, messages);
      EXPECT_EQ(got.lists, c.lists) << c.name << " piece " << piece;
      // Bad lines are left out of the output without an error; only the missing lists show them.
      for (int32_t r : got.results) EXPECT_EQ(r, 0) << c.name;
      EXPECT_EQ(got.close, 0) << c.name;
    }
}

TEST(FaxDecoders, Group3DataCutInsideALine) {
  const std::string white8 = "10011", black8 = "00110101" "000101";
  struct Case {
    const char* name;
    int32_t compression, t4options;
    std::string bits;  // padded with 0 bits to whole bytes
    bool cut;          // the zone end answers VYX_ERR_EOF
  };
  // What counts is whether a line had begun. A first run, or part of a code, makes the end of the
  // data an error; an EOL, a tag bit or 0 bits after them do not. The padding from bytesOf follows
  // in each case and must not be taken for the start of a line.
  const Case cases[] = {
      {"EOL form: inside a code", 3, 0, kEol + white8 + kEol + "0011", true},
      {"EOL form: after a line's first run", 3, 0, kEol + white8 + kEol + "00110101", true},
      {"EOL form: after an EOL", 3, 0, kEol + white8 + kEol, false},
      {"EOL form: 0 bytes after an EOL", 3, 0, kEol + white8 + kEol + std::string(16, '0'), false},
      {"byte-aligned lines: after a line's first run", 2, 0, white8 + "000" + "00110101", true},
      {"byte-aligned lines: between lines", 2, 0, white8 + "000", false},
      {"2-D: inside a two-dimensional line", 3, 1, kEol + "1" + white8 + kEol + "0" + "010", true},
      {"2-D: inside a one-dimensional line", 3, 1, kEol + "1" + white8 + kEol + "1" + "00110101", true},
      {"2-D: after the tag bit", 3, 1, kEol + "1" + white8 + kEol + "0", false},
      {"2-D: 0 bytes after the tag bit", 3, 1, kEol + "1" + white8 + kEol + "1" + std::string(16, '0'), false},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{1}, size_t{2}, size_t{64}}) {
      const std::vector<std::string> messages = piecesOf(bytesOf(c.bits), piece);
      const Lists got =
          decodeLists("G3TORUN", 8, {{kCompression, c.compression}, {kT4Options, c.t4options}}, messages);
      // The same single line is expected in each case, as the cut comes after it. The extra
      // parentheses keep the preprocessor from splitting the macro argument at the commas inside
      // the braces.
      EXPECT_EQ(got.lists, (ListSet{{0, 8, -1}})) << c.name << " piece " << piece;
      for (int32_t r : got.results) EXPECT_EQ(r, 0) << c.name;
      // The cut can be reported only when the zone ends: until then another message could bring
      // the rest of the line.
      if (c.cut) {
        EXPECT_EQ(codeOf(got.close), VYX_ERR_EOF) << c.name << " piece " << piece;
      } else {
        EXPECT_EQ(got.close, 0) << c.name << " piece " << piece;
      }
    }
}

TEST(FaxDecoders, Group3StopsAfterABadLineWithoutEol) {
  // A good white line, then a line of white 4 and black 6, too long for the width of 8, with no
  // EOL after it from which decoding could resume. 38 bits make 5 bytes.
  const std::string bad = bytesOf(std::string(kEol) + "10011" + kEol + "1011" "0010" "1");
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::vector<int32_t> failing;  // indices of messages that answer VYX_ERR_UNSUPPORTED
    bool failsAtEnd;
  };
  const std::string many(1200, '\xff'), some(500, '\xff'), more(600, '\xff');
  // A few bytes left over after the stop are tolerated; about 1000 are not. In the third case the
  // first 500 bytes pass, the next 500 make message 2 fail, and message 3 and the zone end fail as
  // well. When the surplus comes in the same message as the bad line, that message fails but the
  // zone end doesn't.
  const Case cases[] = {
      {"little left", {bad + "\xff\xff"}, {}, false},
      {"more than 1000 bytes left", {bad + many}, {0}, false},
      {"bytes dropped since the stop", {bad, some, some, more}, {2, 3}, true},
      {"1000 bytes dropped exactly", {bad, std::string(998, '\x55')}, {}, true},  // the 2 bytes of the end pass it
  };
  for (const Case& c : cases) {
    const Lists got = decodeLists("G3TORUN", 8, {{kCompression, 3}}, c.messages);
    EXPECT_EQ(got.lists, (ListSet{{0, 8, -1}})) << c.name;
    // Gathers the indices of the failing messages, so the test fixes which message reports the
    // error and not merely that one does.
    std::vector<int32_t> failing;
    for (size_t i = 0; i < got.results.size(); ++i) {
      if (got.results[i] < 0) {
        EXPECT_EQ(codeOf(got.results[i]), -4456) << c.name;
        failing.push_back(static_cast<int32_t>(i));
      }
    }
    EXPECT_EQ(failing, c.failing) << c.name;
    EXPECT_EQ(got.close < 0 && codeOf(got.close) == -4456, c.failsAtEnd) << c.name;
  }
}

TEST(FaxDecoders, TagsAndTheCallersBytes) {
  const std::string data = bytesOf(kEol + "10011" + kEol);
  std::string reversed = data;
  // Mirrors each byte: bit b moves to 0x80 >> b. The second byte of the data, 0x19 (00011001),
  // becomes 0x98 (10011000).
  for (char& ch : reversed) {
    uint8_t v = static_cast<uint8_t>(ch), r = 0;
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) r = static_cast<uint8_t>(r | (0x80 >> b));
    ch = static_cast<char>(r);
  }
  for (const char* module : {"G3TORUN", "G4TORUN"}) {
    Sink sink;
    sink.answers = {{kWidth, 8}};
    SinkScope scope(sink);
    FilterChain chain(module);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(kWidth, 8);
    chain.setLong(kCompression, 3);
    chain.setLong(kFillOrder, 2);
    ASSERT_EQ(chain.startData(), 0);
    // A separate copy is sent so that `reversed` stays as the value to compare with; bits turned
    // round in place would show up as a difference.
    const std::string copy = reversed;
    // The answer is not checked, nor that of closeZone: both modules get the same Group 3 data,
    // and this test looks only at the caller's bytes and the tags.
    chain.data(copy.data(), copy.size());
    EXPECT_EQ(copy, reversed) << module << ": the caller's bytes are left as they were";
    chain.closeZone();
    // Run lists follow, in bit order 1.
    EXPECT_EQ(sink.values(kCompression).back(), 50002) << module;
    // Only the last value to reach the sink is compared, so an earlier one passed on for the same
    // tag doesn't matter.
    EXPECT_EQ(sink.values(kFillOrder).back(), 1) << module;
  }
}

}  // namespace
