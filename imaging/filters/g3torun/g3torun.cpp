// g3torun: Group 3 (T.4) data in, one run list per decoded line out,
// Compression announced as run list. Reads three forms:
// - Compression 2: modified Huffman lines, each starting on a byte boundary;
// - Compression 3, T4Options bit 0 clear: an EOL before each line;
// - Compression 3, T4Options bit 0 set: an EOL and a tag bit before each
//   line, which is coded one-dimensionally (tag 1) or against the line
//   before (tag 0).
// Decoding goes on across DATA messages from the exact bit where a message
// ended. After a bad line the decoder looks for the next EOL; when none
// follows the bad line at once, decoding of the zone stops.
//
// The Compression and FillOrder values that arrive are kept per chain in the
// driver block; the width and T4Options are read through the chain when the
// data starts.
#include <cstring>

#include "faxdecoder.h"
#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {


// Zone states.
constexpr int32_t kBeforeData = -1;
constexpr int32_t kDecode = 0;
constexpr int32_t kFindEol = 1;
constexpr int32_t kSkipToByte = 2;
constexpr int32_t kCheckEol = 3;
constexpr int32_t kStopped = -2;  // and below: minus the bytes dropped since
// More than this many bytes dropped after a stop is an error.
constexpr int32_t kDropLimit = 1000;

// Steps of the two-dimensional line driver.
enum Step : int32_t {
  kStart,       // find an EOL
  kStartTag,    // its tag bit
  kLine,        // decode the line the tag bit announced
  kAfterEol,    // the EOL after a good line
  kAfterTag,    // its tag bit
  kRecoverEol1, // after a bad line: EOL, tag bit, EOL, tag bit
  kRecoverTag1,
  kRecoverEol2,
  kRecoverTag2,
};

struct DriverBlock {
  int32_t startMode;  // 2: byte boundary before each line; 1: EOL before each line
  int32_t reversed;   // FillOrder 2 arrived
};

struct ZoneBlock {
  int32_t width;
  int32_t state;
  int32_t startMode;
  int32_t current;    // list buffer being written; the other holds the line before
  int32_t* lists;     // two buffers of `size` elements: x0, positions, -1
  size_t size;
  int32_t twoD;       // T4Options bit 0
  int32_t reversed;
  fax::Reader reader;
  fax::LineState line;
  fax::EolState eol;
  int32_t step;       // the two-dimensional line driver
  int32_t tag;        // tag bit read after the last EOL: 1 one-dimensional
  int32_t badCodes;   // the last bad line had codes (it was not just 0 bits)
};

// The end of the zone sends itself these 2 bytes to complete what waits for
// more bits.
const uint8_t kFlushZeros[2] = {0, 0};

DriverBlock* driverBlock(VyxInstanceStruct* inst) { return PrivateOf<DriverBlock>(DriverRecord(inst)); }

int32_t* list(ZoneBlock* zone, int32_t index) { return zone->lists + static_cast<size_t>(index) * zone->size; }

void freeZone(ZoneBlock* zone) {
  if (zone->lists) VyxdFree(zone->lists);
  std::memset(zone, 0, sizeof *zone);
}

// A tag value as it stands at the module's input; `fallback` when the chain
// does not answer.
int32_t readTag(VyxInstanceStruct* inst, uint16_t tag, int32_t fallback) {
  int32_t value = fallback;
  if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value)) < 0)
    return fallback;
  return value;
}

int32_t setUpZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  const DriverBlock* driver = driverBlock(inst);
  freeZone(zone);
  zone->width = readTag(inst, TAG_IMAGEWIDTH, 0);
  zone->twoD = readTag(inst, TAG_T4OPTIONS, 0) & 1;
  zone->startMode = zone->twoD ? 0 : (driver && driver->startMode ? driver->startMode : 1);
  zone->reversed = driver ? driver->reversed : 0;
  if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
  // x0, the positions, the terminator; a line that needs more is bad.
  zone->size = static_cast<size_t>(zone->width) + 7;
  zone->lists = static_cast<int32_t*>(VyxdAlloc(2 * zone->size * sizeof(int32_t), 0));
  if (!zone->lists) return Composed(inst, VYX_ERR_NOMEMORY);
  list(zone, 0)[0] = 0;
  list(zone, 1)[0] = 0;
  zone->state = kBeforeData;
  return 0;
}

// Bits of the current message not yet read: held and not yet taken in.
size_t bitsLeft(const fax::Reader& r) { return fax::Unread(r) * 8 + static_cast<size_t>(r.bits); }

bool lineBegun(const fax::LineState& s) { return s.a0 >= 0 || s.run > 0 || s.step != 0; }

// One line through a decoder. A bad line is told apart from the 0 bits of an
// EOL or of fill where a line should start: it had begun, or took codes.
template <class Decoder>
fax::Result decodeLine(ZoneBlock* zone, Decoder decoder) {
  const bool begun = lineBegun(zone->line);
  const size_t left = bitsLeft(zone->reader);
  const fax::Result got = decoder();
  if (got == fax::kBad) zone->badCodes = begun || bitsLeft(zone->reader) != left;
  return got;
}

