// The tiled Group 4 library, read only: a file is a chain of pages, each a
// 128-byte header, a table of tile records and the tiles' data; a page is
// cut into tiles of 512 x 512 pixels, each Group 4 coded or stored raw. The
// tiles' data is handed on as stored, tile after tile, a read of 0 bytes
// between two tiles.
#pragma once

#include <cstdint>
#include <vector>

#include "vyxfmt/plugin.h"

namespace fmttg4 {

inline constexpr int32_t kOpenMode = 0xF0000;
inline constexpr int32_t TAG_TG4DIRECTORY = 2306;
inline constexpr uint32_t kHeaderBytes = 128;
inline constexpr int32_t kBufferBytes = 8192;
inline constexpr uint32_t kTileSide = 512;
inline constexpr uint32_t kRawTileBytes = 32768;  // 512 x 512 pixels of one bit
inline constexpr uint16_t kRawTile = 0x8000;      // bit 15 of a tile's length

// A page header's fields.
struct Tg4Header {
  uint32_t table = 0;       // the tile table's position
  uint32_t height = 0;      // pixels
  uint32_t widthBytes = 0;
  uint32_t checked = 0;     // bytes 20-23: a position, checked only
  uint32_t resolution = 0;  // dots per inch
  uint32_t next = 0;        // the next page's header, 0 for the last
  uint32_t across() const { return (widthBytes + 63) / 64; }
  uint32_t down() const { return (height + kTileSide - 1) / kTileSide; }
  uint32_t tiles() const { return across() * down(); }
};

struct Tg4Doc : VyxIFDoc {
  std::vector<uint8_t> buffer;  // the read buffer
  uint32_t bufferStart = 0;
  int32_t fill = 0;
  std::vector<uint8_t> header;  // the 128 bytes of the current page's header

  int32_t addTags(VyxtTagSet* set) override;
  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t readStructure() override;
  int32_t pageCount() override;
  VyxIFPage* newPage() override;

  // Reads and checks the header at `pos`.
  Tg4Header readHeader(uint32_t pos);
  // Bytes at `pos` through the read buffer; a short read (VYX_ERR_EOF) when
  // the file ends before `count` bytes.
  void readAt(uint32_t pos, void* out, uint32_t count);
};

struct Tg4Page : VyxIFPage {
  Tg4Header h;
  uint32_t tile = 0;        // the current tile's number
  uint32_t tileLength = 0;  // its length as recorded
  uint32_t dataPos = 0;     // the next byte of its data
  uint32_t dataEnd = 0;
  int32_t state = 0;        // 0 in a tile, 1 its end reached, 2 the 0-byte read given

  Tg4Doc* d() { return static_cast<Tg4Doc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t reset() override;
  // Writing is not offered: a write does nothing and answers 0.
  bool takesWrites() const override { return true; }
  int32_t write(const void*, int32_t) override { return 0; }

  // Starts tile `number` with its record at `recordPos` and data at `data`.
  void startTile(uint32_t number, uint32_t recordPos, uint32_t data);
};

}  // namespace fmttg4
