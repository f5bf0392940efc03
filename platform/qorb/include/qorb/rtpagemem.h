// The page-memory runtime `rtpagemem`: pages held in memory with their tags
// and image data, views (the adjustments applied when a page is rendered),
// rendering a window of a page into a caller's buffer, readers that hand a
// page out as Group 4 or JPEG data, and palette objects. Every operation is
// exported as Vyxp<name> and published by ordinal (rtpagemem.def lists them
// with their signatures); "VyxmPageGet" is also exported by name. Our own
// code may link `rtpagemem` and call the names; `rtpagemem2` (rtpagemem2.h)
// offers the page operations by name over the same pages.
//
// Handles
// -------
// Pages, views, readers and palette objects are 32-bit handles from one
// registry, never pointers: 1 to VYXP_HANDLE_MAX, each kind checked on use
// (a view handle given as a page answers VYXP_ERR_HANDLE). Handles stay below
// bit 20 so that a palette handle can be or-ed with a render mode word.
// Every operation may be called from any thread; one object is used by one
// operation at a time (each object has its own lock).
//
// Results
// -------
// 0 or more on success, otherwise one of the codes VYXP_ERR_* (-5000 to
// -5008, and -5033 for a refused view setting). The filters map them to
// their own codes with VyxpMapError.
//
// Start and stop (5, 4)
// ---------------------
// Start counts a use of page memory by the calling thread, Stop ends one;
// Stop without a Start on the thread answers VYXP_ERR_STATE. No operation
// needs them: pages live until they are freed, whichever thread made them.
//
// Pages (10 to 19, 24 and 26)
// ---------------------------
// PageNew(cell) writes the new page's handle into the 32-bit cell.
// A page holds tags and image data. A tag is a number 1 to 65535 with one or
// more 32-bit values; PageSet stores one value (the tag then holds just it),
// PageGet reads the first value into the cell (VYXP_ERR_TAG when the page does
// not hold the tag; the cell is then left as it was), PageSetArray stores
// count values and PageGetArray copies up to count values; both use the
// element width of the tag (VyxpTagElementBytes: 2 bytes for SHORT tags such
// as 258, 320 and 530, 1 byte for BYTE tags such as 347 and 34820, else 4 bytes).
// PageCount answers the number of values a tag holds; PageNextTag(page, n)
// the smallest tag above n that the page holds (from 0: its first tag).
// Tags that the page memory reads itself:
//   256 ImageWidth, 257 ImageLength, 258 BitsPerSample (1, 4, 8 or 16),
//   277 SamplesPerPixel (1, 3 or 4), 262 PhotometricInterpretation (0 and 1
//   gray with 0 or 1 as black, 2 RGB, 3 palette with ColorMap 320, 120 BGR,
//   6 YCbCr inside JPEG data), 259 Compression of the data appended (1 lines
//   padded to bytes, 32771 to 2 bytes, 50001 to 4 bytes, 2, 3 and 4 CCITT,
//   6 and 7 JPEG with its tables in 347), 284 PlanarConfiguration (1, or 5000:
//   the planes of a line one after another), 266 FillOrder (2: the bits of
//   every byte reversed), 292 T4Options, 274 Orientation (1 to 8, the
//   orientation table below: how the stored data lie on the upright page),
//   282 and 283 resolutions as packed rationals (113).
// Tags the page memory keeps itself:
//   4158 reference count: PageFree of a page whose 4158 is above 0 lowers it
//        by one and keeps the page; a handle passed on (form 50004 of the
//        source bridge) raises it, so that each holder frees the page once.
//   5081 gray histogram: for a page of 8-bit single-sample gray, once its
//        data is complete, 256 32-bit counts of the gray values as stored;
//        read-only (a set answers VYXP_ERR_TAG).
// PageAppend adds count bytes to the page's data; PageEnd marks the data
// complete. Appending to a complete page answers VYXP_ERR_STATE.
// PageFree frees a page and everything it holds.
//
// Packed rationals (113)
// ----------------------
// Rational(n, d, exact) answers n in the low and d in the high 16 bits
// (VyxpRationalNumerator/Denominator unpack them; both halves unsigned).
// A denominator of 0 counts as 1. exact 1 keeps the pair as given when both
// fit in 16 bits; exact 0 reduces it to lowest terms first. A pair that does
// not fit is reduced and, when it still does not fit, both terms are scaled
// down alike (rounded, the denominator at least 1) until they fit. Every page tag that holds a rational
// (282, 283) holds it in this form, whichever library set it.
//
// Views (20 to 23, 25): settings objects
// -----------------------------------
// A view holds the display settings of the pages of a document, one set per
// page. ViewNew(cell, flags) makes an empty view.
// ViewSet(view, tag, index, single, value) stores a value:
//   index 0 with single 0   every page: the document's value, which every
//                           page takes (values set for single pages before
//                           are dropped);
//   any other index/single  the page `index` alone (0-based, below 0xFFFF);
//                           a single flag of 0 with another index also
//                           names that page alone.
// Refused values: orientation (274) outside 1 to 8 answers VYXP_ERR_VALUE;
// brightness and contrast (1281, 1282, 1488 to 1493) outside 1 to 255
// answer VYXP_ERR_REFUSED (-5033); the value is then not stored.
// ViewGet(view, tag, index, cell): index a page answers 0 and that page's
// value (its own, else the document's), VYXP_ERR_TAG when neither is held.
// Index VYXP_ALL_PAGES (0xFFFF) reads every page the view knows (one more
// than the highest index a set named, at least one): 0 and the value when
// they agree; VYXP_ERR_STATE (-5006) when they differ (or some page does not
// hold the tag), with the first page's value in the cell (the first that
// holds it); VYXP_ERR_TAG when no page holds it.
// ViewCopy(destination, 0, source, 0, 0) gives the destination the source's
// settings (every page's) in place of its own. ViewCopy(destination, 0,
// source, index, 1) gives it one page's settings instead: page `index` of
// the source (its own values over the document's) become the destination's
// document values, so that a settings object made for drawing one page of a
// document holds that page's settings (index below 0xFFFF).
// Rendering, reading and drawing through a view take the settings of its
// first page (index 0): a view used for one page holds them there, whatever
// its caller sets them with.
// A view holds any tag; these change rendering and reading:
//   274  orientation index 1 to 8 (others: VYXP_ERR_VALUE), applied to the
//        upright page:
//          index  output X runs along   output Y runs along
//          1      page X, forward       page Y, forward
//          2      page Y, reversed      page X, forward
//          3      page X, reversed      page Y, reversed
//          4      page Y, forward       page X, reversed
//          5      page X, reversed      page Y, forward
//          6      page Y, forward       page X, forward
//          7      page X, forward       page Y, reversed
//          8      page Y, reversed      page X, reversed
//        Even indexes are quarter turns (width and length exchange), 3 is a
//        half turn, 5 and 7 are mirrors, 6 and 8 mirrored quarter turns.
//   4096, 4097  scale of the output X and Y axis, packed rationals (output
//        extent = upright extent x numerator / denominator, integer
//        division); without 4097 the Y axis takes the X scale; 1/1 when
//        neither is held. A denominator of 0 counts as 1; a numerator of 0
//        (the 0 or 1 that drawing attributes start with) stands for 1/1.
//        The page settings dialog stores 1 for fit to window and 0 for fit
//        to width: the application that shows the page fits it; rendering
//        takes both as 1/1.
//   286, 287  the output position of the view's origin: a window (x, y)
//        renders the output pixels (286 + x, 287 + y).
//   1281, 1282  contrast and brightness, 1 to 255, 128 leaves the image as
//        it is; 1488 to 1490 contrast and 1491 to 1493 brightness of red,
//        green and blue. A value v becomes
//        (v - 128) x contrast / 128 + 128 + (brightness - 128), limited to
//        0 .. 255.
//   4098 one-bit output: kept for the callers that set it; rendering to one
//        bit always uses the threshold below. Drawing (60) reads it: 4 draws
//        a bilevel page in gray levels (a reduction averages its pixels),
//        any other value or none in black and white.
//   4099 kept for the callers that set it (the preview sets 1); no effect.
//   4148 background colour of drawing (60), 0x00BBGGRR: fills the part of
//        the drawing rectangle that the page does not cover. Without it
//        that part is left as it is.
// A view of 0 stands for an empty view. The callers that draw call a view
// their drawing attributes, settings object or display object.
//
// Rendering (45, 41, 40)
// ----------------------
// Render(page, view, options, rect, buffer, lineBytes, invert, paletteMode)
// renders the output pixels of rect (left, top inclusive; right, bottom
// exclusive; in output pixels relative to the view's position) one line of
// lineBytes bytes after another into buffer and answers the number of lines.
// paletteMode is a render mode word or-ed with a palette object handle:
//   bits 24 to 26  bits per sample - 1 (1, 4 or 8 bits)
//   bits 20 to 22  colour model: 0 gray, 2 palette indexes (through the
//                  palette object), 3 R,G,B, 7 B,G,R, 6 four bytes R,G,B,0
//                  (with bit 23: B,G,R,0)
//   bit 30         planes: each line is its red, green and blue planes (in
//                  the model's order) of lineBytes bytes each, so a line
//                  takes 3 x lineBytes bytes of the buffer
//   bits 0 to 19   the palette object (model 2 only)
//   mode words in use: 0 (1-bit), 0x3000000, 0x7000000 (gray), 0x3200000,
//   0x7200000 (palette), 0x7300000 (RGB), 0x7700000 (BGR), 0x7600000,
//   0x7E00000 (4 bytes a pixel), any of them with bit 30.
// Gray output has 0 as black; invert not 0 turns every output sample (and
// every bit of 1-bit output) over. Colour pages become gray by
// (77 R + 150 G + 29 B) / 256. One-bit output sets a bit for black: a pixel
// whose gray value is below VYXP_THRESHOLD (128) is black. Reductions
// average the page pixels that fall in each output pixel; enlargements
// repeat them. Bits behind the last pixel of a line and bytes up to
// lineBytes are 0. A palette-model render whose palette object has no
// palette yet builds it first: a gray ramp for gray pages, an optimised
// palette of the page's colours otherwise (an empty rect only does that).
// options: option bits of the callers (0x8000, and 0x80 for colour forms);
// accepted, no option changes the result. They never go into paletteMode,
// whose low 20 bits are the palette object.
// RenderBilevel and RenderBilevelNotes(window, page, view, options, rect,
// buffer, lineBytes): one bit per pixel exactly as the bilevel page holds
// its bits (its own PhotometricInterpretation); the page must be 1-bit
// single-sample (else VYXP_ERR_UNSUPPORTED). The window handle of
// RenderBilevelNotes names where annotations are drawn afterwards.
// Errors: VYXP_ERR_RECT for an inverted window or one outside the output
// image; VYXP_ERR_VALUE for lineBytes too small or an unknown mode word;
// VYXP_ERR_UNSUPPORTED for a page form this runtime cannot read;
// VYXP_ERR_END when a line of the window lies beyond the data appended so
// far. A render reads only the page lines its window covers.
//
// Bands (46)
// ----------
// RenderBand(page, view, options, rect, buffer, stride) renders a band of
// output pixels (rect as for Render) in the form a display band takes:
// 4-bit gray, 0 white to 15 black, when the view's 4098 is 4; otherwise one
// bit a pixel with a set bit for white (the window system's monochrome
// bitmaps, where 0 takes the text colour and 1 the background colour). The
// view's scale, position, brightness and contrast apply as in Render. A
// positive stride puts the band's first line at buffer and each next line
// stride bytes further; a negative stride stores the band bottom-up (the
// form of a bottom-up DIB): its last line at buffer, its first line at
// buffer + (lines - 1) x -stride. The buffer holds lines x |stride| bytes.
// Answers the number of lines, or an error of Render.
//
// Drawing into a device context (60)
// ----------------------------------
// Draw(window, dc, page, view, x, y, rect, clip, 0, flags, 0, overlay)
// draws the page's output image through the view (as Render makes it) into
// the device context, on the window system's SetDIBitsToDevice path: the
// output pixel at the view's position (286, 287) lands on the point (x, y)
// of the device context, and only the part of rect (device coordinates)
// that lies inside the clip box (null: all of rect) is touched. Colour and
// palette pages are drawn as 24-bit colour, gray pages as 8-bit gray,
// bilevel pages as gray or black and white (view value 4098 above). Where
// rect and the clip box reach beyond the output image, view value 4148
// fills them. window names the window drawn into (may be null); the two
// reserved arguments are 0.
// flags: the caller's drawing mode, accepted whatever it holds; none changes
// the pixels (the window system's device contexts are true colour):
//   2       an owner-drawn item: a page drawn into the item's rectangle
//           (stamp graphic previews)
//   7       the pan window's form, with a display palette value of the
//           caller in bits 8 to 15
//   0x8000  the preview's option word: the page drawn through its view as
//           the view stands
// overlay: null, or an overlay record (drawing function, item, mode): after
// the page, the function (VyxpOverlayFunction) is called with the device
// context clipped to the part of rect inside the clip box, the record's item
// and mode, and where the page lies (VyxpOverlayPlace); a negative answer of
// the function is Draw's answer. A record without a function draws nothing
// more.
// Answers 0, or an error of Render, VYXP_ERR_HANDLE (page or view),
// VYXP_ERR_VALUE (no device context or rectangle) or VYXP_ERR_STATE (the
// device context refused the drawing).
//
// Readers (50 to 54)
// ------------------
// ReaderOpen(page, view, 0, rect, cell) opens a reader of the window rect
// (as for Render) and writes its handle into the cell. ReaderSet before the
// first read chooses the output:
//   259  4 Group 4 (the default; ITU-T T.6, one strip, black coded as black
//        whatever the page's PhotometricInterpretation; colour and gray
//        pages are rendered to one bit first), 6 one JPEG interchange
//        stream, 7 JPEG in strips of RowsPerStrip (page tag 278; one strip
//        when it is 0 or absent) with the tables apart (4152, 4153);
//   1744 image type of JPEG data: 0x7000000 gray, 0x7300000 colour
//        (default: gray for gray and bilevel pages, colour otherwise);
//   262  6 codes colour JPEG data as YCbCr subsampled 2 x 2, 2 as RGB;
//   4993, 4994  luminance and chrominance factors, 0 to 255 (26 and 32 by
//        default): the standard quantisation tables are scaled by
//        2 x factor percent (at least 1), the mapping of qorb/rtpic.h
//        (VyxPicQuantTable) that the JPEG codec modules use too.
// ReaderRead(reader, buffer, size) copies the next bytes of the output
// (strips one after another) and answers their count, 0 at the end.
// ReaderGet(reader, tag, cell): 4151 strip count, 4152 tables length,
// 4155, 4156 horizontal and vertical subsampling into a 32-bit cell; 4153
// (the tables' bytes) and 4154 (the strips' byte counts, 32-bit each) write
// the address of the reader's own bytes into a pointer-sized cell, valid
// until the reader is closed. The values are those of the output as made
// at the first read or get. ReaderClose frees the reader.
//
// Palette objects (83 to 95)
// --------------------------
// PaletteNew(0, cell). PaletteSetValue(object, key, value): 1824 number of
// colours, 1 to 256 (default 256); 1840 number of leading entries kept from
// the palette set by 92 when an optimised palette is computed (default 0);
// 1856 1 computes an optimised palette from the pages fed, 0 (the default)
// takes the palette set by 92 as it is. PaletteFeed(object, page) adds the
// page's colours; PaletteCompute makes the palette (at most 1824 colours, by
// median cut of the colours fed); PaletteSet(object, count, table) and
// PaletteGet(object, 0, count, table) pass ColorMap tables: count entries of
// red, then count of green, then count of blue, 16 bits each (8-bit value x
// 257). Rendering with model 2 maps each pixel to the nearest entry.
// PaletteFree frees the object.
//
// Display palettes (87 to 91)
// ---------------------------
// A window that shows pages with a palette of their own keeps a display
// palette value: bits 8 to 15 name the display palette (1 to 0xFC a palette
// this runtime holds for the window, VYXP_DISPLAY_PARENT 0xFD the palette of
// the window's parent, which the parent realises itself), bits 0 to 7 are
// the caller's display flags, kept as given. A value without bits in 0xFF00
// has no palette. Each held display palette is a palette object (83) with
// the window system's palette made from it on first realisation.
// PaletteForPage(window, page, 1, cell): a display palette of the page's
// colours (the object fed with the page and computed, up to 256 colours);
// the value into the cell. VYXP_ERR_MEMORY when all 0xFC are held.
// PaletteFromValue(cell, value): the display palette a value names, made
// anew into the cell: the parent's and none keep the value; a held one is
// copied into a new display palette (with the value's flags). An unknown
// one answers VYXP_ERR_HANDLE and leaves the cell.
// PaletteRealiseQuery(window, value, changed) and PaletteRealiseChange
// (window, value, changed) select the palette into the window's device
// context (in the foreground for the query, in the background for a change
// made by another window), realise it and set *changed to 1 when entries
// were realised; for the parent's palette *changed is 1 (the parent has to
// realise it), for none 0.
// PaletteRelease(value) frees a held display palette; the parent's and none
// answer 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/tagnames.h"
#include "win32/types.h"

