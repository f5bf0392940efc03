// rastolzw: raster to TIFF LZW (Compression 5), with horizontal prediction of
// 8-bit samples when the Predictor is 2.
#include "lzwzone.h"

namespace {

struct Rastolzw : LzwFilter<Rastolzw> {
  static constexpr LzwKind kKind = {false, false, false, 5};
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastolzw::Main(inst, code, message, lParam1, lParam2);
}
