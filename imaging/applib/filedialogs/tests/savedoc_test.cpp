// The document save dialog, driven as a user drives it, over the save types
// of fmttiff and of test format libraries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applib/dialogtest.h"
#include "filedialogs/filedialogs.h"
#include "fixture.h"
#include "qorb/rttags.h"
#include "qorb/vyx.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace {

using win32::ui::Target;

constexpr char kSaveDocTitle[] = "Save Pages";
// Type and colour ids compared with request.formatId and request.colourId. The colour ids do not
// depend on the type: kGray8 is used with the TIFF type and is also what the test raw format
// writes back.
constexpr int32_t kTiff = 0x30000, kRave = 0x110000, kTestRaw = 0x330000, kTypeX = 0x500000;
constexpr int32_t kBinary = 0x00800000, kGray8 = 0x07000000;
// The rows offered: fmttiff's two types, fmttest's and fmtmany's, sorted.
constexpr int kRowTiff = 0, kRowTestRaw = 1, kRowRave = 19;

// Finds the dialog by title on each call, so it works only in a driver step that runs while the
// dialog is open and was given kSaveDocTitle. A test that passes a null title has to look the
// window up under the template's caption.
HWND saveDialog() { return win32::ui::findTopLevel(kSaveDocTitle); }

std::vector<std::string> comboRows(int id) { return applib::test::comboEntries(GetDlgItem(saveDialog(), id)); }

// The selected row counted from 0, or CB_ERR (-1) when the combo box has no selection, which is
// why the tests start their variables at -1.
int selection(int id) { return static_cast<int>(SendDlgItemMessageA(saveDialog(), id, CB_GETCURSEL, 0, 0)); }

// Searches the settings the dialog returned and answers the value of the first entry with this
// tag.
int32_t setting(const VyxFileSaveDocRec& r, int32_t tag) {
  for (int i = 0; i < r.typeSettings; ++i)
    if (r.typeSettingList[i].tag == tag) return r.typeSettingList[i].value;
  // The tests expect values of 0 and above, so -1 makes a missing tag fail the comparison.
  return -1;
}

// Fixture with a request that is valid as it stands. A test queues its steps on the driver first
// and then calls VyxFileSaveDocDialog, which is modal: the queued steps run inside that call, and
// the expectations after it read the request and buffers the dialog wrote back. A queue that does
// not end in a click that closes the dialog would leave the call waiting.
class SaveDocDialog : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  // The texts are writable arrays and not literals because the request points at them and the
  // dialog writes its results into them. The tests compare these arrays after the call.
  char directory[MAX_PATH + 1] = "C:\\out";
  char fileName[MAX_PATH + 1] = "report";
  char pattern[80] = {};
  char schema[261] = "$$$$####.tif";
  char alternative[261] = "ALT####";
  // Reused by tests that loop over cases, so what one call wrote is still there at the next one.
  // Such a loop sets the fields its case depends on before each call.
  VyxFileSaveDocRec request{};
  int32_t list = 0;

  void SetUp() override {
    driver.setStallGrace(20);
    resetDialogRecords();
    mkdir(win32::hostPath("C:\\out").c_str(), 0777);  // made again when a test starts over
    ASSERT_EQ(VyxtListCreate(&list), 0);
    // The three libraries are put into one list, and the expected answers 1, 2 and 3 rise by one
    // with each library added. The row numbers at the top of the file depend on just these three
    // being loaded.
    ASSERT_EQ(VyxtListFill(list, "fmttiff"), 1);
    ASSERT_EQ(VyxtListFill(list, FMTTEST_DIR "/fmttest"), 2);
    ASSERT_EQ(VyxtListFill(list, FILEDIALOGS_FORMATS_DIR "/fmtmany"), 3);
    request = {};
    request.directory = directory;
    request.pattern = pattern;
    request.fileName = fileName;
    request.fileNameSize = sizeof fileName;
    request.title = kSaveDocTitle;
    // The starting selection: TIFF, 8 bit gray and LZW. The first test reads it back as colour row
    // 4 and the compression text "LZW" before it changes the type.
    request.formatId = kTiff;
    request.colourId = kGray8;
    request.compressionId = 5;  // LZW
    request.startingPage = 3;
    request.startingBatch = -2;
    request.schema = schema;
    request.schemaAlternative = alternative;
    // One size describes both schema buffers, so schema and alternative have to keep the same
    // length of 261 bytes.
    request.schemaSize = sizeof schema;
    request.formatHandle = list;
    // The limits that a typed page range is checked against. The refusal test expects the 3 and
    // the 9 in its message texts.
    request.lowestPage = 3;
    request.highestPage = 9;
    request.rangeFrom = 3;
    request.rangeTo = 9;
    request.orientation = 2;
  }
  // The list is freed after the test body, because request.formatHandle refers to it during the
  // dialog calls.
  void TearDown() override { VyxtListFree(list); }
};

