// lzwtoras: TIFF LZW strips (Compression 5) to raster (Compression 1), line by
// line within each strip's budget, 16-bit samples reduced to 8 and four
// samples per pixel to three.
#include "lzwzone.h"

namespace {

struct Lzwtoras : LzwFilter<Lzwtoras> {
  static constexpr LzwKind kKind = {true, false, true, 1};
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Lzwtoras::Main(inst, code, message, lParam1, lParam2);
}
