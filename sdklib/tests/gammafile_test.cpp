// Gamma tables and dither patterns read from files into the test driver's
// table tags through the driver messages, the file chosen in the open dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "testfiles.h"
#include "sdklib/gamma.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"

namespace {

using sdktest::ControlDialog;
using win32::ui::Target;

typedef void (*AddGammaProc)(SDKDriverBaseC*, uint32_t, const int32_t*, int32_t, const int32_t*, int32_t);

constexpr uint16_t kGray = 1387, kGrayLength = 1371, kDitherA = 1352, kWidthA = 1336, kHeightA = 1304;

class GammaFiles : public ControlDialog {
 protected:
  void SetUp() override {
    UseOwnRoot();
    folder = std::filesystem::path(std::getenv("VYX_ROOT")) / "tables";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ControlDialog::SetUp();
    win32::ui::resetCommonDialogs();
  }
  void TearDown() override {
    win32::ui::resetCommonDialogs();
    ControlDialog::TearDown();
  }
  void AddTags(uint32_t present, std::vector<int32_t> lengths, std::vector<int32_t> sizes) {
    Export<AddGammaProc>("SDKTestAddGammaTags")(driver(), present, lengths.data(), static_cast<int32_t>(lengths.size()),
                                               sizes.data(), static_cast<int32_t>(sizes.size()));
  }
  // A file of the bytes, answered by the next open dialog.
  void Choose(const std::string& bytes) {
    const std::string path = (folder / "table.yqx").string();
    std::ofstream(path, std::ios::binary) << bytes;
    win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::ok({path}));
  }
  std::vector<int32_t> Values(uint16_t number) const {
    SDKTagBaseC* tag = driver()->FindTag(number);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < tag->GetLength(); ++i) values.push_back(tag->GetLong(i));
    return values;
  }
  static std::string Gamma(int32_t count, const std::string& end = "\r\n") {
    std::string text = "Table" + end + std::to_string(count) + end;
    for (int32_t i = 0; i < count; ++i) text += std::to_string(i) + end;
    return text;
  }
  int32_t ReadGamma() { return VyxPlainError(Send(VYX_DRV_READGAMMAFILE, kGray, 0)); }
  int32_t ReadDither() { return VyxPlainError(Send(VYX_DRV_READDITHERFILE, kDitherA, 0)); }
  std::filesystem::path folder;
};

TEST_F(GammaFiles, AGammaTableFillsTheTableAndItsLength) {
  AddTags(1, {256, 1024}, {});
  Choose(Gamma(256));
  ASSERT_EQ(ReadGamma(), 0);
  const auto values = Values(kGray);
  ASSERT_EQ(values.size(), 256u);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[255], 255);
  EXPECT_EQ(driver()->FindTag(kGrayLength)->GetLong(0), 256);
  // The open dialog: its filter and its flags.
  const auto dialogs = win32::ui::commonDialogTranscript();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "open");
  EXPECT_EQ(dialogs[0].filter, "Gamma Table (*.YQG)|*.yqg|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs[0].flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST),
            static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
}

