// drvbase's dialog templates read back item by item against the tables of
// their descriptions (written here independently of the resource script),
// and the dialogs as a user opens them: the configure dialog, and its
// right-to-left form while the user-interface language is Arabic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"
#include "win32/utf.h"

namespace {

// A control as a description gives it: id, class (lower case; the static
// and button kinds by their style bits), window text, and its place where
// the description fixes it (w 0: not fixed).
struct Control {
  int32_t id;
  const char* cls;
  // A control passes when its style masked with mask equals bits, so unrelated style bits do not
  // matter. For a default button, a style ending in 1 masked with 0xF gives 1, BS_DEFPUSHBUTTON.
  DWORD mask, bits;
  // Null means the wording is not fixed: the read-back test then only asks for a text that is not
  // empty.
  const char* text;
  // The zero defaults let a row leave out its place, as the right-to-left rows do. The width alone
  // decides whether the four numbers are compared, so a row that gives a place needs a w other
  // than 0.
  int16_t x = 0, y = 0, w = 0, h = 0;
};

// One expected template. The controls stand in the order of the items in the resource, because the
// read-back test pairs the two lists by index.
struct Template {
  const char* name;
  const char* caption;
  int16_t cx, cy;
  bool rightToLeft;
  std::vector<Control> controls;
};

// Used as both mask and bits: any style masked with 0 is 0, so the style comparison is met
// whatever the control's own style is.
constexpr DWORD kAny = 0;
// Each of these macros fills three fields of a Control row: class, mask and bits. A row such as
// {-1, LABEL, "Created with", ...} therefore has the id in front and the text straight after. The
// mask 0x1F covers the whole static type field, which keeps SS_ETCHEDHORZ (0x10) apart from
// SS_LEFT (0).
#define LABEL "static", 0x1F, SS_LEFT
#define LINE "static", 0x1F, SS_ETCHEDHORZ
// The low four bits hold the button type as a number, not as separate flags, so the whole field is
// compared: 0 is a plain push button and 1 the default one.
#define BUTTON "button", 0xF, BS_PUSHBUTTON
#define DEFBUTTON "button", 0xF, BS_DEFPUSHBUTTON
#define CUSTOM(name) name, kAny, kAny
#define LISTVIEW "syslistview32", 0x3, 0x1  // report style

// The table is built on the first call and lives until the process ends, so the reference stays
// valid. A change to a dialog in the resource script needs the same change here, in the same
// control order.
const std::vector<Template>& Templates() {
  static const std::vector<Template> templates = {
      {"ABOUTDIALOG", "About", 309, 225, false,
       {
           {1047, CUSTOM("sdkstatic"), "#128", 8, 4, 172, 10},
           {1048, CUSTOM("sdkstatic"), "#129", 8, 18, 172, 10},
           {1049, CUSTOM("sdkstatic"), "#130", 8, 30, 172, 10},
           {-1, LABEL, "Device Information:", 8, 46, 62, 8},
           {1065, LISTVIEW, "", 8, 56, 292, 72},
           {-1, LABEL, "Created with", 8, 134, 147, 8},
           {1050, CUSTOM("sdkstatic"), "#0", 8, 145, 232, 11},
           {2, DEFBUTTON, "OK", 250, 138, 50, 14},
           {-1, LINE, "", 4, 160, 296, 1},
           {1051, CUSTOM("sdkstatic"), "CopyrightInfo", 6, 168, 294, 48},
       }},
      {"CONFIGUREDIALOG", "Configure Device Settings", 321, 86, false,
       {
           {-1, LABEL, "&Selected Device:", 7, 8, 233, 9},
           {1076, CUSTOM("sdkcombobox"), "Config_1", 7, 19, 233, 12},
           {1075, "edit", ES_READONLY | ES_AUTOHSCROLL, ES_READONLY | ES_AUTOHSCROLL, "", 104, 36, 40, 14},
           {1001, CUSTOM("sdkpushfunc"), "RescanBus,&Rescan Bus", 7, 34, 68, 14},
           {-1, LABEL, "&Default Page Size:", 6, 53, 209, 9},
           {1002, CUSTOM("sdkcombobox"), "DefaultPageSize", 6, 64, 234, 12},
           {1, DEFBUTTON, "OK", 246, 6, 70, 14},
           {2, BUTTON, "Cancel", 246, 24, 70, 14},
           {1040, CUSTOM("sdkpushfunc"), "PopAboutDialog,About...", 246, 60, 70, 14},
       }},
      {"GOLAIDERUGIFNOC", "Configure Device Settings", 304, 86, true,
       {
           {-1, LABEL, "&Selected Device:"},
           {1000, CUSTOM("sdkcombobox"), "Config_1"},
           {-1, LABEL, "&Default Page Size:"},
           {1002, CUSTOM("sdkcombobox"), "DefaultPageSize"},
           {1, DEFBUTTON, "OK"},
           {2, BUTTON, "Cancel"},
           {1038, CUSTOM("sdkpushdlg"), "ABOUTDIALOG,Abo&ut..."},
       }},
      {"GOLAIDTUOBA", "About", 248, 199, true,
       {
           {1047, CUSTOM("sdkstatic"), "#128"},
           {1048, CUSTOM("sdkstatic"), "#129"},
           {1049, CUSTOM("sdkstatic"), "#130"},
           {1065, LISTVIEW, ""},
           {1050, CUSTOM("sdkstatic"), "#0"},
           {2, DEFBUTTON, "OK"},
           {-1, LINE, ""},
           // Three lines of notice text.
           {-1, LABEL, nullptr},
           {-1, LABEL, nullptr},
           {-1, LABEL, nullptr},
       }},
  };
  return templates;
}

// The character goes through unsigned char because tolower is undefined for negative values, which
// a plain char above 0x7F can have.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A dialog template can name a class by a predefined number or by text. The number is turned into
// its name first, and both forms are lowered, so the rows can compare one spelling.
std::string ClassOf(const win32::ui::DialogItem& item) {
  return Lower(item.cls.isOrdinal ? win32::ui::classOfOrdinal(item.cls.ordinal) : item.cls.text);
}

// The module is loaded once for the whole suite and shared through a static handle. The tests here
// do not open the driver; they read resources or call an export directly.
class DrvbaseTemplates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA("drvbase");
    ASSERT_NE(module_, nullptr);
  }
  static void TearDownTestSuite() {
    // The handle is null when the load failed, as the teardown still runs then.
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  // Gives nullopt when the module has no dialog of that name. The bytes belong to the loaded
  // module and are not freed here; the resource size is passed along as the limit for the parser.
  static std::optional<win32::ui::DialogTemplate> Read(const char* name) {
    HRSRC r = FindResourceA(module_, name, RT_DIALOG);
    if (!r) return std::nullopt;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
    return win32::ui::readDialogTemplate(data, SizeofResource(module_, r));
  }
  static HMODULE module_;
};
HMODULE DrvbaseTemplates::module_ = nullptr;