// Results of page memory.
inline constexpr int32_t VYXP_ERR_MEMORY = -5000;       // allocation failed
inline constexpr int32_t VYXP_ERR_TAG = -5001;          // tag not held, or not kept by page memory
inline constexpr int32_t VYXP_ERR_HANDLE = -5002;       // not a live handle of the kind expected
inline constexpr int32_t VYXP_ERR_VALUE = -5003;        // a bad argument or value
inline constexpr int32_t VYXP_ERR_RECT = -5004;         // a window outside the image
inline constexpr int32_t VYXP_ERR_UNSUPPORTED = -5005;  // a page form or conversion not supported
inline constexpr int32_t VYXP_ERR_STATE = -5006;        // not in a state that allows the operation;
                                                        // from ViewGet of every page: the pages differ
inline constexpr int32_t VYXP_ERR_END = -5007;          // beyond the data of the page
inline constexpr int32_t VYXP_ERR_DATA = -5008;         // the page's data cannot be decoded
inline constexpr int32_t VYXP_ERR_REFUSED = -5033;      // a view setting refused (brightness, contrast)

// The page index of a view read that spans every page.
inline constexpr int32_t VYXP_ALL_PAGES = 0xFFFF;

inline constexpr int32_t VYXP_HANDLE_MAX = 0xFFFFF;
inline constexpr int32_t VYXP_THRESHOLD = 128;

