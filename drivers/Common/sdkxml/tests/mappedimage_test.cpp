// Mapped image files: generated images read in chunks, image files,
// "<osmem>" descriptors of blocks of this process, the failures with their
// trace lines, and the released event.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ownroot.h"
#include "sdkxml/mappedimage.h"
#include "trace.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/sync.h"

namespace {

namespace fs = std::filesystem;

// Checks CMappedImageFile by giving Create a name and pulling the image out through Read. The
// source is a "{genimage@" name with a size, a plain image file, or a file whose "<osmem>" text
// points to a shared block made by the fixture. Read answers the bytes still left and reports the
// bytes delivered through its count, which it does not touch once nothing is left. The cases
// preset the count to kUnwritten to tell that from a delivered 0. Several also compare the number
// of open descriptors before and after, so a leak shows as a difference.
constexpr uint32_t kUnwritten = 0xC0FFEEu;

class MappedImageTest : public OwnRootTest {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // when the path is returned. Writing a name again replaces the old content, which lets a loop
  // reuse one file name.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // Reads the whole image in chunks of the given size.
  std::string ReadAll(CMappedImageFile& image, uint32_t chunk) {
    std::string all;
    std::vector<char> buffer(chunk);
    for (;;) {
      // Preset anew in each round, because Read leaves the count alone when it has nothing to
      // give.
      uint32_t count = kUnwritten;
      const uint32_t left = image.Read(buffer.data(), chunk, &count);
      // An untouched count means no image or nothing left, and the loop ends without appending.
      // Otherwise it ends after the chunk that brings the rest to 0: 4096 bytes in chunks of 1000
      // take five reads.
      if (count == kUnwritten) break;
      all.append(buffer.data(), count);
      if (left == 0) break;
    }
    return all;
  }
  // A block of the paging file holding the bytes, as a scanner library
  // shares its images.
  HANDLE Share(const std::string& bytes) {
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a file on disk.
    // The caller owns the returned handle and has to close it.
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes.size()), nullptr);
    EXPECT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes.size());
    std::memcpy(view, bytes.data(), bytes.size());
    // Only the view goes. The bytes live on as long as the mapping handle is open, so a test
    // closes it after its last read.
    UnmapViewOfFile(view);
    return mapping;
  }
  // Sixteen characters are ample for the eight digits of a 32-bit value and the terminator.
  // Passing "%X" as the format gives capital digits.
  static std::string Hex(uint32_t v, const char* format = "%x") {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    return text;
  }
  // The directory iterator's own descriptor is counted as well. It adds the same to every call, so
  // only differences between two counts mean something.
  static size_t OpenFileCount() {
    size_t n = 0;
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++n;
    }
    return n;
  }
};

TEST_F(MappedImageTest, GeneratedImageReadsInChunks) {
  CMappedImageFile image;
  ASSERT_TRUE(image.Create("{genimage@4096"));
  EXPECT_TRUE(image.IsGenerated());
  // 4096 bytes in chunks of 1000 make four full chunks and one of 96. The results are what is left
  // after each: 3096 after the first, 0 after the last.
  const uint32_t counts[] = {1000, 1000, 1000, 1000, 96};
  const uint32_t results[] = {3096, 2096, 1096, 96, 0};
  std::vector<unsigned char> buffer(1000, 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Cleared each round, so that the 0xFF bytes found afterwards were written by this Read and
    // not by an earlier one.
    std::fill(buffer.begin(), buffer.end(), 0);
    uint32_t count = kUnwritten;
    EXPECT_EQ(image.Read(buffer.data(), 1000, &count), results[i]);
    EXPECT_EQ(count, counts[i]);
    for (uint32_t b = 0; b < counts[i]; ++b) ASSERT_EQ(buffer[b], 0xFF);
  }
  uint32_t count = kUnwritten;
  EXPECT_EQ(image.Read(buffer.data(), 1000, &count), 0u);
  EXPECT_EQ(count, kUnwritten) << "nothing left: count unwritten";

  // The same size again reads to its end like the first.
  ASSERT_TRUE(image.Create("{genimage@4096"));
  EXPECT_EQ(ReadAll(image, 1000), std::string(4096, '\xFF'));
}

