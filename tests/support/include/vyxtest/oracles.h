// The tests' oracles: the outside libraries that hold the truth about the
// formats our code writes and reads. libtiff writes and reads TIFF pages (and
// with them codes and decodes Group 3/4, LZW and PackBits strips), libjpeg
// codes and decodes JPEG streams. The header carries none of their types,
// so that a test includes it beside the Win32 stand-in's headers (libjpeg's
// INT32 and libtiff's types would clash with them) and compiles with its
// neighbours. Library vyx_oracles (tests/support).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// TIFF through libtiff.

// TIFF numbers the oracles' callers use (libtiff's values).
inline constexpr uint16_t kNoCompression = 1, kHuffman = 2, kGroup3 = 3, kGroup4 = 4, kLzw = 5, kJpeg = 7, kPackBits = 32773;
inline constexpr uint16_t kMinIsWhite = 0, kMinIsBlack = 1, kRgb = 2, kPalette = 3, kYCbCr = 6;
inline constexpr uint16_t kMsbFirst = 1, kLsbFirst = 2;
// T4Options bits of Group 3: 2D coding, EOLs byte-aligned.
inline constexpr uint32_t kT4TwoD = 1, kT4FillBits = 4;
// libtiff's pseudo tag FAXMODE: classic Group 3 ends its data with the
// return to control, NoRtc leaves it out.
inline constexpr int kFaxModeClassic = 0, kFaxModeNoRtc = 1;

// Silences libtiff's warnings for the rest of the process (for tests that
// hand it damaged or unusual data on purpose).
void SilenceTiffWarnings();

// A page for libtiff to write. Fields left at their "unset" value are not
// written (libtiff's defaults hold for them).
struct TiffWritePage {
  uint32_t width = 0, length = 0;
  uint16_t bits = 1, samples = 1;
  uint16_t photometric = kMinIsWhite;
  uint16_t compression = kNoCompression;
  uint16_t planar = 0;          // 0: unset
  uint16_t fillOrder = 0;       // 0: unset
  uint16_t orientation = 0;     // 0: unset
  int64_t group3Options = -1;   // -1: unset
  int faxMode = -1;             // libtiff's pseudo tag FAXMODE; -1: unset
  uint16_t predictor = 0;       // 0: unset
  std::vector<uint16_t> extraSamples;
  uint32_t rowsPerStrip = 0;    // 0: the whole page in one strip
  double xres = 0, yres = 0;    // 0: unset
  uint16_t resolutionUnit = 0;  // 0: unset
  int64_t subfileType = -1;     // NewSubfileType; -1: unset
  int pageIndex = -1, pageCount = -1;  // PageNumber; -1: unset
  std::vector<uint16_t> colourMap;     // red, green and blue entries one after another
  std::string description, software, artist;
  Bytes jpegTables;                    // JPEGTables; empty: unset
  uint16_t ycbcrSubsampling[2] = {};   // 0: unset
  // The strips: coded strips stored as they are when given, else `raster`
  // (libtiff's lines one after another, planes one after another for a
  // separate page) coded by libtiff strip by strip.
  std::vector<Bytes> rawStrips;
  Bytes raster;
};

// Writes the pages into one file; mode is libtiff's ("w", "wl" little-endian,
// "wb" big-endian). False when libtiff refuses a step.
bool WriteTiff(const std::string& path, const std::vector<TiffWritePage>& pages, const char* mode = "w");
// The same file in memory; empty when libtiff refuses a step.
Bytes WriteTiffBytes(const std::vector<TiffWritePage>& pages, const char* mode = "w");

// A page as libtiff reads it. Values are libtiff's defaulted ones where
// libtiff has a default (bits, samples, compression, planar configuration,
// fill order, orientation, resolution unit, NewSubfileType, rows per strip,
// predictor), else 0 when the page lacks the tag.
struct TiffPage {
  uint32_t width = 0, length = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0, fillOrder = 0, orientation = 0;
  uint16_t resolutionUnit = 0, predictor = 0;
  bool hasPhotometric = false, hasResolution = false, hasPlanar = false;
  float xres = 0, yres = 0;
  uint32_t subfileType = 0, rowsPerStrip = 0, group3Options = 0;
  int pageIndex = -1, pageCount = -1;  // PageNumber; -1 without one
  std::vector<uint16_t> extraSamples;
  std::vector<uint16_t> colourMap;     // red, green, blue one after another; empty without one
  std::string description, software, artist;
  // libtiff's line size of the page (TIFFScanlineSize).
  size_t lineBytes = 0;
  // Each strip as stored (by its byte count), and as libtiff decodes it
  // (empty where decoding fails); stripsDecode: every strip decoded.
  std::vector<Bytes> rawStrips;
  std::vector<Bytes> strips;
  bool rawStripsWhole = false;  // every stored strip read to its byte count
  bool stripsDecode = false;
  // The lines read one by one (TIFFReadScanline; for a separate page the
  // planes one after another); empty when a line fails.
  Bytes rows;

  // The decoded strips one after another.
  Bytes Decoded() const;
  // The stored strips one after another.
  Bytes Raw() const;
};

