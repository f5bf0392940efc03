// bridgefrom: the head of a chain that reads a page of page memory. The
// opener starts it with the page as the argument of VYX_DRV_SDRIVER; the
// module then behaves like a small driver: it declares its own tags and
// choice sets, so that an application can choose the orientation, scale,
// window, pixel format and compression in which the page is delivered.
//
// This file holds the module's settings: the private block, the start with
// its declarations, the reset of adjustments, the page attach, the tag reads
// and sets with the page geometry, the compression choices and the close.
//
// Announcements go up through the record's own sendProc, so that they reach
// this module's VyxMain first (the runtime routes them so): the page attach
// depends on it (the start announces TAG_PAGEHANDLE), and the scale sets rely
// on the position announcements that follow them resetting the window.
#include <algorithm>
#include <cstring>
#include <utility>

#include "drawing.h"
#include "filter.h"
#include "pagefilter.h"
#include "qorb/tagnames.h"
#include "win32/module.h"

namespace {

// Tags of the module beyond TIFF's own.
constexpr uint16_t kTagDeclaredOnlyA = 5413;
constexpr uint16_t kTagDeclaredOnlyB = 5416;

constexpr uint16_t kScanOrientation = 275;
constexpr uint16_t kDataOrientation = 276;

constexpr uint32_t kPrivateOptionKey = 0x3210;

// The private block, the same at every level (each lower level starts as a
// copy of its parent's block). Page-memory handles are 32-bit; buffers and
// library entries are pointer-sized.
struct BridgeFromPrivate {
  int32_t page;             // TAG_PAGEHANDLE
  int32_t view;             // the adjustments applied when the page is rendered
  int32_t reader;           // reader of compressed output
  int32_t linesDone;        // lines delivered in the zone
  int32_t readOffset;       // in the line buffer
  int32_t available;        // bytes of the line buffer not yet delivered
  int32_t orientation;      // index 1 to 8
  int32_t scaleA;           // packed rational of the page's X axis
  int32_t scaleB;           // packed rational of the page's Y axis
  int32_t winX, winY;       // window on the page, in page pixels
  int32_t winWidth, winLength;
  int32_t pageWidth, pageLength;
  int32_t resX, resY;       // page resolutions, packed rationals
  uint8_t dataOrientation;  // 1, or 7: the page delivered from its last line
  int32_t savedY;
  int32_t palette;          // palette object
  uint32_t mode;            // render mode word
  uint8_t notBilevel;       // 1 unless the page is single-sample 1-bit gray
  uint16_t* colourMap;
  HMODULE notes;            // the annotation library and its two entries
  VyxNoteDrawProc noteDraw;
  VyxNoteScaleProc noteScale;
  int32_t option;           // VYX_DRV_SET_PRIVATE with 0x3210
  int32_t compressionSet;   // 20 after the start, 0 before
  int32_t mutableIndex;     // the compression choice that changes with the format
  int32_t restoreDepth;     // VYX_TAG_RESTORE_VALUE messages being processed
  int32_t stripCount;
  uint32_t* strips;         // 32-bit byte counts
  int32_t stripIndex;
  int32_t stripSent;
  int32_t stripsRead;
  int32_t lineBufferSize;
  uint8_t* lineBuffer;
  // The zone's overlay could not draw and said so. The box is shown once
  // for a zone, not for each band of lines: a page is rendered in many
  // bands, and a modal box for each would stop the user again and again.
  uint8_t overlayBoxShown;
};

// Number of colour-map entries of n-bit samples, n = 0 to 8.
constexpr int32_t kPowerOfTwo[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
// JPEG factors of the quantisation steps -10 to 10 (step 0 is 14).
constexpr int32_t kJpegFactor[21] = {0, 1, 2, 3, 5, 6, 8, 10, 12, 13, 14, 17, 24, 40, 60, 81, 100, 125, 150, 176, 255};
// ScanOrientation value to orientation index and back: 2 and 4 exchanged.
constexpr int32_t kOrientationMap[9] = {0, 1, 4, 3, 2, 5, 6, 7, 8};
// The index that delivers the page from its last line (data orientation 7).
constexpr int32_t kReversedOrientation[9] = {0, 7, 8, 5, 6, 3, 4, 1, 2};
static_assert(kReversedOrientation[kReversedOrientation[3]] == 3);

// ---------------------------------------------------------------------------
// Messages up the chain: they enter at this module itself.

int32_t up(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
}

int32_t announceLong(VyxInstanceStruct* inst, uint16_t tag, int32_t value) {
  return up(inst, VYX_TAG_SET_LONG, VyxTagParam(tag), static_cast<intptr_t>(value));
}

int32_t announceRational(VyxInstanceStruct* inst, uint16_t tag, int32_t n, int32_t d) {
  const int32_t pair[2] = {n, d};
  return up(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(pair));
}

// Declares a tag. A start value other than 0 is announced; a tag declared
// with 0 keeps the value 0 the store starts it with and is not announced, so
// that the handling of this module's own sets does not run for it (a 0
// announced for TAG_IMAGETYPE would reset the pixel format to 1-bit gray,
// one for TAG_JPEGQUANTIZATION the factors 26 and 32).
void declareTag(VyxInstanceStruct* inst, uint16_t tag, uint16_t type, int32_t value = 0, uint32_t flags = 0) {
  const auto what = static_cast<int32_t>((static_cast<uint32_t>(type) << 16) | tag);
  up(inst, VYX_TAG_DECLARE, static_cast<intptr_t>(flags), static_cast<intptr_t>(what));
  if (value != 0) announceLong(inst, tag, value);
}

// A LONG value of the chain as it leaves this module; 0 when nobody has it.
int32_t chainLong(VyxInstanceStruct* inst, uint16_t tag) {
  int32_t value = 0;
  up(inst, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value));
  return value;
}

// An address tag of the chain (declared with VYX_TAG_ADDRESS): read whole.
intptr_t chainAddress(VyxInstanceStruct* inst, uint16_t tag) {
  intptr_t value = 0;
  up(inst, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value));
  return value;
}

int32_t pageTag(int32_t page, int32_t tag, int32_t missing) {
  int32_t value = missing;
  return VyxpPageGet(page, tag, &value) < 0 ? missing : value;
}

// ---------------------------------------------------------------------------
// Choice sets: declared in this order, so that they get the numbers 1 to 25
// that the selectors name.

struct ChoiceRow {
  uint16_t tag;
  uint16_t kind;
  uint16_t type;
  uint16_t next;
  uint8_t count;
  int32_t values[8];
  uint16_t follow[8];  // selectors: the set for the value at the same index
};

constexpr uint16_t kSel = VYX_CHOICE_KIND_SELECTOR;
constexpr uint16_t kList = VYX_CHOICE_KIND_LIST;
constexpr uint16_t kRange = VYX_CHOICE_KIND_RANGE;
constexpr uint16_t kS = kTypeShort;
constexpr uint16_t kL = kTypeLong;

constexpr ChoiceRow kChoiceSets[] = {
    {kScanOrientation, kList, kS, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {}},          // 1
    {TAG_OVERLAYOBJECT, kSel, kL, 4, 1, {0}, {3}},                              // 2
    {kDataOrientation, kList, kS, 5, 2, {1, 7}, {}},                            // 3
    {kDataOrientation, kList, kS, 5, 1, {1}, {}},                               // 4
    {TAG_SAMPLESPERPIXEL, kList, kS, 6, 3, {1, 3, 4}, {}},                         // 5
    {TAG_SAMPLESPERPIXEL, kSel, kS, 10, 2, {1, 4}, {7, 13}},                       // 6
    {TAG_OVERLAYOBJECT, kSel, kL, 9, 1, {0}, {8}},                              // 7
    {TAG_PHOTOMETRICINTERPRETATION, kList, kS, 14, 3, {1, 0, 3}, {}},                            // 8
    {TAG_PHOTOMETRICINTERPRETATION, kList, kS, 14, 2, {1, 3}, {}},                               // 9
    {TAG_OVERLAYOBJECT, kSel, kL, 12, 1, {0}, {11}},                            // 10
    {TAG_PHOTOMETRICINTERPRETATION, kList, kS, 14, 3, {2, 120, 6}, {}},                          // 11
    {TAG_PHOTOMETRICINTERPRETATION, kList, kS, 14, 1, {120}, {}},                                // 12
    {TAG_PHOTOMETRICINTERPRETATION, kList, kS, 14, 2, {64, 65}, {}},                             // 13
    {TAG_SAMPLESPERPIXEL, kSel, kS, 15, 1, {1}, {16}},                             // 14
    {TAG_BITSPERSAMPLE, kList, kS, 19, 1, {8}, {}},                                // 15
    {TAG_PHOTOMETRICINTERPRETATION, kSel, kS, 17, 1, {3}, {18}},                                 // 16
    {TAG_BITSPERSAMPLE, kList, kS, 19, 4, {1, 3, 4, 8}, {}},                       // 17
    {TAG_BITSPERSAMPLE, kList, kS, 19, 2, {4, 8}, {}},                             // 18
    {TAG_OVERLAYOBJECT, kSel, kL, 21, 1, {0}, {20}},                            // 19
    {TAG_COMPRESSION, kList, kL, 22, 6, {1, 32771, 50001, 50004, 4, 7}, {}},       // 20
    {TAG_COMPRESSION, kList, kL, 22, 1, {50001}, {}},                              // 21
    {TAG_SAMPLESPERPIXEL, kSel, kS, 24, 1, {1}, {23}},                             // 22
    {TAG_PLANARCONFIGURATION, kList, kS, 25, 1, {1}, {}},                                       // 23
    {TAG_PLANARCONFIGURATION, kList, kS, 25, 2, {1, 5000}, {}},                                 // 24
    {TAG_JPEGQUANTIZATION, kRange, kS, 26, 3, {-10, 10, 1}, {}},                // 25
};
constexpr int kCompressionSet = 20;
constexpr int16_t kMutableCompression = 4;
static_assert(kChoiceSets[kCompressionSet - 1].tag == TAG_COMPRESSION);

