// The image-processing engine: an in-process COM server (module "ipengine")
// that assembles a pipeline of operations, exports and loads a pipeline as
// text, runs it on a page of page memory and reports what it found.
//
// Creating one of its classes (CLSID_* below, from win32/comservers.def) with
// CoCreateInstance loads the module through the COM stand-in's class table;
// a program that links `ipengine` has the classes registered from the start.
// win32::comFailCreation(REGDB_E_CLASSNOTREG, &clsid) makes a class read as
// not installed.
//
// Interfaces are abstract classes whose virtual operations sit at fixed
// positions: IUnknown at 0 to 2, then the positions named in each interface.
// Positions no caller uses are filled with Reserved<n> operations that answer
// E_NOTIMPL, so that every named operation keeps its position.
//
// Threads: every object is used by one thread at a time; objects on
// different threads run at once. The module keeps no state across objects
// but its class factories and the test settings at the end of this header.
//
// Pipeline text
// -------------
// One operation a line, operations in pipeline order:
//     <class> [<key>=<value>]...
// separated by blanks (spaces or tabs). Lines are ended by LF (a CR before it
// is dropped); empty lines and lines whose first non-blank is '#' are
// skipped. <class> is one of the names below; each key is one of the
// class's options and may appear once. A value is a run of non-blank
// characters in which '%' followed by two hex digits stands for that byte
// (so "%20" is a space, "%25" a percent sign); an empty value is allowed and
// means the option is not set. Numbers are decimal, or hexadecimal after
// "0x", optionally signed, and must fit in 32 bits. Texts are UTF-8.
// Export writes every option that is set, in the order of the table, with
// '%', '=', blanks and control characters escaped, so that loading an
// exported text gives the same pipeline. A text of more than 1 MiB, a line
// of more than 64 KiB or more than 1024 operations is refused, as is any
// unknown class, unknown or repeated key, or value that does not read.
//
// The parameter text of an operation (position 10) uses the same key=value
// form, without the class name: "Symbologies=0x104 Orientation=3". It sets
// the options it names and leaves the others as they are.
//
// Classes, their names in the text and their options (key, position of the
// operation that sets it, what it holds):
//   Barcode (CLSID_IPBarcode), Barcode1 (CLSID_IPBarcode1, the older
//   operation, same options):
//     Symbologies   20  mask of the symbologies to read (kBarcode* flags);
//                       0 reads every symbology the engine knows, QR Code
//                       and others outside the flags included. PDF417 is
//                       accepted but not read: Debian's zbar has no decoder
//                       for it
//     Orientation   22  bits: 1 upright codes, whose bars stand upright
//                       (the page is scanned along its rows), 2 codes
//                       turned a quarter (scanned along its columns), 4
//                       diagonal (no decoder: ignored); no bit of 1 and 2
//                       set scans both ways
//     DecodeSymbol  24  0: results carry flags and geometry, the text empty;
//                       otherwise the decoded text too (default 1)
//     UseChecksum   26  not 0: the optional check character of Interleaved
//                       2 of 5 and Code 39 must be present and right, and is
//                       left out of the text; 0: no check, text as read
//     Mode          31  2 enhanced: every line of the page is scanned; any
//                       other value: every second line (default 1)
//   Patchcode (CLSID_IPPatchcode):
//     Types         -   the patch types to report, as a text of the type
//                       characters (default "12346T"; see platform/patchcode)
//   Dilation, Erosion (one-bit pages):
//     Direction     20  the neighbours a pass takes in: 1 left and right,
//                       2 above and below, 4 the four diagonal ones, or-ed
//                       (default 3); 0 changes nothing
//     Passes        22  number of passes (default 1; 0 or less: none)
//                   A dilation pass turns a pixel black when one of those
//                   neighbours is black; an erosion pass keeps a black pixel
//                   only when all of them are. Outside the page is white.
//                   Passes past width + height change nothing more.
//   Smoothing (one-bit pages):
//     Corners       20  4 corner-white | 2 corner-black | 1 trim-first
//                       (default 7)
//                   The trim turns single-pixel bumps (a black pixel with at
//                   most one black 4-neighbour) white and single-pixel
//                   notches (a white pixel with three or four black
//                   4-neighbours) black. Corner-black fills inner corners (a
//                   white pixel with two black 4-neighbours at a right
//                   angle, the pixel between them black, the other two
//                   white); corner-white cuts outer corners (the same with
//                   the colours changed). Trim-first trims before the
//                   corners are done; otherwise the corners come first.
//   NoiseRemoval (one-bit pages):
//     MaxWidth      20  measurement (default 1/100in)
//     MaxHeight     22  measurement (default 1/100in)
//     MinSeparation 24  measurement (default 1/400in)
//     MaxAreaPercent 26 percent (default 100)
//                   A black component (8-connected) goes when its box is at
//                   most MaxWidth wide and MaxHeight high, its black pixels
//                   are at most MaxAreaPercent of MaxWidth x MaxHeight, and
//                   no other black pixel lies within MinSeparation of its
//                   box.
//   LineRemoval (one-bit pages):
//     Mode          20  mode bits; each call adds its bits to the held ones:
//                       1 remove the lines; 2 repair the strokes that
//                       crossed a removed line (a run of removed pixels
//                       across the line with black on both sides turns black
//                       again); 4 reconstruct broken lines (their gaps
//                       turn black); 8 remove form lines: only lines that
//                       meet a line of the other direction (the grid of a
//                       form), free rules and underlines staying. Not set:
//                       1; 0: nothing
//     HEnable 22, VEnable 24 (default 1): horizontal, vertical lines looked
//                       for at all
//     HStraightLine 26, VStraightLine 28 (default 1): 0 lets a line step
//                       aside by a pixel (its row is read with the rows
//                       beside it laid over it; pixels of text touching the
//                       line may go with it)
//     HMinLength 30, VMinLength 32 (measurements, default 1/2in): the
//                       shortest line
//     HMaxGap 34, VMaxGap 36 (measurements, default 1/100in): the longest
//                       gap inside a line
//                   A line is a run of black along a row (column) with gaps
//                   of at most the gap, at least the minimum length long and
//                   at most 1/16 inch thick (thicker runs are blocks).
//   Deskew (every format):
//     Enable        22  0 off; otherwise on (default on)
//     FillColor     27  0xBBGGRR, what the turn uncovers (default 0xFFFFFF);
//                       on gray and one-bit pages its gray value, black
//                       below half
//     Direction     29  1: only clockwise turns (pages whose content is
//                       turned counter-clockwise are levelled, others stay);
//                       3: only counter-clockwise turns; 2 and any other
//                       value: both (default)
//                   The skew is searched within 7 degrees either way on a
//                   one-bit copy (black below half), by Leptonica's sweep
//                   and binary search to 0.01 degree; one under 0.1 degree,
//                   or found with a confidence under 3, leaves the page. The
//                   page turns about its centre and keeps its size; one-bit
//                   pages take the nearest pixel, gray and colour pages
//                   interpolate. Levelled within 0.2 degree.
//   BlackBorderRemoval (every format):
//     Mode 23 (accepted; every value removes), ColorThreshold 25 (default
//     97), GreyThreshold 27 (default 70), ColorContrast 29 (default 100),
//     GreyContrast 31 (default 100)
//                   The dark pixels connected (8 neighbours) to the page's
//                   edges turn white. Dark: black on one-bit pages; below
//                   the grey threshold on gray pages; red, green and blue
//                   all below the colour threshold on colour pages (levels
//                   0 to 255). On gray and colour pages the border goes only
//                   when the rest of the page is on average at least the
//                   contrast (levels) lighter than the border.
//   BorderRemoval (one-bit pages): the black connected to the page's edges
//                   turns white.
//   HoleRemoval (one-bit pages): punch holes go: black components between
//                   1/8 and 1/2 inch across, width and height within a fifth
//                   of each other, filling 65 to 90 percent of their box,
//                   lying wholly within an inch of an edge of the page.
//   HalftoneRemoval (one-bit pages): dot screens go: the page is cut into
//                   cells of 1/8 inch; a cell holding the centres of ten or
//                   more dots (components at most 1/20 inch across) and the
//                   cells around it are screen; every component whose box
//                   lies wholly in screen goes.
//   Skeleton (one-bit pages): black regions thin to lines one pixel wide
//                   (two-step thinning, Zhang and Suen), keeping their
//                   connections.
// A measurement is a text in inches: "<number>[/<number>][in]", numbers of
// digits with an optional decimal fraction, blanks allowed around them and
// before the unit, which may be left out: "1/100in", "0.02in", "0.015625",
// "2". It is read when set (a text that does not read, negative or with a
// denominator 0, fails the set with E_INVALIDARG, as it fails a pipeline or
// parameter text) and turned into pixels at the page's resolution (282
// across, 283 down, in centimetres when 296 is 3; 300 dpi without them),
// rounded to the nearest pixel.
// Pixel formats: bar codes and patch codes read every page that page memory
// renders; deskew and black-border removal take 1-bit, 8-bit gray and
// 24-bit colour pages; the other clean-up operations change 1-bit pages
// only and hand any other page on as it is. The operations run in the
// pipeline's order, each on the page as the ones before it left it (the
// detection operations too).
//
// Images
// ------
// The image holder attaches a page of page memory (a handle of rtpagemem or
// rtpagemem2, one registry): asked for IIPImage it answers the image of that
// page, which it does not own. Running a pipeline gives an output image that
// owns a new page: the input rendered upright and uncompressed in its own
// pixel format (1-bit, 8-bit gray, or 24-bit RGB for colour and palette
// pages), as the clean-up operations left it, with the input's other tags;
// a 1-bit page comes out with photometric interpretation 0 (1 black).
// Releasing the image frees the page.
// An image's source module (position 14) is the module "bridgefrom" opened
// through the runtime on the image's page and set to deliver the page as it
// is (1894 = 0, 259 = 1, private option 0x3210 = 0x8000). The caller links
// it (VYX_DRV_SETNEXT), pumps it and closes it (VyxdCloseModule) while the
// image lives.
//
// Results, in the order found: a bar code is an item named "Barcode" whose
// value is a VT_UNKNOWN object with IIPBarcodeResult: its text (UTF-16), its
// symbology flags (0 for a symbology outside the flags, such as QR Code) and,
// in page pixels of the upright page, the left and top of the symbol's
// bounding box and its width (along X) and length (along Y). A patch code is
// an item named "Patchcode" whose value is the VT_BSTR text of its type.
#pragma once

