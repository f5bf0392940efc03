// The tiled Group 4 library's description: its format entry, document tags
// and exports.
#include "tg4.h"

namespace fmttg4 {
namespace {

// The filter string is a pair split by an embedded NUL; the written final \0 plus the literal's
// own terminator make the double NUL that ends the list.
const VyxFormatDescriptor kTg4Descriptors[] = {
    {1, 0xFFFF, 30, "Tiled G4 Files (*.TG4)\0*.tg4\0", kOpenMode, 0, 0, 1,
     {{1, "Binary", VYX_KIND_BILEVEL, 1, {{"CCITT Group 4", 4}}}}},
};

// The type code packs its letters low byte first, so it lies in memory as V, Y, X, V on a
// little-endian machine. The directory tag is absent here because Tg4Doc::addTags puts it.
const vyxfmt::DocTag kTg4DocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                      {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                      {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                      {TAG_DOCLOCATION, VYXT_LONG, 0},
                                      {TAG_DOCFLAGS, VYXT_LONG, 0},
                                      {2308, VYXT_SHORT, 0x4949}};

VyxIFDoc* createTg4() { return new Tg4Doc; }

}  // namespace
}  // namespace fmttg4

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // Built once, on the first call, so the returned reference stays valid afterwards. The 1 and 6
  // are the entry counts of the two tables above and must change with them.
  static const FormatInfo info{17,
                               "Tiled G4 Files (*.TG4)",
                               "Tiled G4 Files (*.TG4)",
                               fmttg4::kTg4Descriptors,
                               1,
                               vyxfmt::BilevelKindCallback,
                               fmttg4::kTg4DocTags,
                               6,
                               fmttg4::kOpenMode,
                               fmttg4::createTg4};
  return info;
}

VYXIF_EXPORTS(Tg4);
