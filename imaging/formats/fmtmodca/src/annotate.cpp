// A page's text, graphics and overlays as annotations of the annotation
// library: coded-font maps give the font and the code page, presentation
// text gives text items at the current position, graphics lines give
// rectangles and polylines, overlays give lists of their own on a stack of
// at most 10 (an included overlay's items move by the include offsets).
// When the page is done every list is scaled from 1/1440 inch to the
// image's pixels, merged into the first list, and that list's exported
// bytes become tag 34820.
//
// Decisions of this library:
// - A begin-line adds its line break only when the newest item of the list
//   is a text item: a drawing takes no text.
// - An overlay nested in another ends only itself: text after it still
//   belongs to the open outer overlay, so nothing of the outer one is lost.
// - An included overlay's rectangles move by their corners and polylines by
//   their points, as its texts move by their positions.
// - Coordinates are kept in the packed 16 bits: below 0 they become 0,
//   above 65535 they stay 65535.
// - A repeating group or triplet that runs past its field ends the reading
//   of that field's triplets; nothing past the field is read.
// - Lists too large for one 32,767-byte block are exported and imported in
//   several blocks, so that no item is lost.
// - The font before any coded-font map: height 0, weight 400, quality 2,
//   pitch and family 49, no face name.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "modca.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtmodca {

using vyxfmt::VyxException;

