// The run list, the image form of the fax and JBIG filters: per line the
// signed 32-bit little-endian elements x0, x1, ..., W, -1, where x0 is a
// leading 0 and x1... are the positions where the pixel value changes (the
// first run is 0-valued). Here: the converters between raster lines and run
// lists, the chunked sender that hands data on in pieces of at most 32000
// bytes, the output-tag table of the run-list filters and the line collector
// that gathers a line's list from one or more DATA messages (the converters
// themselves are in platform/runlist, runlist/runconv.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter.h"
#include "runlist/runconv.h"
#include "zonefilter.h"

inline constexpr int32_t kRunListCompression = 50002;
inline constexpr size_t kRunPiece = 32000;

// Chunked sender. Start each message with a zeroed record.
struct RunSendRecord {
  int32_t sent;
  int32_t error;
  VyxInstanceStruct* inst;
};
// Hands n bytes on in pieces of min(remaining, 32000) bytes through the
// downstream function; answers 0, or -1 with the downstream error kept in
// the record.
int32_t SendPieces(RunSendRecord& record, const void* buffer, size_t n);

// Output-tag table of a run-list filter, kept per chain in its driver block
// so that incoming values carry across the zones of that chain only.
struct OutputTag {
  uint16_t tag;
  int32_t announced;  // the value sent at zone start and the rewrite value
  int32_t rewrite;    // non-zero: sets of this tag are rewritten
  int32_t incoming;   // the last value that arrived from before the module
  intptr_t array;     // the last array set of the tag: pointer and count
  uint16_t arrayCount;
};
struct OutputTags {
  OutputTag entry[5];
  uint16_t count;
};
// Fills the table's entries; incoming values start at 0.
void SetOutputTags(OutputTags& table, const OutputTag* entries, uint16_t count);
// Declares (LONG, flags 1) and announces every entry.
void AnnounceOutputTags(VyxInstanceStruct* inst, const OutputTags& table);
// A tag set arriving from before: records it and rewrites it where the
// table says so; kPassOn when the message passes on unchanged.
int32_t OutputTagMessage(VyxInstanceStruct* inst, OutputTags& table, uint32_t code, uint32_t message,
                         intptr_t lParam1, intptr_t lParam2);
// The incoming value of a tag (0 when the table does not hold it).
int32_t IncomingValue(const OutputTags& table, uint16_t tag);
// The table of the chain a record belongs to (kept in the driver block), or null.
OutputTags* ChainOutputTags(VyxInstanceStruct* inst);
// The incoming value of a tag in that table (0 without one).
int32_t ChainIncomingValue(VyxInstanceStruct* inst, uint16_t tag);

// A zone filter whose output tags are the table M::kTags, kept per chain in
// its driver block: filled when the driver starts, declared and announced at
// every zone start, and told of every tag set that arrives.
template <class M, class Zone>
struct OutputTagFilter : ZoneFilter<M, Zone, OutputTags> {
  static void driverStart(VyxInstanceStruct* inst) {
    if (auto* table = PrivateOf<OutputTags>(inst); table && inst->level == VYX_LEVEL_DRIVER)
      SetOutputTags(*table, M::kTags, static_cast<uint16_t>(sizeof M::kTags / sizeof M::kTags[0]));
  }
  static void zoneStart(VyxInstanceStruct* inst, Zone*) {
    if (OutputTags* table = ChainOutputTags(inst)) AnnounceOutputTags(inst, *table);
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (OutputTags* table = ChainOutputTags(inst)) return OutputTagMessage(inst, *table, code, message, lParam1, lParam2);
    return kPassOn;
  }
};

// Line collector: gathers the DATA messages of a run-list stream into whole
// lines. Two buffers alternate, so that the previous line's list stays valid
// while the next one is gathered. Zero-initialise; Release at zone end.
struct RunAccumulator {
  uint8_t* start;
  size_t used;
  size_t capacity;
};
struct LineCollector {
  RunAccumulator buffer[2];
  int32_t current;
  int32_t incomplete;
};
// How the collector cuts a stream into messages:
//   kWholeElements  every message is whole 4-byte elements, at least one;
//                   anything else is refused and changes nothing.
//   kBytes          a message may be any number of bytes (an element may be
//                   split between messages; an empty message adds nothing).
//                   A line ends when the bytes gathered end with the element
//                   -1; a line so ended that is not whole elements is
//                   refused and dropped, and the next message starts a new
//                   line.
enum class LineRule { kWholeElements, kBytes };
// Feeds one message of n bytes. Answers 1 with *line / *count (bytes) set
// when a line is complete (read it before the next call but one; a line
// that arrives whole in one message is read straight from the message), 0
// when more is needed, VYX_ERR_PARAM for a message or line the rule refuses,
// VYX_ERR_NOMEMORY when a buffer cannot grow (the message is then not kept).
int32_t CollectLine(LineCollector& collector, const uint8_t* data, size_t n, const uint8_t** line, size_t* count,
                    LineRule rule = LineRule::kWholeElements);
void ReleaseLines(LineCollector& collector);
