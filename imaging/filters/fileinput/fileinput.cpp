// fileinput: a source that starts a chain from image files. Its pages are
// the pages of one or more files, read through the runtime's file-format
// manager; it answers the stack question, hands each page's bytes downstream
// as DATA, forwards each page's stored tags, answers tag messages from the
// open page and document, and builds the filter text of a file dialog from
// the formats the format libraries offer.
//
// Every level's private block holds a pointer to one state record, made at
// the driver start and shared by the levels below (each copies the pointer
// from its parent's block). The block is pointer-sized here (the 32-bit
// build answered 4).
//
// Choices of this build:
// - Names: the chain entry's text behind the first comma is a list of names
//   separated by commas; a name in double quotes may hold commas. The
//   "nocomma" option (names taken whole) is not offered.
// - The formats listed (4889, 4896, 4897, 4898 and the filter text) are the
//   entries the libraries offer for opening files.
// - Before a document is opened, its TAG_DOCOPENMODE is cleared, so that the
//   manager tries every library of the list: the names of one list may be
//   files of different formats.
// - Running out of names when the next page is wanted is the end of the
//   input (status 1), not a failure.
// - Strips: a page of several strips whose Compression is neither 1 nor
//   JPEG data that the format library joins into one stream (6 or 50015
//   with JPEGInterchangeFormat 513) is read strip by strip: a read stops at
//   the end of a strip, and a DATA message of 0 bytes goes downstream
//   between two strips (the decoders start a new strip there), inside the
//   same VYX_DRV_DATA.
// - Tiles: on a page whose TileWidth 322 is above 0 a read of 0 bytes is a
//   tile boundary: 322 and a DATA of 0 bytes go downstream and the read goes
//   on in the same call; a second 0-byte read straight after it is the end
//   of the page (nothing more is sent). Without 322 the first 0-byte read
//   ends the page.
// - VYX_TAG_GET_ARRAY of a tag of the page or the document answers the
//   address of a copy of its values, kept until the page closes.
// - The filter text of 4886 read with a buffer size of 0 is copied whole
//   (the caller sized it with VYX_TAG_GET_LENGTH).
// - A page tag of more than 65535 numbers or rationals, more than one tag
//   message carries, is not forwarded in part: the forward, and so the page,
//   fails with VYX_ERR_TAGSIZE, whose text names the tag.
#include <cstring>
#include <string>
#include <vector>

#include "filter.h"
#include "formatlist.h"
#include "qorb/rtlocale.h"
#include "qorb/rttags.h"
#include "qorb/tagnames.h"
#include "zonefilter.h"

namespace {

constexpr int32_t kErrNoName = -4700;     // "Input file name not set before trying to open file."
constexpr int32_t kErrNameLong = -4451;   // a name longer than kMaxName characters
constexpr int32_t kErrNotSelected = -4601;  // a document of a format outside the selection
constexpr size_t kMaxName = 261;
constexpr char kEntryPrefix[] = "FILEINPUT,*";

// Tags of the module.
constexpr uint16_t kPageCountTag = 1669;
constexpr uint16_t kPageTag = 1672;
constexpr uint16_t kPageNumberTag = 4103;
constexpr uint16_t kListFileTag = 5779;
constexpr uint16_t kIOTableTag = 4867;
constexpr uint16_t kDocumentTag = 4884;
constexpr uint16_t kSeparatorTag = 4885;
constexpr uint16_t kFilterTextTag = 4886;
constexpr uint16_t kKnownTag = 4887;
constexpr uint16_t kAllFilesTag = 4888;
constexpr uint16_t kFormatIdsTag = 4889;
constexpr uint16_t kDescriptionsTag = 4896;
constexpr uint16_t kPatternsTag = 4897;
constexpr uint16_t kSelectionTag = 4898;
constexpr uint16_t kSelectedCountTag = 4899;
constexpr uint16_t kTileWidthTag = 322;

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10;

// A copy of a tag's values handed out by VYX_TAG_GET_ARRAY.
struct ArrayCopy {
  ArrayCopy* next;
};

struct State {
  int32_t list;
  int32_t doc;
  int32_t page;
  int32_t docOpen;
  int32_t pageNumber;
  int32_t status;  // 0 a page is available, 1 the input is exhausted, < 0 the last failure
  char* dialogText;
  char* names;  // the name list, or null
  size_t namePos;
  int32_t listFile;    // 1 when the names come from a list file
  int32_t listHandle;  // -1 when none is open
  char16_t* fileName;  // set through TAG_DOCFILENAME, or null
  // The open page's strips (when its reads are cut at strip ends) and tiles.
  uint32_t* strips;
  uint32_t stripCount;
  uint32_t strip;
  uint32_t stripLeft;
  int32_t tileWidth;
  int32_t afterBoundary;
  ArrayCopy* arrays;
};

struct Block {
  State* state;
};

State* stateOf(VyxInstanceStruct* inst) {
  Block* b = PrivateOf<Block>(inst);
  return b ? b->state : nullptr;
}

int32_t send(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
}

int32_t sendDown(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (!inst->downstreamUser) return 0;
  return inst->downstreamProc(inst->downstreamUser, message, lParam1, lParam2);
}

int32_t readLong(VyxInstanceStruct* inst, uint16_t tag, uint16_t index = 0, int32_t fallback = 0) {
  int32_t v = fallback;
  if (send(inst, VYX_TAG_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&v)) < 0) return fallback;
  return v;
}

// ---------------------------------------------------------------------------
// Small helpers on the runtime's blocks.