// Declares the sets first to last (numbers 1 to 25).
void declareSets(VyxInstanceStruct* inst, int first, int last) {
  for (int n = first; n <= last; ++n) {
    const ChoiceRow& row = kChoiceSets[n - 1];
    const int32_t set = up(inst, VYX_CHOICE_DECLARE, VyxTagParam(0, row.kind), VyxTagParam(row.type, row.count));
    if (set <= 0) continue;
    const auto number = static_cast<uint16_t>(set);
    up(inst, VYX_CHOICE_BIND, VyxTagParam(number, row.tag), row.next);
    for (int i = 0; i < row.count; ++i) {
      const auto index = static_cast<int16_t>(row.kind == kRange ? -1 - i : i);
      up(inst, VYX_CHOICE_SET_LONG, VyxChoiceIndex(number, index), row.values[i]);
      if (row.kind == kSel) up(inst, VYX_CHOICE_SET_NEXT, VyxChoiceIndex(number, index), row.follow[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// Geometry. The window is kept in page pixels (start and extent on the page's
// X and Y axes); the orientation index decides which page axis each output
// axis runs along and in which direction; scale A belongs to the page's X
// axis and scale B to its Y axis.

enum PageAxis { kAxisX = 0, kAxisY = 1 };

// The page axis that output X (outputY false) or output Y runs along.
PageAxis axisOf(int32_t index, bool outputY) { return ((index & 1) != 0) != outputY ? kAxisX : kAxisY; }

bool reversedAxis(int32_t index, bool outputY) {
  if (outputY) return index == 3 || index == 4 || index == 7 || index == 8;
  return index == 2 || index == 3 || index == 5 || index == 8;
}

int32_t& windowStart(BridgeFromPrivate& b, PageAxis a) { return a == kAxisX ? b.winX : b.winY; }
int32_t& windowExtent(BridgeFromPrivate& b, PageAxis a) { return a == kAxisX ? b.winWidth : b.winLength; }
int32_t pageExtent(const BridgeFromPrivate& b, PageAxis a) { return a == kAxisX ? b.pageWidth : b.pageLength; }
int32_t& scaleOf(BridgeFromPrivate& b, PageAxis a) { return a == kAxisX ? b.scaleA : b.scaleB; }
int32_t resolutionOf(const BridgeFromPrivate& b, PageAxis a) { return a == kAxisX ? b.resX : b.resY; }

// The terms of a packed scale; a 0 (never stored by this module) counts as 1.
int64_t scaleNum(int32_t packed) { return VyxpRationalNumerator(packed) ? VyxpRationalNumerator(packed) : 1; }
int64_t scaleDen(int32_t packed) { return VyxpRationalDenominator(packed) ? VyxpRationalDenominator(packed) : 1; }

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

bool isOutputY(uint16_t tag) { return tag == TAG_IMAGELENGTH || tag == TAG_YPOSITION; }
bool isPosition(uint16_t tag) { return tag == TAG_XPOSITION || tag == TAG_YPOSITION; }

// The output value of 256, 257, 286 or 287: page values times the axis's
// scale; on a reversed axis the position counts from the far end.
int32_t outputValue(BridgeFromPrivate& b, uint16_t tag) {
  const bool y = isOutputY(tag);
  const PageAxis a = axisOf(b.orientation, y);
  int64_t v = windowExtent(b, a);
  if (isPosition(tag))
    v = reversedAxis(b.orientation, y) ? int64_t{pageExtent(b, a)} - windowExtent(b, a) - windowStart(b, a)
                                       : windowStart(b, a);
  const int32_t s = scaleOf(b, a);
  return clamp32(v * scaleNum(s) / scaleDen(s));
}

// A set of 256, 257, 286 or 287 (output value v) moves the window. A size set
// on a reversed axis keeps the far edge where it was, so that the position
// reads as before: the start moves by the change of the extent.
void setOutputValue(BridgeFromPrivate& b, uint16_t tag, int32_t v) {
  const bool y = isOutputY(tag);
  const PageAxis a = axisOf(b.orientation, y);
  const int32_t s = scaleOf(b, a);
  const int32_t u = clamp32(int64_t{v} * scaleDen(s) / scaleNum(s));
  const bool reversed = reversedAxis(b.orientation, y);
  int32_t& start = windowStart(b, a);
  int32_t& extent = windowExtent(b, a);
  if (isPosition(tag)) {
    start = reversed ? 0 : u;
    extent = clamp32(int64_t{pageExtent(b, a)} - u);
  } else {
    if (reversed) start = clamp32(int64_t{start} + extent - u);
    extent = u;
  }
}

// The output axes' scales as (numerator, denominator).
void scaleTerms(int32_t packed, int32_t* pair) {
  pair[0] = static_cast<int32_t>(scaleNum(packed));
  pair[1] = static_cast<int32_t>(scaleDen(packed));
}

int64_t gcd64(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a < 0 ? -a : a;
}

// n / d reduced and brought into 32 bits (both terms halved alike until they
// fit) for page memory's packing, which then fits them into 16 bits.
int32_t packReduced(int64_t n, int64_t d) {
  if (const int64_t g = gcd64(n, d); g > 1) {
    n /= g;
    d /= g;
  }
  while (n > INT32_MAX || d > INT32_MAX) {
    n = (n + 1) / 2;
    d = (d + 1) / 2;
  }
  return VyxpRational(static_cast<int32_t>(n), static_cast<int32_t>(d == 0 ? 1 : d), 0);
}

// ---------------------------------------------------------------------------
// Page state.

// The page's 277, 258 and 262 (missing: 1, 1, 0) decide whether it is a
// single-sample 1-bit gray page.
uint8_t notBilevelOf(int32_t page) {
  const int32_t spp = pageTag(page, TAG_SAMPLESPERPIXEL, 1);
  const int32_t bps = pageTag(page, TAG_BITSPERSAMPLE, 1);
  const int32_t pi = pageTag(page, TAG_PHOTOMETRICINTERPRETATION, 0);
  return spp != 1 || bps != 1 || pi == 3 ? 1 : 0;
}

bool pageIsGray8(int32_t page) {
  return pageTag(page, TAG_BITSPERSAMPLE, 1) == 8 && pageTag(page, TAG_SAMPLESPERPIXEL, 1) == 1;
}

bool hasWindowSize(const BridgeFromPrivate& b) { return b.winWidth != 0 || b.winLength != 0; }

// A page's own orientation (its tag 274) as page memory applies it when it
// renders: 1 to 8, anything else counting as 1.
int32_t storedOrientation(int32_t page) {
  const int32_t o = pageTag(page, TAG_ORIENTATION, 1);
  return o < 1 || o > 8 ? 1 : o;
}

// Page attach (an announcement of TAG_PAGEHANDLE): the window becomes the
// page; while a restore is being processed a window set before stays.
// The page is the page as page memory renders it: upright, after its own
// orientation. A quarter turn (an even index) exchanges the stored width and
// length, and the resolutions with them, so that every window and scale of
// this module is measured on the page it is cut from.
void attachPage(BridgeFromPrivate& b, int32_t page) {
  const int32_t keptWidth = b.winWidth, keptLength = b.winLength;
  const bool hadSize = hasWindowSize(b);
  const bool quarterTurned = storedOrientation(page) % 2 == 0;
  const auto stored = [&](uint16_t tag, uint16_t turnedTag) { return pageTag(page, quarterTurned ? turnedTag : tag, 0); };
  b.page = page;
  b.pageWidth = stored(TAG_IMAGEWIDTH, TAG_IMAGELENGTH);
  b.pageLength = stored(TAG_IMAGELENGTH, TAG_IMAGEWIDTH);
  b.winWidth = b.pageWidth;
  b.winLength = b.pageLength;
  b.resX = stored(TAG_XRESOLUTION, TAG_YRESOLUTION);
  b.resY = stored(TAG_YRESOLUTION, TAG_XRESOLUTION);
  b.notBilevel = notBilevelOf(page);
  if (b.restoreDepth != 0 && hadSize) {
    b.winWidth = keptWidth;
    b.winLength = keptLength;
  }
}

void viewSet(const BridgeFromPrivate& b, int32_t tag, int32_t value) {
  if (b.view) VyxpViewSet(b.view, tag, 0, 0, value);
}

// Reset of adjustments: t = 0 resets all of them, another t the one of that
// tag. Announcements run through this module's own set handling.
void resetAdjustments(VyxInstanceStruct* inst, BridgeFromPrivate* self, int32_t t) {
  if (t == 0 && self->view) {
    VyxpViewFree(self->view);
    self->view = 0;
  }
  if (!self->view && VyxpViewNew(&self->view, 1) < 0) self->view = 0;

  const int32_t page = self->page;
  int32_t pageOrientation = 0;
  const bool turned = VyxpPageGet(page, TAG_ORIENTATION, &pageOrientation) >= 0;
  if (turned) VyxpPageSet(page, TAG_ORIENTATION, 1);

  for (int32_t tag : {1282, 1281, 1491, 1492, 1493, 1488, 1489, 1490})
    if (t == 0 || t == tag) viewSet(*self, tag, 128);
  if (t == 0) {
    self->orientation = 1;
    announceLong(inst, TAG_ORIENTATION, 1);
  } else if (t == TAG_ORIENTATION || t == kScanOrientation) {
    announceLong(inst, TAG_ORIENTATION, self->orientation);
  }
  if (t == 0 || t == TAG_SCALE_X) announceRational(inst, TAG_SCALE_X, 1, 1);
  if (t == 0 || t == TAG_SCALE_Y) announceRational(inst, TAG_SCALE_Y, 1, 1);
  if (t == 0 || t == TAG_XRESOLUTION)
    announceRational(inst, TAG_XRESOLUTION, VyxpRationalNumerator(self->resX), VyxpRationalDenominator(self->resX));
  if (t == 0 || t == TAG_YRESOLUTION)
    announceRational(inst, TAG_YRESOLUTION, VyxpRationalNumerator(self->resY), VyxpRationalDenominator(self->resY));
  if (t == 0 || t == TAG_XPOSITION) announceLong(inst, TAG_XPOSITION, 0);
  if (t == 0 || t == TAG_YPOSITION) announceLong(inst, TAG_YPOSITION, 0);
  if (t == 0 || t == TAG_IMAGEWIDTH) self->winWidth = self->pageWidth;
  if (t == 0 || t == TAG_IMAGELENGTH) self->winLength = self->pageLength;
  if (t == 0 || t == TAG_SAMPLESPERPIXEL)
    announceLong(inst, TAG_SAMPLESPERPIXEL, pageTag(page, TAG_SAMPLESPERPIXEL, 1));
  if (t == 0 || t == TAG_PHOTOMETRICINTERPRETATION) {
    int32_t pi = pageTag(page, TAG_PHOTOMETRICINTERPRETATION, 0);
    if (pi != 0 && pi != 1) {
      if (pi == 120) pi = 2;
    } else if (t == TAG_PHOTOMETRICINTERPRETATION && self->view) {
      VyxpViewGet(self->view, TAG_PHOTOMETRICINTERPRETATION, 0, &pi);
    }
    announceLong(inst, TAG_PHOTOMETRICINTERPRETATION, pi);
  }
  if (t == 0 || t == TAG_BITSPERSAMPLE) {
    const int32_t bps = pageTag(page, TAG_BITSPERSAMPLE, 1);
    announceLong(inst, TAG_BITSPERSAMPLE, bps == 16 ? 8 : bps);
  }
  if (t == 0 || t == kDataOrientation) announceLong(inst, kDataOrientation, 1);

  if (turned) VyxpPageSet(page, TAG_ORIENTATION, pageOrientation);
}

// The length of the ColorMap: 3 x 2^BitsPerSample for a palette format, else
// 0. Palettes of more than 8 bits a sample are not made, so their length is 0.
void announceColourMapLength(VyxInstanceStruct* inst, int32_t photometric, int32_t bits) {
  int32_t length = 0;
  if (photometric == 3 && bits >= 0 && bits <= 8) length = 3 * kPowerOfTwo[bits];
  up(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_COLORMAP), length);
}

// ---------------------------------------------------------------------------
// Messages.

int32_t start(VyxInstanceStruct* inst, BridgeFromPrivate* self, int32_t page) {
  std::memset(self, 0, sizeof *self);
  self->orientation = 1;
  self->scaleA = self->scaleB = VyxpRational(1, 1, 1);
  self->dataOrientation = 1;

  up(inst, VYX_CHOICE_DECLARE_START, 0, 0);
  up(inst, VYX_TAG_DECLARE_START, 0, 0);
  declareTag(inst, TAG_XRESOLUTION, kTypeRational);
  declareTag(inst, TAG_YRESOLUTION, kTypeRational);
  declareTag(inst, TAG_IMAGELENGTH, kTypeShort);
  declareTag(inst, TAG_IMAGEWIDTH, kTypeShort);
  declareTag(inst, TAG_DRAWNOTES, kTypeLong);
  declareTag(inst, TAG_OVERLAYOBJECT, kTypeLong, 0, VYX_TAG_ADDRESS);

  self->option = 0;
  self->compressionSet = 0;
  declareTag(inst, TAG_PAGEHANDLE, kTypeLong);
  announceLong(inst, TAG_PAGEHANDLE, 0);
  announceLong(inst, TAG_PAGEHANDLE, page);
  declareTag(inst, TAG_BUFSIZE, kTypeShort, 8192);
  declareTag(inst, TAG_ORIENTATION, kTypeShort);
  declareTag(inst, kScanOrientation, kTypeShort);

  declareSets(inst, 1, 1);
  declareTag(inst, kDataOrientation, kTypeShort);
  declareSets(inst, 2, 4);
  declareTag(inst, TAG_XPOSITION, kTypeShort);
  declareTag(inst, TAG_YPOSITION, kTypeShort);
  declareTag(inst, TAG_SCALE_Y, kTypeRational);
  declareTag(inst, TAG_SCALE_X, kTypeRational);
  declareTag(inst, TAG_SAMPLESPERPIXEL, kTypeShort, 1);
  declareSets(inst, 5, 5);
  declareTag(inst, TAG_PHOTOMETRICINTERPRETATION, kTypeShort);
  declareSets(inst, 6, 13);
  declareTag(inst, TAG_BITSPERSAMPLE, kTypeShort, 1);
  declareSets(inst, 14, 18);
  resetAdjustments(inst, self, 0);
  declareTag(inst, TAG_COMPRESSION, kTypeLong, 1);
  declareSets(inst, 19, 20);
  self->compressionSet = kCompressionSet;
  self->mutableIndex = kMutableCompression;
  declareSets(inst, 21, 21);
  up(inst, VYX_TAG_SET_AFFECT_COUNT, VyxTagParam(TAG_OVERLAYOBJECT, 1), 0);
  up(inst, VYX_TAG_SET_AFFECT, VyxTagParam(TAG_OVERLAYOBJECT, 0), TAG_COMPRESSION);
  declareTag(inst, TAG_PROGRESS, kTypeRational);  // 0/1, as the store starts a rational
  declareTag(inst, TAG_IMAGETYPE, kTypeLong);
  declareTag(inst, TAG_PLANARCONFIGURATION, kTypeShort, 1);
  declareSets(inst, 22, 24);
  declareTag(inst, TAG_COLORMAP, kTypeShort);
  announceColourMapLength(inst, chainLong(inst, TAG_PHOTOMETRICINTERPRETATION), chainLong(inst, TAG_BITSPERSAMPLE));
  declareTag(inst, TAG_FILLORDER, kTypeShort, 1);
  declareTag(inst, kTagDeclaredOnlyA, kTypeLong, -1);
  declareTag(inst, kTagDeclaredOnlyB, kTypeLong, 1);
  declareTag(inst, TAG_DONECALLBACK, kTypeLong, 0, VYX_TAG_ADDRESS);
  declareTag(inst, TAG_DONECALLBACKDATA, kTypeLong, 0, VYX_TAG_ADDRESS);
  declareTag(inst, TAG_JPEGLUMFACTOR, kTypeShort, 26);
  declareTag(inst, TAG_JPEGCHROMFACTOR, kTypeShort, 32);
  declareTag(inst, TAG_JPEGQUANTIZATION, kTypeLong);
  declareSets(inst, 25, 25);
  return 0;
}

// VYX_TAG_GET_LONG.
int32_t getLong(VyxInstanceStruct* inst, BridgeFromPrivate* self, intptr_t lParam1, intptr_t lParam2) {
  auto* cell = reinterpret_cast<int32_t*>(lParam2);
  const uint16_t tag = VyxLow16(lParam1);
  switch (tag) {
    case TAG_IMAGEWIDTH:
    case TAG_IMAGELENGTH:
    case TAG_XPOSITION:
    case TAG_YPOSITION:
      if (!cell || self->page == 0) return Composed(inst, VYX_ERR_BADTAG);
      *cell = outputValue(*self, tag);
      return 0;
    case TAG_ORIENTATION:
    case kScanOrientation:
    case kDataOrientation:
    case TAG_PAGEHANDLE:
      if (!cell) return Composed(inst, VYX_ERR_PARAM);
      *cell = tag == TAG_ORIENTATION         ? 1
              : tag == kScanOrientation   ? kOrientationMap[self->orientation]
              : tag == kDataOrientation ? self->dataOrientation
                                          : self->page;
      return 0;
    // Answered by the store from the values announced; the address tags are
    // read there whole, into a pointer-sized cell, and never kept in the view.
    case TAG_BITSPERSAMPLE:
    case TAG_PHOTOMETRICINTERPRETATION:
    case TAG_SAMPLESPERPIXEL:
    case TAG_PLANARCONFIGURATION:
    case TAG_COLORMAP:
    case TAG_IMAGETYPE:
    case TAG_PROGRESS:
    case TAG_DRAWNOTES:
    case TAG_OVERLAYOBJECT:
    case TAG_DONECALLBACK:
    case TAG_DONECALLBACKDATA:
      return kPassOn;
    default: {
      int32_t value = 0;
      if (cell && self->view && VyxpViewGet(self->view, tag, 0, &value) >= 0) {
        *cell = value;
        return 0;
      }
      return kPassOn;
    }
  }
}

// The rationals this module answers and sets itself: 282, 283, 4096, 4097.
bool isOutputRational(intptr_t lParam1) {
  const uint16_t tag = VyxLow16(lParam1);
  return tag == TAG_XRESOLUTION || tag == TAG_YRESOLUTION || tag == TAG_SCALE_X || tag == TAG_SCALE_Y;
}

// VYX_TAG_GET_RATIONAL of 282, 283, 4096, 4097.
int32_t getRational(VyxInstanceStruct* inst, BridgeFromPrivate* self, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  auto* pair = reinterpret_cast<int32_t*>(lParam2);
  if (!pair) return Composed(inst, VYX_ERR_PARAM);
  const PageAxis a = axisOf(self->orientation, tag == TAG_YRESOLUTION || tag == TAG_SCALE_Y);
  const int32_t s = scaleOf(*self, a);
  if (tag == TAG_SCALE_X || tag == TAG_SCALE_Y) {
    scaleTerms(s, pair);
    return 0;
  }
  // The page's resolution of that axis times its scale.
  const int32_t r = resolutionOf(*self, a);
  const int32_t packed = packReduced(int64_t{VyxpRationalNumerator(r)} * scaleNum(s),
                                     int64_t{VyxpRationalDenominator(r)} * scaleDen(s));
  pair[0] = VyxpRationalNumerator(packed);
  pair[1] = VyxpRationalDenominator(packed);
  return 0;
}

// The orientation index changed: the view learns it, and the scales, the
// positions and the sizes as read under the new index are set again (in that
// order: a scale set puts the positions to 0).
void reorient(VyxInstanceStruct* inst, BridgeFromPrivate* self, int32_t index) {
  viewSet(*self, TAG_ORIENTATION, index);
  self->orientation = index;
  int32_t sx[2], sy[2];
  scaleTerms(scaleOf(*self, axisOf(index, false)), sx);
  scaleTerms(scaleOf(*self, axisOf(index, true)), sy);
  const int32_t x = outputValue(*self, TAG_XPOSITION), y = outputValue(*self, TAG_YPOSITION);
  const int32_t w = outputValue(*self, TAG_IMAGEWIDTH), l = outputValue(*self, TAG_IMAGELENGTH);
  announceRational(inst, TAG_SCALE_X, sx[0], sx[1]);
  announceRational(inst, TAG_SCALE_Y, sy[0], sy[1]);
  announceLong(inst, TAG_XPOSITION, x);
  announceLong(inst, TAG_YPOSITION, y);
  announceLong(inst, TAG_IMAGEWIDTH, w);
  announceLong(inst, TAG_IMAGELENGTH, l);
}

// VYX_TAG_SET_LONG.
int32_t setLong(VyxInstanceStruct* inst, BridgeFromPrivate* self, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const int32_t v = VyxLong(lParam2);
  switch (tag) {
    case TAG_IMAGEWIDTH:
    case TAG_IMAGELENGTH:
    case TAG_XPOSITION:
    case TAG_YPOSITION:
      if (isPosition(tag)) viewSet(*self, tag, v);
      setOutputValue(*self, tag, v);
      return kPassOn;
    case TAG_ORIENTATION:
    case kScanOrientation: {
      // Only the indexes 1 to 8 exist; another value would select no
      // geometry (and lie outside the mapping table).
      if (v < 1 || v > 8) return Composed(inst, VYX_ERR_PARAM);
      const int32_t index = tag == TAG_ORIENTATION ? v : kOrientationMap[v];
      if (index != self->orientation) reorient(inst, self, index);
      return kPassOn;
    }
    case kDataOrientation:
      if (v != 1 && v != 7) return Composed(inst, VYX_ERR_PARAM);
      self->dataOrientation = static_cast<uint8_t>(v);
      return 0;
    case TAG_SAMPLESPERPIXEL:
      // JPEG is offered where the data are continuous tone, Group 4 otherwise.
      if (self->compressionSet != 0)
        up(inst, VYX_CHOICE_SET_LONG,
           VyxChoiceIndex(static_cast<uint16_t>(self->compressionSet), static_cast<int16_t>(self->mutableIndex)),
           v == 3 || pageIsGray8(self->page) ? 6 : 4);
      announceColourMapLength(inst, chainLong(inst, TAG_PHOTOMETRICINTERPRETATION), chainLong(inst, TAG_BITSPERSAMPLE));
      return kPassOn;
    case TAG_BITSPERSAMPLE:
      announceColourMapLength(inst, chainLong(inst, TAG_PHOTOMETRICINTERPRETATION), v);
      return kPassOn;
    case TAG_PHOTOMETRICINTERPRETATION:
      viewSet(*self, TAG_PHOTOMETRICINTERPRETATION, v);
      announceColourMapLength(inst, v, v == 3 ? chainLong(inst, TAG_BITSPERSAMPLE) : 0);
      return kPassOn;
    case TAG_IMAGETYPE: {
      const int32_t model = (v >> 20) & 7;
      const int32_t bits = (v >> 24) & 7;
      if (model == 2) {
        announceLong(inst, TAG_SAMPLESPERPIXEL, 1);
        announceLong(inst, TAG_PHOTOMETRICINTERPRETATION, 3);
      } else if (model == 3) {
        announceLong(inst, TAG_SAMPLESPERPIXEL, 3);
        announceLong(inst, TAG_PHOTOMETRICINTERPRETATION, 2);
      } else if (model == 0) {
        announceLong(inst, TAG_SAMPLESPERPIXEL, 1);
        announceLong(inst, TAG_PHOTOMETRICINTERPRETATION, bits != 0 ? 1 : 0);
      }
      announceLong(inst, TAG_BITSPERSAMPLE, bits + 1);
      return kPassOn;
    }
    case TAG_RESETADJUSTMENTS:
      resetAdjustments(inst, self, v);
      return 0;
    case TAG_SCALE_X:
    case TAG_SCALE_Y:
      return 0;  // set as rationals
    case TAG_JPEGQUANTIZATION: {
      const int32_t index = v < -10 ? -10 : v > 10 ? 10 : v;
      int32_t factor = kJpegFactor[index + 10];
      factor = factor < 0 ? 0 : factor > 255 ? 255 : factor;
      announceLong(inst, TAG_JPEGLUMFACTOR, factor);
      announceLong(inst, TAG_JPEGCHROMFACTOR, factor);
      return 0;
    }
    case TAG_PAGEHANDLE:
      attachPage(*self, v);
      return kPassOn;
    case TAG_DONECALLBACK:
    case TAG_DONECALLBACKDATA:
    case TAG_OVERLAYOBJECT:
      return kPassOn;  // addresses: kept whole by the store, never in the view
    default:
      viewSet(*self, tag, v);
      return kPassOn;
  }
}

// VYX_TAG_SET_RATIONAL of 282, 283, 4096, 4097. A scale whose terms are 0
// (or become 0 in their low 16 bits) would divide by zero in every later
// conversion of a position or a size: it is refused and the scale kept.
int32_t setRational(VyxInstanceStruct* inst, BridgeFromPrivate* self, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
  if (!pair) return Composed(inst, VYX_ERR_PARAM);
  const bool outputY = tag == TAG_YRESOLUTION || tag == TAG_SCALE_Y;
  const PageAxis a = axisOf(self->orientation, outputY);
  int32_t scale = 0;
  if (tag == TAG_SCALE_X || tag == TAG_SCALE_Y) {
    const int32_t n = pair[0] & 0xFFFF, d = pair[1] & 0xFFFF;
    if (n == 0 || d == 0) return Composed(inst, VYX_ERR_PARAM);
    scale = VyxpRational(n, d, 1);
  } else {
    // New resolution over the page's resolution of that axis.
    const int32_t r = resolutionOf(*self, a);
    int64_t n = int64_t{pair[0]} * VyxpRationalDenominator(r);
    int64_t d = int64_t{pair[1]} * VyxpRationalNumerator(r);
    if (n == 0 || d == 0) n = d = 1;
    if (n < 0 || d < 0) return Composed(inst, VYX_ERR_PARAM);
    scale = packReduced(n, d);
    if (VyxpRationalNumerator(scale) == 0 || VyxpRationalDenominator(scale) == 0) return Composed(inst, VYX_ERR_PARAM);
  }
  const int32_t keptWidth = self->winWidth, keptLength = self->winLength;
  const bool hadSize = hasWindowSize(*self);
  if (!outputY) {
    // The X scale serves both axes until a Y scale is set; the view keeps
    // both, so that what it renders agrees with what this module answers.
    self->scaleA = self->scaleB = scale;
    if (self->view && (VyxpViewSet(self->view, TAG_SCALE_X, 0, 0, scale) < 0 ||
                       VyxpViewSet(self->view, TAG_SCALE_Y, 0, 0, scale) < 0))
      return Composed(inst, VYX_ERR_BADTAG);
    announceLong(inst, TAG_XPOSITION, 0);
  } else {
    scaleOf(*self, a) = scale;
    if (self->view && VyxpViewSet(self->view, TAG_SCALE_Y, 0, 0, scale) < 0) return Composed(inst, VYX_ERR_BADTAG);
  }
  announceLong(inst, TAG_YPOSITION, 0);
  if (self->restoreDepth != 0 && hadSize) {
    self->winWidth = keptWidth;
    self->winLength = keptLength;
  }
  return kPassOn;
}

// Compression choices (tag 259).
int32_t choiceCount(VyxInstanceStruct* inst, BridgeFromPrivate* self, uint32_t message, intptr_t lParam1,
                    intptr_t lParam2) {
  const int32_t page = self->page;
  const int32_t pageBits = pageTag(page, TAG_BITSPERSAMPLE, 1);
  const int32_t pageSamples = pageTag(page, TAG_SAMPLESPERPIXEL, 1);
  const int32_t pagePi = pageTag(page, TAG_PHOTOMETRICINTERPRETATION, 0);
  const int32_t bits = chainLong(inst, TAG_BITSPERSAMPLE);
  const int32_t samples = chainLong(inst, TAG_SAMPLESPERPIXEL);
  const int32_t pi = chainLong(inst, TAG_PHOTOMETRICINTERPRETATION);
  auto* cell = reinterpret_cast<uint16_t*>(lParam2);
  if (pi == 6) {
    if (!cell) return VYX_ERR_PARAM;
    *cell = 1;
    return 0;
  }
  const int32_t r = PassOn(inst, message, lParam1, lParam2);
  if (r < 0 || !cell) return r;
  const bool pageGray = pagePi == 0 || pagePi == 1;
  const bool pageGray8 = pageBits == 8 && pageSamples == 1 && pageGray;
  const bool allBilevel =
      pageBits <= 1 && pageSamples <= 1 && pageGray && bits <= 1 && samples <= 1 && (pi == 0 || pi == 1);
  const bool conversion = !(samples == 3 || allBilevel || pageGray8);
  // An overlay object keeps the count; annotations or a conversion take
  // Group 4 and JPEG away; JPEG stays only for continuous-tone data.
  int drop = 0;
  if (chainAddress(inst, TAG_OVERLAYOBJECT) != 0)
    drop = 0;
  else if (chainLong(inst, TAG_DRAWNOTES) != 0 || conversion)
    drop = 2;
  else if (!(samples == 3 || (pageGray8 && self->compressionSet != 0)))
    drop = 1;
  *cell = static_cast<uint16_t>(*cell > drop ? *cell - drop : 0);
  return r;
}

int32_t choiceLong(VyxInstanceStruct* inst, intptr_t lParam1, intptr_t lParam2) {
  if (chainLong(inst, TAG_PHOTOMETRICINTERPRETATION) != 6) return kPassOn;
  const uint16_t position = VyxHigh16(lParam1);
  if (position != 0 && position != VYX_CHOICE_FIRST && position != VYX_CHOICE_LAST) return VYX_ERR_PARAM;
  auto* cell = reinterpret_cast<int32_t*>(lParam2);
  if (!cell) return VYX_ERR_PARAM;
  *cell = 7;
  return 0;
}

// The close: the view and the annotation library go, the opener's
// completion callback is called with its pointer-sized value.
void close(VyxInstanceStruct* inst, BridgeFromPrivate* self) {
  if (self->view) VyxpViewFree(self->view);
  self->view = 0;
  if (self->notes) FreeLibrary(self->notes);
  self->notes = nullptr;
  self->noteDraw = nullptr;
  self->noteScale = nullptr;
  const intptr_t done = chainAddress(inst, TAG_DONECALLBACK);
  const intptr_t data = chainAddress(inst, TAG_DONECALLBACKDATA);
  if (done) reinterpret_cast<VyxDoneProc>(done)(data);
  if (self->lineBuffer) VyxdFree2(self->lineBuffer);
  self->lineBuffer = nullptr;
  self->lineBufferSize = 0;
}

// ---------------------------------------------------------------------------
// Image transfer: the levels copy the driver block downwards; the zone
// delivers the page in the form that the chain's Compression selects.

// Output forms (the chain's Compression).
constexpr int32_t kFormBytes = 1;         // raster, lines padded to whole bytes
constexpr int32_t kFormWords = 32771;     // raster, lines padded to 2 bytes
constexpr int32_t kFormLongs = 50001;     // raster, lines padded to 4 bytes
constexpr int32_t kFormHandle = 50004;    // the 4 bytes of the page handle
constexpr int32_t kFormGroup4 = 4;
constexpr int32_t kFormJpeg = 6;
constexpr int32_t kFormJpegStrips = 7;

constexpr uint16_t kJpegTables = 347;
constexpr int32_t kMinLineBuffer = 32000;
constexpr int32_t kMostPerCopy = 32767;
constexpr int32_t kErrNoLine = -4610;       // the line buffer holds no whole line
constexpr int32_t kErrCannotRender = -4457; // an output format that cannot be rendered
constexpr uint32_t kPlanesBit = 0x40000000u;
// stripsRead: 1 once the strip table was read, 2 once the JPEG trailer went.
constexpr int32_t kStripsKnown = 1;
constexpr int32_t kTrailerSent = 2;

bool isRaster(int32_t form) { return form == kFormBytes || form == kFormWords || form == kFormLongs; }
bool isReaderForm(int32_t form) { return form == kFormGroup4 || form == kFormJpeg || form == kFormJpegStrips; }

// The chain's pixel format as rendered: line length (one plane's with planes
// 5000), the render mode word and the invert request. A format that cannot be
// rendered has a line length of 0.
struct LineFormat {
  int32_t lineBytes = 0;
  uint32_t mode = 0;
  int32_t invert = 0;
  bool planes = false;
};

LineFormat lineFormat(int32_t photometric, int32_t bits, int32_t samples, int32_t width, int32_t planar) {
  LineFormat f;
  const int64_t w = width < 0 ? 0 : width;
  const bool planes = planar == 5000;
  int64_t line = 0;
  const bool gray = photometric == 0 || photometric == 1;
  const bool colour = photometric == 2 || photometric == 6 || photometric == 64 || photometric == 65 ||
                      photometric == 120;
  if (gray && bits == 1) {
    line = (w + 7) / 8;
  } else if (gray && (bits == 3 || bits == 4)) {
    line = (w + 1) / 2;
    f.mode = 0x3000000;
  } else if (gray && bits == 8) {
    line = w;
    f.mode = 0x7000000;
  } else if (colour && bits == 8 && samples == 4) {
    line = 4 * w;
    f.mode = photometric == 65 ? 0x7E00000 : 0x7600000;
  } else if (colour && bits == 8) {
    line = planes ? w : 3 * w;
    f.mode = photometric == 2 ? 0x7300000 : 0x7700000;
    if (planes) f.mode |= kPlanesBit;
    f.planes = planes;
  } else if (photometric == 3 && bits == 4) {
    line = (w + 1) / 2;
    f.mode = 0x3200000;
  } else if (photometric == 3 && bits == 8) {
    line = w;
    f.mode = 0x7200000;
  }
  f.lineBytes = line > INT32_MAX / 4 ? 0 : static_cast<int32_t>(line);
  f.invert = photometric == 0 && bits > 1 ? 1 : 0;
  return f;
}

LineFormat chainFormat(VyxInstanceStruct* inst) {
  return lineFormat(chainLong(inst, TAG_PHOTOMETRICINTERPRETATION), chainLong(inst, TAG_BITSPERSAMPLE),
                    chainLong(inst, TAG_SAMPLESPERPIXEL), chainLong(inst, TAG_IMAGEWIDTH),
                    chainLong(inst, TAG_PLANARCONFIGURATION));
}

int32_t padded(int32_t lineBytes, int32_t form) {
  if (form == kFormWords) return (lineBytes + 1) & ~1;
  if (form == kFormLongs) return (lineBytes + 3) & ~3;
  return lineBytes;
}

BridgeFromPrivate* parentBlock(VyxInstanceStruct* inst) {
  return inst->parent ? PrivateOf<BridgeFromPrivate>(inst->parent) : nullptr;
}

void freePalette(BridgeFromPrivate* self) {
  if (self->palette) VyxpPaletteFree(self->palette);
  self->palette = 0;
  if (self->colourMap) VyxdFree(self->colourMap);
  self->colourMap = nullptr;
}

// Page start with palette output: the palette the page is rendered with,
// announced as the ColorMap.
int32_t paletteStart(VyxInstanceStruct* inst, BridgeFromPrivate* self) {
  const int32_t bits = chainLong(inst, TAG_BITSPERSAMPLE);
  // Render modes know palettes of 4 and 8 bits; a larger value would
  // overflow the table size, so it is refused before anything is allocated.
  if (bits < 0 || bits > 8) return Composed(inst, kErrCannotRender);
  const int32_t n = kPowerOfTwo[bits];
  freePalette(self);
  self->colourMap = static_cast<uint16_t*>(VyxdAlloc(static_cast<size_t>(6 * n), 1));
  if (!self->colourMap) return Composed(inst, VYX_ERR_NOMEMORY);
  if (int32_t r = VyxpPaletteNew(0, &self->palette); r < 0) {
    self->palette = 0;
    freePalette(self);
    return PageError(inst, r);
  }
  const int32_t page = self->page;
  auto fail = [&](int32_t r) {
    freePalette(self);
    return PageError(inst, r);
  };
  if (pageTag(page, TAG_PHOTOMETRICINTERPRETATION, 0) == 2 || chainLong(inst, TAG_SAMPLESPERPIXEL) == 3) {
    for (auto [key, value] : {std::pair<int32_t, int32_t>{VYXP_PALETTE_COLOURS, n}, {VYXP_PALETTE_KEEP, 0},
                              {VYXP_PALETTE_OPTIMISE, 1}})
      if (int32_t r = VyxpPaletteSetValue(self->palette, key, value); r < 0) return fail(r);
    if (int32_t r = VyxpPaletteFeed(self->palette, page); r < 0) return fail(r);
    if (int32_t r = VyxpPaletteCompute(self->palette); r < 0) return fail(r);
    if (int32_t r = VyxpPaletteGet(self->palette, 0, n, self->colourMap); r < 0) return fail(r);
    up(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_COLORMAP), 3 * n);
  } else {
    up(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_COLORMAP), 3 * n);
    if (!self->notBilevel) {
      // A bilevel page's own ColorMap.
      if (int32_t r = VyxpPageGetArray(page, TAG_COLORMAP, 3 * n, self->colourMap); r < 0) return fail(r);
      up(inst, VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(3 * n)),
         reinterpret_cast<intptr_t>(self->colourMap));
      if (int32_t r = VyxpPaletteSetValue(self->palette, VYXP_PALETTE_COLOURS, n); r < 0) return fail(r);
      if (int32_t r = VyxpPaletteSet(self->palette, n, self->colourMap); r < 0) return fail(r);
      if (int32_t r = VyxpPaletteCompute(self->palette); r < 0) return fail(r);
      return kPassOn;
    }
    // The palette the render builds for the page: an empty render sets it up.
    const LineFormat f = chainFormat(inst);
    self->mode = f.mode;
    if (int32_t r = VyxpPaletteSetValue(self->palette, VYXP_PALETTE_COLOURS, n); r < 0) return fail(r);
    const RECT none{0, 0, 0, 0};
    uint8_t scratch[4] = {};
    if (int32_t r = VyxpRender(page, self->view, static_cast<uint32_t>(self->option), &none, scratch,
                               f.lineBytes > 0 ? f.lineBytes : 1, f.invert, f.mode | static_cast<uint32_t>(self->palette));
        r < 0)
      return fail(r);
    if (int32_t r = VyxpPaletteGet(self->palette, 0, n, self->colourMap); r < 0) return fail(r);
  }
  up(inst, VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(3 * n)),
     reinterpret_cast<intptr_t>(self->colourMap));
  return kPassOn;
}

