// giftoras: GIF LZW data (Compression 50005) to raster (Compression 1); pixels
// below 8 bits are packed into lines.
#include "lzwzone.h"

namespace {

struct Giftoras : LzwFilter<Giftoras> {
  static constexpr LzwKind kKind = {true, true, false, 1};
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Giftoras::Main(inst, code, message, lParam1, lParam2);
}
