// The About page's device information and the log pages' list, filled from
// the reports of the simulated scanner S1 (models of the test's own beside
// the library), and the log pages' buttons: the clipboard, the save dialog,
// the shell and the folder browser as the window system records them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drvcore/loghandlers.h"
#include "install.h"
#include "jobfixture.h"
#include "listrows.h"
#include "replyfixture.h"
#include "sdklib/settings.h"
#include "templatepage.h"
#include "win32/memory.h"
#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/clipboard.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace {

namespace fs = std::filesystem;

// A T6100 with the general report the About and log pages read: meters in
// tenths of hours, and, where the model has a flatbed, the flatbed's own
// report with the accessory's name and serial number.
constexpr const char* kGeneralReport = R"([report loggeneralxml]
<?xml version="1.0" encoding="UTF-8"?>
<loggeneral>
  <model>{model}</model>
  <serialnumber>{serialnumber}</serialnumber>
  <versiondriver>2.1.0.7</versiondriver>
  <connection>USB 2.0</connection>
  <meterpower>12345</meterpower>
  <metertransport>7</metertransport>
  <meterpagecount>{imagecount}</meterpagecount>
</loggeneral>
)";
// OnModel adds this second report just for the flatbed pass. Its serial number differs from the
// scanner's own 61A0007, so a test can tell which of the two reports a row came from.
constexpr const char* kFlatbedReport = R"([report loggeneralxml flatbed]
<?xml version="1.0" encoding="UTF-8"?>
<loggeneral>
  <flatbed>
    <cdname>VARNU A3 Size Flatbed AccessorZ</cdname>
    <serialnumber>FB-0042</serialnumber>
  </flatbed>
</loggeneral>
)";
// One string carries two reports, each opened by its own bracketed header line. The {sheetcount}
// mark is filled in when the report is made: the list test expects "Sheets fed: 0" from a scanner
// that has fed nothing.
constexpr const char* kMeterReport = R"([report logmeter]
Meter report
Sheets fed: {sheetcount}
[report logoperator]
Operator log
no events
)";

// A window with the log pages' list (1115) and a button beside it, as the
// copy and save buttons find the list: through the button's parent.
class LogWindow {
 public:
  // The class is registered again for each LogWindow, and the result is not checked: once the name
  // is registered, later registrations fail and the window is created from the class already
  // there. The list starts at 10, 40 with a size of 500 by 200, which the layout test relies on
  // when it expects left 10 and top 40 to stay.
  LogWindow() {
    InitCommonControls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "LogPageHost";
    RegisterClassA(&wc);
    page_ = CreateWindowExA(0, "LogPageHost", "Log", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                            nullptr, nullptr);
    list_ = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | 0x0001, 10, 40, 500, 200, page_,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(1115)), nullptr, nullptr);
    button_ = CreateWindowExA(0, "BUTTON", "Copy", WS_CHILD | WS_VISIBLE, 10, 10, 60, 20, page_,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(1172)), nullptr, nullptr);
  }
  // Destroying the page destroys its child windows too, including those a test adds itself, so the
  // list and button need no call of their own.
  ~LogWindow() { DestroyWindow(page_); }
  HWND Page() const { return page_; }
  HWND List() const { return list_; }
  HWND Button() const { return button_; }
  // Reads the rows back from the control itself, so a test compares what the list really holds at
  // that moment. After the page is left it returns an empty vector.
  std::vector<std::string> Rows(int column = 0) const { return ListColumn(list_, column); }

 private:
  HWND page_ = nullptr, list_ = nullptr, button_ = nullptr;
};

