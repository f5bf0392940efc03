// `rtnotes`: the annotation library that format libraries and viewers load
// by name ("rtnotes.dll") and bind by their entry names. It keeps lists of
// annotation items (texts, polylines, rectangles) in environments, reads and
// sets their attributes, and turns a list into bytes and back.
//
// Objects. An environment (VyxNoteEnv) holds lists and the defaults that new
// items start from; freeing it frees the lists it still holds. A list
// (VyxNoteList) holds items in order, VyxNoteItemFirst and VyxNoteItemNext
// walk it. An item (VyxNoteItem) is made for a list by VyxNoteItemNew and
// belongs to its maker until VyxNoteItemAdd puts it into that list; a list
// freed with option 1 frees its items. Coordinates and points are packed in
// 32 bits: vertical coordinate in the high 16 bits, horizontal in the low 16.
// An environment and its lists are used by one thread at a time.
//
// Item kinds: VYX_NOTE_TEXT (2; line breaks "\r") and VYX_NOTE_TEXTCRLF (6;
// line breaks "\r\n") carry a text and a font, VYX_NOTE_POLYLINE (3) a list
// of points, VYX_NOTE_RECTANGLE (4) its two corners (attributes 2 and 3).
//
// Item attributes (VyxNoteItemSet(item, attribute, value, index) and
// VyxNoteItemGet(item, attribute, out, index)):
//   1    position                  packed number           every kind
//   2    second corner             packed number           every kind
//   3    third corner              packed number           every kind
//   4    flag (0 or any number)    number                  every kind
//   13   item kind                 number, read only       every kind
//   102  text (UTF-8)              Set appends value (const char*) of index
//                                  bytes (-1: up to its terminator); Get
//                                  answers the text's length and copies it
//                                  with a terminator into out (char*) when
//                                  index, the buffer size, exceeds it
//                                                          text kinds
//   103  font                      value / out: LOGFONTA* (win32/ui/gdi.h),
//                                  copied whole; Get of an item without a
//                                  font answers VYX_ERR_NOTFOUND
//                                                          text kinds
//   105  append a point            packed number, Set only polylines
//   107  point by index            Set replaces point `index`, Get reads it
//                                                          polylines
//   108  flag (0 or any number)    number                  every kind
//   111  point count               Get the count; Set cuts the points to
//                                  value (at most the count)
//                                                          polylines
// Get writes numbers into out (int32_t*). A number is handed to Set in
// value. Other attributes, kinds or indexes answer VYX_ERR_PARAM; every
// change to an item in a list marks the list changed.
// VyxNoteItemSetDefault / VyxNoteItemGetDefault read and set the same
// attributes (but 13, 105, 107 and 111) on the environment's defaults, which
// every new item copies.
//
// List attributes (VyxNoteSet(list, attribute, value), VyxNoteGet(list,
// attribute, out)): 1 changed (set by every change to the list or its items,
// cleared by setting 0), 2 item count (read only).
//
// Export and import (VyxNoteAttach(list, block)). The block starts with a
// 14-byte header of seven 16-bit little-endian words, the data follows from
// byte 14:
//   word 0   operation: 2 import, 3 export the items, 6 export the list head
//   word 1   the block's size in bytes, header included (export)
//   word 2   import: where the items go, 0 (the only one) at the list's end
//   word 3   export: set to 1 when items are left for a further export
//   words 4, 5  export: the index of the first item to export (32 bits, low
//               word first), set to the index after the last one exported;
//               import: word 5 holds the high 16 bits of the byte count
//   word 6   the data's byte count (set by export, read by import: its low
//            16 bits)
// An export writes as many whole items as fit; a block too small for the
// first of them answers VYX_ERR_NOBLOCK. An import takes the bytes of any
// number of exports in a row (a head, items, or a head followed by items)
// and puts every item in place, or none when the bytes are not a valid
// stream (VYX_ERR_BADFORMAT); an import of 0 bytes changes nothing. A head
// sets the list's changed attribute to the value it carries.
//
// Byte format (little-endian, fixed widths, no addresses, so that it can be
// kept in files; tag 34820 of a page holds a head followed by the items):
//   head, 12 bytes: "VXNL", version (16 bits, 1), 0 (16 bits), the list's
//     changed attribute (32 bits)
//   item, 96 + n + 4m bytes:
//      0  record length (32 bits, the whole record)
//      4  kind (16 bits)
//      6  flags (16 bits): 1 = a font is set
//      8  position, second corner, third corner, attribute 4, attribute 108
//         (32 bits each)
//     28  font: height, width, escapement, orientation, weight (32 bits
//         each), italic, underline, strike-out, character set, output
//         precision, clip precision, quality, pitch and family (a byte each),
//         face name (32 bytes, terminated); zeros when no font is set
//     88  text bytes n (32 bits)
//     92  point count m (32 bits)
//     96  the text (n bytes of UTF-8, no terminator), then the m points
//         (32 bits each)
// Only text kinds carry text or a font, only polylines points.
//
// Drawing a page's annotations (the page-memory source bridge does this into
// its rendered lines). The annotations of a page of page memory are the
// bytes of its tag 34820 (TAG_ANNOTATIONS), a head and items as above, with
// positions and points in the stored page's pixels and font heights in
// 1/1440 inch, as the MO:DCA library stores them.
//   VyxNoteScale(what, 0, dc, page, view) imports the page's annotations and
//     places every item in the output pixels of the view: the page's own
//     orientation (274), then the view's orientation (274), scales (4096,
//     4097) and position (286, 287), as page memory renders the page; a
//     font's height (240, 12 points, when it gives none) takes the page's
//     YResolution and the scale of the axis the page's vertical runs along,
//     and its texts run along the page's lines. The placed items are kept for the device context until
//     VyxNoteDraw. Answers the number of items placed (0 for a page without
//     tag 34820), VYX_ERR_BADFORMAT for bytes that are not a list, a page
//     memory error as VyxpMapError turns it, or VYX_ERR_PARAM without a dc.
//   VyxNoteDraw(what, dc, flags) draws the items placed for dc and forgets
//     them: polylines through their points (the last point included),
//     rectangles as frames from corner to corner (both included), texts
//     line by line from their position on the baseline, without a
//     background; all in black, one pixel wide. The dc's window origin
//     names the output pixel that its (0, 0) shows, so that a band of lines
//     gets the part of the items that falls on it. Answers the number of
//     items drawn. The source bridge passes flags 0x4000; no flag changes
//     the drawing.
// `what` is the value of the source bridge's TAG_DRAWNOTES (4608): 0 places
// and draws nothing, every other value every item of the page.
#pragma once

