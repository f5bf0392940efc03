// The plug-in skeleton of the file-format libraries: the document and page
// objects, the 26 entries of the library function table written once, and
// the set-up functions. A library derives its document and page from
// VyxIFDoc and VyxIFPage, describes itself in a FormatInfo that it returns
// from vyxfmt::ThisFormat(), and exports the entries with
// VYXIF_EXPORTS(<Infix>) in one of its sources.
#pragma once

#include <cstdint>
#include <string>

#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "vyxfmt/io.h"
#include "win32/module.h"

// A document of a format library. The entries keep every failure in
// lastError; hooks report failures by throwing vyxfmt::VyxException or by
// returning a negative code.
struct VyxIFDoc {
  virtual ~VyxIFDoc() = default;

  // New2: items the library adds to the caller's set.
  virtual int32_t addTags(VyxtTagSet* set);
  // DocOpen after the existing file could not be opened (error `failed`):
  // may the file be created? By default when TAG_DOCFLAGS has VYX_DOC_CREATE.
  virtual bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags);
  // DocOpen: the file was created (handle set); the file was opened and its
  // structure is to be read.
  virtual int32_t created() { return 0; }
  virtual int32_t readStructure() = 0;
  // DocClose: pending structure changes, before the file is closed.
  virtual int32_t finish() { return 0; }
  // DocClose: after the file was closed.
  virtual int32_t closed() { return 0; }
  virtual int32_t pageCount() = 0;
  virtual int32_t pageCheck(int32_t page, int32_t* complete);
  virtual int32_t pageMove(int32_t, int32_t, int32_t) { return 0; }
  virtual int32_t pageDelete(int32_t, int32_t) { return 0; }
  // PageOpen: a new page object of the library (not linked yet); its tag set
  // is made by the skeleton before open() is called.
  virtual VyxIFPage* newPage() = 0;

  // I/O on the open file through the installed table; each throws on failure.
  int32_t read(void* buffer, int32_t count);   // bytes read
  void write(const void* buffer, int32_t count);
  int32_t seek(int32_t distance, int32_t method);  // new position
  // Positions at `offset` from the start (VYX_ERR_SEEK when it cannot).
  void seekTo(uint32_t offset);
  // Reads until `count` bytes or the end of the file; the bytes read.
  int32_t readUpTo(void* buffer, int32_t count);
  // Writes at `offset`; a failed write is VYX_ERR_NOWRITE.
  void writeAt(uint32_t offset, const void* data, size_t bytes);
  // Cuts the file back to `length` bytes (a page that broke off is undone):
  // through the built-in tables over plain files; false where the table
  // cannot (an application's table, a "mem:" name), which leaves the bytes.
  bool cutBack(uint32_t length);
  // Reads the file's bytes from `*at` on, at most `count` and never past
  // `size`, and moves `*at` on; VYX_ERR_ENDZONE at the end.
  int32_t readOn(uint32_t* at, void* buffer, int32_t count);
  // A mayCreate for libraries that create only files of their own format:
  // with VYX_DOC_CREATE and the library's open-mode value (another value is
  // VYX_ERR_BADFORMAT).
  bool mayCreateOwn(const vyxfmt::OpenTags& tags);
  // The open file closed and created anew, empty, by the open tags of the
  // last DocOpen; then created() is called.
  void createAnew();

  int32_t handle = -1;     // of the installed table; -1 when no file is open
  uint32_t position = 0;   // as the library tracks it
  uint32_t size = 0;
  uint32_t changes = 0;    // files opened, writes and cuts so far: a library's copy of bytes it read holds while it stays
  int32_t lastError = 0;
  VyxIFPage* pages = nullptr;  // open pages, linked through VyxIFPage::next
  VyxtTagSet* tags = nullptr;
  bool ownsTags = false;
  VyxtItem* openModeItem = nullptr;
  VyxIOFuncs io{};
  bool ioDefault = true;
  vyxfmt::OpenTags opened;  // the open tags of the last DocOpen
};

struct VyxIFPage {
  virtual ~VyxIFPage() = default;
  // PageOpen with the page index and mode (0 read, 1 insert, 2 replace, 8
  // read as stored).
  virtual int32_t open(int32_t index, int32_t mode) = 0;
  // Stored or decoded data in the library's form; -1 at the end after
  // setting VYX_ERR_ENDZONE in the document.
  virtual int32_t read(void* buffer, int32_t size) = 0;
  virtual int32_t write(const void* buffer, int32_t size);
  // Whether PageWrite reaches write(): by default only on a page opened for
  // writing (elsewhere VYX_ERR_PARAM).
  virtual bool takesWrites() const { return mode != 0 && !(mode & 8); }
  virtual int32_t reset() { return 0; }
  // PageClose of a written page: finish its data and structure.
  virtual int32_t finish() { return 0; }
  // PageClose of a written page whose data broke off (`broken`): nothing of
  // it is filed and what it wrote is undone, so that the file keeps only its
  // whole pages. By default only finish() is skipped.
  virtual int32_t discard() { return 0; }
  virtual int32_t getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer);

  VyxIFDoc* doc = nullptr;
  VyxtTagSet* tags = nullptr;
  int32_t mode = 0;
  VyxIFPage* next = nullptr;
  // The error that broke the page's data off: a write that failed, or
  // VYX_ERR_CANCEL for the caller's abandon (VYX_PAGE_ABANDON); 0 while whole.
  int32_t broken = 0;
};

