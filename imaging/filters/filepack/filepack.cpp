// filepack: writes the pages that pass through a chain into image files
// through the runtime's file-format manager. Each zone opens a page of a
// document, the zone's tags are copied into it, its data is written into
// it, and the stream passes on unchanged. File name, format, write mode and
// the life of the document are tags of the module; a page-done callback may
// add tags to the page through the inner module VyxMainCallback before the
// page closes.
//
// The private block is the same record at every level; each lower level
// starts as a copy of its parent's. The document travels between levels in
// tag 4882: opening one announces it, and a set of 4882 is handed up to
// every enclosing level.
//
// Choices of this build:
// - The supplied-document flag is set by a set of 4882 that did not come
//   from the module's own opening of a document (the application's
//   document, used as it is and never closed by the module).
// - The option bits of the image type word: selecting an image kind through
//   4914 takes its colour arrangement as the option bits (0x800000 -> 0,
//   none -> 1, 0x300000 -> 2, 0x200000 -> 3, the reverse of the word's
//   rule), so that a kind chosen and then its bits per sample (4916) give
//   the kind's word; an entry of 4918 sets them directly.
// - Document texts 5862 to 5866 and 5845 are copied only when the chain has
//   a value for them; the document's set gets the tag when it lacks it.
#include <cstring>
#include <string>
#include <vector>

#include "filter.h"
#include "formatlist.h"
#include "qorb/rttags.h"
#include "qorb/tagnames.h"
#include "zonefilter.h"

namespace {

// Returned by setUpDocument when the format in TAG_DOCOPENMODE is not among the list's write
// formats.
constexpr int32_t kErrNoWriteFormat = -4592;

constexpr uint16_t kPackFileName = 1664;
constexpr uint16_t kWriteMode = 4881;
constexpr uint16_t kAppend = 1668;
constexpr uint16_t kPageNumber = 4103;
constexpr uint16_t kDocument = 4882;
// While this is zero, pageDone closes a mode 0 document after each page. Setting it to zero closes
// the document at once.
constexpr uint16_t kKeepOpen = 4883;
constexpr uint16_t kIOTable = 4866;
constexpr uint16_t kCallback = 4864;
constexpr uint16_t kCallbackData = 4865;
constexpr uint16_t kPage = 1672;
constexpr uint16_t kPageOpenMode = 1670;
constexpr uint16_t kPageOpenNumber = 1671;
constexpr uint16_t kSelection = 4898;
constexpr uint16_t kSelectedCount = 4899;
constexpr uint16_t kApplyValue = 4919;
constexpr uint16_t kFilterText = 4886;
// Choice queries are answered here for these tags alone; other tags go on down the chain.
constexpr uint16_t kFormatTags[] = {TAG_DOCOPENMODE, 4913, 4914, 4915, 4916, 4917, 4918, 4896, 4897};

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kWide = 7;

constexpr uint32_t kCreate = 1552, kClose = 1554, kOpen = 1556, kSelect = 1586;

// Zeroed with memset and copied with memcpy between levels, so it must stay plain data without
// constructors or owning members. The copies share the same list and document handles, so a handle
// must be freed by one level only; the list is freed in driverEnd.
struct Block {
  int32_t list;
  int32_t doc;
  int32_t page;
  int32_t pageNumber;
  int32_t mode;  // 0 own document, 1 created on request, 2 the caller's
  // Tells closeDocument whether the document has to be closed before it is freed. A document
  // created by 1552 but not yet opened by 1556 is only freed.
  int32_t docOpen;
  int32_t supplied;
  int32_t formatEntry;
  int32_t kindEntry;
  int32_t compressionEntry;
  int32_t imageType;
  int32_t byteEntry;
  // Two bits, 0 to 3. selectEntry uses them as the index into its colour table, and chosenQuery
  // passes them on as optionC.
  int32_t optionBits;
  // Loaded only for the time of a page-done callback and cleared again afterwards.
  VyxModuleStruct inner;
  // Address of VyxMainCallback, stored by start because pageDone stands ahead of that function's
  // declaration.
  VyxMainProc innerEntry;
};

// What the inner module is started with: the packager's record and the page.
struct PackRecord {
  // The record lives on pageDone's stack. The inner module keeps only a pointer to it, so it must
  // not be used after pageDone has closed that module.
  VyxInstanceStruct* packer;
  int32_t page;
};

struct InnerBlock {
  const PackRecord* record;
};

// Set while the module announces a document it opened itself.
thread_local bool t_ownDocument = false;
// Set while a level start declares the chain's values again: those sets are
// the module's own and pass on as they are.
thread_local bool t_redeclaring = false;

int32_t send(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
}

// The high word of the parameter selects the element. A failed read and a tag that really holds
// the fallback value look the same to the caller.
int32_t readLong(VyxInstanceStruct* inst, uint16_t tag, uint16_t index = 0, int32_t fallback = 0) {
  int32_t v = fallback;
  if (send(inst, VYX_TAG_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&v)) < 0) return fallback;
  return v;
}

intptr_t readAddress(VyxInstanceStruct* inst, uint16_t tag) {
  // The cell is as wide as a pointer because the tags read this way are declared with
  // VYX_TAG_ADDRESS; an int32_t would be too small for a 64-bit address.
  intptr_t v = 0;
  if (send(inst, VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&v)) < 0) return 0;
  return v;
}

