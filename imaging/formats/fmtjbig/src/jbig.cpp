// JBIG documents and their page: the bi-level image header read and
// checked, the page's tags from it, the whole file handed out, and a written
// entity's width and height put into its header at the close.
#include <algorithm>

#include "jbig.h"
#include "vyxfmt/tags.h"

namespace fmtjbig {

using vyxfmt::VyxException;

namespace {

uint32_t jbigBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool JbigHeader::read(const uint8_t* b) {
  dl = b[0], d = b[1], planes = b[2], reserved = b[3];
  width = jbigBe32(b + 4);
  height = jbigBe32(b + 8);
  stripe = jbigBe32(b + 12);
  mx = b[16], my = b[17], order = b[18], options = b[19];
  return dl <= d && d <= 6 && planes >= 1 && planes <= 8 && reserved == 0 && width > 15 && height >= stripe &&
         my == 0 && width <= kLargest && height <= kLargest;
}

void ResolutionOf(uint32_t width, uint32_t height, uint32_t* x, uint32_t* y) {
  // The page widths of the usual resolutions at 8.5 inches.
  static const uint32_t kWidths[9] = {637, 850, 1020, 1275, 1700, 2040, 2550, 3400, 5100};
  static const uint32_t kDpi[9] = {75, 100, 120, 150, 200, 240, 300, 400, 600};
  uint32_t dpi = 200;
  for (int i = 0; i < 9; ++i)
    if (width + 32 >= kWidths[i] && width <= kWidths[i] + 32) {
      dpi = kDpi[i];
      break;
    }
  *x = *y = dpi;
  // Fax pages in normal resolution: 200 across, 100 down, about 11 or 14
  // inches long.
  const auto near = [height](uint32_t length, uint32_t within) {
    return (height > length ? height - length : length - height) <= within;
  };
  if (dpi == 200 && (near(1100, 109) || near(1400, 139))) *y = 100;
}

int32_t JbigDoc::created() {
  header = JbigHeader{};
  createdHere = true;
  pageWritten = false;
  return 0;
}

int32_t JbigDoc::readStructure() {
  createdHere = false;
  pageWritten = false;
  return readHeader();
}

int32_t JbigDoc::readHeader() {
  size = static_cast<uint32_t>(seek(0, 2));
  if (size < kHeaderBytes) return VYX_ERR_BADFORMAT;
  seekTo(0);
  uint8_t bytes[kHeaderBytes];
  if (readUpTo(bytes, kHeaderBytes) < static_cast<int32_t>(kHeaderBytes)) return VYX_ERR_EOF;
  JbigHeader h;
  if (!h.read(bytes)) return VYX_ERR_BADFORMAT;
  header = h;
  return 0;
}

VyxIFPage* JbigDoc::newPage() { return new JbigPage; }

void JbigPage::makeTags() {
  const JbigHeader& h = d()->header;
  uint32_t x = 0, y = 0;
  ResolutionOf(h.width, h.height, &x, &y);
  vyxfmt::PutValue(tags, 262, VYXT_SHORT, h.planes == 1 ? 0 : 1);
  vyxfmt::PutValue(tags, 258, VYXT_SHORT, h.planes);
  vyxfmt::PutRational(tags, 282, x, 1);
  vyxfmt::PutRational(tags, 283, y, 1);
  vyxfmt::PutValue(tags, 277, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, 256, VYXT_LONG, h.width);
  vyxfmt::PutValue(tags, 257, VYXT_LONG, h.height);
  vyxfmt::PutValue(tags, 274, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, 259, VYXT_SHORT, kJbig);
}

int32_t JbigPage::open(int32_t index, int32_t openMode) {
  JbigDoc* j = d();
  if (index > 1) throw VyxException(VYX_ERR_PAGERANGE);
  if ((openMode & 7) == 0) {
    if (j->createdHere && !j->pageWritten) throw VyxException(VYX_ERR_NOPAGE);
    // A page written by this document: its header as it now stands.
    if (j->pageWritten)
      if (const int32_t r = j->readHeader(); r < 0) throw VyxException(r);
    makeTags();
    vyxfmt::ClearChanged(tags);
    readPos = 0;
    return 0;
  }
  // The file holds one entity: a page written into a file that holds bytes
  // starts it anew, so that nothing of an older, longer one stays behind.
  if (j->size > 0 || j->pageWritten) j->createAnew();
  j->header = JbigHeader{};
  makeTags();
  writePos = 0;
  return 0;
}

int32_t JbigPage::read(void* buffer, int32_t size) {
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  return d()->readOn(&readPos, buffer, size);
}

int32_t JbigPage::write(const void* buffer, int32_t size) {
  if (size == 0) return 0;
  if (uint64_t{writePos} + static_cast<uint32_t>(size) > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOWRITE);
  d()->writeAt(writePos, buffer, static_cast<size_t>(size));
  writePos += static_cast<uint32_t>(size);
  return size;
}

int32_t JbigPage::reset() {
  readPos = 0;
  return 0;
}

// The page's ImageWidth and ImageLength go into the header (a file that
// received no whole header is left as it is).
int32_t JbigPage::finish() {
  if ((mode & 7) == 0) return 0;
  JbigDoc* j = d();
  if (j->createdHere && writePos >= kHeaderBytes) {
    const auto put = [j](uint32_t at, int64_t value) {
      const auto v = static_cast<uint32_t>(value);
      const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v)};
      j->writeAt(at, bytes, 4);
    };
    put(4, vyxfmt::TagNumber(tags, 256, j->header.width));
    put(8, vyxfmt::TagNumber(tags, 257, j->header.height));
  }
  j->size = std::max(j->size, writePos);
  j->pageWritten = true;
  return 0;
}

// The header's numbers are the page's tags; nothing else of the file is a
// tag's data, and a tag that says its data lies in the file is refused.
int32_t JbigPage::getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) {
  if (item && (VyxtItemFlags(item) & VYXT_INFILE)) return VYX_ERR_SOFTWARE;
  return VyxtItemRead(item, first, type, count, buffer);
}

}  // namespace fmtjbig
