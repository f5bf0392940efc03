// The plug-in skeleton through a test format library, loaded and driven by
// the tag library's format manager, and through its own exports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pageread.h"
#include "qorb/rttags.h"
#include "vyxfmt/io.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

// Exercises a format library in two ways: through a manager list, where documents are set up by
// tags and then opened, written page by page, closed and read back; and by loading the library
// directly and calling the function table its set-up export fills. A document needs a filled list
// first, then a file name tag before it is opened, and it is freed before its list goes. Loaded
// modules, memory files and the count of open records outlive a single document, so several tests
// check or clear them at their end.
const std::string kFormats = VYXFMT_TEST_DIR;
// Reported as the value of the save and open entries, used as the format of later queries, and
// expected in TAG_DOCOPENMODE after a file is opened.
constexpr int32_t kTestMode = 0x330000;

// mkdtemp rewrites the X characters in place, so the pattern must be a writable array. If it
// fails, path stays empty and the failure is recorded, but the test goes on. Tests declare this
// before their List, so the list is freed before the folder is deleted.
struct PluginTempDir {
  PluginTempDir() {
    char pattern[] = "/tmp/vyxplugXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    EXPECT_FALSE(path.empty());
  }
  ~PluginTempDir() {
    // With an error code, remove_all reports file system errors there instead of throwing them out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string pluginContents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A format list filled from the test folder.
struct List {
  int32_t list = 0;
  // A constructor cannot use the ASSERT macros, which return from the function, so a failure here
  // is recorded and the test continues with whatever list holds.
  List() {
    EXPECT_EQ(VyxtListCreate(&list), 0);
    // The result is the number of libraries in the list, not the number added: later fills that
    // add nothing expect 1 as well.
    EXPECT_EQ(VyxtListFill(list, (kFormats + "\\*").c_str()), 1);
  }
  ~List() { EXPECT_EQ(VyxtListFree(list), 0); }
};

// The tag must already be in the document's set; nothing is created here. A failed ASSERT leaves
// just this helper, so the calling test carries on with the old value.
void setLong(int32_t doc, int32_t tag, int32_t value) {
  VyxtItem* item = VyxtSetFind(VyxtDocTags(doc), tag);
  ASSERT_NE(item, nullptr) << tag;
  ASSERT_EQ(VyxtItemSetLong(item, value), 0);
}

void setName(int32_t doc, const std::string& name) {
  VyxtItem* item = VyxtSetFind(VyxtDocTags(doc), TAG_DOCFILENAME);
  ASSERT_NE(item, nullptr);
  const std::u16string wide = win32::toUtf16(name);
  ASSERT_EQ(VyxtTagUnicodeSet(item, wide.c_str(), -1), 0);
}

// Reads use 7 bytes and writes 5, so their borders differ. A 35-byte page is written in seven
// pieces and read in five, and a sixth read returning 0 ends the loop.
std::string readPage(int32_t doc, int32_t number) { return ReadManagerPage(doc, number, 7); }

// Writes the data as page 1; the last argument of VyxtPageOpen is 1 for writing, where reading
// passes 0. Nine bytes go out as pieces of 5 and 4, because substr stops at the end of the data.
void writePage(int32_t doc, const std::string& data) {
  int32_t page = 0;
  ASSERT_EQ(VyxtPageOpen(doc, &page, 1, 1), 0);
  ASSERT_NE(VyxtPageTags(page), nullptr);
  for (size_t at = 0; at < data.size(); at += 5) {
    const std::string piece = data.substr(at, 5);
    // The call returns the bytes it took, so a short write fails here instead of showing up later
    // as a damaged page.
    ASSERT_EQ(VyxtPageWrite(page, piece.data(), static_cast<int32_t>(piece.size())),
              static_cast<int32_t>(piece.size()));
  }
  ASSERT_EQ(VyxtPageClose(page), 0);
}

TEST(FormatManager, FindsLoadsAndListsTheFormatLibraries) {
  const std::string nosetup = kFormats + "/fmtnosetup.so";
  {
    // The inner scope frees this list before the module is looked up again below.
    List l;
    int32_t count = 0;
    // The count comes back both as the result and in the variable, so 1 is not an error code here.
    EXPECT_EQ(VyxtListLibraryCount(l.list, &count), 1) << "the library without set-up is skipped";
    EXPECT_EQ(count, 1);
    EXPECT_NE(GetModuleHandleA((kFormats + "/fmttest.so").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleA(nosetup.c_str()), nullptr) << "and nothing of it stays loaded";
    // Filling again does not load a library twice.
    EXPECT_EQ(VyxtListFill(l.list, (kFormats + "/fmt*").c_str()), 1);
    // A pattern that matches nothing adds nothing.
    EXPECT_EQ(VyxtListFill(l.list, (kFormats + "/fmtpng*").c_str()), 1);
  }
  // A library taken once stays loaded for the process: the next list takes
  // the same module again; the one without set-up is still not kept.
  const HMODULE taken = GetModuleHandleA((kFormats + "/fmttest.so").c_str());
  EXPECT_NE(taken, nullptr) << "freeing the list keeps the library loaded";
  {
    List again;
    EXPECT_EQ(GetModuleHandleA((kFormats + "/fmttest.so").c_str()), taken);
    EXPECT_EQ(GetModuleHandleA(nosetup.c_str()), nullptr);
  }
}

TEST(FormatManager, KindQueriesAnswerTheDescriptors) {
  List l;
  // The query is narrowed step by step: the list alone gives the save and open entries, then
  // format, colour and compression are set in turn, and the later kinds depend on those fields.
  // Reordering the blocks changes the answers.
  VyxtQuery q{};
  q.list = l.list;
  int16_t n = -1;
  char text[64];
  int32_t value = 0;
  for (int32_t kind : {VYXT_KIND_SAVE, VYXT_KIND_OPEN}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(VyxtKindCount(&q, kind, &n), 0);
    EXPECT_EQ(n, 1);
    // The filler shows that both terminators are really written, since a zeroed buffer would hide
    // a missing one.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(VyxtKindEntry(&q, kind, 0, text, &value), 0);
    // The entry is two strings in a row: 16 characters of name, a terminator, 5 of pattern and a
    // terminator make 23 bytes. The explicit length keeps the comparison from stopping at the
    // first terminator.
    EXPECT_EQ(std::string(text, 23), std::string("Test Raw (*.TRW)\0*.trw\0", 23));
    EXPECT_EQ(value, kTestMode);
    EXPECT_EQ(VyxtKindEntry(&q, kind, 1, text, &value), VYX_ERR_PARAM);
  }
  q.format = kTestMode;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  EXPECT_EQ(n, 2);
  const struct {
    int32_t index;
    const char* name;
    int32_t code;
  } kinds[] = {{0, "Binary", 0x00800000}, {1, "8 bit Gray", 0x07000000}};
  for (const auto& k : kinds) {
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, k.index, text, &value), 0);
    EXPECT_STREQ(text, k.name);
    EXPECT_EQ(value, k.code);
  }
  q.colour = 0x00800000;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COMPRESSION, &n), 0);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, 1, text, &value), 0);
  EXPECT_STREQ(text, "Packbits");
  // This is the TIFF compression code for PackBits, as the Compression tag would hold it.
  EXPECT_EQ(value, 32773);
  // A name longer than the callers' buffers is cut to VYXT_KIND_NAME_MAX
  // bytes with its terminator; nothing is written past them.
  q.colour = 0x07000000;
  // The 16 extra bytes lie past the allowed length and must still hold the filler after the call.
  char guarded[VYXT_KIND_NAME_MAX + 16];
  std::memset(guarded, 'x', sizeof guarded);
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, 0, guarded, &value), 0);
  EXPECT_EQ(std::strlen(guarded), static_cast<size_t>(VYXT_KIND_NAME_MAX - 1));
  EXPECT_EQ(std::string(guarded).substr(0, 25), "None, kept as the scanner");
  EXPECT_EQ(std::string(guarded + VYXT_KIND_NAME_MAX, 16), std::string(16, 'x'));
  EXPECT_EQ(value, 1);
  q.compression = 1;
  VyxTagList list{};
  // For this kind the text argument receives a VyxTagList instead of characters, hence the cast,
  // and value repeats the number of pairs. The two pairs checked are the TIFF tags Compression
  // (259) = 1 and BitsPerSample (258) = 8, matching the colour and compression chosen above.
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&list), &value), 0);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.pairs[0].tag, 259);
  EXPECT_EQ(list.pairs[0].value, 1);
  EXPECT_EQ(list.pairs[1].tag, 258);
  EXPECT_EQ(list.pairs[1].value, 8);
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &value), 0);
  EXPECT_EQ(value & 1, 1) << "multi-page files";
  // 109: the bits per sample of the chosen colour; 107 and 108: no entries.
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_BITS, &n), 0);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_BITS, 0, text, &value), 0);
  EXPECT_EQ(value, 8);
  EXPECT_STREQ(text, "8");
  for (int32_t kind : {VYXT_KIND_OPTION_BYTE, VYXT_KIND_OPTION_BITS}) {
    // Starting from 5 proves that the call stores the 0 and does not just leave n alone.
    n = 5;
    ASSERT_EQ(VyxtKindCount(&q, kind, &n), 0) << kind;
    EXPECT_EQ(n, 0) << kind;
    EXPECT_EQ(VyxtKindEntry(&q, kind, 0, text, &value), VYX_ERR_PARAM) << kind;
  }
  // Unknown entries and kinds.
  q.format = 0x123;
  EXPECT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &value), VYX_ERR_PARAM);
  // Unlike the colour kind, the bits kind answers an unknown format with success and no entries.
  EXPECT_EQ(VyxtKindCount(&q, VYXT_KIND_BITS, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(VyxtKindCount(&q, 110, &n), VYX_ERR_PARAM);
  // The one library in the list has index 0, so index 1 is out of range.
  q.library = 1;
  EXPECT_EQ(VyxtKindCount(&q, VYXT_KIND_SAVE, &n), VYX_ERR_BADHANDLE);
}

TEST(FormatManager, DocumentsWritePagesAndReadThemBack) {
  PluginTempDir dir;
  List l;
  const std::string file = dir.path + "/page.trw";
  int32_t doc = 0;
  ASSERT_EQ(VyxtDocCreate(&doc, l.list), 0);
  int32_t format = 0;
  ASSERT_EQ(VyxtDocFormat(doc, &format), 0);
  // This is the id that the library's set-up returns, a different number from the mode in
  // kTestMode.
  EXPECT_EQ(format, 4242);
  setName(doc, file);
  ASSERT_EQ(VyxtDocOpen(doc), 0) << "created: TAG_DOCFLAGS has 0x10000";
  EXPECT_EQ(VyxtDocPageCount(doc), 0);
  writePage(doc, "stored page data of the test format");
  EXPECT_EQ(VyxtDocPageCount(doc), 1);
  ASSERT_EQ(VyxtDocClose(doc), 0);
  EXPECT_EQ(pluginContents(file).substr(0, 4), "TRW1");
  // Open again: the page reads back; the library sets its open mode.
  setLong(doc, TAG_DOCOPENMODE, 0);
  // The flags still include the create bit, yet the existing file is opened and not emptied: its
  // page is counted and read below.
  ASSERT_EQ(VyxtDocOpen(doc), 0);
  int32_t mode = 0;
  // The mode was set to 0 before opening, so a nonzero value can only come from the open.
  ASSERT_EQ(VyxtItemGetLong(VyxtSetFind(VyxtDocTags(doc), TAG_DOCOPENMODE), &mode), 0);
  EXPECT_EQ(mode, kTestMode);
  EXPECT_EQ(VyxtDocPageCount(doc), 1);
  EXPECT_EQ(readPage(doc, 1), "stored page data of the test format");
  int32_t page = 0;
  ASSERT_EQ(VyxtPageOpen(doc, &page, 1, 0), 0);
  int32_t bytes = 0;
  // Tag 279 is TIFF's StripByteCounts; it holds the 35 bytes written above.
  ASSERT_EQ(VyxtItemGetLong(VyxtSetFind(VyxtPageTags(page), 279), &bytes), 0);
  EXPECT_EQ(bytes, 35);
  // Page 2 does not exist: no page is left behind.
  int32_t missing = -1;
  // A failed open also overwrites the caller's page number, turning -1 into 0, and leaves its code
  // on the document.
  EXPECT_EQ(VyxtPageOpen(doc, &missing, 2, 0), VYX_ERR_PAGERANGE);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(VyxtDocError(doc), VYX_ERR_PAGERANGE);
  // Closing the document closes the page still open.
  ASSERT_EQ(VyxtDocClose(doc), 0);
  EXPECT_EQ(VyxtPageRead(page, &bytes, 4), -1);
  ASSERT_EQ(VyxtDocFree(doc), 0);
  EXPECT_EQ(VyxtDocFree(doc), VYX_ERR_BADHANDLE);
  EXPECT_EQ(vyxfmt::OpenRecordCount(), 0);
}

TEST(FormatManager, OpenFailuresLeaveTheDocumentUsable) {
  PluginTempDir dir;
  List l;
  int32_t doc = 0;
  ASSERT_EQ(VyxtDocCreate(&doc, l.list), 0);
  const std::string file = dir.path + "/absent.trw";
  setName(doc, file);
  struct Case {
    int32_t flags;
    int32_t option;
    int32_t result;
  };
  const Case cases[] = {
      {0x00002, 0, VYX_ERR_OPEN},       // no create flag: the open failure is returned
      {0x10002, 1, VYX_ERR_BADFORMAT},  // a document option is refused before the file is touched
      {0x20000, 0, VYX_ERR_OPEN},       // no open, no create
  };
  VyxtItem* option = VyxtItemCreate(TAG_DOCOPTION, VYXT_LONG, 0);
  // The loop changes the option through this same pointer after adding it, which relies on the set
  // holding the item itself.
  ASSERT_EQ(VyxtSetAdd(VyxtDocTags(doc), option), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    setLong(doc, TAG_DOCFLAGS, c.flags);
    ASSERT_EQ(VyxtItemSetLong(option, c.option), 0);
    EXPECT_EQ(VyxtDocOpen(doc), c.result);
    EXPECT_EQ(VyxtDocError(doc), c.result);
    // This holds for the second case too, although its flags allow creation.
    EXPECT_FALSE(std::filesystem::exists(file));
    int32_t page = 0;
    EXPECT_EQ(VyxtPageOpen(doc, &page, 1, 0), VYX_ERR_PARAM) << "no file is open";
  }
  // A file that is not of the format.
  std::ofstream(dir.path + "/other.trw") << "GIF89a....";
  setName(doc, dir.path + "/other.trw");
  setLong(doc, TAG_DOCFLAGS, 0x00002);
  // Option 1 gives VYX_ERR_BADFORMAT as well, so it must be 0 for the next result to come from the
  // file's contents.
  ASSERT_EQ(VyxtItemSetLong(option, 0), 0);
  EXPECT_EQ(VyxtDocOpen(doc), VYX_ERR_BADFORMAT);
  // An over-long name.
  setName(doc, dir.path + "/" + std::string(400, 'n'));
  setLong(doc, TAG_DOCFLAGS, 0x10002);
  EXPECT_EQ(VyxtDocOpen(doc), VYX_ERR_SYSTEM);
  // The same document then opens a good file.
  setName(doc, dir.path + "/good.trw");
  // The create flag set for the over-long name still applies, so this absent file is made.
  EXPECT_EQ(VyxtDocOpen(doc), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/good.trw"));
  EXPECT_EQ(VyxtDocClose(doc), 0);
  EXPECT_EQ(VyxtDocFree(doc), 0);
  EXPECT_EQ(vyxfmt::OpenRecordCount(), 0);
}

TEST(FormatManager, MemoryNamesAndInstalledTables) {
  List l;
  int32_t doc = 0;
  ASSERT_EQ(VyxtDocCreate(&doc, l.list), 0);
  // Through the built-in table, a "mem:" name is a memory file.
  setName(doc, "mem:plugin/page.trw");
  ASSERT_EQ(VyxtDocOpen(doc), 0);
  writePage(doc, "in memory");
  ASSERT_EQ(VyxtDocClose(doc), 0);
  // A memory file outlives the close, so the same name finds the page again.
  ASSERT_EQ(VyxtDocOpen(doc), 0);
  EXPECT_EQ(readPage(doc, 1), "in memory");
  ASSERT_EQ(VyxtDocClose(doc), 0);
  // Installing the memory library's narrow table: names reach it as they are.
  HMODULE memfile = LoadLibraryA("memfile");
  ASSERT_NE(memfile, nullptr);
  typedef const VyxIOFuncs* (*GetTable)();
  // The table comes from the memfile module, so that module is released only after the document
  // using it is freed.
  const VyxIOFuncs* narrow = reinterpret_cast<GetTable>(GetProcAddress(memfile, "RIOGetIOFuncs"))();
  ASSERT_EQ(VyxtDocSetIOFuncs(doc, narrow), 0);
  setName(doc, "plain name in memory");
  ASSERT_EQ(VyxtDocOpen(doc), 0);
  writePage(doc, "through the table");
  ASSERT_EQ(VyxtDocClose(doc), 0);
  const int32_t h = narrow->Open("plain name in memory", 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  char header[4];
  EXPECT_EQ(narrow->Read(h, header, 4), 4);
  // The header has no terminator, so the string is built with its length.
  EXPECT_EQ(std::string(header, 4), "TRW1");
  narrow->Close(h);
  EXPECT_EQ(narrow->Unlink("plain name in memory", 0), 0);
  // The narrow table removes the file made through the built-in one, under its full name with the
  // prefix. Both files must be unlinked because freeing the document does not remove them.
  EXPECT_EQ(narrow->Unlink("mem:plugin/page.trw", 0), 0);
  ASSERT_EQ(VyxtDocFree(doc), 0);
  FreeLibrary(memfile);
}

// The library's own exports and set-up.
struct Library {
  // Loads the library without the manager. Pointers from get() must not be called after this
  // object is gone, and a failed load shows as a null module.
  HMODULE module = LoadLibraryA((kFormats + "/fmttest.so").c_str());
  ~Library() { FreeLibrary(module); }
  template <typename P>
  P get(const char* name) {
    return reinterpret_cast<P>(GetProcAddress(module, name));
  }
};

TEST(FormatSkeleton, SetupFillsTheEntriesOfTheCallersVersion) {
  Library lib;
  ASSERT_NE(lib.module, nullptr);
  auto setupEx = lib.get<VyxIFSetupExProc>("VyxIFSetupEx");
  auto setup = lib.get<VyxIFSetupProc>("VyxIFSetup");
  ASSERT_NE(setupEx, nullptr);
  // GetProcAddress takes an ordinal in place of a name when a small integer is cast to the pointer
  // type.
  EXPECT_EQ(reinterpret_cast<FARPROC>(setupEx), GetProcAddress(lib.module, reinterpret_cast<LPCSTR>(29)));
  EXPECT_EQ(reinterpret_cast<FARPROC>(setup), GetProcAddress(lib.module, reinterpret_cast<LPCSTR>(2)));
  struct Case {
    int32_t version;
    bool ioW, nameW, setW;
  };
  // Versions 24, 25 and 26 unlock one wide entry apiece after the first 23. Version 40 checks that
  // a newer caller still gets the same 26.
  const Case cases[] = {{23, false, false, false}, {24, true, false, false}, {25, true, true, false},
                        {26, true, true, true},     {40, true, true, true}};
  void* const sentinel = reinterpret_cast<void*>(0x5A5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    VyxIFFuncs t;
    std::memset(&t, 0x5A, sizeof t);
    // The table is treated as 26 pointer slots, and a slot that still holds the sentinel was not
    // filled by the set-up.
    std::fill_n(reinterpret_cast<void**>(&t), 26, sentinel);
    int32_t id = 0;
    ASSERT_EQ(setupEx(&id, &t, c.version), 0);
    EXPECT_EQ(id, 4242);
    void* const* entries = reinterpret_cast<void* const*>(&t);
    for (int i = 0; i < 23; ++i) EXPECT_NE(entries[i], sentinel) << "entry " << i;
    EXPECT_EQ(reinterpret_cast<void*>(t.GetIOFnsW) != sentinel, c.ioW);
    EXPECT_EQ(reinterpret_cast<void*>(t.GetFormatNameW) != sentinel, c.nameW);
    EXPECT_EQ(reinterpret_cast<void*>(t.SetIOFnsW) != sentinel, c.setW);
  }
  VyxIFFuncs plain;
  std::fill_n(reinterpret_cast<void**>(&plain), 26, sentinel);
  int32_t id = 0;
  ASSERT_EQ(setup(&id, &plain), 0);
  // The plain set-up receives no version, so it must leave the wide entries alone, as for version
  // 23.
  EXPECT_EQ(reinterpret_cast<void*>(plain.GetIOFnsW), sentinel);
  EXPECT_NE(reinterpret_cast<void*>(plain.PageGetData), sentinel);
  // The exports by ordinal.
  const struct {
    int ordinal;
    const char* name;
  } exports[] = {{3, "VyxTestGetName"},   {4, "VyxTestNew"},          {15, "VyxTestPageOpen"},
                 {22, "VyxTestSetIOFns"}, {26, "VyxTestSetIOFnsW"},   {27, "VyxTestGetIOFnsW"},
                 {28, "VyxTestGetFormatNameW"}};
  for (const auto& e : exports) {
    EXPECT_NE(GetProcAddress(lib.module, e.name), nullptr) << e.name;
    EXPECT_EQ(GetProcAddress(lib.module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(e.ordinal))),
              GetProcAddress(lib.module, e.name))
        << e.name;
  }
}

TEST(FormatSkeleton, NewDocumentTablesAndNames) {
  Library lib;
  VyxIFFuncs t{};
  int32_t id = 0;
  ASSERT_EQ(lib.get<VyxIFSetupExProc>("VyxIFSetupEx")(&id, &t, VYX_IF_VERSION), 0);
  VyxIFDoc* doc = nullptr;
  ASSERT_EQ(t.New(&doc), 0);
  VyxtTagSet* tags = t.DocTags(doc);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(VyxtSetCount(tags), 5);
  int32_t flags = 0;
  ASSERT_EQ(VyxtItemGetLong(VyxtSetFind(tags, TAG_DOCFLAGS), &flags), 0);
  EXPECT_EQ(flags, 0x10002);
  // A new document uses the wide built-in table but hands out the narrow one.
  VyxIOFuncs io{};
  ASSERT_EQ(t.GetIOFns(doc, &io), 0);
  EXPECT_EQ(io.kind, VYX_IO_NARROW);
  EXPECT_EQ(io.GetBlock, nullptr);
  ASSERT_EQ(t.GetIOFnsW(doc, &io), 0);
  EXPECT_EQ(io.kind, VYX_IO_WIDE);
  // After SetIOFns both hand out the installed table.
  VyxIOFuncs mine{};
  // The kind is just a marker to recognise this table by; its functions stay null, so no file may
  // be opened through it.
  mine.kind = 7;
  ASSERT_EQ(t.SetIOFns(doc, &mine), 0);
  ASSERT_EQ(t.GetIOFns(doc, &io), 0);
  EXPECT_EQ(io.kind, 7);
  EXPECT_EQ(t.Error(doc), 0);
  char name[64] = {};
  ASSERT_EQ(t.GetName(name), 0);
  EXPECT_STREQ(name, "Test Raw Format (*.TRW)");
  EXPECT_EQ(t.Free(doc), 0);
  // New2 on the caller's set leaves the set to the caller.
  VyxtTagSet* own = nullptr;
  ASSERT_EQ(VyxtSetCreate(&own), 0);
  ASSERT_EQ(t.New2(&doc, own), 0);
  EXPECT_EQ(t.DocTags(doc), own);
  EXPECT_EQ(t.DocOpen(doc), VYX_ERR_BADTAG) << "the caller's set names no file";
  EXPECT_EQ(t.Error(doc), VYX_ERR_BADTAG);
  EXPECT_EQ(t.Free(doc), 0);
  // The set is still readable after the document is freed, and still empty: neither New2 nor the
  // failed open added tags to it.
  EXPECT_EQ(VyxtSetCount(own), 0);
  EXPECT_EQ(VyxtSetFree(own), 0);
  // Format names through the tag library (the test library is recent enough).
  int16_t count = -1;
  // With a tag library that is too old, this call returns 0 and the name calls return
  // VYX_ERR_TAGLIBVERSION. VYX_ERR_PARAM therefore shows that the version check passed and the
  // null arguments were refused.
  EXPECT_EQ(t.GetFormatCount(0, 0, &count), VYX_ERR_PARAM) << "the manager's own argument is needed";
  EXPECT_EQ(count, 0);
  EXPECT_EQ(t.GetFormatName(0, 0, 0, 0, 0), VYX_ERR_PARAM);
  EXPECT_EQ(t.GetFormatNameW(0, 0, 0, 0, 0), VYX_ERR_PARAM);
}

}  // namespace