// The output format announced at the zone start, so that what follows
// receives the image's tags inside the zone.
void announceZoneTags(VyxInstanceStruct* inst, BridgeFromPrivate* self) {
  for (uint16_t tag : {TAG_IMAGEWIDTH, TAG_IMAGELENGTH, TAG_BITSPERSAMPLE, TAG_SAMPLESPERPIXEL,
                       TAG_PHOTOMETRICINTERPRETATION, TAG_COMPRESSION, TAG_PLANARCONFIGURATION, TAG_FILLORDER})
    announceLong(inst, tag, chainLong(inst, tag));
  for (uint16_t tag : {TAG_XRESOLUTION, TAG_YRESOLUTION}) {
    int32_t pair[2] = {0, 1};
    getRational(inst, self, tag, reinterpret_cast<intptr_t>(pair));
    announceRational(inst, tag, pair[0], pair[1]);
  }
  if (chainLong(inst, TAG_PHOTOMETRICINTERPRETATION) == 3 && self->colourMap &&
      chainLong(inst, TAG_BITSPERSAMPLE) <= 8) {
    const int32_t count = 3 * kPowerOfTwo[chainLong(inst, TAG_BITSPERSAMPLE)];
    up(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_COLORMAP), count);
    up(inst, VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(TAG_COLORMAP, static_cast<uint16_t>(count)),
       reinterpret_cast<intptr_t>(self->colourMap));
  }
}

