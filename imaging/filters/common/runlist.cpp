/*
 * Cuts outgoing bytes into pieces for the downstream function, keeps a chain's table of output
 * tags, and joins DATA messages into whole run-list lines. SetOutputTags must fill the table
 * before AnnounceOutputTags sends its values; OutputTagMessage then stores what arrives, for
 * ChainIncomingValue to read back. CollectLine keeps its state between calls in the caller's
 * LineCollector, which ReleaseLines frees and zeroes.
 */
#include "runlist.h"

#include <cstring>

int32_t SendPieces(RunSendRecord& record, const void* buffer, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  VyxInstanceStruct* inst = record.inst;
  for (size_t done = 0; done < n;) {
    // For n = 70000 the pieces are 32000, 32000 and 6000 bytes.
    const size_t piece = n - done < kRunPiece ? n - done : kRunPiece;
    if (inst && inst->downstreamUser) {
      const int32_t r = inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, static_cast<intptr_t>(piece),
                                             reinterpret_cast<intptr_t>(bytes + done));
      // Returning here leaves `sent` as it was, so pieces of this buffer already handed on are not
      // counted.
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
      // Stored before the rewrite, so the upstream value stays readable although downstream gets
      // `announced`.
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

namespace {

// Whether the bytes gathered so far followed by the message's n bytes end
// with the element -1.
bool EndsWithRunEnd(const RunAccumulator& acc, const uint8_t* data, size_t n) {
  if (acc.used + n < 4) return false;
  for (size_t i = 1; i <= 4; ++i) {
    // Counts back from the end of the message into the buffer: with 3 bytes gathered and n = 1, i
    // = 1 reads data[0] and i = 2 to 4 read start[2] down to start[0].
    const uint8_t b = i <= n ? data[n - i] : acc.start[acc.used - (i - n)];
    if (b != 0xFF) return false;
  }
  return true;
}

}  // namespace

int32_t CollectLine(LineCollector& collector, const uint8_t* data, size_t n, const uint8_t** line, size_t* count,
                    LineRule rule) {
  if (rule == LineRule::kWholeElements && (n < 4 || n % 4 != 0)) return VYX_ERR_PARAM;
  if (n == 0) return 0;
  if (!data) return VYX_ERR_PARAM;
  RunAccumulator& acc = collector.buffer[collector.current];
  const bool ends = EndsWithRunEnd(acc, data, n);
  // The shortcut needs an empty buffer, or the bytes gathered earlier would be missing from the
  // line. `current` stays put, so the previous line's buffer is not overwritten next.
  if (!collector.incomplete && ends && n % 4 == 0) {
    *line = data;
    *count = n;
    return 1;
  }
  if (acc.capacity - acc.used < n) {
    // The extra 32000 bytes spare later messages of the line a new allocation. The old block is
    // freed after the copy, so a failed allocation leaves the gathered bytes intact.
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
  const size_t gathered = acc.used;
  // Reset before the length check, so that a refused line, say 6 bytes ending in -1, is dropped
  // too. The bytes themselves stay in place for `*line`.
  acc.used = 0;
  if (gathered % 4 != 0) return VYX_ERR_PARAM;
  *line = acc.start;
  *count = gathered;
  // The next line gathers in the other buffer, which keeps the list just returned valid meanwhile.
  collector.current = 1 - collector.current;
  return 1;
}

void ReleaseLines(LineCollector& collector) {
  for (RunAccumulator& acc : collector.buffer)
    if (acc.start) VyxdFree(acc.start);
  collector = LineCollector{};
}