#include <cstdint>

#include "win32/types.h"

typedef struct HDC__* HDC;

inline constexpr int32_t VYX_NOTE_TEXT = 2;
inline constexpr int32_t VYX_NOTE_POLYLINE = 3;
inline constexpr int32_t VYX_NOTE_RECTANGLE = 4;
inline constexpr int32_t VYX_NOTE_TEXTCRLF = 6;

inline constexpr int32_t VYX_NOTE_POSITION = 1;
inline constexpr int32_t VYX_NOTE_CORNER2 = 2;
inline constexpr int32_t VYX_NOTE_CORNER3 = 3;
inline constexpr int32_t VYX_NOTE_FLAG = 4;
inline constexpr int32_t VYX_NOTE_KIND = 13;
inline constexpr int32_t VYX_NOTE_STRING = 102;
inline constexpr int32_t VYX_NOTE_FONT = 103;
inline constexpr int32_t VYX_NOTE_ADDPOINT = 105;
inline constexpr int32_t VYX_NOTE_POINT = 107;
inline constexpr int32_t VYX_NOTE_FLAG2 = 108;
inline constexpr int32_t VYX_NOTE_POINTCOUNT = 111;

inline constexpr int32_t VYX_NOTE_LIST_CHANGED = 1;
inline constexpr int32_t VYX_NOTE_LIST_COUNT = 2;

inline constexpr uint16_t VYX_NOTE_IMPORT = 2;
inline constexpr uint16_t VYX_NOTE_EXPORT = 3;
inline constexpr uint16_t VYX_NOTE_EXPORTHEAD = 6;
inline constexpr int32_t VYX_NOTE_BLOCKHEAD = 14;  // the block's header bytes
inline constexpr int32_t VYX_NOTE_FREEITEMS = 1;   // VyxNoteFree: the items too

// Packs a horizontal and a vertical coordinate.
inline int32_t VyxNotePoint(int32_t x, int32_t y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}
inline int32_t VyxNoteX(int32_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p) & 0xFFFF); }
inline int32_t VyxNoteY(int32_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p) >> 16); }

struct VyxNoteEnv;
struct VyxNoteList;
struct VyxNoteItem;

