/*
 * Does the shared work of the colour conversion filters: it keeps the per-level block, picks a
 * mode, answers colour-map messages and cuts the data stream into lines. A level copies the
 * argument and the slots from its parent, so tags recorded higher up still decide a zone's mode;
 * an upstream map is not copied but found by walking up the parents. ConvertLines works in the
 * buffers from AllocLines and keeps a partial line in the block between messages.
 */
#include "colourzone.h"

#include <algorithm>
#include <vector>

#include "qorb/tagnames.h"
#include "win32/memory.h"

namespace {

// Room for an upstream colour map: the most entries an array set can carry.
constexpr int32_t kMostUpstreamEntries = 65535 / 3;

ColourPrivate* blockOf(VyxInstanceStruct* inst) { return PrivateOf<ColourPrivate>(inst); }

void freeUpstream(ColourPrivate* block) {
  if (block->upstream) VyxdFree2(block->upstream);
  block->upstream = nullptr;
  block->upstreamRoom = block->upstreamCount = 0;
}

// Makes room for `entries` upstream entries (zero-filled); false on failure.
bool upstreamRoom(ColourPrivate* block, int32_t entries) {
  entries = std::clamp(entries, 0, kMostUpstreamEntries);
  freeUpstream(block);
  if (entries == 0) return true;
  block->upstream = static_cast<uint8_t*>(VyxdAlloc2(3 * static_cast<size_t>(entries), 1));
  if (!block->upstream) return false;
  std::memset(block->upstream, 0, 3 * static_cast<size_t>(entries));
  block->upstreamRoom = entries;
  return true;
}

// The high byte of array element i of an array set (a byte array's element
// is its own value).
uint8_t highByte(uint32_t code, const void* elements, size_t i) {
  if (code == VYX_TAG_SET_LONG_ARRAY) {
    // Copied out with memcpy because the elements need not be aligned. Bits 8 to 15 are taken, so
    // 0x1234 gives 0x12.
    int32_t e;
    std::memcpy(&e, static_cast<const uint8_t*>(elements) + 4 * i, 4);
    return static_cast<uint8_t>(e >> 8);
  }
  if (code == VYX_TAG_SET_SHORT_ARRAY) {
    uint16_t e;
    std::memcpy(&e, static_cast<const uint8_t*>(elements) + 2 * i, 2);
    return static_cast<uint8_t>(e >> 8);
  }
  return static_cast<const uint8_t*>(elements)[i];
}

// An array set of 320: c = count / 3 entries, entry i from elements i, c + i
// and 2 c + i.
int32_t storeUpstream(VyxInstanceStruct* inst, ColourPrivate* block, uint32_t code, intptr_t lParam1,
                      intptr_t lParam2) {
  const auto* elements = reinterpret_cast<const void*>(lParam2);
  const int32_t c = elements ? VyxHigh16(lParam1) / 3 : 0;
  // The room only grows here; a shorter map reuses the storage and leaves the rest of each row
  // zero.
  if (c > block->upstreamRoom && !upstreamRoom(block, c)) return Composed(inst, VYX_ERR_NOMEMORY);
  if (block->upstream) std::memset(block->upstream, 0, 3 * static_cast<size_t>(block->upstreamRoom));
  // The source rows lie c elements apart, the stored rows upstreamRoom bytes apart. With room for
  // 256 and c = 16, the first green value comes from element 16 and goes to byte 256.
  for (int k = 0; k < 3; ++k)
    for (int32_t i = 0; i < c; ++i)
      block->upstream[k * block->upstreamRoom + i] = highByte(code, elements, static_cast<size_t>(k * c + i));
  block->upstreamCount = c;
  return 0;
}

}  // namespace

void ColourDriverStart(VyxInstanceStruct* inst, const char* entry) {
  ColourPrivate* block = blockOf(inst);
  // The clear frees nothing, so the block must own no memory here. It also supplies the terminator
  // that strncpy leaves out when the argument fills all 8 characters.
  std::memset(block, 0, sizeof *block);
  const char* comma = entry ? std::strchr(entry, ',') : nullptr;
  if (comma) std::strncpy(block->argument, comma + 1, sizeof block->argument - 1);
}

void ColourLevelStart(VyxInstanceStruct* inst) {
  ColourPrivate* block = blockOf(inst);
  std::memset(block, 0, sizeof *block);
  if (!inst->parent) return;
  const ColourPrivate* parent = blockOf(inst->parent);
  // Only plain values are inherited. The pointers stay null, so each allocation has one owning
  // level and is released once.
  std::memcpy(block->argument, parent->argument, sizeof block->argument);
  block->wide = parent->wide;
  block->slots = parent->slots;
}