// The lines of a bilevel page (one sample of one bit) with 1 for white,
// complemented from a MinIsWhite page; empty for any other page or when its
// lines did not read.
Bytes WhiteIsOne(const TiffPage& page);

struct TiffReading {
  // JPEG-compressed YCbCr pages decoded into RGB (libtiff's JPEGCOLORMODE).
  bool jpegAsRgb = false;
};

// Every page of a file; empty when libtiff cannot open it.
std::vector<TiffPage> ReadTiff(const std::string& path, const TiffReading& how = {});
std::vector<TiffPage> ReadTiff(const Bytes& file, const TiffReading& how = {});
// Only the first page, without its strips or lines (tags only); false when
// libtiff cannot open the file.
bool ReadTiffTags(const std::string& path, TiffPage& page);

// ---------------------------------------------------------------------------
// Group 3/4 coding through libtiff's codecs. Rasters hold 1 for black, lines
// padded to whole bytes, first pixel in the high bit.

struct FaxCoding {
  uint16_t compression = kGroup4;  // kHuffman, kGroup3 or kGroup4
  uint32_t group3Options = 0;      // T4Options of Group 3 (1: 2D, 4: EOLs byte-aligned)
  uint16_t fillOrder = kMsbFirst;
  uint32_t rowsPerStrip = 0;       // 0: one strip
  int faxMode = -1;                // libtiff's FAXMODE pseudo tag; -1: libtiff's default
};

// The raster coded by libtiff, strip by strip; empty when libtiff refuses.
std::vector<Bytes> FaxEncodeStrips(const Bytes& raster, uint32_t width, uint32_t length, const FaxCoding& how = {});
// One strip's data (the coding of a raster with one strip); empty on refusal.
Bytes FaxEncode(const Bytes& raster, uint32_t width, uint32_t length, const FaxCoding& how = {});
// Coded strips decoded by libtiff into a raster (each strip in its place,
// the lines of a strip that fails 0); `ok` (when given) says whether every
// strip decoded whole. Empty when libtiff cannot store them.
Bytes FaxDecodeStrips(const std::vector<Bytes>& strips, uint32_t width, uint32_t length, const FaxCoding& how = {},
                      bool* ok = nullptr);
// One strip of coded data decoded; empty when libtiff finds an error.
Bytes FaxDecode(const Bytes& coded, uint32_t width, uint32_t length, const FaxCoding& how = {});

// Every byte complemented (1 for black <-> 1 for white).
Bytes Complement(Bytes bytes);

// ---------------------------------------------------------------------------
// JPEG through libjpeg.

enum class JpegColour { Default, Grey, Rgb, YCbCr };

struct JpegCoding {
  int quality = 75;
  bool linearQuality = false;            // jpeg_set_linear_quality instead of jpeg_set_quality
  JpegColour stored = JpegColour::Default;
  int hSampling = 0, vSampling = 0;      // of the first component of three; 0: libjpeg's
  bool progressive = false;
  int restart = 0;                       // MCU rows between restart markers
  int jfif = -1;                         // -1: libjpeg's default, 0 without, 1 with the JFIF header
  bool arithmetic = false;               // arithmetic instead of Huffman coding
  Bytes app1{};                          // an APP1 segment's contents, written after the JFIF header
};

// libjpeg's stream of 8-bit pixels of 1 or 3 components (packed lines).
Bytes JpegEncode(const Bytes& pixels, int width, int height, int components, const JpegCoding& how = {});

struct JpegDecoding {
  JpegColour out = JpegColour::Default;  // the colour space of the pixels
  const Bytes* tables = nullptr;         // a tables-only stream read first
  bool headerOnly = false;               // read the header only
};

struct JpegImage {
  bool ok = false;          // read (and decoded) without a libjpeg error
  bool tablesOnly = false;  // the tables stream read as tables only
  int imageWidth = 0, imageHeight = 0, storedComponents = 0;
  int width = 0, height = 0, components = 0;  // of the output
  bool jfif = false, progressive = false, adobe = false;
  int densityUnit = 0, xDensity = 0, yDensity = 0;
  int hSample = 0, vSample = 0;  // of the first component
  JpegColour stored = JpegColour::Default;
  Bytes pixels;
};

JpegImage JpegDecode(const uint8_t* data, size_t size, const JpegDecoding& how = {});
inline JpegImage JpegDecode(const Bytes& stream, const JpegDecoding& how = {}) {
  return JpegDecode(stream.data(), stream.size(), how);
}

// libjpeg's error code for a stream that does not start with a start-of-
// image marker (its JERR_NO_SOI).
extern const int kJpegErrorNoSoi;

// libjpeg's standard quantisation table (0 luminance, 1 chrominance) scaled
// linearly by `percent`, baseline.
std::vector<uint16_t> JpegStandardTable(int which, int percent);

// ---------------------------------------------------------------------------
// Comparing pages.

// The largest difference between bytes at the same place; 256, more than
// any two bytes differ, when the sizes differ.
int MaxDifference(const Bytes& a, const Bytes& b);
// The number of bytes that differ; the larger size when the sizes differ.
size_t CountDifferences(const Bytes& a, const Bytes& b);

}  // namespace oracle
