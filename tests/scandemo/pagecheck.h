// The two sides of a kept page: the runtime's progress lines and the pages
// of the TIFF file as libtiff reads them (sizes, raw-strip CRC-32, whether
// every strip decodes).
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace pagecheck {

struct Progress {
  int page, width, length, bits, samples, compression;
  unsigned long long bytes;
  unsigned long crc;
  bool kept;
  int sheet;         // 0 when the line names none
  std::string side;  // "front", "back", or empty
};

inline std::vector<Progress> progressLines(const std::string& out) {
  std::vector<Progress> lines;
  static const std::regex line(
      R"(page (\d+): (?:sheet (\d+) (front|back), )?(\d+) x (\d+), (\d+) bits? x (\d+) samples?, compression (\d+), (\d+) bytes, crc32 ([0-9a-f]{8})( \(not kept\))?\n)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    const std::smatch& m = *it;
    lines.push_back({std::stoi(m[1]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]),
                     std::stoi(m[8]), std::stoull(m[9]), std::stoul(m[10], nullptr, 16), !m[11].matched,
                     m[2].matched ? std::stoi(m[2]) : 0, m[3].matched ? std::string(m[3]) : std::string()});
  }
  return lines;
}

// A page of a TIFF file as libtiff reads it.
struct StoredPage {
  uint32_t width = 0, length = 0;
  uint16_t bits = 0, samples = 0, compression = 0;
  unsigned long crc = 0;  // of the raw strips, in order
  bool decodes = false;
  uint32_t subfileType = 0;                 // NewSubfileType
  int pageIndex = -1, pageCount = -1;      // PageNumber; -1 without one
};

// The pixels of a bilevel page of a TIFF file as libtiff decodes them, in
// rows of 1 for white padded to whole bytes; empty when the page is not a
// bilevel one or does not decode.
inline std::vector<uint8_t> readBilevelPage(const std::string& path, int index, uint32_t& width, uint32_t& length) {
  std::vector<uint8_t> rows;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return rows;
  uint16_t bits = 0, samples = 0, photometric = 0;
  if (TIFFSetDirectory(t, static_cast<tdir_t>(index)) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) &&
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length) && TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits) &&
      TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples) && TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) &&
      bits == 1 && samples == 1 && TIFFScanlineSize(t) == static_cast<tmsize_t>((width + 7) / 8)) {
    const size_t stride = (width + 7) / 8;
    rows.resize(stride * length);
    for (uint32_t y = 0; y < length; ++y)
      if (TIFFReadScanline(t, rows.data() + stride * y, y, 0) < 0) {
        rows.clear();
        break;
      }
    if (photometric == PHOTOMETRIC_MINISWHITE)
      for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);
    // The padding bits of each row as white.
    if (width % 8)
      for (uint32_t y = 0; y < length && !rows.empty(); ++y) rows[stride * y + stride - 1] |= static_cast<uint8_t>(0xFF >> (width % 8));
  }
  TIFFClose(t);
  return rows;
}

inline std::vector<StoredPage> readTiff(const std::string& path) {
  std::vector<StoredPage> pages;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return pages;
  do {
    StoredPage p;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.length);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_SUBFILETYPE, &p.subfileType);
    uint16_t index = 0, count = 0;
    if (TIFFGetField(t, TIFFTAG_PAGENUMBER, &index, &count)) {
      p.pageIndex = index;
      p.pageCount = count;
    }
    uLong crc = crc32(0, Z_NULL, 0);
    p.decodes = true;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      const tmsize_t size = TIFFRawStripSize(t, s);
      if (size <= 0) {
        p.decodes = false;
        continue;
      }
      std::vector<uint8_t> raw(static_cast<size_t>(size));
      const tmsize_t n = TIFFReadRawStrip(t, s, raw.data(), static_cast<tmsize_t>(raw.size()));
      if (n > 0) crc = crc32(crc, raw.data(), static_cast<uInt>(n));
      std::vector<uint8_t> decoded(static_cast<size_t>(TIFFStripSize(t)));
      if (TIFFReadEncodedStrip(t, s, decoded.data(), static_cast<tmsize_t>(decoded.size())) < 0) p.decodes = false;
    }
    p.crc = crc;
    pages.push_back(p);
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return pages;
}

}  // namespace pagecheck
