// The CALS and CMP documents and their page: the header checked at the
// open, the page tags read from it, the Group 4 data handed out through the
// read buffer, and the header and the data written.
#include <algorithm>
#include <cstring>
#include <string>

#include "cals.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtcals {

using vyxfmt::VyxException;

namespace {

uint16_t calsLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// `value` as exactly `digits` decimal digits: leading zeros, or the lowest
// digits of a longer number.
std::string calsDigits(uint64_t value, int digits) {
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value /= 10) out[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  return out;
}

// The number made of the digits among `count` bytes (other bytes skipped).
int64_t calsDigitsIn(const uint8_t* p, int count) {
  int64_t n = 0;
  for (int i = 0; i < count; ++i)
    if (p[i] >= '0' && p[i] <= '9') n = n * 10 + (p[i] - '0');
  return n;
}

// The number at the start of `p` (blanks before it skipped), at most nine digits.
int64_t calsNumberAt(const uint8_t* p, int count) {
  int i = 0;
  while (i < count && p[i] == ' ') ++i;
  int64_t n = 0;
  for (int k = 0; i < count && k < 9 && p[i] >= '0' && p[i] <= '9'; ++i, ++k) n = n * 10 + (p[i] - '0');
  return n;
}

// A tag of a page to write, made anew with the tag library's fixed flag.
void calsFixedTag(VyxtTagSet* set, int32_t tag, int32_t type, int32_t value, bool withValue = true) {
  VyxtItem* item = vyxfmt::NewItem(set, tag, type, 1);
  if (withValue && VyxtItemSetLong(item, value) < 0) throw VyxException(VYX_ERR_NOMEMORY);
}

}  // namespace

void FaxBlockEnd::feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (lsbFirst_) {
      b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
      b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
      b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    }
    window_ = window_ << 8 | b;
    ++bytes_;
    if (b) {
      tail_ = window_;
      tailBytes_ = bytes_;
    }
  }
}

bool FaxBlockEnd::ended() const {
  if (tail_ == 0) return false;
  // The data's last 1 bit closes the second EOL; 23 bits before it lie the
  // first EOL's zeros and 1.
  const int last = __builtin_ctzll(tail_);
  return static_cast<uint64_t>(last) + 24 <= 8 * std::min<uint64_t>(tailBytes_, 8) &&
         ((tail_ >> last) & 0xFFFFFF) == 0x001001;
}

bool CmpHeaderValid(const uint8_t* h) {
  const int32_t width = calsLe16(h + 12), height = calsLe16(h + 14);
  return h[0] == 16 && h[1] == 0 && width >= 1 && width <= kCmpMaxSide && height >= 1 && height <= kCmpMaxSide;
}

// ---------------------------------------------------------------------------
// The document.

bool RasterDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) { return vyxfmt::MayCreateOwnFormat(t); }

int32_t RasterDoc::created() {
  buffer.assign(kReadBufferBytes, 0);
  fill = 0;
  createdHere = true;
  pageWritten = false;
  return 0;
}

int32_t RasterDoc::readStructure() {
  buffer.assign(kReadBufferBytes, 0);
  fill = 0;
  createdHere = false;
  pageWritten = false;
  size = static_cast<uint32_t>(seek(0, 2));
  seekTo(0);
  if (ThisKind().cmp) {
    uint8_t h[kCmpHeaderBytes];
    if (size < kCmpHeaderBytes) return VYX_ERR_BADFORMAT;
    if (readUpTo(h, sizeof h) < static_cast<int32_t>(sizeof h)) return VYX_ERR_EOF;
    if (!CmpHeaderValid(h)) return VYX_ERR_BADFORMAT;
  } else {
    char key[9];
    if (size < sizeof key) return VYX_ERR_BADFORMAT;
    if (readUpTo(key, sizeof key) < static_cast<int32_t>(sizeof key)) return VYX_ERR_EOF;
    // "scrdocid:" is a misspelling that some writers made; it is taken as well.
    if (std::memcmp(key, "srcdocid:", 9) != 0 && std::memcmp(key, "scrdocid:", 9) != 0) return VYX_ERR_BADFORMAT;
  }
  seekTo(0);
  return 0;
}

VyxIFPage* RasterDoc::newPage() { return new RasterPage; }

// ---------------------------------------------------------------------------
// Reading.

