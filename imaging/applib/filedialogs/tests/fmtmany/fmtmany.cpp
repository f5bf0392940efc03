// A format library for the dialog tests that announces 24 document types,
// "Type X (*.tx)" down to "Type A (*.ta)" in that order (open-mode values
// 0x500000 on), none of them multi-page, each with the kinds Binary, a kind
// whose code has only the bit 0x100000, 8 bit Gray and 24 bit Color. Its
// documents hold no pages.
//
// Built with FMTMANY_FILTER_BYTES defined, it announces instead the types
// that take the open dialog's filter text to that many bytes: six types
// whose filter rows (name, zero, pattern, zero) take 80 bytes each, "Long
// Type 1" to "Long Type 6", then "Short Type ..." whose row brings the text
// with its final zero to FMTMANY_FILTER_BYTES bytes, then "Tiny (*.ty)".
#include <string>
#include <utility>
#include <vector>

#include "vyxfmt/plugin.h"

namespace {

constexpr int32_t kFirstOpenMode = 0x500000;

struct ManyDoc : VyxIFDoc {
  int32_t readStructure() override { return VYX_ERR_BADFORMAT; }
  int32_t pageCount() override { return 0; }
  VyxIFPage* newPage() override;
};

struct ManyPage : VyxIFPage {
  int32_t open(int32_t, int32_t) override { return VYX_ERR_PAGERANGE; }
  int32_t read(void*, int32_t) override { return VYX_ERR_ENDZONE; }
};

VyxIFPage* ManyDoc::newPage() { return new ManyPage; }

// The types' names and patterns, in announcement order.
std::vector<std::pair<std::string, std::string>> typeTexts() {
  std::vector<std::pair<std::string, std::string>> texts;
#ifdef FMTMANY_FILTER_BYTES
  for (char digit = '1'; digit <= '6'; ++digit) {
    std::string name = std::string("Long Type ") + digit + " ";
    name.resize(73, 'x');
    texts.emplace_back(name, std::string("*.lg") + digit);
  }
  // 480 bytes so far; the row adds its name, 6 bytes, and the final zero 1.
  std::string name = "Short Type ";
  name.resize(FMTMANY_FILTER_BYTES - 480 - 6 - 1, 's');
  texts.emplace_back(name, "*.st");
  texts.emplace_back("Tiny (*.ty)", "*.ty");
#else
  for (int i = 0; i < 24; ++i) {
    const char letter = static_cast<char>('X' - i);
    const char lower = static_cast<char>(letter + 32);
    texts.emplace_back(std::string("Type ") + letter + " (*.t" + lower + ")", std::string("*.t") + lower);
  }
#endif
  return texts;
}

const std::vector<VyxFormatDescriptor>& descriptors() {
  static std::vector<std::string> texts;
  static const std::vector<VyxFormatDescriptor> table = [] {
    const auto types = typeTexts();
    std::vector<VyxFormatDescriptor> out(types.size());
    texts.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      texts[i] = types[i].first + '\0' + types[i].second + '\0';
      VyxFormatDescriptor& d = out[i];
      d = {1, 0xFFFF, static_cast<uint32_t>(texts[i].size() + 1), texts[i].c_str(),
           static_cast<uint32_t>(kFirstOpenMode + static_cast<int32_t>(i)), 1, 0, 4,
           {{1, "Binary", 0x00000000, 2, {{"None", 1}, {"CCITT Group 4", 4}}},
            {0, "Odd Kind", 0x00100000, 1, {{"None", 1}}},
            {0, "8 bit Gray", 0x07000000, 1, {{"None", 1}}},
            {0, "24 bit Color", 0x07300000, 2, {{"None", 1}, {"ZIP", 50013}}}}};
    }
    return out;
  }();
  return table;
}

int32_t kindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  list->count = 2;
  list->pairs[0] = {259, selection->compression};
  list->pairs[1] = {258, static_cast<int32_t>(((static_cast<uint32_t>(selection->kind) >> 24) & 0xFF) + 1)};
  return 0;
}

const vyxfmt::DocTag kDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                   {TAG_DOCOPENMODE, VYXT_LONG, kFirstOpenMode},
                                   {TAG_DOCFLAGS, VYXT_LONG, 0x2}};

VyxIFDoc* create() { return new ManyDoc; }

}  // namespace

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  static const FormatInfo info{4343, "Many Types Format", "Many Types", descriptors().data(), static_cast<int32_t>(descriptors().size()), kindCallback,
                               kDocTags, 3, kFirstOpenMode, create};
  return info;
}

VYXIF_EXPORTS(Many);
