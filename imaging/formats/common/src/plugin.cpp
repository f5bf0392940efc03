// The entries of the library function table, common to every format library.
#include <algorithm>
#include <cstring>

#include "qorb/tagnames.h"
#include "vyxfmt/plugin.h"
#include "win32/errors.h"

// Puts a format library's document and page objects behind plain functions that report failure as
// negative codes. The document methods move bytes through a replaceable I/O table, keep position
// and size in step with it, and throw on errors; the entry functions run them inside guarded,
// which turns the throw into a code and stores it in lastError. Setup hands the entries to the
// caller, who makes a document with New or New2, opens it with DocOpen and then opens pages, which
// are linked into the document's list. Closing runs the other way: pages, finish, file handle,
// closed.
int32_t VyxIFDoc::addTags(VyxtTagSet*) { return 0; }

bool VyxIFDoc::mayCreate(int32_t, const vyxfmt::OpenTags& tags) { return (tags.flags & VYX_DOC_CREATE) != 0; }

// This default ignores the page asked for and answers with the whole count. complete is optional
// and stays untouched when the count is an error.
int32_t VyxIFDoc::pageCheck(int32_t, int32_t* complete) {
  const int32_t n = pageCount();
  if (complete && n >= 0) *complete = 1;
  return n;
}

// A short or zero count is passed back as it is, and position moves only by the bytes that
// arrived.
int32_t VyxIFDoc::read(void* buffer, int32_t count) {
  if (handle < 0 || !io.Read) throw vyxfmt::VyxException(VYX_ERR_BADHANDLE);
  const int32_t r = io.Read(handle, buffer, count);
  if (r < 0) throw vyxfmt::VyxException(r);
  position += static_cast<uint32_t>(r);
  return r;
}

void VyxIFDoc::write(const void* buffer, int32_t count) {
  if (handle < 0 || !io.Write) throw vyxfmt::VyxException(VYX_ERR_BADHANDLE);
  // Counted before the call, so a write that fails also counts as a change.
  ++changes;
  const int32_t r = io.Write(handle, buffer, count);
  if (r < 0) throw vyxfmt::VyxException(r);
  position += static_cast<uint32_t>(count);
  // size only grows here: 10 bytes written at 95 of a 100-byte file give size 105, while the same
  // write at 20 leaves it at 100.
  if (position > size) size = position;
}

int32_t VyxIFDoc::seek(int32_t distance, int32_t method) {
  if (handle < 0 || !io.Seek) throw vyxfmt::VyxException(VYX_ERR_BADHANDLE);
  const int32_t r = io.Seek(handle, distance, method);
  if (r < 0) throw vyxfmt::VyxException(r);
  // The table's answer becomes the position, which makes relative and end-based seeks come out
  // right without knowing the method.
  position = static_cast<uint32_t>(r);
  return r;
}

void VyxIFDoc::seekTo(uint32_t offset) {
  // Offsets are unsigned but the table seeks with a signed distance, so anything above 0x7FFFFFFF
  // is refused before the cast could turn it negative. Landing elsewhere is an error too.
  if (offset > 0x7FFFFFFFu || static_cast<uint32_t>(seek(static_cast<int32_t>(offset), 0)) != offset)
    throw vyxfmt::VyxException(VYX_ERR_SEEK);
}