// The handed map comes from VyxdAlloc and goes back through VyxdFree, the other buffers from
// VyxdAlloc2 through VyxdFree2; the pairs must not be mixed. Pointers are nulled, so a second call
// frees nothing again.
void ColourRelease(ColourPrivate* block) {
  if (block->handed) VyxdFree(block->handed);
  block->handed = nullptr;
  block->handedSize = 0;
  freeUpstream(block);
  if (block->tables) VyxdFree2(block->tables);
  block->tables = nullptr;
  ColourDropLines(block);
}

void ColourDropLines(ColourPrivate* block) {
  if (block->in) VyxdFree2(block->in);
  if (block->out) VyxdFree2(block->out);
  if (block->table) VyxdFree2(block->table);
  block->in = block->out = block->table = nullptr;
  if (block->planes) GlobalFree(block->planes);
  block->planes = nullptr;
  block->planeRoom = block->planeFill = 0;
}

// Tags that never came count as one sample, 1 bit and planar configuration 1; a missing
// photometric counts as 2 with three samples, else as 0. Photometric 3 with 8 bits gives 308 for
// to24bit and 305 otherwise. With no tags at all the depth is 0 and the result is -1.
int32_t PaletteMode(const AcceptSlots& slots, bool to24bit) {
  const int32_t samples = SlotValue(slots, kSlotSamples, 1);
  const int32_t p = SlotValue(slots, kSlotPhotometric, samples == 3 ? 2 : 0);
  const int32_t b = SlotValue(slots, kSlotBits, 1);
  const int32_t c = SlotValue(slots, kSlotPlanar, 1);
  const int32_t depth = b == 4 ? 4 : b == 8 ? 8 : 0;
  switch (p) {
    case 0: return depth ? depth : -1;
    case 1: return depth ? 100 + depth : -1;
    case 3: return depth == 4 ? 304 : depth == 8 ? (to24bit ? 308 : 305) : -1;
    case 64: return to24bit && (b == 8 || b == 16) ? 408 : -1;
    case 2:
      if (b != 8) return -1;
      if (!to24bit) return c == 1 ? 10224 : -1;
      return c == 2 ? 20224 : c == 5000 ? 30224 : -1;
    default: return -1;
  }
}

// The limit of 536870911 bytes leaves room to multiply a line size by up to four within an
// int32_t.
int32_t LineSize(int64_t bytes) { return bytes < 0 || bytes > INT32_MAX / 4 ? -1 : static_cast<int32_t>(bytes); }

// Looks at the record itself and at most three parents. The first block with storage decides: an
// index past its count gives 0 and the search does not go on to the next parent.
uint8_t UpstreamEntry(VyxInstanceStruct* inst, int32_t index, int k) {
  if (index < 0 || k < 0 || k > 2) return 0;
  for (int hops = 0; inst && hops < 4; ++hops, inst = inst->parent) {
    const ColourPrivate* block = blockOf(inst);
    if (!block->upstream) continue;
    return index < block->upstreamCount ? block->upstream[k * block->upstreamRoom + index] : 0;
  }
  return 0;
}

int32_t ColourMapTraffic(VyxInstanceStruct* inst, uint32_t code, intptr_t lParam1, intptr_t lParam2, int32_t size,
                         MapEntry entry) {
  ColourPrivate* block = blockOf(inst);
  if (VyxLow16(lParam1) != TAG_COLORMAP) return kPassOn;
  const int32_t index = VyxHigh16(lParam1);
  switch (code) {
    case VYX_TAG_GET_LONG:
      if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
      *reinterpret_cast<int32_t*>(lParam2) = entry(inst, block, index);
      return 0;
    case VYX_TAG_GET_ARRAY: {
      // One block per level, answered again on later requests and freed
      // when the level ends; filled as far as it reaches.
      if (!lParam2) return Composed(inst, VYX_ERR_PARAM);
      // The caller gets a pointer to the block's own buffer, which stays valid until a request
      // finds another map size or the level is released.
      if (block->handed && block->handedSize != size) {
        VyxdFree(block->handed);
        block->handed = nullptr;
      }
      if (!block->handed) {
        block->handed = static_cast<uint16_t*>(VyxdAlloc(std::max<size_t>(size, 1) * sizeof(uint16_t), 1));
        if (!block->handed) return Composed(inst, VYX_ERR_NOMEMORY);
        block->handedSize = size;
      }
      std::memset(block->handed, 0, static_cast<size_t>(std::max(size, 1)) * sizeof(uint16_t));
      // For an array request the high word is the number of values wanted. Asking for 10 of 768
      // fills 10 and leaves the other 758 zero.
      const int32_t filled = std::min(index, size);
      for (int32_t i = 0; i < filled; ++i) block->handed[i] = entry(inst, block, i);
      *reinterpret_cast<void**>(lParam2) = block->handed;
      return 0;
    }
    case VYX_TAG_SET_LONG:
      return 0;
    case VYX_TAG_SET_LENGTH:
      // The length counts 16-bit values of all three rows, so 768 reserves 256 entries and 0 drops
      // the map.
      return upstreamRoom(block, VyxLong(lParam2) / 3) ? 0 : Composed(inst, VYX_ERR_NOMEMORY);
    case VYX_TAG_SET_LONG_ARRAY:
    case VYX_TAG_SET_SHORT_ARRAY:
    case VYX_TAG_SET_BYTE_ARRAY:
      return storeUpstream(inst, block, code, lParam1, lParam2);
    default:
      return kPassOn;
  }
}

