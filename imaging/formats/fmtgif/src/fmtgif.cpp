// The GIF library's description: its format entry, image kinds, kind
// callback, document tags, and its exports.
#include "gif.h"
#include "qorb/tagnames.h"

namespace fmtgif {
namespace {

// Starts false and is set by markSetUp alone; nothing here clears it again. The rest of the
// library asks through IsSetUp.
bool gSetUp = false;

#define GIF_LZW {"LZW", kCompressionLzw}

// The 4 before the kinds is the length of the list behind it and must grow with it. Each kind code
// has to match a case in gifKindCallback, except 0 for "Binary", which runs into the default
// there. The filter string holds two texts, each ended by its own zero byte.
const VyxFormatDescriptor kGifDescriptors[] = {
    {1, 0xFFFF, 26, "Compuserve (*.GIF)\0*.gif\0", kOpenMode, 1, 1, 4,
     {{1, "Binary", 0x00000000, 1, {GIF_LZW}},
      {0, "4 bit Palette", 0x03200000, 1, {GIF_LZW}},
      {0, "8 bit Palette", 0x07200000, 1, {GIF_LZW}},
      {0, "8 bit Gray", 0x07000000, 1, {GIF_LZW}}}},
};

// The list: Compression, 1687, 1688, 1685, SamplesPerPixel, BitsPerSample,
// PhotometricInterpretation; the 8-bit gray kind leaves the photometric out.
int32_t gifKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  const VyxTagPair defaults[7] = {{TAG_COMPRESSION, selection->compression},
                                  {1687, 1},
                                  {1688, 1},
                                  {1685, 1},
                                  {TAG_SAMPLESPERPIXEL, 1},
                                  {TAG_BITSPERSAMPLE, 1},
                                  {TAG_PHOTOMETRICINTERPRETATION, 1}};
  // Set before the switch, because the gray case lowers it again.
  list->count = 7;
  for (int i = 0; i < 7; ++i) list->pairs[i] = defaults[i];
  // Pair 5 is BitsPerSample and pair 6 the photometric, so reordering the defaults breaks these
  // cases. 0x07200000, for example, turns 1 and 1 into 8 and 3.
  switch (selection->kind) {
    case 0x03200000:
      list->pairs[5].value = 4;
      list->pairs[6].value = 3;
      break;
    case 0x07000000:
      list->pairs[5].value = 8;
      // Cuts off the last pair; this works only while the photometric stands last.
      list->count = 6;
      break;
    case 0x07200000:
      list->pairs[5].value = 8;
      list->pairs[6].value = 3;
      break;
    // Kind 0 and unknown codes keep one bit and photometric 1.
    default:
      break;
  }
  return 0;
}

const vyxfmt::DocTag kGifDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                      {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                      {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                      {TAG_DOCLOCATION, VYXT_LONG, 0},
                                      {TAG_DOCFLAGS, VYXT_LONG, 0x10002}};

VyxIFDoc* createGif() { return new GifDoc; }
void markSetUp() { gSetUp = true; }

}  // namespace

bool IsSetUp() { return gSetUp; }

}  // namespace fmtgif

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // The 1 and the 5 are the lengths of kGifDescriptors and kGifDocTags and must follow them.
  static const FormatInfo info{66,
                               "Compuserve (*.GIF)",
                               "Compuserve (*.GIF)",
                               fmtgif::kGifDescriptors,
                               1,
                               fmtgif::gifKindCallback,
                               fmtgif::kGifDocTags,
                               5,
                               fmtgif::kOpenMode,
                               fmtgif::createGif,
                               fmtgif::markSetUp};
  return info;
}

VYXIF_EXPORTS(Gif);
