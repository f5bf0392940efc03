// The JBIG library's description: its format entry, image kinds, kind
// callback and document tags, and its exports.
#include "jbig.h"
#include "qorb/tagnames.h"

namespace fmtjbig {
namespace {

// Both pairs go to each kind below; the 2 written before the macro matches their number, so a
// third pair means changing it too.
#define JBIG_BOTH {{"JBIG", kJbig}, {"Enhanced JBIG", 50011}}

// The kind codes here are the ones jbigKindCallback switches on; a kind added without a case there
// would get the 1-bit defaults.
const VyxFormatDescriptor kJbigDescriptors[] = {
    {1, 0xFFFF, 26, "JBIG Files (*.JBG)\0*.jbg\0", kOpenMode, 1, 0, 4,
     {{1, "Binary", 0x00800000, 2, JBIG_BOTH},
      {0, "2 bit Gray", 0x01000000, 2, JBIG_BOTH},
      {0, "3 bit Gray", 0x02000000, 2, JBIG_BOTH},
      {0, "4 bit Gray", 0x03000000, 2, JBIG_BOTH}}},
};

#undef JBIG_BOTH

// The list: Compression (always JBIG), 1687, SamplesPerPixel,
// BitsPerSample, PhotometricInterpretation, 1824, 1826, 1685; the kind sets
// the bits and the photometric, the chosen compression 1824 and 1826.
int32_t jbigKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  const VyxTagPair defaults[8] = {{TAG_COMPRESSION, kJbig},
                                  {1687, 1},
                                  {TAG_SAMPLESPERPIXEL, 1},
                                  {TAG_BITSPERSAMPLE, 1},
                                  {TAG_PHOTOMETRICINTERPRETATION, 1},
                                  {1824, 3},
                                  {1826, 0},
                                  {1685, 1}};
  // The code below changes pairs by position (3 to 6), so the order of the defaults must not
  // change without it.
  list->count = 8;
  for (int i = 0; i < 8; ++i) list->pairs[i] = defaults[i];
  VyxTagPair& bits = list->pairs[3];
  switch (selection->kind) {
    case 0x00800000:
      list->pairs[4].value = 0;
      break;
    case 0x01000000:
    case 0x02000000:
    case 0x03000000:
    case 0x04000000:
      // The top byte of the kind plus one gives the bits: 0x01000000 gives 2, 0x03000000 gives 4.
      // Photometric stays 1, as makeTags sets it for more than one plane.
      bits.value = (selection->kind >> 24) + 1;
      break;
    default:
      break;
  }
  // The two tests overlap: 50010 sets 1824 to 2 and 1826 to 1, 50009 changes only 1824, 50011 only
  // 1826, and kJbig leaves 3 and 0.
  if (selection->compression == 50009 || selection->compression == 50010) list->pairs[5].value = 2;
  if (selection->compression == 50010 || selection->compression == 50011) list->pairs[6].value = 1;
  return 0;
}

const vyxfmt::DocTag kJbigDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                       {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                       {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                       {TAG_DOCLOCATION, VYXT_LONG, 0},
                                       {TAG_DOCFLAGS, VYXT_LONG, 0x10002}};

VyxIFDoc* createJbig() { return new JbigDoc; }

}  // namespace
}  // namespace fmtjbig

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // Built on the first call and kept, so the reference stays valid. The 1 and the 5 are the
  // lengths of the descriptor and document tag arrays and must follow them.
  static const FormatInfo info{482,
                               "JBIG Files (*.JBG)",
                               "JBIG Files (*.JBG)",
                               fmtjbig::kJbigDescriptors,
                               1,
                               fmtjbig::jbigKindCallback,
                               fmtjbig::kJbigDocTags,
                               5,
                               fmtjbig::kOpenMode,
                               fmtjbig::createJbig};
  return info;
}

VYXIF_EXPORTS(JBIG);