// The chain's wide text of a tag, or an empty text.
std::u16string readWide(VyxInstanceStruct* inst, uint16_t tag) {
  int32_t n = 0;
  if (send(inst, VYX_TAG_GET_UNICODE_LENGTH, tag, reinterpret_cast<intptr_t>(&n)) < 0 || n <= 0) return {};
  // One character more than the reported length, so the text ends in NUL even if the length did
  // not count the terminator.
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  // The capacity travels in the high word of the parameter, hence the cap at 0xFFFF.
  if (send(inst, VYX_TAG_GET_UNICODE, VyxTagParam(tag, static_cast<uint16_t>(std::min(n + 1, 0xFFFF))),
           reinterpret_cast<intptr_t>(text.data())) < 0)
    return {};
  // Cuts at the first NUL, so the result is the same whether or not the reported length included
  // the terminator.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Returns false for a missing, empty or overlong text; lengths above 0xFFFF do not fit the 16-bit
// capacity in the parameter. After a false return the content of out means nothing and must not be
// used.
bool readText(VyxInstanceStruct* inst, uint16_t tag, std::string& out) {
  int32_t n = 0;
  if (send(inst, VYX_TAG_GET_LENGTH, tag, reinterpret_cast<intptr_t>(&n)) < 0 || n <= 0 || n > 0xFFFF) return false;
  out.assign(static_cast<size_t>(n) + 1, '\0');
  if (send(inst, VYX_TAG_GET_ASCII, VyxTagParam(tag, static_cast<uint16_t>(n)), reinterpret_cast<intptr_t>(out.data())) < 0)
    return false;
  out.resize(std::strlen(out.c_str()));
  return true;
}

// The set of a tag the module announces itself and sees again at its own
// entry (the document and the page announcements).
int32_t announceSeen(VyxInstanceStruct* inst, uint16_t tag, int32_t value) {
  // The rewrite bit takes the set to FilePack::other, which strips the bit and calls handleSet.
  // That is where doc and docOpen of the block are updated, so a document must be announced and
  // not just stored.
  return send(inst, VYX_TAG_SET_LONG | VYX_MSG_REWRITTEN, tag, value);
}

// Reaches closeDocument through the kClose case of FilePack::other. The callers ignore the result,
// so a failed close here does not stop the step that asked for it.
int32_t sendClose(VyxInstanceStruct* inst) { return send(inst, kClose | VYX_MSG_REWRITTEN, 0, 0); }

// ---------------------------------------------------------------------------
// Formats.

int32_t libraryCount(int32_t list) {
  int32_t n = 0;
  VyxtListLibraryCount(list, &n);
  return n;
}

std::vector<FormatEntry> writeFormats(int32_t list) { return FormatEntries(list, VYXT_KIND_SAVE); }

// The query of the chosen format entry: the library that offers it.
VyxtQuery chosenQuery(const Block* b) {
  VyxtQuery q{};
  q.list = b->list;
  q.format = b->formatEntry;
  q.colour = b->kindEntry;
  q.compression = b->compressionEntry;
  q.optionC = static_cast<uint8_t>(b->optionBits & 3);
  // -1 stands for no library found. The loop stops at the first library whose save entries contain
  // the chosen format, and callers must test for a negative library before they use the query.
  q.library = -1;
  for (int32_t lib = 0, n = libraryCount(b->list); lib < n && q.library < 0; ++lib) {
    // Probes a copy, so the library in q stays -1 until a match is found.
    VyxtQuery probe = q;
    probe.library = lib;
    for (const FormatEntry& e : QueryEntries(probe, VYXT_KIND_SAVE))
      if (e.id == b->formatEntry) q.library = lib;
  }
  return q;
}

// The list of a format tag: 2311, 4913, 4896 and 4897 the write formats;
// 4914 to 4918 the kinds 102, 103, 109, 107 and 108 of the chosen entry.
std::vector<FormatEntry> formatList(const Block* b, uint16_t tag) {
  static const int32_t kKinds[] = {VYXT_KIND_COLOUR, VYXT_KIND_COMPRESSION, VYXT_KIND_BITS, VYXT_KIND_OPTION_BYTE,
                                   VYXT_KIND_OPTION_BITS};
  if (tag >= 4914 && tag <= 4918) {
    // The lists of 4914 to 4918 depend on the format entry kept so far. Without a format that some
    // library offers they are empty, so 4913 has to be selected first.
    const VyxtQuery q = chosenQuery(b);
    if (q.library < 0) return {};
    return QueryEntries(q, kKinds[tag - 4914]);
  }
  return writeFormats(b->list);
}

bool isFormatTag(uint16_t tag) {
  for (uint16_t t : kFormatTags)
    if (t == tag) return true;
  return false;
}

// Writes an answer into the caller's cell, or reports a parameter error when there is none. T
// fixes how many bytes are written, so it has to match the cell the message expects: 16 bits for
// counts and text lengths, 32 bits for flags and values.
template <class T>
int32_t put(VyxInstanceStruct* inst, intptr_t cell, T value) {
  if (!cell) return Composed(inst, VYX_ERR_PARAM);
  *reinterpret_cast<T*>(cell) = value;
  return 0;
}

int32_t formatQuery(VyxInstanceStruct* inst, Block* b, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  // Flags are answered before the list is built, since they do not depend on its content.
  if (code == VYX_CHOICE_GET_FLAGS) {
    if (tag == TAG_DOCOPENMODE || tag == 4896 || tag == 4897) return put<uint32_t>(inst, lParam2, VYX_CHOICE_FLAG_LIST);
    return kPassOn;
  }
  const std::vector<FormatEntry> list = formatList(b, tag);
  if (code == VYX_CHOICE_GET_COUNT) return put<uint16_t>(inst, lParam2, static_cast<uint16_t>(list.size()));
  // The high word is an index or one of two markers for the first and last entry. With an empty
  // list both markers become 0, and the range check below then refuses the query.
  size_t index = VyxHigh16(lParam1);
  if (index == VYX_CHOICE_FIRST) index = 0;
  else if (index == VYX_CHOICE_LAST) index = list.empty() ? 0 : list.size() - 1;
  if (index >= list.size()) return Composed(inst, VYX_ERR_PARAM);
  const FormatEntry& e = list[index];
  if (code == VYX_CHOICE_GET_LONG) return put<int32_t>(inst, lParam2, e.id);
  // 4897 gives the file pattern of a write format; the other tags give the description of the
  // entry.
  const std::string& text = tag == 4897 ? e.pattern : e.description;
  if (code == VYX_CHOICE_GET_ASCII_LEN) return put<uint16_t>(inst, lParam2, static_cast<uint16_t>(text.size() + 1));
  // The high word already holds the index, so no capacity comes with this message. The buffer must
  // have the size that VYX_CHOICE_GET_ASCII_LEN reports, which counts the NUL.
  if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
  std::memcpy(reinterpret_cast<char*>(lParam2), text.c_str(), text.size() + 1);
  return 0;
}

// 1586: keeps the value of an entry of a format tag's list.
int32_t selectEntry(Block* b, uint16_t tag, intptr_t index) {
  // TAG_DOCOPENMODE, 4896 and 4897 have lists too, but a selection in them is not kept here. Such
  // tags and indexes outside the list are ignored without an error.
  if (tag < 4913 || tag > 4918) return 0;
  // Built from the entries chosen before this call, so the index refers to the list the caller
  // could query just before selecting.
  const std::vector<FormatEntry> list = formatList(b, tag);
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return 0;
  const int32_t value = list[static_cast<size_t>(index)].id;
  switch (tag) {
    case 4913: b->formatEntry = value; break;
    case 4914: {
      const int32_t arrangement = value & 0x00F00000;
      b->optionBits = arrangement == 0x00800000 ? 0 : arrangement == 0x00300000 ? 2 : arrangement == 0x00200000 ? 3 : 1;
      // Only 0x300000 is cleared, so a 0x800000 stays in the kind. Example: 0x01200000 gives
      // option bits 3 and kind 0x01000000, while 0x00800000 gives option bits 0 and keeps its
      // value.
      b->kindEntry = value & ~0x00300000;
      break;
    }
    case 4915: b->compressionEntry = value; break;
    case 4916: {
      static const int32_t kAdd[4] = {0x800000, 0, 0x300000, 0x200000};
      // Bits per sample minus one go into bits 24 to 26, and the option bits add the colour
      // arrangement. Example: 8 bits with option bits 0 give 0x07000000 | 0x800000 = 0x07800000; 1
      // bit with option bits 1 gives 0. The option bits must therefore be chosen before 4916.
      b->imageType = (((value - 1) & 7) << 24) | kAdd[b->optionBits & 3];
      b->kindEntry = b->imageType;
      break;
    }
    case 4917: b->byteEntry = value & 0xFF; break;
    default: b->optionBits = value & 3; break;
  }
  return 0;
}

// The dialog filter text: description, NUL, pattern, NUL of each chosen
// format, and a closing NUL.
std::string filterTextOf(VyxInstanceStruct* inst, Block* b, size_t room) {
  const std::vector<FormatEntry> all = writeFormats(b->list);
  const std::vector<const FormatEntry*> listed = SelectedFormats(inst, all, kSelectedCount, kSelection);
  std::string text;
  for (const FormatEntry* e : listed) {
    std::string one = e->description;
    one.push_back('\0');
    one += e->pattern;
    one.push_back('\0');
    // The extra 1 keeps a place for the closing NUL. Example: entries of 11 bytes each and a room
    // of 20: the first needs 12 with the closing NUL and goes in, the second would need 23 and
    // ends the loop, so 12 bytes are returned. From a room of 2048 on nothing is cut, and
    // filterText checks the size instead.
    if (room < 2048 && text.size() + one.size() + 1 > room) break;  // the last whole entry
    text += one;
  }
  text.push_back('\0');
  return text;
}

int32_t filterText(VyxInstanceStruct* inst, Block* b, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
  if (code == VYX_TAG_GET_LENGTH)
    return put<int32_t>(inst, lParam2, static_cast<int32_t>(filterTextOf(inst, b, 0xFFFFFFFF).size()));
  // The high word is the buffer size in bytes. Zero means that no size was given: the text is then
  // copied whole, and the buffer must hold the length reported by VYX_TAG_GET_LENGTH.
  const size_t room = VyxHigh16(lParam1);
  const std::string text = filterTextOf(inst, b, room ? room : 0xFFFFFFFF);
  // Reached by rooms of 2048 and more only, because filterTextOf has already cut the text to fit a
  // smaller one.
  if (room && text.size() > room) return Composed(inst, VYX_ERR_PARAM);
  std::memcpy(reinterpret_cast<char*>(lParam2), text.data(), text.size());
  return 0;
}

// ---------------------------------------------------------------------------
// Level starts: the chain's values declared again.

void redeclare(VyxInstanceStruct* inst, uint16_t tag, uint32_t flags = 1, bool wide = false) {
  // Each branch reads the value first, then declares the tag at this level, then sets the value,
  // so the read does not depend on what Declare leaves in the tag. A tag whose type cannot be read
  // is left undeclared.
  uint16_t type = 0;
  if (send(inst, VYX_TAG_GET_TYPE, tag, reinterpret_cast<intptr_t>(&type)) < 0) return;
  int32_t n = 0;
  send(inst, VYX_TAG_GET_LENGTH, tag, reinterpret_cast<intptr_t>(&n));
  if (type == kAscii || type == kWide) {
    if (wide) {
      // The file name is declared wide even if the chain held it as ASCII, so characters outside
      // the narrow code page are not lost on the way to a lower level.
      const std::u16string text = readWide(inst, tag);
      Declare(inst, tag, kWide, flags);
      send(inst, VYX_TAG_SET_UNICODE, tag, reinterpret_cast<intptr_t>(text.c_str()));
      return;
    }
    std::string text;
    const bool has = readText(inst, tag, text);
    Declare(inst, tag, kAscii, flags);
    if (has) send(inst, VYX_TAG_SET_ASCII, tag, reinterpret_cast<intptr_t>(text.c_str()));
    return;
  }
  if (type == kRational) {
    int32_t pair[2] = {0, 1};
    const bool has = send(inst, VYX_TAG_GET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair)) >= 0;
    Declare(inst, tag, kRational, flags);
    if (has) send(inst, VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair));
    return;
  }
  // Other types are carried element by element as 32-bit values. The index has to fit the high
  // word of the parameter, which bounds the loop.
  std::vector<int32_t> values;
  for (int32_t i = 0; i < n && i < 0xFFFF; ++i) values.push_back(readLong(inst, tag, static_cast<uint16_t>(i)));
  Declare(inst, tag, type, flags);
  if (values.size() == 1) {
    Announce(inst, tag, values[0]);
    return;
  }
  // Several values need the length first and then the array. With no values only the length 0 is
  // set, so the tag is declared but empty.
  send(inst, VYX_TAG_SET_LENGTH, tag, static_cast<intptr_t>(values.size()));
  if (!values.empty())
    send(inst, VYX_TAG_SET_LONG_ARRAY, VyxTagParam(tag, static_cast<uint16_t>(values.size())),
         reinterpret_cast<intptr_t>(values.data()));
}

