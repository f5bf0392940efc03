// What the runtime's file-format manager and the file-format libraries share:
// the I/O function table `VyxIOFuncs`, the library function table
// `VyxIFFuncs` that a library's set-up fills, the format descriptors with
// their image kinds, and the kind callback.
//
// These records live inside one process; their pointer fields are widened
// to pointer size with the field order kept (the 32-bit build's byte offsets
// are noted beside each record).
#pragma once

#include <cstddef>
#include <cstdint>

struct VyxIFDoc;   // a library's document (opaque outside the library)
struct VyxIFPage;  // a library's page (opaque outside the library)
struct VyxtTagSet;
struct VyxtItem;

// ---------------------------------------------------------------------------
// I/O function table. kind 3: names are narrow texts (UTF-8 here, the ANSI
// code page there); kind 4: names are wide (UTF-16). A table obtained by name
// whose kind is below 3 is refused. Entries a table does not offer are null.
// Handles are positive 32-bit numbers, errors negative.
inline constexpr uint16_t VYX_IO_NARROW = 3;
inline constexpr uint16_t VYX_IO_WIDE = 4;

typedef int32_t (*VyxIOCreat)(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t flags);
typedef int32_t (*VyxIOUnlink)(const void* name, intptr_t reserved);
typedef int32_t (*VyxIOOpen)(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t mode);
typedef int32_t (*VyxIOClose)(int32_t handle);
typedef int32_t (*VyxIOWrite)(int32_t handle, const void* buffer, int32_t count);
typedef int32_t (*VyxIORead)(int32_t handle, void* buffer, int32_t count);
typedef int32_t (*VyxIOSeek)(int32_t handle, int32_t distance, int32_t method);
typedef int32_t (*VyxIOGetBlock)(int32_t handle, int32_t block, void** data, int32_t* length, int32_t* flags);
typedef int32_t (*VyxIOFlush)(int32_t handle, intptr_t reserved);
typedef int32_t (*VyxIOFindFirst)(const void* pattern, intptr_t reserved, void* find);
typedef int32_t (*VyxIOFindNext)(void* find);
typedef int32_t (*VyxIOFindClose)(void* find);

struct VyxIOFuncs {
  uint16_t kind;             // 0
  VyxIOCreat Creat;          // 4 in the 32-bit build
  VyxIOUnlink Unlink;        // 8
  VyxIOOpen Open;            // 12
  VyxIOClose Close;          // 16
  VyxIOWrite Write;          // 20
  VyxIORead Read;            // 24
  VyxIOSeek Seek;            // 28
  VyxIOGetBlock GetBlock;    // 32
  VyxIOFlush Flush;          // 36
  VyxIOFindFirst FindFirst;  // 40
  VyxIOFindNext FindNext;    // 44
  VyxIOFindClose FindClose;  // 48
};
static_assert(offsetof(VyxIOFuncs, Creat) == 8);
static_assert(sizeof(VyxIOFuncs) == 8 + 12 * sizeof(void*));

// Open mode of Open: bits 0-1 access, bits 4-7 sharing.
inline constexpr int32_t VYX_IO_READ = 0x00;
inline constexpr int32_t VYX_IO_WRITE = 0x01;
inline constexpr int32_t VYX_IO_READWRITE = 0x02;
inline constexpr int32_t VYX_IO_SHARE_NONE = 0x10;
inline constexpr int32_t VYX_IO_SHARE_READ = 0x20;
inline constexpr int32_t VYX_IO_SHARE_WRITE = 0x30;
// Flags of Creat: fail when the file exists; bits 0-2 read-only, hidden and
// system attributes (read-only also restricts the handle to reading).
inline constexpr int32_t VYX_IO_CREATE_NEW = 0x8000;

// ---------------------------------------------------------------------------
// Format descriptors. One per format entry of a library, handed to the
// manager's format-dialog operations (78, 79, "GetFormatNameProcExW").
inline constexpr int VYX_MAX_KINDS = 16;
inline constexpr int VYX_MAX_COMPRESSIONS = 16;

struct VyxCompressionEntry {
  const char* name;  // "None", "CCITT Group 4", ...
  int32_t code;      // TIFF compression number or a private number
};

struct VyxImageKind {
  int32_t isDefault;  // 1 on the kind offered first
  const char* name;   // "Binary", "8 bit Gray", ...
  int32_t code;       // high byte bits per sample - 1, bits 20-23 colour arrangement
  int32_t compressionCount;
  VyxCompressionEntry compressions[VYX_MAX_COMPRESSIONS];
};