// Page tags kept by page memory.
inline constexpr int32_t VYXP_TAG_REFCOUNT = 4158;
inline constexpr int32_t VYXP_TAG_HISTOGRAM = 5081;
// View values.
inline constexpr int32_t VYXP_VIEW_CONTRAST = 1281;
inline constexpr int32_t VYXP_VIEW_BRIGHTNESS = 1282;
inline constexpr int32_t VYXP_VIEW_RED_CONTRAST = 1488;    // 1489 green, 1490 blue
inline constexpr int32_t VYXP_VIEW_RED_BRIGHTNESS = 1491;  // 1492 green, 1493 blue
inline constexpr int32_t VYXP_VIEW_SCALE_X = 4096;
inline constexpr int32_t VYXP_VIEW_SCALE_Y = 4097;
inline constexpr int32_t VYXP_VIEW_ONEBIT = 4098;
// Reader values.
inline constexpr int32_t VYXP_READER_STRIPS = 4151;
inline constexpr int32_t VYXP_READER_TABLES_LENGTH = 4152;
inline constexpr int32_t VYXP_READER_TABLES = 4153;
inline constexpr int32_t VYXP_READER_STRIP_BYTES = 4154;
inline constexpr int32_t VYXP_READER_SUBSAMPLE_H = 4155;
inline constexpr int32_t VYXP_READER_SUBSAMPLE_V = 4156;
inline constexpr int32_t VYXP_READER_FACTOR_LUM = 4993;
inline constexpr int32_t VYXP_READER_FACTOR_CHROM = 4994;
inline constexpr int32_t VYXP_READER_IMAGETYPE = 1744;
// Palette object keys.
inline constexpr int32_t VYXP_PALETTE_COLOURS = 1824;
inline constexpr int32_t VYXP_PALETTE_KEEP = 1840;
inline constexpr int32_t VYXP_PALETTE_OPTIMISE = 1856;