// One read may deliver less than asked, so it is repeated until count is reached or nothing more
// comes. A result below count means the data ended; real errors leave as exceptions from read.
int32_t VyxIFDoc::readUpTo(void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const int32_t n = read(static_cast<uint8_t*>(buffer) + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void VyxIFDoc::writeAt(uint32_t offset, const void* data, size_t bytes) {
  seekTo(offset);
  if (bytes > 0x7FFFFFFFu) throw vyxfmt::VyxException(VYX_ERR_NOWRITE);
  // Only the write is inside the try: its failures become VYX_ERR_NOWRITE, while a failed seek
  // keeps its own code.
  try {
    write(data, static_cast<int32_t>(bytes));
  } catch (const vyxfmt::VyxException&) {
    throw vyxfmt::VyxException(VYX_ERR_NOWRITE);
  }
}

bool VyxIFDoc::cutBack(uint32_t length) {
  // Nothing to cut: true if the file already has this length, false if it is shorter, since this
  // never lengthens a file.
  if (handle < 0 || length >= size) return length == size;
  // FileTruncate works on the handle itself and not through the table, so it is tried only while
  // the handle comes from a built-in or default table.
  if (!(vyxfmt::IsBuiltInTable(io) || ioDefault) || vyxfmt::FileTruncate(handle, length) < 0) return false;
  size = length;
  position = length;
  ++changes;
  return true;
}

// Reads at *at and moves it on. With size 100, *at 90 and count 20, it asks for 10 bytes and
// leaves *at at 100; the next call throws VYX_ERR_ENDZONE. A count of 0 returns first and so is no
// error even at the end.
int32_t VyxIFDoc::readOn(uint32_t* at, void* buffer, int32_t count) {
  if (count == 0) return 0;
  if (*at >= size) throw vyxfmt::VyxException(VYX_ERR_ENDZONE);
  const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(count), size - *at);
  // Reads that follow one another need no seek; this relies on position matching the real file
  // pointer.
  if (position != *at) seekTo(*at);
  const int32_t got = readUpTo(buffer, static_cast<int32_t>(want));
  if (got <= 0) throw vyxfmt::VyxException(VYX_ERR_ENDZONE);
  *at += static_cast<uint32_t>(got);
  return got;
}

// Without the create flag the answer is a plain no, and DocOpen returns its open error. A create
// request for another format's mode throws instead, so the caller sees VYX_ERR_BADFORMAT.
bool VyxIFDoc::mayCreateOwn(const vyxfmt::OpenTags& tags) {
  if (!(tags.flags & VYX_DOC_CREATE)) return false;
  if (tags.openMode != vyxfmt::ThisFormat().openModeValue) throw vyxfmt::VyxException(VYX_ERR_BADFORMAT);
  return true;
}

void VyxIFDoc::createAnew() {
  if (handle >= 0 && io.Close) io.Close(handle);
  // Cleared before the new file is made, so that a failing IOCreat leaves no closed handle behind
  // for closeFile to close again.
  handle = -1;
  position = 0;
  size = 0;
  ++changes;
  // Uses the name and modes DocOpen stored in opened, so the document must have been through
  // DocOpen.
  const int32_t h = vyxfmt::IOCreat(io, opened.name, opened.openMode, opened.typeCode, opened.location, 0);
  if (h < 0) throw vyxfmt::VyxException(h);
  handle = h;
  const int32_t r = created();
  if (r < 0) throw vyxfmt::VyxException(r);
}

// A page class that does not override this refuses writing.
int32_t VyxIFPage::write(const void*, int32_t) { throw vyxfmt::VyxException(VYX_ERR_UNSUPPORTED); }

int32_t VyxIFPage::getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) {
  return VyxtItemRead(item, first, type, count, buffer);
}

namespace vyxfmt {
namespace {

// Catches VyxException and bad_alloc only; other exceptions pass through. lastError changes only
// on failure, so an old code outlives later successes. doc may be null.
template <typename F>
int32_t guarded(VyxIFDoc* doc, F&& body) {
  int32_t r;
  try {
    r = body();
  } catch (const VyxException& e) {
    r = e.code();
  } catch (const std::bad_alloc&) {
    r = VYX_ERR_NOMEMORY;
  }
  if (r < 0 && doc) doc->lastError = r;
  return r;
}

// Walks the links rather than the pages, so the head needs no special case, and a page that is not
// in the list changes nothing. It needs page->doc, hence runs before freePage.
void unlinkPage(VyxIFPage* page) {
  VyxIFPage** at = &page->doc->pages;
  while (*at && *at != page) at = &(*at)->next;
  if (*at) *at = page->next;
  page->next = nullptr;
}

void freePage(VyxIFPage* page) {
  if (page->tags) VyxtSetFree(page->tags);
  delete page;
}

// Each PageClose unlinks the head, which ends the loop. Its result is dropped, though guarded has
// kept a failure in lastError.
void closePages(VyxIFDoc* doc) {
  while (doc->pages) PageClose(doc->pages);
}

// Resetting the handle makes a second call do nothing, which Free relies on after DocClose.
void closeFile(VyxIFDoc* doc) {
  if (doc->handle >= 0 && doc->io.Close) doc->io.Close(doc->handle);
  doc->handle = -1;
}

typedef int32_t (*FormatNameW)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, int32_t, const VyxFormatDescriptor*,
                               VyxKindCallback, int32_t);
FormatNameW gFormatNameW = nullptr;

}  // namespace