typedef int32_t (*VyxNoteEnvNewProc)(VyxNoteEnv** env);
typedef int32_t (*VyxNoteEnvFreeProc)(VyxNoteEnv* env);
typedef int32_t (*VyxNoteNewProc)(VyxNoteEnv* env, VyxNoteList** list);
typedef int32_t (*VyxNoteFreeProc)(VyxNoteList* list, int32_t option);
typedef int32_t (*VyxNoteAttachProc)(VyxNoteList* list, void* block);
typedef int32_t (*VyxNoteGetProc)(VyxNoteList* list, int32_t attribute, int32_t* out);
typedef int32_t (*VyxNoteSetProc)(VyxNoteList* list, int32_t attribute, int32_t value);
typedef int32_t (*VyxNoteItemNewProc)(VyxNoteList* list, int32_t kind, VyxNoteItem** item);
typedef int32_t (*VyxNoteItemSetProc)(VyxNoteItem* item, int32_t attribute, intptr_t value, int32_t index);
typedef int32_t (*VyxNoteItemSetDefaultProc)(VyxNoteEnv* env, int32_t attribute, intptr_t value, int32_t index);
typedef int32_t (*VyxNoteItemGetProc)(VyxNoteItem* item, int32_t attribute, void* out, int32_t index);
typedef int32_t (*VyxNoteItemGetDefaultProc)(VyxNoteEnv* env, int32_t attribute, void* out, int32_t index);
typedef int32_t (*VyxNoteItemAddProc)(VyxNoteList* list, VyxNoteItem* item, VyxNoteItem* before);
typedef int32_t (*VyxNoteItemRemoveProc)(VyxNoteList* list, VyxNoteItem* item);
typedef int32_t (*VyxNoteItemDeleteProc)(VyxNoteItem* item);
typedef VyxNoteItem* (*VyxNoteItemFirstProc)(VyxNoteList* list);
typedef VyxNoteItem* (*VyxNoteItemNextProc)(VyxNoteItem* item);

// The library's 17 entries, bound by name through `lookup` (a function from
// an entry's name to its address); false when any is missing.
struct VyxNoteEntries {
  VyxNoteEnvNewProc EnvNew = nullptr;
  VyxNoteEnvFreeProc EnvFree = nullptr;
  VyxNoteNewProc New = nullptr;
  VyxNoteFreeProc Free = nullptr;
  VyxNoteAttachProc Attach = nullptr;
  VyxNoteGetProc Get = nullptr;
  VyxNoteSetProc Set = nullptr;
  VyxNoteItemNewProc ItemNew = nullptr;
  VyxNoteItemSetProc ItemSet = nullptr;
  VyxNoteItemSetDefaultProc ItemSetDefault = nullptr;
  VyxNoteItemGetProc ItemGet = nullptr;
  VyxNoteItemGetDefaultProc ItemGetDefault = nullptr;
  VyxNoteItemAddProc ItemAdd = nullptr;
  VyxNoteItemRemoveProc ItemRemove = nullptr;
  VyxNoteItemDeleteProc ItemDelete = nullptr;
  VyxNoteItemFirstProc ItemFirst = nullptr;
  VyxNoteItemNextProc ItemNext = nullptr;
};
template <typename Lookup>
bool VyxNoteBindEntries(Lookup lookup, VyxNoteEntries* e) {
  e->EnvNew = reinterpret_cast<VyxNoteEnvNewProc>(lookup("VyxNoteEnvNew"));
  e->EnvFree = reinterpret_cast<VyxNoteEnvFreeProc>(lookup("VyxNoteEnvFree"));
  e->New = reinterpret_cast<VyxNoteNewProc>(lookup("VyxNoteNew"));
  e->Free = reinterpret_cast<VyxNoteFreeProc>(lookup("VyxNoteFree"));
  e->Attach = reinterpret_cast<VyxNoteAttachProc>(lookup("VyxNoteAttach"));
  e->Get = reinterpret_cast<VyxNoteGetProc>(lookup("VyxNoteGet"));
  e->Set = reinterpret_cast<VyxNoteSetProc>(lookup("VyxNoteSet"));
  e->ItemNew = reinterpret_cast<VyxNoteItemNewProc>(lookup("VyxNoteItemNew"));
  e->ItemSet = reinterpret_cast<VyxNoteItemSetProc>(lookup("VyxNoteItemSet"));
  e->ItemSetDefault = reinterpret_cast<VyxNoteItemSetDefaultProc>(lookup("VyxNoteItemSetDefault"));
  e->ItemGet = reinterpret_cast<VyxNoteItemGetProc>(lookup("VyxNoteItemGet"));
  e->ItemGetDefault = reinterpret_cast<VyxNoteItemGetDefaultProc>(lookup("VyxNoteItemGetDefault"));
  e->ItemAdd = reinterpret_cast<VyxNoteItemAddProc>(lookup("VyxNoteItemAdd"));
  e->ItemRemove = reinterpret_cast<VyxNoteItemRemoveProc>(lookup("VyxNoteItemRemove"));
  e->ItemDelete = reinterpret_cast<VyxNoteItemDeleteProc>(lookup("VyxNoteItemDelete"));
  e->ItemFirst = reinterpret_cast<VyxNoteItemFirstProc>(lookup("VyxNoteItemFirst"));
  e->ItemNext = reinterpret_cast<VyxNoteItemNextProc>(lookup("VyxNoteItemNext"));
  return e->EnvNew && e->EnvFree && e->New && e->Free && e->Attach && e->Get && e->Set && e->ItemNew && e->ItemSet &&
         e->ItemSetDefault && e->ItemGet && e->ItemGetDefault && e->ItemAdd && e->ItemRemove && e->ItemDelete &&
         e->ItemFirst && e->ItemNext;
}

