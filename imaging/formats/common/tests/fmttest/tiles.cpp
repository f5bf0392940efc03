// A tiled test format on the skeleton, read-only: "TTI1", a flags word (bit
// 0: the page has TileWidth 322), the tile count, the tile size in bytes,
// then the tiles. One page, 8-bit gray, each tile 16 pixels wide. Reading
// hands out a tile's bytes up to its end, answers 0 at the tile boundary,
// moves to the next tile on the read after that, and after the last tile
// answers the end of the data (VYX_ERR_ENDZONE).
#include <algorithm>
#include <cstring>

#include "vyxfmt/plugin.h"

namespace {

constexpr int32_t kOpenMode = 0x340000;
constexpr int32_t kTileWidth = 16;

struct TileDoc : VyxIFDoc {
  uint32_t flags = 0, tiles = 0, tileSize = 0;

  int32_t readStructure() override {
    seek(0, 0);
    uint8_t header[16];
    if (read(header, 16) < 16) return VYX_ERR_EOF;
    if (std::memcmp(header, "TTI1", 4) != 0) return VYX_ERR_BADFORMAT;
    std::memcpy(&flags, header + 4, 4);
    std::memcpy(&tiles, header + 8, 4);
    std::memcpy(&tileSize, header + 12, 4);
    if (tiles == 0 || tileSize == 0 || tileSize % kTileWidth != 0) return VYX_ERR_BADFORMAT;
    return 0;
  }
  int32_t pageCount() override { return 1; }
  VyxIFPage* newPage() override;
};

struct TilePage : VyxIFPage {
  uint32_t tile = 0, done = 0;
  bool boundary = false;
  TileDoc* d() { return static_cast<TileDoc*>(doc); }

  void setLong(int32_t tag, int32_t type, int32_t value) {
    VyxtItem* item = VyxtItemCreate(tag, type, 3);
    if (!item) throw vyxfmt::VyxException(VYX_ERR_NOMEMORY);
    VyxtSetAdd(tags, item);
    VyxtItemSetLong(item, value);
  }
  int32_t open(int32_t index, int32_t openMode) override {
    if (index != 1 || (openMode & 7) != 0) return VYX_ERR_PAGERANGE;
    const int32_t rows = static_cast<int32_t>(d()->tileSize / kTileWidth);
    setLong(256, VYXT_LONG, kTileWidth * static_cast<int32_t>(d()->tiles));
    setLong(257, VYXT_LONG, rows);
    setLong(258, VYXT_SHORT, 8);
    setLong(259, VYXT_SHORT, 1);
    setLong(262, VYXT_SHORT, 1);
    if (d()->flags & 1) {
      setLong(322, VYXT_LONG, kTileWidth);
      setLong(323, VYXT_LONG, rows);
    }
    return 0;
  }
  int32_t read(void* buffer, int32_t size) override {
    if (boundary) {
      boundary = false;
      ++tile;
      done = 0;
    }
    if (tile >= d()->tiles) return VYX_ERR_ENDZONE;
    if (done == d()->tileSize) {
      boundary = true;
      return 0;
    }
    const uint32_t want = std::min<uint32_t>(d()->tileSize - done, static_cast<uint32_t>(size));
    doc->seek(static_cast<int32_t>(16 + tile * d()->tileSize + done), 0);
    const int32_t n = doc->read(buffer, static_cast<int32_t>(want));
    done += static_cast<uint32_t>(n);
    return n;
  }
};

VyxIFPage* TileDoc::newPage() { return new TilePage; }

const VyxFormatDescriptor kDescriptors[] = {{
    1, 0xFFFF, 24, "Test Tiles (*.TTI)\0*.tti\0", kOpenMode, 1, 0, 1,
    {{1, "8 bit Gray", 0x07000000, 1, {{"None", 1}}}},
}};

int32_t kindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  list->count = 1;
  list->pairs[0] = {259, selection->compression};
  return 0;
}

const vyxfmt::DocTag kDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                   {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                   {TAG_DOCTYPECODE, VYXT_LONG, 0},
                                   {TAG_DOCLOCATION, VYXT_LONG, 0},
                                   {TAG_DOCFLAGS, VYXT_LONG, 0}};

VyxIFDoc* create() { return new TileDoc; }

}  // namespace

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  static const FormatInfo info{4343, "Test Tile Format (*.TTI)", "Test Tiles (*.TTI)", kDescriptors, 1, kindCallback,
                               kDocTags, 5, kOpenMode, create};
  return info;
}

VYXIF_EXPORTS(Tile);