#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "win32/oleauto.h"

#define IPE_API __attribute__((visibility("default")))

extern "C" {
#define COM_SERVER_CLASS(module, name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  IPE_API extern const CLSID CLSID_##name;
#include "win32/comservers.def"
#undef COM_SERVER_CLASS

IPE_API extern const IID IID_IIPPipeline;
IPE_API extern const IID IID_IIPImageHolder;
IPE_API extern const IID IID_IIPImage;
IPE_API extern const IID IID_IIPResultList;
IPE_API extern const IID IID_IIPResultItem;  // ours: items are not asked for it
IPE_API extern const IID IID_IIPBarcodeResult;
IPE_API extern const IID IID_IIPPatchParameters;
// The operations' interfaces, one per class.
IPE_API extern const IID IID_IIPBarcode;
IPE_API extern const IID IID_IIPBarcode1;
IPE_API extern const IID IID_IIPBorderRemoval;
IPE_API extern const IID IID_IIPDilation;
IPE_API extern const IID IID_IIPErosion;
IPE_API extern const IID IID_IIPHalftoneRemoval;
IPE_API extern const IID IID_IIPHoleRemoval;
IPE_API extern const IID IID_IIPLineRemoval;
IPE_API extern const IID IID_IIPNoiseRemoval;
IPE_API extern const IID IID_IIPPatchcode;
IPE_API extern const IID IID_IIPSkeleton;
IPE_API extern const IID IID_IIPSmoothing;
IPE_API extern const IID IID_IIPDeskew;
IPE_API extern const IID IID_IIPBlackBorderRemoval;
}

