// `rtnotes`: a list exported into a block's bytes and bytes imported into a
// list (the format is described in qorb/rtnotes.h).
#include <cstring>
#include <memory>
#include <new>

#include "notes.h"
#include "qorb/vyx.h"

namespace rtnotes {
namespace {

// Converts note items to and from little-endian records in a caller's block, whose leading 16-bit
// words carry the operation, sizes and position. Export copies whole records and leaves in the
// block the index where the next call goes on, so a long list can travel in several blocks. Import
// collects records in a private vector and links them only after the last one passes, so a bad
// record leaves the list as it was. Writer and reader rely on the same fixed offsets and must
// change together.
constexpr uint32_t kItemHead = 96;  // an item record's bytes before its text
constexpr uint32_t kListHead = 12;
constexpr char kMagic[4] = {'V', 'X', 'N', 'L'};
constexpr uint16_t kVersion = 1;

// `n` counts 16-bit words, not bytes: word 6 is bytes 12 and 13, low byte first.
uint16_t word(const uint8_t* block, int n) { return static_cast<uint16_t>(block[2 * n] | block[2 * n + 1] << 8); }
void setWord(uint8_t* block, int n, uint32_t v) {
  block[2 * n] = static_cast<uint8_t>(v);
  block[2 * n + 1] = static_cast<uint8_t>(v >> 8);
}

// Built byte by byte because points follow text of any length and may sit at odd addresses;
// widening before the shift keeps a high byte out of a sign bit.
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Summed in 64 bits so that large sizes cannot wrap: 5 bytes of text and 2 points give 96 + 5 + 8
// = 109.
uint64_t recordBytes(const VyxNoteItem* item) {
  return kItemHead + uint64_t{item->text.size()} + 4 * uint64_t{item->points.size()};
}

// Takes 60 bytes (20 of numbers, 8 single bytes, 32 of face name), which fill an item record from
// offset 28 up to 88.
void putFont(uint8_t* p, const LOGFONTA& f) {
  const int32_t numbers[5] = {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight};
  for (int i = 0; i < 5; ++i) put32(p + 4 * i, static_cast<uint32_t>(numbers[i]));
  const uint8_t bytes[8] = {f.lfItalic,       f.lfUnderline,     f.lfStrikeOut, f.lfCharSet,
                            f.lfOutPrecision, f.lfClipPrecision, f.lfQuality,   f.lfPitchAndFamily};
  std::memcpy(p + 20, bytes, 8);
  std::memcpy(p + 28, f.lfFaceName, LF_FACESIZE);
}

LOGFONTA getFont(const uint8_t* p) {
  LOGFONTA f{};
  f.lfHeight = static_cast<int32_t>(get32(p));
  f.lfWidth = static_cast<int32_t>(get32(p + 4));
  f.lfEscapement = static_cast<int32_t>(get32(p + 8));
  f.lfOrientation = static_cast<int32_t>(get32(p + 12));
  f.lfWeight = static_cast<int32_t>(get32(p + 16));
  f.lfItalic = p[20];
  f.lfUnderline = p[21];
  f.lfStrikeOut = p[22];
  f.lfCharSet = p[23];
  f.lfOutPrecision = p[24];
  f.lfClipPrecision = p[25];
  f.lfQuality = p[26];
  f.lfPitchAndFamily = p[27];
  std::memcpy(f.lfFaceName, p + 28, LF_FACESIZE);
  return f;
}

void putItem(uint8_t* p, const VyxNoteItem* item) {
  // Zeroes the high bytes of kind and flags, which readItem reads as part of 16-bit values, and
  // the font area of an item without a font.
  std::memset(p, 0, kItemHead);
  put32(p, static_cast<uint32_t>(recordBytes(item)));
  p[4] = static_cast<uint8_t>(item->kind);
  p[6] = item->hasFont ? 1 : 0;
  const int32_t numbers[5] = {item->position, item->corner2, item->corner3, item->flag, item->flag2};
  for (int i = 0; i < 5; ++i) put32(p + 8 + 4 * i, static_cast<uint32_t>(numbers[i]));
  if (item->hasFont) putFont(p + 28, item->font);
  put32(p + 88, static_cast<uint32_t>(item->text.size()));
  put32(p + 92, static_cast<uint32_t>(item->points.size()));
  std::memcpy(p + kItemHead, item->text.data(), item->text.size());
  uint8_t* at = p + kItemHead + item->text.size();
  for (int32_t point : item->points) {
    put32(at, static_cast<uint32_t>(point));
    at += 4;
  }
}

// Whole items from index `from` while they fit the block.
int32_t exportItems(VyxNoteList* list, uint8_t* block, uint32_t capacity) {
  const uint32_t from = word(block, 4) | uint32_t{word(block, 5)} << 16;
  VyxNoteItem* item = list->first;
  for (uint32_t i = 0; item && i < from; ++i) item = item->next;
  uint32_t used = 0, index = from;
  for (; item; item = item->next, ++index) {
    const uint64_t bytes = recordBytes(item);
    if (used + bytes > capacity) break;
    putItem(block + VYX_NOTE_BLOCKHEAD + used, item);
    used += static_cast<uint32_t>(bytes);
  }
  if (item && index == from) return VYX_ERR_NOBLOCK;  // not even one item fits
  // From index 0, with room for 250 bytes and three records of 109, two fit: word 3 becomes 1,
  // words 4 and 5 hold index 2 and word 6 holds 218.
  setWord(block, 3, item ? 1 : 0);
  setWord(block, 4, index & 0xFFFF);
  setWord(block, 5, index >> 16);
  setWord(block, 6, used);
  return 0;
}

int32_t exportHead(VyxNoteList* list, uint8_t* block, uint32_t capacity) {
  if (capacity < kListHead) return VYX_ERR_NOBLOCK;
  uint8_t* p = block + VYX_NOTE_BLOCKHEAD;
  std::memcpy(p, kMagic, 4);
  p[4] = kVersion & 0xFF;
  p[5] = kVersion >> 8;
  p[6] = p[7] = 0;
  put32(p + 8, static_cast<uint32_t>(list->changed));
  setWord(block, 3, 0);
  setWord(block, 6, kListHead);
  return 0;
}

// One item record at p (n bytes left), checked whole; null when it is not
// a valid record, `bytes` its length.
std::unique_ptr<VyxNoteItem> readItem(VyxNoteList* list, const uint8_t* p, uint32_t n, uint32_t* bytes) {
  if (n < kItemHead) return nullptr;
  const uint32_t length = get32(p), kind = p[4] | uint32_t{p[5]} << 8, flags = p[6] | uint32_t{p[7]} << 8;
  const uint64_t textBytes = get32(p + 88), pointCount = get32(p + 92);
  // The 64-bit sum cannot wrap, and exact equality with a length inside `n` keeps the text and
  // point reads below within the record. It also makes each record at least 96 bytes, so the
  // import loop always advances.
  if (length > n || length != kItemHead + textBytes + 4 * pointCount) return nullptr;
  if (!IsKind(static_cast<int32_t>(kind)) || flags > 1) return nullptr;
  const bool text = IsTextKind(static_cast<int32_t>(kind));
  if (!text && (textBytes || flags)) return nullptr;
  if (kind != VYX_NOTE_POLYLINE && pointCount) return nullptr;
  std::unique_ptr<VyxNoteItem> item(new VyxNoteItem);
  item->env = list->env;
  item->owner = list;
  item->kind = static_cast<int32_t>(kind);
  item->position = static_cast<int32_t>(get32(p + 8));
  item->corner2 = static_cast<int32_t>(get32(p + 12));
  item->corner3 = static_cast<int32_t>(get32(p + 16));
  item->flag = static_cast<int32_t>(get32(p + 20));
  item->flag2 = static_cast<int32_t>(get32(p + 24));
  item->hasFont = flags & 1;
  if (item->hasFont) {
    item->font = getFont(p + 28);
    // Without a zero in its 32 bytes, the face name would be read past its end as a C string.
    if (!std::memchr(item->font.lfFaceName, 0, LF_FACESIZE)) return nullptr;
  }
  item->text.assign(reinterpret_cast<const char*>(p + kItemHead), textBytes);
  item->points.resize(pointCount);
  for (uint64_t i = 0; i < pointCount; ++i)
    item->points[i] = static_cast<int32_t>(get32(p + kItemHead + textBytes + 4 * i));
  *bytes = length;
  return item;
}

// Every record checked and read before any item joins the list.
int32_t importBytes(VyxNoteList* list, const uint8_t* data, uint32_t n) {
  if (n == 0) return 0;
  std::vector<std::unique_ptr<VyxNoteItem>> items;
  bool head = false;
  int32_t changed = 0;
  for (uint32_t at = 0; at < n;) {
    const uint8_t* p = data + at;
    // A head may stand before any record, and the last one read supplies `changed`. Taken as a
    // record length, these four bytes would mean 1280202838.
    if (n - at >= 4 && std::memcmp(p, kMagic, 4) == 0) {
      if (n - at < kListHead || (p[4] | p[5] << 8) != kVersion) return VYX_ERR_BADFORMAT;
      head = true;
      changed = static_cast<int32_t>(get32(p + 8));
      at += kListHead;
      continue;
    }
    uint32_t bytes = 0;
    std::unique_ptr<VyxNoteItem> item = readItem(list, p, n - at, &bytes);
    if (!item) return VYX_ERR_BADFORMAT;
    items.push_back(std::move(item));
    at += bytes;
  }
  for (auto& item : items) Link(list, item.release(), nullptr);
  if (head) list->changed = changed;
  return 0;
}

}  // namespace

int32_t ImportBytes(VyxNoteList* list, const uint8_t* data, uint32_t n) { return importBytes(list, data, n); }

}  // namespace rtnotes