void redeclareChain(VyxInstanceStruct* inst) {
  // While this is set, handleSet passes sets straight on. Without it, a file name or another value
  // declared again could close the document or be treated as a change by the application. Leaving
  // the function early would keep the flag set for the whole thread, so there must be no return
  // before the reset at the end.
  t_redeclaring = true;
  for (uint16_t tag : {TAG_DOCFLAGS, TAG_DOCOPENMODE}) redeclare(inst, static_cast<uint16_t>(tag));
  redeclare(inst, kPackFileName, 17, true);
  for (uint16_t tag = 5862; tag <= 5866; ++tag) redeclare(inst, tag);
  for (uint16_t tag : {TAG_PLANARCONFIGURATION, TAG_IMAGEWIDTH, TAG_IMAGELENGTH, TAG_RESOLUTIONUNIT, TAG_XRESOLUTION,
                       TAG_YRESOLUTION, TAG_SAMPLESPERPIXEL, TAG_BITSPERSAMPLE, TAG_PHOTOMETRICINTERPRETATION})
    redeclare(inst, tag);
  // Photometric values 0 and 1 are the bilevel and grey kinds of TIFF, which use no colour map.
  // For other values the map is carried over if it has between 1 and 0xFFFF elements.
  const int32_t photometric = readLong(inst, TAG_PHOTOMETRICINTERPRETATION);
  int32_t length = 0;
  if (photometric != 0 && photometric != 1 &&
      send(inst, VYX_TAG_GET_LENGTH, TAG_COLORMAP, reinterpret_cast<intptr_t>(&length)) >= 0 && length > 0 &&
      length <= 0xFFFF) {
    const uint16_t* map = nullptr;
    if (send(inst, VYX_TAG_GET_ARRAY, VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(length)),
             reinterpret_cast<intptr_t>(&map)) >= 0 && map) {
      // The array belongs to the chain. It is copied before the tag is declared again, so the sets
      // below do not rely on that pointer staying valid.
      const std::vector<uint16_t> copy(map, map + length);
      Declare(inst, TAG_COLORMAP, kShort);
      Announce(inst, TAG_COLORMAP, 0);
      send(inst, VYX_TAG_SET_LENGTH, TAG_COLORMAP, length);
      send(inst, VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(length)),
           reinterpret_cast<intptr_t>(copy.data()));
      const int32_t significant = readLong(inst, TAG_TRANSFERFUNCTION);
      Declare(inst, TAG_TRANSFERFUNCTION, kShort);
      Announce(inst, TAG_TRANSFERFUNCTION, significant);
    }
  } else {
    // Declares an empty colour map, so this level has a map of length 0 of its own.
    Declare(inst, TAG_COLORMAP, kShort);
    Announce(inst, TAG_COLORMAP, 0);
    send(inst, VYX_TAG_SET_LENGTH, TAG_COLORMAP, 0);
  }
  // These two tags carry the flags value 0, as in start, and not the default 1.
  redeclare(inst, TAG_JPEGTABLES, 0);
  redeclare(inst, TAG_YCBCRSUBSAMPLING, 0);
  for (uint16_t tag :
       {TAG_GRAYRESPONSECURVE, TAG_COMPRESSION, TAG_T4OPTIONS, TAG_NEWSUBFILETYPE, TAG_FILLORDER, TAG_ROWSPERSTRIP,
        TAG_STRIPOFFSETS, TAG_ORIENTATION, TAG_STRIPBYTECOUNTS, TAG_XPOSITION, TAG_YPOSITION})
    redeclare(inst, tag);
  t_redeclaring = false;
}