int32_t zoneStart(VyxInstanceStruct* inst, BridgeFromPrivate* self) {
  self->linesDone = 0;
  self->available = 0;
  self->readOffset = 0;
  self->reader = 0;
  self->strips = nullptr;
  self->stripCount = 0;
  self->stripsRead = 0;
  self->overlayBoxShown = 0;
  announceZoneTags(inst, self);
  const int32_t form = chainLong(inst, TAG_COMPRESSION);
  if (!isReaderForm(form)) return kPassOn;
  const RECT window{0, 0, chainLong(inst, TAG_IMAGEWIDTH), chainLong(inst, TAG_IMAGELENGTH)};
  if (int32_t r = VyxpReaderOpen(self->page, self->view, 0, &window, &self->reader); r < 0) {
    self->reader = 0;
    return PageError(inst, r);
  }
  if (form == kFormGroup4) return kPassOn;
  const int32_t page = self->page;
  const int32_t pagePi = pageTag(page, TAG_PHOTOMETRICINTERPRETATION, 0);
  const bool gray = pageTag(page, TAG_BITSPERSAMPLE, 1) == 8 && pageTag(page, TAG_SAMPLESPERPIXEL, 1) == 1 &&
                    (pagePi == 0 || pagePi == 1) &&
                    chainLong(inst, TAG_SAMPLESPERPIXEL) == pageTag(page, TAG_SAMPLESPERPIXEL, 1);
  int32_t r = VyxpReaderSet(self->reader, TAG_COMPRESSION, form);
  if (r >= 0) r = VyxpReaderSet(self->reader, VYXP_READER_IMAGETYPE, gray ? 0x7000000 : 0x7300000);
  self->stripCount = 1;
  if (r >= 0 && form == kFormJpegStrips)
    r = VyxpReaderSet(self->reader, TAG_PHOTOMETRICINTERPRETATION, chainLong(inst, TAG_PHOTOMETRICINTERPRETATION));
  if (r >= 0) r = VyxpReaderSet(self->reader, VYXP_READER_FACTOR_LUM, chainLong(inst, TAG_JPEGLUMFACTOR));
  if (r >= 0) r = VyxpReaderSet(self->reader, VYXP_READER_FACTOR_CHROM, chainLong(inst, TAG_JPEGCHROMFACTOR));
  return r < 0 ? PageError(inst, r) : kPassOn;
}

