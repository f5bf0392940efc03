// The digital-stamp pages as a user drives them: drvcore opened through
// its VyxMain and handed over to the simulated scanner S1 as a T6310 (the
// model with the digital stamp), the pages shown in a property sheet of the
// driver, driven by the window system's test driver (tabs, sheet buttons,
// the open-file dialog, message-box answers). The requests the graphic
// buttons send are read from the driver's session log; each page is saved
// as a picture in the build folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/tokens.h"
#include "install.h"
#include "modulesheet.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "stamppng.h"
#include "tasktrace.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"
#include "win32/ui/prsht.h"
#include "win32/utf.h"
#include "win32/com.h"

namespace {

namespace fs = std::filesystem;
using win32::ui::Target;

constexpr int32_t kStampPosition = 2;  // the stamp among the T6310's printers
constexpr const char* kAllPages = "PPG_STAMP_TEXT|PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT";

// A token parser that refuses every template with an error code that has no
// text of its own.
class RefusingParser : public QorbTokenParserExInterface {
 public:
  int ParseFormat(const char*, std::string&, QorbTokenParserExCallback*) override { throw Refusal(); }
  int ParseTokenXml(const char*, std::string&, QorbTokenParserExCallback*) override { throw Refusal(); }
  int Convert(const char*, std::string&, QorbTokenParserExCallback*) override { throw Refusal(); }
  int ProcessTemplate(const char*, std::string&, QorbTokenParserExCallback*) override { throw Refusal(); }
  [[noreturn]] void Throw(int32_t code, int32_t value) override { throw qorb_token_parser_exception(code, value); }

 private:
  static qorb_token_parser_exception Refusal() { return qorb_token_parser_exception(99, 0); }
};

class StampPagesTest : public ModuleSheetTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    OpenModule("T6310");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(d_->CanStamp());
    ASSERT_EQ(d_->StampCountIndex(0x10), kStampPosition);
    // The T6310's paper imprinter, as the imprinter's own tests give it:
    // every printer position can be selected.
    d_->SetCapability(SDKCap::kImprinter, true);
    d_->m_ImprinterIndex = kStampPosition;
    ASSERT_EQ(d_->m_ImprinterIndex.GetValue(), kStampPosition);
    d_->m_ImprinterIndex = 0;
  }
  void TearDown() override {
    if (d_) d_->m_pTokenParser = saved_ ? saved_ : d_->m_pTokenParser;
    ModuleSheetTest::TearDown();
  }
  // The stamp's imprinter settings, at the stamp's printer position; the
  // index is left on the first printer, as the user had it. The template
  // goes first: an empty one set outside a dialog turns the printer off.
  void StampText(int32_t enable, const std::string& templ) {
    d_->m_ImprinterIndex = kStampPosition;
    d_->m_ImprinterStringTag = templ.c_str();
    d_->m_ImprinterEnable = enable;
    ASSERT_EQ(d_->m_ImprinterEnable.GetValue(), enable);
    d_->m_ImprinterIndex = 0;
  }
  // Runs the sheet of those pages with the actions queued before; it ends
  // with Cancel unless an action ended it.
  int32_t Sheet(const char* pages = kAllPages) { return ModuleSheetTest::Sheet("Digital Stamp", pages); }
  int32_t StampEnable() {
    d_->m_ImprinterIndex = kStampPosition;
    return d_->m_ImprinterEnable.GetValue();
  }

  std::shared_ptr<QorbTokenParserExInterface> saved_;
};

// --- The Text page ------------------------------------------------------------------------