// 0 or a negative code: VYX_ERR_PARAM for a null or foreign object or a bad
// value, VYX_ERR_NOMEMORY when nothing more can be allocated.
VYX_EXPORT int32_t VyxNoteEnvNew(VyxNoteEnv** env);
VYX_EXPORT int32_t VyxNoteEnvFree(VyxNoteEnv* env);
VYX_EXPORT int32_t VyxNoteNew(VyxNoteEnv* env, VyxNoteList** list);
// Option VYX_NOTE_FREEITEMS frees the list's items with it; without it a
// list that still holds items answers VYX_ERR_BUSY and stays.
VYX_EXPORT int32_t VyxNoteFree(VyxNoteList* list, int32_t option);
VYX_EXPORT int32_t VyxNoteAttach(VyxNoteList* list, void* block);
VYX_EXPORT int32_t VyxNoteGet(VyxNoteList* list, int32_t attribute, int32_t* out);
VYX_EXPORT int32_t VyxNoteSet(VyxNoteList* list, int32_t attribute, int32_t value);
VYX_EXPORT int32_t VyxNoteItemNew(VyxNoteList* list, int32_t kind, VyxNoteItem** item);
VYX_EXPORT int32_t VyxNoteItemSet(VyxNoteItem* item, int32_t attribute, intptr_t value, int32_t index);
VYX_EXPORT int32_t VyxNoteItemSetDefault(VyxNoteEnv* env, int32_t attribute, intptr_t value, int32_t index);
VYX_EXPORT int32_t VyxNoteItemGet(VyxNoteItem* item, int32_t attribute, void* out, int32_t index);
VYX_EXPORT int32_t VyxNoteItemGetDefault(VyxNoteEnv* env, int32_t attribute, void* out, int32_t index);
// Puts a new item of the list into it in front of `before` (an item of the
// list), or at its end when `before` is null; so an item added in front of
// what VyxNoteItemFirst answered becomes the first, and the list holds its
// newest item first.
VYX_EXPORT int32_t VyxNoteItemAdd(VyxNoteList* list, VyxNoteItem* item, VyxNoteItem* before);
// Takes the item out of the list; it belongs to the caller again.
VYX_EXPORT int32_t VyxNoteItemRemove(VyxNoteList* list, VyxNoteItem* item);
// Frees an item, taking it out of its list first.
VYX_EXPORT int32_t VyxNoteItemDelete(VyxNoteItem* item);
// The list's first item and the one after an item; null at the end.
VYX_EXPORT VyxNoteItem* VyxNoteItemFirst(VyxNoteList* list);
VYX_EXPORT VyxNoteItem* VyxNoteItemNext(VyxNoteItem* item);

// A page's annotations drawn into a device context (above); bound by name.
typedef int32_t (*VyxNoteScaleProc)(int16_t what, intptr_t reserved, HDC dc, int32_t page, int32_t view);
typedef int32_t (*VyxNoteDrawProc)(int16_t what, HDC dc, uint32_t flags);
VYX_EXPORT int32_t VyxNoteScale(int16_t what, intptr_t reserved, HDC dc, int32_t page, int32_t view);
VYX_EXPORT int32_t VyxNoteDraw(int16_t what, HDC dc, uint32_t flags);
