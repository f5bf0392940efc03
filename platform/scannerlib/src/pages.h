// Page images of the simulated scanner: rendering a sheet side, reading the
// pages of a folder of image files, and encoding an image in the form the
// window asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scannerlib {

// An 8-bit raster, one (grey) or three (RGB) samples a pixel, top row first.
struct Raster {
  int width = 0, height = 0, channels = 1;
  std::vector<uint8_t> px;
  uint8_t* row(int y) { return px.data() + static_cast<size_t>(y) * width * channels; }
  const uint8_t* row(int y) const { return px.data() + static_cast<size_t>(y) * width * channels; }
};

// What to draw on one side of a generated sheet.
struct SideContent {
  uint32_t sheet = 1;      // 1-based number of the sheet in the batch
  bool rear = false;
  bool barcode = false;    // an interleaved 2 of 5 bar code holding barcodeText
  bool patch = false;      // a patch code at the leading edge
  std::string barcodeText;
};

// Where a window lies on the page and how finely it is sampled.
struct Window {
  int32_t x = 0, y = 0, width = 10200, height = 13200;  // 1/1200 inch
  int resolution = 200;                                 // dots per inch
  int pixelWidth() const { return static_cast<int>(int64_t(width) * resolution / 1200); }
  int pixelHeight() const { return static_cast<int>(int64_t(height) * resolution / 1200); }
};

// Where a sheet lies in the scanner's coordinates, the coordinates of every
// window a driver asks for (1/1200 inch): x runs across the paper path from
// its left edge, y along the feed from the leading edge. The feeder centres
// a sheet in its paper path, as the drivers' windows expect: a Letter sheet
// in the T6100's path of 14652 starts at x 2226, and a Letter window the
// driver centres there takes the whole sheet. On a flatbed glass the sheet
// lies in the corner at the origin.
struct SheetPlace {
  int32_t left = 0, width = 10200, height = 13200;
  // The window in the sheet's own coordinates (x from its left edge).
  Window onSheet(const Window& w) const {
    Window s = w;
    s.x -= left;
    return s;
  }
};
// A sheet of width x height in a path pathWidth wide: centred in it, or at
// its origin.
SheetPlace placeSheet(int32_t pathWidth, int32_t width, int32_t height, bool centred);

// The bar code's place on a generated page (1/1200 inch, page coordinates).
struct BarcodePlace {
  int32_t x = 600, y = 0;
};
BarcodePlace barcodePlace(int32_t pageHeight);

// Draws a generated document page of pageWidth x pageHeight (1/1200 inch)
// and samples the window of it (in the page's coordinates: SheetPlace::onSheet
// turns a scanner's window into one): white paper, a title bar, lines of
// text-like strokes, rules, a coloured logo on the front and, where asked,
// the bar code and the patch code. Colour when channels is 3.
Raster renderSide(const SideContent& side, int32_t pageWidth, int32_t pageHeight, const Window& w, int channels);
// The same page as a bitonal image in the form of toBitonal (equal to
// toBitonal(renderSide(side, pageWidth, pageHeight, w, 1))), drawn a row of
// runs at a time without the 8-bit raster, into out (its memory reused).
void renderBitonal(const SideContent& side, int32_t pageWidth, int32_t pageHeight, const Window& w,
                   std::vector<uint8_t>& out);

// Reads a TIFF or PNG file as an RGB raster with its resolution (200 dpi
// when the file names none). False with a reason when it cannot be read.
bool readImageFile(const std::string& path, Raster& out, int& dpi, std::string* error);

// Samples the window of a page held as a raster at dpi (nearest neighbour);
// parts outside the page are white.
Raster sampleWindow(const Raster& page, int dpi, const Window& w, int channels);

// Uncompressed forms: bitonal 1 bit a pixel with 1 for white (rows padded to
// whole bytes with white), grey 8 bits, RGB 24 bits chunky.
std::vector<uint8_t> toBitonal(const Raster& r);
std::vector<uint8_t> toGray(const Raster& r);
std::vector<uint8_t> toRgb(const Raster& r);

// Group 4 (T.6) of a bitonal image in the form above: a bare stream, first
// bit in the most significant bit of each byte, ended by EOFB. Encoded by
// libtiff through a temporary file in folder.
bool encodeGroup4(const std::vector<uint8_t>& bitonal, int width, int height, const std::string& folder,
                  std::vector<uint8_t>& out, std::string* error);

// Baseline JFIF of a grey or RGB raster (libjpeg).
bool encodeJpeg(const Raster& r, int quality, std::vector<uint8_t>& out, std::string* error);

// A whole TIFF file of the image in one of the forms above ("bw", "gray_8",
// "rgb_24"), uncompressed or LZW, written to path.
bool writeTiff(const std::string& path, const std::vector<uint8_t>& data, int width, int height,
               const std::string& format, bool lzw, int dpi, std::string* error);

}  // namespace scannerlib