TEST_F(StampPagesTest, TheTextPageEditsACopyOfTheStampsTemplate) {
  struct Row {
    const char* counterText;
    int32_t language;
    int32_t counter;
    bool fixedFont;
  } rows[] = {{"00123", 1033, 123, true}, {"abc", 0, 0, true}, {"7", 1031, 7, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.counterText);
    StampText(1, "%S %Y");
    d_->m_SequentialCounterStr = row.counterText;
    ASSERT_STREQ(d_->m_SequentialCounterStr.GetValue(), row.counterText);
    d_->m_lPrinterIndex = -1;
    d_->m_lUILanguage = row.language;
    ASSERT_NE(d_->m_hFixedFont, nullptr);
    bool ran = false;
    ui_.run([&] {
      ran = true;
      EXPECT_EQ(d_->m_bStampTextPageActive, 1);
      EXPECT_EQ(d_->m_ImprinterIndex.GetValue(), kStampPosition);
      EXPECT_STREQ(d_->m_ImprinterFormat.GetValue(), "%S %Y");
      EXPECT_EQ(d_->m_lPrinterIndex, row.counter);
      EXPECT_EQ(d_->m_SequentialCounter.GetValue(), row.counter);
      HWND example = GetDlgItem(Page(), 1121);
      ASSERT_NE(example, nullptr);
      const auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(example, WM_GETFONT, 0, 0));
      EXPECT_EQ(font == d_->m_hFixedFont, row.fixedFont);
      if (row.language == 1033) Picture("PPG_STAMP_TEXT_sheet.png");
    });
    Sheet();
    EXPECT_TRUE(ran);
  }
  EXPECT_TRUE(Boxes().empty()) << win32::messageBoxTranscriptText();
}

TEST_F(StampPagesTest, LeavingTheTextPageWithTheStampTextOnAndNoTemplateAsks) {
  StampText(1, "");
  win32::queueMessageBoxAnswer(IDNO);
  win32::queueMessageBoxAnswer(IDYES);
  int tabAfterNo = -1, tabAfterYes = -1;
  int32_t enableAfterNo = -1, enableAfterYes = -1;
  uint8_t activeAfterNo = 0, activeAfterYes = 1;
  ui_.selectTab(Target::active(), 1);
  ui_.run([&] {
    tabAfterNo = CurrentTab();
    activeAfterNo = d_->m_bStampTextPageActive;
    enableAfterNo = StampEnable();
  });
  ui_.selectTab(Target::active(), 1);
  ui_.run([&] {
    tabAfterYes = CurrentTab();
    activeAfterYes = d_->m_bStampTextPageActive;
    enableAfterYes = StampEnable();
  });
  Sheet();
  EXPECT_EQ(tabAfterNo, 0) << "No keeps the page";
  EXPECT_EQ(activeAfterNo, 1);
  EXPECT_EQ(enableAfterNo, 1);
  EXPECT_EQ(tabAfterYes, 1) << "Yes leaves it";
  EXPECT_EQ(activeAfterYes, 0);
  EXPECT_EQ(enableAfterYes, 0) << "the stamp text turned off";
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u) << win32::messageBoxTranscriptText();
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Stamping Text");
    EXPECT_EQ(box.text,
              "Stamp text is turned on but no Format Template has been defined.\n\n"
              "Are you sure that you want to leave this page?");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  }
}

TEST_F(StampPagesTest, ATemplateTheParserRefusesKeepsThePage) {
  struct Row {
    const char* what;
    bool refusingParser;
    std::string templ, message;
  } rows[] = {
      {"a display of 41 characters", false, std::string(41, 'x'),
       "Imprinter string exceeds maximum length of 40 characters."},
      {"an error code without a text", true, "%S", "Error in format string."},
  };
  saved_ = d_->m_pTokenParser;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    win32::resetMessageBoxes();
    if (row.refusingParser) d_->m_pTokenParser = std::make_shared<RefusingParser>();
    StampText(1, row.templ);
    win32::queueMessageBoxAnswer(IDOK);
    int tab = -1;
    ui_.selectTab(Target::active(), 2);
    ui_.run([&] { tab = CurrentTab(); });
    Sheet();
    EXPECT_EQ(tab, 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << win32::messageBoxTranscriptText();
    EXPECT_EQ(boxes[0].caption, "Configuration Error");
    EXPECT_EQ(boxes[0].text, row.message);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    d_->m_pTokenParser = saved_;
  }
}