void PublishColourMap(VyxInstanceStruct* inst, int32_t size, MapEntry entry) {
  // The size travels in the high 16 bits of the parameter, which sets the upper limit: 768 values
  // of tag 320 give 0x03000140.
  if (size <= 0 || size > 65535) return;
  const ColourPrivate* block = blockOf(inst);
  std::vector<uint16_t> map(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) map[static_cast<size_t>(i)] = entry(inst, block, i);
  const intptr_t what = static_cast<intptr_t>((static_cast<uint32_t>(size) << 16) | TAG_COLORMAP);
  PassOn(inst, VYX_TAG_SET_SHORT_ARRAY, what, reinterpret_cast<intptr_t>(map.data()));
}

// A size of 0 still allocates one byte, so a null pointer means failure alone. When one allocation
// fails, the other buffer stays in the block for ColourDropLines to free.
bool AllocLines(ColourPrivate* block) {
  const size_t in = static_cast<size_t>(std::max(block->inLine, 1));
  const size_t out = static_cast<size_t>(std::max(block->outLine, 1));
  block->in = static_cast<uint8_t*>(VyxdAlloc2(in, 1));
  block->out = static_cast<uint8_t*>(VyxdAlloc2(out, 1));
  if (!block->in || !block->out) return false;
  std::memset(block->in, 0, in);
  std::memset(block->out, 0, out);
  return true;
}

int32_t ConvertLines(VyxInstanceStruct* inst, ColourPrivate* block, const uint8_t* bytes, size_t n, size_t piece,
                     LineConverter convert) {
  // Wide data cannot take this shortcut, because it must still be reduced to one byte per sample,
  // even when no conversion follows.
  if (block->passThrough && !block->wide) {
    block->total += static_cast<int64_t>(n);
    return DeliverPieces(inst, bytes, n, piece);
  }
  if (block->inLine <= 0 || !block->in) return 0;  // no line to make
  const auto line = static_cast<size_t>(block->inLine);
  while (n > 0) {
    // Collect the current line: the bytes as they come, or the high byte of
    // each 16-bit sample (the second of its two).
    auto fill = static_cast<size_t>(block->fill);
    if (block->wide) {
      for (; n > 0 && fill < line; ++bytes, --n) {
        // `odd` lives in the block, so a sample split between two messages is still paired
        // correctly. A line of 100 bytes takes 200 bytes of input.
        if (block->odd) block->in[fill++] = *bytes;
        block->odd ^= 1;
      }
    } else {
      const size_t k = std::min(n, line - fill);
      std::memcpy(block->in + fill, bytes, k);
      fill += k;
      bytes += k;
      n -= k;
    }
    block->fill = static_cast<int32_t>(fill);
    // The input ran out within a line, and what was collected waits for the next message. With
    // inLine 100, a first message of 250 bytes makes two lines and keeps 50 bytes.
    if (fill < line) break;
    block->fill = 0;
    const uint8_t* made = block->in;
    size_t count = line;
    if (!block->passThrough) {
      // The converter runs before `lines` is raised, so it sees 0 for the first line.
      convert(inst, block, block->in, block->out);
      made = block->out;
      count = static_cast<size_t>(block->outLine);
    }
    block->lines += 1;
    block->total += static_cast<int64_t>(count);
    if (int32_t r = DeliverPieces(inst, made, count, piece); r < 0) return r;
  }
  return 0;
}
