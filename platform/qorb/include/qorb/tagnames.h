// The runtime's tag numbers by name: the image tags that every module, page
// and file of the runtime uses (their numbers and meanings are TIFF's), and
// the runtime's own tags that more than one module sends or answers.
// Numbers that only one module knows stay with that module; the tag
// messages, the document tags and the private tags of the drivers have their
// headers (qorb/vyx.h, qorb/vyxif.h, sdklib/fixup.h).
#pragma once

#include <cstdint>

// --- Image tags (TIFF numbering) ------------------------------------------------
inline constexpr uint16_t TAG_NEWSUBFILETYPE = 254;
inline constexpr uint16_t TAG_IMAGEWIDTH = 256;
inline constexpr uint16_t TAG_IMAGELENGTH = 257;
inline constexpr uint16_t TAG_BITSPERSAMPLE = 258;
// 1 none, 2 modified Huffman, 3 Group 3, 4 Group 4, 5 LZW, 6 and 7 JPEG,
// 32773 PackBits, 34661 JBIG; the runtime's own codes from 50000.
inline constexpr uint16_t TAG_COMPRESSION = 259;
// 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 6 YCbCr; 120 BGR.
inline constexpr uint16_t TAG_PHOTOMETRICINTERPRETATION = 262;
inline constexpr uint16_t TAG_FILLORDER = 266;
inline constexpr uint16_t TAG_STRIPOFFSETS = 273;
inline constexpr uint16_t TAG_ORIENTATION = 274;
inline constexpr uint16_t TAG_SAMPLESPERPIXEL = 277;
inline constexpr uint16_t TAG_ROWSPERSTRIP = 278;
inline constexpr uint16_t TAG_STRIPBYTECOUNTS = 279;
inline constexpr uint16_t TAG_XRESOLUTION = 282;
inline constexpr uint16_t TAG_YRESOLUTION = 283;
inline constexpr uint16_t TAG_PLANARCONFIGURATION = 284;
inline constexpr uint16_t TAG_XPOSITION = 286;
inline constexpr uint16_t TAG_YPOSITION = 287;
inline constexpr uint16_t TAG_GRAYRESPONSEUNIT = 290;
inline constexpr uint16_t TAG_GRAYRESPONSECURVE = 291;
// The Group 3 options (the drivers' "Group3Options") and Group 4 options.
inline constexpr uint16_t TAG_T4OPTIONS = 292;
inline constexpr uint16_t TAG_T6OPTIONS = 293;
inline constexpr uint16_t TAG_RESOLUTIONUNIT = 296;
// A page's index in its document and the document's page count (0 when unknown).
inline constexpr uint16_t TAG_PAGENUMBER = 297;
inline constexpr uint16_t TAG_TRANSFERFUNCTION = 301;
inline constexpr uint16_t TAG_PREDICTOR = 317;
inline constexpr uint16_t TAG_COLORMAP = 320;
inline constexpr uint16_t TAG_TILEWIDTH = 322;
inline constexpr uint16_t TAG_TILELENGTH = 323;
inline constexpr uint16_t TAG_TILEOFFSETS = 324;
inline constexpr uint16_t TAG_TILEBYTECOUNTS = 325;
inline constexpr uint16_t TAG_SUBIFDS = 330;
inline constexpr uint16_t TAG_EXTRASAMPLES = 338;
inline constexpr uint16_t TAG_JPEGTABLES = 347;
inline constexpr uint16_t TAG_JPEGQTABLES = 519;
inline constexpr uint16_t TAG_JPEGDCTABLES = 520;
inline constexpr uint16_t TAG_JPEGACTABLES = 521;
inline constexpr uint16_t TAG_YCBCRSUBSAMPLING = 530;
inline constexpr uint16_t TAG_REFERENCEBLACKWHITE = 532;
// The JBIG options of a TIFF file.
inline constexpr uint16_t TAG_JBIGOPTIONS = 34750;
// A page's annotations (BYTE): the bytes of its list as rtnotes exports it.
inline constexpr uint16_t TAG_ANNOTATIONS = 34820;

// --- The runtime's tags ---------------------------------------------------------
inline constexpr uint16_t TAG_DITHER = 1280;
inline constexpr uint16_t TAG_CONTRAST = 1281;
inline constexpr uint16_t TAG_BRIGHTNESS = 1282;
inline constexpr uint16_t TAG_FEEDER = 1283;
inline constexpr uint16_t TAG_BUFSIZE = 1287;
inline constexpr uint16_t TAG_SCANAHEAD = 1293;
inline constexpr uint16_t TAG_PAGESIZE = 1294;
inline constexpr uint16_t TAG_SCANTYPE = 1300;
inline constexpr uint16_t TAG_SCANAHEADPAGES = 1301;
inline constexpr uint16_t TAG_SCANAHEADMAXPAGES = 1404;
inline constexpr uint16_t TAG_PAGEHANDLE = 1406;
inline constexpr uint16_t TAG_DETECTJOBSEP = 1447;
inline constexpr uint16_t TAG_JOBSEPDETECTED = 1448;
inline constexpr uint16_t TAG_REDCONTRAST = 1488;
inline constexpr uint16_t TAG_GREENCONTRAST = 1489;
inline constexpr uint16_t TAG_BLUECONTRAST = 1490;
inline constexpr uint16_t TAG_REDBRIGHTNESS = 1491;
inline constexpr uint16_t TAG_GREENBRIGHTNESS = 1492;
inline constexpr uint16_t TAG_BLUEBRIGHTNESS = 1493;
inline constexpr uint16_t TAG_VIEWASGRAY = 1505;
inline constexpr uint16_t TAG_INVERT = 1507;
inline constexpr uint16_t TAG_IMAGETYPE = 1744;
inline constexpr uint16_t TAG_PROGRESS = 1808;
inline constexpr uint16_t TAG_RESETADJUSTMENTS = 1894;
inline constexpr uint16_t TAG_SCALE_X = 4096;
inline constexpr uint16_t TAG_SCALE_Y = 4097;
inline constexpr uint16_t TAG_SCALING = 4098;
inline constexpr uint16_t TAG_OVERSCAN = 4099;
inline constexpr uint16_t TAG_THRESH_X = 4128;
inline constexpr uint16_t TAG_THRESH_Y = 4129;
inline constexpr uint16_t TAG_OVERSCAN_COLOR = 4148;
// The source bridge's drawing switches: 4608 draws the page's annotations
// (rtnotes.h tells what its value selects), 4624 holds the address of an
// application's overlay object (qorb/overlay.h).
inline constexpr uint16_t TAG_DRAWNOTES = 4608;
inline constexpr uint16_t TAG_OVERLAYOBJECT = 4624;
inline constexpr uint16_t TAG_HFLIP = 4920;
inline constexpr uint16_t TAG_ROTATION = 4922;
inline constexpr uint16_t TAG_JPEGQUANTIZATION = 4992;
inline constexpr uint16_t TAG_JPEGLUMFACTOR = 4993;
inline constexpr uint16_t TAG_JPEGCHROMFACTOR = 4994;