// With the stamp text off the page's copy goes back unchecked (here print
// on image applies it): a template the parser refuses, edited on the page,
// becomes the stamp's template without a box. While nothing prints the
// copy reads empty and the stamp's template stays.
TEST_F(StampPagesTest, LeavingTheTextPageWithTheStampTextOffCopiesTheTemplateBack) {
  struct Row {
    int32_t printOnImage;
    std::string stored;
  } rows[] = {{1, "%G"}, {0, "%S"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.printOnImage);
    StampText(0, "%S");
    d_->m_ImprinterIndex = kStampPosition;
    d_->m_PrintOnImageFront = row.printOnImage;
    ASSERT_EQ(d_->m_PrintOnImageFront.GetValue(), row.printOnImage);
    d_->m_ImprinterIndex = 0;
    std::string stored;
    ui_.run([&] { d_->m_ImprinterFormat = "%G"; });
    ui_.selectTab(Target::active(), 1);
    ui_.run([&] {
      EXPECT_EQ(CurrentTab(), 1);
      EXPECT_EQ(d_->m_bStampTextPageActive, 0);
      d_->m_ImprinterIndex = kStampPosition;
      stored = d_->m_ImprinterStringTag.GetValue();
    });
    Sheet();
    EXPECT_EQ(stored, row.stored);
  }
  EXPECT_TRUE(Boxes().empty()) << win32::messageBoxTranscriptText();
}

// --- The Graphics and Layout pages ------------------------------------------------------------

TEST_F(StampPagesTest, TheGraphicPageSelectsTheMethodAndTurnsAGraphicWithoutAFileOff) {
  d_->m_ImprinterMethod = 0;
  d_->m_StampGraphic = 1;
  ASSERT_EQ(d_->m_StampGraphic.GetValue(), 1);
  int32_t method = -1, graphicOnPage = -1, graphicAfter = -1;
  ui_.selectTab(Target::active(), 1);
  ui_.run([&] {
    method = d_->m_ImprinterMethod.GetValue();
    graphicOnPage = d_->m_StampGraphic.GetValue();
    Picture("PPG_STAMP_GRAPHIC_sheet.png");
  });
  ui_.selectTab(Target::active(), 2);
  ui_.run([&] {
    graphicAfter = d_->m_StampGraphic.GetValue();
    EXPECT_EQ(d_->m_bStampTextPageActive, 0);
    Picture("PPG_STAMP_LAYOUT_sheet.png");
  });
  StampText(0, "");
  Sheet();
  EXPECT_EQ(method, 1);
  EXPECT_EQ(graphicOnPage, 1);
  EXPECT_EQ(graphicAfter, 0) << "no graphic chosen";
}

// --- The graphic buttons ---------------------------------------------------------------

class StampButtonsTest : public StampPagesTest {
 protected:
  void SetUp() override {
    StampPagesTest::SetUp();
    d_->m_StampGraphic = 1;
    ASSERT_EQ(d_->m_StampGraphic.GetValue(), 1);
  }
  // A small picture in a folder (made when missing).
  static std::string Png(const std::string& folder, const std::string& name) {
    const std::string dir = win32::hostPath(folder);
    fs::create_directories(dir);
    const std::string path = (fs::path(dir) / name).string();
    EXPECT_TRUE(WritePng(path, PatternPicture(40, 24, 3)));
    return path;
  }
  static std::string Known(const KNOWNFOLDERID& id) {
    PWSTR wide = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &wide), S_OK);
    std::string folder = wide ? win32::toUtf8(win32::wideView(wide)) : "";
    CoTaskMemFree(wide);
    return folder;
  }
  // Presses "+" on the graphic page (the sheet's first page here).
  void Add(const win32::ui::FileDialogAnswer& answer) {
    Press(1044);
    ui_.fillFileDialog(answer);
  }
  // A click on the button of a push control of the current page.
  void Press(int id) {
    ui_.run([id] {
      HWND control = GetDlgItem(Page(), id);
      ASSERT_NE(control, nullptr);
      HWND button = GetWindow(control, GW_CHILD);
      SendMessageA(button ? button : control, BM_CLICK, 0, 0);
    });
  }
};