// Render mode words.
inline constexpr uint32_t VYXP_MODE_PLANES = 0x40000000u;
inline constexpr uint32_t VYXP_MODE_SWAPPED4 = 0x800000u;
inline constexpr uint32_t VYXP_MODE_HANDLE_MASK = 0xFFFFFu;
inline constexpr uint32_t VyxpModeBits(uint32_t mode) { return ((mode >> 24) & 7) + 1; }
inline constexpr uint32_t VyxpModeModel(uint32_t mode) { return (mode >> 20) & 7; }

inline constexpr uint16_t VyxpRationalNumerator(int32_t packed) {
  return static_cast<uint16_t>(static_cast<uint32_t>(packed) & 0xFFFF);
}
inline constexpr uint16_t VyxpRationalDenominator(int32_t packed) {
  return static_cast<uint16_t>(static_cast<uint32_t>(packed) >> 16);
}

// Where pixel (x, y) of a picture of width x length lands when orientation
// index `index` (the view table above) turns it; the turned picture's size
// in *outWidth and *outLength. Indexes outside 1 to 8 count as 1.
inline void VyxpOrientPoint(int32_t index, int32_t width, int32_t length, int32_t* x, int32_t* y,
                            int32_t* outWidth = nullptr, int32_t* outLength = nullptr) {
  // Per index: the output axes swap, output X runs reversed, output Y runs reversed.
  constexpr bool kSwap[9] = {false, false, true, false, true, false, true, false, true};
  constexpr bool kRevX[9] = {false, false, true, true, false, true, false, false, true};
  constexpr bool kRevY[9] = {false, false, false, true, true, false, false, true, true};
  if (index < 1 || index > 8) index = 1;
  const int32_t sx = *x, sy = *y;
  if (!kSwap[index]) {
    *x = kRevX[index] ? width - 1 - sx : sx;
    *y = kRevY[index] ? length - 1 - sy : sy;
  } else {
    *x = kRevX[index] ? length - 1 - sy : sy;
    *y = kRevY[index] ? width - 1 - sx : sx;
  }
  if (outWidth) *outWidth = kSwap[index] ? length : width;
  if (outLength) *outLength = kSwap[index] ? width : length;
}

