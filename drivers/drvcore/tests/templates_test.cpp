// drvcore's dialog templates, strings, version record and images: every
// template read back from the module against the table of its description
// (templates_table.h), the layout of each, what the templates name held
// against the rest of drvcore (its tags, exports, templates and the
// controls its callbacks arrange), each template created and painted, and
// the image library imgpack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue_file.h"
#include "templatepage.h"
#include "templates_table.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/picture.h"
#include "win32/ui/template.h"
#include "win32/utf.h"

namespace {

using drvcoretemplates::Control;
using drvcoretemplates::Style;
using drvcoretemplates::Template;
using drvcoretemplates::Templates;

// The string is taken by value, so the caller's copy keeps its case. The cast to unsigned char
// matters because std::tolower is undefined for negative values, which a plain char above 127 can
// have.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The empty string is not a number, and neither is one with a sign or a space, because each
// character has to be a digit.
bool IsNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A numeric name becomes an integer packed into the pointer; any other name is returned as a
// pointer into the caller's string, valid only while that string lives. A temporary made from a
// const char* lasts until the end of the full expression, so passing the result straight into an
// API call is fine, but keeping it is not.
LPCSTR ResourceName(const std::string& name) {
  return IsNumber(name) ? MAKEINTRESOURCEA(std::atoi(name.c_str())) : name.c_str();
}

// Compares by content, not by pointer, and matches case exactly. Null means that no description
// has the name, which the push control test uses to catch a button opening an undescribed
// template.
const Template* Find(const std::string& name) {
  for (const Template& t : Templates())
    if (name == t.name) return &t;
  return nullptr;
}

// Holds one load of the module for the whole suite, so the tests share the handle and must not
// free it. What they read through it is the built resource, which they then hold against the table
// from Templates().
class TemplatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA("drvcore");
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }
  static void TearDownTestSuite() {
    // The handle is null when the load in SetUpTestSuite failed, and there is then nothing to
    // release.
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  // Gives an empty optional when the module has no dialog of that name, so callers test the result
  // before they look at the items. Numeric names such as "101" work too, since ResourceName turns
  // them into integer identifiers.
  static std::optional<win32::ui::DialogTemplate> Read(const std::string& name) {
    HRSRC r = FindResourceA(module_, ResourceName(name), RT_DIALOG);
    if (!r) return std::nullopt;
    // The bytes belong to the loaded module and need no freeing; they stay readable as long as
    // module_ is loaded.
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
    return win32::ui::readDialogTemplate(data, SizeofResource(module_, r));
  }
  // Static because gtest builds a new fixture object for each test, while the module is loaded
  // once for them all.
  static HMODULE module_;
};
HMODULE TemplatesTest::module_ = nullptr;

// The class a control of a kind has in a template, and the style bits that
// tell the static and button kinds apart.
struct KindOf {
  std::string cls;
  // With both left at 0 the style comparison becomes 0 == 0 and passes, so kinds that give only a
  // class are not checked for style bits here.
  DWORD mask = 0, bits = 0;
};

// Translates the table's wording into what a template stores. The built-in kinds are matched by
// their exact lowercase words; anything else is taken to be a class name itself and only
// lowercased, so a kind "SDKPushFunc" gives "sdkpushfunc" with no style bits to check.
KindOf Expected(const Control& c) {
  const std::string kind = c.kind;
  // A static's type takes the low five bits and a button's the low four. The wider mask is needed
  // here: SS_ETCHEDHORZ is 0x10, which a mask of 0xF would reduce to 0, the value of SS_LEFT.
  if (kind == "label") return {"static", 0x1F, SS_LEFT};
  if (kind == "line") return {"static", 0x1F, SS_ETCHEDHORZ};
  if (kind == "icon") return {"static", 0x1F, SS_ICON};
  if (kind == "group") return {"button", 0xF, BS_GROUPBOX};
  if (kind == "button") return {"button", 0xF, BS_PUSHBUTTON};
  if (kind == "default button") return {"button", 0xF, BS_DEFPUSHBUTTON};
  if (kind == "edit") return {"edit"};
  if (kind == "list view") return {"syslistview32"};
  if (kind == "progress bar") return {"msctls_progress32"};
  return {Lower(kind)};
}

// A template stores the predefined classes as ordinals and the others as text. Both end up as
// lowercase names here, so they can be compared with Expected() whatever case the template uses.
std::string ClassOf(const win32::ui::DialogItem& item) {
  return Lower(item.cls.isOrdinal ? win32::ui::classOfOrdinal(item.cls.ordinal) : item.cls.text);
}

// --- The templates against their descriptions ------------------------------------------