TEST_F(StampButtonsTest, AddStartsInTheFirstStampsFolderThatExists) {
  const std::string system = Known(FOLDERID_SystemX86) + "\\varnu\\wmq_t6100\\lib\\profiles\\stamps\\more stamps";
  const std::string roaming = Known(FOLDERID_RoamingAppData) + "\\wmq_varnu\\wmq_t6100\\profiles\\stamps\\more stamps";
  const std::string data = Known(FOLDERID_ProgramData) + "\\wmq_varnu\\wmq_t6100\\profiles\\stamps\\more stamps";
  // The program data's (the last choice, taken whether it exists or not:
  // made here so that the dialog starts in it), then the roaming one, then
  // the system one, each as it comes to exist.
  for (const std::string& folder : {data, roaming, system}) {
    ui_.run([folder] { fs::create_directories(win32::hostPath(folder)); });
    Add(win32::ui::FileDialogAnswer::cancelled());
  }
  NewTasks();
  Sheet("PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT");
  const auto dialogs = win32::ui::commonDialogTranscript();
  ASSERT_EQ(dialogs.size(), 3u);
  const std::string expected[] = {data, roaming, system};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialogs[i].kind, "open");
    EXPECT_EQ(win32::hostPath(dialogs[i].folder), win32::hostPath(expected[i]));
    EXPECT_EQ(dialogs[i].title, "Digital Stamp Graphic File");
    EXPECT_EQ(dialogs[i].filter, "All Files|*.*|Png files|*.png");
    EXPECT_EQ(dialogs[i].flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST),
              static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
    EXPECT_TRUE(dialogs[i].window) << "shown as a window";
    EXPECT_FALSE(dialogs[i].result) << "cancelled";
  }
  // No file chosen: nothing went to the scanner.
  for (const std::string& task : NewTasks()) EXPECT_NE(task, "stampgraphicadd");
}

TEST_F(StampButtonsTest, AChosenFileGoesToTheScannerAndTheListIsReloaded) {
  const std::string stamps = StampGraphicsFolder();
  ASSERT_FALSE(stamps.empty());
  Png(stamps, "first.png");
  const std::string chosen = Png(root_ + "/pictures", "logo.png");
  int32_t countBefore = -1, countAfter = -1;
  ui_.run([&] {
    countBefore = d_->m_pStampGraphics->GetCount();
    // The graphic appears in the stamps folder as the scanner's software
    // puts it there; the list shows it once reloaded.
    fs::copy_file(chosen, fs::path(win32::hostPath(stamps)) / "logo.png");
  });
  NewTasks();
  Add(win32::ui::FileDialogAnswer::ok({chosen}));
  ui_.run([&] { countAfter = d_->m_pStampGraphics->GetCount(); });
  Sheet("PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT");
  const std::vector<std::string> tasks = NewTasks();
  ASSERT_EQ(std::count(tasks.begin(), tasks.end(), "stampgraphicadd"), 1);
  EXPECT_NE(last_.find("<stampgraphicfilename><![CDATA[" + chosen + "]]></stampgraphicfilename>"), std::string::npos);
  EXPECT_NE(last_.find("...success."), std::string::npos);
  EXPECT_EQ(countBefore, 1);
  EXPECT_EQ(countAfter, 2) << "reloaded";

  // A refused add only traces.
  ASSERT_EQ(Control("fault = fail stampgraphicadd 1"), "ok");
  Add(win32::ui::FileDialogAnswer::ok({chosen}));
  Sheet("PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT");
  const std::vector<std::string> refused = NewTasks();
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "stampgraphicadd"), 1);
  EXPECT_NE(last_.find("GetLastError(0x"), std::string::npos);
  EXPECT_EQ(last_.find("...success."), std::string::npos);
  EXPECT_TRUE(Boxes().empty()) << win32::messageBoxTranscriptText();
}

