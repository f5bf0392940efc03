// The mapping from the JPEG factors and the subsampling value to tables and
// sampling factors (qorb/rtpic.h), with libjpeg's own table scaling as the
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "qorb/rtpic.h"

namespace {

// libjpeg's standard table `which` (0 luminance, 1 chrominance) scaled
// linearly by `percent`, baseline.
std::vector<uint16_t> libjpegTable(int which, int percent) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  jpeg_set_defaults(&c);
  jpeg_set_linear_quality(&c, percent, TRUE);
  std::vector<uint16_t> out(c.quant_tbl_ptrs[which]->quantval, c.quant_tbl_ptrs[which]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&c);
  return out;
}

TEST(RtPicFactors, TablesAreTheStandardTablesScaledByTwiceTheFactor) {
  for (int factor = -3; factor <= 260; ++factor)
    for (int which = 0; which < 2; ++which) {
      uint16_t table[64];
      VyxPicQuantTable(factor, which == 1, table);
      EXPECT_EQ(std::vector<uint16_t>(table, table + 64), libjpegTable(which, std::max(1, 2 * factor)))
          << "factor " << factor << " table " << which;
    }
}

TEST(RtPicFactors, LargerFactorNeverGivesFinerTables) {
  for (bool chrominance : {false, true}) {
    uint16_t before[64];
    VyxPicQuantTable(0, chrominance, before);
    for (int factor = 1; factor <= 255; ++factor) {
      uint16_t table[64];
      VyxPicQuantTable(factor, chrominance, table);
      for (int i = 0; i < 64; ++i) EXPECT_GE(table[i], before[i]) << factor << " " << i;
      std::copy(table, table + 64, before);
    }
  }
  // The default 26 is 52 percent: (16 x 52 + 50) / 100 = 8; 255 is 510
  // percent, baseline-clamped: (99 x 510 + 50) / 100 = 505 -> 255.
  uint16_t lum[64], chrom[64];
  VyxPicQuantTable(26, false, lum);
  EXPECT_EQ(lum[0], 8);
  VyxPicQuantTable(255, true, chrom);
  EXPECT_EQ(chrom[63], 255);
  EXPECT_EQ(chrom[0], 87);  // (17 x 510 + 50) / 100
}

TEST(RtPicFactors, SubsamplingValues) {
  const struct {
    int32_t value;
    int h, v;
  } cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 2, 2}, {3, 1, 1}, {-1, 1, 1}};
  for (const auto& c : cases) {
    int h = 0, v = 0;
    VyxPicSampling(c.value, &h, &v);
    EXPECT_EQ(h, c.h) << c.value;
    EXPECT_EQ(v, c.v) << c.value;
  }
}

TEST(RtPicParams, BlockLayout) {
  VyxPicParams p{};
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&p.bitmap) - reinterpret_cast<uint8_t*>(&p), 20);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&p.input) - reinterpret_cast<uint8_t*>(&p), 1184);
  EXPECT_GE(sizeof p, 2108u);
  EXPECT_EQ(sizeof p.colours, 1024u);
}

}  // namespace
