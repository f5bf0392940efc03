// The PDA library: a Calera PDA file is a document of one bilevel page, a
// header line of digits, then the image data (uncompressed, Group 3 or
// Group 4) cut into blocks that each start with their length as four
// digits, and the bytes 0x0B 0x0C at the end. The blocks are joined and
// handed on as stored; data written is cut into blocks of 2,048 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vyxfmt/plugin.h"

namespace fmtpda {

inline constexpr int32_t kOpenMode = 0x20000;
inline constexpr int32_t ERR_WIDTHTOOLARGE = -15004;   // a horizontal size or position beyond five digits
inline constexpr int32_t ERR_LENGTHTOOLARGE = -15005;  // a vertical size or position beyond five digits
inline constexpr uint32_t kLineBytes = 26;
inline constexpr int32_t kBlockBytes = 2048;
inline constexpr int32_t kMaxCount = 0xFFFF;  // counts of a read or write are 16-bit numbers
inline constexpr uint8_t kEndOfData = 0x0B, kFormFeed = 0x0C;

// The page's entry of the header line.
struct PdaEntry {
  int32_t type = 0;  // 0 uncompressed, 1 Group 3, 2 Group 4, 3 skipped; -1 none (a form feed first)
  uint32_t x = 0, y = 0;  // position in pixels
  uint32_t width = 2560, height = 0;
  uint32_t xres = 300, yres = 300;
  int32_t bitOrder = 1;
};

struct PdaDoc : VyxIFDoc {
  PdaEntry entry;
  uint32_t linePos = 0;   // where the page's header line starts
  uint32_t dataStart = 0;
  bool createdHere = false;
  bool pageWritten = false;
  // A window of the file for reading byte by byte.
  std::vector<uint8_t> window;
  uint32_t windowStart = 0;
  uint32_t windowFill = 0;

  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return createdHere && !pageWritten ? 0 : 1; }
  VyxIFPage* newPage() override;

  // The byte at `pos`; false at the end of the file.
  bool byteAt(uint32_t pos, uint8_t* out);
  // The byte at `pos`; a short read (VYX_ERR_EOF) at the end of the file.
  uint8_t needByte(uint32_t pos);
  // Reads the header lines from the start: the page's entry and the data start.
  void readEntry();
  // Reads one header line at `pos`; the position after it.
  uint32_t readLine(uint32_t pos, PdaEntry* e);
  // The position after the data blocks that start at `pos` and their end.
  uint32_t skipBlocks(uint32_t pos);
  void forget() { windowFill = 0; }
};

struct PdaPage : VyxIFPage {
  uint32_t pos = 0;        // the next byte of the file read or written
  uint32_t blockLeft = 0;  // bytes left of the block being read
  bool ended = false;      // the end of the data was read
  std::string line;        // the header line written at the open

  PdaDoc* d() { return static_cast<PdaDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;

  void makeReadTags(const PdaEntry& e);
  void makeWriteTags();
};

// The 26-byte header line of an entry; -15004 or -15005 when a value does
// not fit its five digits.
std::string HeaderLine(const PdaEntry& e);

}  // namespace fmtpda