namespace {

// The baseline increment of presentation text, shared by every page the
// process reads (pages read on several threads at once do not race on it).
std::atomic<int32_t> gBaselineIncrement{0};

constexpr uint16_t kBlockBytes = 0x7FFF;
constexpr size_t kStackMost = 10;

int32_t signed16(const uint8_t* p) { return static_cast<int16_t>(be16(p)); }

int32_t packed(int64_t x, int64_t y) {
  return VyxNotePoint(static_cast<int32_t>(std::clamp<int64_t>(x, 0, 0xFFFF)),
                      static_cast<int32_t>(std::clamp<int64_t>(y, 0, 0xFFFF)));
}

void setBlockWord(uint8_t* block, int n, uint32_t v) {
  block[2 * n] = static_cast<uint8_t>(v);
  block[2 * n + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t blockWord(const uint8_t* block, int n) { return block[2 * n] | uint32_t{block[2 * n + 1]} << 8; }

struct LinePoint {
  int32_t x, y;
  bool operator==(const LinePoint&) const = default;
};

// Four corners (a fifth equal to the first closes them) whose sides run
// alternately along the two axes, none of them empty.
bool isBox(const std::vector<LinePoint>& p) {
  if (p.size() != 4 && !(p.size() == 5 && p[4] == p[0])) return false;
  bool horizontal = false;
  for (size_t k = 0; k < 4; ++k) {
    const LinePoint& a = p[k];
    const LinePoint& b = p[(k + 1) % 4];
    const bool h = a.y == b.y && a.x != b.x, v = a.x == b.x && a.y != b.y;
    if (!h && !v) return false;
    if (k > 0 && h == horizontal) return false;
    horizontal = h;
  }
  return true;
}

}  // namespace

bool PageNotes::active() const { return page_->d()->notesEnv != nullptr; }
const NotesEntries& PageNotes::n() const { return page_->d()->notes; }

void PageNotes::must(int32_t result) const {
  if (result < 0) throw VyxException(result);
}

VyxNoteList* PageNotes::current() const {
  return open_.empty() ? stack_.front().list : stack_[open_.back()].list;
}

void PageNotes::clear() {
  for (Entry& e : stack_)
    if (e.list) n().Free(e.list, VYX_NOTE_FREEITEMS);
  stack_.clear();
  open_.clear();
  ignored_ = 0;
}

void PageNotes::startPass(bool pagePass) {
  pagePass_ = pagePass;
  collectedText_ = metOverlay_ = skipToText_ = chained_ = false;
  open_.clear();
  ignored_ = 0;
  inlinePos_ = baseline_ = 0;
  codePage850_ = page_->d()->codePage850;
  font_ = LOGFONTA{};
  font_.lfWeight = 400;
  font_.lfQuality = 2;
  font_.lfPitchAndFamily = 49;
  if (pagePass) {
    Entry page;
    must(n().New(page_->d()->notesEnv, &page.list));
    stack_.push_back(page);
  }
}

void PageNotes::field(Field& f) {
  if (!active()) return;
  FieldReader& r = page_->reader;
  const uint8_t c = f.category, t = f.type;
  if (c == CAT_FONT && t == TYPE_MAP) {
    r.readData(f);
    fontMap(r.data(f), f.dataBytes);
  } else if (c == CAT_OVERLAY && t == TYPE_BEGIN) {
    r.readData(f);
    beginOverlay(r.data(f), f.dataBytes);
  } else if (c == CAT_OVERLAY && t == TYPE_END) {
    endOverlay();
  } else if (c == CAT_PAGE_OVERLAY && t == TYPE_INCLUDE) {
    r.readData(f);
    include(r.data(f), f.dataBytes);
  } else if (!collecting()) {
    return;
  } else if (c == CAT_TEXT && t == TYPE_DATA) {
    skipToText_ = false;
    r.readData(f);
    text(r.data(f), f.dataBytes);
  } else if (skipToText_) {
    return;  // fields between a cut-off control sequence and the next text
  } else if (c == CAT_TEXT && t == TYPE_BEGIN) {
    inlinePos_ = baseline_ = 0;
  } else if (c == CAT_GRAPHICS && t == TYPE_DATA) {
    r.readData(f);
    graphics(r.data(f), f.dataBytes);
  }
}

// Repeating groups, each with its 2-byte length first, of triplets.
void PageNotes::fontMap(const uint8_t* p, uint32_t bytes) {
  for (uint32_t g = 0; bytes - g >= 2;) {
    const uint32_t length = be16(p + g);
    if (length < 2 || length > bytes - g) return;
    triplets(p + g + 2, length - 2);
    g += length;
  }
}

// The character-set triplet (0x01) and the name triplet of a global
// resource id (0x02, type 0x84): code page, typeface and width.
void PageNotes::triplets(const uint8_t* p, uint32_t bytes) {
  for (uint32_t t = 0; bytes - t >= 2;) {
    const uint32_t length = p[t];
    if (length < 2 || length > bytes - t) return;
    const uint8_t* q = p + t;
    if (q[1] == 0x01 && length >= 6) codePage850_ = q[4] == 0x03 && q[5] == 0x52;
    if (q[1] == 0x02 && length >= 12 && q[2] == 0x84) {
      codePage850_ = be16(q + 6) == 850;
      uint32_t id = be16(q + 8);
      if ((id & 0x1A0) == 0x1A0) id >>= 2;
      const char* face = "";
      uint8_t pitch = 49;
      if (id >= 104 && id <= 107) {
        face = "Courier New";
      } else if (id >= 2304 && id <= 2307) {
        face = "Helvetica";
        pitch = 34;
      } else if (id >= 2308 && id <= 2311) {
        face = "Times New Roman";
        pitch = 18;
      }
      font_.lfHeight = -static_cast<int32_t>(be16(q + 10) * 10 / 6);
      font_.lfWeight = (id & 1) ? 700 : 400;
      font_.lfItalic = (id & 2) ? 1 : 0;
      font_.lfPitchAndFamily = pitch;
      std::memset(font_.lfFaceName, 0, sizeof font_.lfFaceName);
      std::strcpy(font_.lfFaceName, face);
    }
    t += length;
  }
}

// Control sequences (0x2B 0xD3, length, function; no introducer after a
// chained one) and loose bytes, which are text up to the next 0x2B.
void PageNotes::text(const uint8_t* p, uint32_t bytes) {
  auto cut = [this] {
    skipToText_ = true;
    chained_ = false;
  };
  for (uint32_t i = 0; i < bytes;) {
    if (!chained_) {
      if (p[i] == 0x2B && bytes - i == 1) return cut();
      if (p[i] == 0x2B && p[i + 1] == 0xD3) {
        i += 2;
      } else {
        const uint8_t* next = static_cast<const uint8_t*>(std::memchr(p + i + 1, 0x2B, bytes - i - 1));
        const uint32_t end = next ? static_cast<uint32_t>(next - p) : bytes;
        addText(p + i, end - i);
        i = end;
        continue;
      }
    }
    if (bytes - i < 2) return cut();
    const uint32_t length = p[i];
    const uint8_t function = p[i + 1];
    if (length < 2 || length > bytes - i) return cut();
    const uint8_t* v = p + i + 2;
    const uint32_t valueBytes = length - 2;
    chained_ = function & 1;
    const bool number = valueBytes >= 2;
    switch (function & 0xFE) {
      case 0xC6: if (number) inlinePos_ = signed16(v); break;
      case 0xC8: if (number) inlinePos_ += signed16(v); break;
      case 0xD2: if (number) baseline_ = signed16(v); break;
      case 0xD4: if (number) baseline_ += signed16(v); break;
      case 0xD0: if (number) gBaselineIncrement.store(signed16(v)); break;
      case 0xD8: lineBreak(); break;
      case 0xDA: addText(v, valueBytes); break;
      default: break;
    }
    i += length;
  }
}

void PageNotes::addText(const uint8_t* p, uint32_t bytes) {
  const NotesEntries& e = n();
  VyxNoteList* list = current();
  const bool overlayText = page_->d()->overlayText != 0;
  VyxNoteItem* item = nullptr;
  must(e.ItemNew(list, overlayText ? VYX_NOTE_TEXT : VYX_NOTE_TEXTCRLF, &item));
  const std::string utf8 = ModcaText(p, bytes, codePage850_);
  const int32_t at = packed(inlinePos_, baseline_);
  int32_t r = e.ItemSet(item, VYX_NOTE_POSITION, at, 0);
  if (r >= 0) r = e.ItemSet(item, VYX_NOTE_CORNER2, at, 0);
  if (r >= 0) r = e.ItemSet(item, VYX_NOTE_FLAG, 0, 0);
  if (r >= 0) r = e.ItemSet(item, VYX_NOTE_FONT, reinterpret_cast<intptr_t>(&font_), 0);
  if (r >= 0) r = e.ItemSet(item, VYX_NOTE_STRING, reinterpret_cast<intptr_t>(utf8.c_str()), static_cast<int32_t>(utf8.size()));
  if (r >= 0 && overlayText) r = e.ItemSet(item, VYX_NOTE_FLAG2, 0, 0);
  if (r >= 0) r = e.ItemAdd(list, item, e.ItemFirst(list));
  if (r < 0) e.ItemDelete(item);
  must(r);
  collectedText_ = true;
}

void PageNotes::lineBreak() {
  const NotesEntries& e = n();
  if (VyxNoteItem* newest = e.ItemFirst(current())) {
    int32_t kind = 0;
    must(e.ItemGet(newest, VYX_NOTE_KIND, &kind, 0));
    if (kind == VYX_NOTE_TEXT || kind == VYX_NOTE_TEXTCRLF) {
      const char* brk = page_->d()->overlayText ? "\r" : "\r\n";
      must(e.ItemSet(newest, VYX_NOTE_STRING, reinterpret_cast<intptr_t>(brk), -1));
    }
  }
  inlinePos_ = 0;
  baseline_ += gBaselineIncrement.load();
}

// Segments (0x70, header length, flags) of drawing orders up to 0x60; a
// segment flagged in header byte 7 is skipped by its data length.
void PageNotes::graphics(const uint8_t* p, uint32_t bytes) {
  for (uint32_t s = 0; s < bytes;) {
    if (p[s] != 0x70) throw VyxException(VYX_ERR_BADFORMAT);
    if (bytes - s < 2) throw VyxException(ERR_UNREADABLE);
    const uint32_t head = p[s + 1] + 2u;
    if (head < 8 || head > bytes - s) throw VyxException(ERR_UNREADABLE);
    uint32_t a = s + head;
    if (p[s + 7] & 0x80) {
      if (head < 10) throw VyxException(ERR_UNREADABLE);
      const uint32_t skip = be16(p + s + 8);
      if (skip > bytes - a) throw VyxException(ERR_UNREADABLE);
      s = a + skip;
      continue;
    }
    while (a < bytes) {
      const uint8_t code = p[a];
      if (code == 0x60) {
        ++a;
        break;
      }
      if (code == 0x00 || code == 0xFF) {
        ++a;
        continue;
      }
      if (bytes - a < 2) throw VyxException(ERR_UNREADABLE);
      if ((code & 0x88) == 0x08) {
        a += 2;
        continue;
      }
      const uint32_t length = p[a + 1];
      if (length > bytes - a - 2) throw VyxException(ERR_UNREADABLE);
      if (code == 0xC1) line(p + a + 2, length);
      a += 2 + length;
    }
    s = a;
  }
}

// A line through the given points (2 + 2 bytes each): a rectangle when
// they draw an axis-parallel box, else a polyline.
void PageNotes::line(const uint8_t* p, uint32_t bytes) {
  std::vector<LinePoint> points;
  for (uint32_t k = 0; k + 4 <= bytes; k += 4) points.push_back({signed16(p + k), signed16(p + k + 2)});
  if (points.empty()) return;
  const NotesEntries& e = n();
  VyxNoteList* list = current();
  const bool box = isBox(points);
  VyxNoteItem* item = nullptr;
  must(e.ItemNew(list, box ? VYX_NOTE_RECTANGLE : VYX_NOTE_POLYLINE, &item));
  int32_t r = e.ItemSet(item, VYX_NOTE_POSITION, 0, 0);
  if (box) {
    int32_t x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const LinePoint& q : points) {
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
    if (r >= 0) r = e.ItemSet(item, VYX_NOTE_CORNER2, packed(x0, y0), 0);
    if (r >= 0) r = e.ItemSet(item, VYX_NOTE_CORNER3, packed(x1, y1), 0);
  } else {
    for (size_t k = 0; k < points.size() && r >= 0; ++k)
      r = e.ItemSet(item, VYX_NOTE_ADDPOINT, packed(points[k].x, points[k].y), 0);
  }
  if (r >= 0) r = e.ItemAdd(list, item, e.ItemFirst(list));
  if (r < 0) e.ItemDelete(item);
  must(r);
  collectedText_ = true;
}

void PageNotes::beginOverlay(const uint8_t* p, uint32_t bytes) {
  metOverlay_ = true;
  if (stack_.size() >= kStackMost) {
    ++ignored_;
    return;
  }
  Entry entry;
  std::memcpy(entry.name, p, std::min<uint32_t>(bytes, 8));
  must(n().New(page_->d()->notesEnv, &entry.list));
  stack_.push_back(entry);
  open_.push_back(stack_.size() - 1);
}

// The innermost open overlay ends; when it collected nothing and is the top
// of the stack it is freed and popped.
void PageNotes::endOverlay() {
  if (ignored_ > 0) {
    --ignored_;
    return;
  }
  if (open_.empty()) return;
  const size_t k = open_.back();
  open_.pop_back();
  if (k + 1 == stack_.size() && !n().ItemFirst(stack_[k].list)) {
    n().Free(stack_[k].list, 0);
    stack_.pop_back();
  }
}

// Include page overlay: name (8 bytes), horizontal offset (3 bytes, its low
// two at 9-10), vertical offset (low two at 12-13), orientation, triplets.
void PageNotes::include(const uint8_t* p, uint32_t bytes) {
  if (bytes < 14) return;
  const int32_t dx = signed16(p + 9), dy = signed16(p + 12);
  auto moved = [dx, dy](int32_t at) { return packed(int64_t{VyxNoteX(at)} + dx, int64_t{VyxNoteY(at)} + dy); };
  const NotesEntries& e = n();
  for (size_t k = stack_.size(); k-- > 0;) {
    if (std::memcmp(stack_[k].name, p, 8) != 0) continue;
    for (VyxNoteItem* i = e.ItemFirst(stack_[k].list); i; i = e.ItemNext(i)) {
      int32_t kind = 0, count = 0, v = 0;
      must(e.ItemGet(i, VYX_NOTE_KIND, &kind, 0));
      if (kind == VYX_NOTE_POLYLINE) {
        must(e.ItemGet(i, VYX_NOTE_POINTCOUNT, &count, 0));
        for (int32_t q = 0; q < count; ++q) {
          must(e.ItemGet(i, VYX_NOTE_POINT, &v, q));
          must(e.ItemSet(i, VYX_NOTE_POINT, moved(v), q));
        }
        continue;
      }
      const bool isText = kind != VYX_NOTE_RECTANGLE;
      for (int32_t a : {isText ? VYX_NOTE_POSITION : VYX_NOTE_CORNER3, VYX_NOTE_CORNER2}) {
        must(e.ItemGet(i, a, &v, 0));
        must(e.ItemSet(i, a, moved(v), 0));
      }
    }
    break;
  }
  if (bytes > 16) triplets(p + 16, bytes - 16);
}

// Positions, corners and points from the list's unit to the image's pixels;
// the position at most ImageWidth - 2 and ImageLength - 2.
void PageNotes::scale(VyxNoteList* list, int32_t unit) {
  VyxtTagSet* tags = page_->tags;
  uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
  const int64_t xres = vyxfmt::TagRational(tags, TAG_XRESOLUTION, &xn, &xd) && xd ? (xn + xd / 2) / xd : 0;
  const int64_t yres = vyxfmt::TagRational(tags, TAG_YRESOLUTION, &yn, &yd) && yd ? (yn + yd / 2) / yd : 0;
  const int64_t right = std::max<int64_t>(vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0) - 2, 0);
  const int64_t bottom = std::max<int64_t>(vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0) - 2, 0);
  auto scaled = [&](int32_t at) {
    return packed(int64_t{VyxNoteX(at)} * xres / unit, int64_t{VyxNoteY(at)} * yres / unit);
  };
  const NotesEntries& e = n();
  for (VyxNoteItem* i = e.ItemFirst(list); i; i = e.ItemNext(i)) {
    int32_t kind = 0, v = 0, count = 0;
    must(e.ItemGet(i, VYX_NOTE_KIND, &kind, 0));
    must(e.ItemGet(i, VYX_NOTE_POSITION, &v, 0));
    v = scaled(v);
    must(e.ItemSet(i, VYX_NOTE_POSITION, packed(std::min<int64_t>(VyxNoteX(v), right), std::min<int64_t>(VyxNoteY(v), bottom)), 0));
    for (int32_t a : {VYX_NOTE_CORNER2, VYX_NOTE_CORNER3}) {
      must(e.ItemGet(i, a, &v, 0));
      must(e.ItemSet(i, a, scaled(v), 0));
    }
    if (kind != VYX_NOTE_POLYLINE) continue;
    must(e.ItemGet(i, VYX_NOTE_POINTCOUNT, &count, 0));
    for (int32_t q = 0; q < count; ++q) {
      must(e.ItemGet(i, VYX_NOTE_POINT, &v, q));
      must(e.ItemSet(i, VYX_NOTE_POINT, scaled(v), q));
    }
  }
}