TEST_F(MappedImageTest, GeneratedImageSizes) {
  // The size is read as far as its digits go, after blanks and a plus sign: "7z9" gives 7 and "
  // +12" gives 12, while "x12" and no text at all give 0. Create succeeds with a size of 0 too,
  // unlike with an empty file.
  struct Case {
    const char* name;
    uint32_t size;
  } cases[] = {{"{genimage@0", 0}, {"{genimage@x12", 0}, {"{genimage@", 0}, {"{genimage@  +12", 12},
               {"{genimage@7z9", 7}, {"{genimage@1048576", 1048576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMappedImageFile image;
    ASSERT_TRUE(image.Create(c.name));
    EXPECT_EQ(image.GetSize(), c.size);
    EXPECT_EQ(ReadAll(image, 65536).size(), c.size);
  }
}

TEST_F(MappedImageTest, FilesAreTheirImage) {
  // One object serves all the files here: each Create replaces the image before it without a Close
  // in between.
  CMappedImageFile image;
  ASSERT_TRUE(image.Create(WriteFile("five.raw", "12345").c_str()));
  EXPECT_FALSE(image.IsGenerated());
  EXPECT_EQ(image.GetSize(), 5u);
  EXPECT_EQ(ReadAll(image, 2), "12345");
  // Shorter than the descriptor mark, and the mark without its last byte.
  ASSERT_TRUE(image.Create(WriteFile("short.raw", "<osm").c_str()));
  EXPECT_EQ(ReadAll(image, 100), "<osm");
  ASSERT_TRUE(image.Create(WriteFile("almost.raw", "<osmemX").c_str()));
  EXPECT_EQ(ReadAll(image, 100), "<osmemX");
  // A name in UTF-8.
  ASSERT_TRUE(image.Create(WriteFile("s\xC3\xA9""ance.raw", "abc").c_str()));
  EXPECT_EQ(ReadAll(image, 100), "abc");
}

// The image file is read where it lies: a file removed once opened still
// reads whole, one cut short while it is read hands out what it still holds
// (counted, never a fault past its end), and nothing of it stays open after
// the release.
TEST_F(MappedImageTest, FilesReadWhereTheyLie) {
  CMappedImageFile image;
  const std::string removed = WriteFile("removed.raw", "0123456789");
  ASSERT_TRUE(image.Create(removed.c_str()));
  // Removing the name leaves the data readable through the descriptor that is still open.
  fs::remove(removed);
  EXPECT_EQ(ReadAll(image, 3), "0123456789");

  const std::string cut = WriteFile("cut.raw", std::string(10000, 'x'));
  ASSERT_TRUE(image.Create(cut.c_str()));
  EXPECT_EQ(image.GetSize(), 10000u);
  std::vector<char> buffer(4096);
  uint32_t count = kUnwritten;
  EXPECT_EQ(image.Read(buffer.data(), 4096, &count), 10000u - 4096);
  EXPECT_EQ(count, 4096u);
  // The first read has taken 4096 bytes, so 5000 - 4096 = 904 are still there. The next read
  // delivers those 904, yet the rest falls by the full chunk, from 5904 to 1808.
  fs::resize_file(cut, 5000);
  count = kUnwritten;
  EXPECT_EQ(image.Read(buffer.data(), 4096, &count), 10000u - 8192) << "the announced size still counts down";
  EXPECT_EQ(count, 5000u - 4096);
  EXPECT_EQ(std::string(buffer.data(), count), std::string(5000 - 4096, 'x'));
  count = kUnwritten;
  // By the announced size 1808 bytes are still due, but the file has none: the count is written as
  // 0. In the read after it nothing is due any more, and the count stays untouched.
  EXPECT_EQ(image.Read(buffer.data(), 4096, &count), 0u);
  EXPECT_EQ(count, 0u);
  count = kUnwritten;
  EXPECT_EQ(image.Read(buffer.data(), 4096, &count), 0u);
  EXPECT_EQ(count, kUnwritten);

  // Closed first, so that the number taken next holds no descriptor of an earlier image.
  image.Close();
  const size_t files = OpenFileCount();
  ASSERT_TRUE(image.Create(WriteFile("held.raw", "abc").c_str()));
  EXPECT_EQ(OpenFileCount(), files + 1) << "the image file alone is held open while it is read";
  image.Release();
  EXPECT_EQ(OpenFileCount(), files) << "nothing stays open";
  count = kUnwritten;
  EXPECT_EQ(image.Read(buffer.data(), 10, &count), 0u);
  EXPECT_EQ(count, kUnwritten);
}

TEST_F(MappedImageTest, FilesThatCannotBeMapped) {
  TraceFile trace;
  const size_t files = OpenFileCount();
  CMappedImageFile image;
  // A file of no length cannot be mapped, so Create fails at that step, after the file was opened.
  // The descriptor count at the end covers this path as well.
  EXPECT_FALSE(image.Create(WriteFile("empty.raw", "").c_str()));
  EXPECT_EQ(trace.count("CMappedImageFile:: CreateFileMapping failed: (0x"), 1u) << trace.text();
  EXPECT_FALSE(image.Create((root_ + "/missing.raw").c_str()));
  EXPECT_EQ(trace.count("CMappedImageFile::Create failed: (0x2) The system cannot find the file specified."), 1u)
      << trace.text();
  EXPECT_EQ(trace.count("CMappedImageFile::Create filename: " + root_ + "/missing.raw"), 1u);
  uint32_t count = kUnwritten;
  char byte;
  EXPECT_EQ(image.Read(&byte, 1, &count), 0u);
  EXPECT_EQ(count, kUnwritten);
  EXPECT_EQ(OpenFileCount(), files) << "nothing stays open";
}

TEST_F(MappedImageTest, DescriptorsOfBlocksOfThisProcess) {
  const std::string bytes = "shared image bytes";
  HANDLE mapping = Share(bytes);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapping));
  // The process id is accepted in lower case, with "0x" in front and in capitals.
  const std::string styles[] = {Hex(pid), "0x" + Hex(pid), Hex(pid, "%X")};
  for (const std::string& style : styles) {
    SCOPED_TRACE(style);
    // The process id and the handle are hexadecimal, while "<maxsize>" is decimal.
    const std::string descriptor = "<osmem><pid>" + style + "</pid><maphandle>0x" + Hex(handle) +
                                   "</maphandle><maxsize>" + std::to_string(bytes.size()) + "</maxsize></osmem>";
    CMappedImageFile image;
    ASSERT_TRUE(image.Create(WriteFile("image.osmem", descriptor).c_str()));
    EXPECT_EQ(image.GetSize(), bytes.size());
    EXPECT_EQ(ReadAll(image, 7), bytes);
  }
  // Keys in any order, and a "<maxsize>" below the block's size.
  const std::string reordered = "<osmem>\r\n<maxsize>6</maxsize><maphandle>" + Hex(handle, "%X") +
                                "</maphandle>\r\n<pid>" + Hex(pid) + "</pid></osmem>";
  CMappedImageFile image;
  ASSERT_TRUE(image.Create(WriteFile("image.osmem", reordered).c_str()));
  // The first 6 of the block's 18 bytes.
  EXPECT_EQ(ReadAll(image, 100), "shared");
  image.Release();
  CloseHandle(mapping);
}