// Data start: the page handle's reference, the reversed data orientation,
// the gray histogram, and a line buffer of max(32000, 3 lines).
int32_t dataStart(VyxInstanceStruct* inst, BridgeFromPrivate* self) {
  const int32_t form = chainLong(inst, TAG_COMPRESSION);
  const int32_t page = self->page;
  if (form == kFormHandle) {
    if (int32_t r = VyxpPageSet(page, VYXP_TAG_REFCOUNT, pageTag(page, VYXP_TAG_REFCOUNT, 0) + 1); r < 0)
      return PageError(inst, r);
  }
  if (self->dataOrientation == 7 && self->view) {
    int32_t y = 0;
    if (VyxpViewGet(self->view, TAG_YPOSITION, 0, &y) < 0) y = 0;
    self->savedY = y;
    const int32_t s = scaleOf(*self, axisOf(self->orientation, true));
    const int64_t extent = (self->orientation & 1) ? self->pageLength : self->pageWidth;
    const int64_t flipped = extent * scaleNum(s) / scaleDen(s) - (int64_t{y} + chainLong(inst, TAG_IMAGELENGTH));
    viewSet(*self, TAG_YPOSITION, clamp32(flipped));
    viewSet(*self, TAG_ORIENTATION, kReversedOrientation[self->orientation]);
  }
  const int32_t pagePi = pageTag(page, TAG_PHOTOMETRICINTERPRETATION, 0);
  const int32_t pi = chainLong(inst, TAG_PHOTOMETRICINTERPRETATION);
  if (pageIsGray8(page) && (pagePi == 0 || pagePi == 1) && chainLong(inst, TAG_BITSPERSAMPLE) == 8 &&
      chainLong(inst, TAG_SAMPLESPERPIXEL) == 1 && (pi == 0 || pi == 1)) {
    auto* counts = static_cast<int32_t*>(VyxdAlloc(1024, 0));
    if (!counts) return Composed(inst, VYX_ERR_NOMEMORY);
    const int32_t r = VyxpPageGetArray(page, VYXP_TAG_HISTOGRAM, 256, counts);
    if (r >= 0) {
      up(inst, VYX_TAG_SET_LENGTH, VyxTagParam(VYXP_TAG_HISTOGRAM), 256);
      if (inst->downstreamUser)
        inst->downstreamProc(inst->downstreamUser, VYX_TAG_SET_LONG_ARRAY, VyxTagParam(VYXP_TAG_HISTOGRAM, 256),
                             reinterpret_cast<intptr_t>(counts));
    }
    VyxdFree(counts);
  }
  self->stripIndex = 0;
  self->stripSent = 0;
  const LineFormat f = chainFormat(inst);
  const int64_t wanted = std::max<int64_t>(kMinLineBuffer, 3 * int64_t{f.lineBytes});
  if (wanted > INT32_MAX) return Composed(inst, VYX_ERR_NOMEMORY);
  if (self->lineBufferSize < wanted || !self->lineBuffer) {
    if (self->lineBuffer) VyxdFree2(self->lineBuffer);
    self->lineBufferSize = 0;
    self->lineBuffer = static_cast<uint8_t*>(VyxdAlloc2(static_cast<size_t>(wanted), 0));
    if (!self->lineBuffer) return Composed(inst, VYX_ERR_NOMEMORY);
    self->lineBufferSize = static_cast<int32_t>(wanted);
  }
  return kPassOn;
}