// Symbology flags of bar-code results and of the Symbologies mask.
inline constexpr LONG kBarcodeInterleaved25 = 0x1;
inline constexpr LONG kBarcodeCode39 = 0x2;
inline constexpr LONG kBarcodeCode128 = 0x4;
inline constexpr LONG kBarcodeCodabar = 0x8;
inline constexpr LONG kBarcodeUpcA = 0x10;
inline constexpr LONG kBarcodeEan8 = 0x20;
// The filter list's "BarcodeCode9of3" flag: read as Code 93.
inline constexpr LONG kBarcodeCode93 = 0x40;
inline constexpr LONG kBarcodeUpcE = 0x80;
inline constexpr LONG kBarcodeEan13 = 0x100;
inline constexpr LONG kBarcodeAddon2 = 0x200;
inline constexpr LONG kBarcodeAddon5 = 0x400;
inline constexpr LONG kBarcodePdf417 = 0x800;

// Fillers of unused positions.
#define IPE_RESERVED(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
#define IPE_RESERVED_3_TO_6 IPE_RESERVED(3) IPE_RESERVED(4) IPE_RESERVED(5) IPE_RESERVED(6)

struct IIPImage;
struct IIPResultList;

// Every operation: the parameter text at 10; the options at 20 to 36 are
// those of the operation's own interface, whose named operations hand their
// position and value to SetOption (a number) or SetOptionText (a VARIANT
// converted to text) at positions 3 and 4, which no caller uses otherwise.
struct IIPOperation : IUnknown {
  virtual HRESULT SetOption(int position, LONG value) = 0;         // 3
  virtual HRESULT SetOptionText(int position, VARIANT value) = 0;  // 4
  IPE_RESERVED(5) IPE_RESERVED(6)
  IPE_RESERVED(7) IPE_RESERVED(8) IPE_RESERVED(9)
  virtual HRESULT put_ParameterText(BSTR text) = 0;  // 10
  IPE_RESERVED(11) IPE_RESERVED(12) IPE_RESERVED(13) IPE_RESERVED(14) IPE_RESERVED(15)
  IPE_RESERVED(16) IPE_RESERVED(17) IPE_RESERVED(18) IPE_RESERVED(19)