TEST_F(TemplatesTest, EveryTemplateReadsBackAsDescribed) {
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    const auto read = Read(t.name);
    // A fatal check ends the whole test, not just this round of the loop, so the templates after
    // an unreadable one are not compared in that run.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, t.caption ? t.caption : "");
    EXPECT_EQ(read->cx, t.cx);
    EXPECT_EQ(read->cy, t.cy);
    EXPECT_EQ(read->face, t.font);
    EXPECT_EQ(read->pointSize, 8);
    // A windowStyle of 0 means that the description gives no exact style; the template is then
    // held only to the child, popup and caption rules of its kind below.
    if (t.windowStyle) {
      EXPECT_EQ(read->style, t.windowStyle);
    }
    const bool child = (read->style & WS_CHILD) != 0, popup = (read->style & WS_POPUP) != 0;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with the full value is needed
    // because a window with only a border would also give a nonzero result.
    const bool caption = (read->style & WS_CAPTION) == WS_CAPTION;
    switch (t.style) {
      case Style::kPage:
        EXPECT_TRUE(child && !popup && caption);
        break;
      case Style::kPanel:
        EXPECT_TRUE(child && !popup && !caption);
        break;
      case Style::kPopup:
      case Style::kDialog:
        EXPECT_TRUE(popup && !child && caption);
        break;
    }
    // Has to be fatal: the loop below uses one index for both lists, so they must be of equal
    // length. It also makes the order of controls part of what is checked.
    ASSERT_EQ(read->items.size(), t.controls.size());
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const Control& c = t.controls[i];
      const win32::ui::DialogItem& item = read->items[i];
      SCOPED_TRACE("control " + std::to_string(i) + ": " + std::to_string(c.id) + " " + c.kind);
      EXPECT_EQ(item.id, c.id);
      const KindOf kind = Expected(c);
      EXPECT_EQ(ClassOf(item), kind.cls);
      EXPECT_EQ(item.style & kind.mask, kind.bits);
      EXPECT_EQ((item.style & WS_VISIBLE) == 0, c.hidden);
      // A width of 0 marks a control that the description does not place. Its position and exact
      // style go unchecked, while its identifier, class, kind, visibility and text are still
      // compared.
      if (c.box.cx > 0) {
        // Where the description places it, with the style bits it gives:
        // a child window, visible unless hidden, with no other window
        // style than a static text's group mark.
        EXPECT_EQ((std::vector<int16_t>{item.x, item.y, item.cx, item.cy}),
                  (std::vector<int16_t>{c.box.x, c.box.y, c.box.cx, c.box.cy}));
        // The low 16 bits of a style belong to the control class and the high 16 to the window
        // manager, so the two halves are checked apart. The low half must equal the kind's bits
        // plus the described ones exactly; an extra bit fails.
        EXPECT_EQ(item.style & 0xFFFF, kind.bits | c.style);
        const DWORD group = std::string(c.kind) == "label" ? WS_GROUP : 0;
        EXPECT_EQ(item.style & 0xFFFF0000, WS_CHILD | (c.hidden ? 0 : WS_VISIBLE) | group);
      }
      // An icon control's title is the number of an icon resource, not text, so it is compared as
      // an ordinal.
      if (std::string(c.kind) == "icon") {
        ASSERT_TRUE(item.title.isOrdinal);
        // An icon of 0 in the table leaves the number open: the control must still name its icon
        // by ordinal, but whichever one it names is accepted.
        if (c.icon) {
          EXPECT_EQ(item.title.ordinal, c.icon);
        }
      } else {
        EXPECT_FALSE(item.title.isOrdinal);
        // A null text in the table stands for an empty title, and a null std::string comparison is
        // avoided that way.
        EXPECT_EQ(item.title.text, c.text ? c.text : "");
      }
    }
  }
}

// Compares the two sets of names in both directions: a template left out of the table fails just
// as one missing from the module does.
TEST_F(TemplatesTest, TheModuleHoldsExactlyTheDescribedTemplates) {
  std::set<std::string> held;
  for (const win32::ResourceInfo& r : win32::listResources(module_)) {
    // The resource listing writes integer types and names as "#" and the number, and RT_DIALOG is
    // type 5.
    if (r.type != u"#5") continue;  // RT_DIALOG
    std::string name = win32::toUtf8(r.name);
    // Takes the "#" off a numeric name, so "#101" becomes "101", the form ResourceName accepts
    // when it goes the other way.
    held.insert(name[0] == '#' ? name.substr(1) : name);
  }
  std::set<std::string> described;
  for (const Template& t : Templates()) described.insert(t.name);
  EXPECT_EQ(held, described);
  // The fixed count catches a template dropped from the module and the table together, which the
  // comparison above would not notice. The set holds distinct names, so describing one twice does
  // not raise it.
  EXPECT_EQ(described.size(), 61u);
}