// Draws the page's annotations (while the library is loaded and the desktop
// shows the chain's colours) and the application's overlay (while
// TAG_OVERLAYOBJECT holds one) into the lines just rendered.
void drawInto(VyxInstanceStruct* inst, BridgeFromPrivate* self, const LineFormat& f, const RECT& rect, int32_t line,
              bool asStored) {
  const intptr_t overlay = chainAddress(inst, TAG_OVERLAYOBJECT);
  if (!self->notes && overlay == 0) return;
  BandLines band;
  band.data = self->lineBuffer;
  band.width = rect.right - rect.left;
  band.lines = rect.bottom - rect.top;
  band.line = line;
  band.bits = chainLong(inst, TAG_BITSPERSAMPLE);
  band.samples = chainLong(inst, TAG_SAMPLESPERPIXEL);
  band.photometric = chainLong(inst, TAG_PHOTOMETRICINTERPRETATION);
  band.mode = f.mode;
  band.planes = f.planes;
  // Lines rendered as stored keep the page's own meaning of a set bit;
  // rendered 1-bit lines set a bit for black.
  band.setIsBlack = !(asStored && pageTag(self->page, TAG_PHOTOMETRICINTERPRETATION, 0) == 1);
  band.colourMap = band.photometric == 3 ? self->colourMap : nullptr;
  if (self->notes && DesktopCovers(band.samples * band.bits)) {
    const NoteLibrary notes{self->notes, self->noteDraw, self->noteScale};
    DrawNotes(band, rect, notes, static_cast<int16_t>(chainLong(inst, TAG_DRAWNOTES)), self->page, self->view);
  }
  if (overlay != 0) {
    bool shown = self->overlayBoxShown != 0;
    DrawOverlay(band, rect, reinterpret_cast<IVyxOverlay*>(overlay), self->page, self->view, &shown);
    self->overlayBoxShown = shown ? 1 : 0;
  }
}

