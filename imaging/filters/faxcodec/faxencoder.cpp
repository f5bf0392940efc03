#include "faxencoder.h"

#include <cstddef>
#include <cstring>

#include "faxcodec.h"
#include "qorb/tagnames.h"
#include "runlist.h"

namespace {

constexpr int32_t kProvisionalLength = 3296;

// Output is handed on once more than this many bytes are pending after a
// line; the buffer is far larger, so that a line always fits, and a line
// that does not is handed on in the middle.
constexpr size_t kOutputSize = 32000;
constexpr size_t kHandOn = 2048;

// A growing array of clean run-list positions.
struct Positions {
  int32_t* at;
  size_t capacity;  // elements
};

struct ZoneBlock {
  int32_t width;
  int32_t lines;
  int32_t ready;      // set up for data
  int32_t good;       // runtog4: no hand-over failed in this zone
  fax::Writer writer;
  LineCollector collector;
  Positions line;     // the line being coded
  Positions ref;      // runtog4: the line before (all white at first)
  uint8_t output[kOutputSize + fax::kWriterMargin];
};

bool grow(Positions& p, size_t elements) {
  if (p.capacity >= elements) return true;
  auto* bigger = static_cast<int32_t*>(VyxdAlloc(elements * sizeof(int32_t), 0));
  if (!bigger) return false;
  if (p.at) VyxdFree(p.at);
  p.at = bigger;
  p.capacity = elements;
  return true;
}

void freeZone(ZoneBlock* zone) {
  ReleaseLines(zone->collector);
  if (zone->line.at) VyxdFree(zone->line.at);
  if (zone->ref.at) VyxdFree(zone->ref.at);
  zone->line = Positions{};
  zone->ref = Positions{};
  zone->ready = 0;
}

// Hands on the bytes stored in the output buffer: runtog4 in pieces through
// the chunked sender, the others in one call.
int32_t handOn(FaxForm form, VyxInstanceStruct* inst, const uint8_t* bytes, size_t n) {
  if (n == 0) return 0;
  if (form == FaxForm::kGroup4) {
    RunSendRecord record{0, 0, inst};
    return SendPieces(record, bytes, n) < 0 ? record.error : 0;
  }
  const int32_t r = Deliver(inst, static_cast<intptr_t>(n), bytes);
  return r < 0 ? r : 0;
}

struct DrainContext {
  FaxForm form;
  VyxInstanceStruct* inst;
};

int32_t drain(fax::Writer& w, void* user) {
  const auto* c = static_cast<const DrainContext*>(user);
  return handOn(c->form, c->inst, w.base, fax::Stored(w));
}

// Hands on what is pending; the buffer starts again either way.
int32_t flushOutput(FaxForm form, VyxInstanceStruct* inst, ZoneBlock* zone) {
  fax::Writer& w = zone->writer;
  int32_t r = w.error;
  if (r >= 0) r = handOn(form, inst, w.base, fax::Stored(w));
  w.out = w.base;
  w.error = 0;
  if (r < 0) zone->good = 0;
  return r;
}

// runtog4 codes the width that arrived in its chain; the others read it.
int32_t readWidth(FaxForm form, VyxInstanceStruct* inst) {
  if (form == FaxForm::kGroup4) return ChainIncomingValue(inst, TAG_IMAGEWIDTH);
  int32_t value = 0;
  if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(TAG_IMAGEWIDTH),
                     reinterpret_cast<intptr_t>(&value)) < 0)
    return 0;
  return value;
}

int32_t setUpZone(FaxForm form, VyxInstanceStruct* inst, ZoneBlock* zone) {
  freeZone(zone);
  std::memset(zone, 0, offsetof(ZoneBlock, output));
  zone->width = readWidth(form, inst);
  if (zone->width <= 0) return Composed(inst, VYX_ERR_PARAM);
  zone->writer.base = zone->writer.out = zone->output;
  zone->writer.end = zone->output + kOutputSize;
  zone->writer.drain = drain;
  zone->good = 1;
  if (form == FaxForm::kGroup4) {
    if (!grow(zone->ref, 2)) return Composed(inst, VYX_ERR_NOMEMORY);
    zone->ref.at[0] = zone->width;
    zone->ref.at[1] = kRunEnd;
  }
  zone->ready = 1;
  return 0;
}

int32_t codeLine(FaxForm form, ZoneBlock* zone, const uint8_t* list, size_t bytes) {
  const size_t count = bytes / 4;
  fax::Writer& w = zone->writer;
  if (form == FaxForm::kGroup4) {
    // A line that repeats the one before (most lines of a text page) needs
    // no clean copy: it codes as vertical 0 at each of its changes.
    if (const size_t same = fax::SameAsReference(list, count, zone->ref.at); same > 0) {
      fax::PutVerticalZeros(w, same);
      zone->lines += 1;
      return 0;
    }
  }
  if (!grow(zone->line, count + 1)) return VYX_ERR_NOMEMORY;
  fax::CleanLine(list, count, zone->width, zone->line.at);
  switch (form) {
    case FaxForm::kModifiedHuffman:
      fax::EncodeMH(w, zone->line.at, zone->width);
      fax::PadToByte(w);
      break;
    case FaxForm::kGroup3:
      fax::PutAlignedEol(w);
      fax::EncodeMH(w, zone->line.at, zone->width);
      break;
    case FaxForm::kGroup4: {
      fax::Encode2D(w, zone->line.at, zone->ref.at, zone->width);
      const Positions coded = zone->line;
      zone->line = zone->ref;
      zone->ref = coded;
      break;
    }
  }
  zone->lines += 1;
  return 0;
}