// The cases that the descriptions call out.
TEST_F(TemplatesTest, HiddenControlsAndSharedIdentifiers) {
  // Returns a copy of the first item with the identifier, because the template it was read from is
  // gone when the lambda returns. The result is empty both for a missing template and for a
  // missing control.
  auto item = [&](const char* name, int32_t id) -> std::optional<win32::ui::DialogItem> {
    const auto t = Read(name);
    if (!t) return std::nullopt;
    for (const auto& i : t->items)
      if (i.id == id) return i;
    return std::nullopt;
  };
  // The same number can mean different controls in different templates: 1173 is a static text on
  // PPG_ACD but a push button on the two log pages. Code that looks a control up by number
  // therefore has to know which page it is on.
  struct Case {
    const char* name;
    int32_t id;
    const char* cls;
    bool hidden;
  } cases[] = {
      {"PPG_SORTINGPATCH", 1535, "sdkcheckbox", true}, {"DLG_BARCODE", 1600, "sdkpushfunc", true},
      {"DLG_BARCODE", 1601, "sdkpushfunc", true},      {"DLG_BARCODE", 1602, "sdkpushfunc", true},
      {"PPG_ACD", 1173, "static", false},              {"PPG_LOG", 1173, "sdkpushfunc", false},
      {"PPG_BASIC_LOG", 1173, "sdkpushfunc", false},  {"PPG_LOG", 1172, "sdkpushfunc", false},
      {"PPG_BASIC_LOG", 1172, "sdkpushfunc", false},  {"PPG_LOG", 1115, "syslistview32", false},
      {"PPG_BASIC_LOG", 1115, "syslistview32", false}, {"DLG_CALIBRATE", 4734, "msctls_progress32", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
    const auto i = item(c.name, c.id);
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(ClassOf(*i), c.cls);
    EXPECT_EQ((i->style & WS_VISIBLE) == 0, c.hidden);
  }
  // The calibration dialog keeps its given layout.
  const auto calibrate = Read("DLG_CALIBRATE");
  ASSERT_TRUE(calibrate.has_value());
  // Each row is x, y, width and height in dialog units, in the order of the template's items, so
  // moving a control within the template fails here even when its box is unchanged.
  const int16_t boxes[][4] = {{4, 8, 24, 8},    {32, 8, 172, 64},  {4, 76, 204, 1},  {4, 84, 24, 8},
                              {32, 84, 172, 20}, {84, 104, 50, 14}, {4, 126, 204, 52}, {12, 136, 188, 24},
                              {33, 162, 144, 10}, {156, 182, 50, 14}};
  ASSERT_EQ(calibrate->items.size(), std::size(boxes));
  for (size_t i = 0; i < std::size(boxes); ++i) {
    const auto& it = calibrate->items[i];
    EXPECT_EQ((std::vector<int16_t>{it.x, it.y, it.cx, it.cy}),
              (std::vector<int16_t>{boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]}))
        << "control " << i;
  }
}

// --- Layout ---------------------------------------------------------------------------

TEST_F(TemplatesTest, ControlsLieInsideAndOverlapOnlyInsideGroupBoxes) {
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    const auto read = Read(t.name);
    ASSERT_TRUE(read.has_value());
    const auto& items = read->items;
    // The class alone does not tell a group box from a push button, since both are "button"; the
    // type in the low four bits decides.
    auto isGroup = [](const win32::ui::DialogItem& i) {
      return ClassOf(i) == "button" && (i.style & 0xF) == BS_GROUPBOX;
    };
    // True when g is a group box and i lies wholly within it; shared edges count as inside. With
    // the calibration boxes, {12, 136, 188, 24} fits in {4, 126, 204, 52}: it ends at 200 and 160,
    // within 208 and 178. A control that only crosses a group's border is not held.
    auto holds = [&](const win32::ui::DialogItem& g, const win32::ui::DialogItem& i) {
      return isGroup(g) && g.x <= i.x && g.y <= i.y && g.x + g.cx >= i.x + i.cx && g.y + g.cy >= i.y + i.cy;
    };
    for (size_t a = 0; a < items.size(); ++a) {
      const auto& i = items[a];
      EXPECT_TRUE(i.x >= 0 && i.y >= 0 && i.x + i.cx <= read->cx && i.y + i.cy <= read->cy)
          << "control " << a << " (" << i.id << ") outside the template";
      EXPECT_TRUE(i.cx > 0 && i.cy > 0) << "control " << a;
      // Starting at a + 1 visits each pair once. Either control of the pair may be the surrounding
      // group, which is why holds() is asked both ways round below.
      for (size_t b = a + 1; b < items.size(); ++b) {
        const auto& j = items[b];
        // The strict comparisons let controls touch: one ending at x = 28 and another starting at
        // 28 do not overlap, because 28 < 28 is false.
        const bool overlap = i.x < j.x + j.cx && j.x < i.x + i.cx && i.y < j.y + j.cy && j.y < i.y + i.cy;
        if (overlap) {
          EXPECT_TRUE(holds(i, j) || holds(j, i)) << "controls " << a << " (" << i.id << ") and " << b << " ("
                                                  << j.id << ") overlap";
        }
      }
    }
  }
}

