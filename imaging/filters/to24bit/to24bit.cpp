// to24bit: 4- and 8-bit gray and palette images, four-sample images (8 or
// 16 bits a sample) and separated colour planes to 24-bit colour with the
// samples of a pixel side by side.
#include <algorithm>

#include "colourzone.h"

#include "qorb/tagnames.h"
#include "win32/memory.h"

namespace {

// The red, green and blue table of the gray and palette modes: 256 entries
// a component.
constexpr size_t kTable = 256;
// Lines of a plane its memory grows by, at the least.
constexpr int64_t kBandLines = 64;

struct To24bit : ColourFilter<To24bit> {
  static constexpr size_t kPiece = 30000;
  static constexpr AcceptRow kRows[] = {
      {TAG_COMPRESSION, 1, 1, kSlotCompression},
      {TAG_PHOTOMETRICINTERPRETATION, 2, 2, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 3, 2, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 0, 2, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 1, 2, kSlotPhotometric},
      {TAG_PHOTOMETRICINTERPRETATION, 64, 2, kSlotPhotometric},
      {TAG_BITSPERSAMPLE, 8, 8, kSlotBits},
      {TAG_BITSPERSAMPLE, 4, 8, kSlotBits},
      {TAG_BITSPERSAMPLE, 16, 8, kSlotBits},
      {TAG_SAMPLESPERPIXEL, 1, 3, kSlotSamples},
      {TAG_SAMPLESPERPIXEL, 3, 3, kSlotSamples},
      {TAG_SAMPLESPERPIXEL, 4, 3, kSlotSamples},
      {TAG_PLANARCONFIGURATION, 5000, 1, kSlotPlanar},
      {TAG_PLANARCONFIGURATION, 2, 1, kSlotPlanar},
      {TAG_PLANARCONFIGURATION, 1, 1, kSlotPlanar},
  };
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},   {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},    {TAG_BITSPERSAMPLE, kTypeLong, 8, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0}, {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 3, 0},
      {TAG_PLANARCONFIGURATION, kTypeLong, 1, 0}, {TAG_COLORMAP, kTypeShort, 0, 0},
  };

  // 16-bit samples (four-sample images): the high byte of each is taken.
  static void takes(ColourPrivate* block, uint16_t tag, int32_t& value, int32_t&) {
    if (tag == TAG_BITSPERSAMPLE) block->wide = value == 16;
  }

  // The gray ramps and the upstream colour map of the palette modes, read
  // at the module's input: n = 2^bits entries, a component after another.
  static void fillTable(VyxInstanceStruct* inst, ColourPrivate* zone) {
    uint8_t* t = zone->table;
    const int32_t mode = zone->mode;
    if (mode == 304 || mode == 308) {
      const int32_t n = 1 << (mode == 304 ? 4 : 8);
      for (int k = 0; k < 3; ++k)
        for (int32_t j = 0; j < n; ++j) {
          int32_t v = 0;
          const intptr_t at = VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(k * n + j));
          if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, at, reinterpret_cast<intptr_t>(&v)) < 0) v = 0;
          t[k * kTable + static_cast<size_t>(j)] = static_cast<uint8_t>(v >> 8);
        }
      return;
    }
    for (size_t i = 0; i < kTable; ++i) {
      uint8_t v = 0;
      if (mode == 104) v = static_cast<uint8_t>(i < 16 ? 17 * i : 0);
      if (mode == 4) v = static_cast<uint8_t>(i < 16 ? 255 - 17 * i : 0);
      if (mode == 108) v = static_cast<uint8_t>(i);
      if (mode == 8) v = static_cast<uint8_t>(255 - i);
      t[i] = t[kTable + i] = t[2 * kTable + i] = v;
    }
  }

  static int32_t prepare(VyxInstanceStruct* inst, ColourPrivate* zone) {
    zone->mode = PaletteMode(zone->slots, true);
    const int64_t w = std::max(zone->width, 0);
    int64_t in = 0;
    switch (zone->mode) {
      case 4: case 104: case 304: in = (w + 1) / 2; break;
      case 8: case 108: case 308: in = w; break;
      case 408: in = 4 * w; break;
      case 20224: in = w; break;  // the blue plane's lines
      case 30224: in = 3 * w; break;
      default: return Composed(inst, VYX_ERR_PARAM);
    }
    zone->inLine = LineSize(in);
    zone->outLine = LineSize(3 * w);
    if (zone->inLine < 0 || zone->outLine < 0 || !AllocLines(zone)) return Composed(inst, VYX_ERR_NOMEMORY);
    if (zone->mode < 400) {
      zone->table = static_cast<uint8_t*>(VyxdAlloc2(3 * kTable, 1));
      if (!zone->table) return Composed(inst, VYX_ERR_NOMEMORY);
      fillTable(inst, zone);
    }
    if (zone->mode == 20224) {
      // The red and green planes of the whole image are held until the blue
      // plane comes; their memory grows by bands as they come (data that
      // never comes takes none).
      const int64_t length = std::max(zone->length, 0);
      if ((2 * length + 3) * w + 4 > INT32_MAX) return Composed(inst, VYX_ERR_NOMEMORY);
      zone->planeRoom = 2 * length * w;
      zone->planeFill = 0;
    }
    return 0;
  }

  // Room in the planes for `bytes` more: the block grows by at least a band
  // of lines, doubling, never beyond the two planes.
  static bool planeRoomFor(ColourPrivate* zone, int64_t bytes) {
    const int64_t need = zone->planeFill + bytes;
    const int64_t have = zone->planes ? static_cast<int64_t>(GlobalSize(zone->planes)) : 0;
    if (need <= have) return true;
    const int64_t band = kBandLines * std::max<int64_t>(zone->width, 1);
    const int64_t size = std::min(std::max({need, 2 * have, band}), zone->planeRoom);
    HGLOBAL grown = zone->planes ? GlobalReAlloc(zone->planes, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT)
                                 : GlobalAlloc(GHND, static_cast<SIZE_T>(size));
    if (!grown) return false;
    zone->planes = grown;
    return true;
  }

  static void convert(VyxInstanceStruct*, ColourPrivate* zone, const uint8_t* in, uint8_t* out) {
    const int32_t width = zone->width;
    const uint8_t* t = zone->table;
    switch (zone->mode) {
      case 4: case 104: case 304:
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t v = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
          for (int k = 0; k < 3; ++k) out[3 * x + k] = t[k * kTable + v];
        }
        break;
      case 8: case 108: case 308:
        for (int32_t x = 0; x < width; ++x)
          for (int k = 0; k < 3; ++k) out[3 * x + k] = t[k * kTable + in[x]];
        break;
      case 408:  // the fourth sample dropped
        for (int32_t x = 0; x < width; ++x)
          for (int k = 0; k < 3; ++k) out[3 * x + k] = in[4 * x + k];
        break;
      case 30224:  // a line of each plane in turn
        for (int k = 0; k < 3; ++k)
          for (int32_t x = 0; x < width; ++x) out[3 * x + k] = in[k * width + x];
        break;
      case 20224: {
        // Red and green of this line from the planes held (0 where they
        // did not come).
        const auto* planes = zone->planes ? static_cast<const uint8_t*>(GlobalLock(zone->planes)) : nullptr;
        if (planes) GlobalUnlock(zone->planes);
        const int64_t plane = zone->planeRoom / 2;
        const int64_t at = static_cast<int64_t>(zone->lines) * width;
        for (int32_t x = 0; x < width; ++x) {
          const int64_t red = at + x, green = plane + at + x;
          out[3 * x] = red < plane && red < zone->planeFill ? planes[red] : 0;
          out[3 * x + 1] = red < plane && green < zone->planeFill ? planes[green] : 0;
          out[3 * x + 2] = in[x];
        }
        break;
      }
      default:
        break;
    }
  }

  static int32_t data(VyxInstanceStruct* inst, ColourPrivate* zone, const uint8_t* bytes, size_t n) {
    if (zone->mode == 20224 && zone->planeFill < zone->planeRoom) {
      const auto k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), zone->planeRoom - zone->planeFill));
      if (!planeRoomFor(zone, static_cast<int64_t>(k))) return Composed(inst, VYX_ERR_NOMEMORY);
      auto* planes = static_cast<uint8_t*>(GlobalLock(zone->planes));
      std::memcpy(planes + zone->planeFill, bytes, k);
      GlobalUnlock(zone->planes);
      zone->planeFill += static_cast<int64_t>(k);
      bytes += k;
      n -= k;
    }
    return ConvertLines(inst, zone, bytes, n, kPiece, convert);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return To24bit::Main(inst, code, message, lParam1, lParam2);
}