struct VyxFormatDescriptor {
  uint16_t one;            // 0: 1
  uint16_t marker;         // 2: 0xFFFF
  uint32_t textLength;     // 4: bytes of the two texts, both terminators and a closing zero
  const char* texts;       // 8: description, NUL, pattern, NUL, NUL
  uint32_t openMode;       // 12: the entry's open-mode value (as tag 2311)
  uint32_t one2;           // 16: 1
  uint32_t options;        // 20: format option bits (bit 0: multi-page files)
  uint32_t kindCount;      // 24: at most 16
  VyxImageKind kinds[VYX_MAX_KINDS];  // 28
};
static_assert(offsetof(VyxFormatDescriptor, texts) == 8);

// Kind codes.
inline constexpr int32_t VYX_KIND_BINARY = 0x00000000;
inline constexpr int32_t VYX_KIND_BILEVEL = 0x00800000;

// The kind callback: the manager calls it when a format entry, kind and
// compression were chosen; it fills the tag list with the library's defaults
// and the values that describe the choice, and answers 0.
struct VyxKindSelection {
  int32_t kind;
  int32_t compression;
};
struct VyxTagPair {
  int32_t tag;
  int32_t value;
};
inline constexpr int VYX_MAX_TAG_PAIRS = 32;
struct VyxTagList {
  int32_t count;
  VyxTagPair pairs[VYX_MAX_TAG_PAIRS];
};
typedef int32_t (*VyxKindCallback)(VyxKindSelection* selection, intptr_t reserved, VyxTagList* list);

// ---------------------------------------------------------------------------
// The library function table, filled by VyxIFSetup / VyxIFSetupEx.
struct VyxIFFuncs {
  int32_t (*New)(VyxIFDoc** doc);
  int32_t (*New2)(VyxIFDoc** doc, VyxtTagSet* set);
  int32_t (*Free)(VyxIFDoc* doc);
  int32_t (*Error)(VyxIFDoc* doc);
  int32_t (*DocOpen)(VyxIFDoc* doc);
  int32_t (*DocClose)(VyxIFDoc* doc);
  VyxtTagSet* (*DocTags)(VyxIFDoc* doc);
  int32_t (*DocPageCount)(VyxIFDoc* doc);
  int32_t (*DocPageCheck)(VyxIFDoc* doc, int32_t page, int32_t* complete);
  int32_t (*DocPageMove)(VyxIFDoc* doc, int32_t first, int32_t last, int32_t destination);
  int32_t (*DocPageDelete)(VyxIFDoc* doc, int32_t first, int32_t last);
  int32_t (*PageOpen)(VyxIFDoc* doc, VyxIFPage** page, int32_t index, int32_t mode);
  int32_t (*PageReset)(VyxIFPage* page);
  int32_t (*PageClose)(VyxIFPage* page);
  VyxtTagSet* (*PageTags)(VyxIFPage* page);
  int32_t (*PageRead)(VyxIFPage* page, void* buffer, int32_t size);
  int32_t (*PageWrite)(VyxIFPage* page, const void* buffer, int32_t size);
  int32_t (*PageGetData)(VyxIFPage* page, VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer);
  int32_t (*GetName)(char* buffer);
  int32_t (*SetIOFns)(VyxIFDoc* doc, const VyxIOFuncs* table);
  int32_t (*GetIOFns)(VyxIFDoc* doc, VyxIOFuncs* table);
  int32_t (*GetFormatCount)(intptr_t a, intptr_t b, int16_t* count);
  int32_t (*GetFormatName)(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
  int32_t (*GetIOFnsW)(VyxIFDoc* doc, VyxIOFuncs* table);
  int32_t (*GetFormatNameW)(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
  int32_t (*SetIOFnsW)(VyxIFDoc* doc, const VyxIOFuncs* table);
};
static_assert(sizeof(VyxIFFuncs) == 26 * sizeof(void*));

// PageWrite with no buffer and this size: the page's data broke off before
// its end (the source failed), so the page is not filed: its close undoes
// what the page wrote, as it does after a write that failed (rttags'
// VyxtPageAbandon sends it).
inline constexpr int32_t VYX_PAGE_ABANDON = -1;

typedef int32_t (*VyxIFSetupProc)(int32_t* formatId, VyxIFFuncs* table);
typedef int32_t (*VyxIFSetupExProc)(int32_t* formatId, VyxIFFuncs* table, int32_t version);
// The version the manager passes to VyxIFSetupEx: every entry.
inline constexpr int32_t VYX_IF_VERSION = 26;

// Document tags of the interface.
inline constexpr int32_t TAG_DOCFILENAME = 4104;
inline constexpr int32_t TAG_DOCOPENMODE = 2311;
inline constexpr int32_t TAG_DOCFLAGS = 2314;
inline constexpr int32_t TAG_DOCTYPECODE = 2323;
inline constexpr int32_t TAG_DOCLOCATION = 2324;
inline constexpr int32_t TAG_DOCOPTION = 2329;
// TAG_DOCFLAGS bits: create when the file cannot be opened; do not open an existing file.
inline constexpr int32_t VYX_DOC_CREATE = 0x10000;
inline constexpr int32_t VYX_DOC_NOOPEN = 0x20000;