// The anchors that the page and dialog callbacks move, show, hide or read.
TEST_F(TemplatesTest, ControlsTheCallbacksArrangeExist) {
  // The identifiers are listed per template because the callbacks reach the controls by number.
  // When a control is renumbered or removed in a template, its entry here and the callback code
  // have to change with it.
  const std::map<std::string, std::vector<int32_t>> arranged = {
      {"SETDIALOG", {1281, 1285, 1287, 1584, 1123, 1124, 1125, 1126, 1323, 1324, 1284, 1254, 1, 2}},
      {"IDD_PANEL_LEFT", {1101, 1264, 1265, 1266, 1267, 1268}},
      {"IDD_PANEL_TOP", {1300}},
      {"PPG_IMPRINTER", {1131, 1145, 1147, 1590, 1608, 1146, 1116, 1591, 1149, 1152, 1592, 1593, 1594, 1595, 1596,
                         1597, 1598, 1011, 1599, 1012, 1148, 1150, 1600, 1151, 1125, 1153, 1126, 1154, 1127, 1156,
                         1129, 1601, 1602, 1603, 1604, 1605, 1606, 1607, 1155, 1121, 1316, 1318, 1319}},
      {"PPG_SLEEVE", {1295, 1296, 1001, 1297, 1061, 1118, 1298, 1119}},
      {"PPG_TRANSPORT", {1280, 1286, 1279, 1278, 1318, 1270, 1319, 1320, 1179, 1287, 1271, 1321}},
      {"PPG_ABOUT", {1619, 1620, 1133, 1586}},
      {"PPG_COLORDROPOUT", {1132, 1010, 1622, 1240}},
      {"PPG_FEEDER", {1589, 1285, 1222, 1219, 1221}},
      {"PPG_IMGADDWITHINDEX", {1404, 1518, 1249, 1250, 1251, 1252, 1253, 1254, 1255, 1407, 1359, 1360, 1361, 1362,
                               1363, 1364, 1366, 1408, 1352, 1353, 1354, 1355, 1356, 1357, 1358}},
      {"PPG_SIZE", {1618, 1614, 1115}},
      {"PPG_COLORBACKGROUND", {1236, 1206, 1239, 1208, 1240, 1244, 1210, 1238, 1241, 1207, 1242, 1209, 1243}},
      {"PPG_ACD", {1118, 1187, 1188}},
      {"PPG_LOG", {1115, 1172, 1173}},
      {"PPG_BASIC_LOG", {1115, 1172, 1173}},
  };
  for (const auto& [name, ids] : arranged) {
    SCOPED_TRACE(name);
    const auto read = Read(name);
    ASSERT_TRUE(read.has_value());
    for (int32_t id : ids) {
      EXPECT_TRUE(std::any_of(read->items.begin(), read->items.end(), [&](const auto& i) { return i.id == id; }))
          << "no control " << id;
    }
  }
  // The "Image..." and "Settings..." buttons and the "Properties" group: the
  // start of SETDIALOG moves 1285 to 1281's place, inside the group.
  const auto set = Read("SETDIALOG");
  ASSERT_TRUE(set.has_value());
  auto at = [&](int32_t id) {
    return *std::find_if(set->items.begin(), set->items.end(), [&](const auto& i) { return i.id == id; });
  };
  for (int32_t id : {1281, 1285, 1284}) {
    const auto g = at(1323), i = at(id);
    EXPECT_TRUE(g.x <= i.x && g.y <= i.y && g.x + g.cx >= i.x + i.cx && g.y + g.cy >= i.y + i.cy) << id;
  }
  // The level row of the imprinter page stands above the "Date" group.
  const auto imprinter = Read("PPG_IMPRINTER");
  ASSERT_TRUE(imprinter.has_value());
  auto y = [&](int32_t id) {
    return std::find_if(imprinter->items.begin(), imprinter->items.end(), [&](const auto& i) { return i.id == id; })
        ->y;
  };
  // Dialog coordinates grow downwards, so the smaller y is the higher control.
  EXPECT_LT(y(1131), y(1145));
}

// --- What the templates name --------------------------------------------------------------

// The tag a custom control's window text names, or "" where it names none.
std::string TagOf(const std::string& cls, const std::string& text) {
  // These two classes are left out before any parsing, whatever their text holds. An empty result
  // tells the caller to skip the control.
  if (cls == "sdktimer" || cls == "sdkpreview") return "";
  if (cls == "sdkstatic" && !text.empty() && text[0] == '#') return "";
  std::string t = text;
  if (cls == "sdkpushfunc" || cls == "sdkpushdlg") {
    // function or template, caption, [flag,] enabling tag
    std::vector<std::string> parts;
    size_t from = 0;
    // Splits at each comma and keeps empty pieces, so the position of a piece stays meaningful.
    // The loop leaves from at the start of the last piece, which has no comma after it and is
    // added separately; a text without commas gives one piece.
    for (size_t comma; (comma = t.find(',', from)) != std::string::npos; from = comma + 1)
      parts.push_back(t.substr(from, comma - from));
    parts.push_back(t.substr(from));
    // The optional flag shifts the tag by one place: "Func,Caption,Tag" has it at index 2, while a
    // template button's "Dlg,Caption,Flag,Tag" has it at index 3. A text with too few pieces names
    // no tag.
    const size_t at = cls == "sdkpushfunc" ? 2 : 3;
    return parts.size() > at ? parts[at] : "";
  }
  if (!t.empty() && t[0] == '%') {
    // "%<number>%<tag>%<number>"
    const size_t second = t.find('%', 1);
    // For "%12%Units%34" the second percent sign is at index 3, leaving "Units%34", and the cut
    // below gives "Units". With no second sign the text still starts with "%", so the same cut
    // leaves an empty string and no tag.
    t = second == std::string::npos ? t : t.substr(second + 1);
  }
  return t.substr(0, t.find_first_of(",<?%"));
}

