// The PNG library's description: its format entry, image kinds, kind
// callback, document tags and exports; the chunk CRC and the codec's
// allocator.
#include "png.h"
#include "qorb/tagnames.h"

namespace fmtpng {
namespace {

// Describes the PNG library to the host and supplies two helpers for its chunk and deflate code.
// ThisFormat gathers the descriptor table, the kind callback, the document tags and the factory
// into one static record. The callback turns a chosen image kind into the tags a page of that kind
// needs. Crc32 and CountedAllocator stand apart from this and serve the page code.
#define PNG_ZIP {"ZIP", 1}

const VyxFormatDescriptor kPngDescriptors[] = {
    {1, 0xFFFF, 41, "Portable Network Graphics (*.PNG)\0*.png\0", kOpenMode, 1, 0, 7,
     {{1, "Binary", 0x00000000, 1, {PNG_ZIP}},
      {0, "4 bit Gray", 0x03000000, 1, {PNG_ZIP}},
      {0, "8 bit Gray", 0x07000000, 1, {PNG_ZIP}},
      {0, "4 bit Palette", 0x03200000, 1, {PNG_ZIP}},
      {0, "8 bit Palette", 0x07200000, 1, {PNG_ZIP}},
      {0, "24 bit Color", 0x07300000, 1, {PNG_ZIP}},
      {0, "32 bit Color", 0x07600000, 1, {PNG_ZIP}}}},
};

// The list: compression, 1687, 1688, samples, bits, photometric and, for
// the two colour kinds only, the planar configuration.
int32_t pngKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  // These defaults describe a one-bit gray image, so the binary kind, and a kind not listed below,
  // needs no change.
  const VyxTagPair defaults[7] = {{TAG_COMPRESSION, selection->compression},
                                  {1687, 1},
                                  {1688, 1},
                                  {TAG_SAMPLESPERPIXEL, 1},
                                  {TAG_BITSPERSAMPLE, 1},
                                  {TAG_PHOTOMETRICINTERPRETATION, 1},
                                  {TAG_PLANARCONFIGURATION, 1}};
  // All seven pairs are stored, so the list needs room for them, but the planar configuration
  // counts only once a colour kind raises this to 7.
  list->count = 6;
  for (int i = 0; i < 7; ++i) list->pairs[i] = defaults[i];
  VyxTagPair& samples = list->pairs[3];
  VyxTagPair& bits = list->pairs[4];
  VyxTagPair& photometric = list->pairs[5];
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
    case 0x07600000:
      // 24 bit colour becomes 3 samples with photometric 2, 32 bit colour 4 samples with
      // photometric 64.
      samples.value = selection->kind == 0x07300000 ? 3 : 4;
      bits.value = 8;
      photometric.value = selection->kind == 0x07300000 ? 2 : 64;
      list->count = 7;
      break;
    default:
      break;
  }
  return 0;
}

// The file name and the flags (read and write, no creation), and the
// open-mode value, type code and location that the open reads with them.
const vyxfmt::DocTag kPngDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                      {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                      {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                      {TAG_DOCLOCATION, VYXT_LONG, 0},
                                      {TAG_DOCFLAGS, VYXT_LONG, 2}};

VyxIFDoc* createPng() { return new PngDoc; }

// Holds the CRC of each byte value, worked out bit by bit from the low end. For 128, seven steps
// shift it down to 1 and the eighth leaves 0xEDB88320.
struct CrcTable {
  uint32_t entries[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
  }
};

void* countedAlloc(size_t bytes) { return vyxfmt::AllocCounted(bytes, 1); }
void countedRelease(void* block) { vyxfmt::FreeCounted(block); }

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t n) {
  static const CrcTable table;  // built on first use
  // Inverting on entry undoes the inversion of the previous result, so a chunk's type and data can
  // be passed in separate calls and give the same CRC as one call.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

ZipAllocator CountedAllocator() { return {countedAlloc, countedRelease}; }

}  // namespace fmtpng

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // The counts 1 and 5 must follow the lengths of kPngDescriptors and kPngDocTags, which are
  // passed as bare pointers.
  static const FormatInfo info{99,
                               "Portable Network Graphics Format (*.PNG)",
                               "Portable Network Graphics (*.PNG)",
                               fmtpng::kPngDescriptors,
                               1,
                               fmtpng::pngKindCallback,
                               fmtpng::kPngDocTags,
                               5,
                               fmtpng::kOpenMode,
                               fmtpng::createPng};
  return info;
}

VYXIF_EXPORTS(Png);
