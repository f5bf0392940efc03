// BMP documents: the file header, the information header in its OS/2 and
// Windows forms and the colour table, checked against the file.
#include <climits>
#include <cstring>

#include "bmp.h"

namespace fmtbmp {

using vyxfmt::VyxException;

namespace {

uint32_t bmpLe32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t bmpLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

void BmpDoc::writeFileHeader(uint32_t fileSize) {
  uint8_t fh[kFileHeaderBytes] = {'B', 'M'};
  for (int k = 0; k < 4; ++k) {
    fh[2 + k] = static_cast<uint8_t>(fileSize >> (8 * k));
    fh[10 + k] = static_cast<uint8_t>(dataOffset >> (8 * k));
  }
  writeAt(0, fh, sizeof fh);
}

bool BmpDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) {
  if (!(t.flags & VYX_DOC_CREATE)) return false;
  if (t.openMode != kOpenMode) throw VyxException(VYX_ERR_BADFORMAT);
  return true;
}

int32_t BmpDoc::created() {
  h = BmpHeader{};
  dataOffset = 0;
  createdHere = true;
  pageWritten = false;
  return 0;
}

int32_t BmpDoc::readStructure() {
  h = BmpHeader{};
  createdHere = false;
  pageWritten = false;
  size = static_cast<uint32_t>(seek(0, 2));
  seekTo(0);
  uint8_t fh[kFileHeaderBytes + 4];
  if (readUpTo(fh, sizeof fh) < static_cast<int32_t>(sizeof fh)) return VYX_ERR_EOF;
  dataOffset = bmpLe32(fh + 10);
  if (fh[0] != 'B' || fh[1] != 'M' || dataOffset >= size) return VYX_ERR_BADFORMAT;
  const uint32_t headerSize = bmpLe32(fh + 14);
  if (headerSize >= size) return VYX_ERR_BADFORMAT;
  uint8_t ih[36];
  uint64_t tableAt = uint64_t{kFileHeaderBytes} + headerSize;  // where a colour table begins
  if (headerSize == 12) {
    if (readUpTo(ih, 8) < 8) return VYX_ERR_EOF;
    h.kind = 2;
    h.width = bmpLe16(ih);
    h.height = bmpLe16(ih + 2);
    h.bits = bmpLe16(ih + 6);
    if (h.bits == 1 || h.bits == 4 || h.bits == 8)
      h.colours = 1u << h.bits;
    else if (h.bits != 24)
      return ERR_BMPDEPTH;
  } else if (headerSize >= 40) {
    if (readUpTo(ih, 36) < 36) return VYX_ERR_EOF;
    h.kind = 1;
    h.width = static_cast<int32_t>(bmpLe32(ih));
    const int32_t height = static_cast<int32_t>(bmpLe32(ih + 4));
    if (height == INT32_MIN) return VYX_ERR_BADFORMAT;
    h.topDown = height < 0;
    h.height = height < 0 ? -int64_t{height} : height;
    h.bits = bmpLe16(ih + 10);
    const uint32_t compression = bmpLe32(ih + 12);
    const int32_t xppm = static_cast<int32_t>(bmpLe32(ih + 20)), yppm = static_cast<int32_t>(bmpLe32(ih + 24));
    const uint32_t used = bmpLe32(ih + 28), important = bmpLe32(ih + 32);
    if (h.bits == 1 || h.bits == 4 || h.bits == 8) {
      const uint32_t n = used > important ? used : important;
      h.colours = n ? n : 1u << h.bits;
    } else if (h.bits != 24 && h.bits != 32) {
      return ERR_BMPDEPTH;
    }
    // Stored rows (0), run-length rows of 8 (1) and 4 bits (2), and 32-bit
    // pixels as bit fields (3) with the masks of blue, green, red bytes;
    // anything else would be handed on as data it is not.
    if (compression == 0) {
      h.compression = kUncompressed;
    } else if ((compression == 1 && h.bits == 8) || (compression == 2 && h.bits == 4)) {
      h.compression = kRunLength;
    } else if (compression == 3 && h.bits == 32) {
      // The masks follow a 40-byte header, and stand at the same place inside a longer one.
      uint8_t masks[12];
      if (readUpTo(masks, 12) < 12) return VYX_ERR_EOF;
      if (bmpLe32(masks) != 0x00FF0000u || bmpLe32(masks + 4) != 0x0000FF00u || bmpLe32(masks + 8) != 0x000000FFu)
        return ERR_BMPCOLOURS;
      if (headerSize == kInfoHeaderBytes) tableAt += 12;
      h.compression = kUncompressed;
    } else {
      return ERR_BMPCOLOURS;
    }
    if (xppm > 0 && yppm > 0) {
      h.xres = (int64_t{xppm} * 100 + 1967) / 3937;
      h.yres = (int64_t{yppm} * 100 + 1967) / 3937;
    }
  } else {
    return VYX_ERR_BADFORMAT;
  }
  if (h.width <= 0) return VYX_ERR_BADFORMAT;
  h.samples = h.bits == 24 ? 3 : h.bits == 32 ? 4 : 1;
  if (h.colours > 256) return VYX_ERR_BADFORMAT;
  // The rows as stored (run-length rows as they decode): a bitmap's sizes
  // are 32-bit numbers, so a header whose rows cannot fit in them is damage.
  imageBytes = RowBytes(h) * static_cast<uint64_t>(h.height);
  if (uint64_t{dataOffset} + imageBytes > 0xFFFFFFFFu) return VYX_ERR_BADFORMAT;
  // A colour table that deeper bitmaps may carry for display lies before
  // the pixel data; one that cannot is a count that means nothing.
  if (h.kind == 1 && h.colours == 0 && tableAt + 4 * uint64_t{bmpLe32(ih + 28)} > dataOffset) return VYX_ERR_BADFORMAT;
  // The colour table: blue, green, red (and a fourth byte in the Windows form).
  const uint32_t entry = h.kind == 2 ? 3 : 4;
  uint8_t table[256 * 4];
  const int32_t tableBytes = static_cast<int32_t>(entry * h.colours);
  if (tableBytes > 0) {
    seekTo(kFileHeaderBytes + headerSize);
    if (readUpTo(table, tableBytes) < tableBytes) return VYX_ERR_EOF;
  }
  for (uint32_t i = 0; i < h.colours; ++i) {
    h.table[i][0] = table[i * entry + 2];
    h.table[i][1] = table[i * entry + 1];
    h.table[i][2] = table[i * entry];
  }
  if (h.bits == 1 && h.colours == 2) {
    static const uint8_t bw[2][3] = {{0, 0, 0}, {255, 255, 255}}, wb[2][3] = {{255, 255, 255}, {0, 0, 0}};
    if (std::memcmp(h.table, bw, 6) != 0 && std::memcmp(h.table, wb, 6) != 0) return ERR_BMPCOLOURS;
  }
  return 0;
}

uint64_t RowBytes(const BmpHeader& h) { return (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4; }

VyxIFPage* BmpDoc::newPage() { return new BmpPage; }

}  // namespace fmtbmp
