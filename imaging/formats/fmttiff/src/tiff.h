// The TIFF library: documents over multi-page TIFF files, the page chain, and
// pages whose stored data is handed out as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vyxfmt/jpegscan.h"
#include "vyxfmt/plugin.h"

namespace fmttiff {

// Document tags of the library.
inline constexpr int32_t TAG_TIFFIFDOFFSETS = 2306;
inline constexpr int32_t TAG_TIFFIFDENTRIES = 2307;
inline constexpr int32_t TAG_TIFFBYTEORDER = 2308;
inline constexpr int32_t TAG_TIFFMAGIC = 2309;
inline constexpr int32_t TAG_TIFFMAXTAGDATA = 2310;
inline constexpr int32_t TAG_TIFFCOMPACT = 2336;

inline constexpr int32_t kOpenMode = 0x30000;
inline constexpr int32_t kRaveOpenMode = 0x110000;
inline constexpr int32_t ERR_2GB = -15003;

// Throws a negative result of the tag and I/O layers as it is.
inline void check(int32_t r) {
  if (r < 0) throw vyxfmt::VyxException(r);
}

// The item of a tag in a document's or page's tag set; VYX_ERR_BADTAG when
// the set does not hold it.
inline VyxtItem* findItem(VyxtTagSet* set, int32_t tag) {
  VyxtItem* i = VyxtSetFind(set, tag);
  if (!i) throw vyxfmt::VyxException(VYX_ERR_BADTAG);
  return i;
}

// The item of a tag in a tag set, added with the type and flags when the set
// does not hold it yet; the tag layer's errors are thrown.
inline VyxtItem* put(VyxtTagSet* set, int32_t tag, int32_t type, uint32_t flags = 1) {
  if (VyxtItem* i = VyxtSetFind(set, tag)) return i;
  VyxtItem* i = VyxtItemCreate(tag, type, flags);
  if (!i) throw vyxfmt::VyxException(VYX_ERR_NOMEMORY);
  const int32_t r = VyxtSetAdd(set, i);
  if (r < 0) {
    VyxtItemDestroy(i);
    throw vyxfmt::VyxException(r);
  }
  return i;
}

// Bytes of one value of a TIFF field type (1 for bytes, text and unknown types).
inline constexpr uint32_t typeSize(int32_t type) {
  switch (type) {
    case VYXT_SHORT:
    case VYXT_SSHORT:
      return 2;
    case VYXT_LONG:
    case VYXT_SLONG:
    case VYXT_FLOAT:
      return 4;
    case VYXT_RATIONAL:
    case VYXT_SRATIONAL:
    case VYXT_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

// One IFD entry as stored (fields in host order).
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // the value bytes as they stand in the file, or the offset
  uint8_t raw[4];
};

// A piece of the data a page hands out: bytes of the file, or bytes of our own.
struct Segment {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::vector<uint8_t> literal;
  bool cut = false;  // the file ends inside it: the read ends with an error after it
};

struct TiffDoc;

struct TiffPage : VyxIFPage {
  std::vector<Entry> entries;  // as read, for a later rewrite
  std::vector<Segment> segments;
  size_t segment = 0;
  uint32_t done = 0;  // bytes handed out of the current segment
  bool firstStripCut = false;  // the first strip's byte count was cut at the file end

  // Writing (mode 1 insert, 2 replace).
  int32_t index = 0;
  uint32_t startSize = 0;  // the file's size when the page opened: a page that breaks off is cut back to it
  uint32_t writePos = 0;
  uint32_t stripBytes = 0;
  int32_t stripIndex = 0;
  bool stripOpen = false;
  uint32_t total = 0;
  int64_t gap = -1;  // where the 512-byte gap before the first strip begins
  vyxfmt::JpegScan* jpeg = nullptr;  // the compressions 6, 50014 and 50015
  ~TiffPage() override { delete jpeg; }

  TiffDoc* d();
  int32_t open(int32_t index, int32_t mode) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t finish() override;
  int32_t discard() override;
  void openForWriting(int32_t index, int32_t mode);
  void endStrip();
  // The IFD of the page's items at offset `at`. For a rewritten reading
  // page (inPlace given) the stored tags stay and values that still fit in
  // their stored place are handed back for writing there.
  std::vector<uint8_t> ifdBytes(uint32_t at, uint32_t next, uint16_t* entryCount,
                                std::vector<Segment>* inPlace = nullptr);
  const Entry* storedEntry(int32_t tag) const;
  // Reading pages: their tags as opened, and the IFD rewrite when they changed.
  std::vector<uint8_t> opened;
  // The page's items as they stand (the changed mark left out); `marked`,
  // when given, is set if an item carries the changed mark.
  std::vector<uint8_t> state(bool* marked = nullptr);
  bool tagsChanged();
  void rewrite();
  int32_t read(void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) override;

  void readEntries(int32_t index);
  void addItems(int32_t mode);
  void complete();
  void buildSegments();
  void inFile(Segment& s, bool mayBeCut);
};

struct TiffDoc : VyxIFDoc {
  bool bigEndian = false;
  bool chainComplete = false;
  bool changed = false;
  bool createdHere = false;
  bool rave = false;

  int32_t addTags(VyxtTagSet* set) override;
  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override;
  int32_t pageCheck(int32_t page, int32_t* complete) override;
  int32_t pageMove(int32_t first, int32_t last, int32_t destination) override;
  int32_t pageDelete(int32_t first, int32_t last) override;
  int32_t finish() override;
  int32_t closed() override;
  // Compaction on closing: the pages copied into a fresh file.
  bool compacted = false;
  bool copiedPages = false;
  bool isCopy = false;  // the fresh file of a compaction: never compacted itself
  std::string tempName;
  bool replaceable() const;
  bool compact();
  void copyInto(VyxIFDoc* fresh, int32_t pages);
  bool ifdBeforeData() const;

  // Numbers in the file's byte order.
  void put16(uint8_t* p, uint16_t v) const;
  void put32(uint8_t* p, uint32_t v) const;
  void writeAt(uint32_t offset, const void* data, int32_t count);
  // The file offset of the pointer that leads to page n.
  uint32_t pointerTo(int32_t page);
  // Rewrites the chain's pointers for the pages in the given order.
  void relink(const std::vector<uint32_t>& offsets, const std::vector<uint16_t>& counts);
  VyxIFPage* newPage() override { return new TiffPage; }

  // Byte order of the file.
  uint16_t u16(const uint8_t* p) const;
  uint32_t u32(const uint8_t* p) const;

  // The page chain: IFD offsets (element i of page i) and entry counts.
  int32_t knownPages();
  uint32_t ifdOffset(int32_t page);
  std::vector<uint32_t> ifdOffsets();  // of pages 1 to knownPages()
  uint16_t ifdEntries(int32_t page);
  // Reads the chain up to page n (all of it with a large n).
  void readChain(int32_t n);
  void seekTo(uint32_t offset);
  // Up to count bytes of the file from offset (fewer where it ends).
  int32_t readAt(uint32_t offset, void* buffer, int32_t count);
  int32_t readStraight(uint32_t offset, void* buffer, int32_t count);
  // readAt's block of the file: its bytes from blockAt, read when the
  // document's change count was blockChanges (0: before any file).
  static constexpr int32_t kBlockBytes = 1024;
  std::vector<uint8_t> block;
  uint32_t blockAt = 0, blockChanges = 0;
  // The blocks the walk over the chain read for the IFDs, kept while the
  // file stays the same (kept at change count keptChanges): opening a page
  // makes the block of its IFD readAt's block again, so that neither the
  // IFD nor the values that follow it in the block are read again. Only
  // blocks that hold their IFD whole, up to kKeptBytes in all; a page
  // without one reads its IFD from the file as it opens.
  static constexpr size_t kKeptBytes = 512 * 1024;
  struct KeptBlock {
    uint32_t ifd = 0;  // 0: none kept
    uint32_t at = 0;   // where the block begins in the file
    size_t from = 0, length = 0;  // its bytes in `kept`
  };
  std::vector<KeptBlock> keptBlocks;  // element page - 1
  std::vector<uint8_t> kept;
  uint32_t keptChanges = 0;
  // After the walk read page's IFD at `ifd` with `entries` entries.
  void keepBlock(int32_t page, uint32_t ifd, uint16_t entries);
  // Makes the block kept for page's IFD at `ifd` readAt's block; false when
  // none is kept for it.
  bool restoreBlock(int32_t page, uint32_t ifd);
  int32_t maxTagData();
};

}  // namespace fmttiff
