// topalette: 24-bit colour to an 8-bit palette image (a 6 x 6 x 6 colour
// cube with ordered dithering) or, with the argument "4", to 16 colours;
// 4-bit gray and palette images to 8 bits, and 8-bit gray to 4 bits with
// "4". The colour map of the output is answered by index (tag 320), handed
// out whole (message 896) and set at the output when the data starts.
#include "colourzone.h"
#include "qorb/tagnames.h"

#include <algorithm>

namespace {

// Output levels of the dithered cube: value v of pixel cell j.
constexpr uint8_t kDitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
constexpr size_t kTableSize = 16 * 256;

// The 16 colours of the "4" output (red, green, blue).
constexpr uint8_t kColours16[16][3] = {
    {0, 0, 0},     {0, 0, 128},   {128, 0, 0},   {128, 0, 128}, {0, 128, 0},   {0, 128, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {255, 0, 0}, {255, 0, 255},
    {0, 255, 0},   {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};
// The colour of each reduced combination q = a' + 3 b' + 9 c'.
constexpr uint8_t kReduction[27] = {0, 1, 9, 2, 3, 9, 10, 10, 11, 4, 5, 9, 6, 8, 7, 10, 7, 15, 12, 12, 13, 12, 7, 15, 14, 15, 15};

int reduced(uint8_t v) { return v <= 84 ? 0 : v <= 169 ? 1 : 2; }
uint8_t colour16(uint8_t a, uint8_t b, uint8_t c) { return kReduction[reduced(a) + 3 * reduced(b) + 9 * reduced(c)]; }

bool four(const ColourPrivate* block) { return block->argument[0] == '4'; }

// Puts a 4-bit value at pixel x of a line packed two pixels a byte.
void putNibble(uint8_t* out, int32_t x, uint8_t v) {
  if (x & 1) out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | (v & 15));
  else out[x >> 1] = static_cast<uint8_t>(v << 4);
}

struct Topalette : ColourFilter<Topalette> {
  static constexpr bool kMapTraffic = true;
  static constexpr size_t kPiece = 32000;
  static constexpr AcceptRow kRows[] = {
      {TAG_COMPRESSION, 1, 1, kSlotCompression},
      {TAG_PHOTOMETRICINTERPRETATION, 2, 3, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 3, 3, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 0, 3, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 1, 3, kSlotPhotometric},
      {TAG_BITSPERSAMPLE, 8, 8, kSlotBits},
      {TAG_BITSPERSAMPLE, 4, 8, kSlotBits},
      {TAG_SAMPLESPERPIXEL, 1, 1, kSlotSamples},
      {TAG_SAMPLESPERPIXEL, 3, 1, kSlotSamples},
      {TAG_PLANARCONFIGURATION, 1, 1, kSlotPlanar},
  };
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},   {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},    {TAG_BITSPERSAMPLE, kTypeLong, 8, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0}, {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 3, 0},
      {TAG_PLANARCONFIGURATION, kTypeLong, 1, 0},
  };

  // 16-bit samples count as 8 (their high bytes); a gray image has one
  // plane whatever its planar configuration says.
  static void takes(ColourPrivate* block, uint16_t tag, int32_t& value, int32_t& output) {
    if (tag == TAG_BITSPERSAMPLE) {
      block->wide = value == 16;
      if (value == 16) value = 8;
      output = four(block) ? 4 : 8;
    }
    if (tag == TAG_PLANARCONFIGURATION) {
      const int32_t p = SlotValue(block->slots, kSlotPhotometric, -1);
      if (p == 0 || p == 1) value = 1;
    }
  }

  // The three dithered tables, scaled by 1, 6 and 36.
  static int32_t startZone(VyxInstanceStruct* inst, ColourPrivate* zone) {
    zone->tables = static_cast<uint8_t*>(VyxdAlloc2(3 * kTableSize, 0));
    if (!zone->tables) return Composed(inst, VYX_ERR_NOMEMORY);
    for (int j = 0; j < 16; ++j)
      for (int v = 0; v < 256; ++v) {
        const int w = 80 * v / 255;
        const int level = (w >> 4) + (kDitherMatrix[j] < (w & 15) ? 1 : 0);
        const size_t at = 256 * static_cast<size_t>(j) + static_cast<size_t>(v);
        zone->tables[at] = static_cast<uint8_t>(level);
        zone->tables[kTableSize + at] = static_cast<uint8_t>(6 * level);
        zone->tables[2 * kTableSize + at] = static_cast<uint8_t>(36 * level);
      }
    return 0;
  }

