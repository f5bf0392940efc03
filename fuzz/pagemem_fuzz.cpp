// Fuzzes page memory's compressed pages: the input is a small header and the
// data of one page, stored as a scanner or a format library stores it. The
// header's bytes:
//   0     compression: 2, 3 (one- or two-dimensional), 4, 6 or 7 (JPEG)
//   1     flags: 1 reversed bit order, 2 two-dimensional Group 3, 4 white
//         is 1, 8 the page's JPEG tables apart in 347 (byte 6 and 7: length)
//   2..5  width and length, 16 bits each, little-endian (0 = left unset)
//   6..7  for JPEG with flag 8: the length of the tables before the data
// The page is rendered (converting, as gray, and bilevel) in a window at its
// top left and, when it decodes, coded again through a Group 4 reader, so
// that the decoders, the raster's checks and the readers over decoded data
// all see the damaged input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "qorb/rtpagemem.h"

namespace {

uint16_t pmfuzzWord(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void pmfuzzReadAll(int32_t reader) {
  static uint8_t buffer[4096];
  for (int32_t i = 0; i < 4096 && VyxpReaderRead(reader, buffer, sizeof buffer) > 0; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VyxpStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static const int32_t kCompressions[] = {2, 3, 4, 6, 7};
  const int32_t compression = kCompressions[data[0] % 5];
  const uint8_t flags = data[1];
  const int32_t width = pmfuzzWord(data + 2), length = pmfuzzWord(data + 4);
  size_t tables = (compression == 7 && (flags & 8)) ? pmfuzzWord(data + 6) : 0;
  data += 8;
  size -= 8;
  if (tables > size) tables = size;

  int32_t page = 0;
  if (VyxpPageNew(&page) != 0) return 0;
  if (width) VyxpPageSet(page, 256, width);
  if (length) VyxpPageSet(page, 257, length);
  VyxpPageSet(page, 258, compression >= 6 ? 8 : 1);
  VyxpPageSet(page, 277, 1);
  VyxpPageSet(page, 262, (flags & 4) ? 1 : 0);
  VyxpPageSet(page, 259, compression);
  if (flags & 1) VyxpPageSet(page, 266, 2);
  if (compression == 3 && (flags & 2)) VyxpPageSet(page, 292, 1);
  if (tables) VyxpPageSetArray(page, 347, static_cast<int32_t>(tables), data);
  if (size > tables) VyxpPageAppend(page, data + tables, static_cast<int32_t>(size - tables));
  VyxpPageEnd(page);

  // A window of at most 64 x 64 at the top left; a page smaller than it
  // answers a rectangle error, which is fine.
  const int32_t w = width ? (width < 64 ? width : 64) : 8, h = length ? (length < 64 ? length : 64) : 8;
  const RECT window{0, 0, w, h};
  static uint8_t pixels[64 * 64];
  const int32_t gray = VyxpRender(page, 0, 0x8000, &window, pixels, w, 0, 0x7000000);
  VyxpRenderBilevel(0, page, 0, 0x8000, &window, pixels, (w + 7) / 8);
  if (gray >= 0) {
    int32_t reader = 0;
    if (VyxpReaderOpen(page, 0, 0, &window, &reader) == 0) {
      pmfuzzReadAll(reader);
      VyxpReaderClose(reader);
    }
  }
  VyxpPageFree(page);
  return 0;
}