// Element width of an array tag in PageSetArray and PageGetArray.
inline constexpr int32_t VyxpTagElementBytes(int32_t tag) {
  switch (tag) {
    case TAG_BITSPERSAMPLE: case TAG_COLORMAP: case TAG_YCBCRSUBSAMPLING: case 4155: case 4156: return 2;
    case TAG_JPEGTABLES: case TAG_ANNOTATIONS: return 1;
    default: return 4;
  }
}

// The filters' error code of a page-memory result: -5000 VYX_ERR_NOMEMORY,
// -5001 VYX_ERR_BADTAG, -5002 to -5004 VYX_ERR_PARAM, -5005
// VYX_ERR_UNSUPPORTED, -5006 VYX_ERR_SOFTWARE, -5007 VYX_ERR_ENDZONE, -5008
// -4459; any other negative value keeps its low 16 bits; 0 or more is
// answered as it is.
inline constexpr int32_t VyxpMapError(int32_t result) {
  switch (result) {
    case -5000: return -4500;
    case -5001: return -4502;
    case -5002: case -5003: case -5004: return -4501;
    case -5005: return -4456;
    case -5006: return -4433;
    case -5007: return -4522;
    case -5008: return -4459;
    default:
      return result >= 0 ? result : static_cast<int32_t>(static_cast<int16_t>(result & 0xFFFF));
  }
}

