// The JPEG file's page: its tags from the codec's description, the file's
// bytes handed out as they are, and a written stream stored as it comes,
// its frame's number of lines patched at the close.
#include <algorithm>

#include "jpeg.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtjpeg {

using vyxfmt::VyxException;

void JpegPage::makeTags() {
  const JpegDoc* j = d();
  const bool colour = j->bits == 24;
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, colour ? 2 : 1);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 8);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, colour ? 3 : 1);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, static_cast<uint32_t>(j->width));
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, static_cast<uint32_t>(j->height));
  // The image's orientation index 1 to 8 as this system numbers orientations.
  static const uint32_t kOrientation[9] = {1, 1, 5, 3, 7, 6, 4, 8, 2};
  const int32_t o = j->orientation;
  vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, o >= 1 && o <= 8 ? kOrientation[o] : 1);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 6);
  vyxfmt::PutValue(tags, TAG_RESOLUTIONUNIT, VYXT_SHORT, 1);
  if (j->unit > 1 && (j->xDensity || j->yDensity)) {
    vyxfmt::PutValue(tags, TAG_RESOLUTIONUNIT, VYXT_SHORT, static_cast<uint32_t>(j->unit));
    if (j->xDensity) vyxfmt::PutRational(tags, TAG_XRESOLUTION, j->xDensity, 1);
    if (j->yDensity) vyxfmt::PutRational(tags, TAG_YRESOLUTION, j->yDensity, 1);
  }
}

int32_t JpegPage::open(int32_t index, int32_t openMode) {
  JpegDoc* j = d();
  if (index > 1) throw VyxException(VYX_ERR_PAGERANGE);
  if ((openMode & 7) == 0) {
    if (j->createdHere && !j->pageWritten) throw VyxException(VYX_ERR_NOPAGE);
    // A page written by this document is described from the file now.
    if (!j->described)
      if (const int32_t r = j->readImage(); r < 0) throw VyxException(r);
    makeTags();
    vyxfmt::ClearChanged(tags);
    readPos = 0;
    handedOut = vyxfmt::JpegScan{};
    return 0;
  }
  // The file holds one stream: a page written into a file that holds bytes
  // (replaced, or inserted into an existing file) starts it anew, so that
  // nothing of an older, longer stream stays behind the new one.
  if ((openMode & 7) == 2 || j->size > 0 || j->pageWritten) j->createAnew();
  if (!VyxtSetFind(tags, TAG_COLORMAP)) vyxfmt::PutItem(tags, TAG_COLORMAP, VYXT_SHORT);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, 2544);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, 0);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 6);
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  if (VyxtItemWrite(vyxfmt::PutItem(tags, 305, VYXT_ASCII), 0, VYXT_ASCII, sizeof kVersionText, kVersionText) < 0)
    throw VyxException(VYX_ERR_NOMEMORY);
  writePos = 0;
  written = 0;
  scan = vyxfmt::JpegScan{};
  return 0;
}

// The file's bytes as they are. A stream that ends without its end-of-image
// marker after a scan was cut: its end is VYX_ERR_EOF, not the end of the
// data.
int32_t JpegPage::read(void* buffer, int32_t size) {
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  const uint32_t at = readPos;
  int32_t got = 0;
  try {
    got = d()->readOn(&readPos, buffer, size);
  } catch (const VyxException& e) {
    if (e.code() == VYX_ERR_ENDZONE && !handedOut.ended) throw VyxException(VYX_ERR_EOF);
    throw;
  }
  if (!handedOut.ended) handedOut.feed(static_cast<const uint8_t*>(buffer), static_cast<size_t>(got), at);
  return got;
}

// The bytes go to the file as they come; until the first frame header has
// passed, the stream's markers are followed to find its number of lines.
int32_t JpegPage::write(const void* buffer, int32_t size) {
  if (size == 0) return 0;
  if (uint64_t{writePos} + static_cast<uint32_t>(size) > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOWRITE);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (scan.frame < 0) scan.feed(bytes, static_cast<size_t>(size), writePos);
  d()->writeAt(writePos, bytes, static_cast<size_t>(size));
  writePos += static_cast<uint32_t>(size);
  written += static_cast<uint32_t>(size);
  return size;
}

// The page's ImageLength goes into the frame's number of lines. A length of
// 0 (never set) or beyond what the field holds leaves the stream's own.
int32_t JpegPage::finish() {
  if ((mode & 7) == 0) return 0;
  JpegDoc* j = d();
  const int64_t lines = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
  if (scan.linesField() >= 0 && lines > 0 && lines <= 0xFFFF) {
    const uint8_t field[2] = {static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)};
    j->writeAt(static_cast<uint32_t>(scan.linesField()), field, 2);
  }
  j->size = std::max(j->size, writePos);
  j->pageWritten = true;
  j->described = false;
  return 0;
}

}  // namespace fmtjpeg