// ---------------------------------------------------------------------------
// Documents and pages.

VyxtItem* docItem(int32_t doc, uint16_t tag, int32_t type) {
  // Finds the tag in the document's set or adds it with a count of 1. Once VyxtSetAdd has accepted
  // the item, the set holds it and it must not be destroyed here; only a refused item is. Callers
  // have to expect null.
  VyxtTagSet* set = VyxtDocTags(doc);
  if (!set) return nullptr;
  if (VyxtItem* item = VyxtSetFind(set, tag)) return item;
  VyxtItem* item = VyxtItemCreate(tag, type, 1);
  if (item && VyxtSetAdd(set, item) < 0) {
    VyxtItemDestroy(item);
    return nullptr;
  }
  return item;
}

bool offeredForWriting(int32_t list, int32_t format) {
  for (const FormatEntry& e : writeFormats(list))
    if (e.id == format) return true;
  return false;
}

// Step 3, sub-steps 1 to 3, on the block's document (created when `create`).
int32_t setUpDocument(VyxInstanceStruct* inst, Block* b, bool create, bool takeTable, bool deleteOld) {
  // Works on a local handle and stores it in the block only after every failing step has passed.
  // The first data of a zone in mode 0 calls this with all three flags true; message 1556 calls it
  // with all three false, on the document that 1552 created.
  int32_t doc = b->doc;
  if (create) {
    if (const int32_t r = VyxtDocCreate(&doc, b->list); r < 0) return r;
    if (takeTable)
      if (const auto* table = reinterpret_cast<const VyxIOFuncs*>(readAddress(inst, kIOTable))) {
        // The table's kind decides between the wide and the narrow setter. It has to be in place
        // before VyxtDocOpen, which is the first call here that opens the document.
        const int32_t r = table->kind == VYX_IO_WIDE ? VyxtDocSetIOFuncsW(doc, table) : VyxtDocSetIOFuncs(doc, table);
        if (r < 0) {
          VyxtDocFree(doc);
          return r;
        }
      }
  }
  // Frees only a document created in this call. One made earlier by 1552 stays in the block for a
  // later attempt or for closeDocument.
  auto fail = [&](int32_t code) {
    if (create) VyxtDocFree(doc);
    return code;
  };
  if (!doc) return VYX_ERR_BADHANDLE;
  if (VyxtItem* flags = docItem(doc, TAG_DOCFLAGS, kLong)) VyxtItemSetLong(flags, readLong(inst, TAG_DOCFLAGS));
  const std::u16string name = readWide(inst, kPackFileName);
  VyxtItem* nameItem = docItem(doc, TAG_DOCFILENAME, kAscii);
  if (!nameItem) return fail(VYX_ERR_NOMEMORY);
  // Flags, name and format must be in the document's set before VyxtDocOpen, because that call
  // receives nothing but the handle.
  if (const int32_t r = VyxtTagUnicodeSet(nameItem, name.c_str(), -1); r < 0) return fail(r);
  const int32_t format = readLong(inst, TAG_DOCOPENMODE);
  // Checked before the old file is deleted, so that a format that cannot be written leaves the
  // existing file on disk.
  if (!offeredForWriting(b->list, format)) return fail(kErrNoWriteFormat);
  if (VyxtItem* mode = docItem(doc, TAG_DOCOPENMODE, kLong)) VyxtItemSetLong(mode, format);
  // Only write mode 0 starts a new file; the other modes keep the existing one so that pages can
  // be added or replaced.
  if (deleteOld && readLong(inst, kWriteMode) == 0 && !name.empty()) VyxdFileDeleteW(name.c_str(), 0);
  if (const int32_t r = VyxtDocOpen(doc); r < 0) return fail(r);
  for (uint16_t tag = 5862; tag <= 5866; ++tag) {
    std::string text;
    if (!readText(inst, tag, text)) continue;
    if (VyxtItem* item = docItem(doc, tag, kAscii)) {
      // The count includes the terminating NUL, as TIFF asks of ASCII values.
      VyxtItemSetCount(item, static_cast<int32_t>(text.size() + 1));
      VyxtItemWrite(item, 0, VYXT_ASCII, static_cast<int32_t>(text.size() + 1), text.c_str());
    }
  }
  int32_t value = 0;
  // start declares 5845 without a value, so this read can fail; the document then does not get the
  // tag.
  if (send(inst, VYX_TAG_GET_LONG, 5845, reinterpret_cast<intptr_t>(&value)) >= 0)
    if (VyxtItem* item = docItem(doc, 5845, kLong)) VyxtItemSetLong(item, value);
  b->doc = doc;
  // Tells handleSet that the document is the module's own, so it neither marks it as supplied nor
  // closes a previous one. The send runs through all enclosing levels before it returns, so the
  // flag covers them too. handleSet is also what raises docOpen.
  t_ownDocument = true;
  announceSeen(inst, kDocument, doc);
  t_ownDocument = false;
  b->supplied = 0;
  return 0;
}

// Copies the chain's tags into the open page: last first, strips and the
// tags the page lacks skipped.
int32_t copyTags(VyxInstanceStruct* inst, Block* b) {
  VyxtTagSet* set = VyxtPageTags(b->page);
  int32_t count = 0;
  // Reading tag 0 lists the chain: its length is the number of tags and its element i is the
  // number of a tag. Copying is best effort: whatever cannot be read is skipped, write errors are
  // not reported and the result is 0 in each case.
  if (!set || send(inst, VYX_TAG_GET_LENGTH, 0, reinterpret_cast<intptr_t>(&count)) < 0) return 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t tag = readLong(inst, 0, static_cast<uint16_t>(i), 0);
    // Strip offsets and byte counts describe where data lies in a particular file, so values from
    // the chain would not fit the file being written.
    if (tag <= 0 || tag == TAG_STRIPOFFSETS || tag == TAG_STRIPBYTECOUNTS) continue;
    VyxtItem* item = VyxtSetFind(set, tag);
    if (!item) continue;
    const auto number = static_cast<uint16_t>(tag);
    uint16_t type = 0;
    int32_t n = 0;
    if (send(inst, VYX_TAG_GET_TYPE, number, reinterpret_cast<intptr_t>(&type)) < 0) continue;
    if (send(inst, VYX_TAG_GET_LENGTH, number, reinterpret_cast<intptr_t>(&n)) < 0 || n < 0) continue;
    if (type == kAscii || type == kWide) {
      // Wide texts are also read and stored as ASCII here.
      std::string text;
      if (!readText(inst, number, text)) continue;
      VyxtItemSetCount(item, static_cast<int32_t>(text.size() + 1));
      VyxtItemWrite(item, 0, VYXT_ASCII, static_cast<int32_t>(text.size() + 1), text.c_str());
      continue;
    }
    // The count is set before the elements, so that each index written below lies within the item.
    VyxtItemSetCount(item, n);
    for (int32_t k = 0; k < n && k < 0xFFFF; ++k) {
      if (type == kRational) {
        int32_t pair[2] = {0, 1};
        if (send(inst, VYX_TAG_GET_RATIONAL, VyxTagParam(number, static_cast<uint16_t>(k)),
                 reinterpret_cast<intptr_t>(pair)) >= 0)
          VyxtItemWrite(item, k, VYXT_RATIONAL, 1, pair);
      } else {
        // An element that cannot be read is written as 0.
        const int32_t v = readLong(inst, number, static_cast<uint16_t>(k));
        VyxtItemWrite(item, k, VYXT_LONG, 1, &v);
      }
    }
  }
  return 0;
}

