// TIFF pages opened for reading: the IFD's tags, their checks and
// completions, and the stored data handed out strip by strip.
#include <algorithm>
#include <cstring>
#include <span>

#include "qorb/tagnames.h"
#include "tiff.h"

namespace fmttiff {

using vyxfmt::VyxException;

namespace {

// Tags whose data is always read, whatever its type or size.
bool alwaysRead(uint16_t tag) {
  return tag == TAG_STRIPOFFSETS || tag == TAG_STRIPBYTECOUNTS || tag == TAG_TILEOFFSETS || tag == TAG_TILEBYTECOUNTS ||
         tag == TAG_JPEGTABLES || tag == TAG_JBIGOPTIONS;
}

// The arrays the reader follows or hands on by offset: strip and tile
// offsets and byte counts, the colour map, sub-IFDs, JPEG tables and the
// leading data of tag 34750. Their data must lie wholly in the file: zeros
// read in their place would send the reader to data that is not there.
bool followedArray(uint16_t tag) {
  switch (tag) {
    case TAG_STRIPOFFSETS:
    case TAG_STRIPBYTECOUNTS:
    case TAG_COLORMAP:
    case TAG_TILEOFFSETS:
    case TAG_TILEBYTECOUNTS:
    case TAG_SUBIFDS:
    case TAG_JPEGTABLES:
    case TAG_JPEGQTABLES:
    case TAG_JPEGDCTABLES:
    case TAG_JPEGACTABLES:
    case TAG_JBIGOPTIONS:
      return true;
    default:
      return false;
  }
}

// Strip and tile offsets and byte counts can only be SHORT or LONG values.
bool stripTable(uint16_t tag) {
  return tag == TAG_STRIPOFFSETS || tag == TAG_STRIPBYTECOUNTS || tag == TAG_TILEOFFSETS || tag == TAG_TILEBYTECOUNTS;
}

bool has(VyxtTagSet* set, int32_t tag) { return VyxtSetFind(set, tag) != nullptr; }

int64_t value(VyxtTagSet* set, int32_t tag, int64_t fallback, int32_t index = 0) {
  VyxtItem* i = VyxtSetFind(set, tag);
  uint32_t v = 0;
  // No such element (or no number): the read is refused.
  if (!i || VyxtItemRead(i, index, VYXT_LONG, 1, &v) < 0) return fallback;
  const int32_t type = VyxtItemType(i);
  if (type == VYXT_SLONG || type == VYXT_SSHORT || type == VYXT_SBYTE) return static_cast<int32_t>(v);
  return v;
}

std::vector<uint32_t> values(VyxtTagSet* set, int32_t tag) {
  std::vector<uint32_t> out;
  VyxtItem* i = VyxtSetFind(set, tag);
  if (!i || (VyxtItemFlags(i) & VYXT_INFILE)) return out;
  const int32_t n = VyxtItemCount(i);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  if (VyxtItemRead(i, 0, VYXT_LONG, n, out.data()) < 0) out.clear();
  return out;
}

// Sets a tag the reader completes or mends on a page read from its file.
void completeLong(VyxtTagSet* set, int32_t tag, int32_t type, int64_t v) {
  check(VyxtItemSetLong(put(set, tag, type, 3), static_cast<int32_t>(v)));
}

void setElement(VyxtTagSet* set, int32_t tag, int32_t index, uint32_t v) {
  check(VyxtItemWrite(put(set, tag, VYXT_LONG, 3), index, VYXT_LONG, 1, &v));
}

}  // namespace

TiffDoc* TiffPage::d() { return static_cast<TiffDoc*>(doc); }

void TiffPage::readEntries(int32_t index) {
  TiffDoc* t = d();
  t->readChain(index);
  if (index < 1 || index > t->knownPages()) throw VyxException(VYX_ERR_PARAM);
  const uint32_t at = t->ifdOffset(index);
  const uint16_t count = t->ifdEntries(index);
  // The IFD (and the values after it) from the block the walk over the
  // chain kept, where it kept one.
  t->restoreBlock(index, at);
  std::vector<uint8_t> raw(size_t{count} * 12 + 4, 0);
  t->readAt(at + 2, raw.data(), static_cast<int32_t>(raw.size()));
  entries.clear();
  entries.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + size_t{i} * 12;
    Entry e{};
    e.tag = t->u16(p);
    e.type = t->u16(p + 2);
    e.count = t->u32(p + 4);
    e.value = t->u32(p + 8);
    std::memcpy(e.raw, p + 8, 4);
    entries.push_back(e);
  }
}