// Refills the line buffer: rendered lines, or bytes of the reader. Answers
// the bytes now available (0 at the end of the zone) or an error.
int32_t refillRaster(VyxInstanceStruct* inst, BridgeFromPrivate* self, int32_t form) {
  const LineFormat f = chainFormat(inst);
  const int32_t length = chainLong(inst, TAG_IMAGELENGTH);
  const int32_t width = chainLong(inst, TAG_IMAGEWIDTH);
  if (f.lineBytes > 0 && f.mode == 0) viewSet(*self, VYXP_VIEW_ONEBIT, 1);  // 1-bit output
  if (self->linesDone >= length) return 0;
  const int32_t line = padded(f.lineBytes, form);
  if (line <= 0) return Composed(inst, kErrCannotRender);
  const int32_t perLine = f.planes ? 3 * line : line;
  int32_t lines = self->lineBufferSize / perLine;
  if (lines > length - self->linesDone) lines = length - self->linesDone;
  if (lines <= 0) return Composed(inst, kErrNoLine);
  const RECT rect{0, self->linesDone, width, self->linesDone + lines};
  const bool drawing = self->notes != nullptr;
  const bool asStored = !self->notBilevel && f.mode == 0;
  int32_t r;
  if (!asStored)
    r = VyxpRender(self->page, self->view, static_cast<uint32_t>(self->option), &rect, self->lineBuffer, line, f.invert,
                   f.mode | static_cast<uint32_t>(f.mode != 0 ? self->palette : 0));
  else if (drawing)
    r = VyxpRenderBilevelNotes(0, self->page, self->view, static_cast<uint32_t>(self->option), &rect, self->lineBuffer,
                               line);
  else
    r = VyxpRenderBilevel(0, self->page, self->view, static_cast<uint32_t>(self->option), &rect, self->lineBuffer, line);
  if (r < 0) return PageError(inst, r);
  drawInto(inst, self, f, rect, line, asStored);
  self->available = perLine * lines;
  self->readOffset = 0;
  self->linesDone += lines;
  announceRational(inst, TAG_PROGRESS, self->linesDone, length);
  return self->available;
}

int32_t refillReader(VyxInstanceStruct* inst, BridgeFromPrivate* self, int32_t form) {
  if (!self->reader) return 0;
  if (form == kFormJpegStrips && !(self->stripsRead & kStripsKnown)) {
    int32_t count = 0;
    const uint32_t* table = nullptr;
    int32_t r = VyxpReaderGet(self->reader, VYXP_READER_STRIPS, &count);
    if (r >= 0) r = VyxpReaderGet(self->reader, VYXP_READER_STRIP_BYTES, &table);
    if (r >= 0 && (count < 0 || (count > 0 && !table))) r = VYXP_ERR_VALUE;
    if (r >= 0) {
      self->strips = static_cast<uint32_t*>(VyxdAlloc(4 * static_cast<size_t>(count) + 4, 1));
      if (!self->strips) r = VYXP_ERR_MEMORY;
    }
    if (r < 0) {
      VyxpReaderClose(self->reader);
      self->reader = 0;
      return PageError(inst, r);
    }
    if (count > 0) std::memcpy(self->strips, table, 4 * static_cast<size_t>(count));
    self->stripCount = count;
    self->stripsRead |= kStripsKnown;
  }
  const int32_t r = VyxpReaderRead(self->reader, self->lineBuffer, self->lineBufferSize);
  if (r < 0) return PageError(inst, r);
  self->available = r;
  self->readOffset = 0;
  return r;
}

// The JPEG trailer at the end of form 7's data: the tables, RowsPerStrip and
// the subsampling of YCbCr data.
void jpegTrailer(VyxInstanceStruct* inst, BridgeFromPrivate* self) {
  if (!inst->downstreamUser || !self->reader || (self->stripsRead & kTrailerSent)) return;
  self->stripsRead |= kTrailerSent;
  auto down = [&](uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return inst->downstreamProc(inst->downstreamUser, message, lParam1, lParam2);
  };
  int32_t length = 0;
  const uint8_t* tables = nullptr;
  if (VyxpReaderGet(self->reader, VYXP_READER_TABLES_LENGTH, &length) >= 0 && length > 0 && length <= 0xFFFF &&
      VyxpReaderGet(self->reader, VYXP_READER_TABLES, &tables) >= 0 && tables) {
    down(VYX_TAG_SET_LENGTH, VyxTagParam(kJpegTables), length);
    down(VYX_TAG_SET_BYTE_ARRAY, VyxTagParam(kJpegTables, static_cast<uint16_t>(length)),
         reinterpret_cast<intptr_t>(tables));
  }
  if (const int32_t rows = pageTag(self->page, TAG_ROWSPERSTRIP, 0); rows > 0)
    down(VYX_TAG_SET_LONG, VyxTagParam(TAG_ROWSPERSTRIP), rows);
  if (chainLong(inst, TAG_PHOTOMETRICINTERPRETATION) == 6) {
    int32_t h = 0, v = 0;
    VyxpReaderGet(self->reader, VYXP_READER_SUBSAMPLE_H, &h);
    VyxpReaderGet(self->reader, VYXP_READER_SUBSAMPLE_V, &v);
    down(VYX_TAG_SET_LENGTH, VyxTagParam(TAG_YCBCRSUBSAMPLING), 2);
    down(VYX_TAG_SET_LONG, VyxTagParam(TAG_YCBCRSUBSAMPLING, 0), h);
    down(VYX_TAG_SET_LONG, VyxTagParam(TAG_YCBCRSUBSAMPLING, 1), v);
  }
}