// Changes the block only on success. A nonzero page afterwards is the mark that a page is open;
// setUp, rawData, handleSet and pageDone all test it.
int32_t openPage(Block* b, int32_t number, int32_t openMode) {
  int32_t page = 0;
  const int32_t r = VyxtPageOpen(b->doc, &page, number, openMode);
  if (r < 0) return r;
  b->page = page;
  b->pageNumber = number;
  return 0;
}

// Step 3 at the first data of a zone in document mode 0.
int32_t documentAndPage(VyxInstanceStruct* inst, Block* b) {
  // A document already announced in 4882 is used as it is. This covers the application's document
  // and also one kept open through 4883: the first page opens and announces it, and the following
  // pages find it here.
  const int32_t given = readLong(inst, kDocument);
  if (given) {
    b->doc = given;
  } else if (const int32_t r = setUpDocument(inst, b, true, true, true); r < 0) {
    return r;
  }
  int32_t number = 1, openMode = 1;
  int32_t format = 0;
  // Read from the document's own set, because a supplied document need not have the format that
  // the chain's tag names.
  if (VyxtItem* item = VyxtSetFind(VyxtDocTags(b->doc), TAG_DOCOPENMODE)) VyxtItemGetLong(item, &format);
  // A document whose format is missing or 0 gets page 1 with open mode 1, without counting its
  // pages.
  if (format != 0) {
    const int32_t mode = readLong(inst, kWriteMode);
    // Write modes 2 and 3 take the page number from 4103; other modes append. Example: a document
    // with 3 pages gets page 4. Only mode 3 opens the page with mode 2.
    if (mode == 2 || mode == 3) {
      number = readLong(inst, kPageNumber, 0, 1);
    } else {
      const int32_t pages = VyxtDocPageCount(b->doc);
      if (pages < 0) return pages;
      number = pages + 1;
    }
    openMode = mode == 3 ? 2 : 1;
  }
  if (const int32_t r = openPage(b, number, openMode); r < 0) return r;
  return copyTags(inst, b);
}

// Step 4: the page at a zone start in document modes 1 and 2.
int32_t pageAtZoneStart(VyxInstanceStruct* inst, Block* b) {
  // In mode 1 the document must have been opened with 1556 before a zone starts.
  if (b->mode == 1 && !b->docOpen) return VYX_ERR_BADHANDLE;
  const int32_t openMode = readLong(inst, kPageOpenMode, 0, 1);
  int32_t number = readLong(inst, kPageOpenNumber);
  // 0 asks for a new page after the last one: with 2 pages in the document the number becomes 3.
  if (number == 0) {
    const int32_t pages = VyxtDocPageCount(b->doc);
    if (pages < 0) return pages;
    number = pages + 1;
  }
  if (const int32_t r = openPage(b, number, openMode); r < 0) return r;
  // Makes the page handle readable in 1672. Unlike mode 0, the chain's tags are not copied here;
  // sets that arrive while the page is open are written into it by handleSet.
  announceSeen(inst, kPage, b->page);
  return 0;
}

// Step 5: the page done at the zone's end.
int32_t pageDone(VyxInstanceStruct* inst, Block* b, int32_t failure) {
  // No page is open if a mode 0 zone ended before its first data, so there is nothing to close.
  if (!b->page) return 0;
  // A zone that an error ended before its data did (the source broke off)
  // leaves no page: it is abandoned, so that the document keeps only the
  // pages whose data came whole, and the page-done callback does not run.
  if (failure < 0) {
    VyxtPageAbandon(b->page);
    b->page = 0;
    announceSeen(inst, kPage, 0);
    if (b->mode == 0 && readLong(inst, kKeepOpen) == 0) sendClose(inst);
    return 0;
  }
  if (auto callback = reinterpret_cast<VyxPageDoneProc>(readAddress(inst, kCallback))) {
    // The callback runs while the page is still open, since its tags can only be added before
    // VyxtPageClose.
    const intptr_t data = readAddress(inst, kCallbackData);
    const PackRecord record{inst, b->page};
    // If the inner module cannot be loaded, the callback is skipped and the page is still closed
    // in the normal way.
    if (!b->inner.entry &&
        VyxdLoadModule(nullptr, reinterpret_cast<const void*>(b->innerEntry), &b->inner, VYX_LOAD_ENTRY) < 0)
      b->inner = VyxModuleStruct{};
    if (b->inner.entry) {
      // The address of the record goes along as the start parameter, which VyxMainCallback stores
      // on VYX_DRV_SDRIVER. The module is closed afterwards even when its start failed.
      if (VyxdStartModule(&b->inner, 0, reinterpret_cast<intptr_t>(&record)) >= 0) callback(&b->inner, data);
      VyxdCloseModule(&b->inner);
      b->inner = VyxModuleStruct{};
    }
  }
  // A page whose write failed is not filed: its close cuts the file back to
  // the pages before it (the format library's discard).
  const int32_t r = VyxtPageClose(b->page);
  // Cleared before the announcement and the close, so that no later set is written to a page that
  // has already gone.
  b->page = 0;
  announceSeen(inst, kPage, 0);
  if (b->mode == 0 && readLong(inst, kKeepOpen) == 0) sendClose(inst);
  // Reports the result of the page's close, not that of the document's close.
  return r < 0 ? r : 0;
}

// 1554: closes (and frees, unless it is the caller's) the document.
int32_t closeDocument(VyxInstanceStruct* inst, Block* b) {
  // Kept in a local because announcing 0 below runs handleSet, which clears b->doc before the
  // document is freed.
  const int32_t doc = b->doc;
  if (!doc || b->supplied) return 0;
  int32_t r = 0;
  // A failed close does not end the function: the handle is still freed and the block cleared, and
  // the error is returned last.
  if (b->docOpen) {
    r = VyxtDocClose(doc);
    announceSeen(inst, kDocument, 0);
  }
  if (b->mode != 2) VyxtDocFree(doc);
  b->doc = 0;
  b->docOpen = 0;
  return r;
}

// ---------------------------------------------------------------------------
// Tag sets (step 6).

bool sameName(VyxInstanceStruct* inst, uint32_t code, intptr_t lParam2) {
  const std::u16string current = readWide(inst, kPackFileName);
  // A null text counts as the same name, so it does not close the document.
  if (!lParam2) return true;
  if (code == VYX_TAG_SET_UNICODE) return current == reinterpret_cast<const char16_t*>(lParam2);
  // A narrow name is widened for the comparison. If the conversion fails, the names count as
  // different and the document is closed.
  char16_t* wide = VyxdToWide(reinterpret_cast<const char*>(lParam2));
  const bool same = wide && current == wide;
  if (wide) VyxdFreeWide(wide);
  return same;
}

