// A format library for the dialog tests that announces 24 document types,
// "Type X (*.tx)" down to "Type A (*.ta)" in that order (open-mode values
// 0x500000 to 0x500017), none of them multi-page, each with the kinds
// Binary, a kind whose code has only the bit 0x100000, 8 bit Gray and
// 24 bit Color. Its documents hold no pages.
#include <array>
#include <string>

#include "vyxfmt/plugin.h"

namespace {

constexpr int kTypes = 24;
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

const std::array<VyxFormatDescriptor, kTypes>& descriptors() {
  static std::array<std::string, kTypes> texts;
  static const std::array<VyxFormatDescriptor, kTypes> table = [] {
    std::array<VyxFormatDescriptor, kTypes> out{};
    for (int i = 0; i < kTypes; ++i) {
      const char letter = static_cast<char>('X' - i);
      const std::string name = std::string("Type ") + letter + " (*.t" + static_cast<char>(letter + 32) + ")";
      const std::string pattern = std::string("*.t") + static_cast<char>(letter + 32);
      texts[static_cast<size_t>(i)] = name + '\0' + pattern + '\0';
      VyxFormatDescriptor& d = out[static_cast<size_t>(i)];
      d = {1, 0xFFFF, static_cast<uint32_t>(texts[static_cast<size_t>(i)].size() + 1), texts[static_cast<size_t>(i)].c_str(),
           static_cast<uint32_t>(kFirstOpenMode + i), 1, 0, 4,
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
  static const FormatInfo info{4343, "Many Types Format", "Many Types", descriptors().data(), kTypes, kindCallback,
                               kDocTags, 3, kFirstOpenMode, create};
  return info;
}

VYXIF_EXPORTS(Many);
