// Allocation, files and folders, texts and numbers of the dispatch runtime.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "qorb/rtdispatch.h"
#include "tempdir.h"
#include "win32/utf.h"

namespace {

// Runs the same checks over both allocator pairs by swapping the function pointers, so a rule
// added here must hold for each pair.
TEST(Allocation, BlocksAreClearedAndFreedOnlyByTheirOwnPair) {
  struct Pair {
    void* (*alloc)(size_t, uint32_t);
    int32_t (*release)(void*);
    // The release function of the opposite pair, which has to refuse the block without freeing it.
    int32_t (*other)(void*);
  } pairs[] = {{VyxdAlloc, VyxdFree, VyxdFree2}, {VyxdAlloc2, VyxdFree2, VyxdFree}};
  for (const auto& p : pairs) {
    for (uint32_t flags : {0u, 1u}) {
      auto* block = static_cast<unsigned char*>(p.alloc(1000, flags));
      ASSERT_NE(block, nullptr);
      // ASSERT stops at the first byte that isn't zero instead of reporting up to 1000 failures.
      // Clearing is expected with flags 0 as well as 1.
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], 0) << i;
      EXPECT_EQ(p.other(block), VYX_ERR_PARAM);  // refused: still ours
      block[999] = 1;                             // and still usable
      EXPECT_EQ(p.release(block), 0);
    }
    // A request for zero bytes still returns a block, and it has to be released like one of any
    // other size. Releasing null succeeds.
    void* empty = p.alloc(0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(p.release(empty), 0);
    EXPECT_EQ(p.release(nullptr), 0);
    // An address that came from neither pair must be answered with an error code, not passed on to
    // the heap.
    int onStack = 0;
    EXPECT_EQ(p.release(&onStack), VYX_ERR_PARAM);
  }
}

