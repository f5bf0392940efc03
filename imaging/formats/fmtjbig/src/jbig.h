// The JBIG library: a file is one JBIG bi-level image entity (ITU-T T.82),
// a document of one page. The library reads and checks the 20-byte header
// (the bi-level image header) and hands the whole file, header included, on
// as the page's data (Compression 34661); a written entity is stored as the
// caller delivers it, its width and height written into its header at the
// page's close. The coding itself is done elsewhere.
#pragma once

#include <cstdint>

#include "vyxfmt/plugin.h"

namespace fmtjbig {

inline constexpr int32_t kOpenMode = 0x120000;
inline constexpr int32_t kJbig = 34661;
inline constexpr uint32_t kHeaderBytes = 20;
// Widths and heights from 2^24 on are refused: no scanned page comes near
// them, and they mark headers that are no image's.
inline constexpr uint32_t kLargest = (1u << 24) - 1;

// The bi-level image header, its numbers in machine order.
struct JbigHeader {
  uint8_t dl = 0, d = 0, planes = 1, reserved = 0;
  uint32_t width = 1728, height = 2200, stripe = 128;
  uint8_t mx = 0, my = 0, order = 0, options = 0;

  // The header of the 20 bytes; false when they are no image's header.
  bool read(const uint8_t* bytes);
};

// The resolution a page of this width and height was scanned at, in dots
// per inch.
void ResolutionOf(uint32_t width, uint32_t height, uint32_t* x, uint32_t* y);

// Follows a bi-level image entity as it is handed out, from its header on,
// to tell whether it is whole: every stripe data entity of every layer and
// plane ends (ESC SDNORM or ESC SDRST), with floating marker segments passed
// over by their lengths (a NEWLEN lowers the height, and with it the
// stripes to come). An entity that stops first was cut; one that aborts or
// holds a reserved marker is damaged.
class EntityEnd {
 public:
  void feed(const uint8_t* bytes, size_t n);
  // 0 for a whole entity, VYX_ERR_EOF for one that stops early,
  // VYX_ERR_BADFORMAT for a damaged one.
  int32_t verdict() const;

 private:
  enum State { kHeader, kTable, kData, kEscape, kSkip, kNewLength, kCommentLength };
  void headerDone();
  State state_ = kHeader;
  uint8_t header_[kHeaderBytes] = {};
  uint32_t got_ = 0;        // header bytes so far, or bytes of a number being read
  uint64_t skip_ = 0;       // bytes still to pass (DP table, marker segment)
  uint32_t number_ = 0;     // the number being read (NEWLEN, COMMENT)
  uint64_t height_ = 0;     // YD, lowered by NEWLEN
  uint64_t stripes_ = 0;    // stripe data entities the entity holds
  uint64_t ended_ = 0;      // stripe data entities ended so far
  bool damaged_ = false;
};

struct JbigDoc : VyxIFDoc {
  JbigHeader header;
  bool createdHere = false;
  bool pageWritten = false;

  bool mayCreate(int32_t, const vyxfmt::OpenTags& tags) override { return mayCreateOwn(tags); }
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return createdHere && !pageWritten ? 0 : 1; }
  VyxIFPage* newPage() override;

  // The header read from the file and checked.
  int32_t readHeader();
};

struct JbigPage : VyxIFPage {
  uint32_t readPos = 0;
  EntityEnd entity;  // the bytes handed out so far
  uint32_t writePos = 0;

  JbigDoc* d() { return static_cast<JbigDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;
  int32_t getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) override;

 private:
  void makeTags();
};

}  // namespace fmtjbig
