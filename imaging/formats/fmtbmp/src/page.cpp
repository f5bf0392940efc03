// The bitmap's page: its tags from the header, its stored rows read from the
// data offset to the end of the file, and the headers, the colour table and
// the rows written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtbmp {

using vyxfmt::VyxException;

namespace {

void putBmp32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void putBmp16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The size class of a colour table: 2 to 15 colours give 16, 17 to 255 give
// 256, any other count itself.
uint32_t tableClass(uint32_t colours) {
  if (colours >= 2 && colours <= 15) return 16;
  if (colours >= 17 && colours <= 255) return 256;
  return colours;
}

}  // namespace

void BmpPage::makeTags() {
  const BmpHeader& h = d()->h;
  if (h.colours > 256) throw VyxException(-4459);
  const uint32_t n = tableClass(h.colours);
  vyxfmt::PutValue(tags, TAG_BMPTABLESIZE, VYXT_LONG, n);
  if (n > 0) {
    std::vector<uint32_t> map(3 * n, 0);
    for (uint32_t i = 0; i < n && i < h.colours; ++i)
      for (uint32_t c = 0; c < 3; ++c) map[c * n + i] = h.table[i][c] * 257u;
    vyxfmt::PutValues(tags, TAG_COLORMAP, VYXT_SHORT, map);
  }
  int32_t photometric = 3;
  if (h.samples == 3) {
    photometric = 120;
  } else if (h.samples == 4) {
    photometric = 65;
  } else if (h.colours <= 1) {
    photometric = 1;
  } else if (h.colours == 2) {
    const bool blackWhite = h.table[0][0] == 0 && h.table[0][1] == 0 && h.table[0][2] == 0 && h.table[1][0] == 255 &&
                            h.table[1][1] == 255 && h.table[1][2] == 255;
    const bool whiteBlack = h.table[0][0] == 255 && h.table[0][1] == 255 && h.table[0][2] == 255 &&
                            h.table[1][0] == 0 && h.table[1][1] == 0 && h.table[1][2] == 0;
    photometric = blackWhite ? 1 : whiteBlack ? 0 : 3;
  }
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, static_cast<uint32_t>(photometric));
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, static_cast<uint32_t>(h.samples > 1 ? 8 : h.bits));
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, static_cast<uint32_t>(h.samples));
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, static_cast<uint32_t>(h.width));
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, static_cast<uint32_t>(h.height));
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, static_cast<uint32_t>(h.compression));
  vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, h.topDown ? 1 : 7);
  if (h.xres > 0 && h.yres > 0) {
    vyxfmt::PutRational(tags, TAG_XRESOLUTION, static_cast<uint32_t>(h.xres), 1);
    vyxfmt::PutRational(tags, TAG_YRESOLUTION, static_cast<uint32_t>(h.yres), 1);
  }
}

void RunLengthEnd::feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && state_ != kEnded; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case kCount:
        state_ = b ? kValue : kEscape;
        break;
      case kValue:
        state_ = kCount;
        break;
      case kEscape:
        if (b == 0) {
          ++rows_;  // end of a row
          state_ = kCount;
        } else if (b == 1) {
          state_ = kEnded;  // end of the bitmap
        } else if (b == 2) {
          state_ = kDeltaX;  // a move right and down
        } else {
          // Literal pixels, padded to a whole 16-bit word.
          const uint32_t bytesOf = fourBits_ ? (b + 1u) / 2 : b;
          skip_ = (bytesOf + 1) & ~1u;
          state_ = kSkip;
        }
        break;
      case kDeltaX:
        state_ = kDeltaY;
        break;
      case kDeltaY:
        rows_ += b;
        state_ = kCount;
        break;
      case kSkip:
        if (--skip_ == 0) state_ = kCount;
        break;
      case kEnded:
        break;
    }
  }
}

