// rastojp2: raster lines in, a JPEG 2000 codestream out (Compression 50016)
// through the codec `rtjp2k`. The encoder is made and given its parameters
// from the tags when the zone's data starts; it holds the whole image and
// encodes it at the zone's end, where the codestream leaves in pieces of
// 8192 bytes (jp2zone.h).
//
// The encoder's parameters (qorb/rtjp2k.h tells what the codec makes of
// them): 4991 the progression order (0 to 4), 5001 the quality layers, 5003
// the compression ratio (1/1 lossless, the default), 5004 and 5005 two layer
// ratios for the 5006 layers that use them, 5007 the tile size.
#include <mutex>
#include <utility>

#include "jp2zone.h"
#include "qorb/tagnames.h"
#include "win32/module.h"

namespace {

using EncoderZone = Jp2Zone<Jp2EncoderOps>;

constexpr uint16_t kTagProgression = 4991;
constexpr uint16_t kTagLayers = 5001;
constexpr uint16_t kTagRatio = 5003;
constexpr uint16_t kTagFirstRatio = 5004;
constexpr uint16_t kTagSecondRatio = 5005;
constexpr uint16_t kTagRatioLayers = 5006;
constexpr uint16_t kTagTileSize = 5007;
constexpr int32_t kCompressionJp2 = 50016;
constexpr int32_t kErrNoBitDepth = -4601;

// The bit-depth entry, bound by name from the codec module already in the
// process, once per process.
VyxJp2SetBitDepthProc bitDepthEntry() {
  static std::once_flag once;
  static VyxJp2SetBitDepthProc entry = nullptr;
  std::call_once(once, [] {
    if (HMODULE module = GetModuleHandleA("rtjp2k.dll"))
      entry = reinterpret_cast<VyxJp2SetBitDepthProc>(GetProcAddress(module, "VyxJp2EncodeSetBitDepth"));
  });
  return entry;
}

bool positiveRational(const int32_t r[2]) { return r[0] > 0 && r[1] > 0; }

// The encoder's parameters from the tags, in the codec's order.
int32_t configure(VyxInstanceStruct* inst, EncoderZone* zone) {
  VyxJp2Encoder* e = zone->codec;
  int32_t resolution[2];
  ReadRational(inst, TAG_XRESOLUTION, resolution);
  const int32_t steps[] = {VyxJp2EncodeSetWidth(e, ReadLong(inst, TAG_IMAGEWIDTH)),
                           VyxJp2EncodeSetHeight(e, ReadLong(inst, TAG_IMAGELENGTH)),
                           VyxJp2EncodeSetResolution(e, resolution)};
  for (int32_t r : steps)
    if (r < 0) return r;
  zone->active = 1;

  int32_t ratio[2], first[2], second[2];
  ReadRational(inst, kTagRatio, ratio);
  ReadRational(inst, kTagFirstRatio, first);
  ReadRational(inst, kTagSecondRatio, second);
  const int32_t samples = ReadLong(inst, TAG_SAMPLESPERPIXEL);
  const int32_t bits = ReadLong(inst, TAG_BITSPERSAMPLE);
  const int32_t layers = ReadLong(inst, kTagLayers);
  const int32_t ratioLayers = ReadLong(inst, kTagRatioLayers);
  const int32_t tile = ReadLong(inst, kTagTileSize);
  const int32_t progression = ReadLong(inst, kTagProgression);

  // Without the entry, or when it refuses the depth, the codec keeps its
  // own default (24-bit colour): good for three samples only.
  const VyxJp2SetBitDepthProc setBitDepth = bitDepthEntry();
  const int32_t depth = setBitDepth ? setBitDepth(e, bits * samples) : kErrNoBitDepth;
  if (depth < 0 && samples != 3) return depth;

  if (int32_t r = VyxJp2EncodeSetOutput(e, zone->buffer, zone->size); r < 0) return r;
  if (int32_t r = VyxJp2EncodeSetProgression(e, progression); r < 0) return r;
  if (int32_t r = VyxJp2EncodeSetLayers(e, layers); r < 0) return r;
  int32_t quality;
  if (ratio[0] == 0 && ratioLayers > 0 && positiveRational(first) && positiveRational(second)) {
    quality = VyxJp2EncodeSetLayerRatios(e, ratioLayers, first, second);
  } else if (positiveRational(ratio)) {
    quality = VyxJp2EncodeSetRatio(e, ratio);
  } else {
    // An unusable ratio becomes 1/1 (lossless), told to what follows.
    static constexpr int32_t kLossless[2] = {1, 1};
    SendOwn(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(kTagRatio), reinterpret_cast<intptr_t>(kLossless));
    quality = VyxJp2EncodeSetRatio(e, kLossless);
  }
  if (quality < 0) return quality;
  return tile ? VyxJp2EncodeSetTileSize(e, tile) : 0;
}

struct Rastojp2 : Jp2Filter<Rastojp2, Jp2EncoderOps> {
  static void driverStart(VyxInstanceStruct* inst) {
    Declare(inst, TAG_COMPRESSION, kTypeLong, 1);
    Announce(inst, TAG_COMPRESSION, kCompressionJp2);
    static constexpr int32_t kResolution[2] = {300, 1}, kZero[2] = {0, 1};
    for (const auto& [tag, value] : {std::pair{TAG_XRESOLUTION, kResolution}, std::pair{TAG_YRESOLUTION, kResolution},
                                     std::pair{kTagRatio, kZero}, std::pair{kTagFirstRatio, kZero},
                                     std::pair{kTagSecondRatio, kZero}}) {
      Declare(inst, tag, kTypeRational, 0);
      SendOwn(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(value));
    }
    static constexpr TagValue kParameters[] = {{kTagRatioLayers, kTypeShort, 0, 0},
                                               {kTagTileSize, kTypeShort, 0, 0},
                                               {kTagLayers, kTypeShort, 1, 0},
                                               {kTagProgression, kTypeShort, 0, 0}};
    DeclareAll(inst, kParameters);
  }

