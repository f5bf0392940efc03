// Images handed over as "<osmem>" blocks: a descriptor file naming this
// process, a file-mapping handle and the size, read back as the driver reads
// it (OpenProcess, DuplicateHandle, MapViewOfFile).
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "win32/file.h"
#include "win32/handle.h"

using scannertest::Reply;
using scannertest::ScannerTest;

namespace {

uint32_t hexAfter(const std::string& text, const std::string& key) {
  size_t p = text.find(key);
  if (p == std::string::npos) return 0;
  return static_cast<uint32_t>(std::stoul(text.substr(p + key.size()), nullptr, 16));
}

TEST_F(ScannerTest, OsmemImagesMapThroughADuplicatedHandle) {
  auto& lib = install("sheets = 2\ndelivery = osmem\n");
  openSession();
  ASSERT_EQ(status("<set>\n\t<id>imagecroppingregion</id>\n\t<region>\n\t\t<imagewidth>2400</imagewidth>\n"
                   "\t\t<imageheight>1200</imageheight>\n\t</region>\n</set>\n"),
            "success");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  Reply r(lib.call("<getoutput>\n</getoutput>\n"));
  ASSERT_EQ(r.status(), "success") << r.text();
  std::string descriptorPath = r.get("/task/imagefilename");
  std::ifstream in(descriptorPath);
  std::string descriptor((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(descriptor.substr(0, 7), "<osmem>");
  EXPECT_EQ(hexAfter(descriptor, "<pid>"), GetCurrentProcessId());
  size_t size = std::stoul(descriptor.substr(descriptor.find("<maxsize>") + 9));
  EXPECT_EQ(std::to_string(size), r.get("//imagesize"));
  EXPECT_EQ(size, 50u * 200u);  // 400 x 200 pixels, 1 bit each

  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, TRUE, hexAfter(descriptor, "<pid>"));
  ASSERT_NE(process, nullptr);
  HANDLE mapping = nullptr;
  HANDLE announced = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(hexAfter(descriptor, "<maphandle>")));
  ASSERT_TRUE(DuplicateHandle(process, announced, GetCurrentProcess(), &mapping, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(process);
  const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size));
  ASSERT_NE(view, nullptr);
  // A bitonal page: mostly white (1 bits), some black.
  size_t white = 0;
  for (size_t i = 0; i < size; ++i) white += static_cast<size_t>(__builtin_popcount(view[i]));
  EXPECT_GT(white, size * 8 / 2);
  EXPECT_LT(white, size * 8);
  // The block stays valid after the library ends the image: the driver's
  // duplicated handle keeps it.
  std::vector<uint8_t> copy(view, view + size);
  EXPECT_EQ(status("<imageend>\n\t<imagefilename><![CDATA[" + descriptorPath + "]]></imagefilename>\n</imageend>\n"),
            "success");
  EXPECT_FALSE(std::filesystem::exists(descriptorPath));
  EXPECT_EQ(std::memcmp(view, copy.data(), size), 0);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
}

}  // namespace
