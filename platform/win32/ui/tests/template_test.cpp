/*
 * Checks that dialog templates survive being turned into bytes and read back, in the classic and
 * the extended form, and that the reader copes with foreign and shortened data. Three tests build
 * a DialogTemplate with item() and pass it to writeDialogTemplate, then look at fixed offsets with
 * wordAt and dwordAt, compare what readDialogTemplate returns, or cut the bytes short. The fourth
 * lays its bytes by hand, so that an error shared by writer and reader would still be found. For
 * the classic form dialogTemplateSize must also give exactly the length of the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32/ui/template.h"

using win32::ui::DialogItem;
using win32::ui::DialogTemplate;
using win32::ui::NameOrOrdinal;

namespace {

// Low byte first, so the bytes EF BE give 0xBEEF. There is no bounds check: at + 1 must lie inside
// the vector.
uint16_t wordAt(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t dwordAt(const std::vector<uint8_t>& b, size_t at) { return wordAt(b, at) | (uint32_t{wordAt(b, at + 2)} << 16); }

// Fills in what the tests vary and fixes the size at 50 by 14; helpId and creationData keep their
// defaults until a test sets them.
DialogItem item(int id, NameOrOrdinal cls, NameOrOrdinal title, DWORD style, int16_t x = 4, int16_t y = 4) {
  DialogItem i;
  i.id = id;
  i.cls = std::move(cls);
  i.title = std::move(title);
  i.style = style;
  i.x = x;
  i.y = y;
  i.cx = 50;
  i.cy = 14;
  return i;
}

// Text takes two bytes a character with its terminator, and 28 bytes come before the face. "MS
// Sans Serif" adds 14 * 2 = 28, giving 56 with no padding; "MS Shell Dlg" adds 26, and 54 is
// padded to 56. "Arial" ends at 40 exactly and "Tahoma" at 42, padded to 44.
TEST(DialogTemplates, ClassicFontFaceLengthsPlaceTheFirstItemOnADwordBoundary) {
  struct Case {
    const char* face;
    size_t firstItem;  // 18 header + menu 2 + class 2 + title "T" 4 + size 2 + face
  } cases[] = {{"MS Sans Serif", 56}, {"MS Shell Dlg", 56}, {"Arial", 40}, {"Tahoma", 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    DialogTemplate t;
    t.style = 0x40 /* DS_SETFONT */ | 0x80C80000u;
    t.cx = 212;
    t.cy = 204;
    t.title = "T";
    t.pointSize = 8;
    t.face = c.face;
    t.items.push_back(item(1, NameOrOrdinal::number(0x80), NameOrOrdinal::of("OK"), 0x50010001));
    t.items.push_back(item(-1, NameOrOrdinal::number(0x82), NameOrOrdinal::of("Label"), 0x50000000));
    std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
    EXPECT_EQ(dwordAt(bin, c.firstItem), 0x50010001u);  // the first item's style
    // The id follows the style and extended style, 4 bytes each, and four 16-bit coordinates: 4 +
    // 4 + 8 = 16.
    EXPECT_EQ(wordAt(bin, c.firstItem + 16), 1);       // and its 16-bit id
    auto back = win32::ui::readDialogTemplate(bin.data(), bin.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->extended);
    EXPECT_EQ(back->face, c.face);
    EXPECT_EQ(back->pointSize, 8);
    EXPECT_EQ(back->cx, 212);
    ASSERT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items[0].title.text, "OK");
    EXPECT_EQ(back->items[1].id, 0xFFFF);  // a classic id is 16 bits
    EXPECT_EQ(win32::ui::classOfOrdinal(back->items[1].cls.ordinal), "Static");
    EXPECT_EQ(win32::ui::dialogTemplateSize(bin.data(), bin.size()), bin.size());
  }
}