  // 259 becomes 50016 (no tag hook); a progression order above 4 or a
  // negative count of ratio layers is refused; 257 also reaches the encoder.
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG) return kPassOn;
    const int32_t value = VyxLong(lParam2);
    switch (VyxLow16(lParam1)) {
      case TAG_COMPRESSION:
        return VyxdDefault(inst, message | VYX_MSG_REWRITTEN, lParam1, kCompressionJp2);
      case kTagProgression:
        return static_cast<uint32_t>(value) > 4 ? VYX_ERR_PARAM : kPassOn;
      case kTagRatioLayers:
        return value < 0 ? VYX_ERR_PARAM : kPassOn;
      case TAG_IMAGELENGTH:
        if (inst->level == VYX_LEVEL_ZONE) {
          if (EncoderZone* zone = PrivateOf<EncoderZone>(inst); zone->codec) VyxJp2EncodeSetHeight(zone->codec, value);
        }
        return kPassOn;
      default:
        return kPassOn;
    }
  }

  static int32_t setUp(VyxInstanceStruct* inst, EncoderZone* zone) {
    int32_t r = Jp2Open(zone);
    if (r >= 0) r = configure(inst, zone);
    if (r < 0) Jp2Close(zone);
    return r < 0 ? r : 0;
  }

  // The final height (the zone's 257 as it stands now) goes to the encoder
  // before the end of input.
  static int32_t endZone(VyxInstanceStruct* inst, EncoderZone* zone) {
    if (zone->active && zone->codec) VyxJp2EncodeSetHeight(zone->codec, ReadLong(inst, TAG_IMAGELENGTH));
    return Jp2End(inst, zone, false);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastojp2::Main(inst, code, message, lParam1, lParam2);
}