TEST_F(GammaFiles, ACountTheLengthTagDoesNotOfferChangesNothing) {
  AddTags(1, {4, 1024}, {});
  Choose(Gamma(4));
  ASSERT_EQ(ReadGamma(), 0);
  Choose(Gamma(256));
  EXPECT_EQ(ReadGamma(), VYX_ERR_PARAM);
  EXPECT_EQ(Values(kGray), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(GammaFiles, TheLineRuleOfTheReader) {
  AddTags(0, {}, {});
  struct Case {
    const char* what;
    std::string file;
    int32_t answer;
    std::vector<int32_t> values;
  } cases[] = {
      {"70000 is stored modulo 65536", "T\r\n2\r\n70000\r\n65535 trailing\r\n", 0, {4464, 65535}},
      {"the end of the file ends a line", "T\r\n1\r\n7", 0, {7}},
      // Without a CR, line 1 takes 81 characters, one is dropped, and the
      // count is read from the rest.
      {"LF line ends only", std::string(81, 'x') + "y3\n1\n2\n3\n", VYX_ERR_PARAM, {}},
      {"a CR alone, the byte after it dropped", std::string(81, 'x') + "y" + "2\rA5\r\n6\r\n", 0, {5, 6}},
      {"an entry without a digit", "T\r\n3\r\n1\r\nx\r\n3\r\n", VYX_ERR_PARAM, {1, 0, 0}},
      {"a count beyond 65536", "T\r\n4294967295\r\n", VYX_ERR_PARAM, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      SDKBypassScopeC bypass(driver());
      driver()->FindTag(kGray)->SetLength(1);
      driver()->FindTag(kGray)->SetLong(0, 0);
    }
    Choose(c.file);
    EXPECT_EQ(ReadGamma(), c.answer);
    if (!c.values.empty()) {
      EXPECT_EQ(Values(kGray), c.values);
    }
  }
  // An 82-character line: the 82nd character is dropped, the rest is the
  // next line.
  Choose("T\r\n" + std::string("2") + std::string(80, ' ') + "Z9\r\n" + "4\r\n");
  ASSERT_EQ(ReadGamma(), 0);
  EXPECT_EQ(Values(kGray), (std::vector<int32_t>{9, 4}));
}

TEST_F(GammaFiles, CancelAndMissingTags) {
  AddTags(0, {}, {});
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::cancelled());
  EXPECT_EQ(ReadGamma(), VYX_ERR_CANCEL);
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::cancelled());
  EXPECT_EQ(ReadDither(), VYX_ERR_CANCEL);
  // A number the driver has no tag of opens no dialog.
  win32::ui::resetCommonDialogs();
  EXPECT_EQ(VyxPlainError(Send(VYX_DRV_READGAMMAFILE, 1386, 0)), VYX_ERR_BADTAG);
  EXPECT_EQ(VyxPlainError(Send(VYX_DRV_READDITHERFILE, 1353, 0)), VYX_ERR_BADTAG);
  EXPECT_TRUE(win32::ui::commonDialogTranscript().empty());
}

// A name the open dialog accepts that is not a file the runtime can read (a
// device): -4515, the tables as they were.
TEST_F(GammaFiles, AFileThatCannotBeOpenedChangesNothing) {
  AddTags(0, {}, {});
  for (bool dither : {false, true}) {
    win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::ok({"/dev/null"}));
    EXPECT_EQ(dither ? ReadDither() : ReadGamma(), VYX_ERR_OPEN);
  }
  EXPECT_EQ(win32::ui::commonDialogTranscript().size(), 2u);
  EXPECT_EQ(Values(kGray).size(), 1u);
  EXPECT_EQ(Values(kDitherA).size(), 1u);
}

TEST_F(GammaFiles, ADitherPatternIsStoredRowByRow) {
  AddTags(6, {}, {4, 8});
  std::string file = "Pattern\r\n8 8\r\n";
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t j = 0; j < 8; ++j) file += std::to_string(i * 8 + j) + ",";
    file += "\r\n";
  }
  Choose(file);
  ASSERT_EQ(ReadDither(), 0);
  const auto values = Values(kDitherA);
  ASSERT_EQ(values.size(), 64u);
  for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(values[k], k);
  EXPECT_EQ(driver()->FindTag(kWidthA)->GetLong(0), 8);
  EXPECT_EQ(driver()->FindTag(kHeightA)->GetLong(0), 8);
  const auto dialogs = win32::ui::commonDialogTranscript();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].filter, "Dither Pattern (*.YQH)|*.yqh|All Files (*.*)|*.*");
  // A short row reads its missing values as 0.
  Choose("P\r\n4 4\r\n1,2\r\n3\r\n\r\n4,5,6,7,8,9\r\n");
  ASSERT_EQ(ReadDither(), 0);
  EXPECT_EQ(Values(kDitherA), (std::vector<int32_t>{1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 7}));
}

TEST_F(GammaFiles, ASizeOnlyOneTagOffersIsRefused) {
  // Only the width tag: the pattern must be square, refused before anything
  // is set.
  AddTags(2, {}, {4, 8});
  Choose("P\r\n8 4\r\n");
  EXPECT_EQ(ReadDither(), VYX_ERR_PARAM);
  EXPECT_EQ(driver()->FindTag(kWidthA)->GetLong(0), 4);
  EXPECT_EQ(Values(kDitherA).size(), 1u);
  Choose("P\r\n4 4\r\n1,2,3,4,\r\n");
  EXPECT_EQ(ReadDither(), 0);
  EXPECT_EQ(Values(kDitherA).size(), 16u);
}