// Fixture for the page tests: it clears the recorded window system calls before each test and can
// put the driver on a model written for the test.
class LogPagesTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // These records outlive a single test, and the tests below compare exact counts, such as one
    // dialog or two shell calls. Without the resets, calls left by an earlier test would be
    // counted as well.
    win32::resetMessageBoxes();
    win32::resetSoundRecord();
    win32::ui::resetHelpShellRecord();
    win32::ui::resetCommonDialogs();
  }
  // The driver on S1 with a model of the test's own: the T6100 with the
  // reports above, and a flatbed when asked.
  SDK_DRIVERC& OnModel(bool flatbed) {
    // The model file has to lie in the models folder of the simulated scanner, because the "model
    // = logtest" setting below finds it by its name there.
    const fs::path models = fs::path(scannertest::systemFolder()) / "varnu" / "wmq_t6100" / "lib" / "models";
    fs::create_directories(models);
    // Tests that loop over both variants write this file twice in one test; truncating it keeps
    // the first variant's text out of the second.
    std::ofstream model(models / "logtest.model", std::ios::trunc);
    model << "[model]\ninclude t6100\n";
    // The included t6100 is taken as it is for the feeder variant. For the flatbed variant these
    // two lists are replaced by ones that name the flatbed, and that is what makes the driver
    // report the capability checked below.
    if (flatbed) model << "[enum]\ndevicetype adf flatbed\npapersource adf adfflatbed flatbed\n";
    model << kGeneralReport << (flatbed ? kFlatbedReport : "") << kMeterReport;
    // The stream must be closed before the scanner is set up, or part of the text could still sit
    // in the stream's buffer when the model is read.
    model.close();
    SDK_DRIVERC& d = Scanner("model = logtest\nserialnumber = 61A0007\n");
    // Checked here so that a model that did not take effect fails at once, not later as a puzzling
    // difference in the rows.
    EXPECT_EQ(d.HasCapability(SDKCap::kPaperSourceFlatbed), flatbed);
    return d;
  }
};

// --- The About page ---------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> AboutRows(HWND list) {
  // Joins the two columns by row number, so the value column must have at least as many entries as
  // the item column. Pairs in a vector are used because the order matters and "Serial Number" can
  // occur twice.
  const auto items = ListColumn(list, 0), values = ListColumn(list, 1);
  std::vector<std::pair<std::string, std::string>> rows;
  for (size_t i = 0; i < items.size(); ++i) rows.push_back({items[i], values[i]});
  return rows;
}

// Runs the page twice, without and with a flatbed, and checks first what the start fills in and
// then how the activation sizes the list.
TEST_F(LogPagesTest, TheAboutPageListsTheGeneralReportAndTheFlatbedsOwn) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // The meters come in tenths of hours: 12345 is shown as 1234.5 hours and 7 as 0.7 hours, with
  // the leading zero. Total Pages is 0 because no image has been scanned.
  const Rows general = {{"Model", "T6100"},          {"Serial Number", "61A0007"}, {"Driver.dll", "2.1.0.7"},
                        {"Connection", "USB 2.0"},    {"Power-On", "1234.5 hours"}, {"Transport", "0.7 hours"},
                        {"Total Pages", "0"}};
  for (bool flatbed : {false, true}) {
    SCOPED_TRACE(flatbed ? "flatbed" : "feeder only");
    SDK_DRIVERC& d = OnModel(flatbed);
    d.m_BaseModule = "drvbase=4.2.0.1";
    LogWindow page;
    // The version line and list of the page.
    HWND version = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 7, 7, 300, 13, page.Page(),
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(1619)), nullptr, nullptr);
    // This line is the anchor for the version text. The version control is created at 7, 7 and
    // must end up at 20, 47: the left edge of this line, and its own height of 13 above the top at
    // 60.
    CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 20, 60, 300, 16, page.Page(),
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(1620)), nullptr, nullptr);
    HWND list = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | 0x0001, 10, 90, 400, 200, page.Page(),
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(1133)), nullptr, nullptr);
    // The start must come before the activation: it fills the rows and places the version line,
    // while the activation further down deals with the widths.
    EXPECT_EQ(PPG_ABOUT_start(&d, page.Page()), 0);
    char text[128] = {};
    GetWindowTextA(version, text, sizeof text);
    EXPECT_STREQ(text, "drvbase Version 4.2.0.1");
    RECT r{};
    GetWindowRect(version, &r);
    // GetWindowRect gives screen coordinates. Mapping from the null window to the page turns both
    // corners of the rectangle into page coordinates, which can be compared with the numbers used
    // at creation.
    MapWindowPoints(nullptr, page.Page(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 20) << "at the left edge of the line below";
    EXPECT_EQ(r.top, 60 - 13) << "just above it";
    Rows expected = general;
    // The flatbed's rows follow the general ones, and its serial number has the same label as the
    // scanner's, so the position tells them apart.
    if (flatbed) {
      expected.push_back({"Flatbed", "VARNU A3 Size Flatbed AccessorZ"});
      expected.push_back({"Serial Number", "FB-0042"});
    }
    EXPECT_EQ(AboutRows(list), expected);
    EXPECT_EQ(PPG_ABOUT_activate(&d, page.Page()), 0);
    const int first = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
    const int second = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0));
    RECT inside{};
    GetClientRect(list, &inside);
    // The two columns must fill the client width exactly: any wider and the list would need a
    // horizontal scroll bar, any narrower and a gap would stay at the right.
    EXPECT_EQ(first + second, inside.right) << "the description takes the rest of the list";
    GetWindowRect(list, &r);
    MapWindowPoints(nullptr, page.Page(), reinterpret_cast<POINT*>(&r), 2);
    RECT client{};
    GetClientRect(page.Page(), &client);
    EXPECT_EQ(r.right, client.right - 8);
  }
}