 protected:
  ~IIPOperation() = default;
};

struct IIPPipeline : IUnknown {
  IPE_RESERVED_3_TO_6
  IPE_RESERVED(7) IPE_RESERVED(8) IPE_RESERVED(9)
  virtual HRESULT get_Count(LONG* count) = 0;                         // 10
  virtual HRESULT Insert(IIPOperation* operation, LONG position) = 0;  // 11: 1 to count + 1
  IPE_RESERVED(12) IPE_RESERVED(13) IPE_RESERVED(14) IPE_RESERVED(15)
  virtual HRESULT Export(BSTR* text) = 0;                      // 16
  virtual HRESULT Load(BSTR text) = 0;                         // 17
  virtual HRESULT Run(IIPImage* input, IIPImage** output) = 0;  // 18

 protected:
  ~IIPPipeline() = default;
};

struct IIPImageHolder : IUnknown {
  IPE_RESERVED_3_TO_6
  virtual HRESULT Attach(LONG page) = 0;  // 7

 protected:
  ~IIPImageHolder() = default;
};

struct IIPImage : IUnknown {
  IPE_RESERVED_3_TO_6
  IPE_RESERVED(7) IPE_RESERVED(8) IPE_RESERVED(9) IPE_RESERVED(10) IPE_RESERVED(11) IPE_RESERVED(12)
  IPE_RESERVED(13)
  virtual HRESULT get_Source(VyxModuleStruct* module) = 0;      // 14
  virtual HRESULT get_Results(IIPResultList** results) = 0;     // 15

 protected:
  ~IIPImage() = default;
};

struct IIPResultItem : IUnknown {
  IPE_RESERVED_3_TO_6
  virtual HRESULT get_Name(BSTR* name) = 0;  // 7
  IPE_RESERVED(8)
  virtual HRESULT get_Value(VARIANT* value) = 0;  // 9

 protected:
  ~IIPResultItem() = default;
};

struct IIPResultList : IUnknown {
  IPE_RESERVED_3_TO_6
  IPE_RESERVED(7)
  virtual HRESULT get_Item(LONG index, IIPResultItem** item) = 0;  // 8: index from 1
  virtual HRESULT get_Count(LONG* count) = 0;                      // 9

 protected:
  ~IIPResultList() = default;
};

struct IIPBarcodeResult : IUnknown {
  IPE_RESERVED_3_TO_6
  virtual HRESULT get_Text(BSTR* text) = 0;    // 7
  virtual HRESULT get_Flags(LONG* flags) = 0;  // 8
  virtual HRESULT get_X(LONG* x) = 0;          // 9
  virtual HRESULT get_Y(LONG* y) = 0;          // 10
  virtual HRESULT get_Width(LONG* width) = 0;  // 11
  virtual HRESULT get_Length(LONG* length) = 0;  // 12

 protected:
  ~IIPBarcodeResult() = default;
};

// The patch-code operation's parameter interface: its parameter text.
struct IIPPatchParameters : IUnknown {
  IPE_RESERVED_3_TO_6
  IPE_RESERVED(7) IPE_RESERVED(8)
  virtual HRESULT get_Text(BSTR* text) = 0;  // 9

 protected:
  ~IIPPatchParameters() = default;
};

// The options of the operations at their positions.
#define IPE_LONG(n, name) \
  virtual HRESULT name(LONG value) { return SetOption(n, value); }
#define IPE_TEXT(n, name) \
  virtual HRESULT name(VARIANT value) { return SetOptionText(n, value); }

struct IIPBarcodeOperation : IIPOperation {
  IPE_LONG(20, put_Symbologies) IPE_RESERVED(21)
  IPE_LONG(22, put_Orientation) IPE_RESERVED(23)
  IPE_LONG(24, put_DecodeSymbol) IPE_RESERVED(25)
  IPE_LONG(26, put_UseChecksum) IPE_RESERVED(27) IPE_RESERVED(28) IPE_RESERVED(29) IPE_RESERVED(30)
  IPE_LONG(31, put_Mode)