  static int32_t prepare(VyxInstanceStruct* inst, ColourPrivate* zone) {
    zone->mode = PaletteMode(zone->slots, false);
    const int64_t w = std::max(zone->width, 0);
    const bool small = four(zone);
    int64_t in = 0, out = 0;
    switch (zone->mode) {
      case 4: case 104: case 304:
        in = (w + 1) / 2;
        out = small ? in : w;
        zone->passThrough = small;
        break;
      case 8: case 108:
        in = w;
        out = small ? (w + 1) / 2 : w;
        zone->passThrough = !small;
        break;
      case 305:
        in = w;
        out = small ? (w + 1) / 2 : w;
        zone->passThrough = !small;
        break;
      case 10224:
        in = 3 * w;
        out = small ? (w + 1) / 2 : w;
        break;
      default:
        return Composed(inst, VYX_ERR_PARAM);
    }
    zone->inLine = LineSize(in);
    zone->outLine = LineSize(out);
    if (zone->inLine < 0 || zone->outLine < 0 || !AllocLines(zone)) return Composed(inst, VYX_ERR_NOMEMORY);
    return 0;
  }

  static void convert(VyxInstanceStruct* inst, ColourPrivate* zone, const uint8_t* in, uint8_t* out) {
    const int32_t width = zone->width;
    const bool small = four(zone);
    switch (zone->mode) {
      case 4: case 104: case 304:  // one byte per 4-bit pixel
        for (int32_t x = 0; x < width; ++x) out[x] = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
        break;
      case 8: case 108:  // the high nibbles, two a byte
        for (int32_t x = 0; x < width; ++x) putNibble(out, x, in[x] >> 4);
        break;
      case 305:  // palette entries to their nearest of the 16 colours
        for (int32_t x = 0; x < width; ++x)
          putNibble(out, x, colour16(UpstreamEntry(inst, in[x], 0), UpstreamEntry(inst, in[x], 1),
                                     UpstreamEntry(inst, in[x], 2)));
        break;
      case 10224:
        if (small) {
          for (int32_t x = 0; x < width; ++x) putNibble(out, x, colour16(in[3 * x], in[3 * x + 1], in[3 * x + 2]));
          break;
        }
        for (int32_t x = 0; x < width; ++x) {
          const size_t cell = 256 * static_cast<size_t>(4 * (x & 3) + (zone->lines & 3));
          const uint8_t* t = zone->tables + cell;
          out[x] = static_cast<uint8_t>(t[in[3 * x]] + t[kTableSize + in[3 * x + 1]] + t[2 * kTableSize + in[3 * x + 2]]);
        }
        break;
      default:
        break;
    }
  }

  static int32_t mapSize(const ColourPrivate* block) { return four(block) ? 48 : 768; }

  // Entry n of component k of the output's colour map, as 16 bits.
  static uint16_t mapEntry(VyxInstanceStruct* inst, const ColourPrivate* block, int32_t i) {
    const bool small = four(block);
    const int32_t per = small ? 16 : 256;
    const int32_t k = i / per, n = i % per;
    if (k > 2) return 0;
    int32_t v = 0;
    switch (PaletteMode(block->slots, false)) {
      case 4: case 104:
        if (n < 16) v = 17 * n;
        if (n < 16 && PaletteMode(block->slots, false) == 4) v = 255 - v;
        break;
      case 8: case 108: {
        const bool inverted = PaletteMode(block->slots, false) == 8;
        v = small ? 17 * n : n;
        if (inverted) v = 255 - v;
        break;
      }
      case 304:
        v = n < 16 ? UpstreamEntry(inst, n, k) : 0;
        break;
      case 305:
        v = small ? kColours16[n][k] : UpstreamEntry(inst, n, k);
        break;
      case 10224:
        if (small) v = kColours16[n][k];
        else v = (k == 0 ? n % 6 : k == 1 ? n / 6 % 6 : n / 36 % 6) * 51;
        break;
      default:
        break;
    }
    return static_cast<uint16_t>(v * 257);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Topalette::Main(inst, code, message, lParam1, lParam2);
}
