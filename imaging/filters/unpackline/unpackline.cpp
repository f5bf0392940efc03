// unpackline: interleaved RGB lines (8 bits a sample) to lines of three
// colour planes, each line its red, its green and its blue samples
// (PlanarConfiguration 5000).
#include "colourzone.h"
#include "qorb/tagnames.h"

#include <algorithm>

namespace {

constexpr int32_t kPlaneLines = 5000;

struct Unpackline : ColourFilter<Unpackline> {
  static constexpr size_t kPiece = 32000;
  static constexpr AcceptRow kRows[] = {
      {TAG_COMPRESSION, 1, 1, kSlotCompression},   {TAG_PHOTOMETRICINTERPRETATION, 2, 2, kSlotPhotometric},
      {TAG_BITSPERSAMPLE, 8, 8, kSlotBits},        {TAG_SAMPLESPERPIXEL, 3, 3, kSlotSamples},
      {TAG_PLANARCONFIGURATION, 1, kPlaneLines, kSlotPlanar},
  };
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},   {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},    {TAG_BITSPERSAMPLE, kTypeLong, 8, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 3, 0}, {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 2, 0},
      {TAG_PLANARCONFIGURATION, kTypeLong, kPlaneLines, 0},
  };

  static void takes(ColourPrivate*, uint16_t, int32_t&, int32_t&) {}

  // RGB of 8 bits a sample in one plane, or nothing to do.
  static int32_t prepare(VyxInstanceStruct* inst, ColourPrivate* zone) {
    const AcceptSlots& s = zone->slots;
    const int32_t samples = SlotValue(s, kSlotSamples, 1);
    if (SlotValue(s, kSlotPhotometric, samples == 3 ? 2 : 0) != 2 || SlotValue(s, kSlotBits, 1) != 8 ||
        SlotValue(s, kSlotPlanar, 1) != 1)
      return Composed(inst, VYX_ERR_PARAM);
    zone->inLine = zone->outLine = LineSize(3 * static_cast<int64_t>(std::max(zone->width, 0)));
    if (zone->inLine < 0 || !AllocLines(zone)) return Composed(inst, VYX_ERR_NOMEMORY);
    return 0;
  }

  // Component c of pixel x to c x width + x.
  static void convert(VyxInstanceStruct*, ColourPrivate* zone, const uint8_t* in, uint8_t* out) {
    const int32_t width = zone->width;
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < 3; ++c) out[c * width + x] = in[3 * x + c];
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Unpackline::Main(inst, code, message, lParam1, lParam2);
}
