// The PNG library: a PNG file is a document of one page. Reading walks the
// chunks to the image data and hands out the decoded rows in the system's
// raster layout (16-bit samples least significant byte first, the alpha of
// gray images dropped); writing takes raster rows and stores them unfiltered
// in one IDAT chunk. The deflate codec does the compression.
#pragma once

#include <cstdint>
#include <vector>

#include "deflate.h"
#include "vyxfmt/plugin.h"

namespace fmtpng {

inline constexpr int32_t kOpenMode = 0x130000;
inline constexpr int32_t ERR_PNGDEPTH = -15001;  // "Unsupported PNG bit depth."
inline constexpr uint32_t kPngBuffer = 8192;
inline constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// CRC-32 of PNG chunks continued from `crc` (start with 0).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t n);

// The deflate codec's buffers come from the counted allocator.
ZipAllocator CountedAllocator();

struct PngDoc : VyxIFDoc {
  bool writeMode = false;
  int32_t pagesWritten = 0;

  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return writeMode ? pagesWritten : 1; }
  VyxIFPage* newPage() override;
  // Seeks to 0 and checks the signature; the file's size.
  void checkSignature();
};

// A block of the counted allocator, freed with its owner.
struct CountedBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  CountedBuffer() = default;
  CountedBuffer(const CountedBuffer&) = delete;
  CountedBuffer& operator=(const CountedBuffer&) = delete;
  ~CountedBuffer() { release(); }
  // A zero-filled block of `bytes`; VYX_ERR_NOMEMORY when it cannot be had.
  void allocate(size_t bytes);
  void release();
};

struct PngPage : VyxIFPage {
  // The image from IHDR.
  uint32_t width = 0, height = 0;
  int32_t depth = 0, colourType = 0;
  bool interlaced = false;
  uint32_t unit = 1;        // samples a pixel as stored
  uint64_t rowBytes = 0;    // a stored row without its filter byte
  uint64_t outBytes = 0;    // a row as handed out
  // Reading.
  uint32_t firstData = 0, firstLength = 0;  // the first IDAT's data
  uint32_t filePos = 0, chunkLeft = 0;
  bool dataOver = false;
  ZipInflateStream* inflate = nullptr;
  CountedBuffer input, current, previous, out, image;
  uint32_t inputAt = 0, inputHave = 0;
  uint32_t row = 0;           // rows handed out or decoded
  uint64_t outAt = 0, outHave = 0;
  bool imageDecoded = false;  // interlaced: the whole image is in `image`
  bool streamChecked = false;  // the stream's end and checksum were read
  int32_t failure = 0;        // the error that ended reading
  // Writing.
  ZipDeflateStream* deflate = nullptr;
  bool started = false;
  uint32_t idatHeader = 0, idatLength = 0, crc = 0;
  uint64_t rowFill = 0;
  bool invert16 = false;

  ~PngPage() override;
  PngDoc* d() { return static_cast<PngDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t readRows(uint8_t* to, int32_t size);
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;

  // Reading.
  void openForReading();
  void startData();
  void moreInput();
  // Decompresses exactly `n` bytes into `to`; a stream or file that ends
  // first is damage (thrown).
  bool inflateInto(uint8_t* to, uint64_t n);
  void nextStoredRow(uint8_t* row, uint64_t bytes, uint8_t* prior);
  void checkStreamEnd();
  void unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, uint64_t bytes) const;
  void toOutput(const uint8_t* stored, uint8_t* to) const;
  void decodeInterlaced();
  // Writing.
  void openForWriting();
  void writeHead();
  void compress(const uint8_t* data, uint32_t n, bool finish);
  void writeCompressed(const uint8_t* data, uint32_t n);
};

}  // namespace fmtpng