void TiffPage::addItems(int32_t openMode) {
  TiffDoc* t = d();
  const int64_t limit = t->maxTagData();
  const bool asStored = (openMode & 8) != 0;
  for (const Entry& stored : entries) {
    Entry e = stored;
    if (e.type == VYXT_UNDEFINED) e.type = VYXT_BYTE;
    if (e.tag < 254 || e.type == 0) continue;
    uint64_t bytes = uint64_t{e.count} * typeSize(e.type);
    if (bytes > 0xFFFFFFFFu) {
      if (e.tag < 32768) throw VyxException(VYX_ERR_NOMEMORY);
      e.count = 0;
      bytes = 0;
    }
    if (stripTable(e.tag) && e.count > 0 && e.type != VYXT_SHORT && e.type != VYXT_LONG)
      throw VyxException(VYX_ERR_BADFORMAT);
    if (followedArray(e.tag) && bytes > 4 && uint64_t{e.value} + bytes > t->size) throw VyxException(VYX_ERR_BADFORMAT);
    if (!asStored && (e.tag == TAG_XRESOLUTION || e.tag == TAG_YRESOLUTION) && e.type == VYXT_LONG && e.count == 2) {
      e.type = VYXT_RATIONAL;
      e.count = 1;
    }
    // The data of a large value, or of a type above 5, stays in the file:
    // the item holds its offset.
    const bool inFile = !alwaysRead(e.tag) && (e.type > 5 || bytes > static_cast<uint64_t>(limit));
    VyxtItem* item = VyxtItemCreate(e.tag, e.type, inFile ? 3 | VYXT_INFILE : 3);
    if (!item) throw VyxException(VYX_ERR_NOMEMORY);
    const int32_t added = VyxtSetAdd(tags, item);
    if (added < 0) {
      VyxtItemDestroy(item);
      throw VyxException(added);
    }
    if (inFile) {
      check(VyxtItemSetAddress(item, static_cast<intptr_t>(e.value)));
      continue;
    }
    // Data read in must lie in the file for the most part: a count that
    // claims more bytes than the whole file holds is damage, not data (the
    // followed arrays above must lie in it wholly).
    if (bytes > 4 && bytes > t->size) throw VyxException(VYX_ERR_BADFORMAT);
    // Most values take a few bytes: those stay on the stack.
    uint8_t small[8] = {};
    std::vector<uint8_t> large;
    if (bytes > sizeof small) large.resize(static_cast<size_t>(bytes), 0);
    const std::span<uint8_t> data =
        bytes > sizeof small ? std::span<uint8_t>(large) : std::span<uint8_t>(small, static_cast<size_t>(bytes));
    if (bytes == 0) {
      // an empty entry: the item stays without data
    } else if (bytes <= 4) {
      std::memcpy(data.data(), e.raw, static_cast<size_t>(bytes));
    } else {
      const uint32_t room = e.value < t->size ? t->size - e.value : 0;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(bytes, room));
      if (want) t->readAt(e.value, data.data(), static_cast<int32_t>(want));  // the rest reads as zeros
    }
    // Numbers to host order.
    const uint32_t unit = e.type == VYXT_RATIONAL || e.type == VYXT_SRATIONAL ? 4 : typeSize(e.type);
    if (unit == 2 || unit == 4) {
      for (size_t at = 0; at + unit <= data.size(); at += unit) {
        const uint32_t v = unit == 2 ? t->u16(&data[at]) : t->u32(&data[at]);
        std::memcpy(&data[at], &v, unit);  // host order is little-endian
      }
    } else if (unit == 8 && t->bigEndian) {
      for (size_t at = 0; at + 8 <= data.size(); at += 8) std::reverse(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + 8));
    }
    if (!asStored && e.type == VYXT_RATIONAL && (e.tag == TAG_XRESOLUTION || e.tag == TAG_YRESOLUTION) &&
        data.size() >= 8) {
      uint32_t den;
      std::memcpy(&den, &data[4], 4);
      if (den == 0) {
        const uint32_t fixed[2] = {200, 1};
        std::memcpy(data.data(), fixed, 8);
      }
    }
    uint32_t n = e.count;
    if (e.tag == TAG_BITSPERSAMPLE && e.type == VYXT_SHORT && n > 1) {
      bool same = true;
      for (uint32_t i = 1; i < n; ++i) same = same && std::memcmp(&data[i * 2], &data[0], 2) == 0;
      if (same) n = 1;
    }
    if (n) check(VyxtItemWrite(item, 0, e.type, static_cast<int32_t>(n), data.data()));
  }
}

