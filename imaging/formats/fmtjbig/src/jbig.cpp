// JBIG documents and their page: the bi-level image header read and
// checked, the page's tags from it, the whole file handed out, and a written
// entity's width and height put into its header at the close.
#include <algorithm>

#include "jbig.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtjbig {

using vyxfmt::VyxException;

namespace {

uint32_t jbigBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Marker codes after ESC (0xFF), and the header's option bits that tell a
// private resolution-reduction table of 1728 bytes follows it.
constexpr uint8_t kEsc = 0xFF, kStuff = 0x00, kSdnorm = 0x02, kSdrst = 0x03, kNewlen = 0x05, kAtmove = 0x06,
                  kComment = 0x07;
constexpr uint8_t kDpon = 0x04, kDppriv = 0x02, kDplast = 0x01;

// The stripe data entities of an entity of `height` lines: its stripes are
// counted in the lowest resolution layer (the height halved once per layer,
// rounded up), one entity per stripe, layer and plane.
uint64_t stripeEntities(const JbigHeader& h, uint64_t height) {
  const uint64_t lowest = (height + (uint64_t{1} << h.d) - 1) >> h.d;
  return (lowest + h.stripe - 1) / h.stripe * (uint64_t{h.d} - h.dl + 1) * h.planes;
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

void EntityEnd::headerDone() {
  JbigHeader h;
  if (!h.read(header_) || h.stripe == 0) {
    damaged_ = true;
    return;
  }
  height_ = h.height;
  stripes_ = stripeEntities(h, height_);
  if ((h.options & (kDpon | kDppriv | kDplast)) == (kDpon | kDppriv)) {
    skip_ = 1728;
    state_ = kTable;
  } else {
    state_ = kData;
  }
}

void EntityEnd::feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && !damaged_; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case kHeader:
        header_[got_++] = b;
        if (got_ == kHeaderBytes) headerDone();
        break;
      case kTable:
      case kSkip:
        if (--skip_ == 0) state_ = kData;
        break;
      case kData:
        if (b == kEsc) state_ = kEscape;
        break;
      case kEscape:
        state_ = kData;
        if (b == kStuff) break;
        if (b == kSdnorm || b == kSdrst) {
          ++ended_;
        } else if (b == kNewlen) {
          got_ = number_ = 0;
          state_ = kNewLength;
        } else if (b == kAtmove) {
          skip_ = 6;
          state_ = kSkip;
        } else if (b == kComment) {
          got_ = number_ = 0;
          state_ = kCommentLength;
        } else {
          damaged_ = true;  // ABORT (0x04), RESERVE (0x01) or no marker at all
        }
        break;
      case kNewLength:
      case kCommentLength:
        number_ = number_ << 8 | b;
        if (++got_ < 4) break;
        if (state_ == kCommentLength) {
          skip_ = number_;
          state_ = skip_ ? kSkip : kData;
        } else {
          // The entity turns out shorter: fewer stripes to come.
          if (number_ > height_) {
            damaged_ = true;
            break;
          }
          JbigHeader h;
          h.read(header_);
          height_ = number_;
          stripes_ = stripeEntities(h, height_);
          state_ = kData;
        }
        break;
    }
  }
}

int32_t EntityEnd::verdict() const {
  if (damaged_) return VYX_ERR_BADFORMAT;
  return state_ != kHeader && ended_ >= stripes_ ? 0 : VYX_ERR_EOF;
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
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, h.planes == 1 ? 0 : 1);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, h.planes);
  vyxfmt::PutRational(tags, TAG_XRESOLUTION, x, 1);
  vyxfmt::PutRational(tags, TAG_YRESOLUTION, y, 1);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, h.width);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, h.height);
  vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, kJbig);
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
    entity = EntityEnd{};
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

// The whole file. At its end, an entity that is not whole answers its
// damage instead of the end of the data.
int32_t JbigPage::read(void* buffer, int32_t size) {
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  int32_t got = 0;
  try {
    got = d()->readOn(&readPos, buffer, size);
  } catch (const VyxException& e) {
    if (e.code() == VYX_ERR_ENDZONE)
      if (const int32_t damage = entity.verdict(); damage < 0) throw VyxException(damage);
    throw;
  }
  entity.feed(static_cast<const uint8_t*>(buffer), static_cast<size_t>(got));
  return got;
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
  entity = EntityEnd{};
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
    put(4, vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, j->header.width));
    put(8, vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, j->header.height));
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