TEST_F(GammaFiles, BothOrdersOfTheSizeChecksAreTried) {
  // Both tags offer 4 and 8: the size 8 by 4 passes in the first order.
  AddTags(6, {}, {4, 8});
  Choose("P\r\n8 4\r\n");
  EXPECT_EQ(ReadDither(), 0);
  EXPECT_EQ(Values(kDitherA).size(), 32u);
  // A width neither tag offers fails both orders; the height set by the
  // second attempt stays.
  Choose("P\r\n5 8\r\n");
  EXPECT_EQ(ReadDither(), VYX_ERR_PARAM);
  EXPECT_EQ(driver()->FindTag(kHeightA)->GetLong(0), 8);
  EXPECT_EQ(driver()->FindTag(kWidthA)->GetLong(0), 8);
  EXPECT_EQ(Values(kDitherA).size(), 32u);
}

// The pattern's buffer holds 1024 values: a larger pattern is refused before
// anything is set, whatever the tags offer.
TEST_F(GammaFiles, AnOversizedPatternIsRefused) {
  for (uint32_t present : {0u, 6u}) {
    SCOPED_TRACE(present);
    AddTags(present, {}, {32, 33, 100});
    Choose("P\r\n100 100\r\n1,2,3\r\n");
    EXPECT_EQ(ReadDither(), VYX_ERR_PARAM);
    Choose("P\r\n33 32\r\n");
    EXPECT_EQ(ReadDither(), VYX_ERR_PARAM);
    Choose("P\r\n4294967295 4294967295\r\n");
    EXPECT_EQ(ReadDither(), VYX_ERR_PARAM);
    EXPECT_EQ(Values(kDitherA).size(), 1u);
  }
}

// --- The gamma library's dialogs on a custom-gamma page ---------------------------------------

typedef void (*AddPageProc)(SDKDriverBaseC*);