// The CALS records: the size from "rpelcnt: ", the rotation from
// "rorient: ", the raster type from "rtype: ". "rdensty: " is not read; the
// resolution is 300 dots per inch.
void RasterPage::readCalsHeader() {
  RasterDoc* b = d();
  b->seekTo(0);
  const int32_t got = b->readUpTo(b->buffer.data(), kReadBufferBytes);
  b->fill = 0;  // the buffer holds the header, not data
  if (got < 128) throw VyxException(VYX_ERR_BADFORMAT);
  int64_t width = 0, height = 0;
  uint32_t orientation = 1;
  for (int32_t r = 0; r < 16 && (r + 1) * 128 <= got; ++r) {
    const uint8_t* rec = b->buffer.data() + r * 128;
    if (std::memcmp(rec, "rpelcnt: ", 9) == 0) {
      width = calsDigitsIn(rec + 9, 6);
      height = calsDigitsIn(rec + 16, 6);
    } else if (std::memcmp(rec, "rorient: ", 9) == 0) {
      const int64_t rotation = calsNumberAt(rec + 9, 128 - 9);
      orientation = rotation == 90 ? 2 : rotation == 180 ? 3 : rotation == 270 ? 4 : 1;
    } else if (std::memcmp(rec, "rtype: ", 7) == 0) {
      if (rec[7] != '1') throw VyxException(VYX_ERR_BADFORMAT);
    }
  }
  if (width < 1 || height < 1) throw VyxException(VYX_ERR_BADFORMAT);
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  vyxfmt::PutRational(tags, TAG_XRESOLUTION, 300, 1);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, static_cast<uint32_t>(width));
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, static_cast<uint32_t>(height));
  vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, orientation);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 4);
  dataStart = kCalsHeaderBytes;
}

void RasterPage::readHeader() {
  RasterDoc* b = d();
  if (ThisKind().cmp) {
    uint8_t h[kCmpHeaderBytes];
    b->seekTo(0);
    if (b->readUpTo(h, sizeof h) < static_cast<int32_t>(sizeof h)) throw VyxException(VYX_ERR_EOF);
    vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
    vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
    vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
    vyxfmt::PutValue(tags, TAG_FILLORDER, VYXT_SHORT, 2);
    vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, calsLe16(h + 12));
    vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, calsLe16(h + 14));
    vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 4);
    dataStart = kCmpHeaderBytes;
  } else {
    readCalsHeader();
  }
  b->fill = 0;
  readPos = dataStart;
  handedOut = FaxBlockEnd(ThisKind().cmp);
  // Each Group 4 line takes at least one bit: more lines than the data has
  // bits is a header that is no picture's.
  const uint64_t dataBytes = b->size > dataStart ? b->size - dataStart : 0;
  if (static_cast<uint64_t>(vyxfmt::TagNumber(tags, 257, 0)) > 8 * dataBytes) throw VyxException(VYX_ERR_BADFORMAT);
}

int32_t RasterPage::open(int32_t index, int32_t openMode) {
  if (index > 1) throw VyxException(VYX_ERR_PAGERANGE);
  if ((openMode & 7) == 0) {
    readHeader();
    return 0;
  }
  makeWriteTags();
  writePos = 0;
  return 0;
}

// The data as stored, through the read buffer. Data whose end-of-facsimile-
// block has not come when the file ends was cut: its end is VYX_ERR_EOF.
int32_t RasterPage::read(void* out, int32_t size) {
  RasterDoc* b = d();
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  if (size == 0) return 0;
  if (readPos >= b->size) throw VyxException(handedOut.ended() ? VYX_ERR_ENDZONE : VYX_ERR_EOF);
  auto* to = static_cast<uint8_t*>(out);
  int32_t done = 0;
  while (done < size && readPos < b->size) {
    const bool inBuffer = b->fill > 0 && readPos >= b->bufferStart &&
                          readPos < b->bufferStart + static_cast<uint32_t>(b->fill);
    if (!inBuffer) {
      // Refill from the data position.
      if (b->position != readPos) b->seekTo(readPos);
      b->bufferStart = readPos;
      b->fill = b->readUpTo(b->buffer.data(), kReadBufferBytes);
      if (b->fill <= 0) {
        b->fill = 0;
        break;
      }
    }
    const uint32_t at = readPos - b->bufferStart;
    const int32_t n = std::min(size - done, b->fill - static_cast<int32_t>(at));
    std::memcpy(to + done, b->buffer.data() + at, static_cast<size_t>(n));
    done += n;
    readPos += static_cast<uint32_t>(n);
  }
  if (done == 0) throw VyxException(handedOut.ended() ? VYX_ERR_ENDZONE : VYX_ERR_EOF);
  handedOut.feed(to, static_cast<size_t>(done));
  return done;
}

// Reading starts again after the header, read anew; a page being written is
// left as it is.
int32_t RasterPage::reset() {
  if ((mode & 7) == 0) readHeader();
  return 0;
}

// ---------------------------------------------------------------------------
// Writing.