// Records the controls before and after a change of type, then checks what OK wrote. RAVE is
// chosen because it differs from TIFF in its colours, its compressions and its multi-page support,
// so values left over from TIFF would show.
TEST_F(SaveDocDialog, SwitchingTheTypeResetsColourAndCompressionAndOkWritesTheTiffSettings) {
  std::vector<std::string> types, colours, compressions;
  int colourBefore = -1, compressionBefore = -1, colourAfter = -1, compressionAfter = -1;
  // Both start as the opposite of what is expected, so a step that did not run fails the test
  // instead of passing by accident.
  bool multiBefore = false, multiAfter = true;
  std::string start, batch;
  // Runs before the type is switched and therefore sees the selection that came from the request.
  driver.run([&] {
    types = comboRows(1136);
    colours = comboRows(1214);
    compressions = comboRows(1213);
    colourBefore = selection(1214);
    compressionBefore = selection(1213);
    multiBefore = IsWindowEnabled(GetDlgItem(saveDialog(), 1200));
    char text[16];
    GetDlgItemTextA(saveDialog(), 1202, text, sizeof text);
    start = text;
    GetDlgItemTextA(saveDialog(), 1203, text, sizeof text);
    batch = text;
  });
  applib::test::picture(driver, Target::topLevel(kSaveDocTitle), picturePath("scansave"));
  // The driver makes the selection as a user would, so the dialog has reacted to the new type by
  // the time the following step reads the other combo boxes.
  driver.select(Target::item(1136), kRowRave).run([&] {
    colourAfter = selection(1214);
    compressionAfter = selection(1213);
    multiAfter = IsWindowEnabled(GetDlgItem(saveDialog(), 1200));
  });
  driver.click(Target::item(1180));
  EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 0);
  ASSERT_EQ(types.size(), 20u);  // fmtmany's last seven types are not offered
  EXPECT_EQ(types[kRowTiff], "TIFF (*.TIF)");
  EXPECT_EQ(types[kRowTestRaw], "Test Raw (*.TRW)");
  EXPECT_EQ(types[2], "Type H (*.th)");
  EXPECT_EQ(types[kRowRave], "Varovi RAVE (*.TIF)");
  EXPECT_EQ(colours.size(), 8u);
  EXPECT_EQ(colourBefore, 4);  // 8 bit Gray
  EXPECT_EQ(compressions[static_cast<size_t>(compressionBefore)], "LZW");
  EXPECT_TRUE(multiBefore);
  EXPECT_EQ(start, "3");
  EXPECT_EQ(batch, "-2");
  // Row 0 in both lists: the gray and LZW choices of the TIFF type are not carried over to the new
  // type.
  EXPECT_EQ(colourAfter, 0);
  EXPECT_EQ(compressionAfter, 0);
  EXPECT_FALSE(multiAfter);  // RAVE files hold one page
  EXPECT_EQ(request.result, 0);
  EXPECT_EQ(request.formatId, kRave);
  // typeIndex is the row in the sorted combo box as offered, here the last of 20 rows, while
  // formatId identifies the type itself.
  EXPECT_EQ(request.typeIndex, kRowRave);
  EXPECT_EQ(request.colourId, kBinary);
  EXPECT_EQ(request.colourIndex, 0);
  EXPECT_EQ(request.compressionId, 4);  // CCITT Group 4, RAVE's first for Binary
  EXPECT_EQ(request.compressionIndex, 0);
  // The pattern went in empty, so this text comes from the type that was selected at OK.
  EXPECT_STREQ(pattern, "*.tif");
  EXPECT_EQ(request.orientation, 2);
  EXPECT_STREQ(directory, "C:\\out");
  EXPECT_STREQ(schema, "$$$$####.tif");
  // fmttiff's settings of a Group 4 bilevel page.
  EXPECT_EQ(request.typeSettings, 7);
  // In TIFF numbering 259 is the compression, where 4 means CCITT Group 4, and 262 is the
  // photometric interpretation, where 0 means white is zero.
  EXPECT_EQ(setting(request, 259), 4);
  EXPECT_EQ(setting(request, 262), 0);
  // The name went in as the bare "report" and comes back with a path before it. Just the last 7
  // characters, "/report", are compared, so the check does not depend on the directory's spelling.
  const std::string name = fileName;
  EXPECT_EQ(name.substr(name.size() - 7), "/report") << name;
}

