// Test support for the fax codec and modules: bi-level test pages, TIFF
// strips written and read by libtiff (the reference codec), and conversions
// between raster lines and run lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faxtest {

// A 1-bit page, lines of (width + 7) / 8 bytes, most significant bit first,
// 1 = black, padding bits 0.
struct Page {
  int32_t width = 0;
  int32_t rows = 0;
  std::string raster;
  size_t lineBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
};

// Random pixels with the given chance of black in 1/256.
Page RandomPage(int32_t width, int32_t rows, unsigned seed, int density = 128);
// Text-like blocks, rules and margins: long white runs, short black ones,
// some lines all black, and runs of 2560 and more on wide pages.
Page DocumentPage(int32_t width, int32_t rows, unsigned seed);

// libtiff's encoder. compression 2, 3 or 4; t4options for 3 (bit 0 two-
// dimensional, bit 2 fill bits); faxmode 0 classic (RTC written) or
// oracle::kFaxModeNoRtc; fillOrder 1 or 2. Answers the raw strips.
struct TiffOptions {
  int compression = 4;
  uint32_t t4options = 0;
  int faxmode = -1;  // -1: libtiff's default
  int fillOrder = 1;
  int32_t rowsPerStrip = 0;  // 0: all rows in one strip
};
std::vector<std::string> TiffStrips(const Page& page, const TiffOptions& options, const std::string& folder);

// libtiff's decoder: the raster of `strips` (each of rowsPerStrip rows).
Page TiffDecode(const std::vector<std::string>& strips, int32_t width, int32_t rows, const TiffOptions& options,
                const std::string& folder, bool* ok);

// A fresh temporary folder, removed with its files by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The run list of a raster line (x0, positions, -1).
std::vector<int32_t> LineToList(const uint8_t* line, int32_t width);
// Draws positions from x1 on (ending with -1) into a line.
void ListToLine(const int32_t* positions, int32_t width, uint8_t* line);

}  // namespace faxtest