void enter(ZoneBlock* zone, int32_t step) {
  zone->step = step;
  zone->eol = fax::EolState{};
}

// The two-dimensional line driver: a line counts as good only once the EOL
// and tag bit after it have been read.
fax::Result lineDriver(ZoneBlock* zone) {
  fax::Reader& r = zone->reader;
  for (;;) {
    switch (zone->step) {
      case kStart:
        if (fax::FindEol(r, zone->eol) == fax::kNeedMore) return fax::kNeedMore;
        zone->step = kStartTag;
        break;
      case kStartTag: {
        const int32_t bit = fax::ReadBit(r);
        if (bit < 0) return fax::kNeedMore;
        if (bit == 0) {
          enter(zone, kStart);
          return fax::kBad;
        }
        zone->tag = 1;
        zone->step = kLine;
        fax::StartLine(zone->line);
        break;
      }
      case kLine: {
        int32_t* out = list(zone, zone->current) + 1;
        const fax::Result got = decodeLine(zone, [zone, &r, out] {
          return zone->tag
                     ? fax::DecodeMH(r, zone->line, zone->width, out, zone->size - 1)
                     : fax::Decode2D(r, zone->line, zone->width, list(zone, 1 - zone->current) + 1, out, zone->size - 1);
        });
        if (got == fax::kNeedMore) return fax::kNeedMore;
        if (got == fax::kBad) {
          enter(zone, kRecoverEol1);
          return fax::kBad;
        }
        enter(zone, kAfterEol);
        break;
      }
      case kAfterEol: {
        const fax::Result got = fax::ExpectEol(r, zone->eol);
        if (got == fax::kNeedMore) return fax::kNeedMore;
        if (got == fax::kBad) {
          enter(zone, kStart);
          return fax::kBad;
        }
        zone->step = kAfterTag;
        break;
      }
      case kAfterTag: {
        const int32_t bit = fax::ReadBit(r);
        if (bit < 0) return fax::kNeedMore;
        zone->tag = bit;
        zone->step = kLine;
        fax::StartLine(zone->line);
        return fax::kGood;
      }
      case kRecoverEol1:
      case kRecoverEol2: {
        const fax::Result got = fax::ExpectEol(r, zone->eol);
        if (got == fax::kNeedMore) return fax::kNeedMore;
        if (got == fax::kBad) {
          enter(zone, kStart);
          return fax::kBad;
        }
        zone->step += 1;
        break;
      }
      case kRecoverTag1:
      case kRecoverTag2: {
        const int32_t bit = fax::ReadBit(r);
        if (bit < 0) return fax::kNeedMore;
        if (bit == 0) {
          enter(zone, kStart);
          return fax::kBad;
        }
        if (zone->step == kRecoverTag1) {
          enter(zone, kRecoverEol2);
          break;
        }
        // Two EOLs with tag bit 1: the return-to-control sequence goes on.
        enter(zone, kRecoverEol1);
        zone->badCodes = 0;
        return fax::kBad;
      }
      default:
        enter(zone, kStart);
        return fax::kBad;
    }
  }
}

// Hands on the list in buffer `current` and makes it the line before.
int32_t sendLine(ZoneBlock* zone, RunSendRecord& record) {
  const int32_t* out = list(zone, zone->current);
  size_t count = 1;
  while (out[count] != kRunEnd) ++count;
  if (SendPieces(record, out, (count + 1) * sizeof(int32_t)) < 0) return -1;
  zone->current = 1 - zone->current;
  return 0;
}

// Decodes what the reader holds and the message fed to it. Answers 0, -1
// with the hand-over error in the record, or VYX_ERR_UNSUPPORTED when
// decoding stopped with much of the message left.
int32_t decode(ZoneBlock* zone, RunSendRecord& record) {
  if (zone->state == kBeforeData) {
    int32_t* white = list(zone, 1 - zone->current);
    white[1] = zone->width;
    white[2] = kRunEnd;
    zone->state = zone->twoD ? kDecode : zone->startMode;
    fax::StartLine(zone->line);
    enter(zone, kStart);
  }
  for (;;) {
    switch (zone->state) {
      case kDecode: {
        fax::Result got;
        if (zone->twoD) got = lineDriver(zone);
        else got = decodeLine(zone, [zone] {
          return fax::DecodeMH(zone->reader, zone->line, zone->width, list(zone, zone->current) + 1, zone->size - 1);
        });
        if (got == fax::kNeedMore) return 0;
        fax::StartLine(zone->line);
        if (got == fax::kGood) {
          if (sendLine(zone, record) < 0) return -1;
          zone->state = zone->startMode;
        } else {
          zone->state = kCheckEol;
          zone->eol = fax::EolState{};
        }
        break;
      }
      case kFindEol:
        if (fax::FindEol(zone->reader, zone->eol) == fax::kNeedMore) return 0;
        zone->eol = fax::EolState{};
        zone->state = kDecode;
        break;
      case kSkipToByte:
        fax::SkipToByte(zone->reader);
        zone->state = kDecode;
        break;
      case kCheckEol: {
        const fax::Result got = fax::ExpectEol(zone->reader, zone->eol);
        if (got == fax::kNeedMore) return 0;
        zone->eol = fax::EolState{};
        if (got == fax::kGood) {
          zone->state = kFindEol;
          break;
        }
        zone->state = kStopped;
        return fax::Unread(zone->reader) > static_cast<size_t>(kDropLimit) ? VYX_ERR_UNSUPPORTED : 0;
      }
      default:
        return 0;
    }
  }
}

