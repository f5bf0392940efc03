// jp2toras: a JPEG 2000 codestream in, raster out through the codec
// `rtjp2k`: rows padded to a multiple of 4 bytes (Compression 50001), colour
// in blue-green-red order (photometric 2 becomes 120). The decoder is made
// when the zone's data starts; it holds the whole codestream and decodes it
// at the zone's end, where the rows leave in pieces of 8192 bytes
// (jp2zone.h).
#include "jp2zone.h"
#include "qorb/tagnames.h"

namespace {

using DecoderZone = Jp2Zone<Jp2DecoderOps>;

constexpr int32_t kCompressionPadded = 50001;
constexpr int32_t kPhotometricBgr = 120;

struct Jp2toras : Jp2Filter<Jp2toras, Jp2DecoderOps> {
  static void driverStart(VyxInstanceStruct* inst) {
    Declare(inst, TAG_COMPRESSION, kTypeLong, 1);
    Announce(inst, TAG_COMPRESSION, 1);
  }

  // 259 becomes 50001 (no tag hook); 262 goes to the hook and on rewritten,
  // 2 as 120 and any other value as it came.
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG) return kPassOn;
    const int32_t value = VyxLong(lParam2);
    switch (VyxLow16(lParam1)) {
      case TAG_COMPRESSION:
        return VyxdDefault(inst, message | VYX_MSG_REWRITTEN, lParam1, kCompressionPadded);
      case TAG_PHOTOMETRICINTERPRETATION:
        return Rewrite(inst, message, lParam1, lParam2, value == 2 ? kPhotometricBgr : value);
      default:
        return kPassOn;
    }
  }

  static int32_t setUp(VyxInstanceStruct*, DecoderZone* zone) {
    int32_t r = Jp2Open(zone);
    if (r >= 0) r = VyxJp2DecodeSetOutput(zone->codec, zone->buffer, zone->size);
    if (r < 0) {
      Jp2Close(zone);
      return r;
    }
    zone->active = 1;
    return 0;
  }

  static int32_t endZone(VyxInstanceStruct* inst, DecoderZone* zone) { return Jp2End(inst, zone, true); }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Jp2toras::Main(inst, code, message, lParam1, lParam2);
}
