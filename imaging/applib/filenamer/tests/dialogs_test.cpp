// The schema dialogs, driven as a user drives them by the window system's
// test driver; each dialog is also saved as a picture.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "applib/dialogtest.h"
#include "fixture.h"
#include "qorb/rttags.h"
#include "qorb/vyx.h"
#include "win32/format.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace {

using win32::ui::Target;

// The tests get no window handle from VyxNameSchemaDlg, so the helpers and the driver's top-level
// targets find the open dialog by this exact title.
constexpr char kCaption[] = "File Naming Schema";

// Looked up again on each call, because every VyxNameSchemaDlg call opens a new window. The answer
// is useful only inside a driver step, while the dialog is up; a null answer serves as the sign
// that it has closed.
HWND schemaDialog() { return win32::ui::findTopLevel(kCaption); }

std::vector<std::string> comboEntries() { return applib::test::comboEntries(GetDlgItem(schemaDialog(), 110)); }

// The buffer starts zeroed, so a control without text gives an empty string; a text of 1024
// characters or more is cut to 1023.
std::string controlText(int id) {
  char text[1024] = {};
  GetDlgItemTextA(schemaDialog(), id, text, sizeof text);
  return text;
}

// Copies the rows of a list box in order. A failing LB_GETCOUNT answers -1, so the loop does not
// run and the result is empty. LB_GETTEXT is told no buffer size, so a row must stay shorter than
// 1024 characters.
std::vector<std::string> listLines(int id) {
  HWND list = GetDlgItem(schemaDialog(), id);
  std::vector<std::string> out;
  const int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[1024] = {};
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

// Steps are queued on the driver before VyxNameSchemaDlg is called and play while that call keeps
// the dialog open. The lambdas therefore copy what they see into locals, and the checks follow
// once the call has returned. A script has to end with a click that closes the dialog, or the call
// would not come back.
class SchemaDialog : public NamingContext {
 protected:
  win32::ui::Driver driver;
  std::string ini;
  std::string folder;
  void SetUp() override {
    NamingContext::SetUp();
    driver.setStallGrace(20);
    // The record of message boxes lives outside the fixture, so it is emptied before and after
    // each test; otherwise the exact box counts expected below could include boxes of an earlier
    // test.
    win32::resetMessageBoxes();
    win32::ui::resetHelpShellRecord();
    ini = win32::hostPath("C:\\schemas.ini");
    // Pictures go to the folder that VYX_ROOT names, or to the working directory when it is not
    // set.
    const char* root = std::getenv("VYX_ROOT");
    folder = root ? root : ".";
    set(NameFileRoot, "SCAN");
    set(NameSuffix, ".tif");
    // Init leaves NameLongNames at 1. The dialogs run under the 8.3 rule instead, which
    // SCAN0001.tif just meets with eight characters before the dot and three after it.
    setNumber(NameLongNames, 0);
  }
  void TearDown() override {
    win32::resetMessageBoxes();
    NamingContext::TearDown();
  }
  // A picture of the open dialog, checked to be a PNG file.
  void picture(const std::string& name) {
    // This too only queues a step, so the place of the call in the script decides which state of
    // the dialog is drawn.
    applib::test::picture(driver, Target::topLevel(kCaption), folder + "/" + name + ".png");
  }
};

// The last argument of VyxNameSchemaDlg tells whether the application is limited to single-sided
// batches: 1 filters the predefined schemas down to three, 0 shows all ten.
TEST_F(SchemaDialog, SingleSidedApplicationsSeeOnlyFrontOnlyPredefinedSchemas) {
  set(NameSchema, "$$$$####;");
  std::vector<std::string> filtered, all;
  bool buttonsVisible = true;
  driver.run([&] {
    filtered = comboEntries();
    buttonsVisible = IsWindowVisible(GetDlgItem(schemaDialog(), 134));
  });
  picture("schema100");
  driver.click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 1), VYX_ERR_CANCEL);
  // Each of these ends in ';' with nothing behind it, which is what makes a schema front-only: its
  // back pattern is empty.
  EXPECT_EQ(filtered, (std::vector<std::string>{"$$$$####;", "####\\$$$$####;", "$$$$$$$$.###;"}));
  EXPECT_FALSE(buttonsVisible);  // no INI list: the list buttons are hidden

  driver.run([&] { all = comboEntries(); }).click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_CANCEL);
  EXPECT_EQ(all.size(), 10u);
  // A schema with a separate back side. Arguments are worked out strictly left to right in whole
  // numbers: for p = 30 the folder is 30*2 = 60, 60/50 = 1, 1*50+1 = 51, the front number is 59
  // and the back number 60, so both sides share folder 0051.
  EXPECT_EQ(all[9], "%04d\\%s%04d,p*2/50*50+1,r,p*2-1;%04d\\%s%04d,p*2/50*50+1,r,p*2");
}

