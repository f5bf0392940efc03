// Test support for the libraries of fax data (CALS, CMP, PDA, tiled Group
// 4): bilevel rasters coded by libtiff, files read through the file input
// filter and a fax decoder, and TIFF pages packed into files of a format by
// the packaging filter after the Group 4 coder.
#pragma once


#include <string>
#include <vector>

#include "filetest.h"
#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "vyxtest/oracles.h"

namespace faxchain {

using Bytes = std::vector<uint8_t>;

// A packed bilevel raster (1 for black) coded by libtiff as one strip of
// Group 3 (1D, compression 3) or Group 4 (4) data in the given bit order.
inline Bytes LibtiffFax(const Bytes& bits, uint32_t width, uint32_t rows, uint16_t compression, uint16_t fillOrder,
                        const std::string& /*scratch*/) {
  const Bytes coded = oracle::FaxEncode(bits, width, rows, {.compression = compression, .fillOrder = fillOrder});
  EXPECT_FALSE(coded.empty()) << "libtiff codes the raster as one strip";
  return coded;
}

// Raw Group 4 data (first bit highest) decoded by libtiff into a packed
// raster; empty when libtiff finds an error.
inline Bytes LibtiffDecodeG4(const Bytes& coded, uint32_t width, uint32_t rows, const std::string& /*scratch*/) {
  return oracle::FaxDecode(coded, width, rows);
}

// The raster of a file's page through "FILEINPUT,file|<decoder>|RUNTORAS".
inline Bytes DecodedByChain(const std::string& file, const std::string& decoder = "G4TORUN") {
  filetest::Chain chain("FILEINPUT," + file + "|" + decoder + "|RUNTORAS");
  EXPECT_TRUE(chain.ok()) << chain.startResult();
  if (!chain.ok()) return {};
  EXPECT_GE(chain.openStack(), 0);
  EXPECT_EQ(chain.page(777), 0);
  chain.closeStack();
  const std::vector<std::vector<std::string>> zones = filetest::zonePieces();
  EXPECT_EQ(zones.size(), 1u);
  if (zones.empty()) return {};
  const std::string lines = filetest::joined(zones[0]);
  return Bytes(lines.begin(), lines.end());
}

// The page of a TIFF file written as `out` in the format of `openMode`
// through "FILEINPUT,in|RASTORUN|RUNTOG4|FILEPACK".
inline void PackAsGroup4(const std::string& in, const std::string& out, int32_t openMode) {
  filetest::Chain chain("FILEINPUT," + in + "|RASTORUN|RUNTOG4|FILEPACK", false);
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  ASSERT_EQ(chain.setText(1664, out), 0);
  ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, openMode), 0);
  ASSERT_GE(chain.openStack(), 0);
  ASSERT_EQ(chain.page(), 0);
  chain.closeStack();
}

// The one format entry of a library of bilevel pages, as the manager
// offers it: its texts (description, NUL, pattern, NUL), its open-mode
// value and option bits, the kind "Binary" with the given compressions, and
// the kind callback's list for each.
inline void ExpectBilevelEntry(const char* library, const std::string& texts, int32_t openMode,
                               const std::vector<std::pair<int32_t, std::string>>& compressions) {
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  ASSERT_EQ(VyxtListFill(list, library), 1);
  VyxtQuery q{};
  q.list = list;
  char name[64] = {};
  int32_t value = 0;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_OPEN, 0, name, &value), 0);
  EXPECT_EQ(std::string(name, texts.size()), texts);
  EXPECT_EQ(value, openMode);
  q.format = openMode;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &value), 0);
  EXPECT_EQ(value, 0);
  int16_t n = 0;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, 0, name, &value), 0);
  EXPECT_STREQ(name, "Binary");
  EXPECT_EQ(value, 0x800000);
  q.colour = value;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COMPRESSION, &n), 0);
  ASSERT_EQ(static_cast<size_t>(n), compressions.size());
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, i, name, &value), 0);
    EXPECT_EQ(value, compressions[static_cast<size_t>(i)].first);
    EXPECT_EQ(name, compressions[static_cast<size_t>(i)].second);
    q.compression = value;
    VyxTagList tags{};
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t j = 0; j < tags.count; ++j) got.emplace_back(tags.pairs[j].tag, tags.pairs[j].value);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{
                       {259, q.compression}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 1}, {258, 1}, {262, 0}}));
  }
  EXPECT_EQ(VyxtListFree(list), 0);
}

}  // namespace faxchain