TEST_F(LogPagesTest, TheAboutPageOfADriverNotStartedHasNothingToShow) {
  SDK_DRIVERC& d = Simulated();
  // Clearing the flag by hand is enough to make the driver count as not started; the page then
  // shows a single placeholder row and still returns 0.
  d.m_bDriverStarted = 0;
  LogWindow page;
  HWND list = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | 0x0001, 10, 90, 400, 200, page.Page(),
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(1133)), nullptr, nullptr);
  EXPECT_EQ(PPG_ABOUT_start(&d, page.Page()), 0);
  EXPECT_EQ(ListColumn(list), std::vector<std::string>{"<<Not available>>"});
}

// --- The log pages --------------------------------------------------------------------------------

// A row of the general log: the label left in 19 columns, the value right
// in the next 12.
std::string Labelled(const std::string& label, const std::string& value) {
  // Example: "Model" gets 14 spaces and "T6100" gets 7 before it, 31 characters in all. The label
  // may have at most 19 characters and the value at most 12; beyond that the unsigned subtraction
  // wraps round and the string constructor throws.
  return label + std::string(19 - label.size(), ' ') + std::string(12 - value.size(), ' ') + value;
}

// Compares the whole list, so blank rows, rules and order count as well as the texts. Unlike the
// About page, the labels here end in a colon, except for "Model".
TEST_F(LogPagesTest, TheLogListShowsTheGeneralLogThenTheMeterAndOperatorLogs) {
  const std::string rule(104, '-');
  for (bool flatbed : {false, true}) {
    SCOPED_TRACE(flatbed ? "flatbed" : "feeder only");
    SDK_DRIVERC& d = OnModel(flatbed);
    LogWindow page;
    EXPECT_EQ(PPG_LOG_activate(&d, page.Page()), 0);
    EXPECT_EQ(d.m_bLogPageActive, 1);
    std::vector<std::string> expected = {Labelled("Model", "T6100"), Labelled("Serial Number:", "61A0007"),
                                         Labelled("Driver.dll:", "2.1.0.7"), Labelled("Connection:", "USB 2.0")};
    // The flatbed's part is set off by a blank row and a rule, then its name stands alone as a
    // heading with the serial number under it. All of it comes before the meter log.
    if (flatbed) {
      for (const std::string& row : {std::string(), rule, std::string("VARNU A3 Size Flatbed AccessorZ"),
                                     Labelled("Serial Number:", "FB-0042")})
        expected.push_back(row);
    }
    // The pointers from rule.c_str() stay valid because rule lives outside the loop. Each log has
    // a blank row, a title, a rule and another blank row before the text of its report.
    for (const char* row : {"", "Meter Log", rule.c_str(), "", "Meter report", "Sheets fed: 0", "", "Operator Log",
                            rule.c_str(), "", "Operator log", "no events"})
      expected.push_back(row);
    EXPECT_EQ(page.Rows(), expected);
    // Leaving the page empties the list.
    EXPECT_EQ(PPG_LOG_killactive(&d, page.Page()), 0);
    EXPECT_TRUE(page.Rows().empty());
    EXPECT_EQ(d.m_bLogPageActive, 0);
    // Leaving the page is not the end of the sheet: the exit is what forgets the layout, so the
    // next pass lays out its new window afresh.
    PPG_LOG_exit(&d, page.Page());
  }
}

