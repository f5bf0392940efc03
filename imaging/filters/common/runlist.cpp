#include "runlist.h"

#include <array>
#include <cstring>

namespace {

// The changes of pixel value inside one byte, for each byte value and each
// pixel value before it: their count and their bit offsets (0 = leftmost).
struct ByteChanges {
  uint8_t count;
  uint8_t offset[8];
};

constexpr std::array<std::array<ByteChanges, 256>, 2> makeChanges() {
  std::array<std::array<ByteChanges, 256>, 2> t{};
  for (int before = 0; before < 2; ++before)
    for (int v = 0; v < 256; ++v) {
      ByteChanges& c = t[before][v];
      int current = before;
      for (int bit = 0; bit < 8; ++bit) {
        const int pixel = (v >> (7 - bit)) & 1;
        if (pixel != current) {
          c.offset[c.count++] = static_cast<uint8_t>(bit);
          current = pixel;
        }
      }
    }
  return t;
}
constexpr auto kChanges = makeChanges();

int32_t elementAt(const uint8_t* bytes, size_t index) {
  const uint8_t* p = bytes + index * 4;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Sets pixels [from, to) of a cleared line to 1.
void fillOnes(uint8_t* out, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    out[first] |= head & tail;
    return;
  }
  out[first] |= head;
  if (last > first + 1) std::memset(out + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  out[last] |= tail;
}

}  // namespace

size_t RunListCapacity(int32_t width) {
  const size_t bytes = width > 0 ? (static_cast<size_t>(width) + 7) / 8 : 0;
  return 8 * bytes + 3;
}

size_t RasterToRuns(const uint8_t* line, int32_t width, int32_t* out) {
  const int32_t bytes = width > 0 ? (width + 7) / 8 : 0;
  size_t k = 0;
  out[k++] = 0;
  int current = 0;
  for (int32_t i = 0; i < bytes;) {
    const uint8_t b = line[i];
    if (b == (current ? 0xFF : 0x00)) {
      // A stretch of the current value holds no change: once aligned it is
      // passed over a word at a time.
      ++i;
      const uint32_t same = current ? 0xFFFFFFFFu : 0u;
      while (i + 4 <= bytes && (reinterpret_cast<uintptr_t>(line + i) & 3) == 0) {
        uint32_t word;
        std::memcpy(&word, line + i, 4);
        if (word != same) break;
        i += 4;
      }
      continue;
    }
    const ByteChanges& c = kChanges[current][b];
    for (int j = 0; j < c.count; ++j) out[k++] = i * 8 + c.offset[j];
    current = b & 1;
    ++i;
  }
  out[k++] = bytes * 8;
  out[k++] = kRunEnd;
  if (width % 8 != 0) {
    // Drop the positions that only the padding bits produced, then close the
    // line with W.
    k -= 1;  // the terminator
    while (k > 1 && static_cast<uint32_t>(out[k - 1]) >= static_cast<uint32_t>(width)) --k;
    out[k++] = width;
    out[k++] = kRunEnd;
  }
  return k;
}

void RunsToRaster(const uint8_t* elements, size_t count, int32_t width, bool fromLeading, uint8_t* out) {
  const int32_t bytes = width > 0 ? (width + 7) / 8 : 0;
  std::memset(out, 0, static_cast<size_t>(bytes));
  size_t i = fromLeading ? 0 : 1;
  int32_t previous = 0;
  auto next = [&](int32_t& value) {
    if (i >= count) return false;
    int32_t v = elementAt(elements, i++);
    if (v == kRunEnd) return false;
    if (v < previous) v = previous;
    if (v > width) v = width;
    value = previous = v;
    return true;
  };
  for (;;) {
    int32_t s = 0, e = 0;
    if (!next(s)) break;
    if (!next(e)) break;
    fillOnes(out, s, e);
  }
}

int32_t SendPieces(RunSendRecord& record, const void* buffer, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  VyxInstanceStruct* inst = record.inst;
  for (size_t done = 0; done < n;) {
    const size_t piece = n - done < kRunPiece ? n - done : kRunPiece;
    if (inst && inst->downstreamUser) {
      const int32_t r = inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, static_cast<intptr_t>(piece),
                                             reinterpret_cast<intptr_t>(bytes + done));
      if (r < 0) {
        record.error = r;
        return -1;
      }
    }
    done += piece;
  }
  record.sent += static_cast<int32_t>(n);
  return 0;
}