int32_t BmpPage::open(int32_t index, int32_t openMode) {
  BmpDoc* b = d();
  if (index > 1) throw VyxException(VYX_ERR_PAGERANGE);
  if ((openMode & 7) == 0) {
    if (b->createdHere && !b->pageWritten) throw VyxException(VYX_ERR_NOPAGE);
    makeTags();
    b->seekTo(b->dataOffset);
    vyxfmt::ClearChanged(tags);
    readPos = b->dataOffset;
    runs = RunLengthEnd(b->h.bits == 4, static_cast<uint64_t>(b->h.height));
    return 0;
  }
  // A page to write: the tags that describe it, for the caller to set.
  auto missing = [&](int32_t tag) { return VyxtSetFind(tags, tag) == nullptr; };
  if (missing(TAG_BMPTABLESIZE)) vyxfmt::PutValue(tags, TAG_BMPTABLESIZE, VYXT_LONG, 0);
  if (missing(TAG_COLORMAP)) vyxfmt::PutItem(tags, TAG_COLORMAP, VYXT_SHORT);
  if (missing(TAG_PHOTOMETRICINTERPRETATION)) vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  if (missing(TAG_BITSPERSAMPLE)) vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  if (missing(TAG_IMAGEWIDTH)) vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, 0);
  if (missing(TAG_IMAGELENGTH)) vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, 0);
  if (missing(TAG_COMPRESSION)) vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, kUncompressed);
  if (missing(TAG_ORIENTATION)) vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, 7);
  if (missing(TAG_SAMPLESPERPIXEL)) vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  if (missing(TAG_XRESOLUTION)) vyxfmt::PutRational(tags, TAG_XRESOLUTION, 72, 1);
  if (missing(TAG_YRESOLUTION)) vyxfmt::PutRational(tags, TAG_YRESOLUTION, 72, 1);
  b->h = BmpHeader{};
  return 0;
}

// The file from the data offset to its end. At the end, a file that holds
// fewer bytes than its rows, or run-length rows without their end-of-bitmap
// code, was cut: VYX_ERR_EOF instead of the end of the data. Run-length
// rows whose end-of-bitmap code comes before their last row leave rows out:
// VYX_ERR_BADFORMAT.
int32_t BmpPage::read(void* buffer, int32_t size) {
  BmpDoc* b = d();
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  if (size == 0) return 0;
  if (readPos >= b->size) {
    if (b->h.compression != kRunLength)
      throw VyxException(uint64_t{readPos} - b->dataOffset >= b->imageBytes ? VYX_ERR_ENDZONE : VYX_ERR_EOF);
    throw VyxException(!runs.ended() ? VYX_ERR_EOF : runs.allRows() ? VYX_ERR_ENDZONE : VYX_ERR_BADFORMAT);
  }
  const int32_t want = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(size), b->size - readPos));
  if (b->position != readPos) b->seekTo(readPos);
  const int32_t got = b->readUpTo(buffer, want);
  if (got <= 0) throw VyxException(VYX_ERR_EOF);
  if (b->h.compression == kRunLength) runs.feed(static_cast<const uint8_t*>(buffer), static_cast<size_t>(got));
  readPos += static_cast<uint32_t>(got);
  return got;
}