bool MayCreateOwnFormat(const OpenTags& t) {
  if (!(t.flags & VYX_DOC_CREATE)) return false;
  if (t.openMode != ThisFormat().openModeValue) throw VyxException(VYX_ERR_BADFORMAT);
  return true;
}

int32_t BilevelKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  // Describes one sample of one bit, with photometric 0, white is zero in TIFF terms. list->pairs
  // must have room for seven pairs, as its capacity is not tested here.
  const VyxTagPair pairs[] = {{TAG_COMPRESSION, selection->compression},
                              {1687, 1},
                              {1688, 1},
                              {1685, 1},
                              {TAG_SAMPLESPERPIXEL, 1},
                              {TAG_BITSPERSAMPLE, 1},
                              {TAG_PHOTOMETRICINTERPRETATION, 0}};
  list->count = 0;
  for (const VyxTagPair& p : pairs) list->pairs[list->count++] = p;
  return 0;
}

// Builds the default tag set and passes it to New2. New2 never frees the set, so it is freed here
// on failure; ownsTags is set only after success and leaves the freeing to Free.
int32_t New(VyxIFDoc** doc) {
  if (!doc) return VYX_ERR_PARAM;
  *doc = nullptr;
  VyxtTagSet* set = nullptr;
  int32_t r = VyxtSetCreate(&set);
  if (r < 0) return r;
  const FormatInfo& f = ThisFormat();
  for (int32_t i = 0; i < f.docTagCount; ++i) {
    const DocTag& t = f.docTags[i];
    VyxtItem* item = VyxtItemCreate(t.tag, t.type, 0);
    if (!item) {
      r = VYX_ERR_NOMEMORY;
    } else if ((r = VyxtSetAdd(set, item)) < 0) {
      // The item did not get into the set, so freeing the set below would not reach it.
      VyxtItemDestroy(item);
    } else if (t.type != VYXT_ASCII) {
      // ASCII tags are added without a value; the others get their default number.
      r = VyxtItemSetLong(item, t.value);
    }
    if (r < 0) {
      VyxtSetFree(set);
      return r;
    }
  }
  r = New2(doc, set);
  if (r < 0) {
    VyxtSetFree(set);
    return r;
  }
  (*doc)->ownsTags = true;
  return 0;
}

// The set stays the caller's: ownsTags is not set here, so Free leaves it alone.
int32_t New2(VyxIFDoc** doc, VyxtTagSet* set) {
  if (!doc) return VYX_ERR_PARAM;
  *doc = nullptr;
  VyxIFDoc* d = nullptr;
  try {
    d = ThisFormat().create();
  } catch (const std::bad_alloc&) {
  }
  if (!d) return VYX_ERR_NOMEMORY;
  d->tags = set;
  d->io = WideTable();
  d->ioDefault = true;
  // May be null when the set lacks this tag; DocOpen tests for that.
  d->openModeItem = VyxtSetFind(set, TAG_DOCOPENMODE);
  const int32_t r = guarded(d, [&] { return d->addTags(set); });
  if (r < 0) {
    delete d;
    return r;
  }
  *doc = d;
  return 0;
}

int32_t Free(VyxIFDoc* doc) {
  if (!doc) return VYX_ERR_PARAM;
  // DocClose comes first so that finish can still write to the open file. The pages must be gone
  // before the document is deleted, because PageClose works through page->doc.
  if (doc->handle >= 0) DocClose(doc);
  closePages(doc);
  closeFile(doc);
  if (doc->ownsTags && doc->tags) VyxtSetFree(doc->tags);
  delete doc;
  return 0;
}