class GammaLibrary : public ControlDialog {
 protected:
  void SetUp() override {
    UseOwnRoot();
    ControlDialog::SetUp();
    Export<AddPageProc>("SDKTestAddGammaPage")(driver());
    char path[MAX_PATH] = {};
    Curve()->GetGammaFolder(path, sizeof path);
    folder = win32::hostPath(path);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
  }
  void TearDown() override {
    win32::resetMessageBoxes();
    ControlDialog::TearDown();
  }
  CGammaControl* Curve() const {
    return static_cast<CGammaControl*>(driver()->GetGammaManager()->GetControl(0));
  }
  SDKTagBaseC* Gray() const { return Tag("SoftwareGammaGray"); }
  SDKTagBaseC* GrayGrabbers() const { return Tag("GammaGrabbersGray"); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs a script in the dialog that is active then (a nested one).
  void InActive(std::function<void(HWND)> script) {
    ui.run([script] { script(GetActiveWindow()); });
  }
  static std::string Caption(HWND window) { return Text(window); }
  std::filesystem::path folder;
};

TEST_F(GammaLibrary, SaveLoadAndDeleteThroughTheDialogs) {
  for (int32_t i = 0; i < 256; ++i) Gray()->SetLong(i, 255 - i);
  Tag("GammaList")->SetAscii("Soft");
  Tag("LinkGammaCurves")->SetLong(0, 1);
  Run("TESTGAMMA", [this] {
    // Save: the name offered is the selected table's; a name with a path
    // separator is cleaned.
    ui.click(Target::window(Inner(1215)));
    InActive([this](HWND save) {
      EXPECT_EQ(Caption(save), "Save Gamma Table");
      EXPECT_EQ(Ascii("NewGammaName"), "Soft");
      Tag("NewGammaName")->SetAscii("Dark/Table");
      driver()->UpdateControls(1);
      SendMessageA(save, WM_COMMAND, IDOK, 0);
    });
    ui.run([this] {
      EXPECT_EQ(Files(), std::vector<std::string>{"Dark_Table_gray.yqg"});
      EXPECT_EQ(Ascii("GammaList"), "Dark_Table");
    });
    // "None" is refused: no file, the selection kept.
    ui.click(Target::window(Inner(1215)));
    InActive([this](HWND save) {
      Tag("NewGammaName")->SetAscii("none");
      driver()->UpdateControls(1);
      SendMessageA(save, WM_COMMAND, IDOK, 0);
    });
    ui.run([this] {
      EXPECT_EQ(Files(), std::vector<std::string>{"Dark_Table_gray.yqg"});
      EXPECT_EQ(Ascii("GammaList"), "Dark_Table");
      // Another curve and grabbers before the load.
      for (int32_t i = 0; i < 256; ++i) Gray()->SetLong(i, i);
      for (int32_t i : {0, 40, 90, 255}) GrayGrabbers()->SetLong(i, 7);
    });
    // Load: the dialog's start unlinks the curves; OK loads the table named
    // and keeps only the end grabbers, at the curve's ends.
    ui.click(Target::window(Inner(1214)));
    InActive([this](HWND load) {
      EXPECT_EQ(Caption(load), "Load Gamma Table");
      EXPECT_EQ(Long("LinkGammaCurves"), 0);
      EXPECT_EQ(Curve()->m_bLoading, 1);
      SendMessageA(load, WM_COMMAND, IDOK, 0);
    });
    ui.run([this] {
      EXPECT_EQ(Curve()->m_bLoading, 0);
      for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(Gray()->GetLong(i), 255 - i) << i;
      EXPECT_EQ(GrayGrabbers()->GetLong(0), 255);
      EXPECT_EQ(GrayGrabbers()->GetLong(255), 0);
      for (int32_t i = 1; i < 255; ++i) ASSERT_EQ(GrayGrabbers()->GetLong(i), -1) << i;
      EXPECT_EQ(Long("ActiveGrabberIndex"), -1);
    });
    // Cancel loads nothing.
    ui.run([this] { Gray()->SetLong(5, 77); });
    ui.click(Target::window(Inner(1214)));
    InActive([](HWND load) { SendMessageA(load, WM_COMMAND, IDCANCEL, 0); });
    ui.run([this] { EXPECT_EQ(Gray()->GetLong(5), 77); });
    // Delete asks first; Yes deletes the table's file.
    ui.run([] { win32::queueMessageBoxAnswer(IDYES); });
    ui.click(Target::window(Inner(1216)));
    ui.run([this] {
      const auto boxes = win32::messageBoxTranscript();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Do you want to delete this gamma table?");
      EXPECT_EQ(boxes[0].caption, "Custom Gamma");
      EXPECT_TRUE(Files().empty());
      EXPECT_EQ(Ascii("GammaList"), "Dark_Table");
    });
    Close();
  });
}

// A table the gamma page saved (lines ending in CR LF) reads back through the
// driver's table reader.
TEST_F(GammaLibrary, ALibraryFileReadsBackThroughTheTableReader) {
  Export<AddGammaProc>("SDKTestAddGammaTags")(driver(), 1, std::vector<int32_t>{256}.data(), 1, nullptr, 0);
  for (int32_t i = 0; i < 256; ++i) Gray()->SetLong(i, (i * 7) % 256);
  ASSERT_EQ(Curve()->SaveGamma(nullptr, "Library"), 0);
  const std::string saved = (folder / "Library_gray.yqg").string();
  std::ifstream in(saved, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 14), "Library\r\n256\r\n");
  win32::ui::resetCommonDialogs();
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::ok({saved}));
  ASSERT_EQ(VyxPlainError(Send(VYX_DRV_READGAMMAFILE, kGray, 0)), 0);
  SDKTagBaseC* table = driver()->FindTag(kGray);
  ASSERT_EQ(table->GetLength(), 256);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(table->GetLong(i), (i * 7) % 256) << i;
  EXPECT_EQ(driver()->FindTag(kGrayLength)->GetLong(0), 256);
  win32::ui::resetCommonDialogs();
}

// GammaList is a tag any application sets: a name that leaves the gamma
// folder deletes nothing and asks nothing.
TEST_F(GammaLibrary, ANameOutsideTheFolderDeletesNothing) {
  const std::filesystem::path outside = std::filesystem::path(folder).parent_path() / "x_gray.yqg";
  std::ofstream(outside) << "x\r\n256\r\n";
  typedef int32_t (*ButtonFunc)(SDKDriverBaseC*, HWND);
  const auto remove = Export<ButtonFunc>("GammaDeleteFunc");
  ASSERT_NE(remove, nullptr);
  for (const char* name : {"..\\x", "../x", "C:x", ".."}) {
    SCOPED_TRACE(name);
    Tag("GammaList")->SetAscii(name);
    EXPECT_EQ(remove(driver(), nullptr), 0);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(Ascii("GammaList"), name);
  }
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  std::filesystem::remove(outside);
}