void SetOutputTags(OutputTags& table, const OutputTag* entries, uint16_t count) {
  table = OutputTags{};
  if (count > sizeof table.entry / sizeof table.entry[0]) count = sizeof table.entry / sizeof table.entry[0];
  for (uint16_t i = 0; i < count; ++i) table.entry[i] = entries[i];
  table.count = count;
}

void AnnounceOutputTags(VyxInstanceStruct* inst, const OutputTags& table) {
  for (uint16_t i = 0; i < table.count; ++i) {
    Declare(inst, table.entry[i].tag, kTypeLong, 1);
    Announce(inst, table.entry[i].tag, table.entry[i].announced);
  }
}

int32_t OutputTagMessage(VyxInstanceStruct* inst, OutputTags& table, uint32_t code, uint32_t message,
                         intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  if (code == VYX_TAG_SET_LONG) {
    for (uint16_t i = 0; i < table.count; ++i) {
      OutputTag& entry = table.entry[i];
      if (entry.tag != tag) continue;
      entry.incoming = VyxLong(lParam2);
      if (entry.rewrite) return Rewrite(inst, message, lParam1, lParam2, entry.announced);
    }
  } else if (code >= VYX_TAG_SET_LONG_ARRAY && code <= VYX_TAG_SET_BYTE_ARRAY) {
    for (uint16_t i = 0; i < table.count; ++i) {
      if (table.entry[i].tag != tag) continue;
      table.entry[i].array = lParam2;
      table.entry[i].arrayCount = VyxHigh16(lParam1);
    }
  }
  return kPassOn;
}

int32_t IncomingValue(const OutputTags& table, uint16_t tag) {
  for (uint16_t i = 0; i < table.count; ++i)
    if (table.entry[i].tag == tag) return table.entry[i].incoming;
  return 0;
}

OutputTags* ChainOutputTags(VyxInstanceStruct* inst) { return PrivateOf<OutputTags>(DriverRecord(inst)); }

int32_t ChainIncomingValue(VyxInstanceStruct* inst, uint16_t tag) {
  const OutputTags* table = ChainOutputTags(inst);
  return table ? IncomingValue(*table, tag) : 0;
}

int32_t CollectLine(LineCollector& collector, const uint8_t* data, size_t n, const uint8_t** line, size_t* count) {
  if (n < 4 || n % 4 != 0 || !data) return VYX_ERR_PARAM;
  const bool ends = elementAt(data, n / 4 - 1) == kRunEnd;
  if (!collector.incomplete && ends) {
    *line = data;
    *count = n;
    return 1;
  }
  RunAccumulator& acc = collector.buffer[collector.current];
  if (acc.capacity - acc.used < n) {
    const size_t size = acc.used + n + kRunPiece;
    auto* grown = static_cast<uint8_t*>(VyxdAlloc(size, 0));
    if (!grown) return VYX_ERR_NOMEMORY;
    if (acc.used) std::memcpy(grown, acc.start, acc.used);
    if (acc.start) VyxdFree(acc.start);
    acc.start = grown;
    acc.capacity = size;
  }
  std::memcpy(acc.start + acc.used, data, n);
  acc.used += n;
  collector.incomplete = ends ? 0 : 1;
  if (!ends) return 0;
  *line = acc.start;
  *count = acc.used;
  acc.used = 0;
  collector.current = 1 - collector.current;
  return 1;
}

void ReleaseLines(LineCollector& collector) {
  for (RunAccumulator& acc : collector.buffer)
    if (acc.start) VyxdFree(acc.start);
  collector = LineCollector{};
}
