// Test support for the libraries of fax data (CALS, CMP, PDA, tiled Group
// 4): bilevel rasters coded by libtiff, files read through the file input
// filter and a fax decoder, and TIFF pages packed into files of a format by
// the packaging filter after the Group 4 coder.
#pragma once

#include <tiffio.h>

#include <string>
#include <vector>

#include "filetest.h"
#include "qorb/vyxif.h"

namespace faxchain {

using Bytes = std::vector<uint8_t>;

// A packed bilevel raster (1 for black) coded by libtiff as one strip of
// Group 3 (1D, compression 3) or Group 4 (4) data in the given bit order.
inline Bytes LibtiffFax(const Bytes& bits, uint32_t width, uint32_t rows, uint16_t compression, uint16_t fillOrder,
                        const std::string& scratch) {
  TIFF* t = TIFFOpen(scratch.c_str(), "w");
  EXPECT_NE(t, nullptr);
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  const size_t line = (width + 7) / 8;
  for (uint32_t y = 0; y < rows; ++y)
    EXPECT_GE(TIFFWriteScanline(t, const_cast<uint8_t*>(bits.data()) + y * line, y, 0), 0);
  TIFFClose(t);
  const std::vector<std::vector<std::string>> strips = filetest::rawStrips(scratch);
  EXPECT_EQ(strips.size(), 1u);
  if (strips.size() != 1 || strips[0].size() != 1) return {};
  return Bytes(strips[0][0].begin(), strips[0][0].end());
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

}  // namespace faxchain
