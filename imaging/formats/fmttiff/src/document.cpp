// TIFF documents: the header, the page chain and the library's description.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "tiff.h"
#include "win32/errors.h"

namespace fmttiff {

using vyxfmt::VyxException;

namespace {

// Adds one item to the set, throwing on failure. An item the set refused is destroyed here, since
// nothing else holds it; after a successful add it is left to the set. Without `withValue` the
// item is added with no value.
void addItem(VyxtTagSet* set, int32_t tag, int32_t type, bool withValue, int32_t value) {
  VyxtItem* i = VyxtItemCreate(tag, type, 0);
  if (!i) throw VyxException(VYX_ERR_NOMEMORY);
  const int32_t r = VyxtSetAdd(set, i);
  if (r < 0) {
    VyxtItemDestroy(i);
    throw VyxException(r);
  }
  if (withValue) check(VyxtItemSetLong(i, value));
}

}  // namespace

uint16_t TiffDoc::u16(const uint8_t* p) const {
  return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// Each byte is widened to 32 bits before its shift: as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t TiffDoc::u32(const uint8_t* p) const {
  return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

// Turns the exceptions of addItem into a returned code. Items added before a failure stay in the
// set.
int32_t TiffDoc::addTags(VyxtTagSet* set) {
  try {
    addItem(set, TAG_TIFFMAXTAGDATA, VYXT_LONG, true, 1000000);
    addItem(set, TAG_TIFFIFDOFFSETS, VYXT_LONG, false, 0);
    addItem(set, 1665, VYXT_LONG, true, 0);
    addItem(set, TAG_TIFFIFDENTRIES, VYXT_SHORT, false, 0);
  } catch (const VyxException& e) {
    return e.code();
  }
  return 0;
}

bool TiffDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) {
  // Taken before anything else, as later calls could replace the code the failed open left behind.
  const DWORD lastError = GetLastError();
  if (t.openMode != kOpenMode && t.openMode != kRaveOpenMode) return false;
  // With the default input and no VYX_DOC_NOOPEN, a file is created only if the open failed
  // because it was not there. Any other error means something may exist under that name, which
  // creating would overwrite; names starting with "mem:" are exempt.
  if (ioDefault && !(t.flags & VYX_DOC_NOOPEN) && lastError != ERROR_FILE_NOT_FOUND &&
      t.name.compare(0, 4, u"mem:") != 0)
    return false;
  rave = t.openMode == kRaveOpenMode;
  return true;
}

int32_t TiffDoc::created() {
  int32_t order = 0, magic = 0;
  order = vyxfmt::ReadTagLong(tags, TAG_TIFFBYTEORDER);
  magic = vyxfmt::ReadTagLong(tags, TAG_TIFFMAGIC);
  bigEndian = order == 0x4D4D;
  // The last four bytes are the offset of the first IFD, and 0 says there is none yet. With order
  // 0x4D4D and magic 42 the header is 4D 4D 00 2A and four zeros.
  uint8_t header[8] = {static_cast<uint8_t>(order & 0xFF), static_cast<uint8_t>(order >> 8), 0, 0, 0, 0, 0, 0};
  if (bigEndian) {
    header[2] = static_cast<uint8_t>(magic >> 8);
    header[3] = static_cast<uint8_t>(magic);
  } else {
    header[2] = static_cast<uint8_t>(magic);
    header[3] = static_cast<uint8_t>(magic >> 8);
  }
  seek(0, 0);
  write(header, 8);
  size = 8;
  createdHere = true;
  // A new file has no pages, so there is nothing to walk. Both lists get their one spare element
  // below, which makes knownPages answer 0.
  chainComplete = true;
  check(VyxtItemSetCount(findItem(tags, TAG_TIFFIFDOFFSETS), 1));
  check(VyxtItemSetCount(findItem(tags, TAG_TIFFIFDENTRIES), 1));
  return 0;
}

// Forgets what was known of an earlier structure, checks the header and walks the whole chain.
// Failures of the header are returned as codes, while those met in readChain or in the tags are
// thrown.
int32_t TiffDoc::readStructure() {
  bigEndian = false;
  chainComplete = false;
  changed = false;
  createdHere = false;
  keptBlocks.clear();
  kept.clear();
  seekTo(0);
  uint8_t header[8];
  if (read(header, 8) < 8) return VYX_ERR_EOF;
  if (header[0] == 'I' && header[1] == 'I')
    bigEndian = false;
  else if (header[0] == 'M' && header[1] == 'M')
    bigEndian = true;
  else
    return VYX_ERR_BADFORMAT;
  const uint16_t magic = u16(header + 2);
  // Values above 42 are let through and kept in the tag; only smaller ones are refused.
  if (magic < 42) return VYX_ERR_BADFORMAT;
  check(VyxtItemSetLong(findItem(tags, TAG_TIFFBYTEORDER), header[0] | header[1] << 8));
  check(VyxtItemSetLong(findItem(tags, TAG_TIFFMAGIC), magic));
  size = static_cast<uint32_t>(seek(0, 2));
  const uint32_t first = u32(header + 4);
  // An offset below 8 would lie in the header. 0 is allowed and means a document without pages.
  if (first != 0 && (first < 8 || first >= size)) return VYX_ERR_BADFORMAT;
  VyxtItem* offsets = findItem(tags, TAG_TIFFIFDOFFSETS);
  check(VyxtItemSetCount(offsets, 1));
  check(VyxtItemSetCount(findItem(tags, TAG_TIFFIFDENTRIES), 1));
  if (first == 0) {
    chainComplete = true;
    return 0;
  }
  // Element 0 of both lists is unused, so page n is element n and the first IFD goes to element 1.
  check(VyxtItemWrite(offsets, 1, VYXT_LONG, 1, &first));
  readChain(INT_MAX);
  return 0;
}

// The entry counts are written one per IFD walked, after the spare element, so their number less
// one is the number of pages: 4 elements mean 3 pages. An offset already noted for a page not yet
// walked does not count.
int32_t TiffDoc::knownPages() {
  const int32_t n = VyxtItemCount(findItem(tags, TAG_TIFFIFDENTRIES));
  check(n);
  return n > 0 ? n - 1 : 0;
}

uint32_t TiffDoc::ifdOffset(int32_t page) {
  uint32_t v = 0;
  check(VyxtItemRead(findItem(tags, TAG_TIFFIFDOFFSETS), page, VYXT_LONG, 1, &v));
  return v;
}

// Gives only the IFDs already walked, in page order from index 0. The first strip's length is cut
// at these positions, and readChain uses them to find loops.
std::vector<uint32_t> TiffDoc::ifdOffsets() {
  std::vector<uint32_t> all(static_cast<size_t>(knownPages()));
  if (!all.empty())
    check(VyxtItemRead(findItem(tags, TAG_TIFFIFDOFFSETS), 1, VYXT_LONG, static_cast<int32_t>(all.size()), all.data()));
  return all;
}

uint16_t TiffDoc::ifdEntries(int32_t page) {
  uint16_t v = 0;
  check(VyxtItemRead(findItem(tags, TAG_TIFFIFDENTRIES), page, VYXT_SHORT, 1, &v));
  return v;
}

void TiffDoc::seekTo(uint32_t offset) {
  // The seek takes a signed 32 bit offset, so larger ones are refused before the cast could make
  // them negative.
  if (offset > 0x7FFFFFFFu) throw VyxException(VYX_ERR_SEEK);
  if (static_cast<uint32_t>(seek(static_cast<int32_t>(offset), 0)) != offset) throw VyxException(VYX_ERR_SEEK);
}

// Returns how many bytes were read, which is fewer than asked near the end of the file and 0 past
// it; callers have to compare.
int32_t TiffDoc::readAt(uint32_t offset, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Small reads (an IFD's count, its entries, the values they point to,
  // which a file mostly keeps together) come from a block of the file read
  // once, while the file is the same and not written to; strips are read
  // straight.
  if (count <= kBlockBytes / 4) {
    // The block serves only a request that lies in it completely, and only while the change
    // counter is the one it was read under. Otherwise it is filled anew, starting at the requested
    // offset.
    if (!(blockChanges == changes && offset >= blockAt &&
          uint64_t{offset} + static_cast<uint32_t>(count) <= uint64_t{blockAt} + block.size())) {
      block.resize(kBlockBytes);
      block.resize(static_cast<size_t>(readStraight(offset, block.data(), kBlockBytes)));
      blockAt = offset;
      blockChanges = changes;
    }
    const uint64_t end = uint64_t{blockAt} + block.size();
    const int32_t n = offset >= end ? 0 : static_cast<int32_t>(std::min<uint64_t>(static_cast<uint32_t>(count), end - offset));
    if (n > 0) std::memcpy(buffer, block.data() + (offset - blockAt), static_cast<size_t>(n));
    return n;
  }
  return readStraight(offset, buffer, count);
}

// Goes on after short reads until `count` is reached or a read gives nothing. An error ends the
// loop like the end of the file does, so it shows only as a short count.
int32_t TiffDoc::readStraight(uint32_t offset, void* buffer, int32_t count) {
  if (position != offset) seekTo(offset);  // a read that goes on from the last one needs no seek
  int32_t done = 0;
  while (done < count) {
    const int32_t n = read(static_cast<uint8_t*>(buffer) + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int32_t TiffDoc::maxTagData() { return vyxfmt::ReadTagLong(tags, TAG_TIFFMAXTAGDATA); }

// Saves the current block for a page, so that opening the page later needs no new read of its IFD.
// A file changed since then empties the whole store first, as its copies may be stale.
void TiffDoc::keepBlock(int32_t page, uint32_t ifd, uint16_t entries) {
  if (keptChanges != changes) {
    keptBlocks.clear();
    kept.clear();
    keptChanges = changes;
  }
  // The count, the entries and the next offset must all be in the block: 2 + 12 bytes per entry +
  // 4. An IFD of 10 entries needs 126 bytes from its start.
  if (blockChanges != changes || ifd < blockAt ||
      uint64_t{ifd} + 2 + size_t{entries} * 12 + 4 > uint64_t{blockAt} + block.size())
    return;
  const size_t index = static_cast<size_t>(page) - 1;
  if (keptBlocks.size() <= index) keptBlocks.resize(index + 1);
  // IFDs that lie together share the copy of their block.
  if (index > 0 && keptBlocks[index - 1].ifd != 0 && keptBlocks[index - 1].at == blockAt &&
      keptBlocks[index - 1].length == block.size()) {
    keptBlocks[index] = {ifd, blockAt, keptBlocks[index - 1].from, block.size()};
    return;
  }
  // Past the limit the page's slot keeps ifd 0, which restoreBlock takes as nothing kept; the page
  // is then read from the file.
  if (kept.size() + block.size() > kKeptBytes) return;
  keptBlocks[index] = {ifd, blockAt, kept.size(), block.size()};
  kept.insert(kept.end(), block.begin(), block.end());
}

// Makes the kept copy the current block, which the next small readAt draws on. The IFD's offset
// must match too, so a page number that now means another IFD gets nothing.
bool TiffDoc::restoreBlock(int32_t page, uint32_t ifd) {
  if (keptChanges != changes || page < 1 || static_cast<size_t>(page) > keptBlocks.size()) return false;
  const KeptBlock& k = keptBlocks[static_cast<size_t>(page) - 1];
  if (k.ifd == 0 || k.ifd != ifd) return false;
  const auto first = kept.begin() + static_cast<std::ptrdiff_t>(k.from);
  block.assign(first, first + static_cast<std::ptrdiff_t>(k.length));
  blockAt = k.at;
  blockChanges = changes;
  return true;
}

// Walks on from the last known page until `n` pages are known or the chain ends, so repeated calls
// do not read an IFD twice.
void TiffDoc::readChain(int32_t n) {
  VyxtItem* offsets = findItem(tags, TAG_TIFFIFDOFFSETS);
  VyxtItem* counts = findItem(tags, TAG_TIFFIFDENTRIES);
  int32_t known = knownPages();
  if (known >= n || chainComplete) return;
  // The IFDs met so far: a next offset among them is a loop.
  const std::vector<uint32_t> walked = ifdOffsets();
  std::unordered_set<uint32_t> met(walked.begin(), walked.end());
  while (known < n && !chainComplete) {
    const int32_t k = known + 1;
    if (VyxtItemCount(offsets) <= k) {
      chainComplete = true;
      break;
    }
    // An IFD, its entries and its next offset lie wholly in the file, and
    // the next offset is 0 (the end of the chain) or another place in it: a
    // chain that points past the file's end, or into its header, was cut or
    // damaged, and refusing it tells so where ending the chain there would
    // pass the pages before it off as the whole document.
    const uint32_t at = ifdOffset(k);
    uint8_t b[4] = {};
    if (static_cast<uint64_t>(at) + 2 > size || readAt(at, b, 2) < 2) throw VyxException(VYX_ERR_BADFORMAT);
    const uint16_t entries = u16(b);
    // An IFD at 8 with 10 entries has its next offset at 8 + 2 + 120 = 130, so the file needs at
    // least 134 bytes. 64 bits keep the sum from wrapping for offsets near 4 GB.
    const uint64_t nextAt = uint64_t{at} + 2 + 12u * entries;
    if (nextAt + 4 > size) throw VyxException(VYX_ERR_BADFORMAT);
    if (readAt(static_cast<uint32_t>(nextAt), b, 4) < 4) throw VyxException(VYX_ERR_BADFORMAT);
    check(VyxtItemWrite(counts, k, VYXT_SHORT, 1, &entries));
    // Comes after both reads, because the second may have replaced the block; keepBlock checks
    // that the block still covers the whole IFD.
    keepBlock(k, at, entries);
    known = k;
    met.insert(at);
    const uint32_t next = u32(b);
    if (next == 0) {
      chainComplete = true;
      break;
    }
    if (next < 8 || next >= size) throw VyxException(VYX_ERR_BADFORMAT);
    if (met.count(next)) throw VyxException(VYX_ERR_BADFORMAT);  // a loop
    check(VyxtItemWrite(offsets, k + 1, VYXT_LONG, 1, &next));
  }
}

int32_t TiffDoc::pageCount() {
  readChain(INT_MAX);
  return knownPages();
}

// Walks only as far as `page`. Unless `complete` is set to 1, the number returned may be smaller
// than the document's page count.
int32_t TiffDoc::pageCheck(int32_t page, int32_t* complete) {
  readChain(page);
  if (complete) *complete = chainComplete ? 1 : 0;
  return knownPages();
}

}  // namespace fmttiff