TEST_F(SchemaDialog, AddingADuplexSchemaInASimplexApplicationOffersToMakeItFrontOnly) {
  std::vector<std::string> entries;
  std::string description;
  // Queued ahead, because the box comes up in the middle of the click on 134, when the test itself
  // cannot step in.
  win32::queueMessageBoxAnswer(IDYES);
  // Without ';' the schema names both sides, front pages p*2-1 and back pages p*2, so a
  // single-sided application cannot take it as typed. Yes appends the ';'.
  driver.type(Target::item(110), "$$$$####")
      .click(Target::item(134))
      .run([&] {
        entries = comboEntries();
        description = controlText(132);
      })
      .click(Target::item(IDOK));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, ini.c_str(), "Schemas", 1), 0);
  // The converted text equals the first entry and is still appended: the list keeps duplicates.
  EXPECT_EQ(entries, (std::vector<std::string>{"$$$$####;", "####\\$$$$####;", "$$$$$$$$.###;", "$$$$####;"}));
  EXPECT_EQ(description, "Single sided only. Produces file names with consecutive page numbers.");
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text,
            "This application only supports simplex batches.\n\nWould you like me to convert this schema to a valid "
            "schema before adding it to the list?");
  EXPECT_EQ(text(NameSchema), "$$$$####;");
  // OK saved the list in the INI section, and the next dialog reads it.
  char value[64];
  // Keys count from Schema00, so four entries end at Schema03. The fallback "none" of the next
  // read tells a missing Schema04 from an empty one.
  GetPrivateProfileStringA("Schemas", "Schema03", "", value, sizeof value, ini.c_str());
  EXPECT_STREQ(value, "$$$$####;");
  GetPrivateProfileStringA("Schemas", "Schema04", "none", value, sizeof value, ini.c_str());
  EXPECT_STREQ(value, "none");
  WritePrivateProfileStringA("Schemas", "Schema04", "$$$$####.###", ini.c_str());  // not front-only: skipped
  driver.run([&] { entries = comboEntries(); }).click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, ini.c_str(), "Schemas", 1), VYX_ERR_CANCEL);
  // Five keys are in the section now, but the filter for single-sided applications applies to
  // stored entries as well, which leaves four.
  EXPECT_EQ(entries.size(), 4u);
}