TEST_F(LogPagesTest, TheListIsLaidOutOnceWhileTheSheetIsOpen) {
  SDK_DRIVERC& d = OnModel(false);
  LogWindow page;
  // Whether the list was laid out is kept outside the window, so it could be left over from an
  // earlier page. Cancelling the sheet clears it and gives the test a known start.
  PPG_LOG_exitcancel(&d, page.Page());
  ASSERT_FALSE(LogPageLaidOut());
  PPG_LOG_activate(&d, page.Page());
  EXPECT_TRUE(LogPageLaidOut());
  RECT r{}, client{};
  GetWindowRect(page.List(), &r);
  // Brings the list's rectangle into the page's client coordinates, so that the margins can be
  // compared with the client rectangle read next.
  MapWindowPoints(nullptr, page.Page(), reinterpret_cast<POINT*>(&r), 2);
  GetClientRect(page.Page(), &client);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right, client.right - 8) << "a horizontal unit from the right";
  EXPECT_EQ(r.bottom, client.bottom - 16) << "a vertical unit from the bottom";
  // The column as wide as the list at least.
  RECT inside{};
  GetClientRect(page.List(), &inside);
  EXPECT_GE(SendMessageA(page.List(), LVM_GETCOLUMNWIDTH, 0, 0), inside.right);
  // Not again until the sheet closed.
  SetWindowPos(page.List(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  PPG_LOG_killactive(&d, page.Page());
  PPG_LOG_activate(&d, page.Page());
  GetWindowRect(page.List(), &r);
  EXPECT_EQ(r.right - r.left, 100);
  PPG_LOG_exit(&d, page.Page());
  // The exit clears the state just as the cancel at the top does, so a sheet opened later is laid
  // out again.
  EXPECT_FALSE(LogPageLaidOut());
}

// The meter and operator logs belong to a real connection; while the driver simulates, neither
// title may appear in any row.
TEST_F(LogPagesTest, ASimulatedDriverShowsTheGeneralLogOnly) {
  SDK_DRIVERC& d = Simulated();
  ASSERT_TRUE(d.GetSimulate());
  LogWindow page;
  EXPECT_EQ(PPG_BASIC_LOG_activate(&d, page.Page()), 0);
  for (const std::string& row : page.Rows()) {
    EXPECT_EQ(row.find("Meter Log"), std::string::npos);
    EXPECT_EQ(row.find("Operator Log"), std::string::npos);
  }
  PPG_LOG_exit(&d, page.Page());
}

// The pages as the sheet shows them, filled from a scanner with a flatbed.
TEST_F(LogPagesTest, ThePagesFilled) {
  SDK_DRIVERC& d = OnModel(true);
  d.m_BaseModule = "drvbase=4.2.0.1";
  // PPG_LOG and PPG_BASIC_LOG are two templates driven by the same log handlers, with the list
  // under 1115 in both. The About page has handlers of its own and its list under 1133.
  for (const char* name : {"PPG_LOG", "PPG_BASIC_LOG", "PPG_ABOUT"}) {
    SCOPED_TRACE(name);
    TemplatePage page(name);
    ASSERT_NE(page.Page(), nullptr);
    const bool about = std::string(name) == "PPG_ABOUT";
    if (about) {
      PPG_ABOUT_start(&d, page.Page());
      PPG_ABOUT_activate(&d, page.Page());
    } else {
      PPG_LOG_activate(&d, page.Page());
    }
    HWND list = GetDlgItem(page.Page(), about ? 1133 : 1115);
    // More than five rows shows that the page was really filled before its picture is taken; the
    // exact rows are checked by the tests above.
    EXPECT_GT(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 5);
    page.Picture("filled");
    // Without this the second log template would count as laid out already, and its list would
    // keep the size given by the template.
    if (!about) PPG_LOG_exit(&d, page.Page());
  }
}

TEST(LogReports, TheReplyNamesTheReportFile) {
  using replytest::E;
  using replytest::Reply;
  struct Row {
    std::string reply, file;
  } rows[] = {
      {Reply("<reportstring>" + E("id", "logmeter") + "<filename><![CDATA[C:\\work\\logmeter.txt]]></filename>" +
             "</reportstring>"),
       "C:\\work\\logmeter.txt"},
      {Reply("<reportstring>" + E("id", "logmeter") + E("filename", "/w/logmeter.txt") + "</reportstring>"),
       "/w/logmeter.txt"},
      {Reply("<reportstring>" + E("id", "logmeter") + "</reportstring>"), ""},
      {Reply("", "fail"), ""},
  };
  // The name may stand in a CDATA section or as plain element text. A reply without a filename,
  // and a failed one, both give an empty string, not an error.
  for (const Row& row : rows) EXPECT_EQ(ReportFileName(row.reply.c_str()), row.file) << row.reply;
}

// --- The buttons ----------------------------------------------------------------------------------

TEST_F(LogPagesTest, TheCopiedListEndsEveryLineAndTheTextWithAZero) {
  SDK_DRIVERC& d = Simulated();
  // Rows whose lengths with their line ends sum to 32 (a multiple of 16)
  // and to 33.
  for (const std::vector<std::string>& rows :
       {std::vector<std::string>{"0123456789abcd", "0123456789abcd"}, std::vector<std::string>{"0123456789abcd", "0123456789abcde"}}) {
    LogWindow page;
    for (const std::string& row : rows) {
      AppendListRow(page.List(), row);
    }
    // Cleared in each pass, since the check at the end expects exactly one sound from one copy.
    win32::resetSoundRecord();
    EXPECT_EQ(OperatorLogCopy(&d, page.Button()), 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    // The handle belongs to the clipboard, so the test locks and unlocks it but does not free it.
    ASSERT_NE(data, nullptr);
    const std::string expected = rows[0] + "\r\n" + rows[1] + "\r\n";
    const size_t size = GlobalSize(data);
    ASSERT_GT(size, expected.size()) << "room for the terminating zero";
    const char* text = static_cast<const char*>(GlobalLock(data));
    EXPECT_EQ(std::string(text, expected.size()), expected);
    EXPECT_EQ(text[expected.size()], '\0');
    // The block's size is a multiple of 16 and greater than the text, so for the text of 32 the
    // smallest possible block is 48.
    EXPECT_EQ(size % 16, 0u);
    GlobalUnlock(data);
    // The clipboard must be closed again before the next pass, whose copy has to open it for
    // itself.
    CloseClipboard();
    const auto sounds = win32::soundRecord();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_TRUE(sounds[0].beep);
    EXPECT_EQ(sounds[0].type, 1u);
  }
}

TEST_F(LogPagesTest, TheSavedListGoesToTheChosenFileAndItsNameIsKept) {
  SDK_DRIVERC& d = Simulated();
  LogWindow page;
  for (const char* row : {"first", "second"}) {
    AppendListRow(page.List(), row);
  }
  char module[64] = {};
  // The module's base name is the settings section in which the chosen file name is kept, so it is
  // needed for reading the name back.
  SDKGetModuleBaseName(module, sizeof module);
  const fs::path folder = fs::path(root_) / "saved";
  fs::create_directories(folder);
  const std::string file = (folder / "oplog.txt").string();
  win32::ui::Driver ui;
  std::string offered;
  // This step runs while the dialog is open and before the answer below is typed in, so it still
  // sees the default name. It writes to offered by reference, which must therefore live until the
  // save returns.
  ui.run([&offered] {
    char name[MAX_PATH] = {};
    GetDlgItemTextA(GetActiveWindow(), 1152, name, sizeof name);
    offered = name;
  });
  ui.fillFileDialog(win32::ui::FileDialogAnswer::ok({file}));
  EXPECT_EQ(OperatorLogSave(&d, page.Button()), 0);
  EXPECT_EQ(offered, "wmq_oplog.txt") << "the default name offered";
  const auto dialogs = win32::ui::commonDialogTranscript();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "save");
  EXPECT_EQ(dialogs[0].filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  // The mask compares just these four flags, so the dialog may carry others without failing the
  // test.
  EXPECT_EQ(dialogs[0].flags & (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_ENABLESIZING),
            OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_ENABLESIZING);
  // Opened as binary so that the line ends are read exactly as written, a carriage return and a
  // line feed after every row including the last.
  std::ifstream in(file, std::ios::binary);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), "first\r\nsecond\r\n");
  char kept[512] = {};
  SDKGetSettingString(module, "OperatorLogName", "", kept, sizeof kept);
  EXPECT_EQ(std::string(kept), file);
  // The dialog asked whether to create the file; nothing else was said.
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u) << win32::messageBoxTranscriptText();
  EXPECT_NE(win32::messageBoxTranscript()[0].text.find("Do you want to create it?"), std::string::npos);

  // A file that cannot be created: its folder is taken away while the
  // dialog asks whether to create the file (a drive unplugged meanwhile).
  // The user is told; the name is still kept.
  const fs::path gone = fs::path(root_) / "unplugged";
  fs::create_directories(gone);
  const std::string missing = (gone / "oplog.txt").string();
  // Clears the box and dialog of the first save, so that the counts below belong to the second one
  // alone.
  win32::resetMessageBoxes();
  win32::ui::resetCommonDialogs();
  {
    // The window system's own presenter comes back after it: later tests
    // of the process click boxes it shows.
    win32::ScopedMessageBoxPresenter unplug([&gone](win32::MessageBoxRecord& box) {
      if (box.text.find("Do you want to create it?") != std::string::npos) fs::remove_all(gone);
    });
    ui.fillFileDialog(win32::ui::FileDialogAnswer::ok({missing}));
    EXPECT_EQ(OperatorLogSave(&d, page.Button()), 0);
  }
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u) << win32::messageBoxTranscriptText();
  EXPECT_NE(boxes[1].text.find(missing), std::string::npos) << "names the file";
  // The text must be longer than the path plus one separating character, which shows that a reason
  // follows the name without fixing its wording.
  EXPECT_GT(boxes[1].text.size(), missing.size() + 1) << "and the system's reason";
  EXPECT_EQ(boxes[1].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  EXPECT_FALSE(fs::exists(missing));
  SDKGetSettingString(module, "OperatorLogName", "", kept, sizeof kept);
  EXPECT_EQ(std::string(kept), missing);
}

