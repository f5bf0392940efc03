/*
 * Checks file mappings from creation to the last unmap, for read-only files, files that grow, and
 * named memory without a file. The tests follow one chain: a file handle gives a mapping handle,
 * which gives a view, and each later link must stay usable after the earlier ones are closed.
 * Sizes and offsets at the edges (empty file, zero size, one byte too many) are checked together
 * with the error code they leave. Each file-backed test works in its own Scratch folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratch.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"

namespace {

HANDLE openImage(const std::string& name) {
  // The way the mapped-image reader opens an image file.
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
}

TEST(Mapping, MapsAFileReadOnlyAndOutlivesTheFileHandle) {
  Scratch dir;
  std::string name = dir / "page.tif";
  // The explicit length keeps the zero byte inside the text: 3 + 1 + 12 = 16 bytes. Without it the
  // string would end after "II*".
  std::string bytes("II*\0 image bytes", 16);
  Scratch::write(name, bytes);
  HANDLE file = openImage(name);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD size = GetFileSize(file, nullptr);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, size, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(CloseHandle(file)) << "the mapping keeps the file open";
  EXPECT_EQ(std::string(view, size), bytes);
  // Access is bounded by the protection the mapping was created with, so a PAGE_READONLY mapping
  // refuses a write view even though the file itself was opened for writing.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_EQ(std::string(view, 4), bytes.substr(0, 4)) << "the view keeps the mapping alive";
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(Mapping, RefusesEmptyFilesBadOffsetsAndOversizedViews) {
  Scratch dir;
  Scratch::write(dir / "empty", "");
  HANDLE file = openImage(dir / "empty");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A size of 0 means "as long as the file", which leaves nothing to map for an empty file.
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 10, nullptr), nullptr)
      << "a read-only mapping cannot grow the file";
  CloseHandle(file);

  Scratch::write(dir / "five", "12345");
  file = openImage(dir / "five");
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // View offsets must be multiples of the 64 KiB allocation granularity, and 4096 is not. It also
  // lies past the five bytes, so the expected code shows that alignment is what gets reported.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 6), nullptr);
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr) << "size 0 maps the whole file";
  EXPECT_EQ(std::string(view, 5), "12345");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(CreateFileMappingA(reinterpret_cast<HANDLE>(0x7FFF0000), nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Mapping, WritableMappingsGrowAndChangeTheFile) {
  Scratch dir;
  std::string name = dir / "out.bin";
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The file is new and empty, so asking for 8 bytes extends it to 8 before anything is written.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 8, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetFileSize(file, nullptr), 8u);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  memcpy(view, "abcdefgh", 8);
  // The range begins inside a page and covers part of the view; a flush must accept that without
  // the caller rounding to page bounds.
  EXPECT_TRUE(FlushViewOfFile(view + 2, 3));
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(Scratch::read(name), "abcdefgh");
}

TEST(Mapping, NamedMappingsAreSharedWithinTheProcess) {
  // Creating and opening an existing name both return a valid handle, and the last error alone
  // tells them apart, so it has to be cleared first.
  SetLastError(0);
  HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "Local\\vyx-test-map");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* a = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0) << "paging-file memory starts zeroed";
  strcpy(a, "shared");

  HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "Local\\vyx-test-map");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE third = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Local\\vyx-test-map");
  ASSERT_NE(third, nullptr);
  auto* b = static_cast<const char*>(MapViewOfFile(third, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(static_cast<const void*>(a), static_cast<const void*>(b));
  EXPECT_STREQ(b, "shared");
  a[0] = 'S';
  EXPECT_EQ(b[0], 'S') << "two views of one mapping see the same memory";

  // The name lives as long as something refers to the mapping, so both views and all three handles
  // go before the lookup that must fail.
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(third);
  // With every handle closed the name is gone.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\vyx-test-map"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr)
      << "paging-file mappings need a size";
}

}  // namespace