int32_t Error(VyxIFDoc* doc) { return doc ? doc->lastError : VYX_ERR_PARAM; }

int32_t DocOpen(VyxIFDoc* doc) {
  if (!doc) return VYX_ERR_PARAM;
  return guarded(doc, [&]() -> int32_t {
    if (VyxtItem* option = VyxtSetFind(doc->tags, TAG_DOCOPTION)) {
      int32_t v = 0;
      // A non-zero option is refused before any file is touched.
      if (VyxtItemGetLong(option, &v) == 0 && v != 0) return VYX_ERR_BADFORMAT;
    }
    if (doc->handle >= 0) return VYX_ERR_PARAM;  // one file at a time
    const OpenTags t = ReadOpenTags(doc->tags);
    doc->opened = t;
    // These two flags steer this function; the remaining bits go to IOOpen as its mode.
    const int32_t mode = t.flags & ~(VYX_DOC_CREATE | VYX_DOC_NOOPEN);
    // VYX_DOC_NOOPEN acts as a failed open and so leads straight to creation: together with
    // VYX_DOC_CREATE it makes a new file without trying the existing one.
    const int32_t h = (t.flags & VYX_DOC_NOOPEN) ? VYX_ERR_OPEN
                                                  : IOOpen(doc->io, t.name, t.openMode, t.typeCode, t.location, mode);
    doc->position = 0;
    doc->size = 0;
    ++doc->changes;
    const bool create = h < 0;
    if (create) {
      // If creation is not allowed, the caller gets the reason the open failed.
      if (!doc->mayCreate(h, t)) return h;
      const int32_t c = IOCreat(doc->io, t.name, t.openMode, t.typeCode, t.location, 0);
      if (c < 0) return c;
      doc->handle = c;
    } else {
      doc->handle = h;
    }
    // A new file is set up, an existing one read; a failure closes it again.
    int32_t r;
    // Caught here and not left to guarded, because pages and file must be closed before the code
    // is returned.
    try {
      r = create ? doc->created() : doc->readStructure();
    } catch (const VyxException& e) {
      r = e.code();
    }
    if (r < 0) {
      closePages(doc);
      closeFile(doc);
      return r;
    }
    if (doc->openModeItem) VyxtItemSetLong(doc->openModeItem, ThisFormat().openModeValue);
    return 0;
  });
}

// finish runs while the handle is open, closed after it is shut. A failing finish stops neither
// step, and the first error is the one returned. On a document that is not open this returns 0.
int32_t DocClose(VyxIFDoc* doc) {
  if (!doc) return VYX_ERR_PARAM;
  closePages(doc);
  const bool wasOpen = doc->handle >= 0;
  int32_t r = guarded(doc, [&] { return wasOpen ? doc->finish() : 0; });
  closeFile(doc);
  if (wasOpen) {
    const int32_t after = guarded(doc, [&] { return doc->closed(); });
    if (r >= 0) r = after;
  }
  return r < 0 ? r : 0;
}

VyxtTagSet* DocTags(VyxIFDoc* doc) { return doc ? doc->tags : nullptr; }

int32_t DocPageCount(VyxIFDoc* doc) {
  if (!doc) return VYX_ERR_PARAM;
  return guarded(doc, [&] { return doc->handle < 0 ? VYX_ERR_BADHANDLE : doc->pageCount(); });
}

int32_t DocPageCheck(VyxIFDoc* doc, int32_t page, int32_t* complete) {
  if (!doc) return VYX_ERR_PARAM;
  return guarded(doc, [&] { return doc->handle < 0 ? VYX_ERR_BADHANDLE : doc->pageCheck(page, complete); });
}

int32_t DocPageMove(VyxIFDoc* doc, int32_t first, int32_t last, int32_t destination) {
  if (!doc) return VYX_ERR_PARAM;
  return guarded(doc, [&] { return doc->pageMove(first, last, destination); });
}

int32_t DocPageDelete(VyxIFDoc* doc, int32_t first, int32_t last) {
  if (!doc) return VYX_ERR_PARAM;
  return guarded(doc, [&] { return doc->pageDelete(first, last); });
}

