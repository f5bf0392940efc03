// The error box: which texts it shows, the number it shows and the value it
// answers, for plain and composed codes with and without a module record,
// and no second box while one is open.
#include <cstdio>

#include "fixture.h"
#include "qorb/rtdispatch2.h"

namespace {

std::string runtimeText(const VyxModuleStruct* module, int32_t code) {
  char text[132] = {};
  VyxaErrorText(0, module, code, text, sizeof text);
  return text;
}

}  // namespace

TEST_F(ScanDemoTest, TheErrorBoxShowsTheTextsTheNumberAndAnswersThePlainNumber) {
  ASSERT_TRUE(BindRuntime());
  ASSERT_EQ(VyxaStart(), 0);
  VyxModuleStruct record{};
  ASSERT_EQ(VyxaLoadOpen(0, "DEMODRV", &record, 0), 0);
  uint16_t base = 0;
  for (const auto& m : control->messages)
    if (m.code == VYX_DRV_SET_ERROR) base = VyxLow16(m.lParam1);
  ASSERT_NE(base, 0);
  const int32_t composed = VyxComposeError(VYX_ERR_NODEVICE, base);
  const int32_t foreign = VyxComposeError(VYX_ERR_CANCEL, 0x7777);
  const std::string version = "DEMODRV Version 1.0.0.1";
  const struct {
    const char* name;
    const VyxModuleStruct* module;
    int32_t code;
    std::string text;  // empty: no box
    int answer;
  } cases[] = {
      {"success", &record, 5, "", 0},
      {"plain without a module", nullptr, VYX_ERR_CANCEL, runtimeText(nullptr, VYX_ERR_CANCEL) + " (-1)", -4526},
      {"composed without a module", nullptr, composed, runtimeText(nullptr, VYX_ERR_NODEVICE) + " (-1)", -4536},
      {"plain with a module", &record, VYX_ERR_NODEVICE, runtimeText(nullptr, VYX_ERR_NODEVICE) + " (-1)", -4536},
      {"composed with its module", &record, composed,
       "The demo test driver has no device\n" + version + " (-4536)", -4536},
      {"composed of no loaded module", &record, foreign, runtimeText(&record, foreign) + " (-4526)", -4526},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win32::resetMessageBoxes();
    EXPECT_EQ(ErrorBox(c.module, c.code), c.answer);
    const auto records = win32::messageBoxTranscript();
    if (c.text.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].caption, "ScanDemo");
    EXPECT_EQ(records[0].text, c.text);
    EXPECT_EQ(records[0].type, MB_OK);
  }
  VyxaCloseModule(&record);
  VyxaEnd();
}

TEST_F(ScanDemoTest, NoSecondErrorBoxOpensWhileOneIsOpen) {
  ASSERT_TRUE(BindRuntime());
  int inner = 0;
  size_t openBoxes = 0;
  driver.run([&] {
    inner = ErrorBox(nullptr, VYX_ERR_NOPAGE);
    openBoxes = win32::messageBoxTranscript().size();
  });
  win32::ui::queueScript(driver, "answer OK\n");
  EXPECT_EQ(ErrorBox(nullptr, VYX_ERR_CANCEL), -4526);
  EXPECT_EQ(inner, -4401);
  EXPECT_EQ(openBoxes, 0u);  // the outer box is still open: not yet in the transcript
  EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
  // Once it is closed, the next error opens a box again.
  win32::queueMessageBoxAnswer(IDOK);
  EXPECT_EQ(ErrorBox(nullptr, VYX_ERR_NOPAGE), -4401);
  EXPECT_EQ(win32::messageBoxTranscript().size(), 2u);
}