TEST_F(MappedImageTest, HandlesAboveSixteenBitsAreFound) {
  // Handle values count up in steps of 4: create and close until they lie
  // above 0xFFFF.
  for (;;) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const auto value = reinterpret_cast<uintptr_t>(event);
    // Closed before the next one is made, so the loop climbs through the values without piling up
    // open handles. In steps of 4 it takes about 16384 rounds at most.
    CloseHandle(event);
    if (value > 0xFFFF) break;
  }
  // More than 65536 bytes, so ReadAll needs a second read for the remaining 4464.
  const std::string bytes(70000, 'h');
  HANDLE mapping = Share(bytes);
  const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapping));
  // Guards the premise: with a smaller handle value the test would pass without showing anything.
  ASSERT_GT(handle, 0xFFFFu);
  const std::string descriptor = "<osmem><pid>" + Hex(static_cast<uint32_t>(getpid())) + "</pid><maphandle>" +
                                 Hex(handle) + "</maphandle><maxsize>70000</maxsize></osmem>";
  CMappedImageFile image;
  ASSERT_TRUE(image.Create(WriteFile("high.osmem", descriptor).c_str()));
  EXPECT_EQ(ReadAll(image, 65536), bytes);
  image.Close();
  CloseHandle(mapping);
}

TEST_F(MappedImageTest, DescriptorsThatNameNothingUsable) {
  TraceFile trace;
  HANDLE mapping = Share("0123456789");
  const std::string handle = Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapping)));
  const std::string pid = Hex(static_cast<uint32_t>(getpid()));
  // A process that has ended.
  const pid_t child = fork();
  // _exit ends the child at once, without running the test program's exit handlers or flushing
  // buffers copied from the parent.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still holds its process id as a zombie; after this the
  // id names no process.
  waitpid(child, nullptr, 0);
  // Each descriptor spoils one item and keeps the others valid, so the failure can be put down to
  // that item. The size case asks for 11 bytes of a 10-byte block and pins no particular trace
  // line.
  struct Case {
    const char* name;
    std::string descriptor;
    const char* line;  // the trace line, or null for none
  } cases[] = {
      {"ended process", "<osmem><pid>" + Hex(static_cast<uint32_t>(child)) + "</pid><maphandle>" + handle +
                            "</maphandle><maxsize>10</maxsize>",
       "CMappedImageFile:: OpenProcess failed: (0x57)"},
      {"no pid", "<osmem><maphandle>" + handle + "</maphandle><maxsize>10</maxsize>",
       "CMappedImageFile:: OpenProcess failed: (0x57)"},
      {"wrong handle", "<osmem><pid>" + pid + "</pid><maphandle>7ffffff0</maphandle><maxsize>10</maxsize>",
       "CMappedImageFile:: DuplicateHandle failed: (0x6)"},
      {"larger than the block", "<osmem><pid>" + pid + "</pid><maphandle>" + handle + "</maphandle><maxsize>11</maxsize>",
       nullptr},
      {"no size", "<osmem><pid>" + pid + "</pid><maphandle>" + handle + "</maphandle>",
       "CMappedImageFile:: descriptor without <maxsize>"},
  };
  // Counted after Share, so whatever the mapping itself holds open is part of the base number.
  const size_t files = OpenFileCount();
  CMappedImageFile image;
  // Gives the first failing Create an image to drop. If it survived, the Read below would deliver
  // its bytes and write the count.
  ASSERT_TRUE(image.Create("{genimage@10"));  // a previous image of the same size
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trace keeps growing over the cases; cutting off its earlier length leaves the lines of
    // this case alone.
    const std::string before = trace.text();
    EXPECT_FALSE(image.Create(WriteFile("bad.osmem", c.descriptor).c_str()));
    const std::string added = trace.text().substr(before.size());
    if (c.line) {
      EXPECT_NE(added.find(c.line), std::string::npos) << added;
    }
    EXPECT_NE(added.find(c.descriptor), std::string::npos) << "the descriptor is traced";
    uint32_t count = kUnwritten;
    char buffer[16];
    EXPECT_EQ(image.Read(buffer, sizeof buffer, &count), 0u);
    EXPECT_EQ(count, kUnwritten) << "nothing mapped";
    EXPECT_EQ(OpenFileCount(), files) << "nothing stays open";
  }
  CloseHandle(mapping);
}

