// The GIF library: every image of a GIF file is one page. The file structure
// (header, colour tables, image descriptors, extensions, data sub-blocks,
// trailer) is read and written here; the LZW data of an image is handed out
// and taken in as it is stored, without its sub-block length bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "vyxfmt/plugin.h"

namespace fmtgif {

inline constexpr int32_t kOpenMode = 0x80000;
inline constexpr int32_t kCompressionLzw = 50005;
inline constexpr int32_t kCompressionInterlaced = 50012;
inline constexpr int32_t TAG_GIFVERSION = 2315;
inline constexpr uint32_t kHeaderBytes = 13;

// Set by VyxIFSetup: a document cannot be opened before.
bool IsSetUp();

struct GifDoc : VyxIFDoc {
  // The header and the global colour table as the file holds them.
  uint8_t header[kHeaderBytes + 768] = {};
  int32_t count = 0;  // images
  // Per image: where its block begins and where its data ends (behind the
  // zero length byte). Grown 256 entries at a time.
  std::vector<uint32_t> starts, ends;
  bool createdHere = false;
  bool headerOnFile = false;

  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return count; }
  VyxIFPage* newPage() override;

  // The bytes of the global colour table (0 without one).
  uint32_t globalTableBytes() const;
  // Records page n's start and data end (n from 1).
  void record(int32_t n, uint32_t start, uint32_t end);
};

struct GifPage : VyxIFPage {
  int32_t number = 0;  // the page's number in the document (from 1)
  // Reading.
  uint32_t dataStart = 0, dataEnd = 0;  // first data byte; behind the image's data
  uint32_t filePos = 0;                 // the next length byte
  uint8_t block[255] = {};
  uint32_t blockLength = 0, blockDone = 0;
  bool dataOver = false;
  int32_t pendingError = 0;  // a damaged block met after bytes were handed out
  // Writing.
  uint32_t start = 0;  // where the page's block begins
  bool written = false;
  uint32_t writeEnd = 0;  // behind the last data sub-block
  int32_t bits = 0;
  std::vector<uint8_t> opened;  // the tags as PageOpen made them

  GifDoc* d() { return static_cast<GifDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;

  void openForReading(int32_t index);
  void openForWriting(int32_t index);
  // The page tags from the image's descriptor and flags and its colour table.
  void makeTags(uint16_t width, uint16_t height, int32_t bits, const uint8_t* table, uint32_t entries,
                int32_t photometric, int32_t compression);
  void writeImageHead();
};

}  // namespace fmtgif