// Writes a set into the page's tag of the same number.
int32_t writeIntoPage(int32_t page, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  // The high word is an element index for single values and rationals, and an element count for
  // arrays; the text and length messages do not use it.
  const uint16_t tag = VyxLow16(lParam1);
  const uint16_t high = VyxHigh16(lParam1);
  if ((tag == TAG_STRIPOFFSETS || tag == TAG_STRIPBYTECOUNTS) && code != VYX_TAG_SET_ASCII &&
      code != VYX_TAG_SET_UNICODE)
    return 0;
  VyxtItem* item = VyxtSetFind(VyxtPageTags(page), tag);
  // A tag that the page's set lacks is no error. The set still goes down the chain, but the page
  // does not gain a tag through it.
  if (!item) return 0;
  switch (code) {
    case VYX_TAG_SET_LONG: {
      const int32_t v = VyxLong(lParam2);
      return VyxtItemWrite(item, high, VYXT_LONG, 1, &v);
    }
    case VYX_TAG_SET_RATIONAL:
      return lParam2 ? VyxtItemWrite(item, high, VYXT_RATIONAL, 1, reinterpret_cast<const void*>(lParam2))
                     : VYX_ERR_PARAM;
    case VYX_TAG_SET_ASCII: {
      if (!lParam2) return VYX_ERR_PARAM;
      const auto n = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(lParam2)) + 1);
      // Resized first, so the whole text with its NUL fits the item.
      const int32_t r = VyxtItemSetCount(item, n);
      return r < 0 ? r : VyxtItemWrite(item, 0, VYXT_ASCII, n, reinterpret_cast<const void*>(lParam2));
    }
    case VYX_TAG_SET_UNICODE:
      return lParam2 ? VyxtTagUnicodeSet(item, reinterpret_cast<const char16_t*>(lParam2), -1) : VYX_ERR_PARAM;
    case VYX_TAG_SET_LENGTH:
      return VyxtItemSetCount(item, VyxLong(lParam2));
    default: {  // arrays: high is the element count
      if (high && !lParam2) return VYX_ERR_PARAM;
      const int32_t type = code == VYX_TAG_SET_LONG_ARRAY ? VYXT_LONG : code == VYX_TAG_SET_SHORT_ARRAY ? VYXT_SHORT : VYXT_BYTE;
      // A count of 0 empties the tag: the item gets length 0 and nothing is written.
      const int32_t r = VyxtItemSetCount(item, high);
      return r < 0 || !high ? r : VyxtItemWrite(item, 0, type, high, reinterpret_cast<const void*>(lParam2));
    }
  }
}

int32_t handleSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  // Sets made by redeclareChain skip every rule below.
  if (t_redeclaring) return PassOn(inst, message, lParam1, lParam2);
  Block* b = PrivateOf<Block>(inst);
  const uint16_t tag = VyxLow16(lParam1);
  const bool text = code == VYX_TAG_SET_ASCII || code == VYX_TAG_SET_UNICODE;
  // A different file name ends the current document, so that the next page opens a new one. The
  // close is sent before the name is passed on. In mode 1 the application opens and closes the
  // document itself, so a new name does not close it.
  if (tag == kPackFileName && text && b->mode != 1 && !sameName(inst, code, lParam2)) sendClose(inst);
  // Ends a document that was being kept open for further pages.
  if (tag == kKeepOpen && code == VYX_TAG_SET_LONG && VyxLong(lParam2) == 0) sendClose(inst);
  // 1668 is a yes-or-no view of the write mode and is not passed on itself. Example: setting it to
  // 5 sets 4881 to 1, and 0 sets 4881 to 0. Reading it gives 1 for any nonzero write mode.
  if (tag == kAppend) {
    Announce(inst, kWriteMode, code == VYX_TAG_SET_LONG && VyxLong(lParam2) != 0 ? 1 : 0);
    return 0;
  }
  if (tag == kDocument && code == VYX_TAG_SET_LONG) {
    const int32_t value = VyxLong(lParam2);
    const bool own = t_ownDocument;
    if (!own && inst->level == VYX_LEVEL_DRIVER && inst->runtimeWord == 0) {
      const int32_t current = readLong(inst, kDocument);
      // Must come before supplied is changed below. closeDocument tests that field, and here it
      // still has to speak of the old document, not of the one replacing it.
      if (current && value && current != value) sendClose(inst);
    }
    if (!own) b->supplied = value != 0;
    // The parent's handleSet does the same in turn, so the handle climbs to the driver level.
    // Levels started later copy it from there, which is how the next page finds the document.
    if (inst->parent) send(inst->parent, VYX_TAG_SET_LONG | VYX_MSG_REWRITTEN, lParam1, lParam2);
    b->docOpen = value != 0;
    b->doc = value;
  }
  // Sets that arrive during a zone are mirrored into the open page, and an error stops them from
  // going on down the chain. 4882 and 1672 are left out because they hold handles, not data of the
  // page.
  if (inst->level == VYX_LEVEL_ZONE && b->page && tag != kDocument && tag != kPage)
    if (const int32_t r = writeIntoPage(b->page, code, lParam1, lParam2); r < 0) return Composed(inst, r);
  return PassOn(inst, message, lParam1, lParam2);
}

// ---------------------------------------------------------------------------
// Start.

void declareLong(VyxInstanceStruct* inst, uint16_t tag, uint16_t type, int32_t value, uint32_t flags = 1) {
  Declare(inst, tag, type, flags);
  Announce(inst, tag, value);
}

}  // namespace

VYX_EXPORT int32_t VyxMainCallback(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);