// The window system's handles, as win32/ui declares them.
typedef struct HDC__* HDC;
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

// An overlay record of Draw (60): the function that draws the overlay, the
// item it draws and its mode word.
struct VyxpOverlay {
  intptr_t function;
  intptr_t item;
  int32_t mode;
};

// Where Draw put the page, for an overlay function: output pixel (0, 0) of
// the page lies on the device point (x, y); the overlay's coordinates are
// pixels of the page as the view turns it (orientation 274) before scaling,
// which the scales carry to output pixels (n / d); clip is the device
// rectangle the drawing touched.
struct VyxpOverlayPlace {
  int32_t x, y;
  uint32_t scaleXNum, scaleXDen, scaleYNum, scaleYDen;
  RECT clip;
  HWND window;
};
typedef int32_t (*VyxpOverlayFunction)(HDC dc, intptr_t item, int32_t mode, const VyxpOverlayPlace* place);

// The device point of an overlay's point (page pixels as the view turns it).
inline POINT VyxpOverlayPoint(const VyxpOverlayPlace& place, int32_t px, int32_t py) {
  return POINT{static_cast<LONG>(place.x + int64_t{px} * place.scaleXNum / place.scaleXDen),
               static_cast<LONG>(place.y + int64_t{py} * place.scaleYNum / place.scaleYDen)};
}