void TiffPage::complete() {
  TiffDoc* t = d();
  if (!has(tags, TAG_STRIPOFFSETS) && !has(tags, TAG_TILEOFFSETS)) throw VyxException(VYX_ERR_NOSTRIPS);
  for (int32_t tag : {TAG_BITSPERSAMPLE, TAG_SAMPLESPERPIXEL, TAG_COMPRESSION})
    if (!has(tags, tag)) completeLong(tags, tag, VYXT_SHORT, 1);
  const int64_t compression = value(tags, TAG_COMPRESSION, 1);
  const int64_t predictor = value(tags, TAG_PREDICTOR, 1);
  if ((compression == 8 || compression == 32946) && predictor != 1 && predictor != 2)
    throw VyxException(VYX_ERR_UNSUPPORTED);
  int64_t row = 0;
  const int64_t bits =
      value(tags, TAG_BITSPERSAMPLE, 1) * value(tags, TAG_SAMPLESPERPIXEL, 1) * value(tags, TAG_IMAGEWIDTH, 0);
  if (compression == 1) row = (bits + 7) / 8;
  if (compression == 32771) row = ((bits + 7) / 8 + 1) / 2 * 2;
  if (compression == 50001) row = ((bits + 7) / 8 + 3) / 4 * 4;
  std::vector<uint32_t> offsets = values(tags, TAG_STRIPOFFSETS);
  const bool tiles = offsets.empty() && has(tags, TAG_TILEOFFSETS);
  if (tiles) offsets = values(tags, TAG_TILEOFFSETS);
  std::vector<uint32_t> counts = values(tags, tiles ? TAG_TILEBYTECOUNTS : TAG_STRIPBYTECOUNTS);
  if (!has(tags, TAG_IMAGELENGTH) && row > 0 && !counts.empty())
    completeLong(tags, TAG_IMAGELENGTH, VYXT_LONG, counts[0] / row);
  const int64_t length = value(tags, TAG_IMAGELENGTH, 0);
  if (has(tags, TAG_ROWSPERSTRIP)) {
    const int64_t rows = value(tags, TAG_ROWSPERSTRIP, 0);
    if (rows < 0 || rows > length) completeLong(tags, TAG_ROWSPERSTRIP, VYXT_LONG, length);
  }
  const bool missing = !has(tags, TAG_STRIPBYTECOUNTS);
  if (!tiles && !offsets.empty() && (missing || counts.empty() || static_cast<int32_t>(counts[0]) <= 0)) {
    const int64_t rows = value(tags, TAG_ROWSPERSTRIP, 0);
    if (row > 0) {
      int64_t made = 0;
      if (rows >= 1 && rows <= 65534) made = row * rows;
      if (length >= 1 && length <= 65534) made = row * length;
      setElement(tags, TAG_STRIPBYTECOUNTS, 0, static_cast<uint32_t>(made));
    } else if (missing && offsets.size() > 1) {
      for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t end = i + 1 < offsets.size() ? offsets[i + 1] : t->size;
        setElement(tags, TAG_STRIPBYTECOUNTS, static_cast<int32_t>(i), end > offsets[i] ? end - offsets[i] : 0);
      }
    } else {
      setElement(tags, TAG_STRIPBYTECOUNTS, 0, t->size > offsets[0] ? t->size - offsets[0] : 0);
    }
    counts = values(tags, TAG_STRIPBYTECOUNTS);
  }
  firstStripCut = false;
  if (!tiles && !offsets.empty() && !counts.empty()) {
    uint64_t first = counts[0];
    const uint32_t start = offsets[0];
    // A first strip that begins past the end of the file has nothing in it.
    if (first > 0 && start >= t->size) throw VyxException(VYX_ERR_BADFORMAT);
    const bool pastEnd = uint64_t{start} + first > t->size;
    if (pastEnd) first = t->size - start;
    for (const uint32_t ifd : t->ifdOffsets())
      if (ifd > start && ifd < uint64_t{start} + first) first = ifd - start;
    // A count that runs past the file's end (whether cut there or at an IFD
    // inside it): its data is missing, and reading the page ends with an
    // error after what the file holds.
    firstStripCut = pastEnd;
    if (first != counts[0]) setElement(tags, TAG_STRIPBYTECOUNTS, 0, static_cast<uint32_t>(first));
  }
  // Rows as stored (uncompressed, not subsampled) that the strips' counts
  // (before any cut at the file's end) cannot hold: the header claims a
  // picture its data is not.
  if (row > 0 && !tiles && value(tags, TAG_PHOTOMETRICINTERPRETATION, 0) != 6) {
    uint64_t held = 0;
    for (uint32_t n : counts) held += n;
    if (static_cast<uint64_t>(row) * static_cast<uint64_t>(std::max<int64_t>(length, 0)) > held)
      throw VyxException(VYX_ERR_BADFORMAT);
  }
  if (has(tags, TAG_ORIENTATION)) {
    static const int32_t kOrientation[9] = {1, 1, 5, 3, 7, 6, 4, 8, 2};
    const int64_t o = value(tags, TAG_ORIENTATION, 1);
    completeLong(tags, TAG_ORIENTATION, VYXT_SHORT, o >= 1 && o <= 8 ? kOrientation[o] : 1);
  }
  if (value(tags, TAG_PHOTOMETRICINTERPRETATION, 0) == 3 && value(tags, TAG_BITSPERSAMPLE, 1) == 1 &&
      value(tags, TAG_SAMPLESPERPIXEL, 1) == 1)
    completeLong(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 1);
}