void RasterPage::makeWriteTags() {
  calsFixedTag(tags, TAG_IMAGEWIDTH, VYXT_LONG, 2544);
  calsFixedTag(tags, TAG_IMAGELENGTH, VYXT_LONG, 0);
  calsFixedTag(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  calsFixedTag(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  calsFixedTag(tags, TAG_COMPRESSION, VYXT_SHORT, 4);
  calsFixedTag(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  if (!VyxtSetFind(tags, TAG_COLORMAP)) calsFixedTag(tags, TAG_COLORMAP, VYXT_SHORT, 0, false);
  // The header's rotation and resolution come from Orientation and
  // XResolution: the page offers them, so that a packaging filter, which
  // fills only the tags a page has, hands them over.
  if (!VyxtSetFind(tags, TAG_ORIENTATION)) vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, 1);
  if (!VyxtSetFind(tags, TAG_XRESOLUTION)) vyxfmt::PutRational(tags, TAG_XRESOLUTION, 300, 1);
  const char* software = ThisKind().software;
  VyxtItem* item = vyxfmt::PutItem(tags, 305, VYXT_ASCII);
  if (VyxtItemWrite(item, 0, VYXT_ASCII, static_cast<int32_t>(std::strlen(software) + 1), software) < 0)
    throw VyxException(VYX_ERR_NOMEMORY);
}

// The 16 records of the CALS header from the page tags.
std::vector<uint8_t> RasterPage::calsHeader() {
  const int64_t orientation = vyxfmt::TagNumber(tags, TAG_ORIENTATION, 1);
  const int64_t rotation = ((orientation - 1) & 3) * 90;
  const auto width = static_cast<uint64_t>(std::max<int64_t>(0, vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0)));
  const auto height = static_cast<uint64_t>(std::max<int64_t>(0, vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0)));
  // The resolution rounded up; without one, or with a denominator of 0
  // (which would divide by zero), the default 300.
  uint32_t numerator = 300, denominator = 1;
  if (!vyxfmt::TagRational(tags, TAG_XRESOLUTION, &numerator, &denominator) || denominator == 0)
    numerator = 300, denominator = 1;
  const uint64_t dpi = (uint64_t{numerator} + denominator - 1) / denominator;
  const std::string records[] = {"srcdocid: NONE",
                                 "dstdocid: NONE",
                                 "txtfilid: NONE",
                                 "figid: NONE",
                                 "srcgph: NONE",
                                 "doccls: NONE",
                                 "rtype: 1",
                                 "rorient: " + calsDigits(static_cast<uint64_t>(rotation), 3) + ",270",
                                 "rpelcnt: " + calsDigits(width, 6) + "," + calsDigits(height, 6),
                                 "rdensty: " + calsDigits(dpi, 4),
                                 "notes: NONE"};
  std::vector<uint8_t> out(kCalsHeaderBytes, ' ');
  size_t r = 0;
  for (const std::string& text : records) std::memcpy(out.data() + 128 * r++, text.data(), text.size());
  return out;
}

// The binary CMP header that the reader takes: 16, 0, ten zero bytes, the
// width and the height.
std::vector<uint8_t> RasterPage::cmpHeader() {
  const int64_t width = vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0),
                height = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
  if (width < 1 || width > kCmpMaxSide) throw VyxException(ERR_WIDTHTOOLARGE);
  if (height < 1 || height > kCmpMaxSide) throw VyxException(ERR_LENGTHTOOLARGE);
  std::vector<uint8_t> out(kCmpHeaderBytes, 0);
  out[0] = 16;
  out[12] = static_cast<uint8_t>(width), out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height), out[15] = static_cast<uint8_t>(height >> 8);
  return out;
}

int32_t RasterPage::write(const void* data, int32_t size) {
  RasterDoc* b = d();
  if (b->position != writePos) b->seekTo(writePos);
  if (writePos == 0) {
    const std::vector<uint8_t> head = ThisKind().cmp ? cmpHeader() : calsHeader();
    b->write(head.data(), static_cast<int32_t>(head.size()));
    writePos = static_cast<uint32_t>(head.size());
    headWritten = true;
  }
  if (uint64_t{writePos} + static_cast<uint32_t>(size) > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOWRITE);
  const auto* from = static_cast<const uint8_t*>(data);
  for (int32_t done = 0; done < size;) {
    const int32_t n = std::min(size - done, kWritePieceBytes);
    b->write(from + done, n);
    done += n;
    writePos += static_cast<uint32_t>(n);
  }
  highest = std::max(highest, writePos);
  return size;
}

// A created document has its page once the page's header is in the file.
int32_t RasterPage::finish() {
  if (!(mode & 7) || !headWritten) return 0;
  RasterDoc* b = d();
  b->pageWritten = true;
  b->size = std::max(b->size, highest);
  if (!ThisKind().cmp) b->seekTo(0);
  return 0;
}

}  // namespace fmtcals