// The same path through a test library's type: the settings written at OK must come from the
// format that owns the chosen row, not from fmttiff.
TEST_F(SaveDocDialog, ATestFormatsTypeAndColourWriteItsSettings) {
  std::vector<std::string> compressions;
  // The type is chosen first because that resets the colour. In the opposite order the colour row
  // 1 would be lost again.
  driver.select(Target::item(1136), kRowTestRaw)
      .select(Target::item(1214), 1)
      .run([&] { compressions = comboRows(1213); })
      .click(Target::item(1180));
  EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 0);
  ASSERT_EQ(compressions.size(), 1u);
  EXPECT_EQ(compressions[0].size(), 63u);  // the manager cuts the long name
  EXPECT_EQ(request.formatId, kTestRaw);
  EXPECT_EQ(request.colourId, kGray8);
  EXPECT_EQ(request.compressionId, 1);
  EXPECT_STREQ(pattern, "*.trw");
  EXPECT_EQ(request.typeSettings, 3);
  // With TIFF's tag numbers this is one sample of 8 bits, uncompressed, which agrees with the gray
  // colour chosen above.
  EXPECT_EQ(setting(request, 258), 8);
  EXPECT_EQ(setting(request, 259), 1);
  EXPECT_EQ(setting(request, 277), 1);
}

// Opens the dialog twice for one type, once without and once with the flag, and compares the
// colour rows. The flag takes out "Odd Kind" and "24 bit Color" and leaves the order of the others
// alone.
TEST_F(SaveDocDialog, ExtendedColoursAreLeftOutWithFlag4000) {
  const struct {
    int32_t flags;
    std::vector<std::string> colours;
  } cases[] = {
      {0, {"Binary", "Odd Kind", "8 bit Gray", "24 bit Color"}},
      {VYX_SAVEDOC_NO_EXTENDED_COLOUR, {"Binary", "8 bit Gray"}},
  };
  for (const auto& c : cases) {
    // Set again for each case because the request is reused and the dialog may write to it.
    request.formatId = kTypeX;
    request.flags = c.flags;
    std::vector<std::string> colours;
    driver.run([&] { colours = comboRows(1214); }).click(Target::item(IDCANCEL));
    // The return value tells OK (0) from Cancel (1), while request.result carries the error code.
    EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 1);
    EXPECT_EQ(request.result, VYX_ERR_CANCEL);
    EXPECT_EQ(colours, c.colours) << c.flags;
  }
}

