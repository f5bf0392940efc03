// The JPEG library's description: its format entry, image kinds, kind
// callback and document tags; the codec it loads with the library; its
// exports.
#include "jpeg.h"
#include "qorb/rtpicload.h"
#include "qorb/tagnames.h"

namespace fmtjpeg {
namespace {

Codec gCodec;

#define JPEG_SEQUENTIAL {"Sequential JPEG", 6}

const VyxFormatDescriptor kJpegDescriptors[] = {
    {1, 0xFFFF, 20, "JPEG (*.JPG)\0*.jpg\0", kOpenMode, 1, 0x10, 2,
     {{1, "8 bit Gray", 0x07000000, 1, {JPEG_SEQUENTIAL}},
      {1, "24 bit Color", 0x07300000, 2, {JPEG_SEQUENTIAL, {"Progressive JPEG", 50015}}}}},
};

#undef JPEG_SEQUENTIAL

// The list: Compression, 1687, 1688, 1685, SamplesPerPixel, BitsPerSample,
// PhotometricInterpretation, then the chosen kind's values (colour adds
// PlanarConfiguration).
int32_t jpegKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  const VyxTagPair defaults[7] = {{TAG_COMPRESSION, selection->compression},
                                  {1687, 1},
                                  {1688, 1},
                                  {1685, 1},
                                  {TAG_SAMPLESPERPIXEL, 1},
                                  {TAG_BITSPERSAMPLE, 1},
                                  {TAG_PHOTOMETRICINTERPRETATION, 0}};
  list->count = 7;
  for (int i = 0; i < 7; ++i) list->pairs[i] = defaults[i];
  if (selection->kind == 0x07000000) {
    list->pairs[5].value = 8;
    list->pairs[6].value = 1;
  } else if (selection->kind == 0x07300000) {
    list->pairs[4].value = 3;
    list->pairs[5].value = 8;
    list->pairs[6].value = 120;
    list->pairs[7] = {TAG_PLANARCONFIGURATION, 1};
    list->count = 8;
  }
  return 0;
}

const vyxfmt::DocTag kJpegDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                       {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                       {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                       {TAG_DOCLOCATION, VYXT_LONG, 0},
                                       {TAG_DOCFLAGS, VYXT_LONG, 0x10002},
                                       {TAG_JPEGBYTEORDER, VYXT_SHORT, 0x4949}};

VyxIFDoc* createJpeg() { return new JpegDoc; }

// The codec with both entries; false (and nothing held) without them.
bool loadCodec() {
  HMODULE library = VyxPicLoadLibrary();
  if (!library) return false;
  gCodec.pegasus = reinterpret_cast<VyxPicPegasusProc>(GetProcAddress(library, "Pegasus"));
  gCodec.query = reinterpret_cast<VyxPicQueryProc>(GetProcAddress(library, "PegasusQuery"));
  if (!gCodec.pegasus || !gCodec.query) {
    FreeLibrary(library);
    gCodec = Codec{};
    return false;
  }
  gCodec.library = library;
  return true;
}

}  // namespace

const Codec& TheCodec() { return gCodec; }

}  // namespace fmtjpeg

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  static const FormatInfo info{33,
                               "JPEG (*.JPG)",
                               "JPEG (*.JPG)",
                               fmtjpeg::kJpegDescriptors,
                               1,
                               fmtjpeg::jpegKindCallback,
                               fmtjpeg::kJpegDocTags,
                               6,
                               fmtjpeg::kOpenMode,
                               fmtjpeg::createJpeg};
  return info;
}

// The library cannot describe a file without the codec: its loading fails
// when no codec library with both entries loads.
VYX_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return fmtjpeg::loadCodec() ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH && fmtjpeg::gCodec.library) {
    FreeLibrary(fmtjpeg::gCodec.library);
    fmtjpeg::gCodec = fmtjpeg::Codec{};
  }
  return TRUE;
}

VYXIF_EXPORTS(JPEG);