TEST(Allocation, ResizeKeepsTheBytesAndClearsWhatIsAdded) {
  auto* block = static_cast<char*>(VyxdAlloc2(4, 1));
  std::memcpy(block, "abcd", 4);
  // The result replaces the old pointer because a resize may move the block. Growing from 4 to
  // 4096 bytes leaves 4092 new bytes that must read as zero.
  block = static_cast<char*>(VyxdReAlloc2(block, 4096, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 4), "abcd");
  for (int i = 4; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  block = static_cast<char*>(VyxdReAlloc2(block, 2, 0));
  EXPECT_EQ(std::string(block, 2), "ab");
  void* first = VyxdAlloc(8, 0);
  // The refusal leaves this block allocated, so the VyxdFree below must still succeed.
  EXPECT_EQ(VyxdReAlloc2(first, 16, 0), nullptr);  // not a block of this pair
  EXPECT_EQ(VyxdFree(first), 0);
  EXPECT_EQ(VyxdFree2(block), 0);
  // A null block turns the resize into a plain allocation, owned by the second pair.
  void* fresh = VyxdReAlloc2(nullptr, 8, 0);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(VyxdFree2(fresh), 0);
}

TEST(Allocation, TheTestSwitchFailsTheNthAllocationOnce) {
  // The third allocation from now fails, whichever pair makes it; the ones
  // before and after it succeed.
  VyxdTestFailAlloc(3);
  // This is the first counted allocation and the next line the second, so the count of 3 runs out
  // on the VyxdAlloc after them.
  void* a = VyxdAlloc(8, 1);
  void* b = VyxdAlloc2(8, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(VyxdAlloc(8, 1), nullptr);
  void* c = VyxdAlloc(8, 1);
  EXPECT_NE(c, nullptr);
  // A growing resize counts; the block stays as it was when it fails.
  VyxdTestFailAlloc(1);
  // The null result isn't stored in b, which still points to the live old block that the next call
  // resizes.
  EXPECT_EQ(VyxdReAlloc2(b, 64, 0), nullptr);
  void* grown = VyxdReAlloc2(b, 64, 0);
  ASSERT_NE(grown, nullptr);
  // 0 clears an armed switch.
  VyxdTestFailAlloc(1);
  VyxdTestFailAlloc(0);
  void* d = VyxdAlloc2(8, 0);
  EXPECT_NE(d, nullptr);
  // b is missing from both lists because the successful resize took it over as grown.
  for (void* block : {a, c}) EXPECT_EQ(VyxdFree(block), 0);
  for (void* block : {grown, d}) EXPECT_EQ(VyxdFree2(block), 0);
}

class Files : public ::testing::Test {
 protected:
  // Must stay declared before dir: members are initialised in declaration order, and dir copies
  // its path.
  TempDir temp;
  const std::string dir = temp.path;
};

TEST_F(Files, ReadsAFileByAWideNameWithEitherSeparator) {
  const std::string path = dir + "/list.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below.
  std::ofstream(path) << "first\r\nsecond\r\n";
  std::string windowsStyle = path;
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  for (const std::string& name : {path, windowsStyle}) {
    const std::u16string wide = win32::toUtf16(name);
    const int32_t file = VyxdFileOpenW(wide.c_str(), 0, 0, 0, 0);
    ASSERT_GT(file, 0) << name;
    // Smaller than the 15 bytes in the file, so the loop needs more than one read and the position
    // must advance between them.
    char buffer[8];
    std::string got;
    int32_t n;
    while ((n = VyxdFileRead(file, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    // A negative error code would end the loop too; only 0 means the end of the file.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "first\r\nsecond\r\n");
    EXPECT_EQ(VyxdFileClose(file), 0);
    EXPECT_EQ(VyxdFileClose(file), VYX_ERR_BADHANDLE);
    EXPECT_EQ(VyxdFileRead(file, buffer, 1), VYX_ERR_BADHANDLE);
  }
  const std::u16string missing = win32::toUtf16(dir + "/none.txt");
  EXPECT_EQ(VyxdFileOpenW(missing.c_str(), 0, 0, 0, 0), VYX_ERR_OPEN);
  const std::u16string folder = win32::toUtf16(dir);
  EXPECT_EQ(VyxdFileOpenW(folder.c_str(), 0, 0, 0, 0), VYX_ERR_OPEN);

  const std::u16string wide = win32::toUtf16(path);
  // Deletion comes last because both passes of the loop above need the file.
  EXPECT_EQ(VyxdFileDeleteW(wide.c_str(), 0), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(VyxdFileDeleteW(wide.c_str(), 0), VYX_ERR_NOTFOUND);
}

TEST_F(Files, CreatesFoldersAndFindsEntries) {
  const std::string sub = dir + "/Scans";
  EXPECT_EQ(VyxdCreateDirectory(sub.c_str(), 0), 0);
  EXPECT_EQ(VyxdCreateDirectory(sub.c_str(), 0), VYX_ERR_CREATE);
  EXPECT_EQ(VyxdCreateDirectory((dir + "/no/such/parent").c_str(), 0), VYX_ERR_CREATE);
  std::ofstream(dir + "/page0001.tif") << "12345";

  struct Case {
    std::string path;
    uint32_t mask;
    int32_t result;
    uint8_t attributes;
    const char* name;
  } cases[] = {
      {sub, VYX_ATTR_DIRECTORY, 0, VYX_ATTR_DIRECTORY, "Scans"},
      {sub, 0, VYX_ERR_NOTFOUND, 0, ""},                       // folders only when asked for
      {dir + "\\scans", VYX_ATTR_DIRECTORY, 0, VYX_ATTR_DIRECTORY, "Scans"},  // any case, either separator
      {dir + "/page*.TIF", 0, 0, VYX_ATTR_ARCHIVE, "page0001.tif"},
      {dir + "/page????.tif", VYX_ATTR_DIRECTORY, 0, VYX_ATTR_ARCHIVE, "page0001.tif"},
      {dir + "/*.jpg", VYX_ATTR_DIRECTORY, VYX_ERR_NOTFOUND, 0, ""},
      {dir + "/missing/x", VYX_ATTR_DIRECTORY, VYX_ERR_NOTFOUND, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    VyxFindRecord record;
    // The filler makes the failing cases meaningful: zero attributes and an empty name can only
    // appear if the call wrote them.
    std::memset(&record, 0xEE, sizeof record);
    EXPECT_EQ(VyxdFindFirst(c.path.c_str(), c.mask, &record), c.result);
    EXPECT_EQ(record.attributes, c.attributes);
    EXPECT_STREQ(record.name, c.name);
    // Also runs after a failed search, where ending it must still return 0.
    EXPECT_EQ(VyxdFindEnd(&record), 0);
  }
  VyxFindRecord record;
  ASSERT_EQ(VyxdFindFirst((dir + "/page0001.tif").c_str(), 0, &record), 0);
  EXPECT_EQ(record.size, 5u);
  // Pins the attribute byte to offset 21, so a change in the record's layout fails here.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&record)[21], VYX_ATTR_ARCHIVE);
}

TEST(Texts, NarrowAndWideConversionsRoundTrip) {
  // The last text mixes UTF-8 sequences of one, two and three bytes: 9 bytes become 6 UTF-16
  // units.
  for (const char* text : {"", "scan", "caf\xC3\xA9 \xE2\x82\xAC"}) {
    char16_t* wide = VyxdToWide(text);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), win32::toUtf16(text));
    char* narrow = VyxdToNarrow(wide);
    EXPECT_STREQ(narrow, text);
    EXPECT_EQ(VyxdFreeWide(wide), 0);
    EXPECT_EQ(VyxdFreeNarrow(narrow), 0);
  }
  EXPECT_EQ(VyxdToWide(nullptr), nullptr);
  EXPECT_EQ(VyxdToNarrow(nullptr), nullptr);
}

TEST(Texts, NumbersToAndFromText) {
  struct Out {
    int32_t value;
    // The minimum number of digits, not counting the sign: -5 with 3 gives "-005", while 12345
    // with 3 is not cut.
    int32_t digits;
    const char* text;
  } outs[] = {{0, 0, "0"}, {7, 4, "0007"}, {12345, 3, "12345"}, {-5, 3, "-005"},
              {INT32_MIN, 1, "-2147483648"}, {INT32_MAX, 0, "2147483647"}};
  for (const auto& o : outs) {
    char buffer[32];
    char* end = VyxdNumberText(buffer, o.value, o.digits);
    EXPECT_STREQ(buffer, o.text);
    // The returned pointer is at the terminator, so a caller can append there.
    EXPECT_EQ(end, buffer + std::strlen(o.text));
    EXPECT_EQ(*end, '\0');
  }
  struct In {
    const char* text;
    int32_t value;
    // Negative input gives 0 here and too large input UINT32_MAX. 4294967295 just fits, while the
    // signed reading of it stops at INT32_MAX.
    uint32_t unsignedValue;
  } ins[] = {{"42", 42, 42}, {"  -17x", -17, 0}, {"+8", 8, 8}, {"", 0, 0}, {"abc", 0, 0},
             {"99999999999", INT32_MAX, UINT32_MAX}, {"-99999999999", INT32_MIN, 0}, {"4294967295", INT32_MAX, UINT32_MAX}};
  for (const auto& i : ins) {
    EXPECT_EQ(VyxdTextToLong(i.text), i.value) << i.text;
    EXPECT_EQ(VyxdTextToULong(i.text), i.unsignedValue) << i.text;
  }
  struct Hex {
    const char* text;
    // Four hex digits are needed and later characters are ignored, so "12345" gives 0x1234 but
    // "12" is an error.
    int32_t value;
  } hexes[] = {{"0000", 0}, {"00ff", 255}, {"FFFF", 65535}, {"1a2B", 0x1A2B}, {"12345", 0x1234},
               {"12", VYX_ERR_PARAM}, {"12g4", VYX_ERR_PARAM}, {"", VYX_ERR_PARAM}};
  for (const auto& h : hexes) EXPECT_EQ(VyxdHexToNumber(h.text), h.value) << h.text;
}

TEST(Texts, ByteInversionInvertsEveryByte) {
  unsigned char bytes[] = {0x00, 0xFF, 0x0F, 0xA5};
  EXPECT_EQ(VyxdInvertBytes(bytes, sizeof bytes), 0);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0xF0);
  EXPECT_EQ(bytes[3], 0x5A);
  // A second inversion restores the first two bytes; bytes[3] stays 0x5A because it lies beyond
  // the given length.
  EXPECT_EQ(VyxdInvertBytes(bytes, 2), 0);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[3], 0x5A);
  EXPECT_EQ(VyxdInvertBytes(nullptr, 4), VYX_ERR_PARAM);
  EXPECT_EQ(VyxdInvertBytes(bytes, -1), VYX_ERR_PARAM);
  EXPECT_EQ(VyxdModuleNotice(0, 0, 0), 0);
}

}  // namespace
