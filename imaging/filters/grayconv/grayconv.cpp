// grayconv: 1-, 4- and 8-bit gray and palette images and 24-bit colour to
// gray of the depth the argument's digit names (1 to 8, default 8).
//
// Depths 2, 3, 5, 6 and 7 have no conversion of their own: a pixel there is
// its 8-bit gray (as the 8-bit output would hold it) shifted right by
// 8 - depth, packed like the depth's neighbours (four 2-bit pixels a byte,
// two 3-bit pixels a byte high nibble first, one 5- to 7-bit pixel a byte).
#include "colourzone.h"
#include "qorb/tagnames.h"

#include <algorithm>

namespace {

// Input types: 256 p + b s, plus kChunky for one plane of colour.
constexpr int32_t kChunky = 0x10000;

int32_t outputBits(const ColourPrivate* block) {
  const char d = block->argument[0];
  return d >= '1' && d <= '8' ? d - '0' : 8;
}

int32_t inputType(const AcceptSlots& slots) {
  const int32_t s = SlotValue(slots, kSlotSamples, 1);
  const int32_t p = SlotValue(slots, kSlotPhotometric, s == 3 ? 2 : 0);
  const int32_t b = SlotValue(slots, kSlotBits, 1);
  const int32_t c = SlotValue(slots, kSlotPlanar, 1);
  if (p < 0 || p > 3 || b < 1 || b > 8 || (s != 1 && s != 3)) return -1;
  return 256 * p + b * s + (p == 2 && c == 1 ? kChunky : 0);
}

struct Grayconv : ColourFilter<Grayconv> {
  static constexpr bool kMapTraffic = true;
  static constexpr size_t kPiece = 32000;
  static constexpr AcceptRow kRows[] = {
      {TAG_COMPRESSION, 1, 1, kSlotCompression},
      {TAG_PHOTOMETRICINTERPRETATION, 2, 1, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 3, 1, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 0, 1, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 1, 1, kSlotPhotometric},
      {TAG_BITSPERSAMPLE, 8, 8, kSlotBits},
      {TAG_BITSPERSAMPLE, 4, 8, kSlotBits},
      {TAG_BITSPERSAMPLE, 1, 8, kSlotBits},
      {TAG_SAMPLESPERPIXEL, 1, 1, kSlotSamples},
      {TAG_SAMPLESPERPIXEL, 3, 1, kSlotSamples},
      {TAG_PLANARCONFIGURATION, 1, 1, kSlotPlanar},
  };
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},   {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},    {TAG_BITSPERSAMPLE, kTypeLong, 8, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0}, {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 1, 0},
      {TAG_PLANARCONFIGURATION, kTypeLong, 1, 0},
  };

  // 16-bit samples count as 8 (their high bytes); BitsPerSample goes on as
  // the output's depth.
  static void takes(ColourPrivate* block, uint16_t tag, int32_t& value, int32_t& output) {
    if (tag != TAG_BITSPERSAMPLE) return;
    block->wide = value == 16;
    if (value == 16) value = 8;
    output = outputBits(block);
  }

  static int32_t prepare(VyxInstanceStruct* inst, ColourPrivate* zone) {
    zone->mode = inputType(zone->slots);
    const int64_t w = std::max(zone->width, 0);
    int64_t in = 0;
    switch (zone->mode) {
      case 1: case 257: in = (w + 7) / 8; break;
      case 4: case 260: case 772: in = (w + 1) / 2; break;
      case 8: case 264: case 776: in = w; break;
      case 2 * 256 + 24 + kChunky: in = 3 * w; break;
      default: return Composed(inst, VYX_ERR_PARAM);
    }
    const int32_t bits = outputBits(zone);
    const int64_t out = bits == 1 ? (w + 7) / 8 : bits == 2 ? (w + 3) / 4 : bits <= 4 ? (w + 1) / 2 : w;
    zone->inLine = LineSize(in);
    zone->outLine = LineSize(out);
    if (zone->inLine < 0 || zone->outLine < 0 || !AllocLines(zone)) return Composed(inst, VYX_ERR_NOMEMORY);
    return 0;
  }

  // Pixel x of the input line at the output depth.
  static int32_t pixel(VyxInstanceStruct* inst, const ColourPrivate* zone, const uint8_t* in, int32_t x, int32_t bits) {
    const int32_t type = zone->mode;
    const bool whiteIsZero = type < 256;
    auto colour = [&](int32_t p0, int32_t p1, int32_t p2) {
      const int32_t g = 3 * p0 + 6 * p1 + p2;
      return bits == 8 ? g / 10 : bits == 4 ? g / 160 : bits == 1 ? g / 1280 : (g / 10) >> (8 - bits);
    };
    switch (type) {
      case 1: case 257: {
        int32_t v = (in[x >> 3] >> (7 - (x & 7))) & 1;
        if (whiteIsZero) v ^= 1;
        return bits == 1 ? v : bits == 4 ? v * 15 : (v * 255) >> (8 - bits);
      }
      case 4: case 260: case 772: {
        int32_t v = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
        if (whiteIsZero) v = 15 - v;
        return bits == 1 ? v >> 3 : bits == 4 ? v : (v << 4) >> (8 - bits);
      }
      case 8: case 264: {
        int32_t v = in[x];
        if (whiteIsZero) v = 255 - v;
        return bits == 1 ? v >> 7 : bits == 4 ? v / 16 : v >> (8 - bits);
      }
      case 776:
        return colour(UpstreamEntry(inst, in[x], 0), UpstreamEntry(inst, in[x], 1), UpstreamEntry(inst, in[x], 2));
      default:
        return colour(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
  }

  static void convert(VyxInstanceStruct* inst, ColourPrivate* zone, const uint8_t* in, uint8_t* out) {
    const int32_t bits = outputBits(zone);
    std::memset(out, 0, static_cast<size_t>(zone->outLine));
    for (int32_t x = 0; x < zone->width; ++x) {
      const auto v = static_cast<uint8_t>(pixel(inst, zone, in, x, bits));
      if (bits == 1) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | v << (7 - (x & 7)));
      else if (bits == 2) out[x >> 2] = static_cast<uint8_t>(out[x >> 2] | v << (6 - 2 * (x & 3)));
      else if (bits <= 4) out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | ((x & 1) ? v : v << 4));
      else out[x] = v;
    }
  }

  static int32_t mapSize(const ColourPrivate* block) { return 3 << outputBits(block); }
  static uint16_t mapEntry(VyxInstanceStruct*, const ColourPrivate*, int32_t i) {
    return static_cast<uint16_t>((i % 256) * 257);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Grayconv::Main(inst, code, message, lParam1, lParam2);
}