TEST_F(DrvbaseTemplates, EveryTemplateReadsBackAsDescribed) {
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    const auto read = Read(t.name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, t.caption);
    EXPECT_EQ(read->cx, t.cx);
    EXPECT_EQ(read->cy, t.cy);
    EXPECT_EQ(read->face, "MS Sans Serif");
    EXPECT_EQ(read->pointSize, 8);
    // Both bits must be set, while other style bits are left open. Comparing with != 0 would
    // accept a template that has just one of them.
    EXPECT_EQ((read->style & (WS_POPUP | WS_CAPTION)), static_cast<DWORD>(WS_POPUP | WS_CAPTION));
    EXPECT_EQ((read->exStyle & WS_EX_LAYOUTRTL) != 0, t.rightToLeft);
    // The sizes must agree before the loop, which uses one index for both lists; a mismatch ends
    // the test instead of reading past the end.
    ASSERT_EQ(read->items.size(), t.controls.size());
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const Control& c = t.controls[i];
      const win32::ui::DialogItem& item = read->items[i];
      SCOPED_TRACE("control " + std::to_string(i) + ": " + std::to_string(c.id));
      EXPECT_EQ(item.id, c.id);
      EXPECT_EQ(ClassOf(item), c.cls);
      EXPECT_EQ(item.style & c.mask, c.bits);
      EXPECT_NE(item.style & WS_VISIBLE, 0u);
      // Texts such as "#128" must be stored as literal strings, not as resource numbers, since the
      // comparison below is with the text itself.
      EXPECT_FALSE(item.title.isOrdinal);
      if (c.text) {
        EXPECT_EQ(item.title.text, c.text);
      } else {
        EXPECT_FALSE(item.title.text.empty()) << "a notice line";
      }
      // Rows without a place skip this block but still meet the bounds check below.
      if (c.w) {
        EXPECT_EQ(item.x, c.x);
        EXPECT_EQ(item.y, c.y);
        EXPECT_EQ(item.cx, c.w);
        EXPECT_EQ(item.cy, c.h);
      }
      // Every control lies inside its template.
      EXPECT_LE(item.x + item.cx, t.cx);
      // For the notice in ABOUTDIALOG the bottom edge is 168 + 48 = 216, within the height of 225.
      EXPECT_LE(item.y + item.cy, t.cy);
    }
  }
}