// The first write: the file header, the information header and the colour
// table, from the page's tags.
void BmpPage::writeHead() {
  BmpDoc* b = d();
  const int64_t samples = vyxfmt::TagNumber(tags, TAG_SAMPLESPERPIXEL, 1);
  const int64_t bitsPerSample = vyxfmt::TagNumber(tags, TAG_BITSPERSAMPLE, 1);
  const int64_t bits = samples * bitsPerSample;
  const int64_t width = vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0),
                height = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
  // Bitmaps hold 1 to 8 bits of one sample, or three or four 8-bit samples;
  // another depth would be stored as a form readers take for something else.
  const bool colour = bitsPerSample == 8 && (samples == 3 || samples == 4);
  if (!colour && (samples != 1 || bits < 1 || bits > 8)) throw VyxException(ERR_BMPDEPTH);
  if (width < 0 || width > INT32_MAX || height < 0 || height > INT32_MAX) throw VyxException(VYX_ERR_BADFORMAT);
  const int64_t compressionTag = vyxfmt::TagNumber(tags, TAG_COMPRESSION, kUncompressed);
  uint32_t compression = 0;
  if (compressionTag == kRunLength) {
    // Run-length coding exists for 8 (1) and 4 bits (2) only.
    if (bits != 8 && bits != 4) throw VyxException(ERR_BMPCOLOURS);
    compression = bits == 8 ? 1 : 2;
  }
  auto perMetre = [&](int32_t tag) {
    uint32_t n = 72, den = 1;
    if (!vyxfmt::TagRational(tags, tag, &n, &den) || den == 0) n = 72, den = 1;
    return static_cast<uint32_t>(int64_t{n} * 3937 / den / 100);
  };
  const uint32_t colours = colour ? 0 : 1u << bits;
  const int64_t photometric = vyxfmt::TagNumber(tags, TAG_PHOTOMETRICINTERPRETATION, 0);
  BmpHeader& h = b->h;
  h = BmpHeader{};
  h.kind = 1;
  h.width = width;
  h.height = height;
  h.compression = compressionTag == kRunLength ? kRunLength : kUncompressed;
  h.bits = static_cast<int32_t>(bits);
  h.samples = static_cast<int32_t>(samples);
  h.colours = colours;
  if (photometric == 0 || photometric == 1) {
    for (uint32_t i = 0; i < colours; ++i) {
      const uint32_t level = colours > 1 ? i * 255 / (colours - 1) : 255;
      h.table[i][0] = h.table[i][1] = h.table[i][2] = static_cast<uint8_t>(photometric == 0 ? 255 - level : level);
    }
  } else if (colours > 0) {
    const std::vector<uint32_t> map = vyxfmt::TagNumbers(tags, TAG_COLORMAP);
    const size_t each = map.size() / 3;
    for (uint32_t i = 0; i < colours && i < each; ++i)
      for (uint32_t c = 0; c < 3; ++c) h.table[i][c] = static_cast<uint8_t>(map[c * each + i] >> 8);
  }
  std::vector<uint8_t> out;
  b->dataOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * colours;
  out.insert(out.end(), {'B', 'M'});
  putBmp32(out, b->dataOffset);
  putBmp32(out, 0);
  putBmp32(out, b->dataOffset);
  putBmp32(out, kInfoHeaderBytes);
  putBmp32(out, static_cast<uint32_t>(width));
  putBmp32(out, static_cast<uint32_t>(height));
  putBmp16(out, 1);
  putBmp16(out, static_cast<uint32_t>(bits));
  putBmp32(out, compression);
  putBmp32(out, 0);
  putBmp32(out, perMetre(TAG_XRESOLUTION));
  putBmp32(out, perMetre(TAG_YRESOLUTION));
  putBmp32(out, colours);
  putBmp32(out, 0);
  for (uint32_t i = 0; i < colours; ++i) out.insert(out.end(), {h.table[i][2], h.table[i][1], h.table[i][0], 0});
  b->writeAt(0, out.data(), out.size());
  uint32_t xn = 72, xd = 1, yn = 72, yd = 1;
  if (vyxfmt::TagRational(tags, TAG_XRESOLUTION, &xn, &xd) && xd) h.xres = xn / xd;
  if (vyxfmt::TagRational(tags, TAG_YRESOLUTION, &yn, &yd) && yd) h.yres = yn / yd;
  b->imageBytes = RowBytes(h) * static_cast<uint64_t>(height);
  writePos = b->dataOffset;
  written = 0;
  headWritten = true;
}

int32_t BmpPage::write(const void* buffer, int32_t size) {
  if (!headWritten) writeHead();
  if (size == 0) return 0;
  if (uint64_t{writePos} + static_cast<uint32_t>(size) > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOWRITE);
  d()->writeAt(writePos, buffer, static_cast<size_t>(size));
  writePos += static_cast<uint32_t>(size);
  written += static_cast<uint32_t>(size);
  return size;
}

// Both the writing and the reading position go back to the data offset.
int32_t BmpPage::reset() {
  writePos = d()->dataOffset;
  written = 0;
  readPos = d()->dataOffset;
  runs = RunLengthEnd(d()->h.bits == 4, static_cast<uint64_t>(d()->h.height));
  return 0;
}

int32_t BmpPage::finish() {
  if (!headWritten) return 0;
  BmpDoc* b = d();
  b->writeFileHeader(std::max(writePos, b->dataOffset));
  b->pageWritten = true;
  b->size = std::max(writePos, b->dataOffset);
  return 0;
}

}  // namespace fmtbmp