TEST_F(LogPagesTest, TheTraceFileAndItsFolderOpenInTheShell) {
  SDK_DRIVERC& d = Simulated();
  LogWindow page;
  // The session log's name is made once and then kept, so the name read here is the one the two
  // buttons use.
  const std::string log = d.GetSessionLogFileName();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(OpenLogFile(&d, page.Button()), 0);
  EXPECT_EQ(OpenLogFolder(&d, page.Button()), 0);
  const auto calls = win32::ui::helpShellRecord();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].verb, "open");
  EXPECT_EQ(calls[0].file, log);
  EXPECT_EQ(calls[0].command, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(calls[1].verb, "explore");
  // The file itself is opened with "open", while the folder button passes the parent folder with
  // "explore".
  EXPECT_EQ(calls[1].file, fs::path(log).parent_path().string());
}

TEST_F(LogPagesTest, TheLogPackagesFolderNamesTheFileAfterTheModule) {
  SDK_DRIVERC& d = OnModel(false);
  LogWindow page;
  char module[64] = {};
  SDKGetModuleBaseName(module, sizeof module);
  const std::string folder = (fs::path(root_) / "packages").string();
  fs::create_directories(folder);
  // A marker value: after the cancelled browser it must still be there, which an empty string
  // would show less clearly.
  d.m_LogFileNameStr = "unchanged";
  win32::ui::Driver ui;
  ui.cancelFolderBrowser();
  EXPECT_EQ(SelectFileFolder(&d, page.Page()), 0);
  EXPECT_STREQ(d.m_LogFileNameStr.GetValue(), "unchanged") << "cancelled";
  ui.answerFolderBrowser(folder);
  EXPECT_EQ(SelectFileFolder(&d, page.Page()), 0);
  // The chosen folder has no separator at its end, so a backslash is added, even though the test's
  // root may use forward slashes.
  EXPECT_EQ(std::string(d.m_LogFileNameStr.GetValue()), folder + "\\" + module + ".yvlog");
  // Both browsers opened in the device's work folder.
  const auto calls = win32::ui::helpShellRecord();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.call, "SHBrowseForFolder");
    EXPECT_EQ(call.folder, d.GetWorkFolder());
  }
  // If both sides were empty, the comparison in the loop would hold without proving anything.
  EXPECT_FALSE(d.GetWorkFolder().empty());
}