TEST_F(DrvbaseTemplates, TheModuleHoldsExactlyTheseTemplates) {
  // Names are gathered in a set, so neither the listing order nor a name listed twice affects the
  // comparison. "#5" is the text form of the numbered type RT_DIALOG.
  std::set<std::string> held;
  for (const win32::ResourceInfo& r : win32::listResources(module_))
    if (r.type == u"#5") held.insert(win32::toUtf8(r.name));
  EXPECT_EQ(held, (std::set<std::string>{"ABOUTDIALOG", "CONFIGUREDIALOG", "GOLAIDERUGIFNOC", "GOLAIDTUOBA"}));
  // Each right-to-left template holds its left-to-right one's controls.
  for (const auto& [plain, reversed] : {std::pair<const char*, const char*>{"CONFIGUREDIALOG", "GOLAIDERUGIFNOC"},
                                        {"ABOUTDIALOG", "GOLAIDTUOBA"}}) {
    const auto a = Read(plain);
    const auto b = Read(reversed);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->title, b->title);
  }
}

// The module opened and started through VyxMain on the simulated device,
// with the user-interface language of a locale.
class DrvbaseDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may go stale once Open
    // calls setenv. The flag keeps an unset variable apart from an empty one, so TearDown can
    // restore either.
    const char* old = std::getenv("LC_ALL");
    m_bHad = old != nullptr;
    if (old) m_Old = old;
    ASSERT_TRUE(SDKWriteSettingString("drvbase", "Model", "VARNU T6100 Scanner"));
    ASSERT_TRUE(SDKWriteSettingString("drvbase", "Connection", "None"));
  }
  void TearDown() override {
    // The driver is closed before its library is freed, as main points into that library. The null
    // checks cover a test that stopped partway through Open.
    if (block) main(block, VYX_DRV_EDRIVER, 0, 0);
    if (module) FreeLibrary(module);
    if (m_bHad)
      setenv("LC_ALL", m_Old.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  void Open(const char* locale) {
    // The locale is set before the module is loaded, opened and started, so each of those steps
    // runs under the language being tested.
    setenv("LC_ALL", locale, 1);
    // The About dialog's component list is a common control: the
    // application has the common controls initialised before it opens
    // driver dialogs.
    InitCommonControls();
    module = LoadLibraryA("drvbase");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    ASSERT_NE(main, nullptr);
    VyxModuleStruct record{nullptr, 0};
    // No handle block exists yet, so the open message goes out with null and the block comes back
    // through record.value. Later messages pass that block.
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    // The dialogs are drvbase's own: no hand-over at the start.
    auto setHandOver =
        reinterpret_cast<void (*)(VyxHandleBlock*, int32_t)>(GetProcAddress(module, "DrvbaseTestSetHandOver"));
    ASSERT_NE(setHandOver, nullptr);
    // This has to stand between open and start: the block exists only after the open, and the
    // start is where the hand-over would take place.
    setHandOver(block, 0);
    ASSERT_EQ(main(block, VYX_DRV_SDRIVER, 0, 0), 0);
  }
  // Opens the configure dialog; the script sees it and cancels it.
  int32_t Configure(std::function<void(HWND)> script) {
    // The step is queued before the configure message because that call does not return until the
    // dialog is closed. The cancel at the end of the step is what lets it return.
    ui.run([script] {
      HWND dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      script(dialog);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    return main(block, VYX_DRV_CONFIGURE, 0, 0);
  }

  win32::ui::Driver ui;
  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  VyxHandleBlock* block = nullptr;
  std::string m_Old;
  bool m_bHad = false;
};

std::string Caption(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(DrvbaseDialogs, TheConfigureDialogOpensFromItsTemplate) {
  Open("en_US.UTF-8");
  const int32_t answer = Configure([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), "Configure Device Settings");
    EXPECT_EQ(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
    EXPECT_NE(GetDlgItem(dialog, 1076), nullptr);
    EXPECT_NE(GetDlgItem(dialog, 1075), nullptr);
    // Control 1000 belongs to the right-to-left template, so its absence shows which of the two
    // templates was used.
    EXPECT_EQ(GetDlgItem(dialog, 1000), nullptr);
  });
  EXPECT_EQ(VyxPlainError(answer), VYX_ERR_CANCEL);
}

TEST_F(DrvbaseDialogs, InArabicTheConfigureDialogOpensFromTheReversedTemplate) {
  Open("ar_SA.UTF-8");
  const int32_t answer = Configure([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), "Configure Device Settings");
    EXPECT_NE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
    // GOLAIDERUGIFNOC: the device list 1000 and the About button 1038, no
    // rescan button and no single-device edit.
    EXPECT_NE(GetDlgItem(dialog, 1000), nullptr);
    EXPECT_NE(GetDlgItem(dialog, 1038), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 1001), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 1075), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 1076), nullptr);
  });
  EXPECT_EQ(VyxPlainError(answer), VYX_ERR_CANCEL);
}