// All twelve tags get a text that is not empty before the dialog opens, some through the
// translation, so an edit that got past Cancel, or a tag that was merely cleared, would show as a
// difference.
TEST_F(SchemaDialog, CancelAfterEditsLeavesEveryKeyTagAsBefore) {
  ASSERT_EQ(VyxNameTranslateSchema(ctx, "$$$$####.###"), 0);
  set(NameSchema, "$$$$####.###");
  set(NamePrefix, "C:\\scans\\");
  set(FileName, "C:\\scans\\OLD00001.001");
  set(TempName, "C:\\scans\\OLD00001.IIJ");
  set(DirName, "C:\\scans");
  set(NameTempSuffix, ".IIJ");
  const int32_t tags[] = {NamePrefix, NameSuffix, NameTempSuffix, NamePatternFront, NamePatternBack, NameVariableFront,
                          NameVariableBack, NameSchema, NameFileRoot, DirName, FileName, TempName};
  std::vector<std::string> before;
  for (int32_t tag : tags) before.push_back(text(tag));
  std::string shown;
  // The shown text is read first, before two edits, a choice from the list and typed text, give
  // Cancel something to undo.
  driver.run([&] { shown = controlText(110); })
      .select(Target::item(110), 3)
      .type(Target::item(110), "x")
      .click(Target::item(IDCANCEL));
  // The root argument differs from the SCAN held by NameFileRoot, so the comparison also proves
  // that the argument does not stay behind in the tag.
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, "ROOT", nullptr, nullptr, 0), VYX_ERR_CANCEL);
  EXPECT_EQ(shown, "$$$$####.###");  // NameSchema is shown
  for (size_t i = 0; i < std::size(tags); ++i) EXPECT_EQ(text(tags[i]), before[i]) << tags[i];
  // The backups (tag + 30) hold the same texts.
  for (size_t i = 0; i < std::size(tags); ++i) EXPECT_EQ(text(tags[i] + 30), before[i]) << tags[i];
}

TEST_F(SchemaDialog, ASingleSidedApplicationAcceptsAFrontOnlySchemaWithoutAsking) {
  std::vector<std::string> samples;
  // The samples are read after the choice and before OK, as the controls are gone once the dialog
  // closes.
  driver.select(Target::item(110), "$$$$####;").run([&] {
    for (int id : {117, 118, 119, 120, 126, 129}) samples.push_back(controlText(id));
  });
  driver.click(Target::item(IDOK));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 1), 0);
  // Two of the six samples read "illegal path", yet OK asks nothing here. The next test presses OK
  // on the same schema with a last argument of 0 and does get a question.
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  // The first three samples stand for pages 1, 2 and 187: root SCAN, the number padded to four
  // digits, then the suffix .tif.
  EXPECT_EQ(samples, (std::vector<std::string>{".\\SCAN0001.tif", ".\\SCAN0002.tif", ".\\SCAN0187.tif", "illegal path",
                                               ".\\SCAN0001.tif", "illegal path"}));
  EXPECT_EQ(text(NameSchema), "$$$$####;");
  EXPECT_EQ(text(NamePrefix), "");
}

TEST_F(SchemaDialog, OkWithSamplesThatFailAsksAndNoKeepsTheDialog) {
  set(NamePrefix, "C:\\out\\");
  bool stillOpen = false;
  // Answers are used in the order they were queued: No for the first OK, which keeps the dialog
  // open, and Yes for the second, which closes it.
  win32::queueMessageBoxAnswer(IDNO);
  win32::queueMessageBoxAnswer(IDYES);
  driver.select(Target::item(110), "$$$$####;")
      .click(Target::item(IDOK))
      .run([&] { stillOpen = schemaDialog() != nullptr; })
      .click(Target::item(IDOK));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(stillOpen);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Filenamer");
  EXPECT_EQ(boxes[0].text,
            "The schema you have selected will result in invalid file names under certain conditions. Continue?");
  EXPECT_EQ(boxes[0].answer, IDNO);
  // OK restores the prefix that the samples used empty.
  EXPECT_EQ(text(NamePrefix), "C:\\out\\");
  // A schema of which no sample builds asks with text 203.
  set(NameSchema, "");
  // Starts the count again, so that the single box expected below is the one of the second dialog
  // and not one of the two above.
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDNO);
  // '|' is forbidden in file names, so no page number can make this schema valid, and the stronger
  // warning appears. After No the dialog is still open and needs the Cancel.
  driver.type(Target::item(110), "a|b;").click(Target::item(IDOK)).click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_CANCEL);
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::messageBoxTranscript()[0].text,
            "Warning! You have selected a schema that is likely to create invalid file names in most conditions. "
            "Continue?");
}

