// Tiled Group 4 documents and pages: the page chain walked and checked at
// the open, the tile records and the tiles' data read through the buffer.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "qorb/tagnames.h"
#include "tg4.h"
#include "vyxfmt/tags.h"

namespace fmttg4 {

using vyxfmt::VyxException;

namespace {

uint32_t tg4Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t tg4Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// ---------------------------------------------------------------------------
// The document.

int32_t Tg4Doc::addTags(VyxtTagSet* set) {
  vyxfmt::PutItem(set, TAG_TG4DIRECTORY, VYXT_LONG);
  header.assign(kHeaderBytes, 0);
  return 0;
}

// There is no creation: a file that does not open is not a tiled file.
bool Tg4Doc::mayCreate(int32_t, const vyxfmt::OpenTags&) { throw VyxException(VYX_ERR_BADFORMAT); }

void Tg4Doc::readAt(uint32_t pos, void* out, uint32_t count) {
  auto* to = static_cast<uint8_t*>(out);
  while (count > 0) {
    if (fill <= 0 || pos < bufferStart || pos >= bufferStart + static_cast<uint32_t>(fill)) {
      if (pos >= size) throw VyxException(VYX_ERR_EOF);
      fill = 0;
      seekTo(pos);
      bufferStart = pos;
      fill = readUpTo(buffer.data(), static_cast<int32_t>(std::min<uint32_t>(kBufferBytes, size - pos)));
      if (fill <= 0) {
        fill = 0;
        throw VyxException(VYX_ERR_EOF);
      }
    }
    const uint32_t n = std::min(count, bufferStart + static_cast<uint32_t>(fill) - pos);
    std::memcpy(to, buffer.data() + (pos - bufferStart), n);
    to += n, pos += n, count -= n;
  }
}

// The header's positions lie inside the file, the tile table after a
// header's length, the sizes above 0 and the word at 36 is 4.
Tg4Header Tg4Doc::readHeader(uint32_t pos) {
  readAt(pos, header.data(), kHeaderBytes);
  const uint8_t* p = header.data();
  Tg4Header h;
  h.table = tg4Le32(p);
  h.height = tg4Le16(p + 4);
  h.widthBytes = tg4Le16(p + 6);
  h.checked = tg4Le32(p + 20);
  h.resolution = tg4Le16(p + 38);
  h.next = tg4Le32(p + 44);
  if (h.table < kHeaderBytes || h.table >= size || h.height == 0 || h.widthBytes == 0 || h.checked >= size ||
      tg4Le16(p + 36) != 4 || h.next >= size)
    throw VyxException(VYX_ERR_BADFORMAT);
  return h;
}

// The chain of pages into the directory: value n is page n's header, value
// 1 the start of the file. A next page that the chain has named already
// would make the walk endless and is refused as a damaged file.
int32_t Tg4Doc::readStructure() {
  buffer.assign(kBufferBytes, 0);
  fill = 0;
  size = static_cast<uint32_t>(seek(0, 2));
  if (size < kHeaderBytes) return VYX_ERR_BADFORMAT;
  std::vector<uint32_t> directory = {0, 0};
  std::unordered_set<uint32_t> seen = {0};
  for (Tg4Header h = readHeader(0); h.next != 0;) {
    if (!seen.insert(h.next).second) return VYX_ERR_BADFORMAT;
    directory.push_back(h.next);
    h = readHeader(h.next);
  }
  VyxtItem* item = vyxfmt::PutItem(tags, TAG_TG4DIRECTORY, VYXT_LONG);
  if (VyxtItemSetCount(item, 0) < 0 ||
      VyxtItemWrite(item, 0, VYXT_LONG, static_cast<int32_t>(directory.size()), directory.data()) < 0)
    return VYX_ERR_NOMEMORY;
  fill = 0;
  seekTo(0);
  return 0;
}

int32_t Tg4Doc::pageCount() {
  VyxtItem* item = VyxtSetFind(tags, TAG_TG4DIRECTORY);
  const int32_t n = item ? VyxtItemCount(item) : 0;
  return n > 0 ? n - 1 : 0;
}

VyxIFPage* Tg4Doc::newPage() { return new Tg4Page; }

// ---------------------------------------------------------------------------
// The page.

void Tg4Page::startTile(uint32_t number, uint32_t recordPos, uint32_t data) {
  Tg4Doc* b = d();
  uint8_t record[4];
  b->readAt(recordPos, record, 4);
  if (tg4Le16(record) != number) throw VyxException(VYX_ERR_BADFORMAT);
  tile = number;
  tileLength = tg4Le16(record + 2);
  dataPos = data;
  dataEnd = data + ((tileLength & kRawTile) ? kRawTileBytes : tileLength);
  state = 0;
  // TileWidth and TileLength are 0 on a page of one tile.
  const uint32_t side = h.tiles() > 1 ? kTileSide : 0;
  vyxfmt::PutValue(tags, TAG_TILEWIDTH, VYXT_LONG, side);
  vyxfmt::PutValue(tags, TAG_TILELENGTH, VYXT_LONG, side);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, (tileLength & kRawTile) ? 1 : 4);
}

int32_t Tg4Page::open(int32_t index, int32_t openMode) {
  Tg4Doc* b = d();
  if (openMode & 7) throw VyxException(VYX_ERR_BADFORMAT);
  VyxtItem* directory = VyxtSetFind(b->tags, TAG_TG4DIRECTORY);
  if (!directory) throw VyxException(VYX_ERR_BADTAG);
  uint32_t pos = 0;
  const int32_t r = VyxtItemRead(directory, index, VYXT_LONG, 1, &pos);
  if (r < 0) throw VyxException(r);
  h = b->readHeader(pos);
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, (h.widthBytes * 8 + kTileSide - 1) / kTileSide * kTileSide);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, h.height);
  vyxfmt::PutRational(tags, TAG_XRESOLUTION, h.resolution, 1);
  return reset();
}

// The first tile again: its record follows the table, its data the record.
int32_t Tg4Page::reset() {
  const uint64_t first = uint64_t{h.table} + 4ull * h.tiles();
  if (first + 4 > d()->size) throw VyxException(VYX_ERR_EOF);
  startTile(0, static_cast<uint32_t>(first), static_cast<uint32_t>(first + 4));
  return 0;
}

int32_t Tg4Page::read(void* out, int32_t size) {
  Tg4Doc* b = d();
  if (state == 1) {
    state = 2;
    return 0;  // the tile boundary
  }
  if (state == 2) {
    // The next tile: its record from the table, its data after the last.
    if (tile + 1 >= h.tiles()) throw VyxException(VYX_ERR_ENDZONE);
    const uint64_t record = uint64_t{h.table} + 4ull * (tile + 1);
    if (record + 4 > b->size) throw VyxException(VYX_ERR_EOF);
    startTile(tile + 1, static_cast<uint32_t>(record), dataEnd);
  }
  if (size == 0) return 0;
  const uint32_t left = dataEnd - dataPos;
  const uint32_t n = std::min(left, static_cast<uint32_t>(size));
  if (n > 0) {
    // The data runs to the tile's end; a tile cut short by the end of the
    // file is a short read.
    if (uint64_t{dataPos} + n > b->size) throw VyxException(VYX_ERR_EOF);
    b->readAt(dataPos, out, n);
    dataPos += n;
  }
  if (dataPos == dataEnd) {
    state = 1;
    if (n == 0) {
      state = 2;  // an empty tile: the boundary at once
      return 0;
    }
  }
  return static_cast<int32_t>(n);
}

}  // namespace fmttg4
