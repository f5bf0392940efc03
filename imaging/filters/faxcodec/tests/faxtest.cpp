/*
 * Supplies the fax tests with bi-level pages that a seed makes repeatable, and with a reference
 * encoding and decoding to compare against. A page's raster goes through TiffStrips to coded
 * strips, and TiffDecode turns strips back into a page of the same layout, both under one
 * TiffOptions. LineToList and ListToLine convert a single line to colour-change positions and
 * back. TempFolder stands apart and owns a directory for its own lifetime.
 */
#include "faxtest.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "vyxtest/oracles.h"

namespace faxtest {
namespace {

void setPixel(Page& page, int32_t row, int32_t x) {
  // Ors in one bit, most significant first: x = 10 gives byte 1, mask 0x20. Nothing is
  // range-checked, so callers must keep row and x inside the page.
  page.raster[static_cast<size_t>(row) * page.lineBytes() + static_cast<size_t>(x / 8)] |=
      static_cast<char>(0x80 >> (x % 8));
}

}  // namespace

// One draw is spent on each pixel in row order, so density 0 leaves the page white and 256 turns
// it black.
Page RandomPage(int32_t width, int32_t rows, unsigned seed, int density) {
  Page page{width, rows, std::string(static_cast<size_t>(rows) * ((static_cast<size_t>(width) + 7) / 8), '\0')};
  std::mt19937 gen(seed);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (static_cast<int>(gen() % 256) < density) setPixel(page, y, x);
  return page;
}

Page DocumentPage(int32_t width, int32_t rows, unsigned seed) {
  Page page{width, rows, std::string(static_cast<size_t>(rows) * ((static_cast<size_t>(width) + 7) / 8), '\0')};
  std::mt19937 gen(seed);
  const int32_t margin = width / 10;
  for (int32_t y = 0; y < rows; ++y) {
    const int kind = y % 23;
    // Both tests hold on multiples of 69: rows 0 and 138 are even and stay within the margins, row
    // 69 is odd and spans the full width.
    if (kind == 0 && y % 3 == 0) {
      // A rule across the page, sometimes from edge to edge.
      const int32_t from = (y % 2) ? 0 : margin;
      for (int32_t x = from; x < width - ((y % 2) ? 0 : margin); ++x) setPixel(page, y, x);
      continue;
    }
    if (kind > 2 && kind < 18) {
      // Glyph-like strokes: short black runs in words separated by spaces.
      int32_t x = margin + static_cast<int32_t>(gen() % 8);
      while (x < width - margin) {
        const int32_t word = 20 + static_cast<int32_t>(gen() % 60);
        for (int32_t end = std::min(x + word, width - margin); x < end;) {
          const int32_t black = 1 + static_cast<int32_t>(gen() % 4);
          for (int32_t i = 0; i < black && x < end; ++i, ++x) setPixel(page, y, x);
          x += 1 + static_cast<int32_t>(gen() % 5);
        }
        x += 8 + static_cast<int32_t>(gen() % 16);
      }
    }
    // The bar starts at x = 3, so even at width 2601, where the page edge clips it, 2598 black
    // pixels remain.
    if (kind == 20 && width > 2600) {
      // A black bar longer than 2560 pixels.
      for (int32_t x = 3; x < std::min(width, 3 + 2600 + static_cast<int32_t>(gen() % 100)); ++x) setPixel(page, y, x);
    }
  }
  return page;
}

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/faxtest.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp rewrites the X's in place, hence the writable, terminated buffer. On failure path_
  // stays empty, and the destructor then removes nothing.
  if (mkdtemp(buffer.data())) path_ = buffer.data();
  oracle::SilenceTiffWarnings();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

namespace {

oracle::FaxCoding Coding(const TiffOptions& o) {
  oracle::FaxCoding how;
  how.compression = static_cast<uint16_t>(o.compression);
  how.group3Options = o.t4options;
  how.fillOrder = static_cast<uint16_t>(o.fillOrder);
  how.rowsPerStrip = static_cast<uint32_t>(o.rowsPerStrip);
  how.faxMode = o.faxmode;
  return how;
}

}  // namespace

std::vector<std::string> TiffStrips(const Page& page, const TiffOptions& o, const std::string&) {
  const oracle::Bytes raster(page.raster.begin(), page.raster.end());
  std::vector<std::string> strips;
  for (const oracle::Bytes& strip : oracle::FaxEncodeStrips(raster, static_cast<uint32_t>(page.width),
                                                            static_cast<uint32_t>(page.rows), Coding(o)))
    strips.emplace_back(strip.begin(), strip.end());
  return strips;
}

Page TiffDecode(const std::vector<std::string>& strips, int32_t width, int32_t rows, const TiffOptions& o,
                const std::string&, bool* ok) {
  std::vector<oracle::Bytes> coded;
  for (const std::string& strip : strips) coded.emplace_back(strip.begin(), strip.end());
  oracle::Bytes raster =
      oracle::FaxDecodeStrips(coded, static_cast<uint32_t>(width), static_cast<uint32_t>(rows), Coding(o), ok);
  Page page{width, rows, std::string(static_cast<size_t>(rows) * ((static_cast<size_t>(width) + 7) / 8), '\0')};
  // A short decoder result leaves the remaining bytes white and a long one is cut, so the page
  // keeps its expected size.
  std::copy_n(raster.begin(), std::min(raster.size(), page.raster.size()), page.raster.begin());
  return page;
}

// Starting from white makes odd entries begin black runs: 0x3C at width 8 gives 0, 2, 6, 8, -1,
// while 0xF0 gives 0, 0, 4, 8, -1.
std::vector<int32_t> LineToList(const uint8_t* line, int32_t width) {
  std::vector<int32_t> list{0};
  int current = 0;
  for (int32_t x = 0; x < width; ++x) {
    const int pixel = (line[x / 8] >> (7 - x % 8)) & 1;
    if (pixel != current) {
      list.push_back(x);
      current = pixel;
    }
  }
  list.push_back(width);
  list.push_back(-1);
  return list;
}

// Pass a LineToList result from its second entry: 2, 6, 8, -1 paints pixels 2 to 5. Including the
// leading 0 would swap the colours.
void ListToLine(const int32_t* positions, int32_t width, uint8_t* line) {
  std::memset(line, 0, (static_cast<size_t>(width) + 7) / 8);
  int32_t previous = 0;
  for (size_t i = 0; positions[i] != -1; ++i) {
    const int32_t p = std::min(positions[i], width);
    if (i % 2 == 1)
      for (int32_t x = previous; x < p; ++x) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    previous = p;
  }
}

}  // namespace faxtest
