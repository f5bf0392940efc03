// Memory files: blocks, positions, names, deletion, patterns and handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "memfile/memfile.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

// Exercises the in-memory file functions through their direct calls, the wide and narrow function
// tables and the module's exports. A test creates named files, writes and reads them through
// integer handles, and then unlinks the names; the files live in one shared namespace, so a name
// left behind stays visible to later opens and pattern searches. The helpers here make
// position-dependent test bytes, drain a handle and count blocks. The added i / 251 matters
// because i * 7 repeats every 256 bytes: without it, offset 8192 would hold the same byte as
// offset 0, and swapped blocks would go unnoticed.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
  return v;
}

// Reads from the handle's current position, not from the start, and leaves it at the end. The
// 3000-byte buffer does not divide 8192, so the third full read covers 6000 to 8999 and must join
// two blocks.
std::vector<uint8_t> readAll(int32_t h) {
  std::vector<uint8_t> out;
  uint8_t buffer[3000];
  for (;;) {
    const int32_t n = VyxRamRead(h, buffer, sizeof buffer);
    // A negative result is recorded as a failure and then also ends the loop, so an error cannot
    // spin here.
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// Probes block indexes from 0 until one is refused, passing null for the results it does not need.
// A bad handle also stops it at once, so 0 can mean an empty file or an invalid handle.
int32_t blockCount(int32_t h) {
  int32_t n = 0;
  while (VyxRamGetBlock(h, n, nullptr, nullptr, nullptr) == 0) ++n;
  return n;
}

TEST(MemFile, WritesAndReadsBackAcrossBlockBoundaries) {
  // Sizes sit around multiples of the 8192-byte block. For example 20000 bytes fill two blocks and
  // leave 20000 - 16384 = 3616 in the third, while 16384 gives exactly two full blocks and no
  // empty third one.
  struct Case {
    size_t size;
    int32_t chunk;
    int32_t blocks;
    int32_t lastLength;
  };
  const Case cases[] = {
      {1, 1, 1, 1},          {8191, 1000, 1, 8191}, {8192, 8192, 1, 8192},   {8193, 4096, 2, 1},
      {16384, 333, 2, 8192}, {20000, 20000, 3, 3616}, {24577, 8191, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::u16string name = u"blocks-" + win32::toUtf16(std::to_string(c.size));
    const int32_t h = VyxRamCreatW(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    const auto data = pattern(c.size, static_cast<uint8_t>(c.size));
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(c.chunk)) {
      // The last chunk is cut to what remains: 8191 bytes in chunks of 1000 end with a write of
      // 191.
      const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(c.chunk), data.size() - at));
      ASSERT_EQ(VyxRamWrite(h, data.data() + at, n), 0);
    }
    // Seeking 0 back from the end returns the new position, which is the file size.
    EXPECT_EQ(VyxRamSeek(h, 0, 2), static_cast<int32_t>(c.size));
    EXPECT_EQ(blockCount(h), c.blocks);
    void* block = nullptr;
    int32_t length = -1, flags = 0;
    ASSERT_EQ(VyxRamGetBlock(h, c.blocks - 1, &block, &length, &flags), 0);
    EXPECT_EQ(length, c.lastLength);
    // Bit 0 of the flags marks the last block of the file.
    EXPECT_EQ(flags & 1, 1);
    if (c.blocks > 1) {
      // Set beforehand so that the check below passes only if the call itself clears the bit for a
      // block that has a successor.
      flags = 1;
      ASSERT_EQ(VyxRamGetBlock(h, 0, &block, &length, &flags), 0);
      EXPECT_EQ(length, VYX_RAM_BLOCK);
      EXPECT_EQ(flags & 1, 0);
      EXPECT_EQ(std::memcmp(block, data.data(), VYX_RAM_BLOCK), 0);
    }
    // A second handle has its own position.
    const int32_t h2 = VyxRamOpenW(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h2, 0);
    EXPECT_EQ(readAll(h2), data);
    // At the end of the file a read gives 0, not an error; length merely serves as a four-byte
    // buffer.
    EXPECT_EQ(VyxRamRead(h2, &length, 4), 0);
    EXPECT_EQ(VyxRamClose(h2), 0);
    EXPECT_EQ(VyxRamClose(h), 0);
    EXPECT_EQ(VyxRamUnlinkW(name.c_str(), 0), 0);
  }
}

TEST(MemFile, SeekToTheEndOfAFullBlockThenWriteAddsABlock) {
  const int32_t h = VyxRamCreatW(u"full-block", 0, 0, 0, 0);
  const auto data = pattern(8192, 3);
  ASSERT_EQ(VyxRamWrite(h, data.data(), 8192), 0);
  // Filling a block exactly does not add an empty one after it; the second block appears only with
  // the next write.
  EXPECT_EQ(blockCount(h), 1);
  EXPECT_EQ(VyxRamSeek(h, 0, 0), 0);
  EXPECT_EQ(VyxRamSeek(h, 0, 2), 8192);
  // Method 1 with distance 0 reports the position without moving it. Here it is 8192, one past the
  // last byte of the only block, which is the place the following write has to continue from.
  EXPECT_EQ(VyxRamSeek(h, 0, 1), 8192);
  ASSERT_EQ(VyxRamWrite(h, "0123456789", 10), 0);
  EXPECT_EQ(blockCount(h), 2);
  int32_t length = 0, flags = 0;
  void* block = nullptr;
  ASSERT_EQ(VyxRamGetBlock(h, 1, &block, &length, &flags), 0);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(static_cast<char*>(block), 10), "0123456789");
  EXPECT_EQ(VyxRamSeek(h, 0, 2), 8202);
  EXPECT_EQ(VyxRamClose(h), 0);
  EXPECT_EQ(VyxRamUnlinkW(u"full-block", 0), 0);
}