VYX_EXPORT int32_t VyxNoteAttach(VyxNoteList* list, void* block) {
  if (!list || !block) return VYX_ERR_PARAM;
  auto* b = static_cast<uint8_t*>(block);
  const uint16_t operation = rtnotes::word(b, 0);
  if (operation == VYX_NOTE_IMPORT) {
    if (rtnotes::word(b, 2) != 0) return VYX_ERR_PARAM;
    try {
      // An import's byte count may exceed 16 bits: word 5 = 1 and word 6 = 4 mean 65540.
      const uint32_t bytes = rtnotes::word(b, 6) | uint32_t{rtnotes::word(b, 5)} << 16;
      return rtnotes::importBytes(list, b + VYX_NOTE_BLOCKHEAD, bytes);
    } catch (const std::bad_alloc&) {
      return VYX_ERR_NOMEMORY;
    }
  }
  // Word 1 counts the block head too, so it is checked first to keep the subtraction below from
  // wrapping.
  const uint16_t size = rtnotes::word(b, 1);
  if (size < VYX_NOTE_BLOCKHEAD) return VYX_ERR_PARAM;
  const uint32_t capacity = size - static_cast<uint32_t>(VYX_NOTE_BLOCKHEAD);
  if (operation == VYX_NOTE_EXPORT) return rtnotes::exportItems(list, b, capacity);
  if (operation == VYX_NOTE_EXPORTHEAD) return rtnotes::exportHead(list, b, capacity);
  return VYX_ERR_PARAM;
}