// The kit's own tags that the driver base looks up by name.
std::set<std::string> KitTags() {
  // Collects the names by scanning a source file as text, so the result depends on how its lines
  // are written. A file that cannot be opened is reported as a failure and gives an empty set.
  std::set<std::string> tags;
  std::ifstream in(SDK_CACHED_TAGS);
  EXPECT_TRUE(in) << SDK_CACHED_TAGS;
  std::string line;
  while (std::getline(in, line)) {
    // The macro has to start in the first column; an indented use, a comment or its #define is
    // passed over.
    const size_t open = line.find("SDK_CACHED_TAG(");
    // The name lies between the first two quotes of the line. In a line starting
    // SDK_CACHED_TAG("Units" they are at 15 and 21, so the 5 characters from 16 are taken. Without
    // any quote, first + 1 wraps round to 0, the second search fails as well, and the check below
    // drops the line.
    const size_t first = line.find('"'), last = line.find('"', first + 1);
    if (open == 0 && first != std::string::npos && last != std::string::npos)
      tags.insert(line.substr(first + 1, last - first - 1));
  }
  return tags;
}

// The network manager's tags that drvcore's driver object declares after
// its catalogue (drvcore/driver.h: NetworkTagC<class> m_<name>{this,
// "<name>"}, and the labels NetworkLabelC m_<name>{this, "<name>", ...}).
std::set<std::string> DriverNetworkTags() {
  // Reads declarations line by line, so the type, "{this, " and the quoted name must stand on one
  // line to be found. For labels only the first quoted text counts, which is the name; later
  // arguments are ignored.
  std::set<std::string> tags;
  std::ifstream in(DRVCORE_DRIVER_H);
  EXPECT_TRUE(in) << DRVCORE_DRIVER_H;
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(' ');
    // The test for npos comes first because compare() throws when its start is past the end, as it
    // would be for a blank line. The counts 12 and 14 are the lengths of the two literals and must
    // change with them.
    const bool member = start != std::string::npos && (line.compare(start, 12, "NetworkTagC<") == 0 ||
                                                       line.compare(start, 14, "NetworkLabelC ") == 0);
    const size_t first = line.find('"'), last = line.find('"', first + 1);
    if (member && line.find("{this, ") != std::string::npos && first != std::string::npos &&
        last != std::string::npos)
      tags.insert(line.substr(first + 1, last - first - 1));
  }
  return tags;
}

// Every tag a custom control names is a tag of drvcore's catalogue or one of
// the kit's own, except the tags below: the templates name them, but no tag
// of that name exists yet. They stand on templates that no page list shows
// (the barcode, stacking and level imprinter pages, the barcode sorting
// dialogs and the toolbar) or on the kit's network dialogs.
TEST_F(TemplatesTest, TagsNamedByControlsAreTagsOfTheCatalogue) {
  const CatalogueFile catalogue = ReadCatalogue(DRVCORE_CATALOGUE);
  std::set<std::string> tags = KitTags();
  // Probes one known name, so a kit file that opens but no longer has the expected line format is
  // noticed here.
  EXPECT_TRUE(tags.count("NetworkAddServerType"));
  // The tags drvcore registers beside its catalogue: the network manager's.
  const std::set<std::string> beside = DriverNetworkTags();
  // The exact count changes with each network tag added to or removed from the driver header, and
  // a declaration the line scan cannot read shows up as a shortfall.
  EXPECT_EQ(beside.size(), 18u);
  EXPECT_TRUE(beside.count("NetworkSharedSelected"));
  EXPECT_TRUE(beside.count("NetworkIPText"));
  tags.insert(beside.begin(), beside.end());
  for (const CatalogueRow& row : catalogue.tags) tags.insert(row.name);
  const std::map<std::string, std::set<std::string>> notYetTags = {
      {"PPG_BARCODE", {"UIBarCode", "BCNumber"}},
      {"PPG_STACKING", {"DualStackEnable", "DualStackingStackUI", "DualStackPatchList", "DualStackLenMode",
                        "DualStackLenInch1", "DualStackLenInch2", "CDSUnits", "DualStackMF"}},
      {"PPG_STACKING1", {"DualStackEnable", "DualStackingStack", "DualStackLenMode", "DualStackLenInch1",
                         "DualStackLenInch2", "DualStackMF", "DualStackPatchList"}},
      {"PPG_IMPRINTER_LEVEL", {"UIImprinterCounterDigits", "ImprinterHiRes", "UIImprinterOrientation"}},
      {"PPG_SORTINGBARCODE", {"SortingBarcodeRulesOn", "BarcodeRuleAddButtonEnabled", "SortingBarcodeRulesEnabled",
                              "SortingBarcodeSearchEnabled"}},
      {"DLG_BARCODE", {"SortingBarcodeHelpButton", "CriteriaAddButtonEnabled", "SortingBarcodeDestinationUI",
                       "SortingBarcodeSheetsUI", "SortingBarcodeSheetsNumberUI", "SortingBarcodeSheetsDestinationUI"}},
      {"DLG_CRITERIA",
       {"SortingCriteriaBarcodeUI", "SortingCriteriaSearchSideUI", "SortingCriteriaSearchOrientationUI",
        "SortingCriteriaSearchAreaUI", "SortingCriteriaSearchLocationUI", "SortingCriteriaSearchOriginXUI",
        "SortingCriteriaSearchOriginYUI", "SortingCriteriaSearchSizeWUI", "SortingCriteriaSearchSizeHUI",
        "SortingCriteriaDataContainsUI", "SortingCriteriaDataComparisonUI", "SortingCriteriaDataComparisonTUI",
        "SortingCriteriaNumberValuesUI", "SortingCriteriaDataValuesUI", "SortingCriteriaDataLengthUI",
        "SortingCriteriaDataLength1UI", "SortingCriteriaDataLength2UI", "SortingCriteriaHelpButton"}},
      {"TOP_TOOLBAR", {"PresetPanelLabel"}},
  };
  // An entry is created only when a tag is missing, so templates without one do not appear. The
  // comparison at the end is exact: once a listed tag comes to exist, or its control goes, its
  // name has to leave notYetTags too.
  std::map<std::string, std::set<std::string>> missing;
  size_t named = 0;
  for (const Template& t : Templates()) {
    for (const Control& c : t.controls) {
      const std::string cls = Expected(c).cls;
      // rfind with position 0 is a test for the prefix. Built-in controls are skipped because
      // their text is a caption, not a tag.
      if (cls.rfind("sdk", 0) != 0 || !c.text) continue;
      const std::string tag = TagOf(cls, c.text);
      if (tag.empty()) continue;
      ++named;
      if (!tags.count(tag)) missing[t.name].insert(tag);
    }
  }
  EXPECT_EQ(missing, notYetTags);
  // Counts controls, not distinct tags, and guards against a change in TagOf that quietly skips
  // most of them.
  EXPECT_GT(named, 500u);
}