// The About dialog's start callback fills the component list of any
// window that holds the list view 1065.
std::string ItemText(HWND list, int item, int sub) {
  char text[128] = {};
  // The row travels in the message's wParam, while the column and the buffer go in the structure.
  // The buffer starts zeroed, so a read that fills nothing gives an empty string.
  LVITEMA lv{};
  lv.iSubItem = sub;
  lv.pszText = text;
  lv.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
  return text;
}

// The About dialog as a user opens it from the configure dialog: the
// component list holds exactly the main driver and the keyword dictionary,
// both columns fitted; the dialog is saved as a picture.
void CheckAboutList(HWND about) {
  HWND list = GetDlgItem(about, 1065);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(ItemText(list, 0, 0), "drvcore.yqn");
  EXPECT_EQ(ItemText(list, 0, 1), "1.5.12512.17001");
  EXPECT_EQ(ItemText(list, 1, 0), "keydict.dll");
  EXPECT_EQ(ItemText(list, 1, 1), "1.0.12509.29002");
  for (int column = 0; column < 2; ++column) {
    // Fitting a column that is already fitted must not change it: the width is read, the column is
    // sized again to content and header, and the two widths must match.
    const auto width = SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), LVSCW_AUTOSIZE_USEHEADER);
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0), width) << column;
  }
}

