// The BMP library: a Windows or OS/2 bitmap is a document of one page. The
// file header, the information header and the colour table are read and
// written here; the pixel rows are handed out and taken in as stored
// (uncompressed as the private compression 50001, run-length coded as
// 50006), in the file's row order, with their padding.
#pragma once

#include <cstdint>

#include "vyxfmt/plugin.h"

namespace fmtbmp {

inline constexpr int32_t kOpenMode = 0x60000;
inline constexpr int32_t kUncompressed = 50001;
inline constexpr int32_t kRunLength = 50006;
inline constexpr int32_t ERR_BMPDEPTH = -15001;    // "Unsupported bitmap bit depth."
inline constexpr int32_t ERR_BMPCOLOURS = -15002;  // "Unsupported bitmap color format."
inline constexpr int32_t TAG_BMPTABLESIZE = 2319;
inline constexpr uint32_t kFileHeaderBytes = 14;
inline constexpr uint32_t kInfoHeaderBytes = 40;

// The bitmap's header in one form for both kinds of file.
struct BmpHeader {
  int32_t kind = 0;  // 1 Windows, 2 OS/2
  int64_t width = 0, height = 0;
  int32_t compression = kUncompressed;
  int32_t bits = 0;  // per pixel
  int32_t samples = 1;
  uint32_t colours = 0;
  uint8_t table[256][3] = {};  // red, green, blue
  int64_t xres = 0, yres = 0;  // dots per inch; 0 when the file gives none
  bool topDown = false;
};

// The bytes of a stored row: whole 32-bit words.
uint64_t RowBytes(const BmpHeader& h);

// Follows run-length coded rows as they are handed out, to tell whether the
// end-of-bitmap code came (a stream that stops before it was cut) and
// whether it came in the last row (one that comes earlier leaves rows out).
class RunLengthEnd {
 public:
  RunLengthEnd() = default;
  RunLengthEnd(bool fourBits, uint64_t height) : fourBits_(fourBits), height_(height) {}
  void feed(const uint8_t* bytes, size_t n);
  bool ended() const { return state_ == kEnded; }
  bool allRows() const { return rows_ + 1 >= height_; }

 private:
  enum State { kCount, kValue, kEscape, kDeltaX, kDeltaY, kSkip, kEnded } state_ = kCount;
  bool fourBits_ = false;
  uint64_t height_ = 0;
  uint64_t rows_ = 0;  // rows ended before the current one
  uint32_t skip_ = 0;  // bytes of literal pixels still to pass
};

struct BmpDoc : VyxIFDoc {
  BmpHeader h;
  uint32_t dataOffset = 0;
  uint64_t imageBytes = 0;  // the stored rows (uncompressed), or as they decode
  bool createdHere = false;
  bool pageWritten = false;

  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return createdHere && !pageWritten ? 0 : 1; }
  VyxIFPage* newPage() override;

  // The 14-byte file header with the given file size.
  void writeFileHeader(uint32_t fileSize);
};

struct BmpPage : VyxIFPage {
  uint32_t readPos = 0;
  RunLengthEnd runs;  // run-length rows handed out so far
  uint32_t writePos = 0;
  uint32_t written = 0;  // bytes of pixel data written
  bool headWritten = false;

  BmpDoc* d() { return static_cast<BmpDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;

  void makeTags();
  void writeHead();
};

}  // namespace fmtbmp