int32_t PageOpen(VyxIFDoc* doc, VyxIFPage** out, int32_t index, int32_t mode) {
  if (!doc || !out) return VYX_ERR_PARAM;
  *out = nullptr;
  return guarded(doc, [&]() -> int32_t {
    if (doc->handle < 0) return VYX_ERR_BADHANDLE;
    // Pages are numbered from 1.
    if (index < 1) return VYX_ERR_PARAM;
    VyxIFPage* page = doc->newPage();
    if (!page) return VYX_ERR_NOMEMORY;
    page->doc = doc;
    page->mode = mode;
    // The tag set must exist before open, which can then fill it.
    int32_t r = VyxtSetCreate(&page->tags);
    if (r >= 0) {
      try {
        r = page->open(index, mode);
      } catch (const VyxException& e) {
        r = e.code();
      }
    }
    if (r < 0) {
      // Not linked into the list yet, so it is freed without unlinking.
      freePage(page);
      return r;
    }
    page->next = doc->pages;
    doc->pages = page;
    *out = page;
    return 0;
  });
}

int32_t PageReset(VyxIFPage* page) {
  if (!page) return VYX_ERR_PARAM;
  return guarded(page->doc, [&] { return page->reset(); });
}

// The page is gone afterwards even if finish or discard fails; the result only tells how it went.
int32_t PageClose(VyxIFPage* page) {
  if (!page) return VYX_ERR_PARAM;
  VyxIFDoc* doc = page->doc;
  // A written page whose data broke off is not filed.
  const bool discard = page->broken != 0 && page->takesWrites();
  const int32_t r = guarded(doc, [&] { return discard ? page->discard() : page->finish(); });
  unlinkPage(page);
  freePage(page);
  return r < 0 ? r : 0;
}

VyxtTagSet* PageTags(VyxIFPage* page) { return page ? page->tags : nullptr; }

// Failures come back as a bare -1; Error gives the code behind it, except for a null page, which
// has no document to keep one.
int32_t PageRead(VyxIFPage* page, void* buffer, int32_t size) {
  if (!page) return -1;
  const int32_t r = guarded(page->doc, [&]() -> int32_t {
    if (size < 0 || (size > 0 && !buffer)) return VYX_ERR_PARAM;
    return page->read(buffer, size);
  });
  return r < 0 ? -1 : r;
}

int32_t PageWrite(VyxIFPage* page, const void* buffer, int32_t size) {
  if (!page) return -1;
  // A null buffer with this size is a request to give the page up. It only marks the page, and
  // PageClose then discards it; an earlier reason in broken is kept.
  if (size == VYX_PAGE_ABANDON && !buffer && page->takesWrites()) {
    if (!page->broken) page->broken = VYX_ERR_CANCEL;
    return 0;
  }
  // Separates refused arguments from a write that was really tried: only the latter breaks the
  // page.
  bool written = false;
  const int32_t r = guarded(page->doc, [&]() -> int32_t {
    if (size < 0 || (size > 0 && !buffer) || !page->takesWrites()) return VYX_ERR_PARAM;
    written = true;
    return page->write(buffer, size);
  });
  // A write that failed leaves the page's data cut: the page is not filed.
  if (r < 0 && written && !page->broken) page->broken = page->doc->lastError < 0 ? page->doc->lastError : VYX_ERR_WRITE;
  return r < 0 ? -1 : r;
}

int32_t PageGetData(VyxIFPage* page, VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) {
  if (!page) return VYX_ERR_PARAM;
  return guarded(page->doc, [&] { return page->getData(item, first, type, count, buffer); });
}