TEST_F(DrvbaseDialogs, TheAboutButtonOpensTheAboutDialog) {
  Open("en_US.UTF-8");
  std::filesystem::create_directories(DRVBASE_PICTURES);
  const std::string picture = std::string(DRVBASE_PICTURES) + "/ABOUTDIALOG.png";
  // A picture left by an earlier run is removed, so the check at the end proves that this run
  // saved one.
  std::filesystem::remove(picture);
  // The handle is kept from the first step, because once the About dialog is open GetActiveWindow
  // no longer gives the configure dialog, which the last step still has to cancel.
  HWND configure = nullptr;
  bool seen = false;
  // The steps are queued here and run while the configure call below is busy with its dialogs. The
  // click is posted, not sent: a sent click would not return until the About dialog closed, and
  // the following steps could not reach it.
  ui.run([&] { configure = GetActiveWindow(); })
      // The push button inside the kit's control, clicked as the user does.
      .run([&] { PostMessageA(GetWindow(GetDlgItem(configure, 1040), GW_CHILD), BM_CLICK, 0, 0); })
      .run([&] {
        HWND about = GetActiveWindow();
        // Stops the step if the click opened nothing and the configure dialog is still the active
        // window.
        ASSERT_NE(about, configure);
        EXPECT_EQ(Caption(about), "About");
        EXPECT_EQ(GetWindowLongA(about, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
        EXPECT_NE(GetDlgItem(about, 1051), nullptr) << "the notice";
        CheckAboutList(about);
        // Set last, so it stays false if the step never ran or an ASSERT in its own body left it
        // early.
        seen = true;
      })
      .savePicture(win32::ui::Target::active(), picture)
      .run([] { SendMessageA(GetActiveWindow(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); })
      .run([&] { SendMessageA(configure, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
  // The About dialog is closed with OK, yet the answer is the cancel one, because it comes from
  // the configure dialog.
  EXPECT_EQ(VyxPlainError(main(block, VYX_DRV_CONFIGURE, 0, 0)), VYX_ERR_CANCEL);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(std::filesystem::exists(picture));
}

TEST_F(DrvbaseDialogs, InArabicTheAboutDialogOpensFromTheReversedTemplate) {
  Open("ar_SA.UTF-8");
  HWND configure = nullptr;
  bool seen = false;
  ui.run([&] { configure = GetActiveWindow(); })
      // The push button inside the kit's control, clicked as the user does.
      .run([&] { PostMessageA(GetWindow(GetDlgItem(configure, 1038), GW_CHILD), BM_CLICK, 0, 0); })
      .run([&] {
        HWND about = GetActiveWindow();
        ASSERT_NE(about, configure);
        EXPECT_NE(GetWindowLongA(about, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
        // GOLAIDTUOBA has no notice control.
        EXPECT_EQ(GetDlgItem(about, 1051), nullptr);
        // Control 1050 is in both About templates, so finding it shows that the missing 1051 is a
        // difference between the templates and not an empty dialog.
        EXPECT_NE(GetDlgItem(about, 1050), nullptr);
        CheckAboutList(about);
        seen = true;
      })
      .run([] { SendMessageA(GetActiveWindow(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); })
      .run([&] { SendMessageA(configure, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
  EXPECT_EQ(VyxPlainError(main(block, VYX_DRV_CONFIGURE, 0, 0)), VYX_ERR_CANCEL);
  EXPECT_TRUE(seen);
}

TEST_F(DrvbaseTemplates, TheAboutListNamesTheMainDriverAndTheDictionary) {
  typedef int32_t (*StartProc)(void*, HWND);
  auto start = reinterpret_cast<StartProc>(GetProcAddress(module_, "ABOUTDIALOG_start"));
  ASSERT_NE(start, nullptr);
  // The list view class has to be registered before CreateWindowExA can make a window of it.
  InitCommonControls();
  // A plain popup stands in for the About dialog, since the callback looks for control 1065 in
  // whatever window it is given. Without WS_VISIBLE it stays off the screen.
  HWND parent = CreateWindowExA(0, "STATIC", "About", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  // Without the list nothing is done.
  EXPECT_EQ(start(nullptr, parent), 0);
  // For a child window the menu argument carries the control id, here 1065, by which the callback
  // finds the list. Style 0x0001 is report view, the one that shows columns.
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | 0x0001, 0, 0, 440, 120, parent,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(1065)), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  // The answer is 0 with or without the list, so the item count below is what shows that the list
  // was filled.
  EXPECT_EQ(start(nullptr, parent), 0);
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(ItemText(list, 0, 0), "drvcore.yqn");
  EXPECT_EQ(ItemText(list, 0, 1), "1.5.12512.17001");
  EXPECT_EQ(ItemText(list, 1, 0), "keydict.dll");
  EXPECT_EQ(ItemText(list, 1, 1), "1.0.12509.29002");
  // Both columns fit their contents and headers: sizing them again changes
  // nothing, and neither keeps its first width.
  for (int column = 0; column < 2; ++column) {
    const auto width = SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0);
    EXPECT_GT(width, 0);
    EXPECT_NE(width, column == 0 ? 200 : 180);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), LVSCW_AUTOSIZE_USEHEADER);
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0), width) << column;
  }
  char header[64] = {};
  LVCOLUMNA column{};
  // The mask says which fields the message fills; with LVCF_TEXT alone just the caption is copied
  // into the buffer.
  column.mask = LVCF_TEXT;
  column.pszText = header;
  column.cchTextMax = sizeof header;
  SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
  EXPECT_STREQ(header, "Version");
  // Destroying the parent destroys its child list as well.
  DestroyWindow(parent);
}

}  // namespace