// Kind 1 selects the dialog with a scrolling sample list (140, scroll bar 141) and a list of
// values to insert (138). The schema has no ';', so one pattern and one argument list serve both
// sides.
class PatternDialog : public SchemaDialog {
 protected:
  void SetUp() override {
    // Must come first: it creates the context that the setters below need, and it sets the suffix
    // .tif that is then replaced by an empty one.
    SchemaDialog::SetUp();
    setNumber(NameSchemaKind, 1);
    set(NameSchema, "%04d\\%s-%03d,p/50*50+1,r,p");
    set(NameSuffix, "");
  }
};

TEST_F(PatternDialog, TheSampleListScrollsByLinesAndPages) {
  struct Step {
    int code;
    std::vector<std::string> lines;
  };
  std::vector<Step> steps;
  // The code -1 marks the state before any scrolling.
  auto capture = [&](int code) { steps.push_back({code, listLines(140)}); };
  driver.run([&] { capture(-1); });
  picture("schema101");
  // The steps run later, inside VyxNameSchemaDlg, when this loop is over. The code is therefore
  // captured by value; a reference would point at a variable that no longer exists.
  for (int code : {SB_LINEDOWN, SB_LINEDOWN, SB_LINEUP, SB_PAGEDOWN, SB_PAGEDOWN, SB_PAGEUP, SB_TOP, SB_LINEUP})
    driver.scroll(Target::item(141), SB_CTL, code).run([&, code] { capture(code); });
  driver.click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_CANCEL);
  // One capture before scrolling and one after each of the eight scroll codes.
  ASSERT_EQ(steps.size(), 9u);
  const size_t visible = steps[0].lines.size();
  ASSERT_GT(visible, 2u);
  auto first = [&](size_t i) { return steps[i].lines.front(); };
  // For page 1 the folder is 1/50 = 0, 0*50+1 = 1, hence 0001; it stays 0001 up to page 49.
  EXPECT_EQ(first(0), ".\\0001\\SCAN-001");
  EXPECT_EQ(first(1), ".\\0001\\SCAN-002");
  EXPECT_EQ(first(2), ".\\0001\\SCAN-003");
  EXPECT_EQ(first(3), ".\\0001\\SCAN-002");
  // A page scroll moves by the number of visible rows. With ten rows, the list that starts at page
  // 2 goes on to 12 and 22, and SB_PAGEUP brings it back to 12.
  EXPECT_EQ(first(4), ".\\0001\\SCAN-" + win32::format("%03d", static_cast<int>(2 + visible)));
  EXPECT_EQ(first(5), ".\\0001\\SCAN-" + win32::format("%03d", static_cast<int>(2 + 2 * visible)));
  EXPECT_EQ(first(6), ".\\0001\\SCAN-" + win32::format("%03d", static_cast<int>(2 + visible)));
  EXPECT_EQ(first(7), ".\\0001\\SCAN-001");
  EXPECT_EQ(first(8), ".\\0001\\SCAN-001");  // not above the first page
  for (const Step& step : steps) EXPECT_EQ(step.lines.size(), visible);
}

// Stands for the application's list callback: the dialog hands over its window and the ids of the
// list and of the label above it, and the callback fills both.
int32_t fillValues(HWND dialog, int32_t list, int32_t label, intptr_t) {
  SetDlgItemTextA(dialog, label, "Batch fields:");
  for (const char* value : {"Scan1.ScanOperator", "Box.Number", "Folder.Name", "Page.Count", "Batch.Id", "Date",
                            "Time", "Station"})
    SendDlgItemMessageA(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(value));
  return 0;
}

// Gives the bare name, cut to the buffer with its terminator. The dialog itself adds the "@(" and
// ")" around it.
int32_t insertValue(HWND, char* buffer, int32_t size, intptr_t user) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", reinterpret_cast<const char*>(user));
  return 0;
}