// The package's name: the module's name with "yvlog" in place of its
// extension, in the folder chosen; an extension of 64 characters or more
// is refused and the name left as it was.
TEST(LogPackageNames, TheExtensionIsReplacedByYvlog) {
  // The two lengths on either side of the limit: an extension of 63 characters is replaced, one of
  // 64 is refused.
  const std::string long63(63, 'e'), long64(64, 'e');
  // The cases also cover a folder that already ends in either kind of slash, where no second one
  // is added, a dot in the folder's name, which is not taken for an extension, and a name ending
  // in a bare dot.
  struct Case {
    std::string folder, name;
    bool made;
    std::string path;
  } cases[] = {
      {"C:\\logs", "drvcore", true, "C:\\logs\\drvcore.yvlog"},
      {"C:\\logs\\", "drvcore", true, "C:\\logs\\drvcore.yvlog"},
      {"/tmp/logs/", "drvcore", true, "/tmp/logs/drvcore.yvlog"},
      {"C:\\logs", "drv.core", true, "C:\\logs\\drv.yvlog"},
      {"C:\\logs.d", "drvcore.", true, "C:\\logs.d\\drvcore.yvlog"},
      {"C:\\logs", "drvcore." + long63, true, "C:\\logs\\drvcore.yvlog"},
      {"C:\\logs", "drvcore." + long64, false, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so a refused name can be seen to leave the caller's string
    // untouched.
    std::string path = "unchanged";
    EXPECT_EQ(LogPackageName(c.folder, c.name, path), c.made);
    EXPECT_EQ(path, c.path);
  }
}

}  // namespace