TEST_F(MappedImageTest, ReleaseSignalsTheEvent) {
  CMappedImageFile image;
  // Fetched once and waited on across later Create and Release calls, so the image has to keep the
  // same event throughout.
  HANDLE released = image.GetReleasedEvent();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(WaitForSingleObject(released, 0), WAIT_TIMEOUT);
  image.Release();  // without any Create
  EXPECT_EQ(WaitForSingleObject(released, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(released, 0), WAIT_TIMEOUT) << "auto-reset";

  ASSERT_TRUE(image.Create(WriteFile("page.raw", "page").c_str()));
  // Nobody waits for this signal, so it is still pending when the next Create runs. The time-out
  // checked after that Create shows that it was cleared.
  image.Release();
  uint32_t count = kUnwritten;
  char buffer[8];
  EXPECT_EQ(image.Read(buffer, sizeof buffer, &count), 0u) << "a Read after Release";
  EXPECT_EQ(count, kUnwritten);
  // A Create makes the event non-signalled again.
  ASSERT_TRUE(image.Create("{genimage@3"));
  EXPECT_EQ(WaitForSingleObject(released, 0), WAIT_TIMEOUT);
  EXPECT_EQ(ReadAll(image, 8), "\xFF\xFF\xFF");
}

// ParseHex stops at the first character that is not a hex digit and gives 0 when there is none. Of
// more than eight digits the low 32 bits remain: "123456789" gives 0x23456789. An error code
// without a system message gives an empty text.
TEST(MappedImage, HexAndErrorTexts) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"1a2c", 0x1a2c}, {"1A2C<", 0x1a2c}, {"", 0}, {"zz", 0}, {"123456789", 0x23456789}, {"fF", 0xff}};
  for (const Case& c : cases) EXPECT_EQ(CMappedImageFile::ParseHex(c.text), c.value) << c.text;
  EXPECT_EQ(SystemErrorText(2), "(0x2) The system cannot find the file specified.\r\n");
  EXPECT_EQ(SystemErrorText(0x0DEADBEEu), "");
}

}  // namespace
