// linedouble: sends every uncompressed line twice and doubles the
// ImageLength and the vertical resolution it passes on.
//
// The line size is (width x BitsPerSample x SamplesPerPixel + 7) / 8 from
// the tags read at the data's start (one bit a pixel when they are not
// set), so that gray and colour lines double as bilevel ones do.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {


struct DoubleZone {
  int32_t width;
  int32_t lineSize;
  int32_t fill;       // bytes of the current line in `line`
  uint8_t* line;
};

struct Linedouble : ZoneFilter<Linedouble, DoubleZone> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;
  static constexpr TagValue kZoneTags[] = {{TAG_IMAGEWIDTH, kTypeLong, 2560, 0}};

  static int32_t zoneStart(VyxInstanceStruct* inst, DoubleZone* zone) {
    if (!zone) return kPassOn;
    std::memset(zone, 0, sizeof *zone);
    DeclareAll(inst, kZoneTags);
    return kPassOn;
  }

  // ImageLength and YResolution go on doubled; the caller's rational stays
  // as it came (a copy is doubled).
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (VyxHigh16(lParam1) != 0) return kPassOn;
    if (code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == TAG_IMAGELENGTH)
      return Rewrite(inst, message, lParam1, lParam2, static_cast<int32_t>(2 * static_cast<int64_t>(VyxLong(lParam2))));
    if (code == VYX_TAG_SET_RATIONAL && VyxLow16(lParam1) == TAG_YRESOLUTION && lParam2) {
      CallHook(inst, message, lParam1, lParam2);
      int32_t doubled[2];
      std::memcpy(doubled, reinterpret_cast<const int32_t*>(lParam2), sizeof doubled);
      doubled[0] = static_cast<int32_t>(2 * static_cast<int64_t>(doubled[0]));
      return PassOn(inst, message | VYX_MSG_REWRITTEN, lParam1, reinterpret_cast<intptr_t>(doubled));
    }
    return kPassOn;
  }

  static bool ready(const DoubleZone* zone) { return zone->line != nullptr; }
  static int32_t setUp(VyxInstanceStruct* inst, DoubleZone* zone) {
    release(zone);
    zone->width = ReadLong(inst, TAG_IMAGEWIDTH);
    const int32_t bits = std::max(ReadLong(inst, TAG_BITSPERSAMPLE), 1);
    const int32_t samples = std::max(ReadLong(inst, TAG_SAMPLESPERPIXEL), 1);
    zone->lineSize = LineBytes(static_cast<int64_t>(bits) * samples, zone->width);
    zone->fill = 0;
    zone->line = static_cast<uint8_t*>(VyxdAlloc2(static_cast<size_t>(std::max(zone->lineSize, 1)), 0));
    return zone->line ? 0 : Composed(inst, VYX_ERR_NOMEMORY);
  }

  static int32_t twice(VyxInstanceStruct* inst, const uint8_t* line, size_t n) {
    if (int32_t r = DeliverPieces(inst, line, n); r < 0) return r;
    return DeliverPieces(inst, line, n);
  }

  // The data message meets the hook first; a line completed in the buffer
  // and every whole line of the message go on twice; the rest waits.
  static int32_t rawData(VyxInstanceStruct* inst, DoubleZone* zone, intptr_t lParam1, intptr_t lParam2) {
    if (inst->inputHookUser) {
      if (int32_t r = inst->inputHook(inst->inputHookUser, VYX_DRV_DATA, lParam1, lParam2); r < 0) return r;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
    size_t n = bytes ? VyxLow16(lParam1) : 0;
    if (!ready(zone)) {
      if (int32_t r = setUp(inst, zone); r < 0) return r;
    }
    const auto line = static_cast<size_t>(zone->lineSize);
    if (line == 0) return 0;
    if (zone->fill > 0) {
      const size_t k = std::min(n, line - static_cast<size_t>(zone->fill));
      std::memcpy(zone->line + zone->fill, bytes, k);
      zone->fill += static_cast<int32_t>(k);
      bytes += k;
      n -= k;
      if (static_cast<size_t>(zone->fill) < line) return 0;
      zone->fill = 0;
      if (int32_t r = twice(inst, zone->line, line); r < 0) return r;
    }
    for (; n >= line; bytes += line, n -= line)
      if (int32_t r = twice(inst, bytes, line); r < 0) return r;
    if (n > 0) std::memcpy(zone->line, bytes, n);
    zone->fill = static_cast<int32_t>(n);
    return 0;
  }
  static void release(DoubleZone* zone) {
    if (zone->line) VyxdFree2(zone->line);
    zone->line = nullptr;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Linedouble::Main(inst, code, message, lParam1, lParam2);
}
