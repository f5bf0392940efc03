/*
 * Exercises GetOpenFileNameA and GetSaveFileNameA in two modes: answered from a queue without a
 * window, and shown as a real dialog that a scripted driver operates. Each test points one
 * OPENFILENAMEA at a temporary folder, queues answers or driver steps, and then makes the call.
 * The steps must come first, because the call does not return until the dialog is done. Results
 * are read back from the caller's buffers, the extended error, the message box transcript and the
 * dialog transcript. The queues and transcripts live outside the fixture, so they are reset around
 * each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"

using win32::ui::FileDialogAnswer;
using win32::ui::Target;

namespace {

// Pairs of label and pattern, each string ended by a zero. The last written zero plus the
// literal's own terminator form the double zero that ends the list. Filter indexes count from 1,
// so 1 is *.tif and 3 is *.*.
const char kFilter[] = "TIFF (*.TIF)\0*.tif\0Paintbrush (*.PCX)\0*.pcx\0All Files (*.*)\0*.*\0";

// A folder of files for the dialogs to show; the dialogs work in the
// process's current folder, which is put back after each test.
class FileDialogTest : public ::testing::Test {
 protected:
  std::string dir;
  std::string startCwd;
  // Receives the chosen path. It is also input, since a name left here is the one the next dialog
  // starts with.
  char file[512] = {};
  char title[64] = {};
  // Holds raw pointers into this fixture, including dir.c_str(), so dir must not change once SetUp
  // has run.
  OPENFILENAMEA ofn{};

  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path() / "vyxfdlgXXXXXX";
    // mkdtemp replaces the X characters in place, which is why base is a writable string and not a
    // constant.
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    char real[PATH_MAX];
    // Symbolic links in the temporary path are resolved here because tests compare dir with
    // getcwd, which reports the resolved form.
    ASSERT_NE(::realpath(base.c_str(), real), nullptr);
    dir = real;
    std::filesystem::create_directory(dir + "/sub");
    // Three names match *.tif at the top level, one of them with a space to exercise quoting. In
    // sub, t.gif matches just the *.* filter.
    for (const char* name : {"a.tif", "b.tif", "c.pcx", "my scan.tif", "sub/s.tif", "sub/t.gif"})
      std::ofstream(dir + "/" + name) << "x";
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    startCwd = cwd;
    win32::resetMessageBoxes();
    win32::ui::resetCommonDialogs();
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = dir.c_str();
  }
  void TearDown() override {
    // A dialog may have made dir or dir/sub the current folder, so the process leaves it before
    // the tree is removed.
    ASSERT_EQ(::chdir(startCwd.c_str()), 0);
    std::filesystem::remove_all(dir);
    win32::resetMessageBoxes();
    win32::ui::resetCommonDialogs();
  }
  // "$" stands for the folder.
  std::string expand(const std::string& s) const {
    std::string out;
    // Both arms of the conditional must be strings, hence the one-character string. With dir
    // "/tmp/x", "$/a.tif" becomes "/tmp/x/a.tif".
    for (char c : s) out += c == '$' ? dir : std::string(1, c);
    return out;
  }
  // lpstrFile as text, zero characters as '|' up to a double zero.
  std::string fileText() const {
    std::string t;
    const char* p = file;
    // Each pass takes one string and steps over its zero; an empty string, meaning a second zero,
    // ends the walk. For example, "/tmp/x", "a.tif" and "b.tif" in a row give
    // "/tmp/x|a.tif|b.tif".
    while (*p) {
      if (!t.empty()) t += '|';
      t += p;
      p += std::strlen(p) + 1;
      // Without OFN_EXPLORER the result is one string with no double zero after it, so reading on
      // would pick up unrelated bytes.
      if (!(ofn.Flags & OFN_EXPLORER)) break;
    }
    return t;
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : win32::messageBoxTranscript()) texts.push_back(r.text);
    return texts;
  }
};

// One row of the table below: the request, the scripted user input, and what must come out.
struct QueuedCase {
  const char* what;
  bool save;
  DWORD flags;
  const char* defExt;
  // Used one after another within a single dialog: a refused name, a pattern or a folder keeps it
  // open and takes the next answer. When they run out, the call returns FALSE.
  std::vector<FileDialogAnswer> answers;
  // Button ids for the message boxes, in the order the boxes appear.
  std::vector<int> boxAnswers;
  BOOL result;
  // Compared just when result is TRUE.
  const char* file;  // '$' the folder, '|' a zero character
  std::vector<std::string> boxes;
};

// Builds an accepted answer from typed names. A relative folder is taken from the dialog's own
// folder, so "t.gif" with "sub" yields dir/sub/t.gif.
FileDialogAnswer named(std::vector<std::string> names, std::string folder = "") {
  FileDialogAnswer a = FileDialogAnswer::ok(std::move(names));
  a.folder = std::move(folder);
  return a;
}

TEST_F(FileDialogTest, DialogsWithoutWindowTakeTheQueuedAnswersAsAUserWouldType) {
  const std::string notFound = "\nFile not found.\nPlease verify the correct file name was given.";
  // The rows cover three result forms. Several names in Explorer style give the folder and each
  // name as separate strings, the old style joins them with spaces in one string, and a single
  // name gives a full path in either style. The others cover refusals, prompts, the default
  // extension, and typed patterns and folders.
  const QueuedCase cases[] = {
      {"one file", false, OFN_FILEMUSTEXIST, nullptr, {named({"a.tif"})}, {}, TRUE, "$/a.tif", {}},
      {"Explorer multi-select", false, OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, nullptr,
       {named({"a.tif", "my scan.tif"})}, {}, TRUE, "$|a.tif|my scan.tif", {}},
      {"old multi-select", false, OFN_ALLOWMULTISELECT, nullptr, {named({"a.tif", "b.tif"})}, {}, TRUE,
       "$ a.tif b.tif", {}},
      {"Explorer multi-select of one file", false, OFN_EXPLORER | OFN_ALLOWMULTISELECT, nullptr,
       {named({"b.tif"})}, {}, TRUE, "$/b.tif", {}},
      {"missing file refused, then another", false, OFN_FILEMUSTEXIST, nullptr,
       {named({"zz.tif"}), named({"b.tif"})}, {}, TRUE, "$/b.tif", {"$/zz.tif" + notFound}},
      {"missing file and no more answers", false, OFN_FILEMUSTEXIST, nullptr, {named({"zz.tif"})}, {}, FALSE, "",
       {"$/zz.tif" + notFound}},
      {"missing file allowed without the flag", false, 0, nullptr, {named({"zz.tif"})}, {}, TRUE, "$/zz.tif", {}},
      {"cancel", false, 0, nullptr, {FileDialogAnswer::cancelled()}, {}, FALSE, "", {}},
      {"no answer at all", false, 0, nullptr, {}, {}, FALSE, "", {}},
      {"default extension", false, OFN_FILEMUSTEXIST, "tif", {named({"a"})}, {}, TRUE, "$/a.tif", {}},
      {"a name ending in a dot gets none", false, 0, "tif", {named({"readme."})}, {}, TRUE, "$/readme", {}},
      {"a typed pattern filters, then a name", false, OFN_FILEMUSTEXIST, nullptr,
       {named({"*.pcx"}), named({"c.pcx"})}, {}, TRUE, "$/c.pcx", {}},
      {"a typed folder opens, then a name in it", false, OFN_FILEMUSTEXIST, nullptr,
       {named({"sub"}), named({"s.tif"})}, {}, TRUE, "$/sub/s.tif", {}},
      {"the answer's folder", false, OFN_FILEMUSTEXIST, nullptr, {named({"t.gif"}, "sub")}, {}, TRUE,
       "$/sub/t.gif", {}},
      {"a missing folder in the name", false, OFN_PATHMUSTEXIST, nullptr, {named({"nope/x.tif"})}, {}, FALSE, "",
       {"$/nope/x.tif\nPath does not exist.\nPlease verify the correct path was given."}},
      {"a path in a multi-selection", false, OFN_ALLOWMULTISELECT, nullptr, {named({"sub/s.tif", "a.tif"})}, {},
       FALSE, "", {"sub/s.tif\nThe file name is not valid."}},
      {"create prompt answered Yes", false, OFN_CREATEPROMPT | OFN_FILEMUSTEXIST, nullptr, {named({"new.tif"})},
       {IDYES}, TRUE, "$/new.tif", {"$/new.tif\nThis file does not exist.\nDo you want to create it?"}},
      {"overwrite refused, then a new name", true, OFN_OVERWRITEPROMPT, nullptr,
       {named({"a.tif"}), named({"new.tif"})}, {IDNO}, TRUE, "$/new.tif",
       {"$/a.tif already exists.\nDo you want to replace it?"}},
      {"overwrite accepted", true, OFN_OVERWRITEPROMPT, nullptr, {named({"a.tif"})}, {IDYES}, TRUE, "$/a.tif",
       {"$/a.tif already exists.\nDo you want to replace it?"}},
      {"no overwrite prompt without the flag", true, 0, nullptr, {named({"a.tif"})}, {}, TRUE, "$/a.tif", {}},
      {"save create prompt answered No", true, OFN_CREATEPROMPT | OFN_OVERWRITEPROMPT, "txt", {named({"log"})},
       {IDNO}, FALSE, "", {"$/log.txt\nThis file does not exist.\nDo you want to create it?"}},
      {"save into a missing folder", true, 0, nullptr, {named({"nope/x.tif"})}, {}, FALSE, "",
       {"$/nope/x.tif\nPath does not exist.\nPlease verify the correct path was given."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Leftover answers or transcript entries from one row would otherwise be counted in the next.
    win32::resetMessageBoxes();
    win32::ui::resetCommonDialogs();
    // The previous row may have moved the current folder, for instance into sub.
    ASSERT_EQ(::chdir(startCwd.c_str()), 0);
    // Clears the last row's result, which would otherwise be the starting name, and supplies the
    // zeros fileText relies on.
    std::memset(file, 0, sizeof file);
    // Flags are assigned whole, since the dialog also writes output bits into this field.
    ofn.Flags = c.flags | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = c.defExt;
    for (const auto& a : c.answers) win32::ui::queueFileDialogAnswer(a);
    for (int b : c.boxAnswers) win32::queueMessageBoxAnswer(b);
    BOOL r = c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    EXPECT_EQ(r, c.result);
    // A cancelled or abandoned dialog is not an error: it returns FALSE with extended error 0,
    // which is how callers tell it from a failed request.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    if (c.result) {
      EXPECT_EQ(fileText(), expand(c.file));
    }
    std::vector<std::string> boxes;
    for (const auto& b : c.boxes) boxes.push_back(expand(b));
    EXPECT_EQ(boxTexts(), boxes);
    // No lpstrTitle is set here, so the boxes carry the dialog's default caption.
    for (const auto& b : win32::messageBoxTranscript()) EXPECT_EQ(b.caption, c.save ? "Save As" : "Open");
    // Nothing may be left over: an unused box answer would mean an expected prompt was not shown.
    EXPECT_EQ(win32::pendingMessageBoxAnswers(), 0u);
    auto t = win32::ui::commonDialogTranscript();
    // One call makes one entry, however many answers it used up.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, c.save ? "save" : "open");
    // The recorded folder is the one the dialog opened in, even for rows whose file was chosen in
    // sub.
    EXPECT_EQ(t[0].folder, dir);
    EXPECT_FALSE(t[0].window);
    EXPECT_EQ(t[0].result, c.result);
  }
}

TEST_F(FileDialogTest, OneFileFillsOffsetsTitleTypeAndTheFlagsItAnswers) {
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // Differs from the extension of the chosen a.tif, which is what makes the dialog report
  // OFN_EXTENSIONDIFFERENT below.
  ofn.lpstrDefExt = "pcx";
  ofn.lpstrTitle = "Pick one";
  FileDialogAnswer a = named({"a.tif"});
  a.filterIndex = 3;
  a.readOnly = true;
  win32::ui::queueFileDialogAnswer(a);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(file), dir + "/a.tif");
  // Offsets count characters from the start of the path. With dir "/tmp/x" (6 characters) the
  // result is "/tmp/x/a.tif": the name starts at 7 and the extension, after the dot, at 9.
  EXPECT_EQ(ofn.nFileOffset, dir.size() + 1);
  EXPECT_EQ(ofn.nFileExtension, dir.size() + 3);
  EXPECT_STREQ(file + ofn.nFileExtension, "tif");
  EXPECT_STREQ(title, "a.tif");
  EXPECT_EQ(ofn.nFilterIndex, 3u);
  EXPECT_TRUE(ofn.Flags & OFN_READONLY);
  EXPECT_TRUE(ofn.Flags & OFN_EXTENSIONDIFFERENT);
  EXPECT_EQ(win32::ui::commonDialogTranscript().at(0).title, "Pick one");
  EXPECT_EQ(win32::ui::commonDialogTranscript().at(0).filter,
            "TIFF (*.TIF)|*.tif|Paintbrush (*.PCX)|*.pcx|All Files (*.*)|*.*");

  // The same default extension as the file's: no flag; no extension: offset 0.
  ofn.lpstrDefExt = "TIF";
  // Flags still holds the read-only and extension bits from the first call, so the checks below
  // also show that the dialog clears them when they do not apply.
  win32::ui::queueFileDialogAnswer(named({"a.tif"}));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // "TIF" and "tif" count as the same extension, so case is ignored in the comparison.
  EXPECT_FALSE(ofn.Flags & OFN_EXTENSIONDIFFERENT);
  EXPECT_FALSE(ofn.Flags & OFN_READONLY);
  ofn.lpstrDefExt = nullptr;
  win32::ui::queueFileDialogAnswer(named({"plain"}));
  // No file called plain exists in the folder, so OFN_FILEMUSTEXIST has to be dropped for this
  // name to be accepted.
  ofn.Flags = OFN_HIDEREADONLY;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(ofn.nFileExtension, 0u);
  EXPECT_STREQ(file + ofn.nFileOffset, "plain");
}

TEST_F(FileDialogTest, ExplorerMultiSelectionEndsWithTwoZerosAndPointsAtTheFirstName) {
  // Prefilled with a nonzero byte so that both closing zeros must have been written by the dialog.
  std::memset(file, 'x', sizeof file);
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
  win32::ui::queueFileDialogAnswer(named({"b.tif", "a.tif"}));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // The explicit length keeps the embedded zeros, where a plain literal would stop at the first.
  // It counts 1 + 5 + 1 + 5 + 2 = 14. The names stay in the order they were given, not sorted.
  std::string expected = dir + std::string("\0b.tif\0a.tif\0\0", 14);
  EXPECT_EQ(std::string(file, expected.size()), expected);
  // The first name begins right after the zero that ends the folder.
  EXPECT_EQ(ofn.nFileOffset, dir.size() + 1);
  EXPECT_STREQ(file + ofn.nFileOffset, "b.tif");
}

TEST_F(FileDialogTest, ATooSmallBufferAnswersTheSizeNeeded) {
  // Too small for any path here, as the folder's own name is already longer than this.
  ofn.nMaxFile = 8;
  win32::ui::queueFileDialogAnswer(named({"a.tif"}));
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // On this error the first two bytes of the buffer hold the required size as a WORD, not text.
  // The terminator is included: a 20-character dir needs 20 + 6 + 1 = 27.
  WORD need;
  std::memcpy(&need, file, sizeof need);
  EXPECT_EQ(need, dir.size() + std::strlen("/a.tif") + 1);
  // The error is the last dialog's: a success clears it.
  ofn.nMaxFile = sizeof file;
  win32::ui::queueFileDialogAnswer(named({"a.tif"}));
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, TheDialogMovesTheCurrentFolderUnlessToldNotTo) {
  // The first pass lets the dialog move the current folder to the chosen file's folder; the second
  // forbids it.
  for (DWORD flags : {0u, static_cast<unsigned>(OFN_NOCHANGEDIR)}) {
    // Undoes the move made by the first pass, so the second starts from a known folder.
    ASSERT_EQ(::chdir(startCwd.c_str()), 0);
    ofn.Flags = flags;
    win32::ui::queueFileDialogAnswer(named({"s.tif"}, "sub"));
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), flags ? startCwd : dir + "/sub");
  }
}

TEST_F(FileDialogTest, BadRequestsAnswerTheirExtendedErrors) {
  HMODULE module = LoadLibraryA("uifiledlg");
  ASSERT_NE(module, nullptr);
  struct Case {
    const char* what;
    DWORD size;
    DWORD flags;
    // A flag instead of a pointer, so that the table can ask for the hook defined below it.
    bool hook;
    HINSTANCE instance;
    const char* templ;
    DWORD error;
  };
  auto hook = [](HWND, UINT, WPARAM, LPARAM) -> UINT_PTR { return 0; };
  const Case cases[] = {
      {"size 0", 0, 0, false, nullptr, nullptr, CDERR_STRUCTSIZE},
      {"size of a longer record", sizeof(OPENFILENAMEA) + 8, 0, false, nullptr, nullptr, CDERR_STRUCTSIZE},
      {"hook flag without hook", sizeof(OPENFILENAMEA), OFN_ENABLEHOOK, false, nullptr, nullptr, CDERR_NOHOOK},
      {"template without module", sizeof(OPENFILENAMEA), OFN_ENABLETEMPLATE, false, nullptr, "MULTIOPEN",
       CDERR_NOHINSTANCE},
      {"template handle without template", sizeof(OPENFILENAMEA), OFN_ENABLETEMPLATEHANDLE, false, nullptr, nullptr,
       CDERR_NOTEMPLATE},
      {"template not in the module", sizeof(OPENFILENAMEA), OFN_ENABLETEMPLATE | OFN_ENABLEHOOK, true, module,
       "NOSUCHDIALOG", CDERR_FINDRESFAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ofn.lStructSize = c.size;
    ofn.Flags = c.flags;
    // The plus sign turns the captureless lambda into a plain function pointer, giving the
    // conditional a type that can also be null.
    ofn.lpfnHook = c.hook ? +hook : nullptr;
    ofn.hInstance = c.instance;
    ofn.lpTemplateName = c.templ;
    // A usable answer is waiting each time, so the FALSE below must come from the rejected
    // request. An empty queue would also return FALSE, but with extended error 0.
    win32::ui::queueFileDialogAnswer(named({"a.tif"}));
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    // The rejected call left its answer in the queue; it must not reach the next row.
    win32::ui::resetCommonDialogs();
  }
  // The older, shorter record is accepted.
  ofn = OPENFILENAMEA{};
  // This size leaves out the fields added at the end of the structure later on, and the dialog
  // must accept it although the sizes in the table fail.
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir.c_str();
  win32::ui::queueFileDialogAnswer(named({"a.tif"}));
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  FreeLibrary(module);
}

// Under the test driver: the dialog as a window.
class FileDialogWindowTest : public FileDialogTest {
 protected:
  // While a driver is present the dialogs open as windows. Steps are queued before the call and
  // carried out in order while it is running.
  win32::ui::Driver driver;
  void SetUp() override {
    FileDialogTest::SetUp();
    driver.setStallGrace(20);
  }
};

TEST_F(FileDialogWindowTest, TheBuiltInDialogIsFilledInByTheDriver) {
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  std::string label, types, edit;
  // Runs while the modal dialog is open, when the active window is the dialog itself. Its findings
  // are copied into locals because the controls are gone once the call returns.
  driver.run([&] {
    HWND h = GetActiveWindow();
    char text[512];
    GetDlgItemTextA(h, stc1, text, sizeof text);
    label = text;
    GetDlgItemTextA(h, edt1, text, sizeof text);
    edit = text;
    types = std::to_string(SendDlgItemMessageA(h, cmb1, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(SendDlgItemMessageA(h, lst1, LB_GETCOUNT, 0, 0), 3);  // the three .tif files
    // Hidden because OFN_HIDEREADONLY is set.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, chx1)));
    // The Help button stays hidden since OFN_SHOWHELP was not asked for.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, psh15)));
  });
  FileDialogAnswer a = named({"t.gif"}, "sub");
  // Moves to *.*, the filter that t.gif matches, and the index must come back in nFilterIndex.
  a.filterIndex = 3;
  driver.fillFileDialog(a);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(file), dir + "/sub/t.gif");
  EXPECT_EQ(label, dir);
  // The edit starts with the pattern of filter 1, read before the driver typed anything.
  EXPECT_EQ(edit, "*.tif");
  EXPECT_EQ(types, "3");
  EXPECT_EQ(ofn.nFilterIndex, 3u);
  auto t = win32::ui::commonDialogTranscript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].window);
  EXPECT_EQ(t[0].file, dir + "/sub/t.gif");
}

TEST_F(FileDialogWindowTest, FilesPickedInTheListComeBackInTheExplorerForm) {
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
  std::string edit;
  // The callback is queued after the picks and before the OK click, so it sees the edit as the
  // list selection filled it.
  driver.pickFiles({"b.tif", "my scan.tif"}).run([&] {
    char text[512];
    GetDlgItemTextA(GetActiveWindow(), edt1, text, sizeof text);
    edit = text;
  });
  driver.click(Target::item(IDOK));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // A name containing a space is quoted, so the line can be split back into the right names.
  EXPECT_EQ(edit, "b.tif \"my scan.tif\"");
  EXPECT_EQ(fileText(), dir + "|b.tif|my scan.tif");
}

TEST_F(FileDialogWindowTest, TheOverwritePromptShowsAsABoxOverTheSaveDialog) {
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  ofn.lpstrTitle = "Save Log";
  // The steps follow the dialog exactly: a.tif raises the prompt, No returns to the still open
  // dialog, c.pcx raises it again, and Yes finishes the call.
  driver.fillFileDialog(named({"a.tif"}));
  driver.click(Target::item(IDNO));  // the box: keep the file
  driver.fillFileDialog(named({"c.pcx"}));
  driver.click(Target::item(IDYES));  // the box: replace it
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), dir + "/c.pcx");
  auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, dir + "/a.tif already exists.\nDo you want to replace it?");
  EXPECT_EQ(boxes[0].answer, IDNO);
  // With lpstrTitle set, the prompt uses that title in place of "Save As".
  EXPECT_EQ(boxes[0].caption, "Save Log");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[1].answer, IDYES);
}

TEST_F(FileDialogWindowTest, CancelInTheWindowAnswersFalseWithoutError) {
  driver.fillFileDialog(FileDialogAnswer::cancelled());
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_TRUE(win32::ui::commonDialogTranscript().at(0).window);
}

TEST_F(FileDialogWindowTest, ATemplateByHandleNeedsOnlyTheControlsItUses) {
  // The template has just an edit and an OK button, without lists, labels or a filter box, so the
  // dialog has to cope with each of those controls being absent.
  win32::ui::DialogTemplate t;
  t.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE;
  t.cx = 120;
  t.cy = 40;
  win32::ui::DialogItem edit;
  // Dialog templates name the standard window classes by number: 0x81 is the edit class, and 0x80
  // below is the button class.
  edit.cls = win32::ui::NameOrOrdinal::number(0x81);
  edit.id = edt1;
  edit.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
  edit.cx = 80;
  edit.cy = 12;
  win32::ui::DialogItem ok;
  ok.cls = win32::ui::NameOrOrdinal::number(0x80);
  ok.title = win32::ui::NameOrOrdinal::of("OK");
  ok.id = IDOK;
  ok.style = WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON;
  ok.y = 20;
  ok.cx = 40;
  ok.cy = 14;
  t.items = {edit, ok};
  // ofn keeps a bare pointer to these bytes, so the vector must outlive the call.
  std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
  ofn.Flags = OFN_ENABLETEMPLATEHANDLE | OFN_FILEMUSTEXIST;
  // With OFN_ENABLETEMPLATEHANDLE this field carries the template's memory instead of a module.
  ofn.hInstance = bin.data();
  ofn.lpstrTitle = "Short";
  std::string caption;
  driver.run([&] {
    char text[64];
    GetWindowTextA(GetActiveWindow(), text, sizeof text);
    caption = text;
  });
  driver.fillFileDialog(named({"c.pcx"}));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(caption, "Short");
  EXPECT_EQ(std::string(file), dir + "/c.pcx");
}

// A hook in the manner of an application's multiple-file collector: it hides
// the edit and the dialog's OK, collects full names from the file list into
// its own "Selected Files" list, and ends the dialog with IDABORT.
struct Collector {
  OPENFILENAMEA* ofn = nullptr;
  // The lParam that came with WM_INITDIALOG, which must be the address of the caller's structure.
  LPARAM initParam = 0;
  // Every WM_COMMAND the hook saw, written as "id/notification code".
  std::vector<std::string> commands;
  std::vector<std::string> chosen;
};
// A hook is a plain function with no argument for the caller's own state, so it finds the
// collector here. It must be set before the dialog opens, because the hook uses it on each message
// without a check.
Collector* g_collector = nullptr;

// A nonzero return claims the message and stops the dialog's own handling; 0 passes it on. Control
// 1179 adds the selected files to the collecting list, and 1180 copies that list out and ends the
// dialog.
UINT_PTR collectorHook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Collector& c = *g_collector;
  if (msg == WM_INITDIALOG) {
    c.initParam = lp;
    for (int id : {edt1, stc3, IDOK}) ShowWindow(GetDlgItem(h, id), SW_HIDE);
    // Nothing has been collected yet; the button is enabled once the list has an entry.
    EnableWindow(GetDlgItem(h, 1180), FALSE);
    return TRUE;
  }
  if (msg != WM_COMMAND) return 0;
  int id = LOWORD(wp);
  // The low word is the control and the high word its notification, so a click on 1179 is logged
  // as "1179/0".
  c.commands.push_back(std::to_string(id) + "/" + std::to_string(HIWORD(wp)));
  HWND files = GetDlgItem(h, lst1);
  HWND selected = GetDlgItem(h, 1176);
  switch (id) {
    case 1179: {
      char folder[300];
      GetDlgItemTextA(h, stc1, folder, sizeof folder);
      int n = static_cast<int>(SendMessageA(files, LB_GETSELCOUNT, 0, 0));
      // LB_GETSELCOUNT returns -1 for a list without multiple selection, which is treated here as
      // nothing selected.
      std::vector<int> items(static_cast<size_t>(std::max(n, 0)));
      SendMessageA(files, LB_GETSELITEMS, items.size(), reinterpret_cast<LPARAM>(items.data()));
      for (int i : items) {
        char name[300];
        SendMessageA(files, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
        // Joined with a backslash although the folder label uses forward slashes, which is why the
        // expected names look like dir/sub\s.tif.
        std::string full = std::string(folder) + "\\" + name;
        SendMessageA(selected, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(full.c_str()));
      }
      // An index of -1 clears the whole selection, so a second press does not add the same files
      // again.
      SendMessageA(files, LB_SETSEL, FALSE, -1);
      EnableWindow(GetDlgItem(h, 1180), SendMessageA(selected, LB_GETCOUNT, 0, 0) > 0);
      return 1;
    }
    case 1180: {
      // The names are copied out now, because the list is destroyed together with the dialog.
      int n = static_cast<int>(SendMessageA(selected, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        char name[300];
        SendMessageA(selected, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
        c.chosen.push_back(name);
      }
      // Posted, not sent, so this handler returns before the dialog ends. The message passes
      // through this hook again, is logged as "3/0", and falls to the default branch, which lets
      // the dialog act on it.
      PostMessageA(h, WM_COMMAND, IDABORT, 0);
      return 1;
    }
    case IDOK:
      // Enter: the folder and drive lists keep their own handling.
      if (GetFocus() == GetDlgItem(h, lst2)) return 0;
      // Anywhere else Enter is swallowed, so the hidden OK button cannot complete the dialog.
      return 1;
    default:
      return 0;
  }
}

TEST_F(FileDialogWindowTest, AHookedDialogFromTheCallersTemplateIsDrivenByTheScript) {
  HMODULE module = LoadLibraryA("uifiledlg");
  ASSERT_NE(module, nullptr);
  Collector c;
  c.ofn = &ofn;
  g_collector = &c;
  ofn.Flags = OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
  ofn.hInstance = module;
  // Resource names are matched without regard to case; the save test below asks for the same
  // template in capitals.
  ofn.lpTemplateName = "MultiOpen";
  ofn.lpfnHook = collectorHook;
  std::string caption, hiddenEdit, subLabel;
  driver.run([&] {
    HWND h = GetActiveWindow();
    char text[300];
    GetWindowTextA(h, text, sizeof text);
    caption = text;
    hiddenEdit = IsWindowVisible(GetDlgItem(h, edt1)) ? "visible" : "hidden";
  });
  // Two files are collected from the top folder before the script moves to sub, so the result must
  // span both folders.
  driver.pickFiles({"a.tif", "b.tif"}).click(Target::item(1179));
  // Enter arrives as IDOK with the focus in the folder list, the one case where the hook passes it
  // on and the dialog opens the folder.
  driver.select(Target::item(lst2), "sub").key(VK_RETURN);
  driver.run([&] {
    char text[300];
    GetDlgItemTextA(GetActiveWindow(), stc1, text, sizeof text);
    subLabel = text;
  });
  // The combo box counts from 0, so item 2 is filter 3. It has to be chosen first, as t.gif is not
  // listed under *.tif.
  driver.select(Target::item(cmb1), 2).pickFiles({"s.tif", "t.gif"}).click(Target::item(1179));
  driver.click(Target::item(1180));
  // The dialog was ended by IDABORT and not by OK, so the call reports FALSE, yet without an
  // extended error. The files are taken from the collector.
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(c.initParam, reinterpret_cast<LPARAM>(&ofn));
  EXPECT_EQ(caption, "M/Import");  // the template's own caption
  EXPECT_EQ(win32::ui::commonDialogTranscript().at(0).title, "M/Import");
  EXPECT_EQ(hiddenEdit, "hidden");
  EXPECT_EQ(subLabel, dir + "/sub");
  EXPECT_EQ(c.chosen, (std::vector<std::string>{dir + "\\a.tif", dir + "\\b.tif", dir + "/sub\\s.tif",
                                                dir + "/sub\\t.gif"}));
  EXPECT_EQ(ofn.nFilterIndex, 3u);  // the type chosen, though the hook ended the dialog
  auto has = [&](const std::string& cmd) {
    return std::find(c.commands.begin(), c.commands.end(), cmd) != c.commands.end();
  };
  EXPECT_TRUE(has("1120/1"));  // the file list's selection changes reach the hook
  EXPECT_TRUE(has("1179/0"));
  EXPECT_TRUE(has("1/0"));     // Enter in the folder list, passed on
  EXPECT_TRUE(has("3/0"));     // the abort the hook posted
  // The collector is a local of this test, so the global must not keep its address.
  g_collector = nullptr;
  FreeLibrary(module);
}

// A save hook that checks the name itself and lets the dialog complete the
// OK when the name is there.
UINT_PTR checkingSaveHook(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    char name[300];
    GetDlgItemTextA(h, edt1, name, sizeof name);
    if (!*name) {
      MessageBoxA(h, "Must enter file or root name", "Save", MB_OK);
      // Claiming the command keeps the dialog open so that a name can still be entered.
      return 1;
    }
  }
  // Everything else goes to the dialog, including OK with a name present, so it still adds the
  // default extension and asks about overwriting.
  return 0;
}

TEST_F(FileDialogWindowTest, ASaveHookThatPassesOkOnLetsTheDialogFinishIt) {
  HMODULE module = LoadLibraryA("uifiledlg");
  ASSERT_NE(module, nullptr);
  ofn.Flags = OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  ofn.hInstance = module;
  ofn.lpTemplateName = "MULTIOPEN";
  ofn.lpfnHook = checkingSaveHook;
  ofn.lpstrDefExt = "tif";
  ofn.lpstrTitle = "Document Name";
  // The edit would normally start with the filter's pattern, so it is emptied to make the hook see
  // no name.
  driver.run([] { SetDlgItemTextA(GetActiveWindow(), edt1, ""); }).click(Target::item(IDOK));
  driver.click(Target::item(IDOK));  // the hook's box
  // The default extension turns "b" into b.tif, which exists and therefore raises the overwrite
  // prompt.
  driver.fillFileDialog(named({"b"}));
  driver.click(Target::item(IDYES));  // replace b.tif
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), dir + "/b.tif");
  auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Must enter file or root name");
  EXPECT_EQ(boxes[1].text, dir + "/b.tif already exists.\nDo you want to replace it?");
  EXPECT_EQ(boxes[1].caption, "Document Name");
  FreeLibrary(module);
}

}  // namespace
