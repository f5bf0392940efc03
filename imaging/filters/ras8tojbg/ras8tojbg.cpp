// ras8tojbg: 8-bit gray raster lines in, a multi-plane JBIG stream out
// (Compression 34661). Each line is quantised through a gray map to 1 to 4
// bit planes (default 3), cleaned and sharpened when the page's gray
// histogram came with the zone, split into the planes' run lists and encoded
// by `rtjbig`.
//
// Argument (behind the last ',' of the chain entry): a first character '3'
// or '2' chooses the three- or two-line template, a second character '1' to
// '4' the plane count; other characters leave the defaults (3 and 3).
//
// The histogram arrives as a LONG array of 256 counts of tag 5081; its sender
// may release it as soon as the message returns, so the counts are copied
// into the zone block when the array arrives.
#include <cstring>

#include "jbigzone.h"
#include "qorb/tagnames.h"

namespace {

constexpr uint16_t kRas8Template = 5081;
constexpr int32_t kRas8Histogram = 256;
constexpr int32_t kRas8FetchEvery = 128;

struct Ras8Zone {
  JbigZone jbig;
  int32_t width;     // pixels (and bytes) per line
  int32_t planes;    // bit planes
  uint8_t* outLine;  // the smoothed line, width bytes
  int32_t fill;      // bytes of the line being assembled
  int32_t* plane[VYX_JBIG_MAX_PLANES];  // run lists, 4 x width + 12 bytes each
  uint8_t map[256];
  uint8_t* window[3];  // width + 2 bytes, a zero byte at each end
  int32_t previous, current, next;
  int32_t assembling;  // the window line that the bytes fill
  uint32_t threshold;  // T, compared as an unsigned number
  int32_t priming;     // the first line is still being assembled
  int32_t smoothing;   // a histogram came: smooth and sharpen
  int32_t hasHistogram;
  uint32_t histogram[kRas8Histogram];
};

// The gray map and the background threshold T from the page's histogram
// (K = 2^P levels): T is the first local minimum below the peak (searched
// from peak - 2 down to 2; 1 when there is none, peak - 2 for a peak below
// 4, which wraps to a large unsigned number for a peak at 0 or 1); the map
// holds K - 1 runs of L = min(T / (K - 1), 256 / K) entries with the levels
// 0, 2^(8-P), ..., the rest the top level (K - 1) x 2^(8-P); entry 210 keeps
// its own value.
void ras8HistogramMap(Ras8Zone* zone) {
  const uint32_t* h = zone->histogram;
  int32_t peak = 0;
  for (int32_t i = 1; i < kRas8Histogram; ++i)
    if (h[i] > h[peak]) peak = i;
  int32_t q = peak - 2;
  for (; q >= 2; --q)
    if (h[q] <= h[q - 2] && h[q] <= h[q - 1] && h[q] <= h[q + 1] && h[q] <= h[q + 2]) break;
  zone->threshold = static_cast<uint32_t>(q);
  const uint32_t levels = 1u << zone->planes;
  const uint32_t step = 1u << (8 - zone->planes);
  const uint32_t byThreshold = zone->threshold / (levels - 1), byLevels = 256 / levels;
  const uint32_t run = byThreshold < byLevels ? byThreshold : byLevels;
  uint32_t at = 0;
  for (uint32_t level = 0; level + 1 < levels; ++level)
    for (uint32_t k = 0; k < run; ++k) zone->map[at++] = static_cast<uint8_t>(level * step);
  while (at < 256) zone->map[at++] = static_cast<uint8_t>((levels - 1) * step);
  zone->map[210] = 210;
  zone->smoothing = 1;
}

// Smooths and sharpens the current line into the output line: a pixel whose
// four neighbours are all at least T becomes white (255), any other becomes
// (16 x itself - its eight neighbours) / 9, clamped to 0..255. The window's
// zero margins stand beyond the line ends.
void ras8Smooth(Ras8Zone* zone) {
  const uint8_t* above = zone->window[zone->previous];
  const uint8_t* line = zone->window[zone->current];
  const uint8_t* below = zone->window[zone->next];
  const uint32_t t = zone->threshold;
  for (int32_t x = 1; x <= zone->width; ++x) {
    const uint32_t up = above[x], left = line[x - 1], right = line[x + 1], down = below[x];
    if (up >= t && left >= t && right >= t && down >= t) {
      zone->outLine[x - 1] = 255;
      continue;
    }
    const int32_t around = above[x - 1] + above[x] + above[x + 1] + line[x - 1] + line[x + 1] + below[x - 1] +
                           below[x] + below[x + 1];
    int32_t v = (16 * line[x] - around) / 9;
    zone->outLine[x - 1] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Encodes the current line: smoothed or as it is, split into the planes and
// each plane's line encoded; the output is handed on every 128 lines and at
// the final line. Then the window moves down one line. 0, or the message's
// negative answer.
int32_t ras8Process(VyxInstanceStruct* inst, RunSendRecord& record, Ras8Zone* zone, bool final) {
  const uint8_t* line = zone->window[zone->current] + 1;
  if (zone->smoothing) {
    ras8Smooth(zone);
    line = zone->outLine;
  }
  VyxJbigSplitGray(line, zone->map, zone->width, zone->planes, zone->plane);
  const size_t elements = VyxJbigPlaneElements(zone->width);
  for (int32_t p = 0; p < zone->planes; ++p)
    if (const int32_t r = VyxJbigEncodeLine(zone->jbig.encoder, p, zone->plane[p], elements); r < 0)
      return Composed(inst, r == VYX_JBIG_ERR_NOMEMORY ? VYX_ERR_NOMEMORY : VYX_ERR_PARAM);
  ++zone->jbig.lines;
  if (final || zone->jbig.lines % kRas8FetchEvery == 0)
    if (SendJbigOutput(record, zone->jbig) < 0) return record.error;
  const int32_t old = zone->previous;
  zone->previous = zone->current;
  zone->current = zone->next;
  zone->next = old;
  return 0;
}

void ras8Free(Ras8Zone* zone) {
  ReleaseJbigEncoder(zone->jbig);
  if (zone->outLine) VyxdFree2(zone->outLine);
  for (int32_t*& p : zone->plane)
    if (p) VyxdFree2(p);
  for (uint8_t*& w : zone->window)
    if (w) VyxdFree2(w);
  zone->outLine = nullptr;
  std::memset(zone->plane, 0, sizeof zone->plane);
  std::memset(zone->window, 0, sizeof zone->window);
  zone->jbig.started = 0;
}

struct Ras8tojbg : JbigFilter<Ras8tojbg, Ras8Zone> {
  // Template lines and plane count from the chain's argument.
  static void settings(VyxInstanceStruct* inst, int32_t* templateLines, int32_t* planes) {
    *templateLines = 3;
    *planes = 3;
    const char* arg = JbigArgument(inst);
    if (!arg || !arg[0]) return;
    if (arg[0] == '3' || arg[0] == '2') *templateLines = arg[0] - '0';
    if (arg[1] >= '1' && arg[1] <= '4') *planes = arg[1] - '0';
  }

  static void fillTags(VyxInstanceStruct* inst, OutputTags& table) {
    int32_t templateLines = 3, planes = 3;
    settings(inst, &templateLines, &planes);
    const OutputTag rows[] = {
        {TAG_IMAGEWIDTH, 1696, 0, 0, 0, 0},
        {TAG_IMAGELENGTH, 2175, 0, 0, 0, 0},
        {TAG_COMPRESSION, kJbigCompression, 1, 0, 0, 0},
        {TAG_BITSPERSAMPLE, planes, 1, 0, 0, 0},
        {kRas8Template, templateLines, 0, 0, 0, 0},
    };
    SetOutputTags(table, rows, static_cast<uint16_t>(sizeof rows / sizeof rows[0]));
  }

  static void arrived(Ras8Zone* zone, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG_ARRAY || VyxLow16(lParam1) != kRas8Template || !lParam2) return;
    if (VyxHigh16(lParam1) != kRas8Histogram) return;
    std::memcpy(zone->histogram, reinterpret_cast<const void*>(lParam2), sizeof zone->histogram);
    zone->hasHistogram = 1;
  }

  static bool ready(const Ras8Zone* zone) { return zone->jbig.started != 0; }

  static int32_t setUp(VyxInstanceStruct* inst, Ras8Zone* zone) {
    ras8Free(zone);
    const int32_t width = IncomingValue(zone->jbig.tags, TAG_IMAGEWIDTH);
    if (width < kJbigMinWidth) return Composed(inst, VYX_ERR_BADFORMAT);
    int32_t templateLines = 3;
    settings(inst, &templateLines, &zone->planes);
    const uint8_t order = zone->planes > 1 ? VYX_JBIG_ORDER_ILEAVE | VYX_JBIG_ORDER_SMID : 0;
    const uint8_t options = templateLines == 2 ? VYX_JBIG_OPT_LRLTWO : 0;
    if (int32_t r = StartJbigEncoder(inst, zone->jbig, zone->planes, width,
                                     IncomingValue(zone->jbig.tags, TAG_IMAGELENGTH), order, options);
        r < 0)
      return r;
    zone->width = width;
    zone->smoothing = 0;
    const size_t w = static_cast<size_t>(width);
    zone->outLine = static_cast<uint8_t*>(VyxdAlloc2(w, 0));
    bool ok = zone->outLine != nullptr;
    for (int32_t p = 0; p < zone->planes; ++p)
      ok = ok && (zone->plane[p] = static_cast<int32_t*>(VyxdAlloc2(4 * w + 12, 0))) != nullptr;
    for (uint8_t*& line : zone->window) ok = ok && (line = static_cast<uint8_t*>(VyxdAlloc2(w + 2, 0))) != nullptr;
    if (!ok) {
      ras8Free(zone);
      return Composed(inst, VYX_ERR_NOMEMORY);
    }
    for (uint8_t* line : zone->window) std::memset(line, 0, w + 2);
    for (int32_t i = 0; i < 256; ++i) zone->map[i] = static_cast<uint8_t>(i);
    zone->threshold = 255;
    if (zone->hasHistogram) ras8HistogramMap(zone);
    zone->previous = 0;
    zone->current = 1;
    zone->next = 2;
    zone->assembling = zone->current;
    zone->priming = 1;
    zone->fill = 0;
    return 0;
  }

  static int32_t data(VyxInstanceStruct* inst, Ras8Zone* zone, const uint8_t* bytes, size_t n) {
    RunSendRecord record{0, 0, inst};
    while (n > 0) {
      const size_t room = static_cast<size_t>(zone->width - zone->fill);
      const size_t take = n < room ? n : room;
      std::memcpy(zone->window[zone->assembling] + 1 + zone->fill, bytes, take);
      zone->fill += static_cast<int32_t>(take);
      bytes += take;
      n -= take;
      if (zone->fill < zone->width) break;
      zone->fill = 0;
      if (zone->priming && zone->assembling == zone->current) {
        zone->assembling = zone->next;  // the first line is in; the second follows
        continue;
      }
      zone->priming = 0;
      if (const int32_t r = ras8Process(inst, record, zone, false); r < 0) return r;
      zone->assembling = zone->next;
    }
    return 0;
  }

  // The flush: the line still waiting is encoded with a cleared line below
  // it (an incomplete line there is dropped), then the image ends.
  static int32_t endZone(VyxInstanceStruct* inst, Ras8Zone* zone) {
    if (!zone->jbig.started) return 0;
    RunSendRecord record{0, 0, inst};
    std::memset(zone->window[zone->next], 0, static_cast<size_t>(zone->width) + 2);
    if (const int32_t r = ras8Process(inst, record, zone, true); r < 0) return r;
    if (FinishJbigImage(record, zone->jbig) < 0) return record.error;
    return 0;
  }

  static constexpr auto release = ras8Free;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Ras8tojbg::Main(inst, code, message, lParam1, lParam2);
}
