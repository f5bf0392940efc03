// The two sides of a kept page: the runtime's progress lines and the pages
// of the TIFF file as libtiff reads them (sizes, raw-strip CRC-32, whether
// every strip decodes).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "vyxtest/oracles.h"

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
  const std::vector<oracle::TiffPage> pages = oracle::ReadTiff(path);
  if (index < 0 || static_cast<size_t>(index) >= pages.size()) return {};
  const oracle::TiffPage& page = pages[static_cast<size_t>(index)];
  width = page.width;
  length = page.length;
  if (!page.hasPhotometric) return {};
  std::vector<uint8_t> rows = oracle::WhiteIsOne(page);
  // The padding bits of each row as white.
  const size_t stride = (width + 7) / 8;
  if (width % 8)
    for (uint32_t y = 0; y < length && !rows.empty(); ++y) rows[stride * y + stride - 1] |= static_cast<uint8_t>(0xFF >> (width % 8));
  return rows;
}

inline std::vector<StoredPage> readTiff(const std::string& path) {
  std::vector<StoredPage> pages;
  for (const oracle::TiffPage& page : oracle::ReadTiff(path)) {
    StoredPage p;
    p.width = page.width;
    p.length = page.length;
    p.bits = page.bits;
    p.samples = page.samples;
    p.compression = page.compression;
    p.subfileType = page.subfileType;
    p.pageIndex = page.pageIndex;
    p.pageCount = page.pageCount;
    uLong crc = crc32(0, Z_NULL, 0);
    p.decodes = page.stripsDecode;
    for (const oracle::Bytes& raw : page.rawStrips) {
      if (raw.empty()) p.decodes = false;
      else crc = crc32(crc, raw.data(), static_cast<uInt>(raw.size()));
    }
    p.crc = crc;
    pages.push_back(p);
  }
  return pages;
}

}  // namespace pagecheck