// No size is passed, so the buffer must hold the name and its terminating zero.
int32_t GetName(char* buffer) {
  if (!buffer) return VYX_ERR_PARAM;
  const std::string name = LocalisedName(ThisFormat().longName);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

int32_t SetIOFns(VyxIFDoc* doc, const VyxIOFuncs* table) {
  if (!doc || !table) return VYX_ERR_PARAM;
  doc->io = *table;
  // From now on GetIOFns returns this table, and cutBack depends on IsBuiltInTable alone.
  doc->ioDefault = false;
  return 0;
}

// A default document works with the wide table but shows the narrow one here; GetIOFnsW returns
// the table actually in use.
int32_t GetIOFns(VyxIFDoc* doc, VyxIOFuncs* table) {
  if (!doc || !table) return VYX_ERR_PARAM;
  *table = doc->ioDefault ? NarrowTable() : doc->io;
  return 0;
}

int32_t GetIOFnsW(VyxIFDoc* doc, VyxIOFuncs* table) {
  if (!doc || !table) return VYX_ERR_PARAM;
  *table = doc->io;
  return 0;
}

int32_t GetFormatCount(intptr_t a, intptr_t b, int16_t* count) {
  const FormatInfo& f = ThisFormat();
  const std::string name = LocalisedName(f.shortName);
  const int32_t check = CheckTagLibraryVersion(name.c_str());
  if (count) *count = 0;
  // A failed version check reports success with no formats, whereas GetFormatName returns the
  // code.
  if (check < 0) return 0;
  return VyxtFormatDialogCount(a, b, count, f.entries, f.descriptors);
}

int32_t GetFormatName(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  const FormatInfo& f = ThisFormat();
  const std::string name = LocalisedName(f.shortName);
  const int32_t check = CheckTagLibraryVersion(name.c_str());
  if (check < 0) return check;
  return VyxtFormatDialogEntry(a, b, c, d, e, f.entries, f.descriptors, f.kindCallback);
}

int32_t GetFormatNameW(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  const FormatInfo& f = ThisFormat();
  const std::string name = LocalisedName(f.shortName);
  const int32_t check = CheckTagLibraryVersion(name.c_str());
  if (check < 0) return check;
  if (!gFormatNameW) {
    // GetModuleHandleA finds the library only if it is already loaded. A failed lookup is not
    // remembered, so the next call tries again.
    if (HMODULE tags = GetModuleHandleA("rttags.dll"))
      gFormatNameW = reinterpret_cast<FormatNameW>(GetProcAddress(tags, "GetFormatNameProcExW"));
  }
  if (!gFormatNameW) return VYX_ERR_NOFUNCTION;
  return gFormatNameW(a, b, c, d, e, f.entries, f.descriptors, f.kindCallback, 1);
}

int32_t Setup(int32_t* formatId, VyxIFFuncs* t) {
  if (!formatId || !t) return VYX_ERR_PARAM;
  t->New = New;
  t->New2 = New2;
  t->Free = Free;
  t->Error = Error;
  t->DocOpen = DocOpen;
  t->DocClose = DocClose;
  t->DocTags = DocTags;
  t->DocPageCount = DocPageCount;
  t->DocPageCheck = DocPageCheck;
  t->DocPageMove = DocPageMove;
  t->DocPageDelete = DocPageDelete;
  t->PageOpen = PageOpen;
  t->PageReset = PageReset;
  t->PageClose = PageClose;
  t->PageTags = PageTags;
  t->PageRead = PageRead;
  t->PageWrite = PageWrite;
  t->PageGetData = PageGetData;
  t->GetName = GetName;
  t->SetIOFns = SetIOFns;
  t->GetIOFns = GetIOFns;
  t->GetFormatCount = GetFormatCount;
  t->GetFormatName = GetFormatName;
  *formatId = ThisFormat().formatId;
  if (ThisFormat().setUp) ThisFormat().setUp();
  return 0;
}

// Entries beyond the caller's version are left unwritten, as an older table may have no room for
// them. Version 25 gets GetIOFnsW and GetFormatNameW but not SetIOFnsW.
int32_t SetupEx(int32_t* formatId, VyxIFFuncs* t, int32_t version) {
  const int32_t r = Setup(formatId, t);
  if (r < 0) return r;
  if (version > 23) t->GetIOFnsW = GetIOFnsW;
  if (version > 24) t->GetFormatNameW = GetFormatNameW;
  if (version > 25) t->SetIOFnsW = SetIOFns;
  return 0;
}

}  // namespace vyxfmt
