// comp4byte: uncompressed lines (Compression 1, or 32771 with lines padded to
// 2 bytes) padded with 0 bytes to a multiple of 4 bytes (Compression 50001).
// It records the values of its declared tags that arrive from before; a
// Compression it cannot pad marks the zone as unsupported.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kPadded = 50001;
constexpr int32_t kWordPadded = 32771;

// The module's own Compression meets its rewrite too.
constexpr TagValue kDeclared[] = {
    {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},    {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
    {TAG_COMPRESSION, kTypeShort, 1, kPadded}, {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
    {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},   {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 0, 0},
    {TAG_PLANARCONFIGURATION, kTypeLong, 1, 0},
};
constexpr size_t kCount = sizeof kDeclared / sizeof kDeclared[0];

struct ZoneBlock {
  int32_t declaring;
  int32_t unsupported;
  int32_t recorded[kCount];
  int32_t seen[kCount];
  int32_t inLine;   // input line length
  int32_t outLine;  // output line length
  int32_t position; // position in the current input line
  int64_t total;    // bytes handed on
};

int32_t indexOf(uint16_t tag) {
  for (size_t i = 0; i < kCount; ++i)
    if (kDeclared[i].tag == tag) return static_cast<int32_t>(i);
  return -1;
}

// A recorded value, or the value read at the module's input.
int32_t value(VyxInstanceStruct* inst, const ZoneBlock* zone, uint16_t tag) {
  const int32_t i = indexOf(tag);
  return zone->seen[i] ? zone->recorded[i] : ReadLong(inst, tag);
}

int32_t recordSet(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const int32_t v = VyxLong(lParam2);
  ZoneBlock* zone = inst->level == VYX_LEVEL_ZONE ? PrivateOf<ZoneBlock>(inst) : nullptr;
  const int32_t i = indexOf(tag);
  if (i < 0) return kPassOn;
  if (zone && !zone->declaring) {
    zone->recorded[i] = v;
    zone->seen[i] = 1;
  }
  if (tag == TAG_COMPRESSION) {
    if (v == 1 || v == kWordPadded) return Rewrite(inst, message, lParam1, lParam2, kPadded);
    if (zone && !zone->declaring) zone->unsupported = 1;
    return kPassOn;
  }
  if (tag == TAG_BITSPERSAMPLE && v == 16) return PassOn(inst, message, lParam1, 8);
  return kPassOn;
}

int32_t startData(VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (zone->unsupported) return Composed(inst, VYX_ERR_PARAM);
  const int32_t bits = value(inst, zone, TAG_BITSPERSAMPLE);
  const int32_t width = value(inst, zone, TAG_IMAGEWIDTH);
  const bool chunky = value(inst, zone, TAG_SAMPLESPERPIXEL) == 3 && value(inst, zone, TAG_PLANARCONFIGURATION) == 1;
  zone->inLine = LineBytes(static_cast<int64_t>(bits) * (chunky ? 3 : 1), width);
  if (value(inst, zone, TAG_COMPRESSION) == kWordPadded) zone->inLine = (zone->inLine + 1) & ~1;
  zone->outLine = (zone->inLine + 3) & ~3;
  zone->position = 0;
  zone->total = 0;
  if (zone->inLine <= 0) return Composed(inst, VYX_ERR_PARAM);
  return 0;
}

// Hands a message on: as it came when lines need no padding, else line by
// line with the padding after each.
int32_t handOn(VyxInstanceStruct* inst, ZoneBlock* zone, intptr_t lParam1, const uint8_t* in, size_t n) {
  if (zone->inLine == zone->outLine) {
    if (int32_t r = Deliver(inst, lParam1, in); r < 0) return r;
    zone->total += static_cast<int64_t>(n);
    return 0;
  }
  static const uint8_t zeros[3] = {0, 0, 0};
  while (n > 0) {
    const size_t k = std::min(n, static_cast<size_t>(zone->inLine - zone->position));
    if (int32_t r = Deliver(inst, static_cast<intptr_t>(k), in); r < 0) return r;
    zone->total += static_cast<int64_t>(k);
    zone->position += static_cast<int32_t>(k);
    in += k;
    n -= k;
    if (zone->position == zone->inLine) {
      const int32_t pad = zone->outLine - zone->inLine;
      if (int32_t r = Deliver(inst, pad, zeros); r < 0) return r;
      zone->total += pad;
      zone->position = 0;
    }
  }
  return 0;
}

struct Comp4byte : ZoneFilter<Comp4byte, ZoneBlock> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static void zoneStart(VyxInstanceStruct* inst, ZoneBlock* zone) {
    if (!zone) return;
    std::memset(zone, 0, sizeof *zone);
    zone->declaring = 1;
    DeclareAll(inst, kDeclared);
    zone->declaring = 0;
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return code == VYX_TAG_SET_LONG ? recordSet(inst, message, lParam1, lParam2) : kPassOn;
  }
  static bool ready(const ZoneBlock* zone) { return zone->inLine > 0; }
  static constexpr auto setUp = startData;
  static int32_t rawData(VyxInstanceStruct* inst, ZoneBlock* zone, intptr_t lParam1, intptr_t lParam2) {
    const size_t n = lParam2 ? VyxLow16(lParam1) : 0;
    if (!ready(zone)) return n > 0 ? Composed(inst, VYX_ERR_PARAM) : 0;
    return handOn(inst, zone, lParam1, reinterpret_cast<const uint8_t*>(lParam2), n);
  }
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->total, zone->outLine));
    return 0;
  }
  static void release(ZoneBlock*) {}
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Comp4byte::Main(inst, code, message, lParam1, lParam2);
}
