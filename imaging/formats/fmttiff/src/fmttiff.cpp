// The TIFF library's description: its format entries, image kinds, kind
// callback, document tags, and its exports.
#include "qorb/tagnames.h"
#include "tiff.h"

namespace fmttiff {
namespace {

// Each name stands for a braced pair of label and compression code, which fills one place in the
// lists below. They are undefined after the table, so that short names like NONE do not reach the
// rest of the code.
#define G4 {"CCITT Group 4", 4}
#define G3 {"CCITT Group 3", 3}
#define MG3 {"Modified G3", 2}
#define JBIG {"JBIG", 34661}
#define EJBIG {"Enhanced JBIG", 50011}
#define LZW {"LZW", 5}
#define ZIP {"ZIP", 50013}
#define PACKBITS {"Packbits", 32773}
#define NONE {"None", 1}
#define JPEG {"JPEG", 7}
#define SJPEG {"Sequential JPEG", 6}
#define WJPEG {"Wang JPEG", 50014}
#define PJPEG {"Progressive JPEG", 50015}
#define RGBJPEG {"JPEG (RGB)", 50018}

// The counts are written by hand and must follow any change: 8 and 6 kinds, and before each list
// its number of compressions. The 20 and 27 are the lengths of the texts with all their zero
// bytes: 12 + 1 + 5 + 1, and the one the compiler adds, make 20.
const VyxFormatDescriptor kDescriptors[] = {
    {1, 0xFFFF, 20, "TIFF (*.TIF)\0*.tif\0", kOpenMode, 1, 0x71, 8,
     {{1, "Binary", 0x00800000, 9, {G4, G3, MG3, JBIG, EJBIG, LZW, ZIP, PACKBITS, NONE}},
      {0, "2 bit Gray", 0x01000000, 2, {JBIG, EJBIG}},
      {0, "3 bit Gray", 0x02000000, 2, {JBIG, EJBIG}},
      {0, "4 bit Gray", 0x03000000, 6, {JBIG, EJBIG, NONE, LZW, ZIP, PACKBITS}},
      {0, "8 bit Gray", 0x07000000, 7, {NONE, JPEG, SJPEG, WJPEG, LZW, ZIP, PACKBITS}},
      {0, "4 bit Palette", 0x03200000, 4, {NONE, LZW, ZIP, PACKBITS}},
      {0, "8 bit Palette", 0x07200000, 4, {NONE, LZW, ZIP, PACKBITS}},
      {0, "24 bit Color", 0x07300000, 9, {NONE, JPEG, RGBJPEG, SJPEG, PJPEG, WJPEG, LZW, ZIP, PACKBITS}}}},
    {1, 0xFFFF, 27, "Varovi RAVE (*.TIF)\0*.tif\0", kRaveOpenMode, 1, 0, 6,
     {{1, "Binary", 0x00800000, 5, {G4, G3, MG3, PACKBITS, NONE}},
      {0, "4 bit Gray", 0x03000000, 2, {NONE, PACKBITS}},
      {0, "8 bit Gray", 0x07000000, 2, {NONE, PACKBITS}},
      {0, "4 bit Palette", 0x03200000, 2, {NONE, PACKBITS}},
      {0, "8 bit Palette", 0x07200000, 2, {NONE, PACKBITS}},
      {0, "24 bit Color", 0x07300000, 2, {NONE, PACKBITS}}}},
};

#undef G4
#undef G3
#undef MG3
#undef JBIG
#undef EJBIG
#undef LZW
#undef ZIP
#undef PACKBITS
#undef NONE
#undef JPEG
#undef SJPEG
#undef WJPEG
#undef PJPEG
#undef RGBJPEG

// Changes a pair already in the list and does nothing if the tag is not there, so the defaults
// must be filled in before the first call.
void set(VyxTagList* list, int32_t tag, int32_t value) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->pairs[i].tag == tag) list->pairs[i].value = value;
}