// Display palette values.
inline constexpr int32_t VYXP_DISPLAY_PARENT = 0xFD00;
inline constexpr int32_t VYXP_DISPLAY_MASK = 0xFF00;
inline constexpr int32_t VYXP_DISPLAY_SLOTS = 0xFC;

// Values of the view that Draw reads.
inline constexpr int32_t VYXP_ONEBIT_GRAY = 4;  // 4098 = 4: bilevel pages in gray levels
inline constexpr int32_t VYXP_VIEW_BACKGROUND = 4148;
// Flag values of Draw's callers.
inline constexpr uint32_t VYXP_DRAW_ITEM = 2;
inline constexpr uint32_t VYXP_DRAW_PAN = 7;
inline constexpr uint32_t VYXP_DRAW_PREVIEW = 0x8000;

#define VYXP_OP(ord, name, ret, params, args) VYX_EXPORT ret Vyxp##name params;
#include "qorb/rtpagemem.def"
#undef VYXP_OP

// For tests only: the next call of the operation with that ordinal answers
// `result` (a VYXP_ERR_* code) and does nothing, as when page memory runs
// out. Only PageNew (10, which rtpagemem2's VyxmPageNew reaches too),
// PageAppend (14), PageStoreHuge (19, and rtpagemem2's VyxmPageStoreHuge)
// and ViewSet (22, as when a value is refused) can be made to fail; another
// ordinal, or a result of 0 or more, clears the switch.
// Not published by ordinal.
VYX_EXPORT void VyxpTestFailNext(int32_t ordinal, int32_t result);

// For tests only: with on not 0 a view starts to log every set it receives
// (ViewSet's arguments and answer, in order; the log emptied), with 0 it
// stops. VyxpTestViewSets copies up to capacity entries of the log and
// answers how many the log holds. Not published by ordinal.
struct VyxpViewSetRecord {
  int32_t tag, index, single, value, result;
};
VYX_EXPORT int32_t VyxpTestLogViewSets(int32_t view, int32_t on);
VYX_EXPORT int32_t VyxpTestViewSets(int32_t view, VyxpViewSetRecord* out, int32_t capacity);

// By name: the same as VyxpPageGet.
VYX_EXPORT int32_t VyxmPageGet(int32_t page, int32_t tag, int32_t* value);