 protected:
  ~IIPBarcodeOperation() = default;
};

// Dilation and erosion.
struct IIPMorphology : IIPOperation {
  IPE_LONG(20, put_Direction) IPE_RESERVED(21)
  IPE_LONG(22, put_Passes)

 protected:
  ~IIPMorphology() = default;
};

struct IIPSmoothing : IIPOperation {
  IPE_LONG(20, put_Corners)

 protected:
  ~IIPSmoothing() = default;
};

struct IIPNoiseRemoval : IIPOperation {
  IPE_TEXT(20, put_MaxWidth) IPE_RESERVED(21)
  IPE_TEXT(22, put_MaxHeight) IPE_RESERVED(23)
  IPE_TEXT(24, put_MinSeparation) IPE_RESERVED(25)
  IPE_LONG(26, put_MaxAreaPercent)

 protected:
  ~IIPNoiseRemoval() = default;
};

struct IIPLineRemoval : IIPOperation {
  IPE_LONG(20, put_Mode) IPE_RESERVED(21)
  IPE_LONG(22, put_HEnable) IPE_RESERVED(23)
  IPE_LONG(24, put_VEnable) IPE_RESERVED(25)
  IPE_LONG(26, put_HStraightLine) IPE_RESERVED(27)
  IPE_LONG(28, put_VStraightLine) IPE_RESERVED(29)
  IPE_TEXT(30, put_HMinLength) IPE_RESERVED(31)
  IPE_TEXT(32, put_VMinLength) IPE_RESERVED(33)
  IPE_TEXT(34, put_HMaxGap) IPE_RESERVED(35)
  IPE_TEXT(36, put_VMaxGap)

 protected:
  ~IIPLineRemoval() = default;
};

struct IIPDeskew : IIPOperation {
  IPE_RESERVED(20) IPE_RESERVED(21)
  IPE_LONG(22, put_Enable) IPE_RESERVED(23) IPE_RESERVED(24) IPE_RESERVED(25) IPE_RESERVED(26)
  IPE_LONG(27, put_FillColor) IPE_RESERVED(28)
  IPE_LONG(29, put_Direction)

 protected:
  ~IIPDeskew() = default;
};

struct IIPBlackBorderRemoval : IIPOperation {
  IPE_RESERVED(20) IPE_RESERVED(21) IPE_RESERVED(22)
  IPE_LONG(23, put_Mode) IPE_RESERVED(24)
  IPE_LONG(25, put_ColorThreshold) IPE_RESERVED(26)
  IPE_LONG(27, put_GreyThreshold) IPE_RESERVED(28)
  IPE_LONG(29, put_ColorContrast) IPE_RESERVED(30)
  IPE_LONG(31, put_GreyContrast)

 protected:
  ~IIPBlackBorderRemoval() = default;
};

#undef IPE_LONG
#undef IPE_TEXT
#undef IPE_RESERVED_3_TO_6
#undef IPE_RESERVED

// The interfaces of the classes without options (border, halftone and hole
// removal, skeleton, patch code) are IIPOperation.

namespace ipengine {

// Test settings, for the tests of the engine's callers. They apply to the
// runs, calls and pipelines that start after they are made.

// One result item that the next runs answer.
struct TestItem {
  std::u16string name;
  VARIANT value;  // copied (VariantCopy) into each run's list
};
// From now on every run answers exactly these items instead of what its
// operations find; an empty list answers an empty list. testReset ends it.
IPE_API void testResults(const std::vector<TestItem>& items);

// Calls a test can make fail.
enum class TestCall {
  Insert,         // pipeline 11
  Export,         // pipeline 16
  Load,           // pipeline 17
  Run,            // pipeline 18
  Attach,         // image holder 7
  Source,         // image 14
  Results,        // image 15
  Item,           // result list 8
  ParameterText,  // operation 10
  Option,         // operations 20 to 36
};
// The call answers hr (a failure) from now on; S_OK restores it.
IPE_API void testFail(TestCall call, HRESULT hr);

// While on, the text (as Export gives it) of every pipeline that runs is
// kept, under a lock, in the order of the runs; turning it on empties the
// list.
IPE_API void testKeepPipelines(bool on);
IPE_API std::vector<std::string> testPipelines();

// Ends every test setting.
IPE_API void testReset();

}  // namespace ipengine
