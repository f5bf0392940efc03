// Arbitrary file contents handed to CMappedImageFile::Create: a descriptor
// when they begin with "<osmem>", the image itself otherwise. Whatever the
// bytes say, Create either maps something readable or fails cleanly, and
// reading never goes past what was mapped.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdkxml/mappedimage.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/mappedimage_fuzz." + std::to_string(getpid());
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  CMappedImageFile image;
  if (image.Create(path.c_str())) {
    std::vector<uint8_t> chunk(4096);
    uint32_t total = 0;
    for (;;) {
      uint32_t count = 0;
      const uint32_t left = image.Read(chunk.data(), static_cast<uint32_t>(chunk.size()), &count);
      total += count;
      if (left == 0 || count == 0 || total > (64u << 20)) break;
    }
  }
  image.Release();
  std::remove(path.c_str());
  return 0;
}
