// The shared I/O layer: the error map, the built-in tables over files and
// memory names, reopening for writing, names, tag readers, helpers and the
// tag library's version check.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qorb/rttags.h"
#include "servers.h"
#include "vyxfmt/io.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/utf.h"

using namespace vyxfmt;

namespace {

// Drives the shared file layer through its function tables and compares the answers with exact
// codes and with what is then on disk. Tests that need real files work in a TempDir, which goes
// away with its contents when the test ends. Several tests finish by expecting OpenRecordCount to
// be 0, so a handle left open shows up there. The tag tests fill a TagSet by hand, and the version
// tests read the recorded message boxes, which they reset first because the record outlives a
// single check.
struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/vyxfmtXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    EXPECT_FALSE(path.empty());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::u16string wide(const std::string& name) const { return win32::toUtf16(path + "/" + name); }
  std::string path;
};

// Reads through the C++ library instead of the table under test, so the two views of a file are
// independent. A file that does not open reads as an empty string.
std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete before a table opens it.
void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(ErrorMap, SystemErrorsBecomeErrorCodes) {
  // -1234 plays the caller's own fallback code. Errors without a mapping, such as 0, 32 and 80,
  // must bring it back unchanged.
  const struct {
    DWORD error;
    int32_t code;
  } cases[] = {
      {1, VYX_ERR_PARAM},    {87, VYX_ERR_PARAM},      {2, VYX_ERR_NOTFOUND},   {3, VYX_ERR_NOTFOUND},
      {18, VYX_ERR_NOTFOUND}, {4, VYX_ERR_SYSTEM},     {8, VYX_ERR_SYSTEM},     {16, VYX_ERR_SYSTEM},
      {26, VYX_ERR_SYSTEM},  {109, VYX_ERR_SYSTEM},    {206, VYX_ERR_SYSTEM},   {234, VYX_ERR_SYSTEM},
      {5, VYX_ERR_ACCESS},   {12, VYX_ERR_ACCESS},     {6, VYX_ERR_BADHANDLE},  {33, VYX_ERR_LOCKED},
      {36, VYX_ERR_SHARING}, {0, -1234},               {32, -1234},             {112, -1234},
      {80, -1234},           {999999, -1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(MapError(c.error, -1234), c.code);
    // Set right before the call that reads it, since another system call in between could replace
    // the last error.
    SetLastError(c.error);
    EXPECT_EQ(MapLastError(-1234), c.code);
  }
}

TEST(BuiltInFiles, CreateWriteSeekReadClose) {
  TempDir dir;
  const std::u16string name = dir.wide("a.bin");
  const VyxIOFuncs& t = WideTable();
  ASSERT_EQ(t.kind, VYX_IO_WIDE);
  // The built-in tables leave these two entries null, so a caller has to test them before a call.
  EXPECT_EQ(t.GetBlock, nullptr);
  EXPECT_EQ(t.FindFirst, nullptr);
  const int32_t h = t.Creat(name.c_str(), 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.Write(h, "0123456789", 10), 0) << "a write answers 0, not the count";
  // The order matters, as method 1 counts from where the seek before it ended: 4, then +2 gives 6,
  // then -3 gives 3. Method 2 counts from the end, so -4 in ten bytes gives 6. The last seek goes
  // past the end to 20, and the contents checked below show that this does not lengthen the file.
  const struct {
    int32_t distance, method, position;
  } seeks[] = {{0, 0, 0}, {4, 0, 4}, {2, 1, 6}, {-3, 1, 3}, {0, 2, 10}, {-4, 2, 6}, {20, 0, 20}};
  for (const auto& s : seeks) EXPECT_EQ(t.Seek(h, s.distance, s.method), s.position) << s.distance << " " << s.method;
  // The position is 20 here, so -30 would lead to -10.
  EXPECT_EQ(t.Seek(h, -30, 1), VYX_ERR_SEEK) << "before the start of the file";
  ASSERT_EQ(t.Seek(h, 6, 0), 6);
  char buffer[8] = {};
  // Four bytes are left from position 6, so a read of 8 comes back short. At the end a read
  // answers 0, which is not an error.
  EXPECT_EQ(t.Read(h, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(t.Read(h, buffer, 8), 0);
  EXPECT_EQ(t.Close(h), 0);
  // A closed handle, 0 and -1 all get the same answer; a valid handle is above 0.
  EXPECT_EQ(t.Close(h), VYX_ERR_BADHANDLE);
  EXPECT_EQ(t.Read(h, buffer, 1), VYX_ERR_BADHANDLE);
  EXPECT_EQ(t.Write(0, buffer, 1), VYX_ERR_BADHANDLE);
  EXPECT_EQ(t.Seek(-1, 0, 0), VYX_ERR_BADHANDLE);
  EXPECT_EQ(contents(dir.path + "/a.bin"), "0123456789");
  EXPECT_EQ(t.Unlink(name.c_str(), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/a.bin"));
  EXPECT_EQ(t.Unlink(name.c_str(), 0), VYX_ERR_NOTFOUND);
  EXPECT_EQ(OpenRecordCount(), 0);
}

TEST(BuiltInFiles, CreateFlags) {
  TempDir dir;
  const VyxIOFuncs& t = WideTable();
  const std::string file = dir.path + "/c.bin";
  const std::u16string name = dir.wide("c.bin");
  put(file, "old contents");
  // Without 0x8000 an existing file is truncated.
  int32_t h = t.Creat(name.c_str(), 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.Close(h), 0);
  EXPECT_EQ(contents(file), "");
  // With 0x8000 an existing file fails the create and keeps its data.
  put(file, "keep");
  // The ErrorMap cases show that system error 80, for a file that exists, has no mapping; the
  // answer here is the create code. A missing folder, further down, does get a mapped code.
  EXPECT_EQ(t.Creat(name.c_str(), 0, 0, 0, VYX_IO_CREATE_NEW), VYX_ERR_CREATE);
  EXPECT_EQ(contents(file), "keep");
  h = t.Creat(dir.wide("new.bin").c_str(), 0, 0, 0, VYX_IO_CREATE_NEW);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.Close(h), 0);
  // Bit 0: a read-only file and a handle that only reads.
  h = t.Creat(dir.wide("ro.bin").c_str(), 0, 0, 0, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.Write(h, "x", 1), VYX_ERR_ACCESS);
  EXPECT_EQ(t.Close(h), 0);
  EXPECT_EQ(GetFileAttributesW(dir.wide("ro.bin").c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(t.Creat(dir.wide("no/such/folder.bin").c_str(), 0, 0, 0, 0), VYX_ERR_NOTFOUND);
  EXPECT_EQ(OpenRecordCount(), 0);
}

TEST(BuiltInFiles, OpenModesReopenForWritingAtTheSamePosition) {
  TempDir dir;
  const VyxIOFuncs& t = WideTable();
  const std::string file = dir.path + "/o.bin";
  const std::u16string name = dir.wide("o.bin");
  struct Case {
    int32_t mode;
    int32_t writeResult;
    std::string after;
  };
  // Each case reads three bytes of "abcdef" and then writes "XY", so a write that works turns "de"
  // into "XY" and leaves the "f".
  const Case cases[] = {
      {0x00, VYX_ERR_ACCESS, "abcdef"},  // read only: the write is refused
      {0x02, 0, "abcXYf"},               // read and write
      {0x03, 0, "abcXYf"},
      {0x22, 0, "abcXYf"},  // others may read
      {0x12, 0, "abcXYf"},  // no sharing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Written anew for each case, because the case before may have changed it.
    put(file, "abcdef");
    const int32_t h = t.Open(name.c_str(), 0, 0, 0, c.mode);
    ASSERT_GT(h, 0);
    char buffer[3];
    // Moves the position to 3, so the reopen on the first write has a position to keep.
    ASSERT_EQ(t.Read(h, buffer, 3), 3);
    EXPECT_EQ(t.Write(h, "XY", 2), c.writeResult);
    if (c.writeResult == 0) {
      // A seek of 0 from the current position reports it without moving: 3 read and 2 written make
      // 5.
      EXPECT_EQ(t.Seek(h, 0, 1), 5) << "the position survives the reopen";
    }
    EXPECT_EQ(t.Close(h), 0);
    EXPECT_EQ(contents(file), c.after);
  }
  // Write only: the handle writes after the reopen.
  put(file, "abcdef");
  // No read comes first in this mode, so the write lands on the first byte.
  const int32_t h = t.Open(name.c_str(), 0, 0, 0, 0x01);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.Write(h, "Z", 1), 0);
  EXPECT_EQ(t.Close(h), 0);
  EXPECT_EQ(contents(file), "Zbcdef");
}

TEST(BuiltInFiles, ReopenForWritingFallsBackToReading) {
  TempDir dir;
  const VyxIOFuncs& t = WideTable();
  const std::string file = dir.path + "/ro.bin";
  const std::u16string name = dir.wide("ro.bin");
  put(file, "locked data");
  // The attribute lets the first open succeed, since that one only reads, and makes the reopen on
  // the first write fail.
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  const int32_t h = t.Open(name.c_str(), 0, 0, 0, 0x02);
  ASSERT_GT(h, 0) << "the first open only reads";
  char buffer[6] = {};
  ASSERT_EQ(t.Read(h, buffer, 6), 6);
  // A failed reopen answers VYX_ERR_WRITE, while a handle opened with mode 0 answers
  // VYX_ERR_ACCESS.
  EXPECT_EQ(t.Write(h, "x", 1), VYX_ERR_WRITE);
  // The handle still reads, from where it was.
  ASSERT_EQ(t.Read(h, buffer, 5), 5);
  // The first read took "locked", so " data" shows that the handle came back at position 6 and not
  // at the start.
  EXPECT_EQ(std::string(buffer, 5), " data");
  EXPECT_EQ(t.Close(h), 0);
  EXPECT_EQ(contents(file), "locked data");
  EXPECT_EQ(OpenRecordCount(), 0);
}

TEST(BuiltInFiles, NamesThatDoNotOpen) {
  inettest::UseNoProxy();
  TempDir dir;
  const VyxIOFuncs& t = WideTable();
  // 300 characters are more than the 260 of MAX_PATH.
  const std::u16string longName = dir.wide(std::string(300, 'n'));
  // The URLs name port 1 of the local machine, where no server is expected, so they fail without
  // reaching the network.
  const std::u16string cases[] = {
      dir.wide("missing.bin"),
      u"http://127.0.0.1:1/image.tif",  // a URL that does not open is tried as a file
      u"HTTPS://127.0.0.1:1/image.tif",
      u"ftp://127.0.0.1:1/image.tif",
      u"zz:unknown-scheme.tif",
      u"MEM:not-a-memory-name",  // the prefix is compared with case
      longName,
      u"",
  };
  for (const std::u16string& name : cases) {
    SCOPED_TRACE(win32::toUtf8(name));
    // Open gives one code for each of these failures, whether the name is empty, too long, missing
    // or of an unknown scheme. Create is more exact: below, a null name is VYX_ERR_PARAM and the
    // long one VYX_ERR_SYSTEM.
    EXPECT_EQ(t.Open(name.c_str(), 0, 0, 0, 0), VYX_ERR_OPEN);
  }
  EXPECT_EQ(t.Open(nullptr, 0, 0, 0, 0), VYX_ERR_OPEN);
  // A location text asks for a URL too; where that does not open, the name is a file.
  put(dir.path + "/here.bin", "here");
  const std::u16string here = dir.wide("here.bin");
  // The location travels as an address in an integer. Its characters are as wide as the table's
  // names: char16_t here, and char where the narrow table is tested.
  const int32_t h = t.Open(here.c_str(), 0, 0, reinterpret_cast<intptr_t>(u"http://127.0.0.1:1/"), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.Close(h), 0);
  // The over-long name is refused by create and delete as well.
  EXPECT_EQ(t.Creat(longName.c_str(), 0, 0, 0, 0), VYX_ERR_SYSTEM);
  EXPECT_EQ(t.Creat(nullptr, 0, 0, 0, 0), VYX_ERR_PARAM);
  EXPECT_EQ(OpenRecordCount(), 0);
}

TEST(BuiltInFiles, FileUrlsOpenTheFile) {
  TempDir dir;
  put(dir.path + "/u.bin", "url");
  const std::u16string name = u"FILE://" + dir.wide("u.bin");
  const int32_t h = WideTable().Open(name.c_str(), 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  char buffer[3];
  EXPECT_EQ(WideTable().Read(h, buffer, 3), 3);
  EXPECT_EQ(WideTable().Close(h), 0);
}

TEST(BuiltInFiles, NarrowAndWideNamesAreTheSameFiles) {
  TempDir dir;
  const VyxIOFuncs& n = NarrowTable();
  ASSERT_EQ(n.kind, VYX_IO_NARROW);
  // Calls that take a handle and no name are shared by the two tables, so a file opened through
  // one can be closed through the other.
  EXPECT_EQ(n.Close, WideTable().Close);
  EXPECT_EQ(n.Read, WideTable().Read);
  // The umlaut, the sharp s and the euro sign take several bytes in UTF-8, so a narrow name
  // treated as single-byte text would not match the file that `contents` opens.
  const std::string file = dir.path + "/Grüße €.bin";
  int32_t h = n.Creat(file.c_str(), 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  ASSERT_EQ(n.Write(h, "umlaut", 6), 0);
  ASSERT_EQ(n.Close(h), 0);
  EXPECT_EQ(contents(file), "umlaut");
  const std::u16string wide = win32::toUtf16(file);
  h = WideTable().Open(wide.c_str(), 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(WideTable().Close(h), 0);
  h = n.Open(file.c_str(), 0, 0, reinterpret_cast<intptr_t>(""), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(n.Close(h), 0);
  EXPECT_EQ(n.Unlink(file.c_str(), 0), 0);
  EXPECT_EQ(n.Open(file.c_str(), 0, 0, 0, 0), VYX_ERR_OPEN);
}

TEST(BuiltInFiles, MemoryNamesGoToTheMemoryFileLibrary) {
  const VyxIOFuncs& t = WideTable();
  const int32_t h = t.Creat(u"mem:layer/page.tif", 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  const std::string data(10000, 'q');
  ASSERT_EQ(t.Write(h, data.data(), 10000), 0);
  EXPECT_EQ(t.Seek(h, 0, 2), 10000);
  // The sign is the reverse of a disk file's: +100 from the end of 10000 bytes gives 9900, where a
  // disk file needs a negative distance.
  EXPECT_EQ(t.Seek(h, 100, 2), 9900) << "the memory library counts back from the end";
  EXPECT_EQ(t.Seek(h, 9990, 0), 9990);
  char buffer[20];
  EXPECT_EQ(t.Read(h, buffer, 20), 10);
  EXPECT_EQ(t.Close(h), 0);
  // The file lives in memory: nothing on disk, and the library sees it.
  HMODULE memfile = GetModuleHandleA("memfile");
  ASSERT_NE(memfile, nullptr);
  typedef int32_t (*OpenW)(const char16_t*, int32_t, int32_t, intptr_t, int32_t);
  auto open = reinterpret_cast<OpenW>(GetProcAddress(memfile, "VyxRamOpenW"));
  const int32_t direct = open(u"mem:layer/page.tif", 0, 0, 0, 0);
  EXPECT_GT(direct, 0);
  typedef int32_t (*Close)(int32_t);
  // This handle came from the library itself and not from the table, so the library's own close
  // has to take it.
  reinterpret_cast<Close>(GetProcAddress(memfile, "VyxRamClose"))(direct);
  // Closing does not discard a memory file. It can be opened again until Unlink removes it, after
  // which the name is unknown.
  const int32_t again = t.Open(u"mem:layer/page.tif", 0, 0, 0, 0x02);
  ASSERT_GT(again, 0);
  EXPECT_EQ(t.Read(again, buffer, 20), 20);
  EXPECT_EQ(t.Close(again), 0);
  EXPECT_EQ(t.Unlink(u"mem:layer/page.tif", 0), 0);
  EXPECT_EQ(t.Open(u"mem:layer/page.tif", 0, 0, 0, 0), VYX_ERR_OPEN);
  EXPECT_EQ(t.Unlink(u"mem:layer/page.tif", 0), VYX_ERR_NOTFOUND);
  // The narrow table reaches the same library.
  const int32_t n = NarrowTable().Creat("mem:layer/narrow", 0, 0, 0, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(NarrowTable().Close(n), 0);
  EXPECT_EQ(NarrowTable().Unlink("mem:layer/narrow", 0), 0);
  EXPECT_EQ(OpenRecordCount(), 0);
}

TEST(BuiltInFiles, DocumentTableCallsConvertNames) {
  TempDir dir;
  const std::u16string name = dir.wide("Grüße.bin");
  // The same wide name goes to both tables, so for the narrow one the IO helpers have to convert
  // it.
  for (const VyxIOFuncs* t : {&WideTable(), &NarrowTable()}) {
    SCOPED_TRACE(t->kind);
    const int32_t h = IOCreat(*t, name, 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(t->Close(h), 0);
    const int32_t o = IOOpen(*t, name, 0, 0, 0, 0);
    ASSERT_GT(o, 0);
    EXPECT_EQ(t->Close(o), 0);
    EXPECT_EQ(IOUnlink(*t, name), 0);
    EXPECT_EQ(IOUnlink(*t, name), VYX_ERR_NOTFOUND);
  }
  // A table with a kind but no functions must give an error code and not a call through a null
  // pointer.
  VyxIOFuncs empty{};
  empty.kind = VYX_IO_WIDE;
  EXPECT_EQ(IOOpen(empty, name, 0, 0, 0, 0), VYX_ERR_NOFUNCTION);
}

// Owns the set and frees it at the end of the test. `add` hands its item to the set and returns it
// only so that a value can be written, so tests do not destroy it.
struct TagSet {
  VyxtTagSet* set = nullptr;
  TagSet() { EXPECT_EQ(VyxtSetCreate(&set), 0); }
  ~TagSet() { VyxtSetFree(set); }
  VyxtItem* add(int32_t tag, int32_t type) {
    VyxtItem* item = VyxtItemCreate(tag, type, 0);
    VyxtSetAdd(set, item);
    return item;
  }
  void setLong(int32_t tag, int32_t value) { VyxtItemSetLong(add(tag, VYXT_LONG), value); }
};

// Turns a throw into a value that can be compared: the code of a VyxException, or 0 when nothing
// is thrown. Other exceptions pass through and fail the test.
int32_t thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const VyxException& e) {
    return e.code();
  }
  return 0;
}

TEST(TagReaders, OpenTagsNarrowAndWide) {
  TagSet s;
  VyxtItem* name = s.add(TAG_DOCFILENAME, VYXT_ASCII);
  // Seven bytes: two for the umlaut in UTF-8, four for ".tif" and one for the closing NUL.
  ASSERT_EQ(VyxtItemWrite(name, 0, VYXT_ASCII, 7, "Ä.tif"), 0);
  EXPECT_EQ(thrown([&] { ReadOpenTags(s.set); }), VYX_ERR_BADTAG) << "2311 missing";
  s.setLong(TAG_DOCOPENMODE, 0x30000);
  s.setLong(TAG_DOCTYPECODE, 0x56595856);
  // The tag holds only the address, and ReadOpenTags hands the same address back, so the text has
  // to outlive both.
  static const char16_t base[] = u"http://host/";
  VyxtItemSetAddress(s.add(TAG_DOCLOCATION, VYXT_LONG), reinterpret_cast<intptr_t>(base));
  EXPECT_EQ(thrown([&] { ReadOpenTags(s.set); }), VYX_ERR_BADTAG) << "2314 missing";
  s.setLong(TAG_DOCFLAGS, 0x10002);
  OpenTags t = ReadOpenTags(s.set);
  EXPECT_EQ(t.name, u"Ä.tif");
  EXPECT_EQ(t.openMode, 0x30000);
  EXPECT_EQ(t.typeCode, 0x56595856);
  EXPECT_EQ(t.location, reinterpret_cast<intptr_t>(base));
  EXPECT_EQ(t.flags, 0x10002);
  // The same item now takes a wide text, and its last character before the extension has no place
  // in a single-byte code page, so it must come back without a narrow step.
  ASSERT_EQ(VyxtTagUnicodeSet(name, u"mem:wide \u263A.tif", -1), 0);
  EXPECT_EQ(ReadTagFileName(s.set), u"mem:wide \u263A.tif");
  ASSERT_EQ(VyxtSetRemove(s.set, TAG_DOCFILENAME), 0);
  EXPECT_EQ(thrown([&] { ReadTagFileName(s.set); }), VYX_ERR_BADTAG);
  // A tag without a value throws the tag library's error.
  s.add(2400, VYXT_LONG);
  // The tag exists but has no value, which is told apart from a tag that is absent, VYX_ERR_BADTAG
  // on the next line.
  EXPECT_EQ(thrown([&] { ReadTagLong(s.set, 2400); }), VYX_ERR_PARAM);
  EXPECT_EQ(thrown([&] { ReadTagLong(s.set, 2401); }), VYX_ERR_BADTAG);
}

TEST(Helpers, ConversionsAndCountedBlocks) {
  char* narrow = WideToAnsi(u"Grüße");
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "Grüße");
  char16_t* wide = AnsiToWide(narrow);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"Grüße");
  // The caller owns converted strings and releases them here; blocks of AllocLocked, below, go
  // back the same way.
  EXPECT_EQ(FreeConverted(narrow), 0);
  EXPECT_EQ(FreeConverted(wide), 0);
  EXPECT_EQ(WideToAnsi(nullptr), nullptr);
  EXPECT_EQ(Narrow(u"€"), "€");
  EXPECT_EQ(Wide("€"), u"€");
  // Compared as a difference, since blocks may already be counted when this test starts.
  const int32_t before = CountedBlocks();
  auto* zero = static_cast<uint8_t*>(AllocCounted(64, 1));
  void* plain = AllocCounted(16, 0);
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(CountedBlocks(), before + 2);
  // Only the block asked for with 1 is promised to be zero; the contents of the other are not
  // checked.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zero[i], 0);
  EXPECT_EQ(FreeCounted(zero), 0);
  EXPECT_EQ(FreeCounted(plain), 0);
  EXPECT_EQ(CountedBlocks(), before);
  auto* locked = static_cast<uint8_t*>(AllocLocked(32, 1));
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked[31], 0);
  EXPECT_EQ(FreeConverted(locked), 0);
  EXPECT_EQ(LocalisedText("Can't load file driver"), "Can't load file driver");
  EXPECT_EQ(LocalisedName("TIFF (*.TIF)"), "TIFF (*.TIF)");
}

TEST(TagLibraryVersion, CasesOfTheCheck) {
  struct Case {
    int32_t major, minor;
    int32_t result;
    const char* third;  // the third line of the message, or null without one
  };
  // The major number decides first: 52.0 passes although 0 is below 180, and 50.999 fails although
  // 999 is above it. Version 0.0 means no version information and is refused, while a minor of -1
  // means unknown and passes without a message.
  const Case cases[] = {
      {51, 179, VYX_ERR_TAGLIBVERSION, "The loaded version of VYXTIFF is version 51.179."},
      {51, 180, 0, nullptr},
      {51, 181, 0, nullptr},
      {52, 0, 0, nullptr},
      {50, 999, VYX_ERR_TAGLIBVERSION, "The loaded version of VYXTIFF is version 50.999."},
      {0, 0, VYX_ERR_TAGLIBVERSION, "The loaded version of VYXTIFF has no version information."},
      {0, -1, 0, nullptr},  // the version cannot be known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    // The record adds up over calls, so it is emptied for each case to let the count of one box
    // hold.
    win32::resetMessageBoxes();
    EXPECT_EQ(JudgeTagLibraryVersion(c.major, c.minor, "Portable Network Graphics (*.PNG)"), c.result);
    const auto boxes = win32::messageBoxTranscript();
    if (!c.third) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Can't load file driver");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, std::string("Couldn't load file driver for Portable Network Graphics (*.PNG) files.\n"
                                         "It requires a VYXTIFF library of version 51.180 or newer.\n") +
                                 c.third + "\nYou may receive this warning for other file drivers also.");
  }
  win32::resetMessageBoxes();
}

TEST(TagLibraryVersion, TheLoadedTagLibraryPasses) {
  int32_t major = -1, minor = -1;
  ReadModuleVersion("rttags.dll", &major, &minor);
  EXPECT_EQ(major, 51);
  EXPECT_EQ(minor, 180);
  // A module without a version record cannot be judged: it passes.
  ASSERT_NE(LoadLibraryA("rtdispatch"), nullptr);
  ReadModuleVersion("rtdispatch", &major, &minor);
  // The call before left 180 here, so -1 was set by this one. It is the unknown version that the
  // check above lets pass.
  EXPECT_EQ(minor, -1);
  ReadModuleVersion("no-such-module", &major, &minor);
  EXPECT_EQ(minor, -1);
  win32::resetMessageBoxes();
  EXPECT_EQ(CheckTagLibraryVersion("TIFF (*.TIF)"), 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
}

}  // namespace
