// Gamma tables and dither patterns read from files into the test driver's
// table tags through the driver messages, the file chosen in the open dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "testfiles.h"
#include "win32/ui/commdlg.h"

namespace {

using sdktest::ControlDialog;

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

}  // namespace
