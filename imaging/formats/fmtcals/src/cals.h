// The CALS and CMP libraries: one bilevel page of Group 4 data behind a
// fixed header, handed on and taken in as stored. fmtcals and fmtcmp are
// built from the same code; each names its own kind of header in a
// RasterKind.
//
// CALS: 16 records of 128 bytes of text, then the data. CMP: a binary
// header of 16 bytes (16, 0, ten bytes not read, width and height
// little-endian), then the data, least significant bit first. fmtcmp writes
// that binary header too, so that the files it writes read back.
#pragma once

#include <cstdint>
#include <vector>

#include "vyxfmt/plugin.h"

namespace fmtcals {

inline constexpr uint32_t kCalsHeaderBytes = 2048;
inline constexpr uint32_t kCmpHeaderBytes = 16;
inline constexpr int32_t kReadBufferBytes = 8192;
inline constexpr int32_t kWritePieceBytes = 32768;
inline constexpr int32_t kCmpMaxSide = 32000;
inline constexpr int32_t ERR_WIDTHTOOLARGE = -15004;   // a CMP width outside 1 to 32,000
inline constexpr int32_t ERR_LENGTHTOOLARGE = -15005;  // a CMP height outside 1 to 32,000

struct RasterKind {
  bool cmp;          // the CMP header, else the CALS header
  const char* software;  // the Software tag of a written page
};

// Defined by each of the two libraries.
const RasterKind& ThisKind();

// The CMP header's check: 16, 0, and a width and height of 1 to 32,000.
bool CmpHeaderValid(const uint8_t* header);

// Follows Group 4 data as it is handed out, to tell whether it ends with
// its end-of-facsimile-block (two EOL codes, 000000000001 twice), only zero
// bits behind it: data without it was cut.
class FaxBlockEnd {
 public:
  explicit FaxBlockEnd(bool lsbFirst = false) : lsbFirst_(lsbFirst) {}
  void feed(const uint8_t* bytes, size_t n);
  bool ended() const;

 private:
  bool lsbFirst_;
  uint64_t window_ = 0;  // the last bytes, first bit highest
  uint64_t tail_ = 0;    // the window as it stood after the last byte that was not 0
  uint64_t bytes_ = 0;   // bytes fed so far
  uint64_t tailBytes_ = 0;  // bytes fed up to that last byte
};

struct RasterDoc : VyxIFDoc {
  std::vector<uint8_t> buffer;  // the read buffer
  uint32_t bufferStart = 0;     // the file offset of buffer[0]
  int32_t fill = 0;             // bytes of the buffer that hold data
  bool createdHere = false;
  bool pageWritten = false;

  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return createdHere && !pageWritten ? 0 : 1; }
  VyxIFPage* newPage() override;
};

struct RasterPage : VyxIFPage {
  uint32_t dataStart = 0;  // the file offset of the first data byte
  uint32_t readPos = 0;    // the next byte handed out
  uint32_t writePos = 0;   // the next byte written (0 before the header)
  uint32_t highest = 0;    // the highest position written
  bool headWritten = false;
  FaxBlockEnd handedOut;   // the data read so far

  RasterDoc* d() { return static_cast<RasterDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;

  void readHeader();
  void readCalsHeader();
  void makeWriteTags();
  std::vector<uint8_t> calsHeader();
  std::vector<uint8_t> cmpHeader();
};

}  // namespace fmtcals