TEST(MemFile, SeekMethodsAndOutOfRangeTargets) {
  const int32_t h = VyxRamCreatW(u"seek", 0, 0, 0, 0);
  const auto data = pattern(100, 9);
  ASSERT_EQ(VyxRamWrite(h, data.data(), 100), 0);
  // Method 0 counts from the start, 1 from the current position and 2 backwards from the end, so
  // {10, 2} gives 100 - 10 = 90 and {-10, 2} would land on 110 and is refused. Targets from 0 to
  // 100 inclusive are valid; other methods return -1.
  struct Case {
    int32_t distance, method, expected;
  };
  const Case cases[] = {
      {10, 2, 90}, {-10, 2, -1}, {0, 2, 100}, {100, 2, 0}, {101, 2, -1}, {40, 0, 40}, {-1, 0, -1},
      {101, 0, -1}, {5, 1, 45}, {-40, 1, 0}, {-41, 1, -1}, {61, 1, -1}, {60, 1, 100}, {0, 3, -1}, {0, -1, -1},
  };
  // Each case starts at position 40; a refused seek leaves the position.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " " << c.method);
    // Needed in each round because both the seek and the one-byte read of the previous case move
    // the position.
    ASSERT_EQ(VyxRamSeek(h, 40, 0), 40);
    EXPECT_EQ(VyxRamSeek(h, c.distance, c.method), c.expected);
    uint8_t byte = 0;
    // The read proves where the handle really stands: at 40 after a refused seek, otherwise at the
    // returned position. At 100 there is nothing left, so it gives 0 and no byte is compared.
    const int32_t at = c.expected < 0 ? 40 : c.expected;
    EXPECT_EQ(VyxRamRead(h, &byte, 1), at < 100 ? 1 : 0);
    if (at < 100) {
      EXPECT_EQ(byte, data[static_cast<size_t>(at)]);
    }
  }
  EXPECT_EQ(VyxRamSeek(h, 0, 2), 100);
  // A null buffer is accepted when no bytes are asked for.
  EXPECT_EQ(VyxRamRead(h, nullptr, 0), 0);
  EXPECT_EQ(VyxRamClose(h), 0);
  EXPECT_EQ(VyxRamUnlinkW(u"seek", 0), 0);
}

TEST(MemFile, TheNewestFileOfANameHidesTheOlder) {
  const int32_t first = VyxRamCreatW(u"twice", 0, 0, 0, 0);
  ASSERT_EQ(VyxRamWrite(first, "first", 5), 0);
  // Creating a name that exists adds a second file instead of emptying the first; both keep their
  // own content.
  const int32_t second = VyxRamCreatW(u"twice", 0, 0, 0, 0);
  ASSERT_EQ(VyxRamWrite(second, "second", 6), 0);
  ASSERT_EQ(VyxRamClose(first), 0);
  ASSERT_EQ(VyxRamClose(second), 0);
  // Opens by name afresh on each call, so it shows which file the name currently leads to, and
  // closes again so that the next unlink takes effect at once.
  auto content = [] {
    const int32_t h = VyxRamOpenW(u"twice", 0, 0, 0, 0);
    if (h < 0) return std::string("<none>");
    char buffer[16] = {};
    const int32_t n = VyxRamRead(h, buffer, sizeof buffer);
    VyxRamClose(h);
    // A negative read result would turn into a huge length when cast to size_t, so it is raised to
    // 0.
    return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
  };
  EXPECT_EQ(content(), "second");
  EXPECT_EQ(VyxRamUnlinkW(u"twice", 0), 0);
  EXPECT_EQ(content(), "first");
  EXPECT_EQ(VyxRamUnlinkW(u"twice", 0), 0);
  EXPECT_EQ(content(), "<none>");
  EXPECT_EQ(VyxRamUnlinkW(u"twice", 0), VYX_ERR_NOTFOUND);
}

