// g4torun: Group 4 (T.6) data in, one run list per decoded line out,
// Compression announced as run list. The output-tag table lives in the
// driver block, so that each chain keeps its own incoming values (the width,
// the bit order and the expected line count of a strip).
//
// Decoding goes on across DATA messages from the exact bit where a message
// ended. A message of 0 bytes starts a new strip. The end of the data is
// the end-of-facsimile block (an EOL where a line should start), the
// expected number of lines, or the end of the zone.
#include <cstring>

#include "faxdecoder.h"
#include "qorb/tagnames.h"

namespace {


constexpr int32_t kBeforeData = -1;
constexpr int32_t kEndSeen = -2;
constexpr int32_t kCheckingEol = -3;

struct ZoneBlock {
  int32_t state;     // kBeforeData, 0 or 1 (the buffer of the reference line), kEndSeen, kCheckingEol
  int32_t width;
  int32_t expected;  // lines of a strip; 0 when not known
  int32_t lines;     // lines of the current strip sent
  int32_t* lists;    // two list buffers of `size` elements: x0, positions, -1
  size_t size;
  fax::Reader reader;
  fax::LineState line;
  fax::EolState eol;
  int32_t error;     // a decoding failure or failed hand-over: no more work in this zone
};

const uint8_t kFlushZeros[4] = {0, 0, 0, 0};

int32_t* list(ZoneBlock* zone, int32_t index) { return zone->lists + static_cast<size_t>(index) * zone->size; }

void freeZone(ZoneBlock* zone) {
  if (zone->lists) VyxdFree(zone->lists);
  std::memset(zone, 0, sizeof *zone);
}

// Back to the start of a strip: an all-white reference, nothing read.
void newStrip(ZoneBlock* zone) {
  zone->state = kBeforeData;
  zone->lines = 0;
  zone->reader = fax::Reader{};
  fax::StartLine(zone->line);
  zone->eol = fax::EolState{};
}

int32_t setUpZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  freeZone(zone);
  zone->width = ChainIncomingValue(inst, TAG_IMAGEWIDTH);
  zone->expected = ChainIncomingValue(inst, TAG_ROWSPERSTRIP);
  if (zone->expected < 0) zone->expected = 0;
  if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
  // x0, at most W + 1 positions, the terminator.
  zone->size = static_cast<size_t>(zone->width) + 3;
  zone->lists = static_cast<int32_t*>(VyxdAlloc(2 * zone->size * sizeof(int32_t), 0));
  if (!zone->lists) return Composed(inst, VYX_ERR_NOMEMORY);
  newStrip(zone);
  return 0;
}

// Decodes what the reader holds and the message fed to it. Answers 0, a
// plain error code of the module, or -1 with the hand-over error in the
// record.
int32_t decode(ZoneBlock* zone, RunSendRecord& record) {
  if (zone->state == kBeforeData) {
    int32_t* white = list(zone, 0);
    white[0] = 0;
    white[1] = zone->width;
    white[2] = kRunEnd;
    list(zone, 1)[0] = 0;
    zone->state = 0;
    fax::StartLine(zone->line);
  }
  for (;;) {
    if (zone->state == kEndSeen) return 0;
    if (zone->state == kCheckingEol) {
      const fax::Result eol = fax::ExpectEol(zone->reader, zone->eol);
      if (eol == fax::kNeedMore) return 0;
      if (eol == fax::kGood) {
        zone->state = kEndSeen;
        return 0;
      }
      zone->error = 1;
      return VYX_ERR_UNSUPPORTED;
    }
    const int32_t* ref = list(zone, zone->state);
    int32_t* out = list(zone, 1 - zone->state);
    const fax::Result got = fax::Decode2D(zone->reader, zone->line, zone->width, ref + 1, out + 1, zone->size - 1);
    if (got == fax::kNeedMore) return 0;
    const int32_t count = zone->line.count;
    if (got == fax::kGood) {
      fax::StartLine(zone->line);
      zone->state = 1 - zone->state;
      zone->lines += 1;
      if (SendPieces(record, out, static_cast<size_t>(count + 2) * sizeof(int32_t)) < 0) {
        zone->error = 1;
        return -1;
      }
      continue;
    }
    // A bad line: past the expected lines the rest is not looked at; else
    // it must be the end-of-facsimile block.
    if (zone->expected != 0 && zone->lines >= zone->expected) {
      fax::StartLine(zone->line);
      return 0;
    }
    // The bad line's state stays: the zone end tells from it whether the
    // line had begun.
    zone->eol = fax::EolState{};
    zone->state = kCheckingEol;
  }
}

// One message through the decoder.
int32_t decodeMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  if (zone->error) return 0;
  if (n == 0) {
    newStrip(zone);
    return 0;
  }
  if (zone->state == kEndSeen) return 0;
  const OutputTags* tags = ChainOutputTags(inst);
  const bool reversed = tags && IncomingValue(*tags, TAG_FILLORDER) != 1;
  return DecodeFaxMessage(inst, zone->reader, bytes, n, reversed,
                          [zone](RunSendRecord& record) { return decode(zone, record); });
}

// The end of the zone: what the reader still holds, followed by zeros, must
// end the data; lines counted from 0 again, so that a strip that stopped at
// its expected count is checked too. Data that end inside a line (its first
// codes read, the zeros making it bad) were cut short: VYX_ERR_EOF composed,
// after the lines before it.
int32_t flush(VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (!zone->lists || zone->error) return 0;
  zone->lines = 0;
  const int32_t r = decodeMessage(inst, zone, kFlushZeros, sizeof kFlushZeros);
  if (r < 0) return r;
  return zone->state == kCheckingEol && zone->line.a0 >= 0 ? Composed(inst, VYX_ERR_EOF) : 0;
}

struct G4torun : OutputTagFilter<G4torun, ZoneBlock> {
  // The bit order assumed before a FillOrder arrives is TIFF's default, 1.
  static constexpr OutputTag kTags[] = {
      {TAG_IMAGEWIDTH, 2560, 0, 0, 0, 0},
      {TAG_FILLORDER, 1, 1, 1, 0, 0},
      {TAG_COMPRESSION, kRunListCompression, 1, 0, 0, 0},
      {TAG_ROWSPERSTRIP, 0, 0, 0, 0, 0},
  };
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static bool ready(const ZoneBlock* zone) { return zone->lists != nullptr; }
  static constexpr auto setUp = setUpZone;
  static constexpr auto data = decodeMessage;
  static constexpr auto endZone = flush;
  static constexpr auto release = freeZone;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return G4torun::Main(inst, code, message, lParam1, lParam2);
}
