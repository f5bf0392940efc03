// The CMP library's description: its format entry, document tags and
// exports. The document and page code is that of fmtcals.
#include "cals.h"

namespace fmtcals {
namespace {

// Used in the descriptor, the document tags and the format information, which have to agree on the
// value.
constexpr int32_t kCmpOpenMode = 0xD0000;

// The filter text holds two strings, each ended by a zero byte. The literal's own terminator adds
// the zero that closes the list.
const VyxFormatDescriptor kCmpDescriptors[] = {
    {1, 0xFFFF, 29, "DISCORP Files (*.CMP)\0*.cmp\0", kCmpOpenMode, 0, 0, 1,
     {{1, "Binary", VYX_KIND_BILEVEL, 1, {{"CCITT Group 4", 4}}}}},
};

// ThisFormat states the length of this table as 6, so a new row needs that number changed too.
const vyxfmt::DocTag kCmpDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                       {TAG_DOCOPENMODE, VYXT_LONG, kCmpOpenMode},
                                       {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                       {TAG_DOCLOCATION, VYXT_LONG, 0},
                                       {TAG_DOCFLAGS, VYXT_LONG, 2},
                                       {2308, VYXT_SHORT, 0x4949}};

VyxIFDoc* createCmp() { return new RasterDoc; }

}  // namespace

// The kind is built at the first call and lives until the program ends, so callers may keep the
// reference.
const RasterKind& ThisKind() {
  static const RasterKind kind{true, "VYXSCAN fmtcmp 1.0"};
  return kind;
}

}  // namespace fmtcals

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  static const FormatInfo info{188,
                               "DISCORP Files (*.CMP)",
                               "DISCORP Files (*.CMP)",
                               fmtcals::kCmpDescriptors,
                               1,
                               vyxfmt::BilevelKindCallback,
                               fmtcals::kCmpDocTags,
                               6,
                               fmtcals::kCmpOpenMode,
                               fmtcals::createCmp};
  return info;
}

VYXIF_EXPORTS(Cmp);
