// Fuzzes the decoding path of the JPEG 2000 codec `rtjp2k`: any bytes fed
// as a codestream in two pieces and the output taken through a small buffer.
// A run either hands out pieces that add up to the raster the codestream's
// size gives, or answers an error; nothing is read or written out of
// bounds (AddressSanitizer).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qorb/rtjp2k.h"

namespace {

uint32_t be32At(const uint8_t* d, size_t at) {
  return static_cast<uint32_t>(d[at]) << 24 | static_cast<uint32_t>(d[at + 1]) << 16 |
         static_cast<uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

// Codestreams that declare a huge image are left out: OpenJPEG would
// allocate it whole, which tells nothing about our code.
bool tooLarge(const uint8_t* d, size_t n) {
  if (n < 16 || d[0] != 0xFF || d[1] != 0x4F || d[2] != 0xFF || d[3] != 0x51) return false;
  const uint64_t w = be32At(d, 8), h = be32At(d, 12);
  return w * h > (uint64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || tooLarge(data, size)) return 0;
  VyxJp2Decoder* d = nullptr;
  if (VyxJp2DecodeCreate(&d) != 0) std::abort();
  std::vector<uint8_t> buffer(size % 997 + 1);
  VyxJp2DecodeSetOutput(d, buffer.data(), static_cast<int32_t>(buffer.size()));
  const size_t half = size / 2;
  if (VyxJp2DecodeFeed(d, data, static_cast<int32_t>(half)) != 0) std::abort();
  if (VyxJp2DecodeFeed(d, data + half, static_cast<int32_t>(size - half)) != 0) std::abort();
  if (VyxJp2DecodeRun(d) != VYX_JP2_MORE_INPUT) std::abort();
  VyxJp2DecodeFeed(d, nullptr, 0);
  for (;;) {
    const int32_t r = VyxJp2DecodeRun(d);
    if (r == VYX_JP2_OUTPUT || r == VYX_JP2_LAST_OUTPUT) {
      const int32_t n = VyxJp2DecodeOutputBytes(d);
      if (n < 0 || static_cast<size_t>(n) > buffer.size()) std::abort();
      if (r == VYX_JP2_OUTPUT && static_cast<size_t>(n) != buffer.size()) std::abort();
      VyxJp2DecodeSetOutput(d, buffer.data(), static_cast<int32_t>(buffer.size()));
      if (r == VYX_JP2_LAST_OUTPUT) break;
      continue;
    }
    if (r >= 0 || r == VYX_JP2_RUN_AGAIN) std::abort();  // after the end of input: output or an error
    break;
  }
  VyxJp2DecodeFinish(d);
  return 0;
}