// One message through the decoder.
int32_t decodeMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  if (zone->state <= kStopped) {
    const int64_t state = static_cast<int64_t>(zone->state) - static_cast<int64_t>(n);
    zone->state = state < INT32_MIN ? INT32_MIN : static_cast<int32_t>(state);
    return zone->state < -kDropLimit ? Composed(inst, VYX_ERR_UNSUPPORTED) : 0;
  }
  if (n == 0) return 0;
  return DecodeFaxMessage(inst, zone->reader, bytes, n, zone->reversed != 0,
                          [zone](RunSendRecord& record) { return decode(zone, record); });
}

// Whether the data stopped inside a line: some of its codes read, or bits
// held that hold a 1 (the bits that pad a line or an EOL are 0, and every
// code has a 1); or a line with codes turned out bad and no EOL came after
// it (the last codes of data cut short often read as a run too long for the
// line). Data cut between two lines cannot be told from data that end there.
bool insideLine(const ZoneBlock* zone) {
  if (zone->state == kCheckEol) return zone->badCodes != 0;
  if (zone->state != kDecode) return false;
  if (zone->twoD && zone->step == kRecoverEol1) return zone->badCodes != 0;
  if (zone->twoD && zone->step != kLine) return false;
  return lineBegun(zone->line) || (zone->reader.bits > 0 && zone->reader.acc != 0);
}

// The end of the zone: 2 zero bytes through the chain's entry at this
// module complete a code that waits for more bits. A two-dimensional line
// decoded in full but not followed by an EOL is sent then. Data that end
// inside a line were cut short: VYX_ERR_EOF composed, after the lines before
// it.
int32_t flush(VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (!zone->lists) return 0;
  const bool cut = insideLine(zone);
  int32_t r = inst->sendProc(inst->sendUser, VYX_DRV_DATA, sizeof kFlushZeros, reinterpret_cast<intptr_t>(kFlushZeros));
  if (r >= 0 && zone->twoD && zone->state == kDecode && (zone->step == kAfterEol || zone->step == kAfterTag)) {
    RunSendRecord record{0, 0, inst};
    enter(zone, kStart);
    if (sendLine(zone, record) < 0) r = record.error;
  }
  if (r >= 0 && cut) r = Composed(inst, VYX_ERR_EOF);
  return r;
}

struct G3torun : ZoneFilter<G3torun, ZoneBlock, DriverBlock> {
  // A zone end that answers an error still ends the zone after this module,
  // so that what it handed on is kept.
  static constexpr bool kEndPassesOnFailure = true;
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {TAG_T4OPTIONS, kTypeLong, 0, 0},
      {TAG_FILLORDER, kTypeLong, 1, 0},
  };
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static void zoneStart(VyxInstanceStruct* inst, ZoneBlock*) { DeclareAll(inst, kZoneTags); }

  // Compression and FillOrder are kept for the zones of the chain; run lists
  // leave in bit order 1.
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG) return kPassOn;
    DriverBlock* driver = driverBlock(inst);
    const uint16_t tag = VyxLow16(lParam1);
    if (tag == TAG_COMPRESSION) {
      if (driver) driver->startMode = VyxLong(lParam2) == 2 ? 2 : 1;
      return Rewrite(inst, message, lParam1, lParam2, kRunListCompression);
    }
    if (tag == TAG_FILLORDER) {
      if (driver) driver->reversed = VyxLong(lParam2) == 2;
      return PassOn(inst, message, lParam1, 1);
    }
    return kPassOn;
  }

  static bool ready(const ZoneBlock* zone) { return zone->lists != nullptr; }
  static constexpr auto setUp = setUpZone;

  // The zone end's own flush bytes never set a zone up.
  static int32_t dataMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    if (bytes == kFlushZeros) return zone->lists ? decodeMessage(inst, zone, bytes, n) : 0;
    return ZoneFilter::dataMessage(inst, zone, bytes, n);
  }
  static constexpr auto data = decodeMessage;

  static constexpr auto endZone = flush;
  static constexpr auto release = freeZone;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return G3torun::Main(inst, code, message, lParam1, lParam2);
}