// The reset button sets the custom-gamma tags to their defaults; on a driver
// without them it does nothing.
TEST_F(GammaLibrary, ResetSetsTheGammaTagsToTheirDefaults) {
  typedef int32_t (*ButtonFunc)(SDKDriverBaseC*, HWND);
  const auto reset = Export<ButtonFunc>("SDKGammaResetFunc");
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(Export<ButtonFunc>("_SDKGammaResetFunc@8"), reset);
  Tag("GammaSelection")->SetLong(0, 2);
  Tag("SoftwareGammaRed")->SetLong(9, 99);
  Tag("GammaGrabbersBlue")->SetLong(4, 44);
  Tag("LinkGammaCurves")->SetLong(0, 1);
  Tag("ActiveGrabberIndex")->SetLong(0, 12);
  Tag("GammaList")->SetAscii("Kept");
  EXPECT_EQ(reset(driver(), nullptr), 0);
  EXPECT_EQ(Long("GammaSelection"), 0);
  EXPECT_EQ(Tag("SoftwareGammaRed")->GetLong(9), 0);
  EXPECT_EQ(Tag("GammaGrabbersBlue")->GetLong(4), -1);
  EXPECT_EQ(Long("LinkGammaCurves"), 0);
  EXPECT_EQ(Long("ActiveGrabberIndex"), -1);
  EXPECT_EQ(Ascii("GammaList"), "Kept");
  for (const char* name : {"GAMMA_LOAD_start", "GammaLoadFunc", "GammaSaveFunc", "GammaControlProc",
                           "HistogramControlProc", "GammaListDblClkFunc"})
    EXPECT_NE(Export<void*>(name), nullptr) << name;
}

TEST_F(GammaFiles, ResettingADriverWithoutTheGammaTagsDoesNothing) {
  typedef int32_t (*ButtonFunc)(SDKDriverBaseC*, HWND);
  AddTags(1, {256}, {});
  driver()->FindTag(kGray)->SetLong(0, 9);
  EXPECT_EQ(Export<ButtonFunc>("SDKGammaResetFunc")(driver(), nullptr), 0);
  // Without GammaSelection the load dialog does not open.
  control->recordModal = true;
  EXPECT_EQ(Export<ButtonFunc>("GammaLoadFunc")(driver(), nullptr), 0);
  EXPECT_TRUE(control->modalDialogs.empty());
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  EXPECT_EQ(driver()->FindTag(kGray)->GetLong(0), 9);
}

// The custom-gamma page painted: the curve graph draws the gray curve (0x80,
// 0xFF, 0xFF) over its ramp through GammaControlProc; the display-only one
// too. The picture is kept in the test's folder for looking at.
TEST_F(GammaLibrary, ThePagePaintsTheCurves) {
  for (int32_t i = 0; i < 256; ++i) Gray()->SetLong(i, static_cast<int32_t>(255.0 * std::pow(i / 255.0, 0.5)));
  for (int32_t i : {0, 64, 255}) GrayGrabbers()->SetLong(i, Gray()->GetLong(i));
  const std::string picture = (folder.parent_path() / "gamma_page.png").string();
  Run("TESTGAMMA", [this, picture] {
    ASSERT_TRUE(win32::ui::saveWindowPicture(dialog, picture));
    for (int id : {1211, 1212}) {
      std::vector<uint32_t> pixels;
      int width = 0, height = 0;
      ASSERT_TRUE(win32::ui::windowPixels(Item(id), &pixels, &width, &height));
      size_t curve = 0;
      for (uint32_t p : pixels) curve += (p & 0xFFFFFF) == 0x80FFFFu;
      // The 2-pixel curve across the graph's width.
      EXPECT_GT(curve, static_cast<size_t>(width)) << id;
    }
    Close();
  });
  EXPECT_TRUE(std::filesystem::exists(picture));
}
}  // namespace