namespace vyxfmt {

// One document tag of a library with its default.
struct DocTag {
  int32_t tag;
  int32_t type;
  int32_t value;  // for text tags: ignored (the item starts empty)
};

struct FormatInfo {
  int32_t formatId;
  const char* longName;   // GetName
  const char* shortName;  // the version check's format name
  const VyxFormatDescriptor* descriptors;
  int32_t entries;
  VyxKindCallback kindCallback;
  const DocTag* docTags;  // New: tags of the document's own set
  int32_t docTagCount;
  int32_t openModeValue;  // written into TAG_DOCOPENMODE after an open
  VyxIFDoc* (*create)();  // a new document object
  void (*setUp)() = nullptr;  // called by VyxIFSetup and VyxIFSetupEx, when given
};

// Defined by each library.
const FormatInfo& ThisFormat();

// A missing file of a library's own format may be created: with
// VYX_DOC_CREATE in the flags, and only for the library's own open-mode
// value (another value is VYX_ERR_BADFORMAT, thrown).
bool MayCreateOwnFormat(const OpenTags& tags);

// The kind callback of the libraries that offer one bilevel kind: the
// chosen compression, 1687, 1688 and 1685 at 1, one sample of one bit,
// white is zero.
int32_t BilevelKindCallback(VyxKindSelection* selection, intptr_t reserved, VyxTagList* list);

// The entries, common to every library.
int32_t New(VyxIFDoc** doc);
int32_t New2(VyxIFDoc** doc, VyxtTagSet* set);
int32_t Free(VyxIFDoc* doc);
int32_t Error(VyxIFDoc* doc);
int32_t DocOpen(VyxIFDoc* doc);
int32_t DocClose(VyxIFDoc* doc);
VyxtTagSet* DocTags(VyxIFDoc* doc);
int32_t DocPageCount(VyxIFDoc* doc);
int32_t DocPageCheck(VyxIFDoc* doc, int32_t page, int32_t* complete);
int32_t DocPageMove(VyxIFDoc* doc, int32_t first, int32_t last, int32_t destination);
int32_t DocPageDelete(VyxIFDoc* doc, int32_t first, int32_t last);
int32_t PageOpen(VyxIFDoc* doc, VyxIFPage** page, int32_t index, int32_t mode);
int32_t PageReset(VyxIFPage* page);
int32_t PageClose(VyxIFPage* page);
VyxtTagSet* PageTags(VyxIFPage* page);
int32_t PageRead(VyxIFPage* page, void* buffer, int32_t size);
int32_t PageWrite(VyxIFPage* page, const void* buffer, int32_t size);
int32_t PageGetData(VyxIFPage* page, VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer);
int32_t GetName(char* buffer);
int32_t SetIOFns(VyxIFDoc* doc, const VyxIOFuncs* table);
int32_t GetIOFns(VyxIFDoc* doc, VyxIOFuncs* table);
int32_t GetIOFnsW(VyxIFDoc* doc, VyxIOFuncs* table);
int32_t GetFormatCount(intptr_t a, intptr_t b, int16_t* count);
int32_t GetFormatName(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
int32_t GetFormatNameW(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
int32_t Setup(int32_t* formatId, VyxIFFuncs* table);
int32_t SetupEx(int32_t* formatId, VyxIFFuncs* table, int32_t version);

}  // namespace vyxfmt

// The exports of a library: Vyx<Infix>New ... and the set-up functions, with
// their ordinals.
#define VYXIF_EXPORTS(Infix)                                                                                       \
  VYX_EXPORT int32_t Vyx##Infix##New(VyxIFDoc** d) { return vyxfmt::New(d); }                                      \
  VYX_EXPORT int32_t Vyx##Infix##New2(VyxIFDoc** d, VyxtTagSet* s) { return vyxfmt::New2(d, s); }                  \
  VYX_EXPORT int32_t Vyx##Infix##Free(VyxIFDoc* d) { return vyxfmt::Free(d); }                                     \
  VYX_EXPORT int32_t Vyx##Infix##Error(VyxIFDoc* d) { return vyxfmt::Error(d); }                                   \
  VYX_EXPORT int32_t Vyx##Infix##DocOpen(VyxIFDoc* d) { return vyxfmt::DocOpen(d); }                               \
  VYX_EXPORT int32_t Vyx##Infix##DocClose(VyxIFDoc* d) { return vyxfmt::DocClose(d); }                             \
  VYX_EXPORT VyxtTagSet* Vyx##Infix##DocTags(VyxIFDoc* d) { return vyxfmt::DocTags(d); }                           \
  VYX_EXPORT int32_t Vyx##Infix##DocPageCount(VyxIFDoc* d) { return vyxfmt::DocPageCount(d); }                     \
  VYX_EXPORT int32_t Vyx##Infix##DocPageCheck(VyxIFDoc* d, int32_t p, int32_t* c) {                               \
    return vyxfmt::DocPageCheck(d, p, c);                                                                          \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##DocPageMove(VyxIFDoc* d, int32_t f, int32_t l, int32_t t) {                      \
    return vyxfmt::DocPageMove(d, f, l, t);                                                                        \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##DocPageDelete(VyxIFDoc* d, int32_t f, int32_t l) {                               \
    return vyxfmt::DocPageDelete(d, f, l);                                                                         \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##PageOpen(VyxIFDoc* d, VyxIFPage** p, int32_t i, int32_t m) {                     \
    return vyxfmt::PageOpen(d, p, i, m);                                                                           \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##PageReset(VyxIFPage* p) { return vyxfmt::PageReset(p); }                          \
  VYX_EXPORT int32_t Vyx##Infix##PageClose(VyxIFPage* p) { return vyxfmt::PageClose(p); }                          \
  VYX_EXPORT VyxtTagSet* Vyx##Infix##PageTags(VyxIFPage* p) { return vyxfmt::PageTags(p); }                        \
  VYX_EXPORT int32_t Vyx##Infix##PageRead(VyxIFPage* p, void* b, int32_t n) { return vyxfmt::PageRead(p, b, n); } \
  VYX_EXPORT int32_t Vyx##Infix##PageWrite(VyxIFPage* p, const void* b, int32_t n) {                              \
    return vyxfmt::PageWrite(p, b, n);                                                                             \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##PageGetData(VyxIFPage* p, VyxtItem* i, int32_t f, int32_t t, int32_t n, void* b) { \
    return vyxfmt::PageGetData(p, i, f, t, n, b);                                                                  \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##GetName(char* b) { return vyxfmt::GetName(b); }                                   \
  VYX_EXPORT int32_t Vyx##Infix##SetIOFns(VyxIFDoc* d, const VyxIOFuncs* t) { return vyxfmt::SetIOFns(d, t); }     \
  VYX_EXPORT int32_t Vyx##Infix##SetIOFnsW(VyxIFDoc* d, const VyxIOFuncs* t) { return vyxfmt::SetIOFns(d, t); }    \
  VYX_EXPORT int32_t Vyx##Infix##GetIOFns(VyxIFDoc* d, VyxIOFuncs* t) { return vyxfmt::GetIOFns(d, t); }           \
  VYX_EXPORT int32_t Vyx##Infix##GetIOFnsW(VyxIFDoc* d, VyxIOFuncs* t) { return vyxfmt::GetIOFnsW(d, t); }         \
  VYX_EXPORT int32_t Vyx##Infix##GetFormatCount(intptr_t a, intptr_t b, int16_t* c) {                             \
    return vyxfmt::GetFormatCount(a, b, c);                                                                        \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##GetFormatName(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {      \
    return vyxfmt::GetFormatName(a, b, c, d, e);                                                                   \
  }                                                                                                                \
  VYX_EXPORT int32_t Vyx##Infix##GetFormatNameW(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {     \
    return vyxfmt::GetFormatNameW(a, b, c, d, e);                                                                  \
  }                                                                                                                \
  VYX_EXPORT int32_t VyxIFSetup(int32_t* id, VyxIFFuncs* t) { return vyxfmt::Setup(id, t); }                       \
  VYX_EXPORT int32_t VyxIFSetupEx(int32_t* id, VyxIFFuncs* t, int32_t v) { return vyxfmt::SetupEx(id, t, v); }     \
  VYX_ORDINAL_TABLE({2, "VyxIFSetup"}, {3, "Vyx" #Infix "GetName"}, {4, "Vyx" #Infix "New"},                       \
                    {5, "Vyx" #Infix "New2"}, {6, "Vyx" #Infix "Free"}, {7, "Vyx" #Infix "Error"},                 \
                    {8, "Vyx" #Infix "DocOpen"}, {9, "Vyx" #Infix "DocClose"}, {10, "Vyx" #Infix "DocTags"},       \
                    {11, "Vyx" #Infix "DocPageCount"}, {12, "Vyx" #Infix "DocPageCheck"},                          \
                    {13, "Vyx" #Infix "DocPageMove"}, {14, "Vyx" #Infix "DocPageDelete"},                          \
                    {15, "Vyx" #Infix "PageOpen"}, {16, "Vyx" #Infix "PageReset"}, {17, "Vyx" #Infix "PageClose"}, \
                    {18, "Vyx" #Infix "PageTags"}, {19, "Vyx" #Infix "PageRead"}, {20, "Vyx" #Infix "PageWrite"},  \
                    {21, "Vyx" #Infix "PageGetData"}, {22, "Vyx" #Infix "SetIOFns"},                               \
                    {23, "Vyx" #Infix "GetIOFns"}, {24, "Vyx" #Infix "GetFormatCount"},                            \
                    {25, "Vyx" #Infix "GetFormatName"}, {26, "Vyx" #Infix "SetIOFnsW"},                            \
                    {27, "Vyx" #Infix "GetIOFnsW"}, {28, "Vyx" #Infix "GetFormatNameW"}, {29, "VyxIFSetupEx"})