namespace {

// The items of `list` from item `from` exported into the block; answers
// the library's result, the next item in `from` and whether more are left.
int32_t exportPiece(const NotesEntries& e, VyxNoteList* list, uint8_t* block, uint32_t* from, bool* more) {
  std::memset(block, 0, VYX_NOTE_BLOCKHEAD);
  setBlockWord(block, 0, VYX_NOTE_EXPORT);
  setBlockWord(block, 1, kBlockBytes);
  setBlockWord(block, 4, *from & 0xFFFF);
  setBlockWord(block, 5, *from >> 16);
  const int32_t r = e.Attach(list, block);
  *from = blockWord(block, 4) | blockWord(block, 5) << 16;
  *more = r >= 0 && blockWord(block, 3) == 1;
  return r;
}

int32_t importBlock(const NotesEntries& e, VyxNoteList* list, uint8_t* block, uint32_t bytes) {
  setBlockWord(block, 0, VYX_NOTE_IMPORT);
  setBlockWord(block, 2, 0);
  setBlockWord(block, 5, 0);
  setBlockWord(block, 6, bytes);
  return e.Attach(list, block);
}

}  // namespace

// Every list after the first exported into a block, freed and imported into
// the first; the first marked unchanged.
void PageNotes::merge() {
  const NotesEntries& e = n();
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockBytes]);
  if (!block) throw VyxException(VYX_ERR_NOMEMORY);
  VyxNoteList* first = stack_[0].list;
  for (size_t k = 1; k < stack_.size(); ++k) {
    uint32_t from = 0;
    bool more = true;
    while (more) {
      must(exportPiece(e, stack_[k].list, block.get(), &from, &more));
      const uint32_t bytes = blockWord(block.get(), 6);
      if (bytes > 0) must(importBlock(e, first, block.get(), bytes));
    }
    e.Free(stack_[k].list, VYX_NOTE_FREEITEMS);
    stack_[k].list = nullptr;
  }
  if (stack_.size() > 1) must(importBlock(e, first, block.get(), 0));
  must(e.Set(first, VYX_NOTE_LIST_CHANGED, 0));
}