// Makes five attempts at OK, of which four are refused, each for a different reason. The message
// order shows the order of the checks: name, multi-page, From, To. Each step repairs the fault
// just reported, so the next attempt reaches the next check.
TEST_F(SaveDocDialog, OkIsRefusedUntilNameRangeAndMultiPageAreValid) {
  request.flags = 2 | VYX_SAVEDOC_MULTIPAGE;  // a page range
  request.formatId = kRave;                   // no multi-page files
  // Below lowestPage, which is 3. It stays unnoticed until the third attempt, when the name and
  // the multi-page box are in order, and then causes the 'From' message.
  request.rangeFrom = 1;
  std::vector<int32_t> results;
  bool multiChecked = true;
  // One answer for each refused attempt. The answers must be queued before the dialog opens, since
  // the message boxes appear inside the modal call.
  for (int i = 0; i < 4; ++i) win32::queueMessageBoxAnswer(IDOK);
  // Reads the result while the dialog is still open. A refused OK must leave VYX_ERR_CANCEL there,
  // so the four notes equal the code that a later Cancel would give.
  auto noteResult = [&] { results.push_back(request.result); };
  driver.run([&] {
          multiChecked = IsDlgButtonChecked(saveDialog(), 1200) == BST_CHECKED;
          SetDlgItemTextA(saveDialog(), 1152, "");
        })
      .click(Target::item(1180))
      .run(noteResult)
      .run([] {
        SetDlgItemTextA(saveDialog(), 1152, "pages");
        CheckDlgButton(saveDialog(), 1200, BST_CHECKED);  // as an application might force it
      })
      .click(Target::item(1180))
      .run(noteResult)
      .run([] { CheckDlgButton(saveDialog(), 1200, BST_UNCHECKED); })
      .click(Target::item(1180))
      .run(noteResult)
      .run([] {
        // From becomes valid and To goes above highestPage, 9, so that the fourth attempt gets
        // past the From check and fails on To.
        SetDlgItemTextA(saveDialog(), 1210, "4");
        SetDlgItemTextA(saveDialog(), 1211, "12");
      })
      .click(Target::item(1180))
      .run(noteResult)
      .run([] { SetDlgItemTextA(saveDialog(), 1211, "8"); })
      .click(Target::item(1180));
  EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 0);
  EXPECT_FALSE(multiChecked);  // the type cannot: unchecked at the start
  EXPECT_EQ(results, std::vector<int32_t>(4, VYX_ERR_CANCEL));
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 4u);
  const char* texts[] = {"Must enter file or root name", "File Format selected does not support multi-page files",
                         "The 'From' value must be between 3 and 9", "The 'To' value must be between 3 and 9"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(boxes[i].text, texts[i]);
    EXPECT_EQ(boxes[i].caption, "Save");
  }
  EXPECT_EQ(request.result, 0);
  // The range flag that was passed in survives, while the multi-page flag is cleared because the
  // box was unchecked when OK was accepted.
  EXPECT_EQ(request.flags & VYX_SAVEDOC_RANGE, 2);
  EXPECT_EQ(request.flags & VYX_SAVEDOC_MULTIPAGE, 0);
  EXPECT_EQ(request.rangeFrom, 4);
  EXPECT_EQ(request.rangeTo, 8);
}

// Follows a schema through the nested naming dialog. With the alternative flag set, the
// alternative schema is the one that is shown and replaced, and the ordinary schema has to stay as
// it was.
TEST_F(SaveDocDialog, EditSchemaRunsTheNamingDialogAndShowsItsSchema) {
  request.flags = VYX_SAVEDOC_SINGLE_SIDED | VYX_SAVEDOC_ALT_SCHEMA;
  std::string shownBefore, shownAfter;
  driver.run([&] {
    char text[261] = {};
    GetDlgItemTextA(saveDialog(), 1204, text, sizeof text);
    shownBefore = text;
  });
  // These steps cross two modal dialogs: the click on 1205 opens the naming dialog, the steps that
  // name its caption act there, and the last two act on the save dialog again after it has closed.
  driver.click(Target::item(1205))
      .select(Target::item(110, "File Naming Schema"), 1)
      .click(Target::item(IDOK, "File Naming Schema"))
      .run([&] {
        char text[261] = {};
        GetDlgItemTextA(saveDialog(), 1204, text, sizeof text);
        shownAfter = text;
      })
      .click(Target::item(1180));
  EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 0);
  EXPECT_EQ(shownBefore, "ALT####");
  // The chosen schema ends in ';', the form that the naming dialog keeps in its lists for
  // single-sided callers.
  EXPECT_EQ(shownAfter, "####\\$$$$####;");
  EXPECT_STREQ(alternative, "####\\$$$$####;");
  EXPECT_STREQ(schema, "$$$$####.tif");
  EXPECT_NE(request.flags & VYX_SAVEDOC_USE_SCHEMA, 0);
}