// DATA: fills the caller's buffer and hands it downstream.
int32_t data(VyxInstanceStruct* inst, BridgeFromPrivate* self, intptr_t lParam1, intptr_t lParam2) {
  const int32_t count = VyxLow16(lParam1);
  auto* buffer = reinterpret_cast<uint8_t*>(lParam2);
  const int32_t form = chainLong(inst, TAG_COMPRESSION);
  if (form == kFormHandle) {
    // The page handle itself, counted in readOffset.
    const int32_t n = std::min(4 - self->readOffset, count);
    if (n <= 0 || !buffer) return Composed(inst, VYX_ERR_ENDZONE);
    const int32_t handle = self->page;
    std::memcpy(buffer, reinterpret_cast<const uint8_t*>(&handle) + self->readOffset, static_cast<size_t>(n));
    self->readOffset += n;
    const int32_t r = Deliver(inst, n, buffer);
    return r < 0 ? r : n;
  }
  if (!buffer || !self->lineBuffer) return Composed(inst, VYX_ERR_ENDZONE);
  // Annotations are drawn while TAG_DRAWNOTES is not 0 and the annotation
  // library is loaded with both its drawing entries.
  if (!self->notes && chainLong(inst, TAG_DRAWNOTES) != 0) {
    const NoteLibrary notes = LoadNoteLibrary();
    self->notes = notes.module;
    self->noteDraw = notes.draw;
    self->noteScale = notes.scale;
  }
  int32_t filled = 0;
  bool stripEnd = false;
  while (filled < count) {
    if (self->available <= 0) {
      const int32_t r = isRaster(form) ? refillRaster(inst, self, form) : refillReader(inst, self, form);
      if (r < 0) return r;
      if (r == 0) break;
    }
    int32_t n = std::min({count - filled, self->available, kMostPerCopy});
    const bool several = self->stripCount > 1;
    if (several && self->strips && self->stripIndex < self->stripCount)
      n = std::min<int64_t>(n, int64_t{self->strips[self->stripIndex]} - self->stripSent);
    std::memcpy(buffer + filled, self->lineBuffer + self->readOffset, static_cast<size_t>(n));
    filled += n;
    self->readOffset += n;
    self->available -= n;
    if (several && self->strips && self->stripIndex < self->stripCount) {
      self->stripSent += n;
      if (static_cast<uint32_t>(self->stripSent) >= self->strips[self->stripIndex]) {
        stripEnd = true;
        break;
      }
    }
  }
  if (filled == 0 && !stripEnd) {
    if (form == kFormJpegStrips) jpegTrailer(inst, self);
    return Composed(inst, VYX_ERR_ENDZONE);
  }
  const int32_t r = Deliver(inst, filled, buffer);
  if (!stripEnd) return r < 0 ? r : filled;
  // The end of a strip: an empty DATA marks it.
  const int32_t marked = Deliver(inst, 0, buffer);
  ++self->stripIndex;
  self->stripSent = 0;
  if (r < 0) return r;
  // The count, not the empty DATA's answer: a 0 here would end the pump
  // after the first strip.
  return marked < 0 ? marked : filled;
}

// Level end: the annotation library and the line buffer go up to the parent
// block, which outlives this one; then the page's or the zone's clean-up.
void levelEnd(VyxInstanceStruct* inst, BridgeFromPrivate* self, uint32_t code) {
  if (BridgeFromPrivate* parent = parentBlock(inst)) {
    if (self->notes && !parent->notes) {
      parent->notes = self->notes;
      parent->noteDraw = self->noteDraw;
      parent->noteScale = self->noteScale;
      self->notes = nullptr;
    }
    parent->lineBuffer = self->lineBuffer;
    parent->lineBufferSize = self->lineBufferSize;
  }
  if (code == VYX_DRV_EPAGE) freePalette(self);
  if (code == VYX_DRV_EZONE) {
    if (self->reader) VyxpReaderClose(self->reader);
    self->reader = 0;
    if (self->dataOrientation == 7 && self->view) {
      viewSet(*self, TAG_YPOSITION, self->savedY);
      viewSet(*self, TAG_ORIENTATION, self->orientation);
    }
    if (self->strips) VyxdFree(self->strips);
    self->strips = nullptr;
  }
}

// The stream levels: a level starts as a copy of its parent's block.
int32_t levelMessage(VyxInstanceStruct* inst, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  auto* self = PrivateOf<BridgeFromPrivate>(inst);
  switch (code) {
    case VYX_DRV_SSTACK:
    case VYX_DRV_SPAGE:
    case VYX_DRV_SZONE: {
      if (BridgeFromPrivate* parent = parentBlock(inst)) std::memcpy(self, parent, sizeof *self);
      if (code == VYX_DRV_SPAGE && chainLong(inst, TAG_PHOTOMETRICINTERPRETATION) == 3) return paletteStart(inst, self);
      if (code == VYX_DRV_SZONE) return zoneStart(inst, self);
      return kPassOn;
    }
    case VYX_DRV_ESTACK:
    case VYX_DRV_EPAGE:
    case VYX_DRV_EZONE:
      levelEnd(inst, self, code);
      return kPassOn;
    case VYX_DRV_NDATA:
      return dataStart(inst, self);
    case VYX_DRV_DATA:
      return data(inst, self, lParam1, lParam2);
    case VYX_TAG_GET_LONG:
      return getLong(inst, self, lParam1, lParam2);
    case VYX_TAG_GET_RATIONAL:
      return isOutputRational(lParam1) ? getRational(inst, self, lParam1, lParam2) : kPassOn;
    default:
      return kPassOn;
  }
}

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (code) {
    case VYX_DRV_EXTRADRIVER:
    case VYX_DRV_EXTRASTACK:
    case VYX_DRV_EXTRAPAGE:
    case VYX_DRV_EXTRAZONE:
      return sizeof(BridgeFromPrivate);
    default:
      break;
  }
  if (!inst) {
    // Without a private block: the reads of 274 to 276 and 1406 answer
    // without writing.
    if (code == VYX_TAG_GET_LONG) {
      const uint16_t tag = VyxLow16(lParam1);
      if ((tag >= TAG_ORIENTATION && tag <= kDataOrientation) || tag == TAG_PAGEHANDLE) return 0;
    }
    return code == VYX_DRV_SDRIVER ? 0 : kPassOn;
  }
  // The settings live in the driver-level block; the lower levels carry the
  // image.
  if (inst->level != VYX_LEVEL_DRIVER) return levelMessage(inst, code, lParam1, lParam2);
  auto* self = PrivateOf<BridgeFromPrivate>(inst);
  switch (code) {
    case VYX_DRV_SDRIVER:
      return start(inst, self, VyxLong(lParam2));
    case VYX_DRV_SET_PRIVATE:
      if (lParam1 == kPrivateOptionKey) self->option = VyxLong(lParam2);
      return kPassOn;
    case VYX_TAG_GET_LONG:
      return getLong(inst, self, lParam1, lParam2);
    case VYX_TAG_GET_RATIONAL:
      return isOutputRational(lParam1) ? getRational(inst, self, lParam1, lParam2) : kPassOn;
    case VYX_TAG_SET_LONG:
      return setLong(inst, self, lParam1, lParam2);
    case VYX_TAG_SET_RATIONAL:
      return isOutputRational(lParam1) ? setRational(inst, self, lParam1, lParam2) : kPassOn;
    case VYX_TAG_RESTORE_VALUE: {
      ++self->restoreDepth;
      const int32_t r = PassOn(inst, message, lParam1, lParam2);
      --self->restoreDepth;
      return r;
    }
    case VYX_CHOICE_GET_COUNT:
      if (VyxLow16(lParam1) != TAG_COMPRESSION) return kPassOn;
      return choiceCount(inst, self, message, lParam1, lParam2);
    case VYX_CHOICE_GET_LONG:
      if (VyxLow16(lParam1) != TAG_COMPRESSION) return kPassOn;
      return choiceLong(inst, lParam1, lParam2);
    case VYX_DRV_EDRIVER:
      close(inst, self);
      return kPassOn;
    default:
      return kPassOn;
  }
}