TEST_F(PatternDialog, AnInsertedValueReferenceReplacesTheRememberedSelection) {
  static const char kValue[] = "Folder.Number";
  // Functions and data pass through the tags as integers. These tags hold a whole address, while a
  // plain number tag would keep only 32 bits of it.
  setNumber(NameListCallback, reinterpret_cast<intptr_t>(&fillValues));
  setNumber(NameInsertCallback, reinterpret_cast<intptr_t>(&insertValue));
  setNumber(NameInsertUser, reinterpret_cast<intptr_t>(kValue));
  std::string label, afterInsert, afterDoubleClick, clicked;
  // The click on 139 and the double click on the list happen outside the edit field, so the
  // insertion has to use the caret position remembered from before: the end after VK_END, the
  // start after VK_HOME.
  driver.run([&] { label = controlText(137); })
      .setFocus(Target::item(110))
      .key(VK_END)  // the caret rests at the end of the schema
      .click(Target::item(139))
      .run([&] { afterInsert = controlText(110); })
      .setFocus(Target::item(110))
      .key(VK_HOME)  // now at the start
      .run([&] {
        // The value under the centre of the list, where the double click lands.
        HWND list = GetDlgItem(schemaDialog(), 138);
        RECT r{};
        GetClientRect(list, &r);
        // The low word of the answer is the row index and the high word only says whether the
        // point lies outside the list, so LB_GETTEXT gets the low word alone.
        const LRESULT hit = SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(r.right / 2, r.bottom / 2));
        char text[64] = {};
        SendMessageA(list, LB_GETTEXT, LOWORD(hit), reinterpret_cast<LPARAM>(text));
        clicked = text;
      })
      .doubleClick(Target::item(138))
      .run([&] { afterDoubleClick = controlText(110); })
      .click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_CANCEL);
  EXPECT_EQ(label, "Batch fields:");
  EXPECT_EQ(afterInsert, "%04d\\%s-%03d,p/50*50+1,r,p@(Folder.Number)");
  ASSERT_FALSE(clicked.empty());
  EXPECT_EQ(afterDoubleClick, "@(" + clicked + ")%04d\\%s-%03d,p/50*50+1,r,p@(Folder.Number)");
}

// The read and write callbacks stand for the INI file, removals included.
struct Store {
  // Keyed by key name only; the section is not part of the lookup and appears just in the calls.
  std::map<std::string, std::string> keys;
  // Every read, write and removal in the order it came, so a test can check the sequence as well
  // as the final contents.
  std::vector<std::string> calls;
};

// Behaves like GetPrivateProfileString: a missing key gives the fallback, and the answer is the
// length of what fitted into the buffer, counted after the cut.
uint32_t readKey(const char* section, const char* key, const char* fallback, char* buffer, uint32_t size,
                 intptr_t user) {
  auto* store = reinterpret_cast<Store*>(user);
  store->calls.push_back(std::string("read ") + section + " " + key);
  auto it = store->keys.find(key);
  std::snprintf(buffer, size, "%s", it == store->keys.end() ? fallback : it->second.c_str());
  return static_cast<uint32_t>(std::strlen(buffer));
}

// A null text asks for the key to be removed, as with WritePrivateProfileString, and is logged as
// "remove" to set it apart from writing an empty text.
int32_t writeKey(const char* section, const char* key, const char* text, intptr_t user) {
  auto* store = reinterpret_cast<Store*>(user);
  store->calls.push_back(std::string(text ? "write " : "remove ") + section + " " + key);
  if (text)
    store->keys[key] = text;
  else
    store->keys.erase(key);
  return 1;
}