TEST_F(TemplatesTest, PushControlsNameExportsAndTemplates) {
  // Named by the templates, never exported: their buttons stay without action.
  const std::set<std::string> notExported = {
      "AddBarcodeRulesFunc", "EditBarcodeRulesFunc", "DeleteBarcodeRulesFunc", "MoveUpFunc",
      "MoveDownFunc",        "AddCriteriaFunc",      "EditCriteriaFunc",       "DeleteCriteriaFunc"};
  // Exported by features of drvcore not built yet, with the feature.
  const std::map<std::string, const char*> later = {
      {"UjoLogFunc", "log package save"},
      {"PopAboutDialog", "about dialog"},
      {"ConfigureImage", "preset configuration dialog"},
      {"ConfigureSettings", "preset configuration dialog"},
      {"ConfigureDevice", "preset configuration dialog"},
      {"ConfigureDigitalStamp", "preset configuration dialog"},
      {"ConfigureSorting", "preset configuration dialog"},
      {"SDKProfileNewFunc", "the kit's preset dialogs"},
      {"SDKProfileDeleteFunc", "the kit's preset dialogs"},
      {"SDKProfileImportFunc", "the kit's preset dialogs"},
      {"SDKDefaultFunc", "the kit's dialog functions"},
  };
  size_t functions = 0, dialogs = 0;
  for (const Template& t : Templates()) {
    for (const Control& c : t.controls) {
      const std::string cls = Expected(c).cls;
      if (!c.text) continue;
      const std::string text = c.text;
      const std::string first = text.substr(0, text.find(','));
      if (cls == "sdkpushfunc") {
        ++functions;
        // Export names are matched with their case, so a function exported under another spelling
        // counts as absent and has to be in one of the two lists.
        const bool exported = GetProcAddress(module_, first.c_str()) != nullptr;
        EXPECT_TRUE(exported || notExported.count(first) || later.count(first))
            << t.name << " " << c.id << " calls " << first;
      } else if (cls == "sdkpushdlg") {
        ++dialogs;
        // A template opened by a button must be both in the module and in the table, so that it
        // also gets the checks of the other tests.
        EXPECT_TRUE(Read(first).has_value()) << t.name << " " << c.id << " opens " << first;
        EXPECT_NE(Find(first), nullptr) << first;
      }
    }
  }
  EXPECT_EQ(dialogs, 4u) << "AREADIALOG twice, DLG_SHARESCANNER, DLG_ADDNETWORKSCANNER";
  // Counts the buttons whether or not their function is exported; adding or removing one in any
  // template means changing this number.
  EXPECT_EQ(functions, 41u);
  // The network scanner pages' and dialogs' callbacks, which the kit's
  // binders find by their plain names.
  for (const char* name : {"DLG_ADDNETWORKSCANNER_exit", "DLG_SHARESCANNER_exit", "PPG_SCANNETWORK_start",
                           "PPG_SCANNETWORK_exit", "PPG_SCANNETWORK_exitcancel", "PPG_SCANNETWORK_activate",
                           "PPG_SCANNETWORK_killactive", "SDKDeleteNetDevice", "SDKEditNetDevice",
                           "SDKStopSharingNetDevice", "SDKVerifyNetDevice"})
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
}

// --- Creating and painting ------------------------------------------------------------