void TiffPage::buildSegments() {
  segments.clear();
  segment = 0;
  done = 0;
  if (VyxtItem* extra = VyxtSetFind(tags, TAG_JBIGOPTIONS)) {
    for (const Entry& e : entries)
      if (e.tag == TAG_JBIGOPTIONS) {
        // A size beyond 32 bits is taken as no data, as its item was.
        const uint64_t wide = uint64_t{e.count} * typeSize(e.type == VYXT_UNDEFINED ? VYXT_BYTE : e.type);
        const uint32_t bytes = wide > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(wide);
        if (bytes <= 4) {
          Segment s;
          s.literal.assign(e.raw, e.raw + bytes);
          segments.push_back(s);
        } else {
          segments.push_back({e.value, bytes, {}});
          inFile(segments.back(), false);
        }
      }
    (void)extra;
  }
  std::vector<uint32_t> offsets = values(tags, TAG_STRIPOFFSETS), counts = values(tags, TAG_STRIPBYTECOUNTS);
  const bool tiles = offsets.empty();
  if (tiles) {
    offsets = values(tags, TAG_TILEOFFSETS);
    counts = values(tags, TAG_TILEBYTECOUNTS);
  }
  const int64_t compression = value(tags, TAG_COMPRESSION, 1);
  const bool ojpeg = (compression == 6 || compression == 50015) && has(tags, 513);
  if (ojpeg) {
    // A stream that runs over the strips (written as one piece) is handed out
    // up to the first strip, which follows: nothing is handed out twice.
    const uint32_t start = static_cast<uint32_t>(value(tags, 513, 0));
    uint32_t length = static_cast<uint32_t>(value(tags, 514, 0));
    if (!offsets.empty() && offsets[0] >= start && offsets[0] - start < length) length = offsets[0] - start;
    segments.push_back({start, length, {}});
    inFile(segments.back(), false);
    if (offsets.size() > 1) {
      const int64_t h = has(tags, TAG_YCBCRSUBSAMPLING) ? value(tags, TAG_YCBCRSUBSAMPLING, 1)
                                                        : (value(tags, TAG_SAMPLESPERPIXEL, 1) == 1 ? 1 : 2);
      const int64_t width = value(tags, TAG_IMAGEWIDTH, 0);
      const int64_t mcus = (value(tags, TAG_ROWSPERSTRIP, 0) / 8) * ((width + 8 * h - 1) / (8 * h));
      Segment dri;
      dri.literal = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(mcus >> 8), static_cast<uint8_t>(mcus)};
      segments.push_back(dri);
    }
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (ojpeg && i > 0) {
      Segment rst;
      rst.literal = {0xFF, static_cast<uint8_t>(0xD0 + (i - 1) % 8)};
      segments.push_back(rst);
    }
    segments.push_back({offsets[i], i < counts.size() ? counts[i] : 0, {}});
    // The first strip may run past the end of the file (its byte count is
    // cut there when the page's tags are completed); nothing else may.
    const bool first = i == 0 && !tiles;
    inFile(segments.back(), first);
    if (first && firstStripCut) segments.back().cut = true;
  }
}

