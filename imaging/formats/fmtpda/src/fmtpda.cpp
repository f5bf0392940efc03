// The PDA library's description: its format entry, document tags and exports.
#include "pda.h"

namespace fmtpda {
namespace {

// The compression values 4, 3 and 1 are those typeOf in page.cpp turns into line types 2, 1 and 0;
// another value becomes type 3, which readEntry skips. The written \0 and the literal's own
// terminator end the filter text with two zero bytes.
const VyxFormatDescriptor kPdaDescriptors[] = {
    {1, 0xFFFF, 22, "Calera (*.PDA)\0*.pda\0", kOpenMode, 1, 0, 1,
     {{1, "Binary", VYX_KIND_BILEVEL, 3, {{"CCITT Group 4", 4}, {"CCITT Group 3", 3}, {"None", 1}}}}},
};

// The type code packs its letters from the low byte up, giving 0x56585956.
const vyxfmt::DocTag kPdaDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                      {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                      {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                      {TAG_DOCLOCATION, VYXT_LONG, 0},
                                      {TAG_DOCFLAGS, VYXT_LONG, 2}};

VyxIFDoc* createPda() { return new PdaDoc; }

}  // namespace
}  // namespace fmtpda

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // Built once, on the first call, so the returned reference stays valid afterwards. The 1 and the
  // 5 equal the row counts of the two tables and must change with them.
  static const FormatInfo info{44,
                               "Calera (*.PDA)",
                               "Calera (*.PDA)",
                               fmtpda::kPdaDescriptors,
                               1,
                               vyxfmt::BilevelKindCallback,
                               fmtpda::kPdaDocTags,
                               5,
                               fmtpda::kOpenMode,
                               fmtpda::createPda};
  return info;
}

VYXIF_EXPORTS(Pda);