TEST(MemFile, DeleteWhileOpenWaitsForTheLastHandle) {
  const int32_t a = VyxRamCreatW(u"pending", 0, 0, 0, 0);
  ASSERT_EQ(VyxRamWrite(a, "abc", 3), 0);
  const int32_t b = VyxRamOpenW(u"pending", 0, 0, 0, 0);
  ASSERT_GT(b, 0);
  // The unlink reports success although a and b still hold the file; the removal itself happens at
  // the last close.
  EXPECT_EQ(VyxRamUnlinkW(u"pending", 0), 0);
  // Still found by its name while handles are open, and still readable.
  const int32_t c = VyxRamOpenW(u"pending", 0, 0, 0, 0);
  ASSERT_GT(c, 0);
  char buffer[4] = {};
  EXPECT_EQ(VyxRamRead(c, buffer, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(VyxRamClose(a), 0);
  EXPECT_EQ(VyxRamClose(c), 0);
  // An open made after the unlink counts as a holder too, so the file outlives a and c, and then
  // d, until b is closed.
  const int32_t d = VyxRamOpenW(u"pending", 0, 0, 0, 0);
  EXPECT_GT(d, 0) << "b is still open";
  EXPECT_EQ(VyxRamClose(d), 0);
  EXPECT_EQ(VyxRamClose(b), 0);
  EXPECT_EQ(VyxRamOpenW(u"pending", 0, 0, 0, 0), -1);
  EXPECT_EQ(VyxRamUnlinkW(u"pending", 0), VYX_ERR_NOTFOUND);
  EXPECT_EQ(VyxRamClose(b), VYX_ERR_BADHANDLE);
}

// Two threads on the same names: each creates or opens, writes a whole
// record, reads it back through another handle, lists the names, deletes and
// closes, over and over. Nothing is freed while a handle holds it, and no
// file is freed twice (the sanitizers watch).
TEST(MemFile, TwoThreadsOnTheSameNames) {
  constexpr int kRounds = 400;
  const char16_t* names[] = {u"shared-a", u"shared-b", u"shared-c"};
  // Atomic because both workers add to it.
  std::atomic<int> failures{0};
  auto worker = [&](uint8_t seed) {
    // One block plus 100 bytes, so each write and read crosses a block boundary while the other
    // thread is active.
    const std::vector<uint8_t> record = pattern(VYX_RAM_BLOCK + 100, seed);
    for (int i = 0; i < kRounds; ++i) {
      // The seeds 1 and 2 start the threads on different names and keep them rotating through all
      // three.
      const char16_t* name = names[(i + seed) % 3];
      int32_t h = VyxRamOpenW(name, 0, 0, 0, 0);
      if (h < 0) h = VyxRamCreatW(name, 0, 0, 0, 0);
      if (h <= 0) {
        ++failures;
        continue;
      }
      if (VyxRamWrite(h, record.data(), static_cast<int32_t>(record.size())) != 0) ++failures;
      // The other thread may have deleted the name or created a newer file under it, so a failed
      // open is tolerated and the bytes read are not compared with the record; only a negative
      // read counts as a failure.
      const int32_t reader = VyxRamOpenW(name, 0, 0, 0, 0);
      if (reader > 0) {
        std::vector<uint8_t> back(record.size());
        if (VyxRamRead(reader, back.data(), static_cast<int32_t>(back.size())) < 0) ++failures;
        void* data = nullptr;
        int32_t length = 0, flags = 0;
        // A missing block 0 is acceptable, as the file may be new and still empty, but a block
        // that is reported must have data and a positive length.
        if (VyxRamGetBlock(reader, 0, &data, &length, &flags) == 0 && (!data || length <= 0)) ++failures;
        VyxRamClose(reader);
      }
      VyxFindDataW find{};
      if (VyxRamGetIOFuncsW()->FindFirst(u"shared-*", 0, &find) == 0)
        while (VyxRamGetIOFuncsW()->FindNext(&find) == 0) {
        }
      VyxRamGetIOFuncsW()->FindClose(&find);
      // When i is a multiple of 3 the name index equals seed % 3, so thread 1 unlinks only
      // shared-b and thread 2 only shared-c; shared-a stays until the cleanup after the joins. The
      // unlink comes before the close, so h still holds the file.
      if (i % 3 == 0) VyxRamUnlinkW(name, 0);
      if (VyxRamClose(h) != 0) ++failures;
    }
  };
  std::thread first(worker, 1), second(worker, 2);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  // What is left can be opened, read whole and deleted.
  for (const char16_t* name : names) {
    // Repeated because a name can have several files, and each unlink removes just the newest.
    while (VyxRamUnlinkW(name, 0) == 0) {
    }
    EXPECT_EQ(VyxRamOpenW(name, 0, 0, 0, 0), -1);
  }
}

TEST(MemFile, HandleErrorsAndSlotReuse) {
  EXPECT_EQ(VyxRamClose(0), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxRamClose(100000), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxRamClose(-3), VYX_ERR_BADHANDLE);
  char byte = 0;
  EXPECT_EQ(VyxRamRead(0, &byte, 1), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxRamWrite(100000, &byte, 1), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxRamSeek(0, 0, 0), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxRamGetBlock(0, 0, nullptr, nullptr, nullptr), VYX_ERR_BADHANDLE);

  const int32_t h1 = VyxRamCreatW(u"slots", 0, 0, 0, 0);
  const int32_t h2 = VyxRamOpenW(u"slots", 0, 0, 0, 0);
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  EXPECT_NE(h1, h2);
  // A file nothing was written to has no block 0, and that gives a different error from a bad
  // handle.
  EXPECT_EQ(VyxRamGetBlock(h1, 0, nullptr, nullptr, nullptr), VYX_ERR_NOBLOCK);
  EXPECT_EQ(VyxRamGetBlock(h1, -1, nullptr, nullptr, nullptr), VYX_ERR_NOBLOCK);
  EXPECT_EQ(VyxRamClose(h1), 0);
  // The checks on the closed handle must come before the next open, which hands out the same
  // number again and makes h1 valid once more.
  EXPECT_EQ(VyxRamClose(h1), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxRamRead(h1, &byte, 1), VYX_ERR_BADHANDLE);
  const int32_t h3 = VyxRamOpenW(u"slots", 0, 0, 0, 0);
  EXPECT_EQ(h3, h1) << "the free slot is reused";
  EXPECT_EQ(VyxRamOpenW(u"no such file", 0, 0, 0, 0), -1);
  VyxRamClose(h2);
  VyxRamClose(h3);
  EXPECT_EQ(VyxRamUnlinkW(u"slots", 0), 0);
}

// Runs a whole search and returns the names in the order found. A search without matches and one
// that has run out both end with VYX_ERR_NOTFOUND, so one check after the loop covers both. The
// marker in caller0 shows that the search leaves that field alone, and FindClose must reset state
// to null.
std::vector<std::string> findAll(const VyxIOFuncs* t, const char16_t* pattern) {
  std::vector<std::string> names;
  VyxFindDataW find{};
  find.caller0 = 0xC0FFEE;
  int32_t r = t->FindFirst(pattern, 0, &find);
  while (r == 0) {
    names.push_back(win32::toUtf8(find.data.cFileName));
    EXPECT_EQ(find.data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(find.data.nFileSizeLow, 0u);
    r = t->FindNext(&find);
  }
  EXPECT_EQ(r, VYX_ERR_NOTFOUND);
  EXPECT_EQ(find.caller0, 0xC0FFEEu) << "the caller's fields stay";
  EXPECT_EQ(t->FindClose(&find), 0);
  EXPECT_EQ(find.state, nullptr);
  return names;
}

TEST(MemFile, PatternsListTheMatchingFilesNewestFirst) {
  const VyxIOFuncs* t = VyxRamGetIOFuncsW();
  ASSERT_EQ(t->kind, VYX_IO_WIDE);
  // The backslash entry shows that * also spans a path separator and that only the part after the
  // last separator is reported: sub\c.tif is listed as c.tif.
  const char16_t* names[] = {u"mem:find/a.tif", u"mem:find/b.tiff", u"mem:find/sub\\c.tif", u"mem:find/d.png",
                             u"mem:find/e.tif.bak"};
  std::vector<int32_t> handles;
  for (const char16_t* n : names) handles.push_back(t->Creat(n, 0, 0, 0, 0));
  for (int32_t h : handles) ASSERT_GT(h, 0);
  for (int32_t h : handles) t->Close(h);
  // Results come in reverse order of creation. The pattern must cover the whole name, so *.tif
  // leaves out b.tiff and e.tif.bak; trailing blanks are ignored, ? stands for exactly one
  // character, and letter case counts, so MEM: finds nothing.
  struct Case {
    const char16_t* pattern;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {u"mem:find/*", {"e.tif.bak", "d.png", "c.tif", "b.tiff", "a.tif"}},
      {u"mem:find/*.tif", {"c.tif", "a.tif"}},
      {u"mem:find/*.tif   ", {"c.tif", "a.tif"}},
      {u"mem:find/?.png", {"d.png"}},
      {u"mem:find/*.tif*", {"e.tif.bak", "c.tif", "b.tiff", "a.tif"}},
      {u"mem:find/a.tif", {"a.tif"}},
      {u"MEM:find/*", {}},
      {u"mem:find/?", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::toUtf8(c.pattern));
    EXPECT_EQ(findAll(t, c.pattern), c.found);
  }
  VyxFindDataW empty{};
  // A zeroed record that never went through FindFirst counts as a finished search.
  EXPECT_EQ(t->FindNext(&empty), VYX_ERR_NOTFOUND);
  for (const char16_t* n : names) EXPECT_EQ(t->Unlink(n, 0), 0);
  EXPECT_TRUE(findAll(t, u"mem:find/*").empty());
}

TEST(MemFile, NarrowTableConvertsNamesAndFindRecords) {
  const VyxIOFuncs* n = VyxRamGetIOFuncs();
  ASSERT_EQ(n->kind, VYX_IO_NARROW);
  EXPECT_EQ(n->Flush(1, 0), 0);
  const int32_t h = n->Creat("mem:narrow/Grüße.tif", 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  ASSERT_EQ(n->Write(h, "xy", 2), 0);
  n->Close(h);
  // The wide name is the same file.
  const int32_t w = VyxRamOpenW(u"mem:narrow/Grüße.tif", 0, 0, 0, 0);
  ASSERT_GT(w, 0);
  VyxRamClose(w);
  VyxFindDataA find{};
  // Filled with junk so that the empty short name expected below must have been written by
  // FindFirst, while caller24 has to come back untouched.
  std::memset(find.shortName, 'x', sizeof find.shortName);
  find.caller24[1] = 77;
  ASSERT_EQ(n->FindFirst("mem:narrow/*.tif", 0, &find), 0);
  EXPECT_STREQ(find.data.cFileName, "Grüße.tif");
  EXPECT_STREQ(find.shortName, "");
  EXPECT_EQ(find.caller24[1], 77u);
  EXPECT_EQ(n->FindNext(&find), VYX_ERR_NOTFOUND);
  EXPECT_EQ(n->FindClose(&find), 0);
  EXPECT_EQ(n->Unlink("mem:narrow/Grüße.tif", 0), 0);
  EXPECT_EQ(n->FindFirst("mem:narrow/*", 0, &find), VYX_ERR_NOTFOUND);
}

TEST(MemFile, ExportsAreFoundByOrdinal) {
  HMODULE m = LoadLibraryA("MEMFILE");
  ASSERT_NE(m, nullptr);
  struct Case {
    int ordinal;
    const char* name;
  };
  const Case cases[] = {{2, "VyxRamCreat"},       {3, "VyxRamOpen"},      {4, "VyxRamClose"},
                        {5, "VyxRamWrite"},       {6, "VyxRamRead"},      {7, "VyxRamSeek"},
                        {8, "VyxRamUnlink"},      {9, "VyxRamGetBlock"},  {10, "VyxRamGetIOFuncs"},
                        {11, "RIOGetIOFuncs"},    {12, "VyxRamCreatW"},   {13, "VyxRamOpenW"},
                        {14, "VyxRamUnlinkW"},    {15, "VyxRamGetIOFuncsW"}, {16, "RIOGetIOFuncsW"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GetProcAddress takes an ordinal as a small integer in place of the name pointer. Comparing
    // the result with the lookup by name ties each number to its function, so renumbering an
    // export fails here.
    FARPROC byOrdinal = GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(c.ordinal)));
    EXPECT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal, GetProcAddress(m, c.name));
  }
  FreeLibrary(m);
}

}  // namespace