namespace {

int32_t start(VyxInstanceStruct* inst, const char* entry) {
  Block* b = PrivateOf<Block>(inst);
  // All zero means mode 0, no document and no open page, so the module opens its own document
  // unless 1552 says otherwise.
  std::memset(b, 0, sizeof *b);
  b->innerEntry = VyxMainCallback;
  send(inst, VYX_TAG_DECLARE_START, 0, 0);
  declareLong(inst, TAG_DOCFLAGS, kLong, 0x10002);
  declareLong(inst, TAG_DOCOPENMODE, kLong, 0x30000);
  Declare(inst, kPackFileName, kAscii, 17);
  // The default name, used when the application sets none.
  send(inst, VYX_TAG_SET_ASCII, kPackFileName, reinterpret_cast<intptr_t>("filepack.tif"));
  declareLong(inst, kWriteMode, kShort, 0);
  declareLong(inst, kPageNumber, kLong, 1);
  declareLong(inst, kDocument, kLong, 0);
  declareLong(inst, kKeepOpen, kLong, 0);
  // Flagged as addresses so that readAddress can fetch a full pointer from them.
  declareLong(inst, kIOTable, kLong, 0, 1 | VYX_TAG_ADDRESS);
  declareLong(inst, kCallback, kLong, 0, 1 | VYX_TAG_ADDRESS);
  declareLong(inst, kCallbackData, kLong, 0, 1 | VYX_TAG_ADDRESS);
  // Declared without a value, so that setUpDocument can tell texts that were set from those that
  // were not.
  for (uint16_t tag = 5862; tag <= 5866; ++tag) Declare(inst, tag, kAscii);
  Declare(inst, 5845, kLong);
  const struct {
    uint16_t tag, type;
    int32_t value;
  } image[] = {{TAG_PLANARCONFIGURATION, kShort, 2},
               {TAG_IMAGEWIDTH, kLong, 2560},
               {TAG_IMAGELENGTH, kLong, 0},
               {TAG_RESOLUTIONUNIT, kShort, 2}};
  for (const auto& t : image) declareLong(inst, t.tag, t.type, t.value);
  for (uint16_t tag : {TAG_XRESOLUTION, TAG_YRESOLUTION}) {
    Declare(inst, tag, kRational);
    // 300/1 together with resolution unit 2, which is the inch in TIFF, gives 300 dots per inch.
    const int32_t pair[2] = {300, 1};
    send(inst, VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair));
  }
  const struct {
    uint16_t tag, type;
    int32_t value;
  } more[] = {{TAG_SAMPLESPERPIXEL, kShort, 1},
              {TAG_BITSPERSAMPLE, kShort, 1},
              {TAG_COLORMAP, kShort, 0},
              {TAG_TRANSFERFUNCTION, kShort, 0},
              {TAG_GRAYRESPONSECURVE, kShort, 0},
              {TAG_COMPRESSION, kLong, 1},
              {TAG_T4OPTIONS, kLong, 0},
              {TAG_NEWSUBFILETYPE, kLong, 0},
              {TAG_PHOTOMETRICINTERPRETATION, kShort, 0},
              {TAG_FILLORDER, kShort, 1},
              {TAG_ROWSPERSTRIP, kShort, 32},
              {TAG_STRIPOFFSETS, kLong, 0},
              {TAG_ORIENTATION, kShort, 1},
              {TAG_STRIPBYTECOUNTS, kLong, 0},
              {TAG_XPOSITION, kLong, 0},
              {TAG_YPOSITION, kLong, 0},
              {kPage, kLong, 0},
              {kPageOpenMode, kShort, 1},
              {kPageOpenNumber, kLong, 0}};
  for (const auto& t : more) declareLong(inst, t.tag, t.type, t.value);
  declareLong(inst, TAG_JPEGTABLES, kByte, 0, 0);
  // The tag exists but has no elements until a value is set.
  send(inst, VYX_TAG_SET_LENGTH, TAG_JPEGTABLES, 0);
  declareLong(inst, TAG_YCBCRSUBSAMPLING, kShort, 0, 0);
  send(inst, VYX_TAG_SET_LENGTH, TAG_YCBCRSUBSAMPLING, 0);

  if (const int32_t r = MakeFormatList(&b->list, entry, "FILEPACK,*"); r < 0) return Composed(inst, r);
  declareLong(inst, kSelection, kLong, 0, 0);
  // One element for each write format, so the list has to be made before this point.
  send(inst, VYX_TAG_SET_LENGTH, kSelection, static_cast<intptr_t>(writeFormats(b->list).size()));
  declareLong(inst, kSelectedCount, kShort, 0, 0);
  return 0;
}

// 1552: a document created on request (mode 1) or the caller's (mode 2).
int32_t createDocument(Block* b, intptr_t lParam1, intptr_t lParam2) {
  // The cell works both ways: with a nonzero low word of lParam2 it supplies the caller's handle,
  // otherwise it receives the new one. It may be null in both cases.
  auto* cell = reinterpret_cast<int32_t*>(lParam1);
  if (VyxLow16(lParam2) != 0) {
    b->mode = 2;
    b->doc = cell ? *cell : 0;
    // The caller's document is taken as already open. Marked as supplied, it is left alone by
    // closeDocument.
    b->docOpen = b->doc != 0;
    b->supplied = 1;
    return 0;
  }
  b->mode = 1;
  // Stays 0 until 1556 has opened the document and the announcement has been handled.
  b->docOpen = 0;
  b->supplied = 0;
  int32_t doc = 0;
  if (const int32_t r = VyxtDocCreate(&doc, b->list); r < 0) return r;
  b->doc = doc;
  if (cell) *cell = doc;
  return 0;
}

int32_t listOperation(Block* b, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  // The upper half keeps its place and is not shifted down. In either half 0xFFFF becomes -1.
  // Example: 0x0003FFFF gives high 0x30000 and low -1.
  const int32_t high = VyxHigh16(lParam1) == 0xFFFF ? -1 : static_cast<int32_t>(VyxLong(lParam1) & 0xFFFF0000);
  const int32_t low = VyxLow16(lParam1) == 0xFFFF ? -1 : VyxLow16(lParam1);
  switch (code) {
    case 1632: return VyxtListOp83(b->list, high, lParam2, low);
    case 1633: return VyxtListOp84(b->list, high, lParam2, low);
    case 1634: {
      // For 1634 the first parameter is not a packed number but a pointer to four 32-bit values;
      // null does nothing and succeeds.
      const auto* v = reinterpret_cast<const int32_t*>(lParam1);
      return v ? VyxtListOp88(b->list, v[0], v[1], v[2], v[3]) : 0;
    }
    default: return VyxtListOp82(b->list);
  }
}

// 4919: the value of entry 0 of kind 105 of the chosen format.
int32_t applyValue(Block* b, int32_t* value) {
  const VyxtQuery q = chosenQuery(b);
  if (q.library < 0) return VYX_ERR_PARAM;
  // Serves only as the buffer the call requires; its content is not looked at afterwards.
  VyxTagList list{};
  return VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&list), value);
}

