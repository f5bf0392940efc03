// g4torun and g3torun loaded by name in front of runtoras: strips that
// libtiff wrote come out as the raster it encoded, in every split of the
// data into messages; the bit orders; the end of the data and bad data.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faxtest.h"
#include "filterchain.h"

namespace {

using faxtest::Page;
using faxtest::TiffOptions;

constexpr uint16_t kWidth = 256, kCompression = 259, kPhotometric = 262, kFillOrder = 266, kRowsPerStrip = 278,
                   kT4Options = 292;

struct Run {
  std::string raster;           // what reached the end of the chain
  std::vector<int32_t> results;  // of every message that failed
  int32_t close = 0;             // of the zone end
  Sink sink;
};

// Sends the strips through `chain` in pieces of `piece` bytes, a DATA
// message of 0 bytes between two strips.
Run decode(const char* chainName, const std::vector<std::string>& strips, int32_t width, const TiffOptions& o,
           size_t piece) {
  Run run;
  run.sink.answers = {{kWidth, width}, {kT4Options, static_cast<int32_t>(o.t4options)}};
  SinkScope scope(run.sink);
  FilterChain chain(chainName);
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  chain.setLong(kWidth, width);
  chain.setLong(kCompression, o.compression);
  chain.setLong(kPhotometric, 0);
  chain.setLong(kFillOrder, o.fillOrder);
  if (o.compression == COMPRESSION_CCITTFAX3) chain.setLong(kT4Options, static_cast<int32_t>(o.t4options));
  if (o.rowsPerStrip) chain.setLong(kRowsPerStrip, o.rowsPerStrip);
  EXPECT_EQ(chain.startData(), 0);
  for (size_t s = 0; s < strips.size(); ++s) {
    if (s > 0) chain.data(strips[s].data(), 0);
    for (size_t at = 0; at < strips[s].size(); at += piece) {
      const int32_t r = chain.data(strips[s].data() + at, std::min(piece, strips[s].size() - at));
      if (r < 0) run.results.push_back(r);
    }
  }
  run.close = chain.closeZone();
  run.raster = run.sink.data;
  return run;
}

std::vector<Page> smallPages() {
  return {faxtest::RandomPage(1, 5, 11), faxtest::RandomPage(29, 9, 12, 60), faxtest::DocumentPage(300, 24, 13)};
}
std::vector<Page> largePages() {
  return {faxtest::RandomPage(1728, 10, 14), faxtest::DocumentPage(2600, 70, 15),
          faxtest::DocumentPage(5200, 30, 16)};
}

// Piece sizes: every size from 1 to 64 for small pages, a spread for large.
std::vector<size_t> pieces(const Page& page) {
  std::vector<size_t> out;
  if (page.width < 1000)
    for (size_t p = 1; p <= 64; ++p) out.push_back(p);
  else
    out = {1, 2, 3, 5, 8, 13, 31, 64, 32000, 65535};
  return out;
}

struct Form {
  const char* name;
  const char* chain;
  TiffOptions options;
  std::vector<int32_t> perStrip = {0, 7};  // rows per strip; 0: one strip
};

void checkForm(const Form& f) {
  faxtest::TempFolder folder;
  std::vector<Page> all = smallPages();
  for (Page& p : largePages()) all.push_back(p);
  for (const Page& page : all) {
    for (int32_t perStrip : f.perStrip) {
      TiffOptions o = f.options;
      o.rowsPerStrip = perStrip;
      const auto strips = faxtest::TiffStrips(page, o, folder.path());
      ASSERT_FALSE(strips.empty());
      for (size_t piece : pieces(page)) {
        const Run run = decode(f.chain, strips, page.width, o, piece);
        ASSERT_TRUE(run.results.empty()) << f.name << " width " << page.width << " piece " << piece << " result "
                                         << run.results.front();
        ASSERT_EQ(run.close, 0) << f.name << " width " << page.width << " piece " << piece;
        ASSERT_EQ(run.raster.size(), page.raster.size()) << f.name << " width " << page.width << " piece " << piece
                                                         << " strips of " << perStrip;
        ASSERT_EQ(run.raster, page.raster) << f.name << " width " << page.width << " piece " << piece;
      }
    }
  }
}

TEST(FaxDecoders, Group4StripsDecodeToLibtiffsRaster) {
  checkForm({"G4", "G4TORUN|RUNTORAS", {COMPRESSION_CCITTFAX4, 0, -1, 1, 0}});
}

TEST(FaxDecoders, Group4StripsInBitOrder2) {
  checkForm({"G4 FillOrder 2", "G4TORUN|RUNTORAS", {COMPRESSION_CCITTFAX4, 0, -1, 2, 0}});
}

TEST(FaxDecoders, ModifiedHuffmanStrips) {
  checkForm({"RLE", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTRLE, 0, -1, 1, 0}});
}

TEST(FaxDecoders, Group3OneDimensionalStrips) {
  const Form forms[] = {
      {"G3 1-D", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, 0, -1, 1, 0}, {0}},
      {"G3 1-D classic", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, 0, FAXMODE_CLASSIC, 1, 0}, {0}},
      {"G3 1-D no RTC", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, 0, FAXMODE_NORTC, 1, 0}, {0}},
      {"G3 1-D fill bits", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, -1, 1, 0}, {0}},
      {"G3 1-D FillOrder 2", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, 0, FAXMODE_CLASSIC, 2, 0}, {0}},
  };
  for (const Form& f : forms) checkForm(f);
}

TEST(FaxDecoders, Group3TwoDimensionalStrips) {
  const Form forms[] = {
      {"G3 2-D", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, -1, 1, 0}, {0}},
      {"G3 2-D classic", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FAXMODE_CLASSIC, 1, 0}, {0}},
      {"G3 2-D no RTC", "G3TORUN|RUNTORAS", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FAXMODE_NORTC, 1, 0}, {0}},
      {"G3 2-D fill bits FillOrder 2", "G3TORUN|RUNTORAS",
       {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, FAXMODE_CLASSIC, 2, 0}, {0, 7}},
  };
  for (const Form& f : forms) checkForm(f);
}

TEST(FaxDecoders, LibtiffWritesTheReturnToControlOnlyInClassicMode) {
  // The forms above cover strips with and without RTC: check that they do.
  faxtest::TempFolder folder;
  const Page page = faxtest::RandomPage(64, 4, 3);
  auto endsWithRtc = [&](uint32_t t4, int mode) {
    const auto strips = faxtest::TiffStrips(page, {COMPRESSION_CCITTFAX3, t4, mode, 1, 0}, folder.path());
    std::string bits;
    for (unsigned char b : strips.at(0))
      for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
    while (!bits.empty() && bits.back() == '0') bits.pop_back();
    std::string rtc;
    for (int i = 0; i < 6; ++i) rtc += (t4 & GROUP3OPT_2DENCODING) ? "0000000000011" : "000000000001";
    return bits.size() >= rtc.size() && bits.compare(bits.size() - rtc.size(), rtc.size(), rtc) == 0;
  };
  for (uint32_t t4 : {0u, static_cast<uint32_t>(GROUP3OPT_2DENCODING)}) {
    EXPECT_TRUE(endsWithRtc(t4, FAXMODE_CLASSIC)) << t4;
    EXPECT_FALSE(endsWithRtc(t4, FAXMODE_NORTC)) << t4;
  }
}

}  // namespace
