// The BMP library's description: its format entry, image kinds, kind
// callback, document tags, and its exports.
#include "bmp.h"
#include "qorb/tagnames.h"

namespace fmtbmp {
namespace {

// Describes the bitmap format to the format layer with constant tables and two functions, which
// ThisFormat ties together in one FormatInfo. The kind codes link two places: a selection made
// from kBmpDescriptors comes back to bmpKindCallback, which switches on the same code to fill in
// the page tags. A kind added to the table without a case in the switch would get the values of
// one 1-bit sample.
#define BMP_NONE {"None", kUncompressed}
#define BMP_RLE {"RLE", kRunLength}

// The 6 and the 1 or 2 in a kind must match the entries listed behind them. RLE stands at 4 and 8
// bits alone, because writeHead refuses run-length coding at other depths.
const VyxFormatDescriptor kBmpDescriptors[] = {
    {1, 0xFFFF, 30, "Windows Bitmap (*.BMP)\0*.bmp\0", kOpenMode, 1, 0, 6,
     {{1, "Binary", 0x00000000, 1, {BMP_NONE}},
      {0, "4 bit Gray", 0x03000000, 2, {BMP_NONE, BMP_RLE}},
      {0, "8 bit Gray", 0x07000000, 2, {BMP_NONE, BMP_RLE}},
      {0, "4 bit Palette", 0x03200000, 2, {BMP_NONE, BMP_RLE}},
      {0, "8 bit Palette", 0x07200000, 2, {BMP_NONE, BMP_RLE}},
      {0, "24 bit Color", 0x07300000, 1, {BMP_NONE}}}},
};

// The list: Compression, 1687, 276, 1688, 1685, SamplesPerPixel,
// BitsPerSample, PhotometricInterpretation, then the chosen kind's values.
int32_t bmpKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  const VyxTagPair defaults[8] = {{TAG_COMPRESSION, selection->compression},
                                  {1687, 1},
                                  {276, 7},
                                  {1688, 1},
                                  {1685, 1},
                                  {TAG_SAMPLESPERPIXEL, 1},
                                  {TAG_BITSPERSAMPLE, 1},
                                  {TAG_PHOTOMETRICINTERPRETATION, 1}};
  list->count = 8;
  for (int i = 0; i < 8; ++i) list->pairs[i] = defaults[i];
  // These references rely on the order of defaults: positions 5, 6 and 7. Code 0, Binary, has no
  // case and keeps 1, 1 and 1.
  VyxTagPair& samples = list->pairs[5];
  VyxTagPair& bits = list->pairs[6];
  VyxTagPair& photometric = list->pairs[7];
  switch (selection->kind) {
    case 0x03000000:
      bits.value = 4;
      break;
    case 0x03200000:
      bits.value = 4;
      photometric.value = 3;
      break;
    case 0x07000000:
      bits.value = 8;
      break;
    case 0x07200000:
      bits.value = 8;
      photometric.value = 3;
      break;
    case 0x07300000:
      samples.value = 3;
      // Bits are per sample, so 24 bit Color is 3 samples of 8.
      bits.value = 8;
      photometric.value = 120;
      break;
    default:
      break;
  }
  return 0;
}

// The file name and the flags (read and write, no creation), and the
// open-mode value, type code and location that the open reads with them.
const vyxfmt::DocTag kBmpDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                      {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                      {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                      {TAG_DOCLOCATION, VYXT_LONG, 0},
                                      {TAG_DOCFLAGS, VYXT_LONG, 2}};

VyxIFDoc* createBmp() { return new BmpDoc; }

}  // namespace
}  // namespace fmtbmp

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // Built on the first call and shared afterwards. The 1 and the 5 are the lengths of the
  // descriptor and tag tables and must change with them.
  static const FormatInfo info{77,
                               "Windows Bitmap (*.BMP)",
                               "Windows Bitmap (*.BMP)",
                               fmtbmp::kBmpDescriptors,
                               1,
                               fmtbmp::bmpKindCallback,
                               fmtbmp::kBmpDocTags,
                               5,
                               fmtbmp::kOpenMode,
                               fmtbmp::createBmp};
  return info;
}

VYXIF_EXPORTS(Bmp);