// Tag 34820 (BYTE): the first list's head, then its items, one block after
// the other.
void PageNotes::store() {
  const NotesEntries& e = n();
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockBytes]);
  if (!block) throw VyxException(VYX_ERR_NOMEMORY);
  VyxNoteList* list = stack_[0].list;
  VyxtItem* item = vyxfmt::NewItem(page_->tags, TAG_ANNOTATIONS, VYXT_BYTE, 0);
  int32_t offset = 0;
  auto append = [&] {
    const uint32_t bytes = blockWord(block.get(), 6);
    if (bytes == 0) return;
    must(VyxtItemWrite(item, offset, VYXT_BYTE, static_cast<int32_t>(bytes), block.get() + VYX_NOTE_BLOCKHEAD));
    offset += static_cast<int32_t>(bytes);
  };
  std::memset(block.get(), 0, VYX_NOTE_BLOCKHEAD);
  setBlockWord(block.get(), 0, VYX_NOTE_EXPORTHEAD);
  setBlockWord(block.get(), 1, kBlockBytes);
  must(e.Attach(list, block.get()));
  append();
  uint32_t from = 0;
  bool more = true;
  while (more) {
    must(exportPiece(e, list, block.get(), &from, &more));
    append();
  }
}

void PageNotes::finish() {
  if (stack_.empty()) return;
  try {
    for (const Entry& entry : stack_) scale(entry.list, entry.unit);
    merge();
    store();
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

}  // namespace fmtmodca