// The hooks that ZoneFilter calls through its template parameter. In mode 0 the page opens in
// setUp, in modes 1 and 2 at the zone start; in each mode rawData writes the bytes and endZone
// closes the page. Everything that has no hook of its own comes through other.
struct FilePack : ZoneFilter<FilePack, Block> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;
  static bool ready(Block*) { return true; }
  static void release(Block*) {}

  static int32_t driverStart(VyxInstanceStruct* inst, const char* entry) { return start(inst, entry); }

  // Each level below the driver starts as a copy of its parent's block.
  static int32_t levelStart(VyxInstanceStruct* inst) {
    Block* b = PrivateOf<Block>(inst);
    if (inst->parent) std::memcpy(b, PrivateOf<Block>(inst->parent), sizeof *b);
    // An open page and a loaded inner module belong to the level that opened them. Keeping the
    // copied values would let two levels close the same page.
    b->page = 0;
    b->inner = VyxModuleStruct{};
    // In mode 0 the document and page wait for the first data, so tags can still be set after the
    // zone has started. In the other modes the document exists already and the page is opened now.
    if (b->mode == 0) {
      redeclareChain(inst);
    } else if (inst->level == VYX_LEVEL_ZONE) {
      if (const int32_t r = pageAtZoneStart(inst, b); r < 0) return Composed(inst, r);
    }
    return kPassOn;
  }
  static int32_t zoneStart(VyxInstanceStruct* inst, Block*) { return levelStart(inst); }

  static int32_t setUp(VyxInstanceStruct* inst, Block* b) {
    // Once a page is open, further calls change nothing; modes 1 and 2 opened theirs at the zone
    // start.
    if (b->mode != 0 || b->page) return 0;
    const int32_t r = documentAndPage(inst, b);
    return r < 0 ? Composed(inst, r) : 0;
  }

  static int32_t rawData(VyxInstanceStruct* inst, Block* b, intptr_t lParam1, intptr_t lParam2) {
    // The byte count is the low word, so one call carries at most 65535 bytes; a null pointer
    // counts as 0 bytes.
    const int32_t n = lParam2 ? VyxLow16(lParam1) : 0;
    if (b->page && VyxtPageWrite(b->page, reinterpret_cast<const void*>(lParam2), n) < 0)
      return Composed(inst, VyxtDocError(b->doc));
    // Forwarded with the same parameters after the page has been written, so a failed write keeps
    // the block from going further.
    if (inst->downstreamUser)
      if (const int32_t r = inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, lParam1, lParam2); r < 0) return r;
    return 0;
  }

  // The zone's end carries the error that ended the page early, if any.
  static int32_t endZone(VyxInstanceStruct* inst, Block* b, int32_t failure) {
    const int32_t r = pageDone(inst, b, failure);
    return r < 0 ? Composed(inst, r) : 0;
  }

  static void driverEnd(VyxInstanceStruct* inst) {
    Block* b = PrivateOf<Block>(inst);
    // Closed before the list is freed, because the document was created on that list. A supplied
    // document stays open.
    if (!b->supplied) sendClose(inst);
    if (b->list) VyxtListFree(b->list);
    b->list = 0;
  }

  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1,
                        intptr_t lParam2) {
    return handleSet(inst, code, message, lParam1, lParam2);
  }

  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1,
                       intptr_t lParam2) {
    Block* b = PrivateOf<Block>(inst);
    // Messages the module sent itself carry the rewrite bit; without it they match the same cases
    // as messages from outside.
    const uint32_t plain = code & ~VYX_MSG_REWRITTEN;
    const uint16_t tag = VyxLow16(lParam1);
    // A set the module announced itself with the rewrite bit, or a wide text.
    if (IsTagSet(plain) || plain == VYX_TAG_SET_UNICODE) return handleSet(inst, plain, message, lParam1, lParam2);
    switch (plain) {
      case VYX_DRV_SSTACK: case VYX_DRV_SPAGE:
        return levelStart(inst);
      case kCreate:
        if (const int32_t r = createDocument(b, lParam1, lParam2); r < 0) return Composed(inst, r);
        // Passed on after the module has done its own part, as with 1554 and the list operations.
        return kPassOn;
      case kClose:
        if (const int32_t r = closeDocument(inst, b); r < 0) return Composed(inst, r);
        return kPassOn;
      case kOpen: {
        // Only a document created by 1552 can be opened this way, so 1552 has to come first.
        if (b->mode != 1) return Composed(inst, VYX_ERR_PARAM);
        const int32_t r = setUpDocument(inst, b, false, false, false);
        return r < 0 ? Composed(inst, r) : 0;
      }
      case kSelect:
        return selectEntry(b, VyxLow16(lParam1), lParam2);
      case 1632: case 1633: case 1634: case 1635: {
        const int32_t r = listOperation(b, plain, lParam1, lParam2);
        return r < 0 ? Composed(inst, r) : kPassOn;
      }
      case VYX_CHOICE_GET_COUNT: case VYX_CHOICE_GET_LONG: case VYX_CHOICE_GET_ASCII:
      case VYX_CHOICE_GET_ASCII_LEN: case VYX_CHOICE_GET_FLAGS:
        return isFormatTag(tag) ? formatQuery(inst, b, plain, lParam1, lParam2) : kPassOn;
      case VYX_TAG_GET_LENGTH: case VYX_TAG_GET_ASCII:
        return tag == kFilterText ? filterText(inst, b, plain, lParam1, lParam2) : kPassOn;
      case VYX_TAG_GET_LONG:
        if (tag == kAppend) return put<int32_t>(inst, lParam2, readLong(inst, kWriteMode) != 0 ? 1 : 0);
        if (tag == kApplyValue) {
          int32_t value = 0;
          const int32_t r = applyValue(b, &value);
          return r < 0 ? Composed(inst, r) : put<int32_t>(inst, lParam2, value);
        }
        return kPassOn;
      default:
        return kPassOn;
    }
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return FilePack::Main(inst, code, message, lParam1, lParam2);
}

// The inner module: tag declarations go into the open page's tag set, tag
// reads and sets to the packager.
VYX_EXPORT int32_t VyxMainCallback(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  const uint32_t code = VyxMessageCode(message);
  // Answered before the instance is tested, because this message and the size query do not need
  // one.
  if (code == VYX_DRV_GET_HINSTANCE) {
    if (lParam2) *reinterpret_cast<HINSTANCE*>(lParam2) = FilterModule();
    return 0;
  }
  if (code == VYX_DRV_EXTRADRIVER) return sizeof(InnerBlock);
  if (!inst) return VyxdDefault(instance, message, lParam1, lParam2);
  // Only the driver level has the block. At lower levels record stays null and everything goes to
  // VyxdDefault.
  InnerBlock* block = inst->level == VYX_LEVEL_DRIVER ? PrivateOf<InnerBlock>(inst) : nullptr;
  if (code == VYX_DRV_SDRIVER && block) {
    block->record = reinterpret_cast<const PackRecord*>(lParam2);
    return 0;
  }
  const PackRecord* record = block ? block->record : nullptr;
  if (record && code == VYX_TAG_DECLARE) {
    const uint16_t tag = VyxLow16(lParam2);
    const uint16_t type = VyxHigh16(lParam2);
    // The types allowed are 1 to 5, byte to rational; the wide text type 7 is refused.
    if (type < kByte || type > kRational) return Composed(inst, VYX_ERR_PARAM);
    VyxtTagSet* set = VyxtPageTags(record->page);
    if (!set) return Composed(inst, VYX_ERR_BADHANDLE);
    // Declaring a tag the page already has succeeds and leaves its type and value as they are.
    if (VyxtSetFind(set, tag)) return 0;
    VyxtItem* item = VyxtItemCreate(tag, type, 1);
    if (!item) return Composed(inst, VYX_ERR_NOMEMORY);
    // The set holds the item once it is added; a refused item has to be destroyed here.
    if (const int32_t r = VyxtSetAdd(set, item); r < 0) {
      VyxtItemDestroy(item);
      return Composed(inst, r);
    }
    return 0;
  }
  const bool tagMessage = (code >= VYX_TAG_GET_LONG && code <= VYX_TAG_GET_ASCII) ||
                          (code >= VYX_TAG_SET_ASCII && code <= VYX_TAG_SET_RATIONAL) ||
                          (code >= VYX_TAG_SET_LONG_ARRAY && code <= VYX_TAG_SET_BYTE_ARRAY);
  // A set goes into the packager's chain, where handleSet finds the page still open and writes the
  // value into the item that the declaration added. A callback must therefore declare a new tag
  // before it sets it.
  if (record && tagMessage) return record->packer->sendProc(record->packer->sendUser, message, lParam1, lParam2);
  return VyxdDefault(instance, message, lParam1, lParam2);
}