// Each case opens another layout and checks which controls are present, enabled or visible, then
// cancels. The picture name identifies the case in failure messages.
TEST_F(SaveDocDialog, TheFlagsChooseTheTemplateAndCutOffTheRange) {
  const struct {
    int32_t flags;
    const char* picture;
    bool schema, selectedPages, range, orientation;
  } cases[] = {
      {VYX_SAVEDOC_NO_SCHEMA, "scansavenoschema", false, false, true, false},
      {VYX_SAVEDOC_SELECTED_PAGES | 3, "scansaveselectedpages", true, true, true, false},
      {VYX_SAVEDOC_NO_RANGE_SECTION | VYX_SAVEDOC_SELECTED_AREA, "scansavenorange", true, false, false, true},
  };
  for (const auto& c : cases) {
    request.flags = c.flags;
    request.title = nullptr;  // the template's caption
    // area and below start as true because false is a result expected of them, so a step that did
    // not run cannot pass for a hidden control.
    bool schema = false, selectedPages = false, range = false, orientation = false, area = true, below = true;
    std::string caption;
    // Without a title the caption depends on the template, so the caption by which the window is
    // found also proves which template was loaded.
    const std::string name = c.flags & VYX_SAVEDOC_NO_SCHEMA ? "Save As" : "Document Name";
    driver.run([&] {
      HWND dialog = win32::ui::findTopLevel(name);
      schema = GetDlgItem(dialog, 1204) != nullptr;
      // The null test comes first because the control exists only in some of the templates.
      selectedPages = GetDlgItem(dialog, 1208) != nullptr && IsDlgButtonChecked(dialog, 1208) == BST_CHECKED;
      range = IsWindowEnabled(GetDlgItem(dialog, 1209));
      orientation = IsWindowVisible(GetDlgItem(dialog, 1218));
      area = IsWindowVisible(GetDlgItem(dialog, 1219));
      RECT window{}, separator{};
      GetWindowRect(dialog, &window);
      GetWindowRect(GetDlgItem(dialog, 1220), &separator);
      // Both rectangles are in screen coordinates, so they compare directly. A window cut off at
      // the separator has its bottom no lower than the separator's top.
      below = window.bottom > separator.top;
    });
    applib::test::picture(driver, Target::topLevel(name), picturePath(c.picture));
    driver.click(Target::item(IDCANCEL));
    EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 1);
    EXPECT_EQ(request.result, VYX_ERR_CANCEL);
    EXPECT_EQ(schema, c.schema) << c.picture;
    EXPECT_EQ(selectedPages, c.selectedPages) << c.picture;
    EXPECT_EQ(range, c.range) << c.picture;
    EXPECT_EQ(below, c.range) << c.picture;  // the window ends at the separator
    EXPECT_EQ(orientation, c.orientation) << c.picture;
    EXPECT_FALSE(area) << c.picture;  // with 0x1000 alone it would show
  }
}

// A .chm file still goes to WinHelp. Without a file the default help file is opened with context
// 0, although the request holds context 7.
TEST_F(SaveDocDialog, HelpAlwaysOpensWinHelp) {
  const struct {
    const char* file;
    const char* shown;
    ULONG_PTR data;
  } cases[] = {{"C:\\help\\save.chm", "C:\\help\\save.chm", 7}, {nullptr, "VYXHOME.HLP", 0}};
  for (const auto& c : cases) {
    // Cleared for each case, so that the count of one call below covers this case alone.
    win32::ui::resetHelpShellRecord();
    request.helpFile = c.file;
    request.helpContext = 7;
    // Help leaves the dialog open, which is why a Cancel has to follow to end the modal call.
    driver.click(Target::item(1038)).click(Target::item(IDCANCEL));
    EXPECT_EQ(VyxFileSaveDocDialog(nullptr, &request), 1);
    const auto calls = win32::ui::helpShellRecord();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "WinHelp");
    EXPECT_EQ(calls[0].file, c.shown);
    EXPECT_EQ(calls[0].command, HELP_CONTEXT);
    EXPECT_EQ(calls[0].data, c.data);
  }
}

}  // namespace
