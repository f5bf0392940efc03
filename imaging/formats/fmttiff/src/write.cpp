// Writing TIFF pages: stored data in strips, the page's IFD and its place in
// the chain; deleting and moving pages by relinking their IFDs.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qorb/tagnames.h"
#include "tiff.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/profile.h"

namespace fmttiff {

using vyxfmt::VyxException;

namespace {

// A tag's first value as the page was given it: an item whose data is still
// in the file, or none, gives the fallback.
int64_t givenValue(VyxtTagSet* set, int32_t tag, int64_t fallback) {
  VyxtItem* i = VyxtSetFind(set, tag);
  if (!i || VyxtItemCount(i) <= 0 || (VyxtItemFlags(i) & VYXT_INFILE)) return fallback;
  uint32_t v = 0;
  if (VyxtItemRead(i, 0, VYXT_LONG, 1, &v) < 0) return fallback;
  return v;
}

void setLong(VyxtTagSet* set, int32_t tag, int32_t type, int64_t v) {
  check(VyxtItemSetLong(put(set, tag, type), static_cast<int32_t>(v)));
}

// "IFDBeforeData" of the library's settings, read once.
bool settingIfdBefore() {
  static const bool on = [] {
    char text[32] = {};
    GetPrivateProfileStringA("VYXIFTIF", "IFDBeforeData", "1", text, sizeof text, "VYXTOOLS.INI");
    return std::atoi(text) != 0;
  }();
  return on;
}

const char kSoftware[] = "VYXSCAN fmttiff 1.0";

}  // namespace

void TiffDoc::put16(uint8_t* p, uint16_t v) const {
  if (bigEndian) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

void TiffDoc::put32(uint8_t* p, uint32_t v) const {
  for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

bool TiffDoc::ifdBeforeData() const { return rave || settingIfdBefore(); }

void TiffDoc::writeAt(uint32_t offset, const void* data, int32_t count) {
  seekTo(offset);
  write(data, count);
}

uint32_t TiffDoc::pointerTo(int32_t page) {
  if (page <= 1) return 4;
  return ifdOffset(page - 1) + 2 + 12u * ifdEntries(page - 1);
}

void TiffDoc::relink(const std::vector<uint32_t>& offsets, const std::vector<uint16_t>& counts) {
  // The pointers of the chain as they stand and as they must be: the header's
  // and each page's next-IFD field. Only those that change are written, and
  // a failed write puts back the ones already written.
  struct Pointer {
    uint32_t at, before, after;
  };
  std::vector<Pointer> pointers;
  const int32_t n = knownPages();
  auto before = [&](uint32_t at) -> uint32_t {
    if (at == 4) return n > 0 ? ifdOffset(1) : 0;
    for (int32_t p = 1; p <= n; ++p)
      if (ifdOffset(p) + 2 + 12u * ifdEntries(p) == at) return p < n ? ifdOffset(p + 1) : 0;
    return 0;
  };
  auto want = [&](uint32_t at, uint32_t v) {
    const uint32_t old = before(at);
    if (old != v || v == 0) pointers.push_back({at, old, v});  // the chain's end is always written
  };
  want(4, offsets.empty() ? 0 : offsets[0]);
  for (size_t i = 0; i < offsets.size(); ++i) want(offsets[i] + 2 + 12u * counts[i], i + 1 < offsets.size() ? offsets[i + 1] : 0);
  size_t written = 0;
  try {
    for (; written < pointers.size(); ++written) {
      uint8_t b[4];
      put32(b, pointers[written].after);
      writeAt(pointers[written].at, b, 4);
    }
  } catch (...) {
    for (size_t k = 0; k < written; ++k) {
      try {
        uint8_t b[4];
        put32(b, pointers[k].before);
        writeAt(pointers[k].at, b, 4);
      } catch (...) {
      }
    }
    throw;
  }
  VyxtItem* o = findItem(tags, TAG_TIFFIFDOFFSETS);
  VyxtItem* c = findItem(tags, TAG_TIFFIFDENTRIES);
  check(VyxtItemSetCount(o, 1));
  check(VyxtItemSetCount(c, 1));
  if (!offsets.empty()) {
    check(VyxtItemWrite(o, 1, VYXT_LONG, static_cast<int32_t>(offsets.size()), offsets.data()));
    check(VyxtItemWrite(c, 1, VYXT_SHORT, static_cast<int32_t>(counts.size()), counts.data()));
  }
  chainComplete = true;
  changed = true;
}

int32_t TiffDoc::pageDelete(int32_t first, int32_t last) {
  readChain(INT_MAX);
  const int32_t n = knownPages();
  if (first < 1 || first > last || last > n) return VYX_ERR_PARAM;
  std::vector<uint32_t> offsets;
  std::vector<uint16_t> counts;
  for (int32_t p = 1; p <= n; ++p)
    if (p < first || p > last) {
      offsets.push_back(ifdOffset(p));
      counts.push_back(ifdEntries(p));
    }
  relink(offsets, counts);
  return 0;
}

int32_t TiffDoc::pageMove(int32_t first, int32_t last, int32_t destination) {
  readChain(INT_MAX);
  const int32_t n = knownPages();
  if (first < 1 || first > last || last > n || destination < 1 || destination > n + 1) return VYX_ERR_PARAM;
  if (destination == first || destination == last + 1) return 0;  // onto itself
  if (destination > first && destination <= last) return VYX_ERR_PARAM;
  std::vector<int32_t> order;
  for (int32_t p = 1; p <= n; ++p) {
    if (p == destination)
      for (int32_t q = first; q <= last; ++q) order.push_back(q);
    if (p < first || p > last) order.push_back(p);
  }
  if (destination == n + 1)
    for (int32_t q = first; q <= last; ++q) order.push_back(q);
  std::vector<uint32_t> offsets;
  std::vector<uint16_t> counts;
  for (int32_t p : order) {
    offsets.push_back(ifdOffset(p));
    counts.push_back(ifdEntries(p));
  }
  relink(offsets, counts);
  return 0;
}

int32_t TiffDoc::closed() {
  int32_t result = 0;
  if (compacted) {
    if (copiedPages) {
      // The copy, complete and closed, takes the document's name in one step;
      // the original stays until then.
      if (!MoveFileExA(tempName.c_str(), vyxfmt::Narrow(opened.name).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        result = vyxfmt::MapLastError(VYX_ERR_SYSTEM);
        DeleteFileA(tempName.c_str());
      }
    } else {
      // No pages left: the document is gone.
      const int32_t r = vyxfmt::IOUnlink(io, opened.name);
      if (r < 0) result = r;
    }
  } else if (createdHere && size <= 8) {
    // A file this document created and left with its header alone is removed.
    vyxfmt::IOUnlink(io, opened.name);
  }
  compacted = copiedPages = false;
  tempName.clear();
  createdHere = false;
  changed = false;
  return result;
}

void TiffPage::openForWriting(int32_t at, int32_t openMode) {
  TiffDoc* t = d();
  const int32_t kind = openMode & 7;
  t->readChain(kind == 2 ? at + 1 : at);
  const int32_t n = t->knownPages();
  if (at < 1) throw VyxException(VYX_ERR_PARAM);
  index = std::min(at, n + 1);
  mode = index > n ? 1 : kind;
  struct Initial {
    int32_t tag, type;
    bool hasValue;
    int32_t value;
  };
  static const Initial initial[] = {
      {TAG_COLORMAP, VYXT_SHORT, false, 0},
      {TAG_STRIPBYTECOUNTS, VYXT_LONG, false, 0},
      {TAG_STRIPOFFSETS, VYXT_LONG, false, 0},
      {TAG_ROWSPERSTRIP, VYXT_LONG, true, 0},
      {TAG_NEWSUBFILETYPE, VYXT_LONG, true, 0},
      {TAG_ORIENTATION, VYXT_SHORT, true, 1},
      {TAG_IMAGEWIDTH, VYXT_LONG, true, 2544},
      {TAG_IMAGELENGTH, VYXT_LONG, true, 0},
      {TAG_XRESOLUTION, VYXT_RATIONAL, true, 300},
      {TAG_YRESOLUTION, VYXT_RATIONAL, true, 300},
      {TAG_RESOLUTIONUNIT, VYXT_SHORT, true, 2},
      {TAG_SAMPLESPERPIXEL, VYXT_SHORT, true, 1},
      {TAG_BITSPERSAMPLE, VYXT_SHORT, true, 1},
      {TAG_COMPRESSION, VYXT_SHORT, true, 1},
      {TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, true, 0},
      {1792, VYXT_SHORT, true, 1},
      {TAG_PLANARCONFIGURATION, VYXT_SHORT, true, 1},
      {TAG_FILLORDER, VYXT_SHORT, true, 1},
      {TAG_T4OPTIONS, VYXT_SHORT, true, 0},
      {TAG_T6OPTIONS, VYXT_SHORT, true, 0},
  };
  for (const Initial& i : initial)
    if (i.hasValue)
      setLong(tags, i.tag, i.type, i.value);
    else
      put(tags, i.tag, i.type);
  check(VyxtItemWrite(put(tags, 305, VYXT_ASCII), 0, VYXT_ASCII, sizeof kSoftware, kSoftware));
  // What describes the page, empty until the chain gives it (a page read
  // from a file keeps its names, its description and its annotation list
  // when it is written again); an empty tag is not written.
  for (int32_t tag : {269, 270, 285}) put(tags, tag, VYXT_ASCII);
  put(tags, 34820, VYXT_BYTE);
  put(tags, TAG_JPEGTABLES, VYXT_BYTE);
  const uint16_t subsampling[2] = {2, 2};
  check(VyxtItemWrite(put(tags, TAG_YCBCRSUBSAMPLING, VYXT_SHORT), 0, VYXT_SHORT, 2, subsampling));
  const uint32_t reference[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
  check(VyxtItemWrite(put(tags, TAG_REFERENCEBLACKWHITE, VYXT_RATIONAL), 0, VYXT_RATIONAL, 6, reference));
  writePos = startSize = t->size;
}

// Nothing of the page is linked before its IFD is: the chain still ends at
// the last whole page, and the page's strips (and the gap or padding before
// them) are cut off the file's end.
int32_t TiffPage::discard() {
  d()->cutBack(startSize);
  return 0;
}

int32_t TiffPage::open(int32_t at, int32_t openMode) {
  if ((openMode & 7) != 0) {
    openForWriting(at, openMode);
    return 0;
  }
  readEntries(at);
  addItems(openMode);
  if (!(openMode & 8)) complete();
  // Nothing is changed yet: the items were made without the changed mark.
  index = at;
  opened = state();
  buildSegments();
  return 0;
}

const Entry* TiffPage::storedEntry(int32_t tag) const {
  for (const Entry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::vector<uint8_t> TiffPage::state(bool* marked) {
  std::vector<uint8_t> out;
  auto add32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (int32_t i = 0; VyxtItem* item = VyxtSetItem(tags, i); ++i) {
    const uint32_t flags = static_cast<uint32_t>(VyxtItemFlags(item));
    if (marked && (flags & VYXT_CHANGED)) *marked = true;
    const int32_t type = VyxtItemType(item), count = std::max(VyxtItemCount(item), 0);
    add32(static_cast<uint32_t>(VyxtItemTag(item)));
    add32(static_cast<uint32_t>(type));
    add32(flags & ~VYXT_CHANGED);
    add32(static_cast<uint32_t>(count));
    if (flags & VYXT_INFILE) {
      intptr_t offset = 0;
      VyxtItemGetAddress(item, &offset);
      add32(static_cast<uint32_t>(offset));
    } else if (count > 0) {
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(count) * typeSize(type));
      if (VyxtItemRead(item, 0, type, count, out.data() + at) < 0) out.resize(at);
    }
  }
  return out;
}

bool TiffPage::tagsChanged() {
  bool marked = false;
  const std::vector<uint8_t> now = state(&marked);
  return marked || now != opened;
}

void TiffPage::rewrite() {
  TiffDoc* t = d();
  // The tags go back into the file's form.
  if (!(mode & 8)) {
    static const int32_t kBack[9] = {1, 1, 8, 3, 6, 2, 5, 4, 7};
    if (VyxtSetFind(tags, TAG_ORIENTATION)) {
      const int64_t o = givenValue(tags, TAG_ORIENTATION, 1);
      setLong(tags, TAG_ORIENTATION, VYXT_SHORT, o >= 1 && o <= 8 ? kBack[o] : 1);
    }
  }
  const int64_t samples = givenValue(tags, TAG_SAMPLESPERPIXEL, 1);
  if (samples > 1 && VyxtItemCount(VyxtSetFind(tags, TAG_BITSPERSAMPLE)) == 1) {
    const std::vector<uint16_t> all(static_cast<size_t>(samples),
                                    static_cast<uint16_t>(givenValue(tags, TAG_BITSPERSAMPLE, 1)));
    check(VyxtItemWrite(put(tags, TAG_BITSPERSAMPLE, VYXT_SHORT), 0, VYXT_SHORT, static_cast<int32_t>(samples),
                        all.data()));
  }
  t->readChain(index + 1);
  const uint32_t old = t->ifdOffset(index);
  const uint16_t oldCount = t->ifdEntries(index);
  const uint32_t next = index + 1 <= t->knownPages() ? t->ifdOffset(index + 1) : 0;
  std::vector<Segment> inPlace;
  uint16_t count = 0;
  std::vector<uint8_t> ifd = ifdBytes(0, next, &count, &inPlace);
  // The IFD stays where it was when its entries fit there and no value
  // needs new room; otherwise it goes to the end of the file.
  uint32_t at = old;
  if (count > oldCount || ifd.size() > size_t{2} + 12u * count + 4) {
    at = t->size + (t->size & 1);
    inPlace.clear();
    ifd = ifdBytes(at, next, &count, &inPlace);
  }
  if (uint64_t{at} + ifd.size() > 0x7FFFFFFFu) throw VyxException(ERR_2GB);
  for (const Segment& v : inPlace) t->writeAt(v.offset, v.literal.data(), static_cast<int32_t>(v.literal.size()));
  if (at > t->size) {
    const uint8_t zero = 0;
    t->writeAt(t->size, &zero, 1);
  }
  t->writeAt(at, ifd.data(), static_cast<int32_t>(ifd.size()));
  if (at != old) {
    uint8_t link[4];
    t->put32(link, at);
    t->writeAt(t->pointerTo(index), link, 4);
  }
  check(VyxtItemWrite(findItem(t->tags, TAG_TIFFIFDOFFSETS), index, VYXT_LONG, 1, &at));
  check(VyxtItemWrite(findItem(t->tags, TAG_TIFFIFDENTRIES), index, VYXT_SHORT, 1, &count));
  t->changed = true;
}

void TiffPage::endStrip() {
  const uint32_t bytes = stripBytes;
  check(VyxtItemWrite(put(tags, TAG_STRIPBYTECOUNTS, VYXT_LONG), stripIndex, VYXT_LONG, 1, &bytes));
  ++stripIndex;
  stripBytes = 0;
  stripOpen = false;
}

int32_t TiffPage::write(const void* buffer, int32_t size) {
  if ((mode & 7) == 0) return VYX_ERR_PARAM;
  TiffDoc* t = d();
  t->seekTo(writePos);
  if (size == 0) {
    if (stripOpen) endStrip();
    return 0;
  }
  if (!stripOpen) {
    if (stripIndex == 0) {
      static const uint8_t zeros[512] = {};
      if (writePos & 1) t->write(zeros, 1);
      if (t->ifdBeforeData()) {
        gap = t->position;
        t->write(zeros, 512);
      }
    }
    const uint32_t offset = t->position;
    check(VyxtItemWrite(put(tags, TAG_STRIPOFFSETS, VYXT_LONG), stripIndex, VYXT_LONG, 1, &offset));
    stripOpen = true;
  }
  if (uint64_t{t->position} + static_cast<uint32_t>(size) > 0x7FFFFFFFu) return ERR_2GB;
  const int64_t compression = givenValue(tags, TAG_COMPRESSION, 1);
  if (!jpeg && total == 0 && (compression == 6 || compression == 50014 || compression == 50015)) jpeg = new vyxfmt::JpegScan;
  if (jpeg && jpeg->feed(static_cast<const uint8_t*>(buffer), static_cast<size_t>(size), t->position)) {
    uint32_t first = 0;
    check(VyxtItemRead(put(tags, TAG_STRIPOFFSETS, VYXT_LONG), 0, VYXT_LONG, 1, &first));
    setLong(tags, 513, VYXT_LONG, first);
    setLong(tags, 514, VYXT_LONG, 0);
  }
  t->write(buffer, size);
  stripBytes += static_cast<uint32_t>(size);
  total += static_cast<uint32_t>(size);
  writePos = t->position;
  return size;
}

std::vector<uint8_t> TiffPage::ifdBytes(uint32_t at, uint32_t next, uint16_t* entryCount, std::vector<Segment>* inPlace) {
  TiffDoc* t = d();
  const int64_t compression = givenValue(tags, TAG_COMPRESSION, 1),
                photometric = givenValue(tags, TAG_PHOTOMETRICINTERPRETATION, 0),
                samples = givenValue(tags, TAG_SAMPLESPERPIXEL, 1);
  std::vector<VyxtItem*> items;
  for (int32_t i = 0; VyxtItem* item = VyxtSetItem(tags, i); ++i) {
    const int32_t tag = VyxtItemTag(item);
    if (!(VyxtItemFlags(item) & VYXT_WRITTEN) || VyxtItemCount(item) <= 0) continue;
    if (tag == 1792 || tag < 254) continue;
    if (inPlace && storedEntry(tag)) {  // a stored tag of a rewritten page stays
      items.push_back(item);
      continue;
    }
    if (tag == TAG_COLORMAP && photometric != 3) continue;
    if (tag == TAG_FILLORDER && givenValue(tags, TAG_FILLORDER, 1) == 1 && !t->rave) continue;
    if (tag == TAG_PLANARCONFIGURATION && samples != 3) continue;
    if (tag == TAG_T4OPTIONS &&
        !((compression == 2 || compression == 3) && (givenValue(tags, TAG_T4OPTIONS, 0) != 0 || t->rave)))
      continue;
    if (tag == TAG_T6OPTIONS && !(compression == 4 && (givenValue(tags, TAG_T6OPTIONS, 0) != 0 || t->rave))) continue;
    if ((tag == TAG_YCBCRSUBSAMPLING || tag == TAG_REFERENCEBLACKWHITE) && !(compression == 7 && photometric == 6))
      continue;
    if (tag == TAG_YCBCRSUBSAMPLING && (VyxtItemCount(item) != 2 || [&] {
          uint16_t v[2] = {};
          VyxtItemRead(item, 0, VYXT_SHORT, 2, v);
          return v[1] == 0;
        }()))
      continue;
    if (tag == 32932 && VyxtSetFind(tags, 34820) && (VyxtItemFlags(VyxtSetFind(tags, 34820)) & VYXT_CHANGED)) continue;
    if (tag == 34820 && VyxtSetFind(tags, 32932) && !(VyxtItemFlags(item) & VYXT_CHANGED)) continue;
    if (VyxtItemFlags(item) & VYXT_INFILE) continue;
    items.push_back(item);
  }
  std::stable_sort(items.begin(), items.end(), [](VyxtItem* a, VyxtItem* b) { return VyxtItemTag(a) < VyxtItemTag(b); });
  const uint32_t n = static_cast<uint32_t>(items.size());
  std::vector<uint8_t> out(2 + 12 * n + 4, 0);
  t->put16(out.data(), static_cast<uint16_t>(n));
  for (uint32_t k = 0; k < n; ++k) {
    VyxtItem* item = items[k];
    const int32_t tag = VyxtItemTag(item);
    uint8_t* e = out.data() + 2 + 12 * k;
    if (VyxtItemFlags(item) & VYXT_INFILE) {
      // Data left in the file keeps its stored entry.
      const Entry* stored = storedEntry(tag);
      t->put16(e, stored->tag);
      t->put16(e + 2, stored->type);
      t->put32(e + 4, stored->count);
      std::memcpy(e + 8, stored->raw, 4);
      continue;
    }
    int32_t type = VyxtItemType(item);
    const int32_t count = VyxtItemCount(item);
    std::vector<uint8_t> data(static_cast<size_t>(count) * typeSize(type));
    check(VyxtItemRead(item, 0, type, count, data.data()));
    // Numbers in the file's order.
    const uint32_t unit = type == VYXT_RATIONAL || type == VYXT_SRATIONAL ? 4 : typeSize(type);
    if (unit == 2 || unit == 4)
      for (size_t i = 0; i + unit <= data.size(); i += unit) {
        uint32_t v = 0;
        std::memcpy(&v, &data[i], unit);
        if (unit == 2)
          t->put16(&data[i], static_cast<uint16_t>(v));
        else
          t->put32(&data[i], v);
      }
    if (tag == TAG_JPEGTABLES) type = VYXT_UNDEFINED;
    const Entry* stored = inPlace ? storedEntry(tag) : nullptr;
    if (stored && stored->type == VYXT_UNDEFINED && type == VYXT_BYTE) type = VYXT_UNDEFINED;
    e = out.data() + 2 + 12 * k;  // the buffer may have moved
    t->put16(e, static_cast<uint16_t>(tag));
    t->put16(e + 2, static_cast<uint16_t>(type));
    t->put32(e + 4, static_cast<uint32_t>(count));
    const uint64_t room = stored ? uint64_t{stored->count} * typeSize(stored->type == VYXT_UNDEFINED ? VYXT_BYTE : stored->type) : 0;
    if (data.size() <= 4) {
      std::memcpy(e + 8, data.data(), data.size());
    } else if (stored && room > 4 && data.size() <= room && stored->value >= 8 &&
               uint64_t{stored->value} + data.size() <= t->size) {
      // The value still fits where it stood.
      t->put32(e + 8, stored->value);
      Segment v;
      v.offset = stored->value;
      v.literal = std::move(data);
      inPlace->push_back(std::move(v));
    } else {
      t->put32(e + 8, at + static_cast<uint32_t>(out.size()));
      out.insert(out.end(), data.begin(), data.end());
      if (out.size() & 1) out.push_back(0);
    }
  }
  t->put32(out.data() + 2 + 12 * n, next);
  *entryCount = static_cast<uint16_t>(n);
  return out;
}

int32_t TiffPage::finish() {
  if ((mode & 7) == 0) {  // a reading page (mode 0 or 8)
    if (tagsChanged()) rewrite();
    return 0;
  }
  TiffDoc* t = d();
  if (stripOpen) endStrip();
  const int64_t compression = givenValue(tags, TAG_COMPRESSION, 1);
  auto rowOf = [&](int64_t bits) -> int64_t {
    if (compression == 1) return (bits + 7) / 8;
    if (compression == 32771) return ((bits + 7) / 8 + 1) / 2 * 2;
    if (compression == 50001) return ((bits + 7) / 8 + 3) / 4 * 4;
    return 0;
  };
  const int64_t planar = givenValue(tags, TAG_PLANARCONFIGURATION, 1), width = givenValue(tags, TAG_IMAGEWIDTH, 0),
                sampleBits = givenValue(tags, TAG_BITSPERSAMPLE, 1);
  // Three samples in separate planes: three rows of one plane each.
  const int64_t row = (planar == 2 || planar == 5000) && givenValue(tags, TAG_SAMPLESPERPIXEL, 1) == 3
                          ? 3 * rowOf(sampleBits * width)
                          : rowOf(sampleBits * givenValue(tags, TAG_SAMPLESPERPIXEL, 1) * width);
  if (row > 0) {
    setLong(tags, TAG_IMAGELENGTH, VYXT_LONG, total / row);
    // One strip holds every row; a page of several strips keeps the rows
    // per strip it was given, which its strips' sizes follow.
    if (compression == 1 && stripIndex <= 1) setLong(tags, TAG_ROWSPERSTRIP, VYXT_LONG, total / row);
    if (stripIndex > 1 && givenValue(tags, TAG_ROWSPERSTRIP, 0) <= 0) {
      uint32_t first = 0;
      check(VyxtItemRead(put(tags, TAG_STRIPBYTECOUNTS, VYXT_LONG), 0, VYXT_LONG, 1, &first));
      setLong(tags, TAG_ROWSPERSTRIP, VYXT_LONG, first / row);
    }
  }
  const int64_t samples = givenValue(tags, TAG_SAMPLESPERPIXEL, 1);
  if (samples > 1) {
    const uint16_t b = static_cast<uint16_t>(givenValue(tags, TAG_BITSPERSAMPLE, 1));
    const std::vector<uint16_t> all(static_cast<size_t>(samples), b);
    check(VyxtItemWrite(put(tags, TAG_BITSPERSAMPLE, VYXT_SHORT), 0, VYXT_SHORT, static_cast<int32_t>(samples),
                        all.data()));
  }
  if (samples == 3 && compression != 7)
    setLong(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT,
            (compression == 6 || compression == 50014 || compression == 50015) ? 6 : 2);
  static const int32_t kBack[9] = {1, 1, 8, 3, 6, 2, 5, 4, 7};
  const int64_t o = givenValue(tags, TAG_ORIENTATION, 1);
  setLong(tags, TAG_ORIENTATION, VYXT_SHORT, o >= 1 && o <= 8 ? kBack[o] : 1);
  if (jpeg) {
    // The stream's place and its tables, for readers of this JPEG form.
    setLong(tags, TAG_COMPRESSION, VYXT_SHORT, 6);
    setLong(tags, 512, VYXT_SHORT, 1);
    if (VyxtSetFind(tags, 513)) setLong(tags, 514, VYXT_LONG, total);
    const size_t n = jpeg->quantOf.size();
    std::vector<uint32_t> q, dc, ac;
    for (size_t c = 0; c < n; ++c) {
      if (jpeg->quant[jpeg->quantOf[c]] >= 0) q.push_back(static_cast<uint32_t>(jpeg->quant[jpeg->quantOf[c]]));
      if (c < jpeg->dcOf.size() && jpeg->huffman[jpeg->dcOf[c]] >= 0)
        dc.push_back(static_cast<uint32_t>(jpeg->huffman[jpeg->dcOf[c]]));
      if (c < jpeg->acOf.size() && jpeg->huffman[16 + jpeg->acOf[c]] >= 0)
        ac.push_back(static_cast<uint32_t>(jpeg->huffman[16 + jpeg->acOf[c]]));
    }
    const std::pair<int32_t, std::vector<uint32_t>*> tables[] = {
        {TAG_JPEGQTABLES, &q}, {TAG_JPEGDCTABLES, &dc}, {TAG_JPEGACTABLES, &ac}};
    for (const auto& [tag, list] : tables)
      if (n > 0 && list->size() == n)
        check(VyxtItemWrite(put(tags, tag, VYXT_LONG), 0, VYXT_LONG, static_cast<int32_t>(n), list->data()));
  }
  if (compression == 7 && givenValue(tags, TAG_PHOTOMETRICINTERPRETATION, 0) == 6) {
    const uint32_t reference[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
    check(VyxtItemWrite(put(tags, TAG_REFERENCEBLACKWHITE, VYXT_RATIONAL), 0, VYXT_RATIONAL, 6, reference));
  }
  // The IFD, its place, and its link into the chain.
  const int32_t n = t->knownPages();
  uint32_t next = 0;
  if (mode == 1 && index <= n) next = t->ifdOffset(index);
  if (mode == 2 && index + 1 <= n) next = t->ifdOffset(index + 1);
  uint16_t entries = 0;
  std::vector<uint8_t> ifd = ifdBytes(0, next, &entries);
  uint32_t at;
  if (gap >= 0 && ifd.size() <= 512) {
    at = static_cast<uint32_t>(gap);
  } else {
    at = t->size + (t->size & 1);
  }
  ifd = ifdBytes(at, next, &entries);
  if (uint64_t{at} + ifd.size() > 0x7FFFFFFFu) {
    discard();
    return ERR_2GB;
  }
  // Until the link is written the page is not in the chain: an IFD that
  // cannot be written leaves the file as it was before the page.
  try {
    if (at > t->size) {
      const uint8_t zero = 0;
      t->writeAt(t->size, &zero, 1);
    }
    t->writeAt(at, ifd.data(), static_cast<int32_t>(ifd.size()));
  } catch (const VyxException&) {
    discard();
    throw;
  }
  uint8_t link[4];
  t->put32(link, at);
  t->writeAt(t->pointerTo(index), link, 4);
  VyxtItem* offsets = findItem(t->tags, TAG_TIFFIFDOFFSETS);
  VyxtItem* counts = findItem(t->tags, TAG_TIFFIFDENTRIES);
  if (mode == 1) {
    // Elements from the index on move up by one.
    const int32_t have = VyxtItemCount(offsets);
    for (int32_t i = have - 1; i >= index; --i) {
      uint32_t v = 0;
      check(VyxtItemRead(offsets, i, VYXT_LONG, 1, &v));
      check(VyxtItemWrite(offsets, i + 1, VYXT_LONG, 1, &v));
    }
    for (int32_t i = n; i >= index; --i) {
      uint16_t v = t->ifdEntries(i);
      check(VyxtItemWrite(counts, i + 1, VYXT_SHORT, 1, &v));
    }
  }
  check(VyxtItemWrite(offsets, index, VYXT_LONG, 1, &at));
  check(VyxtItemWrite(counts, index, VYXT_SHORT, 1, &entries));
  t->changed = true;
  return 0;
}

}  // namespace fmttiff

namespace fmttiff {

namespace {

int32_t settingRecompress() {
  static const int32_t value = static_cast<int32_t>(GetPrivateProfileIntA("VYXIFTIF", "Recompress", 0, "VYXTOOLS.INI"));
  return value;
}

// Copies the tags of a page read as stored into a page opened for writing.
void copyTags(TiffDoc* doc, TiffPage* from, TiffPage* to, bool stream) {
  static const int32_t kToSystem[9] = {1, 1, 5, 3, 7, 6, 4, 8, 2};
  for (int32_t i = 0; VyxtItem* item = VyxtSetItem(from->tags, i); ++i) {
    const int32_t tag = VyxtItemTag(item);
    if (tag == TAG_STRIPOFFSETS || tag == TAG_STRIPBYTECOUNTS || tag == TAG_TILEOFFSETS || tag == TAG_TILEBYTECOUNTS)
      continue;  // made anew by the strips
    // A JPEG stream copied whole: its place and tables are noted anew.
    if (stream && (tag == TAG_ROWSPERSTRIP || (tag >= 512 && tag <= 521))) continue;
    int32_t type = VyxtItemType(item);
    const int32_t flags = VyxtItemFlags(item);
    std::vector<uint8_t> data;
    int32_t count = 0;
    if (flags & VYXT_INFILE) {
      const Entry* e = from->storedEntry(tag);
      if (!e) continue;
      count = static_cast<int32_t>(e->count);
      data.resize(static_cast<size_t>(count) * typeSize(type));
      check(from->getData(item, 0, type, static_cast<int32_t>(data.size()), data.data()));
      const uint32_t unit = type == VYXT_RATIONAL || type == VYXT_SRATIONAL ? 4 : typeSize(type);
      if (unit == 2 || unit == 4)
        for (size_t at = 0; at + unit <= data.size(); at += unit) {
          const uint32_t v = unit == 2 ? doc->u16(&data[at]) : doc->u32(&data[at]);
          std::memcpy(&data[at], &v, unit);
        }
    } else {
      count = VyxtItemCount(item);
      if (count <= 0) continue;
      data.resize(static_cast<size_t>(count) * typeSize(type));
      check(VyxtItemRead(item, 0, type, count, data.data()));
    }
    if (VyxtItem* old = VyxtSetFind(to->tags, tag))
      if (VyxtItemType(old) != type) check(VyxtSetRemove(to->tags, tag));
    VyxtItem* target = put(to->tags, tag, type, (static_cast<uint32_t>(flags) & ~(VYXT_INFILE | VYXT_CHANGED)) | 1);
    check(VyxtItemSetCount(target, 0));
    check(VyxtItemWrite(target, 0, type, count, data.data()));
  }
  // The stored orientation becomes the system's code again; writing turns it back.
  const int64_t o = givenValue(to->tags, TAG_ORIENTATION, 1);
  setLong(to->tags, TAG_ORIENTATION, VYXT_SHORT, o >= 1 && o <= 8 ? kToSystem[o] : 1);
}

}  // namespace

bool TiffDoc::replaceable() const {
  // Only a plain file of the built-in tables can be replaced by a renamed
  // copy: "mem:" names, URLs and an application's own table have no rename.
  // The table decides as a whole: an application's table that reuses the
  // built-in open or create still reads and writes in its own way.
  if (!vyxfmt::IsBuiltInTable(io) || opened.name.empty()) return false;
  size_t i = 0;
  while (i < opened.name.size() && ((opened.name[i] >= u'a' && opened.name[i] <= u'z') ||
                                    (opened.name[i] >= u'A' && opened.name[i] <= u'Z')))
    ++i;
  return !(i >= 2 && i < opened.name.size() && opened.name[i] == u':');
}

void TiffDoc::copyInto(VyxIFDoc* fresh, int32_t n) {
  for (int32_t p = 1; p <= n; ++p) {
    VyxIFPage *strips = nullptr, *stored = nullptr, *target = nullptr;
    check(vyxfmt::PageOpen(this, &strips, p, 0));
    std::vector<uint32_t> offsets(
        static_cast<size_t>(std::max(VyxtItemCount(VyxtSetFind(strips->tags, TAG_STRIPOFFSETS)), 0)));
    if (!offsets.empty())
      check(VyxtItemRead(VyxtSetFind(strips->tags, TAG_STRIPOFFSETS), 0, VYXT_LONG,
                         static_cast<int32_t>(offsets.size()), offsets.data()));
    std::vector<uint32_t> counts(offsets.size(), 0);
    if (VyxtItem* c = VyxtSetFind(strips->tags, TAG_STRIPBYTECOUNTS))
      VyxtItemRead(c, 0, VYXT_LONG, std::min(static_cast<int32_t>(counts.size()), VyxtItemCount(c)), counts.data());
    // An old-style JPEG page goes over as the one stream it hands out.
    const int32_t compression = [&] {
      int32_t v = 1;
      if (VyxtItem* c = VyxtSetFind(strips->tags, TAG_COMPRESSION)) VyxtItemGetLong(c, &v);
      return v;
    }();
    const bool stream = (compression == 6 || compression == 50015) && VyxtSetFind(strips->tags, 513);
    if (!stream) vyxfmt::PageClose(strips);
    struct Closer {
      VyxIFPage* page;
      ~Closer() {
        if (page) vyxfmt::PageClose(page);
      }
    } closeStrips{stream ? strips : nullptr};
    check(vyxfmt::PageOpen(this, &stored, p, 8));
    const int32_t opened = vyxfmt::PageOpen(fresh, &target, p, 1);
    if (opened < 0) {
      vyxfmt::PageClose(stored);
      throw VyxException(opened);
    }
    try {
      copyTags(this, static_cast<TiffPage*>(stored), static_cast<TiffPage*>(target), stream);
      if (stream) {
        int32_t length = 0;
        if (VyxtItem* l = VyxtSetFind(target->tags, TAG_IMAGELENGTH)) VyxtItemGetLong(l, &length);
        check(VyxtItemSetLong(VyxtSetFind(target->tags, TAG_ROWSPERSTRIP), length));
      }
    } catch (...) {
      vyxfmt::PageClose(stored);
      vyxfmt::PageClose(target);
      throw;
    }
    vyxfmt::PageClose(stored);
    std::vector<uint8_t> buffer(32000);
    auto put = [&](const uint8_t* data, int32_t bytes) {
      if (vyxfmt::PageWrite(target, data, bytes) < 0) {
        const int32_t e = fresh->lastError;
        vyxfmt::PageClose(target);
        throw VyxException(e);
      }
    };
    if (stream) {
      for (int32_t got; (got = vyxfmt::PageRead(strips, buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;)
        put(buffer.data(), got);
      offsets.clear();
    }
    for (size_t s = 0; s < offsets.size(); ++s) {
      for (uint32_t done = 0; done < counts[s];) {
        const int32_t want = static_cast<int32_t>(std::min<uint32_t>(32000, counts[s] - done));
        int32_t got = 0;
        try {
          got = readAt(offsets[s] + done, buffer.data(), want);
        } catch (...) {
          vyxfmt::PageClose(target);
          throw;
        }
        if (got <= 0) break;
        put(buffer.data(), got);
        done += static_cast<uint32_t>(got);
      }
      put(buffer.data(), 0);
    }
    check(vyxfmt::PageClose(target));
  }
}

bool TiffDoc::compact() {
  readChain(INT_MAX);
  const int32_t n = knownPages();
  if (n == 0) return true;
  // A page kept in tiles is not copied: the file then stays as it is.
  for (int32_t p = 1; p <= n; ++p) {
    VyxIFPage* page = nullptr;
    check(vyxfmt::PageOpen(this, &page, p, 8));
    const bool tiled = VyxtSetFind(page->tags, TAG_TILEOFFSETS) != nullptr;
    vyxfmt::PageClose(page);
    if (tiled) return false;
  }
  // The copy is made beside the document, so that renaming it over the
  // document never crosses file systems.
  const std::string original = vyxfmt::Narrow(opened.name);
  const size_t slash = original.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : original.substr(0, slash + 1);
  // The name is taken by creating the file exclusively, so that nobody can
  // place a file or a link there first; it gets the document's access at
  // once, before any page is written into it, so that a private document's
  // copy is never readable by others.
  tempName.clear();
  for (int k = 0; k < 32000 && tempName.empty(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "rcp%05d.tmp", k);
    const std::string candidate = folder + name;
    HANDLE made = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) continue;
    CloseHandle(made);
    if (!win32::copyFileAccess(original.c_str(), candidate.c_str())) {
      DeleteFileA(candidate.c_str());
      throw VyxException(VYX_ERR_CREATE);
    }
    tempName = candidate;
  }
  if (tempName.empty()) throw VyxException(VYX_ERR_CREATE);
  VyxIFDoc* fresh = nullptr;
  check(vyxfmt::New(&fresh));
  static_cast<TiffDoc*>(fresh)->isCopy = true;
  try {
    check(VyxtItemWrite(VyxtSetFind(fresh->tags, TAG_DOCFILENAME), 0, VYXT_ASCII,
                        static_cast<int32_t>(tempName.size() + 1), tempName.c_str()));
    // The name is already the copy's own (created above): the copy is made anew
    // in it, never read from it.
    check(VyxtItemSetLong(VyxtSetFind(fresh->tags, TAG_DOCFLAGS), 0x10002 | VYX_DOC_NOOPEN));
    check(VyxtItemSetLong(VyxtSetFind(fresh->tags, TAG_DOCOPENMODE), kOpenMode));
    check(VyxtItemSetLong(VyxtSetFind(fresh->tags, TAG_TIFFBYTEORDER), bigEndian ? 0x4D4D : 0x4949));
    check(vyxfmt::DocOpen(fresh));
    copyInto(fresh, n);
    check(vyxfmt::DocClose(fresh));
  } catch (...) {
    vyxfmt::Free(fresh);
    DeleteFileA(tempName.c_str());
    tempName.clear();
    throw;
  }
  vyxfmt::Free(fresh);
  copiedPages = true;
  return true;
}

int32_t TiffDoc::finish() {
  compacted = false;
  copiedPages = false;
  if (!changed || isCopy) return 0;
  if (vyxfmt::ReadTagLong(tags, TAG_TIFFCOMPACT) == 0 && settingRecompress() == 0) return 0;
  if (!replaceable()) return 0;  // the file stays as written, valid
  compacted = compact();
  return 0;
}

}  // namespace fmttiff