TEST_F(PatternDialog, TheApplicationsCallbacksKeepTheSchemaList) {
  // Its address stays in NameProfileUser during both dialogs, so it has to outlive them.
  Store store;
  store.keys = {{"Schema00", "%04d,p"}, {"Schema01", "%s%04d,r,p"}, {"Schema02", "x%d,p"}};
  setNumber(NameReadCallback, reinterpret_cast<intptr_t>(&readKey));
  setNumber(NameWriteCallback, reinterpret_cast<intptr_t>(&writeKey));
  setNumber(NameProfileUser, reinterpret_cast<intptr_t>(&store));
  set(NameSchema, "");
  std::vector<std::string> entries;
  // Index 1 is "%s%04d,r,p". Once it is deleted, "x%d,p" moves up from Schema02 to Schema01.
  driver.run([&] { entries = comboEntries(); })
      .select(Target::item(110), 1)
      .click(Target::item(114))  // delete the selected entry
      .click(Target::item(IDOK));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, "List", 0), 0);
  EXPECT_EQ(entries, (std::vector<std::string>{"%04d,p", "%s%04d,r,p", "x%d,p"}));
  EXPECT_EQ(store.keys, (std::map<std::string, std::string>{{"Schema00", "%04d,p"}, {"Schema01", "x%d,p"}}));
  EXPECT_EQ(text(NameSchema), "%04d,p");
  // Saving writes the entries that remain, then reads on from the next number and removes each key
  // it finds until a read comes back without one, here Schema03. Without that, the old Schema02
  // would return with the next dialog.
  const std::vector<std::string> tail(store.calls.end() - 5, store.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write List Schema00", "write List Schema01", "read List Schema02",
                                            "remove List Schema02", "read List Schema03"}));
  // "Default List" replaces the list with the predefined one, after asking.
  win32::queueMessageBoxAnswer(IDYES);
  driver.click(Target::item(133)).click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, "List", 0), VYX_ERR_CANCEL);
  // The default list is in the store although the dialog was cancelled: Cancel brings back the
  // tags, not the list. Kind 1 has nine predefined schemas, Schema00 to Schema08.
  EXPECT_EQ(store.keys.size(), 9u);
  EXPECT_EQ(store.keys["Schema08"], "%s\\%04d\\%04d,@(Scan1.ScanOperator),@17,@0");
  EXPECT_EQ(win32::messageBoxTranscript().at(0).text,
            "Loading default schema will replace any user defined schema. Continue?");
}

TEST_F(SchemaDialog, AboutAndHelp) {
  // The About text is a message box, so it needs an answer before the script can go on to the help
  // button.
  win32::queueMessageBoxAnswer(IDOK);
  driver.systemCommand(Target::topLevel(kCaption), 136).click(Target::item(115)).click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_CANCEL);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "About");
  EXPECT_EQ(boxes[0].text.rfind("filenamer Version", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("Copyright"), std::string::npos);
  const auto help = win32::ui::helpShellRecord();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].call, "WinHelp");
  EXPECT_EQ(help[0].file, "filenamer.hlp");
  EXPECT_EQ(help[0].command, HELP_CONTENTS);
}

TEST_F(SchemaDialog, TheWideTemplatesAndTheirErrors) {
  // Both kinds run on the same context, so the second round starts with the schema that OK stored
  // in the first.
  for (int kind : {2, 3}) {
    SCOPED_TRACE(kind);
    setNumber(NameSchemaKind, kind);
    std::string edit;
    driver.select(Target::item(110), "$$$$####;").run([&] { edit = controlText(111); });
    picture("schema10" + std::to_string(kind));
    driver.click(Target::item(IDOK));
    // Without back samples the six front samples make the dialog whole.
    EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), 0);
    // The edit field 111 repeats the entry chosen in the list 110.
    EXPECT_EQ(edit, "$$$$####;");
    EXPECT_TRUE(win32::messageBoxTranscript().empty());
  }
  // No dialog belongs to this kind. The call fails before a window opens, which is why no steps
  // are queued for it.
  setNumber(NameSchemaKind, 7);
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_PARAM);
  setNumber(NameSchemaKind, 0);
  // A key-table tag that is missing ends the dialog before it shows; without
  // a root argument NameFileRoot must be there.
  ASSERT_EQ(VyxtSetRemove(ctx, DirName), 0);
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, "R", nullptr, nullptr, 0), VYX_ERR_BADTAG);
  ASSERT_EQ(VyxtSetRemove(ctx, NameFileRoot), 0);
  EXPECT_EQ(VyxNameSchemaDlg(ctx, nullptr, nullptr, nullptr, nullptr, 0), VYX_ERR_BADTAG);
}

}  // namespace
