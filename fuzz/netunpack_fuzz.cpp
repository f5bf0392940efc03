// Fuzzes the network stream's run unpacking with any bytes: the result never
// passes the limit given, and packing it again and unpacking gives it back.
// The input is also packed as plain bytes and must unpack to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sdklib/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small limit, so that runs pass it too.
  const size_t limit = 1 << 20;
  std::vector<uint8_t> plain;
  if (ItemRunLengthCoding::Unpack(data, size, plain, limit)) {
    if (plain.size() > limit) std::abort();
    const std::vector<uint8_t> packed = ItemRunLengthCoding::Pack(plain.data(), plain.size());
    std::vector<uint8_t> again;
    if (!ItemRunLengthCoding::Unpack(packed.data(), packed.size(), again, limit) || again != plain) std::abort();
  }
  const std::vector<uint8_t> packed = ItemRunLengthCoding::Pack(data, size);
  if (packed.size() > 2 * size + 256) std::abort();
  std::vector<uint8_t> back;
  if (!ItemRunLengthCoding::Unpack(packed.data(), packed.size(), back) || back != std::vector<uint8_t>(data, data + size))
    std::abort();
  return 0;
}