// Covers what the extended form adds, such as help ids, font weight and 32-bit item ids, along
// with an ordinal title and creation data.
TEST(DialogTemplates, ExtendedItemsWithOrdinalTitlesCreationDataAndNamedClasses) {
  DialogTemplate t;
  t.extended = true;
  t.helpId = 7001;
  t.style = 0x40 | 0x40000000u;  // a child panel with a font
  t.exStyle = 0x00400000u;       // WS_EX_LAYOUTRTL
  t.cx = 300;
  t.cy = 40;
  t.pointSize = 8;
  t.weight = 400;
  t.italic = 0;
  t.charSet = 1;
  t.face = "MS Shell Dlg";
  DialogItem icon = item(101, NameOrOrdinal::number(0x82), NameOrOrdinal::number(132), 0x50000003);
  icon.helpId = 5;
  DialogItem custom = item(1057, NameOrOrdinal::of("SDKCheckBox"), NameOrOrdinal::of("ColorDrop,1,Drop colour"),
                           0x50010000);
  custom.creationData = {1, 2, 3};  // odd length: the next item is realigned
  custom.helpId = 0x10000421;
  DialogItem none = item(-1, NameOrOrdinal::number(0x86), NameOrOrdinal::of(""), 0x50000000);
  t.items = {icon, custom, none};
  std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
  // The version 1 and the mark 0xFFFF open the extended form, where a classic template has its
  // style. The help id and extended style follow at 4 and 8.
  EXPECT_EQ(wordAt(bin, 0), 1);
  EXPECT_EQ(wordAt(bin, 2), 0xFFFF);
  EXPECT_EQ(dwordAt(bin, 4), 7001u);
  EXPECT_EQ(dwordAt(bin, 8), 0x00400000u);

  auto back = win32::ui::readDialogTemplate(bin.data(), bin.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->extended);
  EXPECT_EQ(back->helpId, 7001u);
  EXPECT_EQ(back->weight, 400);
  EXPECT_EQ(back->charSet, 1);
  EXPECT_EQ(back->face, "MS Shell Dlg");
  ASSERT_EQ(back->items.size(), 3u);
  EXPECT_TRUE(back->items[0].title.isOrdinal);
  EXPECT_EQ(back->items[0].title.ordinal, 132);
  EXPECT_EQ(back->items[0].helpId, 5u);
  EXPECT_EQ(back->items[1].cls.text, "SDKCheckBox");
  EXPECT_EQ(back->items[1].title.text, "ColorDrop,1,Drop colour");
  EXPECT_EQ(back->items[1].creationData, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(back->items[1].helpId, 0x10000421u);
  EXPECT_EQ(back->items[2].id, -1);  // 32 bits in the extended form
  // An ordinal without a class gives an empty name and does not make the reader refuse the
  // template.
  EXPECT_EQ(win32::ui::classOfOrdinal(back->items[2].cls.ordinal), "");
}

// A classic template written out by hand, byte by byte, as a resource
// compiler lays it out: the reader must not depend on our writer.
TEST(DialogTemplates, ReadsAHandLaidClassicTemplate) {
  std::vector<uint8_t> b;
  auto w16 = [&](uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
  auto w32 = [&](uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
  auto text = [&](const char16_t* s) { for (; *s; ++s) w16(*s); w16(0); };
  // Pads to a multiple of 4 counted from the start of the template, as each item must begin on
  // such a boundary.
  auto align = [&] { while (b.size() % 4) b.push_back(0); };
  w32(0x80C800C0);  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
  w32(0);
  // The number of items, which must match the two laid out below.
  w16(2);
  w16(0); w16(0); w16(100); w16(50);
  w16(0);               // no menu
  w16(0xFFFF); w16(0x8002);  // the dialog class as an ordinal
  text(u"Lamp");        // the caption
  w16(8);
  text(u"MS Sans Serif");
  align();
  // Style, extended style, x, y, width, height and id, in the classic order.
  w32(0x50010000); w32(0); w16(1); w16(2); w16(3); w16(4); w16(1001);
  w16(0xFFFF); w16(0x83);  // ListBox
  w16(0);                  // no title
  w16(0);                  // no creation data
  align();
  w32(0x50000000); w32(0x200); w16(5); w16(6); w16(7); w16(8); w16(1002);
  text(u"msctls_progress32");
  text(u"");
  // The first word counts the 2 data bytes after it, and 0xBEEF is stored as EF, BE. No padding
  // follows the last item, so the size must end right here.
  w16(2); w16(0xBEEF);
  auto t = win32::ui::readDialogTemplate(b.data(), b.size());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->title, "Lamp");
  EXPECT_TRUE(t->cls.isOrdinal);
  EXPECT_EQ(t->cls.ordinal, 0x8002);
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(win32::ui::classOfOrdinal(t->items[0].cls.ordinal), "ListBox");
  EXPECT_EQ(t->items[0].x, 1);
  EXPECT_EQ(t->items[0].cy, 4);
  EXPECT_EQ(t->items[1].cls.text, "msctls_progress32");
  EXPECT_EQ(t->items[1].exStyle, 0x200u);
  EXPECT_EQ(t->items[1].creationData, (std::vector<uint8_t>{0xEF, 0xBE}));
  EXPECT_EQ(win32::ui::dialogTemplateSize(b.data(), b.size()), b.size());
}

// The template ends with its last item and has no spare bytes, so each shorter length, from 0 to
// one byte less than the whole, cuts into something the reader needs and must give no result.
TEST(DialogTemplates, CutShortDataIsRefusedWithoutReadingPastIt) {
  DialogTemplate t;
  t.extended = true;
  t.style = 0x40;
  t.pointSize = 9;
  t.face = "Segoe UI";
  t.title = "Caption";
  t.items.push_back(item(3, NameOrOrdinal::of("Edit"), NameOrOrdinal::of("text"), 0x50810080));
  std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
  for (size_t cut = 0; cut < bin.size(); ++cut) {
    // A copy of exactly the cut length, so that a read past it is caught.
    std::vector<uint8_t> part(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(win32::ui::readDialogTemplate(part.data(), part.size()).has_value()) << cut;
  }
  EXPECT_TRUE(win32::ui::readDialogTemplate(bin.data(), bin.size()).has_value());
  // A null pointer is refused even when the length claims data.
  EXPECT_FALSE(win32::ui::readDialogTemplate(nullptr, 10).has_value());
}

}  // namespace