// A segment of file data that does not lie wholly in the file refuses the
// page, unless it may be cut: then the read ends with an error after what
// the file holds of it.
void TiffPage::inFile(Segment& s, bool mayBeCut) {
  const uint32_t size = d()->size;
  if (s.length == 0 || uint64_t{s.offset} + s.length <= size) return;
  if (!mayBeCut || s.offset >= size) throw VyxException(VYX_ERR_BADFORMAT);
  s.length = size - s.offset;
  s.cut = true;
}

int32_t TiffPage::reset() {
  segment = 0;
  done = 0;
  return 0;
}

int32_t TiffPage::read(void* buffer, int32_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  while (total < size && segment < segments.size()) {
    Segment& s = segments[segment];
    const uint32_t length = s.literal.empty() ? s.length : static_cast<uint32_t>(s.literal.size());
    if (done >= length) {
      if (s.cut) return total > 0 ? total : VYX_ERR_BADFORMAT;
      ++segment;
      done = 0;
      continue;
    }
    // What the caller's room takes of the segment, in one read.
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(length - done, static_cast<uint32_t>(size - total)));
    int32_t got = want;
    if (!s.literal.empty()) {
      std::memcpy(out + total, s.literal.data() + done, static_cast<size_t>(want));
    } else {
      got = d()->readAt(s.offset + done, out + total, want);
      if (got < want) {  // the file ends early
        s.length = done + static_cast<uint32_t>(std::max(got, 0));
        s.cut = true;
        got = std::max(got, 0);
      }
    }
    total += got;
    done += static_cast<uint32_t>(got);
  }
  if (total == 0 && size > 0) return VYX_ERR_ENDZONE;
  return total;
}

int32_t TiffPage::getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) {
  const int32_t flags = VyxtItemFlags(item);
  check(flags);
  if (!(flags & VYXT_INFILE)) return VyxtItemRead(item, first, type, count, buffer);
  intptr_t offset = 0;
  check(VyxtItemGetAddress(item, &offset));
  if (first < 0 || count < 0) return VYX_ERR_PARAM;
  const int32_t got = d()->readAt(static_cast<uint32_t>(offset) + static_cast<uint32_t>(first), buffer, count);
  return got == count ? 0 : VYX_ERR_SEEK;
}

}  // namespace fmttiff
