// runtojbg: run-list lines in (one line ends with the element -1), a
// one-plane JBIG stream out (Compression 34661). A line that arrives whole
// in one message is encoded straight from it; a line split over messages is
// gathered by the line collector first. Messages may cut the stream at any
// byte, also inside an element: a line ends where the bytes gathered end
// with -1. The zone's end announces
// ImageLength 257 = the lines encoded, when there were any.
#include <cstring>

#include "jbigzone.h"
#include "qorb/tagnames.h"

namespace {

struct RunJbigZone {
  JbigZone jbig;
  LineCollector collector;
};

void runJbigFree(RunJbigZone* zone) {
  ReleaseJbigEncoder(zone->jbig);
  ReleaseLines(zone->collector);
  zone->jbig.started = 0;
  zone->jbig.lines = 0;
}

struct Runtojbg : JbigFilter<Runtojbg, RunJbigZone> {
  static void fillTags(VyxInstanceStruct*, OutputTags& table) {
    static constexpr OutputTag kRows[] = {
        {TAG_IMAGEWIDTH, 1696, 0, 0, 0, 0},
        {TAG_IMAGELENGTH, 2175, 0, 0, 0, 0},
        {TAG_COMPRESSION, kJbigCompression, 1, 0, 0, 0},
    };
    SetOutputTags(table, kRows, static_cast<uint16_t>(sizeof kRows / sizeof kRows[0]));
  }

  static bool ready(const RunJbigZone* zone) { return zone->jbig.started != 0; }

  static int32_t setUp(VyxInstanceStruct* inst, RunJbigZone* zone) {
    runJbigFree(zone);
    const int32_t width = IncomingValue(zone->jbig.tags, TAG_IMAGEWIDTH);
    if (width < kJbigMinWidth) return Composed(inst, VYX_ERR_BADFORMAT);
    return StartJbigEncoder(inst, zone->jbig, 1, width, IncomingValue(zone->jbig.tags, TAG_IMAGELENGTH), 0, 0);
  }

  // An empty message carries nothing; a line that ends without being whole
  // elements is refused (VYX_ERR_PARAM) and the next message starts anew.
  static int32_t data(VyxInstanceStruct* inst, RunJbigZone* zone, const uint8_t* bytes, size_t n) {
    const uint8_t* line = nullptr;
    size_t size = 0;
    const int32_t got = CollectLine(zone->collector, bytes, n, &line, &size, LineRule::kBytes);
    if (got < 0) return Composed(inst, got);
    if (got == 0) return 0;
    if (const int32_t r = VyxJbigEncodeLine(zone->jbig.encoder, 0, line, size / 4); r < 0)
      return Composed(inst, r == VYX_JBIG_ERR_NOMEMORY ? VYX_ERR_NOMEMORY : VYX_ERR_PARAM);
    ++zone->jbig.lines;
    RunSendRecord record{0, 0, inst};
    if (SendJbigOutput(record, zone->jbig) < 0) return record.error;
    return 0;
  }

  static int32_t endZone(VyxInstanceStruct* inst, RunJbigZone* zone) {
    if (!zone->jbig.started || zone->jbig.lines == 0) return 0;
    RunSendRecord record{0, 0, inst};
    if (FinishJbigImage(record, zone->jbig) < 0) return record.error;
    Announce(inst, TAG_IMAGELENGTH, zone->jbig.lines);
    return 0;
  }

  static constexpr auto release = runJbigFree;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Runtojbg::Main(inst, code, message, lParam1, lParam2);
}