// Translates a kind and a compression code into the tags describing such an image. The caller's
// list needs room for 9 pairs, even where only 7 are left at the end.
int32_t kindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  // 1824 and 1826 stand last because they are dropped by shortening the count to 7 when the
  // compression is not a JBIG one.
  static const VyxTagPair defaults[9] = {
      {TAG_COMPRESSION, 1},    {1687, 1},         {1688, 1},  {1685, 1}, {TAG_SAMPLESPERPIXEL, 1},
      {TAG_BITSPERSAMPLE, 1},  {TAG_PHOTOMETRICINTERPRETATION, 50000}, {1824, 3}, {1826, 0}};
  list->count = 9;
  for (int i = 0; i < 9; ++i) list->pairs[i] = defaults[i];
  const int32_t c = selection->compression;
  const bool jpeg = c == 6 || c == 7 || c == 50014 || c == 50015;
  set(list, TAG_COMPRESSION, c);
  // The binary kind has no case and keeps 1 bit and 1 sample. For the grays the top byte is the
  // bits less one: 0x03000000 >> 24 is 3, so 4 bits.
  switch (selection->kind) {
    case 0x01000000:
    case 0x02000000:
    case 0x03000000:
    case 0x04000000:
      set(list, TAG_BITSPERSAMPLE, (selection->kind >> 24) + 1);
      break;
    case 0x03200000:
      set(list, TAG_BITSPERSAMPLE, 4);
      set(list, TAG_PHOTOMETRICINTERPRETATION, 3);
      break;
    case 0x07000000:
      set(list, TAG_BITSPERSAMPLE, 8);
      // Other 8 bit grays keep the default 50000 here.
      if (jpeg) set(list, TAG_PHOTOMETRICINTERPRETATION, 1);
      break;
    case 0x07200000:
      set(list, TAG_BITSPERSAMPLE, 8);
      set(list, TAG_PHOTOMETRICINTERPRETATION, 3);
      break;
    case 0x07300000:
      set(list, TAG_SAMPLESPERPIXEL, 3);
      set(list, TAG_BITSPERSAMPLE, 8);
      set(list, TAG_PHOTOMETRICINTERPRETATION, (c == 6 || c == 50014 || c == 50015) ? 120 : c == 7 ? 6 : 2);
      break;
    default:
      break;
  }
  // Comes after the switch, so for the fax codes 0 wins over whatever the kind set.
  if (c == 2 || c == 3 || c == 4) set(list, TAG_PHOTOMETRICINTERPRETATION, 0);
  // -1 stands for no JBIG. Code 50011 gives 3 and 1, and the list then names the compression
  // 34661, so the variants differ only in tags 1824 and 1826.
  int32_t jbig1824 = -1, jbig1826 = 0;
  if (c == 34661) jbig1824 = 3, jbig1826 = 0;
  if (c == 50009) jbig1824 = 2, jbig1826 = 0;
  if (c == 50010) jbig1824 = 2, jbig1826 = 1;
  if (c == 50011) jbig1824 = 3, jbig1826 = 1;
  if (jbig1824 >= 0) {
    set(list, 1824, jbig1824);
    set(list, 1826, jbig1826);
    set(list, TAG_PHOTOMETRICINTERPRETATION, 1);
    set(list, TAG_COMPRESSION, 34661);
  } else {
    list->count = 7;
  }
  // The private code becomes plain JPEG only in the list. The colour case has already looked at
  // 50018 and chosen 2, where code 7 gets 6, and that difference is what remains.
  if (c == 50018) set(list, TAG_COMPRESSION, 7);
  return 0;
}

// The type code packs its letters from the low byte up, giving 0x56585956. With order 0x4949 and
// magic 42, TiffDoc::created writes 49 49 2A 00 and four zeros.
const vyxfmt::DocTag kDocTags[] = {
    {TAG_DOCFILENAME, VYXT_ASCII, 0},     {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
    {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
    {TAG_DOCLOCATION, VYXT_LONG, 0},      {TAG_DOCFLAGS, VYXT_LONG, 0x10002},
    {TAG_TIFFCOMPACT, VYXT_SHORT, 0},     {TAG_TIFFBYTEORDER, VYXT_SHORT, 0x4949},
    {TAG_TIFFMAGIC, VYXT_SHORT, 42}};

VyxIFDoc* create() { return new TiffDoc; }

}  // namespace
}  // namespace fmttiff

// The 2 and the 8 are the lengths of kDescriptors and kDocTags and must change with them. The
// object is static, so the returned reference stays valid after the call.
const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  static const FormatInfo info{55,
                               "TIFF (*.TIF)",
                               "TIFF (*.TIF)",
                               fmttiff::kDescriptors,
                               2,
                               fmttiff::kindCallback,
                               fmttiff::kDocTags,
                               8,
                               fmttiff::kOpenMode,
                               fmttiff::create};
  return info;
}

VYXIF_EXPORTS(Tiff);