TEST_F(StampButtonsTest, DeleteAsksThenTakesTheGraphicFromTheScannerAndDeletesItsFile) {
  const std::string stamps = StampGraphicsFolder();
  const std::string file = Png(stamps, "logo.png");
  Png(stamps, "other.png");
  const std::string outside = Png(root_ + "/keep", "victim.png");
  // The scanner knows the graphic (added from the stamps folder).
  ui_.run([] {});
  Add(win32::ui::FileDialogAnswer::ok({file}));
  d_->m_pStampGraphics->Load(stamps);
  ASSERT_EQ(d_->m_pStampGraphics->GetCount(), 2);
  d_->m_StampGraphicFilename = "logo.png";
  ASSERT_STREQ(d_->m_StampGraphicFilename.GetValue(), "logo.png");
  // No: nothing; Yes: deleted.
  win32::queueMessageBoxAnswer(IDNO);
  ui_.run([&] { Picture("PPG_STAMP_GRAPHIC_list.png"); });
  Press(1045);
  ui_.run([&] { EXPECT_TRUE(fs::exists(file)) << "No keeps it"; });
  win32::queueMessageBoxAnswer(IDYES);
  Press(1045);
  int32_t count = -1;
  ui_.run([&] { count = d_->m_pStampGraphics->GetCount(); });
  NewTasks();
  Sheet("PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT");
  std::vector<std::string> tasks = NewTasks();
  EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "stampgraphicadd"), 1);
  EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "stampgraphicdelete"), 1);
  EXPECT_NE(last_.find("<stampgraphicfilename><![CDATA[" + win32::hostPath(file) + "]]></stampgraphicfilename>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(count, 1) << "reloaded: the other graphic";
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u) << win32::messageBoxTranscriptText();
  EXPECT_EQ(boxes[0].caption, "Delete Graphic");
  EXPECT_EQ(boxes[0].text, "Are you sure that you want to delete the selected graphic?");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));

  // A name the stamps folder does not list sends and deletes nothing,
  // whatever the setting holds.
  const std::string names[] = {"..\\..\\keep\\victim.png", "../keep/victim.png", "missing.png"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    win32::resetMessageBoxes();
    // As an application's or a preset file's value is stored.
    d_->m_StampGraphicFilename.UserSetAscii(name.c_str());
    win32::queueMessageBoxAnswer(IDYES);
    Press(1045);
    Sheet("PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT");
    tasks = NewTasks();
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "stampgraphicdelete"), 0);
    EXPECT_NE(last_.find("is no graphic of the stamps folder"), std::string::npos);
    EXPECT_TRUE(fs::exists(outside));
  }
}

// --- The stamps folders ------------------------------------------------------------------

TEST_F(StampPagesTest, FindModelFolderFindsAFolderBeyondASCII) {
  // The mapped Windows folders below a root whose name is not ASCII.
  const std::string root = root_ + "/Zürich-文件";
  fs::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  std::string path;
  const bool before = SDK_DRIVERC::FindModelFolder(0, "\\varnu\\@\\lib\\profiles\\stamps\\more stamps\\", path);
  EXPECT_FALSE(before);
  EXPECT_EQ(path.rfind(root, 0), 0u) << path;
  EXPECT_NE(path.find("\\varnu\\wmq_t6100\\lib\\profiles\\stamps\\more stamps\\"), std::string::npos) << path;
  fs::create_directories(win32::hostPath(path));
  std::string again;
  EXPECT_TRUE(SDK_DRIVERC::FindModelFolder(0, "\\varnu\\@\\lib\\profiles\\stamps\\more stamps\\", again));
  EXPECT_EQ(again, path);
  // Without the known folder the path is left alone.
  win32::failFolderLookup(CSIDL_APPDATA);
  std::string untouched = "as it was";
  EXPECT_FALSE(SDK_DRIVERC::FindModelFolder(2, "\\wmq_varnu\\@\\", untouched));
  EXPECT_EQ(untouched, "as it was");
  win32::failFolderLookup(-1);
  setenv("VYX_ROOT", root_.c_str(), 1);
}

}  // namespace
