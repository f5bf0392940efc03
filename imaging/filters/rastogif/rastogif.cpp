// rastogif: raster to GIF LZW data (Compression 50005), without block framing;
// the minimum code size is max(2, bits per sample).
#include "lzwzone.h"

namespace {

struct Rastogif : LzwFilter<Rastogif> {
  static constexpr LzwKind kKind = {false, true, false, 50005};
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastogif::Main(inst, code, message, lParam1, lParam2);
}