template <class Char>
size_t textLength(const Char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

template <class Char>
Char* copyText(const Char* text, size_t n) {
  auto* out = static_cast<Char*>(VyxdAlloc2((n + 1) * sizeof(Char), 1));
  if (!out) return nullptr;
  std::memcpy(out, text, n * sizeof(Char));
  out[n] = Char(0);
  return out;
}

void freeBlock(void* block) {
  if (block) VyxdFree2(block);
}

// ---------------------------------------------------------------------------
// Pages and documents.

void freeArrays(State* s) {
  while (ArrayCopy* a = s->arrays) {
    s->arrays = a->next;
    VyxdFree2(a);
  }
}

void closePage(State* s) {
  if (s->page) VyxtPageClose(s->page);
  s->page = 0;
  freeBlock(s->strips);
  s->strips = nullptr;
  s->stripCount = s->strip = s->stripLeft = 0;
  s->tileWidth = 0;
  s->afterBoundary = 0;
  freeArrays(s);
}

void closeDocument(State* s) {
  closePage(s);
  if (s->doc && s->docOpen) VyxtDocClose(s->doc);
  s->docOpen = 0;
}

int32_t itemValue(VyxtTagSet* set, int32_t tag, int32_t index, int32_t fallback) {
  VyxtItem* item = set ? VyxtSetFind(set, tag) : nullptr;
  int32_t v = fallback;
  if (!item || VyxtItemRead(item, index, VYXT_LONG, 1, &v) < 0) return fallback;
  return v;
}

// What the page's tags say about reading it: its strips when a read is to
// stop at each strip's end, and its tile width.
void learnPage(State* s) {
  VyxtTagSet* tags = VyxtPageTags(s->page);
  s->tileWidth = itemValue(tags, kTileWidthTag, 0, 0);
  VyxtItem* counts = tags ? VyxtSetFind(tags, TAG_STRIPBYTECOUNTS) : nullptr;
  const int32_t n = counts ? VyxtItemCount(counts) : 0;
  const int32_t compression = itemValue(tags, TAG_COMPRESSION, 0, 1);
  const bool joinedJpeg = (compression == 6 || compression == 50015) && tags && VyxtSetFind(tags, 513);
  if (n <= 1 || compression == 1 || joinedJpeg) return;
  auto* strips = static_cast<uint32_t*>(VyxdAlloc2(static_cast<size_t>(n) * 4, 0));
  if (!strips) return;  // read as one stream
  if (VyxtItemRead(counts, 0, VYXT_LONG, n, strips) < 0) {
    VyxdFree2(strips);
    return;
  }
  s->strips = strips;
  s->stripCount = static_cast<uint32_t>(n);
  s->strip = 0;
  s->stripLeft = strips[0];
}

int32_t setDocumentName(State* s, const char16_t* name) {
  VyxtTagSet* tags = VyxtDocTags(s->doc);
  if (!tags) return VYX_ERR_BADHANDLE;
  VyxtItem* item = VyxtSetFind(tags, TAG_DOCFILENAME);
  if (!item) {
    item = VyxtItemCreate(TAG_DOCFILENAME, VYXT_ASCII, 1);
    if (!item) return VYX_ERR_NOMEMORY;
    if (const int32_t r = VyxtSetAdd(tags, item); r < 0) {
      VyxtItemDestroy(item);
      return r;
    }
  }
  return VyxtTagUnicodeSet(item, name, -1);
}

int32_t openDocument(State* s, const char16_t* name) {
  int32_t r = setDocumentName(s, name);
  if (r < 0) return r;
  // Cleared, so that the manager tries every library of the list.
  if (VyxtItem* mode = VyxtSetFind(VyxtDocTags(s->doc), TAG_DOCOPENMODE)) VyxtItemSetLong(mode, 0);
  r = VyxtDocOpen(s->doc);
  if (r < 0) return r;
  s->docOpen = 1;
  s->pageNumber = 0;
  return 0;
}

int32_t openPageNumber(State* s, int32_t n) {
  closePage(s);
  int32_t page = 0;
  const int32_t r = VyxtPageOpen(s->doc, &page, n, 0);
  if (r < 0) return r;
  s->page = page;
  s->pageNumber = n;
  learnPage(s);
  return 0;
}

int32_t pageCount(State* s) { return s->docOpen ? VyxtDocPageCount(s->doc) : 0; }

// ---------------------------------------------------------------------------
// Names.

void closeListFile(State* s) {
  if (s->listHandle >= 0) VyxdFileClose(s->listHandle);
  s->listHandle = -1;
  s->listFile = 0;
}

// Takes a name list, or (with forceList, or a name beginning with "@") the
// name of a list file, which is opened.
int32_t setNames(State* s, const char* text, bool forceList) {
  if (!text || !*text) return kErrNoName;
  freeBlock(s->names);
  s->names = nullptr;
  s->namePos = 0;
  if (!forceList && text[0] != '@') {
    closeListFile(s);
    s->names = copyText(text, textLength(text));
    return s->names ? 0 : VYX_ERR_NOMEMORY;
  }
  const char* file = forceList ? text : text + 1;
  if (!*file) return VYX_ERR_PARAM;
  closeListFile(s);
  char16_t* wide = VyxdToWide(file);
  if (!wide) return VYX_ERR_NOMEMORY;
  const int32_t h = VyxdFileOpenW(wide, 0, 0, 0, 0);
  VyxdFreeWide(wide);
  if (h < 0) return VYX_ERR_OPEN;
  s->listHandle = h;
  s->listFile = 1;
  return 0;
}

// The next name of the list file: a line up to CR or LF, empty lines skipped.
int32_t nextListName(State* s, std::string& name) {
  name.clear();
  char c = 0;
  for (;;) {
    const int32_t got = VyxdFileRead(s->listHandle, &c, 1);
    if (got < 0) return VYX_ERR_READ;
    if (got == 0 || c == '\r' || c == '\n') {
      if (!name.empty()) return 0;
      if (got == 0) return VYX_ERR_SYSTEM;
      continue;
    }
    if (name.size() >= kMaxName) return kErrNameLong;
    name.push_back(c);
  }
}

// The next name of the name list: up to the next comma; a name in double
// quotes may hold commas (the quotes are dropped). Empty names are skipped.
int32_t nextListedName(State* s, std::string& name) {
  const char* text = s->names;
  if (!text) return VYX_ERR_SYSTEM;
  size_t pos = s->namePos;
  for (;;) {
    name.clear();
    if (!text[pos]) {
      s->namePos = pos;
      return VYX_ERR_SYSTEM;
    }
    bool quoted = false;
    for (; text[pos]; ++pos) {
      const char c = text[pos];
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (c == ',' && !quoted) break;
      name.push_back(c);
    }
    if (text[pos] == ',') ++pos;
    s->namePos = pos;
    if (name.size() > kMaxName) return kErrNameLong;
    if (!name.empty()) return 0;
  }
}

// The next file name, wide, in a block of the runtime's second pair.
int32_t nextName(State* s, char16_t** out) {
  *out = nullptr;
  if (s->fileName) {
    *out = copyText(s->fileName, textLength(s->fileName));
    return *out ? 0 : VYX_ERR_NOMEMORY;
  }
  std::string name;
  const int32_t r = s->listFile ? nextListName(s, name) : nextListedName(s, name);
  if (r < 0) return r;
  char16_t* wide = VyxdToWide(name.c_str());
  if (!wide) return VYX_ERR_NOMEMORY;
  *out = copyText(wide, textLength(wide));
  VyxdFreeWide(wide);
  return *out ? 0 : VYX_ERR_NOMEMORY;
}

int32_t openNextDocument(State* s) {
  char16_t* name = nullptr;
  int32_t r = nextName(s, &name);
  if (r < 0) return r;
  r = openDocument(s, name);
  VyxdFree2(name);
  return r;
}

// Is the open document's format among the first 4899 of 4898?
bool selected(VyxInstanceStruct* inst, State* s) {
  const int32_t count = readLong(inst, kSelectedCountTag);
  if (count == 0) return true;
  const int32_t format = itemValue(VyxtDocTags(s->doc), TAG_DOCOPENMODE, 0, 0);
  for (int32_t i = 0; i < count && i < 0xFFFF; ++i)
    if (readLong(inst, kSelectionTag, static_cast<uint16_t>(i), format ^ 1) == format) return true;
  return false;
}

// Opens page n: a new document when none is open; the answer is the status.
int32_t openPage(VyxInstanceStruct* inst, State* s, int32_t n) {
  if (!s->page || n > pageCount(s)) {
    if (s->docOpen) {
      if (!s->fileName) closeDocument(s);
      return 1;
    }
    if (const int32_t r = openNextDocument(s); r < 0) return r;
    if (!selected(inst, s)) {
      closeDocument(s);
      return kErrNotSelected;
    }
  }
  return openPageNumber(s, n);
}

// The next page at the end of a zone: the next file when this one is done.
int32_t nextPage(State* s) {
  if (!s->page || s->pageNumber >= pageCount(s)) {
    if (s->docOpen && s->fileName) return 1;
    closeDocument(s);
    const int32_t r = openNextDocument(s);
    if (r == VYX_ERR_SYSTEM) return 1;  // no name left: the input is exhausted
    if (r < 0) return r;
  }
  return openPageNumber(s, s->pageNumber + 1);
}

// A name set through TAG_DOCFILENAME: the file read from now on.
int32_t setFileName(VyxInstanceStruct* inst, State* s, const char16_t* name) {
  if (!name || !*name) return kErrNoName;
  const size_t n = textLength(name);
  if (n > kMaxName) return kErrNameLong;
  char16_t* copy = copyText(name, n);
  if (!copy) return VYX_ERR_NOMEMORY;
  freeBlock(s->fileName);
  s->fileName = copy;
  closeDocument(s);
  closeListFile(s);
  freeBlock(s->names);
  s->names = nullptr;
  s->status = openPage(inst, s, 1);
  return s->status < 0 ? s->status : 0;
}

// A name list (or a list file with forceList) set at the start or through 5779.
int32_t setNameList(VyxInstanceStruct* inst, State* s, const char* text, bool forceList) {
  freeBlock(s->fileName);
  s->fileName = nullptr;
  closeDocument(s);
  if (const int32_t r = setNames(s, text, forceList); r < 0) return r;
  s->status = openPage(inst, s, 1);
  return s->status < 0 ? s->status : 0;
}

// ---------------------------------------------------------------------------
// Formats.

std::vector<FormatEntry> formats(State* s) { return FormatEntries(s->list, VYXT_KIND_OPEN); }

int32_t formatQuery(VyxInstanceStruct* inst, State* s, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  if (code == VYX_CHOICE_GET_FLAGS) {
    if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
    *reinterpret_cast<uint32_t*>(lParam2) = VYX_CHOICE_FLAG_LIST;
    return 0;
  }
  const std::vector<FormatEntry> list = formats(s);
  if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
  if (code == VYX_CHOICE_GET_COUNT) {
    *reinterpret_cast<uint16_t*>(lParam2) = static_cast<uint16_t>(list.size());
    return 0;
  }
  size_t index = VyxHigh16(lParam1);
  if (index == VYX_CHOICE_FIRST) index = 0;
  else if (index == VYX_CHOICE_LAST) index = list.empty() ? 0 : list.size() - 1;
  if (index >= list.size()) return Composed(inst, VYX_ERR_PARAM);
  const FormatEntry& e = list[index];
  if (code == VYX_CHOICE_GET_LONG) {
    if (tag != kFormatIdsTag) return Composed(inst, VYX_ERR_PARAM);
    *reinterpret_cast<int32_t*>(lParam2) = e.id;
    return 0;
  }
  if (tag == kFormatIdsTag) return Composed(inst, VYX_ERR_PARAM);
  const std::string& text = tag == kDescriptionsTag ? e.description : e.pattern;
  if (code == VYX_CHOICE_GET_ASCII_LEN) {
    *reinterpret_cast<uint16_t*>(lParam2) = static_cast<uint16_t>(text.size() + 1);
    return 0;
  }
  std::memcpy(reinterpret_cast<char*>(lParam2), text.c_str(), text.size() + 1);
  return 0;
}

std::string localised(const char* text) {
  int32_t size = 0;
  const intptr_t handle = VyxlLookup(text, &size);
  if (!handle || size <= 0) return text;
  std::string out(static_cast<size_t>(size), '\0');
  VyxlCopy(out.data(), handle, size);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The filter text of a file dialog, in the state's dialog text block.
int32_t buildFilterText(VyxInstanceStruct* inst, State* s, size_t* length) {
  char separatorText[8] = {};
  send(inst, VYX_TAG_GET_ASCII, VyxTagParam(kSeparatorTag, sizeof separatorText),
       reinterpret_cast<intptr_t>(separatorText));
  const char separator = separatorText[0];
  const std::vector<FormatEntry> all = formats(s);
  const std::vector<const FormatEntry*> listed = SelectedFormats(inst, all, kSelectedCountTag, kSelectionTag);
  std::string text;
  auto add = [&](const std::string& part) {
    text += part;
    text.push_back(separator);
  };
  std::string known;
  for (const FormatEntry* e : listed) {
    add(e->description);
    add(e->pattern);
    if (!known.empty()) known += ";";
    known += e->pattern;
  }
  if (readLong(inst, kKnownTag, 0, 1) != 0) {
    add(localised("Known Formats"));
    add(known);
  }
  if (readLong(inst, kAllFilesTag, 0, 1) != 0) {
    add(localised("All Files"));
    text += "*.*";
  }
  text.push_back('\0');
  text.push_back('\0');
  freeBlock(s->dialogText);
  s->dialogText = static_cast<char*>(VyxdAlloc2(text.size(), 0));
  if (!s->dialogText) return VYX_ERR_NOMEMORY;
  std::memcpy(s->dialogText, text.data(), text.size());
  *length = text.size();
  return 0;
}

int32_t filterText(VyxInstanceStruct* inst, State* s, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  size_t length = 0;
  if (const int32_t r = buildFilterText(inst, s, &length); r < 0) return Composed(inst, r);
  if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
  if (code == VYX_TAG_GET_LENGTH) {
    *reinterpret_cast<int32_t*>(lParam2) = static_cast<int32_t>(length);
    return 0;
  }
  const size_t size = VyxHigh16(lParam1);
  const size_t n = size == 0 || size > length ? length : size;
  std::memcpy(reinterpret_cast<char*>(lParam2), s->dialogText, n);
  if (n < length && n > 0) reinterpret_cast<char*>(lParam2)[n - 1] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Tag messages answered from the open page's tags, then the document's.

VyxtItem* findTag(State* s, uint16_t tag) {
  if (s->page)
    if (VyxtTagSet* set = VyxtPageTags(s->page))
      if (VyxtItem* item = VyxtSetFind(set, tag)) return item;
  if (s->doc)
    if (VyxtTagSet* set = VyxtDocTags(s->doc))
      if (VyxtItem* item = VyxtSetFind(set, tag)) return item;
  return nullptr;
}

size_t typeSize(int32_t type) {
  switch (type) {
    case kShort: case 8: return 2;
    case kLong: case 9: case 11: return 4;
    case kRational: case kSRational: case 12: return 8;
    default: return 1;
  }
}

// Applies a walk message (save, flush, restore) to every tag of a set that
// has a value; the first failure ends it.
int32_t walkSet(VyxtTagSet* set, uint32_t code) {
  if (!set) return 0;
  const int32_t n = VyxtSetCount(set);
  for (int32_t i = 0; i < n; ++i) {
    VyxtItem* item = VyxtSetItem(set, i);
    if (!item || VyxtItemCount(item) <= 0) continue;
    const int32_t r = code == VYX_TAG_SAVE_VALUE ? VyxtItemKeep(item)
                      : code == VYX_TAG_FLUSH_VALUE ? VyxtItemDrop(item)
                                                    : VyxtItemRestore(item);
    if (r < 0) return r;
  }
  return 0;
}

template <class T>
int32_t put(VyxInstanceStruct* inst, intptr_t cell, T value) {
  if (!cell) return Composed(inst, VYX_ERR_PARAM);
  *reinterpret_cast<T*>(cell) = value;
  return 0;
}

// A copy of count values of an item (all when count is 0), kept until the
// page closes.
int32_t arrayOf(VyxInstanceStruct* inst, State* s, VyxtItem* item, uint16_t count, intptr_t cell) {
  if (!cell) return Composed(inst, VYX_ERR_PARAM);
  const int32_t have = VyxtItemCount(item);
  const int32_t type = VyxtItemType(item);
  if (have < 0) return Composed(inst, have);
  const int32_t n = count ? count : have;
  if (n > have) return Composed(inst, VYX_ERR_PARAM);
  auto* copy = static_cast<ArrayCopy*>(VyxdAlloc2(sizeof(ArrayCopy) + typeSize(type) * static_cast<size_t>(n) + 8, 0));
  if (!copy) return Composed(inst, VYX_ERR_NOMEMORY);
  uint8_t* values = reinterpret_cast<uint8_t*>(copy + 1);
  if (n > 0)
    if (const int32_t r = VyxtItemRead(item, 0, type, n, values); r < 0) {
      VyxdFree2(copy);
      return Composed(inst, r);
    }
  copy->next = s->arrays;
  s->arrays = copy;
  *reinterpret_cast<void**>(cell) = values;
  return 0;
}

// A tag message about a tag of the page or the document; kPassOn when the
// tag is in neither.
int32_t stored(VyxInstanceStruct* inst, State* s, uint32_t code, uint32_t message, intptr_t lParam1,
               intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const uint16_t high = VyxHigh16(lParam1);
  if (tag == 0) {
    if (code != VYX_TAG_SAVE_VALUE && code != VYX_TAG_FLUSH_VALUE && code != VYX_TAG_RESTORE_VALUE) return kPassOn;
    int32_t r = PassOn(inst, message, lParam1, lParam2);
    if (r < 0) return r;
    r = walkSet(s->doc ? VyxtDocTags(s->doc) : nullptr, code);
    if (r >= 0) r = walkSet(s->page ? VyxtPageTags(s->page) : nullptr, code);
    return r < 0 ? Composed(inst, r) : 0;
  }
  VyxtItem* item = findTag(s, tag);
  if (!item) return kPassOn;
  int32_t r = 0;
  switch (code) {
    case VYX_TAG_GET_LONG: case VYX_TAG_GET_LONG_DEF: {
      int32_t v = 0;
      r = VyxtItemRead(item, high, VYXT_LONG, 1, &v);
      if (r >= 0) return put<int32_t>(inst, lParam2, v);
      break;
    }
    case VYX_TAG_GET_RATIONAL: case VYX_TAG_GET_RATIONAL_DEF: case VYX_CHOICE_GET_RATIONAL: {
      int32_t pair[2] = {0, 1};
      r = VyxtItemRead(item, code == VYX_CHOICE_GET_RATIONAL ? 0 : high, VYXT_RATIONAL, 1, pair);
      if (r >= 0) {
        if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
        std::memcpy(reinterpret_cast<void*>(lParam2), pair, sizeof pair);
        return 0;
      }
      break;
    }
    case VYX_TAG_GET_ASCII: case VYX_TAG_GET_ASCII_DEF: {
      if (!lParam2 || high == 0) return Composed(inst, VYX_ERR_PARAM);
      const int32_t have = VyxtItemCount(item);
      std::string text(static_cast<size_t>(have > 0 ? have : 0) + 1, '\0');
      if (have > 0) r = VyxtItemRead(item, 0, VYXT_ASCII, have, text.data());
      if (r < 0) break;
      const size_t n = std::min<size_t>(std::strlen(text.c_str()), high - 1u);
      std::memcpy(reinterpret_cast<char*>(lParam2), text.data(), n);
      reinterpret_cast<char*>(lParam2)[n] = '\0';
      return 0;
    }
    case VYX_TAG_GET_UNICODE: case VYX_TAG_GET_UNICODE_DEF: {
      if (!lParam2 || high == 0) return Composed(inst, VYX_ERR_PARAM);
      const int32_t have = VyxtTagUnicodeGetCount(item);
      std::u16string text(static_cast<size_t>(have > 0 ? have : 0) + 1, u'\0');
      if (have > 0) r = VyxtItemRead(item, 0, VYXT_UNDEFINED, have, text.data());
      if (r < 0) break;
      size_t n = 0;
      while (n < text.size() && text[n]) ++n;
      n = std::min<size_t>(n, high - 1u);
      std::memcpy(reinterpret_cast<char16_t*>(lParam2), text.data(), n * 2);
      reinterpret_cast<char16_t*>(lParam2)[n] = u'\0';
      return 0;
    }
    case VYX_TAG_GET_LENGTH: case VYX_TAG_GET_LENGTH_DEF:
      r = VyxtItemCount(item);
      if (r >= 0) return put<int32_t>(inst, lParam2, r);
      break;
    case VYX_TAG_GET_UNICODE_LENGTH: case VYX_TAG_GET_UNICODE_LENGTH_DEF:
      r = VyxtTagUnicodeGetCount(item);
      if (r >= 0) return put<int32_t>(inst, lParam2, r);
      break;
    case VYX_TAG_GET_FLAGS:
      r = VyxtItemFlags(item);
      if (r >= 0) return put<uint32_t>(inst, lParam2, static_cast<uint32_t>(r));
      break;
    case VYX_TAG_GET_TYPE:
      r = VyxtItemType(item);
      if (r >= 0) return put<uint16_t>(inst, lParam2, static_cast<uint16_t>(r));
      break;
    case VYX_TAG_GET_ARRAY:
      return arrayOf(inst, s, item, high, lParam2);
    case VYX_TAG_SET_LONG: {
      const int32_t v = VyxLong(lParam2);
      r = VyxtItemWrite(item, high, VYXT_LONG, 1, &v);
      break;
    }
    case VYX_TAG_SET_RATIONAL:
      if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
      r = VyxtItemWrite(item, high, VYXT_RATIONAL, 1, reinterpret_cast<const void*>(lParam2));
      break;
    case VYX_TAG_SET_ASCII: {
      const char* text = reinterpret_cast<const char*>(lParam2);
      if (!text) return Composed(inst, VYX_ERR_PARAM);
      const auto n = static_cast<int32_t>(std::strlen(text) + 1);
      r = VyxtItemSetCount(item, n);
      if (r >= 0) r = VyxtItemWrite(item, 0, VYXT_ASCII, n, text);
      break;
    }
    case VYX_TAG_SET_LENGTH:
      r = VyxtItemSetCount(item, VyxLong(lParam2));
      break;
    case VYX_TAG_SAVE_VALUE:
      r = VyxtItemKeep(item);
      break;
    case VYX_TAG_FLUSH_VALUE:
      r = VyxtItemDrop(item);
      break;
    case VYX_TAG_RESTORE_VALUE:
      r = VyxtItemRestore(item);
      break;
    case VYX_CHOICE_GET_COUNT:
      return put<uint16_t>(inst, lParam2, 1);
    case VYX_CHOICE_GET_LONG: {
      int32_t v = 0;
      r = VyxtItemRead(item, 0, VYXT_LONG, 1, &v);
      if (r >= 0) return put<int32_t>(inst, lParam2, v);
      break;
    }
    case VYX_CHOICE_GET_ASCII_LEN:
      r = VyxtItemCount(item);
      if (r >= 0) return put<uint16_t>(inst, lParam2, static_cast<uint16_t>(r));
      break;
    default:
      return kPassOn;
  }
  return r < 0 ? Composed(inst, r) : 0;
}

// ---------------------------------------------------------------------------
// Forward: the document's and the page's tags sent to a message function.

bool skipped(int32_t tag) {
  return tag == 0 || (tag >= 1792 && tag <= 1898) || tag == TAG_DOCOPENMODE || tag == TAG_DOCFLAGS || tag == 5845;
}

int32_t forwardItem(VyxProc to, intptr_t value, VyxtItem* item) {
  const int32_t tag = VyxtItemTag(item);
  const int32_t type = VyxtItemType(item);
  const int32_t count = VyxtItemCount(item);
  if (tag < 0 || type < 0 || count < 0) return VYX_ERR_PARAM;
  if (skipped(tag)) return 0;
  const auto number = static_cast<uint16_t>(tag);
  // One tag message carries at most 65535 values and reaches index 65535 at
  // most: a longer array (a large annotation list) cannot travel down the
  // chain whole, and the page is refused, naming the tag, rather than sent
  // without it or cut.
  const bool sentByValue =
      type == kByte || type == kShort || type == kLong || type == kRational || type == kSRational;
  if (count > 0xFFFF && sentByValue) {
    const std::string detail = "tag " + std::to_string(tag) + " of the page has " + std::to_string(count) +
                               " values, at most 65535 travel in a tag message";
    VyxdErrorDetail(VYX_ERR_TAGSIZE, detail.c_str());
    return VYX_ERR_TAGSIZE;
  }
  int32_t r = to(value, VYX_TAG_SET_LENGTH, number, count);
  if (r < 0) return r;
  if (type == kAscii) {
    auto* text = static_cast<char*>(VyxdAlloc(static_cast<size_t>(count) + 1, 0));
    if (!text) return VYX_ERR_NOMEMORY;
    r = count > 0 ? VyxtItemRead(item, 0, VYXT_ASCII, count, text) : 0;
    text[count] = '\0';
    if (r >= 0) r = to(value, VYX_TAG_SET_ASCII, number, reinterpret_cast<intptr_t>(text));
    VyxdFree(text);
    if (r < 0 || tag != TAG_DOCFILENAME) return r;
    const int32_t chars = VyxtTagUnicodeGetCount(item);
    std::u16string wide(static_cast<size_t>(chars > 0 ? chars : 0) + 1, u'\0');
    if (chars > 0 && (r = VyxtItemRead(item, 0, VYXT_UNDEFINED, chars, wide.data())) < 0) return r;
    return to(value, VYX_TAG_SET_UNICODE, number, reinterpret_cast<intptr_t>(wide.c_str()));
  }
  if (type == kRational || type == kSRational) {
    for (int32_t i = 0; i < count && r >= 0; ++i) {
      int32_t pair[2] = {0, 1};
      r = VyxtItemRead(item, i, VYXT_RATIONAL, 1, pair);
      if (r >= 0) r = to(value, VYX_TAG_SET_RATIONAL, VyxTagParam(number, static_cast<uint16_t>(i)),
                         reinterpret_cast<intptr_t>(pair));
    }
    return r;
  }
  if (count > 3) {
    if (type != kByte && type != kShort && type != kLong) return 0;
    std::vector<uint8_t> values(typeSize(type) * static_cast<size_t>(count));
    if ((r = VyxtItemRead(item, 0, type, count, values.data())) < 0) return r;
    const uint32_t message = type == kByte    ? VYX_TAG_SET_BYTE_ARRAY
                             : type == kShort ? VYX_TAG_SET_SHORT_ARRAY
                                              : VYX_TAG_SET_LONG_ARRAY;
    return to(value, message, VyxTagParam(number, static_cast<uint16_t>(count)),
              reinterpret_cast<intptr_t>(values.data()));
  }
  for (int32_t i = 0; i < count && r >= 0; ++i) {
    int32_t v = 0;
    r = VyxtItemRead(item, i, VYXT_LONG, 1, &v);
    if (r >= 0) r = to(value, VYX_TAG_SET_LONG, VyxTagParam(number, static_cast<uint16_t>(i)), v);
  }
  return r;
}

int32_t forwardSet(VyxProc to, intptr_t value, VyxtTagSet* set) {
  if (!set) return 0;
  const int32_t n = VyxtSetCount(set);
  for (int32_t i = 0; i < n; ++i)
    if (VyxtItem* item = VyxtSetItem(set, i))
      if (const int32_t r = forwardItem(to, value, item); r < 0) return r;
  return 0;
}

int32_t forward(VyxInstanceStruct* inst, State* s, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const int32_t passed = PassOn(inst, message, lParam1, lParam2);
  if (passed < 0) return passed;
  VyxProc to = inst->downstreamProc;
  intptr_t value = inst->downstreamUser;
  if (lParam1) {
    const auto* target = reinterpret_cast<const VyxModuleStruct*>(lParam1);
    to = target->entry;
    value = target->value;
  }
  if (!value || !to || !s) return passed;
  int32_t r = forwardSet(to, value, s->doc ? VyxtDocTags(s->doc) : nullptr);
  if (r >= 0) r = forwardSet(to, value, s->page ? VyxtPageTags(s->page) : nullptr);
  return r < 0 ? Composed(inst, r) : passed;
}

// ---------------------------------------------------------------------------
// Data.

int32_t pageData(VyxInstanceStruct* inst, State* s, intptr_t lParam1, intptr_t lParam2) {
  if (!s || !s->page) return 0;
  auto* buffer = reinterpret_cast<uint8_t*>(lParam2);
  const int32_t size = buffer ? VyxLow16(lParam1) : 0;
  for (;;) {
    int32_t want = size;
    const bool cut = s->strips && s->strip + 1 < s->stripCount;
    if (cut && s->stripLeft < static_cast<uint32_t>(want)) want = static_cast<int32_t>(s->stripLeft);
    int32_t n = 0;
    if (want > 0 || !cut) n = VyxtPageRead(s->page, buffer, want);
    if (n < 0) return Composed(inst, VyxtDocError(s->doc));
    if (n == 0 && want == 0 && cut) {
      // An empty strip: on to the next.
    } else if (n == 0) {
      if (s->tileWidth > 0) {
        if (s->afterBoundary) return 0;  // the end of the page
        s->afterBoundary = 1;
        int32_t r = sendDown(inst, VYX_TAG_SET_LONG, kTileWidthTag, s->tileWidth);
        if (r >= 0) r = sendDown(inst, VYX_DRV_DATA, 0, lParam2);
        if (r < 0) return r;
        continue;
      }
      const int32_t r = sendDown(inst, VYX_DRV_DATA, 0, lParam2);
      return r < 0 ? r : 0;
    }
    s->afterBoundary = 0;
    if (cut) s->stripLeft -= static_cast<uint32_t>(n);
    if (n > 0)
      if (const int32_t r = sendDown(inst, VYX_DRV_DATA, n, lParam2); r < 0) return r;
    if (cut && s->stripLeft == 0) {
      ++s->strip;
      s->stripLeft = s->strips[s->strip];
      if (const int32_t r = sendDown(inst, VYX_DRV_DATA, 0, lParam2); r < 0) return r;
    }
    if (n > 0) return n;
  }
}

// ---------------------------------------------------------------------------
// Start and close.

void freeState(State* s) {
  closeListFile(s);
  freeBlock(s->dialogText);
  s->dialogText = nullptr;
  closeDocument(s);
  if (s->doc) VyxtDocFree(s->doc);
  s->doc = 0;
  if (s->list) VyxtListFree(s->list);
  s->list = 0;
  freeBlock(s->fileName);
  s->fileName = nullptr;
  freeBlock(s->names);
  s->names = nullptr;
}

void declare(VyxInstanceStruct* inst, uint16_t tag, uint16_t type, uint32_t flags, int32_t value) {
  Declare(inst, tag, type, flags);
  Announce(inst, tag, value);
}

void declareRational(VyxInstanceStruct* inst, uint16_t tag, int32_t n, int32_t d) {
  Declare(inst, tag, kRational, 0);
  const int32_t pair[2] = {n, d};
  send(inst, VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair));
}

void declareText(VyxInstanceStruct* inst, uint16_t tag, uint32_t flags, const char* text) {
  Declare(inst, tag, kAscii, flags);
  send(inst, VYX_TAG_SET_ASCII, tag, reinterpret_cast<intptr_t>(text));
}

void choiceSet(VyxInstanceStruct* inst, uint16_t tag, uint16_t kind, std::initializer_list<int32_t> values) {
  const auto count = static_cast<uint16_t>(values.size());
  const int32_t set = send(inst, VYX_CHOICE_DECLARE, VyxTagParam(0, kind), VyxTagParam(kShort, count));
  if (set <= 0) return;
  send(inst, VYX_CHOICE_BIND, VyxTagParam(static_cast<uint16_t>(set), tag), 0);
  int16_t i = 0;
  for (int32_t v : values) {
    const int16_t index = kind == VYX_CHOICE_KIND_RANGE ? static_cast<int16_t>(-1 - i) : i;
    send(inst, VYX_CHOICE_SET_LONG, VyxChoiceIndex(static_cast<uint16_t>(set), index), v);
    ++i;
  }
}

int32_t start(VyxInstanceStruct* inst, const char* entry) {
  Block* block = PrivateOf<Block>(inst);
  State* s = block->state;
  if (s) freeState(s);

  send(inst, VYX_CHOICE_DECLARE_START, 0, 0);
  send(inst, VYX_TAG_DECLARE_START, 0, 0);
  declare(inst, kIOTableTag, kLong, 1 | VYX_TAG_ADDRESS, 0);
  declare(inst, 1288, kShort, 0, 0);
  declare(inst, 1287, kShort, 0, 8192);
  declare(inst, 1285, kShort, 0, 20);
  declare(inst, 1284, kShort, 0, 999);
  declare(inst, 1283, kLong, 0, 1);
  declare(inst, TAG_SAMPLESPERPIXEL, kShort, 0, 1);
  declare(inst, TAG_PLANARCONFIGURATION, kShort, 0, 1);
  declare(inst, TAG_BITSPERSAMPLE, kShort, 0, 1);
  declareText(inst, 1280, 0, "None");
  declare(inst, 1282, kShort, 0, 0);
  declare(inst, 1281, kShort, 0, 0);
  declare(inst, 1283, kLong, 0, 0x10001);
  declare(inst, TAG_FILLORDER, kShort, 0, 1);
  declare(inst, TAG_PHOTOMETRICINTERPRETATION, kShort, 0, 0);
  declare(inst, TAG_COMPRESSION, kLong, 0, 1);
  declareRational(inst, TAG_XRESOLUTION, 300, 1);
  declareRational(inst, TAG_YRESOLUTION, 300, 1);
  declare(inst, TAG_XPOSITION, kShort, 0, 0);
  declare(inst, TAG_YPOSITION, kShort, 0, 0);
  declare(inst, TAG_IMAGELENGTH, kShort, 0, 3296);
  declare(inst, TAG_IMAGEWIDTH, kShort, 0, 2544);
  choiceSet(inst, TAG_XPOSITION, VYX_CHOICE_KIND_RANGE, {0, 32000, 1});
  choiceSet(inst, TAG_YPOSITION, VYX_CHOICE_KIND_RANGE, {0, 32000, 1});
  choiceSet(inst, TAG_IMAGELENGTH, VYX_CHOICE_KIND_RANGE, {1, 32000, 1});
  choiceSet(inst, TAG_IMAGEWIDTH, VYX_CHOICE_KIND_RANGE, {16, 32000, 1});
  declare(inst, kKnownTag, kShort, 1, 1);
  choiceSet(inst, kKnownTag, VYX_CHOICE_KIND_LIST, {0, 1});
  declare(inst, kAllFilesTag, kShort, 1, 1);
  choiceSet(inst, kAllFilesTag, VYX_CHOICE_KIND_LIST, {0, 1});
  declare(inst, 5416, kLong, 1, 1);

  if (!s) {
    s = static_cast<State*>(VyxdAlloc2(sizeof(State), 1));
    if (!s) return Composed(inst, VYX_ERR_NOMEMORY);
    std::memset(s, 0, sizeof *s);
    s->listHandle = -1;
    block->state = s;
  }
  int32_t r = MakeFormatList(&s->list, entry, kEntryPrefix);
  if (r < 0) return Composed(inst, r);

  declare(inst, kSelectionTag, kLong, 1, 0);
  send(inst, VYX_TAG_SET_LENGTH, kSelectionTag, static_cast<intptr_t>(formats(s).size()));
  declare(inst, kSelectedCountTag, kShort, 1, 0);
  declareText(inst, kSeparatorTag, 1, "");

  r = VyxtDocCreate(&s->doc, s->list);
  if (r < 0) return Composed(inst, r);
  if (VyxtItem* flags = VyxtSetFind(VyxtDocTags(s->doc), TAG_DOCFLAGS)) VyxtItemSetLong(flags, 0);
  freeBlock(s->dialogText);
  s->dialogText = nullptr;
  s->status = 1;

  if (entry && !HasEntryPrefix(entry, kEntryPrefix))
    if (const char* comma = std::strchr(entry, ',')) {
      r = setNameList(inst, s, comma + 1, false);
      if (r < 0) return Composed(inst, r);
    }
  return 0;
}

// ---------------------------------------------------------------------------
// The messages.

bool isRead(uint32_t code) {
  return (code >= VYX_TAG_GET_LONG && code <= VYX_TAG_GET_UNICODE_LENGTH && code != VYX_TAG_GET_TWAIN_INFO) ||
         (code >= VYX_TAG_GET_LONG_DEF && code <= VYX_TAG_GET_UNICODE_LENGTH_DEF) || code == VYX_TAG_GET_FLAGS ||
         code == VYX_TAG_GET_TYPE || code == VYX_TAG_GET_ARRAY;
}

// Reads of the tags the module answers itself; kPassOn for the others.
int32_t ownRead(VyxInstanceStruct* inst, State* s, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  if (tag == kFilterTextTag && (code == VYX_TAG_GET_LENGTH || code == VYX_TAG_GET_ASCII))
    return filterText(inst, s, code, lParam1, lParam2);
  const bool counted = tag == kPageCountTag || tag == kPageNumberTag;
  if (code == VYX_TAG_GET_LENGTH && (counted || tag == TAG_BITSPERSAMPLE)) return put<int32_t>(inst, lParam2, 1);
  if (code == VYX_TAG_GET_TYPE && counted) return put<uint16_t>(inst, lParam2, kLong);
  if (code != VYX_TAG_GET_LONG) return kPassOn;
  switch (tag) {
    case kPageCountTag: {
      const int32_t n = pageCount(s);
      return n < 0 ? Composed(inst, n) : put<int32_t>(inst, lParam2, n);
    }
    case kPageTag: return put<int32_t>(inst, lParam2, s->page);
    case kPageNumberTag: return put<int32_t>(inst, lParam2, s->pageNumber);
    case kDocumentTag: return put<int32_t>(inst, lParam2, s->doc);
    default: return kPassOn;
  }
}

// Sets of the tags the module answers itself; kPassOn for the others.
int32_t ownSet(VyxInstanceStruct* inst, State* s, uint32_t code, uint32_t message, intptr_t lParam1,
               intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  switch (tag) {
    case kPageNumberTag: {
      if (code != VYX_TAG_SET_LONG) return Composed(inst, VYX_ERR_PARAM);
      if (!s->fileName) return Composed(inst, VYX_ERR_PARAM);
      s->status = openPage(inst, s, VyxLong(lParam2));
      return s->status < 0 ? Composed(inst, s->status) : 0;
    }
    case TAG_DOCFILENAME: {
      if (code == VYX_TAG_SET_UNICODE) {
        const auto* name = reinterpret_cast<const char16_t*>(lParam2);
        return Composed(inst, setFileName(inst, s, name));
      }
      if (code != VYX_TAG_SET_ASCII) return Composed(inst, VYX_ERR_PARAM);
      const auto* text = reinterpret_cast<const char*>(lParam2);
      if (!text || !*text) return Composed(inst, kErrNoName);
      char16_t* wide = VyxdToWide(text);
      if (!wide) return Composed(inst, VYX_ERR_NOMEMORY);
      const int32_t r = setFileName(inst, s, wide);
      VyxdFreeWide(wide);
      return Composed(inst, r);
    }
    case kListFileTag: {
      if (code == VYX_TAG_SET_UNICODE) {
        char* narrow = lParam2 ? VyxdToNarrow(reinterpret_cast<const char16_t*>(lParam2)) : nullptr;
        if (!narrow) return Composed(inst, lParam2 ? VYX_ERR_NOMEMORY : kErrNoName);
        const int32_t r = setNameList(inst, s, narrow, true);
        VyxdFreeNarrow(narrow);
        return Composed(inst, r);
      }
      if (code != VYX_TAG_SET_ASCII) return Composed(inst, VYX_ERR_PARAM);
      return Composed(inst, setNameList(inst, s, reinterpret_cast<const char*>(lParam2), true));
    }
    case kIOTableTag: {
      if (code != VYX_TAG_SET_LONG) return kPassOn;
      if (const auto* table = reinterpret_cast<const VyxIOFuncs*>(lParam2); table && s->doc) {
        const int32_t r = table->kind == VYX_IO_WIDE ? VyxtDocSetIOFuncsW(s->doc, table)
                                                     : VyxtDocSetIOFuncs(s->doc, table);
        if (r < 0) return Composed(inst, r);
      }
      return PassOn(inst, message, lParam1, lParam2);
    }
    case TAG_DOCOPENMODE: {
      const int32_t r = sendDown(inst, message, lParam1, lParam2);
      (void)r;
      return 0;
    }
    default:
      return kPassOn;
  }
}

bool ownTag(uint16_t tag) {
  switch (tag) {
    case kPageCountTag: case kPageTag: case kPageNumberTag: case kListFileTag:
    case kIOTableTag: case kDocumentTag: case kSeparatorTag: case kFilterTextTag: case kKnownTag:
    case kAllFilesTag: case kFormatIdsTag: case kDescriptionsTag: case kPatternsTag: case kSelectionTag:
    case kSelectedCountTag: case 5416:
      return true;
    default:
      return false;
  }
}

int32_t tagMessage(VyxInstanceStruct* inst, State* s, uint32_t code, uint32_t message, intptr_t lParam1,
                   intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const bool isSet = IsTagSet(code) || code == VYX_TAG_SET_UNICODE;
  if (isSet) {
    if (const int32_t r = ownSet(inst, s, code, message, lParam1, lParam2); r != kPassOn) return r;
  } else if (isRead(code)) {
    if (const int32_t r = ownRead(inst, s, code, lParam1, lParam2); r != kPassOn) return r;
  }
  if (ownTag(tag)) return kPassOn;
  return stored(inst, s, code, message, lParam1, lParam2);
}

struct FileInput : ZoneFilter<FileInput, Block> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;
  static bool ready(Block*) { return true; }
  static int32_t setUp(VyxInstanceStruct*, Block*) { return 0; }
  static void release(Block*) {}

  static int32_t driverStart(VyxInstanceStruct* inst, const char* entry) { return start(inst, entry); }

  // Every level below the driver takes its parent's state pointer.
  static int32_t levelStart(VyxInstanceStruct* inst) {
    Block* block = PrivateOf<Block>(inst);
    block->state = inst->parent ? stateOf(inst->parent) : nullptr;
    State* s = block->state;
    if (!s) return Composed(inst, VYX_ERR_NOPAGE);
    if (inst->level == VYX_LEVEL_ZONE) {
      if (s->status < 0) return Composed(inst, s->status);
      if (s->status == 1) return Composed(inst, VYX_ERR_NOPAGE);
    }
    if (!s->docOpen) return Composed(inst, VYX_ERR_NOPAGE);
    return kPassOn;
  }

  static int32_t zoneStart(VyxInstanceStruct* inst, Block*) { return levelStart(inst); }

  static int32_t rawData(VyxInstanceStruct* inst, Block* zone, intptr_t lParam1, intptr_t lParam2) {
    return pageData(inst, zone->state, lParam1, lParam2);
  }

  static int32_t endZone(VyxInstanceStruct*, Block* zone) {
    if (State* s = zone->state) s->status = nextPage(s);
    return 0;
  }

  static void driverEnd(VyxInstanceStruct* inst) {
    Block* block = PrivateOf<Block>(inst);
    if (State* s = block->state) {
      freeState(s);
      VyxdFree2(s);
    }
    block->state = nullptr;
  }

  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1,
                        intptr_t lParam2) {
    State* s = stateOf(inst);
    return s ? tagMessage(inst, s, code, message, lParam1, lParam2) : kPassOn;
  }

  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1,
                       intptr_t lParam2) {
    if (code == VYX_DRV_SSTACK || code == VYX_DRV_SPAGE) return levelStart(inst);
    State* s = stateOf(inst);
    if (!s) return kPassOn;
    switch (code) {
      case VYX_DRV_STACK:
        return put<int32_t>(inst, lParam2, s->status == 0 ? VYX_DRV_STACKPAGE : VYX_DRV_STACKNOPAGE);
      case VYX_DRV_FORWARD:
        return forward(inst, s, message, lParam1, lParam2);
      case 1636: case 1637: case 1638: case 1639: {
        const int32_t high = VyxHigh16(lParam1) == 0xFFFF ? -1 : static_cast<int32_t>(VyxLong(lParam1) & 0xFFFF0000);
        const int32_t r = code == 1636   ? VyxtListOp86(s->list, high)
                          : code == 1637 ? VyxtListOp87(s->list, high)
                          : code == 1638 ? VyxtListOp89(s->list, lParam1, lParam2)
                                         : VyxtListOp85(s->list);
        return r < 0 ? Composed(inst, r) : 0;
      }
      case VYX_CHOICE_GET_COUNT: case VYX_CHOICE_GET_LONG: case VYX_CHOICE_GET_ASCII:
      case VYX_CHOICE_GET_ASCII_LEN: case VYX_CHOICE_GET_FLAGS: {
        const uint16_t tag = VyxLow16(lParam1);
        if (tag == kFormatIdsTag || tag == kDescriptionsTag || tag == kPatternsTag)
          return formatQuery(inst, s, code, lParam1, lParam2);
        break;
      }
      default:
        break;
    }
    return tagMessage(inst, s, code, message, lParam1, lParam2);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return FileInput::Main(inst, code, message, lParam1, lParam2);
}
