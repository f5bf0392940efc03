// Fuzzes the restore of a driver's saved tags (TagRestoreFileEx): the read
// function serves the input's lines, one per key asked for (length keys
// included), as a settings file would; a line beginning with 0xFF answers a
// read error. Every restored set is then saved again through a write
// function that keeps nothing.
#include <cstdint>
#include <cstring>

#include "filedriver.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0, gAt = 0;

int32_t ServeLine(const char*, const char*, const char* fallback, char* buffer, uint32_t size, const char*) {
  if (gAt >= gSize) {
    const size_t n = std::min<size_t>(std::strlen(fallback), size - 1);
    std::memcpy(buffer, fallback, n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
  }
  size_t end = gAt;
  while (end < gSize && gData[end] != '\n') ++end;
  const uint8_t* line = gData + gAt;
  const size_t length = end - gAt;
  gAt = end + 1;
  if (length && line[0] == 0xFF) return -4546;
  size_t n = std::min<size_t>(length, size - 1);
  // A value ends at its first zero, as a text read from a file does.
  const void* zero = std::memchr(line, 0, n);
  if (zero) n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - line);
  std::memcpy(buffer, line, n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t Discard(const char*, const char*, const char*, const char*) { return 1; }

}  // namespace

// The kit's entry refers to the driver module's factory; nothing opens one here.
SDKDriverBaseC* CreateDriverObject() { return new SDKFileDriverC; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SDKFileDriverC* driver = new SDKFileDriverC;
  gData = data;
  gSize = size;
  gAt = 0;
  try {
    driver->TagRestoreFileEx(&ServeLine, nullptr);
  } catch (int) {
  }
  try {
    driver->TagSaveFileEx(&Discard, nullptr);
  } catch (int) {
  }
  return 0;
}