int32_t codeMessage(FaxForm form, VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  if (n == 0) return 0;
  const uint8_t* list = nullptr;
  size_t size = 0;
  const int32_t got = CollectLine(zone->collector, bytes, n, &list, &size);
  if (got < 0) return Composed(inst, got);
  if (got == 0) return 0;
  DrainContext context{form, inst};
  zone->writer.user = &context;
  const int32_t r = codeLine(form, zone, list, size);
  zone->writer.user = nullptr;
  if (r < 0) return Composed(inst, r);
  if (zone->writer.error < 0 || fax::Stored(zone->writer) > kHandOn) return flushOutput(form, inst, zone);
  return 0;
}

// The end of the zone: the closing codes, the rest of the output and the
// number of lines.
int32_t finishZone(FaxForm form, VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (!zone->ready) {
    if (form == FaxForm::kGroup4) return 0;
    Announce(inst, TAG_IMAGELENGTH, 0);
    return 0;
  }
  fax::Writer& w = zone->writer;
  DrainContext context{form, inst};
  w.user = &context;
  int32_t r = 0;
  switch (form) {
    case FaxForm::kModifiedHuffman:
      fax::PadToByte(w);
      r = flushOutput(form, inst, zone);
      Announce(inst, TAG_IMAGELENGTH, zone->lines);
      break;
    case FaxForm::kGroup3:
      if (zone->lines > 0) {
        for (int i = 0; i < 6; ++i) fax::PutEol(w);
        fax::PadToByte(w);
        r = flushOutput(form, inst, zone);
      }
      Announce(inst, TAG_IMAGELENGTH, zone->lines);
      break;
    case FaxForm::kGroup4:
      if (zone->good && zone->lines > 0) {
        fax::PutEol(w);
        fax::PutEol(w);
        fax::PadToByte(w);
        r = flushOutput(form, inst, zone);
        if (r >= 0) Announce(inst, TAG_IMAGELENGTH, zone->lines);
      }
      break;
  }
  w.user = nullptr;
  return r;
}

// The zone handling the three forms share: set up by VYX_DRV_NDATA or the
// first data, one line coded per run list, the closing codes at the end.
template <FaxForm F, class Dispatch>
struct FaxZone : Dispatch {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static bool ready(const ZoneBlock* zone) { return zone->ready != 0; }
  static int32_t setUp(VyxInstanceStruct* inst, ZoneBlock* zone) { return setUpZone(F, inst, zone); }
  static int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    return codeMessage(F, inst, zone, bytes, n);
  }
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) { return finishZone(F, inst, zone); }
  static constexpr auto release = freeZone;
};

// runtog4: its output tags kept per chain in the driver block.
struct Group4 : FaxZone<FaxForm::kGroup4, OutputTagFilter<Group4, ZoneBlock>> {
  static constexpr OutputTag kTags[] = {
      {TAG_IMAGEWIDTH, 2560, 0, 0, 0, 0},
      {TAG_IMAGELENGTH, kProvisionalLength, 0, 0, 0, 0},
      {TAG_COMPRESSION, 4, 1, 0, 0, 0},
  };
};

// runtog3m and runtog3: their output tags declared and announced at every
// zone start, Compression (and T4Options) rewritten to their own.
template <FaxForm F>
struct Group3 : FaxZone<F, ZoneFilter<Group3<F>, ZoneBlock>> {
  static constexpr int32_t kCompressionValue = F == FaxForm::kGroup3 ? 3 : 2;

  static void zoneStart(VyxInstanceStruct* inst, ZoneBlock*) {
    Declare(inst, TAG_IMAGEWIDTH, kTypeLong);
    Announce(inst, TAG_IMAGEWIDTH, 2560);
    Declare(inst, TAG_IMAGELENGTH, kTypeLong);
    Announce(inst, TAG_IMAGELENGTH, kProvisionalLength);
    Declare(inst, TAG_COMPRESSION, kTypeShort);
    Announce(inst, TAG_COMPRESSION, kCompressionValue);
    if (F != FaxForm::kGroup3) return;
    // What follows sees the values of this module's own rewrite.
    Declare(inst, TAG_T4OPTIONS, kTypeShort);
    Announce(inst, TAG_T4OPTIONS, 4);
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG) return kPassOn;
    const uint16_t tag = VyxLow16(lParam1);
    if (tag == TAG_COMPRESSION) return Rewrite(inst, message, lParam1, lParam2, kCompressionValue);
    if (tag == TAG_T4OPTIONS && F == FaxForm::kGroup3) return Rewrite(inst, message, lParam1, lParam2, 4);
    return kPassOn;
  }
};

}  // namespace

int32_t FaxEncoderMain(FaxForm form, VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1,
                       intptr_t lParam2) {
  switch (form) {
    case FaxForm::kModifiedHuffman:
      return Group3<FaxForm::kModifiedHuffman>::Main(inst, code, message, lParam1, lParam2);
    case FaxForm::kGroup3:
      return Group3<FaxForm::kGroup3>::Main(inst, code, message, lParam1, lParam2);
    case FaxForm::kGroup4:
      return Group4::Main(inst, code, message, lParam1, lParam2);
  }
  return kPassOn;
}
