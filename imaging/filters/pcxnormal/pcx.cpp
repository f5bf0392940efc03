// pcxnormal and pcxinvert (built with PCX_INVERT): uncompressed lines to the
// PCX run-length scheme (Compression 50000); pcxinvert codes every byte
// inverted and maps PhotometricInterpretation 0 and 1 to each other. Lines of
// an odd length get one 0 byte, as PCX lines have an even byte count.
#include <cstring>

#include "linecodec.h"

namespace {

constexpr int32_t kPcxCompression = 50000;
constexpr int32_t kPlanesInLines = 5000;  // PlanarConfiguration: three plane lines per image line

#ifdef PCX_INVERT
constexpr bool kInvert = true;
#else
constexpr bool kInvert = false;
#endif

struct ZoneBlock {
  LineCursor cursor;
  CodeBuffer out;
};

void put(CodeBuffer& out, uint8_t byte) { out.start[out.fill++] = byte; }

void single(CodeBuffer& out, uint8_t byte) {
  if (byte >= 0xC0) put(out, 0xC1);
  put(out, byte);
}

void encode(CodeBuffer& out, const uint8_t* s, size_t n) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(kInvert ? 255 - s[i] : s[i]); };
  for (size_t i = 0; i < n;) {
    const uint8_t b = at(i);
    size_t count = 1;
    while (count < 63 && i + count < n && at(i + count) == b) ++count;
    if (count >= 2) {
      put(out, static_cast<uint8_t>(0xC0 | count));
      put(out, b);
    } else {
      single(out, b);
    }
    i += count;
  }
}

void codeSegment(void* context, const uint8_t* bytes, size_t n, size_t, bool lineEnd) {
  auto* zone = static_cast<ZoneBlock*>(context);
  encode(zone->out, bytes, n);
  if (lineEnd && zone->cursor.length % 2 == 1) single(zone->out, 0);
}

const TagValue kZoneTags[] = {
    {kTagImageWidth, kTypeLong, 2560, 0},
    {kTagBitsPerSample, kTypeLong, 1, 0},
    {kTagCompression, kTypeLong, kPcxCompression, 0},
    {kTagPlanarConfiguration, kTypeLong, 1, 0},
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (code == VYX_DRV_EXTRAZONE) return sizeof(ZoneBlock);
  if (!inst) return kPassOn;
  switch (code) {
    case VYX_DRV_SDRIVER:
      Declare(inst, kTagPhotometric, kTypeLong);
      Announce(inst, kTagPhotometric, 0);
      return kPassOn;
    case VYX_TAG_SET_LONG: {
      const uint16_t tag = VyxLow16(lParam1);
      if (tag == kTagCompression) return Rewrite(inst, message, lParam1, lParam2, kPcxCompression);
      if (kInvert && tag == kTagPhotometric) {
        const int32_t value = VyxLong(lParam2);
        return Rewrite(inst, message, lParam1, lParam2, value == 0 ? 1 : (value == 1 ? 0 : value));
      }
      return kPassOn;
    }
    default:
      break;
  }
  if (inst->level != VYX_LEVEL_ZONE) return kPassOn;
  auto* zone = PrivateOf<ZoneBlock>(inst);
  switch (code) {
    case VYX_DRV_SZONE:
      std::memset(zone, 0, sizeof *zone);
      DeclareAll(inst, kZoneTags);
      return kPassOn;
    case VYX_DRV_NDATA: {
      FreeCodeBuffer(zone->out);
      const int32_t length = LineBytes(ReadLong(inst, kTagBitsPerSample), ReadLong(inst, kTagImageWidth));
      if (length <= 0) return Composed(inst, VYX_ERR_PARAM);
      zone->cursor = {length, length, 0};
      if (!AllocCodeBuffer(zone->out, 2 * length + 512)) return Composed(inst, VYX_ERR_NOMEMORY);
      return kPassOn;
    }
    case VYX_DRV_DATA: {
      const size_t n = lParam2 ? VyxLow16(lParam1) : 0;
      if (n > 0 && !zone->out.start) return Composed(inst, VYX_ERR_PARAM);
      const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
      if (int32_t r = CodeSegments(inst, zone->cursor, zone->out, bytes, n, codeSegment, zone); r < 0) return r;
      return kPassOn;
    }
    case VYX_DRV_EZONE: {
      const int32_t r = zone->out.start ? FlushCodeBuffer(inst, zone->out) : 0;
      FreeCodeBuffer(zone->out);
      if (r < 0) return r;
      const int32_t planar = ReadLong(inst, kTagPlanarConfiguration);
      Announce(inst, kTagImageLength, planar == kPlanesInLines ? zone->cursor.lines / 3 : zone->cursor.lines);
      return kPassOn;
    }
    default:
      return kPassOn;
  }
}