INT_PTR AcceptInit(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

TEST_F(TemplatesTest, EachTemplateIsCreatedAndPainted) {
  // The common controls (list views, progress bars), and a placeholder
  // window class for each custom control class that nothing registered in
  // this process.
  InitCommonControls();
  std::set<std::string> classes;
  // The prefix is tested on the kind as the table writes it, in capitals, and only then
  // lowercased. The set registers each class once however many controls use it.
  for (const Template& t : Templates())
    for (const Control& c : t.controls)
      if (std::string(c.kind).rfind("SDK", 0) == 0) classes.insert(Lower(c.kind));
  for (const std::string& cls : classes) {
    WNDCLASSA existing{};
    // Registering a name that already exists fails, and the fatal check below would end the test,
    // so classes already known to the process are kept as they are.
    if (GetClassInfoA(nullptr, cls.c_str(), &existing)) continue;
    WNDCLASSA wc{};
    wc.lpfnWndProc = StandIn;
    wc.lpszClassName = cls.c_str();
    ASSERT_TRUE(RegisterClassA(&wc)) << cls;
  }
  WNDCLASSA host{};
  host.lpfnWndProc = DefWindowProcA;
  host.lpszClassName = "DrvcoreTemplateHost";
  // The result is not tested here; if the class is unavailable, creating the parent window fails
  // and the check after it reports that.
  RegisterClassA(&host);
  HWND parent = CreateWindowExA(0, "DrvcoreTemplateHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 900, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const std::filesystem::path folder = std::filesystem::path(DRVCORE_PICTURES);
  std::filesystem::create_directories(folder);
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    // Pages and panels are WS_CHILD windows, which cannot be created without a parent. Popups and
    // dialogs are created without an owner.
    const bool child = t.style == Style::kPage || t.style == Style::kPanel;
    HWND dialog = CreateDialogParamA(module_, ResourceName(t.name), child ? parent : nullptr, AcceptInit, 0);
    ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
    // Every control of the template is a window of the dialog.
    for (const Control& c : t.controls) {
      // An identifier of -1 is shared by controls that nobody looks up, and GetDlgItem would only
      // ever find the first of them, so it would prove nothing about the rest.
      if (c.id != -1) {
        EXPECT_NE(GetDlgItem(dialog, c.id), nullptr) << c.id;
      }
    }
    ShowWindow(dialog, SW_SHOW);
    const std::filesystem::path png = folder / (std::string(t.name) + ".png");
    EXPECT_TRUE(win32::ui::saveWindowPicture(dialog, png.string()));
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    // Destroyed before the next round, so no more than one template's window lies on the parent
    // when a picture is taken.
    DestroyWindow(dialog);
  }
  DestroyWindow(parent);
}

// --- Strings, version record and images ---------------------------------------------------

TEST_F(TemplatesTest, StringsOfTheTemplates) {
  const std::map<UINT, std::string> strings = {
      {128, "drvcore Version 1.5.12512.17001"}, {1172, "Copy the log to the clipboard"},
      {1173, "Save the log to a text file"},     {1267, "Save Preset..."},
      {1268, "Delete Preset"},                   {1269, "Import Preset"},
      // The calibration's status line.
      {507, "Scanner lamps are warming up. Please wait..."},
      {508, "Warming up from energy star. Please wait..."},
      {511, "An error occurred during the calibration routine."},
      {512, "Calibration complete."},
      {514, "Warming up lamps for calibration. Please wait..."}};
  char text[256];
  for (const auto& [id, expected] : strings) {
    // LoadStringA returns the number of characters copied, 0 when the string is missing. It cuts
    // off what does not fit, so an expected text has to stay below 256 characters.
    ASSERT_GT(LoadStringA(module_, id, text, sizeof text), 0) << id;
    EXPECT_EQ(std::string(text), expected);
  }
  // The product name and the legal notice are ours: present, not empty.
  EXPECT_GT(LoadStringA(module_, 129, text, sizeof text), 0);
  EXPECT_GT(LoadStringA(module_, 130, text, sizeof text), 0);
}

// The version is held in three places that have to change together: string 128, the ProductVersion
// text and the binary fixed record. The first is checked in the strings test, the other two here.
TEST_F(TemplatesTest, VersionRecordMatchesTheVersionLine) {
  char path[1024] = {};
  ASSERT_GT(GetModuleFileNameA(module_, path, sizeof path), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  // The block name 040904B0 is the language and code page in hexadecimal: 0409 for US English and
  // 04B0, or 1200, for Unicode. The value returned points into block, which therefore has to
  // outlive it.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "1, 5, 12512, 17001");
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  VS_FIXEDFILEINFO info;
  // Copied out because the record lies somewhere inside a plain byte buffer; the copy can be read
  // without relying on the buffer's alignment.
  std::memcpy(&info, value, sizeof info);
  // Each half packs two 16-bit numbers, the first in the high word: 1 and 5 give 0x00010005. No
  // part of the version can therefore go above 65535.
  EXPECT_EQ(info.dwProductVersionMS, (1u << 16) | 5u);
  EXPECT_EQ(info.dwProductVersionLS, (12512u << 16) | 17001u);
}

// drvcore's own images and those of its image library, which drvcore loads
// from the Windows folder's "vyxhome\varnu\imgpack.dll".
TEST_F(TemplatesTest, ImagesTheTemplatesName) {
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  const std::string imgpackPath = std::string(windows) + "\\vyxhome\\varnu\\imgpack.dll";
  // Loaded as data only: its resources can be read, but its entry point is not run and its
  // functions cannot be called through this handle.
  HMODULE imgpack = LoadLibraryExA(imgpackPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(imgpack, nullptr) << imgpackPath << " error " << GetLastError();
  for (const char* name : {"PANELA", "PANELB", "PANELC", "PANELD", "PANELE", "PANELF", "PANELG", "PANELH", "PANELI",
                           "PANELJ", "PANELK", "MONITOR", "ORIENT", "IMPROT"}) {
    SCOPED_TRACE(name);
    const std::string prefixed = std::string("UJO_") + name;
    EXPECT_NE(FindResourceA(imgpack, prefixed.c_str(), RT_BITMAP), nullptr);
    // Finding the resource shows only that the name exists; loading it shows that the data really
    // is a usable bitmap. The handle is the caller's and is deleted below.
    HANDLE bitmap = LoadImageA(imgpack, prefixed.c_str(), IMAGE_BITMAP, 0, 0, 0);
    EXPECT_NE(bitmap, nullptr);
    if (bitmap) DeleteObject(static_cast<HGDIOBJ>(bitmap));
    EXPECT_EQ(FindResourceA(module_, name, RT_BITMAP), nullptr) << "kept once, in imgpack";
  }
  for (const char* name : {"IDB_SAVE", "IDB_COPY", "IDB_SPEAKER", "IDB_UP", "IDB_DOWN", "IDB_PRESETDELETE",
                           "IDB_PRESETIMPORT"}) {
    EXPECT_NE(FindResourceA(module_, name, RT_BITMAP), nullptr) << name;
  }
  // An icon number names a group, which in turn refers to the single images, so the search is for
  // RT_GROUP_ICON and not RT_ICON.
  for (int icon : {116, 117, 118}) {
    EXPECT_NE(FindResourceA(module_, MAKEINTRESOURCEA(icon), RT_GROUP_ICON), nullptr) << icon;
  }
  // Every image a template names is in drvcore or in the image library.
  for (const Template& t : Templates()) {
    for (const Control& c : t.controls) {
      if (!c.text) continue;
      const std::string cls = Lower(c.kind), text = c.text;
      std::string image;
      // Takes what follows the first comma. Without a comma, npos + 1 wraps to 0 and the whole
      // text is the image name.
      if (cls == "sdkicon" || cls == "sdkimagelist") image = text.substr(text.find(',') + 1);
      if (cls == "sdkpushfunc") {
        const size_t comma = text.find(',');
        // The second piece of the text is either an image or a caption. In "Func,IDB_SAVE,Tag" the
        // commas are at 4 and 13, so 8 characters from 5 give "IDB_SAVE". A piece without the IDB_
        // prefix is a caption and is cleared.
        image = text.substr(comma + 1, text.find(',', comma + 1) - comma - 1);
        if (image.rfind("IDB_", 0) != 0) image.clear();
      }
      // Cuts off anything from a "<" on. Controls of other classes arrive here with an empty name
      // and are skipped by the next check.
      image = image.substr(0, image.find('<'));
      if (image.empty() || image == "HELP") continue;
      // The same image name is looked up as it stands in drvcore and with the UJO_ prefix in the
      // library; one of the two is enough.
      const bool found = FindResourceA(module_, image.c_str(), RT_BITMAP) ||
                         FindResourceA(imgpack, ("UJO_" + image).c_str(), RT_BITMAP);
      EXPECT_TRUE(found) << t.name << " " << c.id << " names " << image;
    }
  }
  // Released only now because the loop above still searches the library through this handle.
  FreeLibrary(imgpack);
}

// A push-func button that names one of the module's images shows it: the
// template gives it BS_BITMAP (without it the button shows the name).
TEST_F(TemplatesTest, ButtonsNamingAnImageShowIt) {
  size_t buttons = 0;
  for (const Template& t : Templates()) {
    const auto read = Read(t.name);
    ASSERT_TRUE(read.has_value()) << t.name;
    for (const auto& item : read->items) {
      // Custom classes are stored by name, so an item with an ordinal class cannot be one of these
      // buttons.
      if (item.cls.isOrdinal || Lower(item.cls.text) != "sdkpushfunc") continue;
      const std::string text = item.title.text;
      const size_t comma = text.find(',');
      // The comma test has to come first. A comma at the very end is fine: compare() may start
      // exactly at the end and then finds an empty text that does not match.
      if (comma == std::string::npos || text.compare(comma + 1, 4, "IDB_") != 0) continue;
      ++buttons;
      EXPECT_TRUE(item.style & BS_BITMAP) << t.name << " " << item.id << " " << text;
    }
  }
  // A lower bound, so further image buttons need no change here, while a loop that matches none
  // cannot pass unnoticed.
  EXPECT_GE(buttons, 7u) << "the preset buttons and the log pages' save and copy";
}

}  // namespace
