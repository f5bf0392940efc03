// The CALS library's description: its format entry, document tags and
// exports. The document and page code is shared with fmtcmp.
#include "cals.h"

namespace fmtcals {
namespace {

constexpr int32_t kCalsOpenMode = 0xC0000;

// The string literal adds its own closing zero after the written one, so the filter text ends in
// two zeros.
const VyxFormatDescriptor kCalsDescriptors[] = {
    {1, 0xFFFF, 26, "CALS Files (*.CAL)\0*.cal\0", kCalsOpenMode, 1, 0, 1,
     {{1, "Binary", VYX_KIND_BILEVEL, 1, {{"CCITT Group 4", 4}}}}},
};

// Shifts bind tighter than |, so the type code is 0x56585956, with 'V' in its lowest byte.
const vyxfmt::DocTag kCalsDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                       {TAG_DOCOPENMODE, VYXT_LONG, kCalsOpenMode},
                                       {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                       {TAG_DOCLOCATION, VYXT_LONG, 0},
                                       {TAG_DOCFLAGS, VYXT_LONG, 2},
                                       {2308, VYXT_SHORT, 0x4949}};

VyxIFDoc* createCals() { return new RasterDoc; }

}  // namespace

// With cmp false the shared code checks for the "srcdocid:" key, starts page data at byte 2048 and
// writes calsHeader(). A library must link exactly one definition of this function.
const RasterKind& ThisKind() {
  static const RasterKind kind{false, "VYXSCAN fmtcals 1.0"};
  return kind;
}

}  // namespace fmtcals

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // The 6 is the number of rows in kCalsDocTags and must change with it. Being static, the object
  // outlives the call, so the returned reference stays valid.
  static const FormatInfo info{199,
                               "CALS Files (*.CAL)",
                               "CALS Files (*.CAL)",
                               fmtcals::kCalsDescriptors,
                               1,
                               vyxfmt::BilevelKindCallback,
                               fmtcals::kCalsDocTags,
                               6,
                               fmtcals::kCalsOpenMode,
                               fmtcals::createCals};
  return info;
}

VYXIF_EXPORTS(Cals);
