// The static and the timer in a dialog of the kit's test driver module,
// driven on the window system's virtual clock.
#include "sdklib/staticctrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/localize.h"
#include "testctrltags.h"
#include "win32/sync.h"
#include "win32/ui/gdi.h"

namespace {

using sdktest::MoreControlsDialog;

constexpr int kVersion = 1001, kString = 1002, kMode = 1003, kSupport = 1004, kBold = 1005, kUnderline = 1006,
              kTimer = 1007;

class StaticControls : public MoreControlsDialog {
 protected:
  void TearDown() override {
    control->onPrepareScan = nullptr;
    MoreControlsDialog::TearDown();
  }
  static LOGFONTA Font(HWND hwnd) {
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
  }
  size_t Prepares() const { return control->prepareThreads.size(); }
};

TEST_F(StaticControls, FixedTextsDriverStringsAndTagValues) {
  auto* mode = TagAs<SDKTestTextListTagC>("Mode");
  auto* support = TagAs<SDKTestTextListTagC>("Support");
  Run("TESTSTATICS", [&] {
    EXPECT_EQ(Text(Inner(kVersion)), "Tenvaro Version 2.6.12512.17005");
    EXPECT_EQ(Text(Item(kVersion)), SDKGetVersionString());
    EXPECT_EQ(Text(Inner(kString)), "SDKTESTDRV Version 1.0");
    EXPECT_EQ(Text(Inner(kUnderline)), "Test driver has no paper");
    // A fixed text and no tag: no tag is bound.
    EXPECT_EQ(Control(kString)->m_pTag, nullptr);
    EXPECT_EQ(Text(Inner(kMode)), "Automatic");
    EXPECT_EQ(Control(kMode)->m_pTag, mode);
    EXPECT_EQ(Text(Inner(kSupport)), "Scanner support");
    ui.run([&] {
      // The fixed text stays whatever the tag's value; the value text follows.
      mode->SetAscii("Manual");
      support->SetAscii("Help desk");
      driver()->UpdateControls(1);
      EXPECT_EQ(Text(Inner(kMode)), "Automatic");
      EXPECT_EQ(Text(Inner(kSupport)), "Help desk");
      EXPECT_EQ(Text(Item(kSupport)), "Help desk");
      // Hidden and disabled with the tag, shown again with it.
      mode->m_bVisible = false;
      driver()->UpdateControls(1);
      EXPECT_FALSE(IsWindowVisible(Item(kMode)));
      EXPECT_FALSE(IsWindowVisible(Inner(kMode)));
      EXPECT_FALSE(IsWindowEnabled(Inner(kMode)));
      EXPECT_TRUE(IsWindowVisible(Item(kSupport)));
      mode->m_bVisible = true;
      driver()->UpdateControls(1);
      EXPECT_TRUE(IsWindowVisible(Inner(kMode)));
      EXPECT_TRUE(IsWindowEnabled(Inner(kMode)));
      EXPECT_EQ(Text(Inner(kMode)), "Automatic");
      // Disabled while a scan runs, but shown.
      driver()->m_bScanning = true;
      driver()->UpdateControls(1);
      EXPECT_FALSE(IsWindowEnabled(Inner(kSupport)));
      EXPECT_TRUE(IsWindowVisible(Inner(kSupport)));
      driver()->m_bScanning = false;
      // The tag-display mode names the tag; a static without a tag keeps its text.
      driver()->m_Controls.m_bTagDisplay = true;
      driver()->UpdateControls(1);
      EXPECT_EQ(Text(Inner(kSupport)), "Tag#" + std::to_string(kTestSupport));
      EXPECT_EQ(Text(Inner(kString)), "SDKTESTDRV Version 1.0");
      driver()->m_Controls.m_bTagDisplay = false;
      driver()->UpdateControls(1);
      EXPECT_EQ(Text(Inner(kSupport)), "Help desk");
    });
    Close();
  });
}

TEST_F(StaticControls, StylePropertiesGiveAnOwnFontThatSetFontKeeps) {
  Run("TESTSTATICS", [&] {
    const LOGFONTA dialogFont = Font(dialog);
    ASSERT_NE(dialogFont.lfHeight, 0);
    EXPECT_LT(dialogFont.lfWeight, FW_BOLD);
    // The plain static takes the dialog's font itself.
    const HFONT shared = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(Inner(kSupport), WM_GETFONT, 0, 0)), shared);
    const HFONT bold = reinterpret_cast<HFONT>(SendMessageA(Inner(kBold), WM_GETFONT, 0, 0));
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold, shared);
    LOGFONTA font = Font(Inner(kBold));
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_FALSE(font.lfItalic);
    EXPECT_FALSE(font.lfUnderline);
    EXPECT_EQ(font.lfHeight, dialogFont.lfHeight);
    EXPECT_STREQ(font.lfFaceName, dialogFont.lfFaceName);
    font = Font(Inner(kUnderline));
    EXPECT_TRUE(font.lfUnderline);
    EXPECT_EQ(font.lfWeight, dialogFont.lfWeight);
    // A new dialog font does not replace the static's own one.
    SendMessageA(Item(kBold), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(Inner(kBold), WM_GETFONT, 0, 0)), bold);
    SendMessageA(Item(kSupport), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    EXPECT_EQ(SendMessageA(Inner(kSupport), WM_GETFONT, 0, 0),
              reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
    Close();
  });
}

TEST_F(StaticControls, TimerRunsPrepareScanOnTheDialogThreadAndRefreshes) {
  auto* support = TagAs<SDKTestTextListTagC>("Support");
  bool clearRequest = false;
  uint8_t timerRefreshInside = 9;
  control->onPrepareScan = [&](SDKDriverBaseC* d) {
    timerRefreshInside = d->m_bTimerRefresh;
    EXPECT_TRUE(d->IsDriverThread());
    EXPECT_EQ(d->m_bRefreshRequest, 1);
    support->SetAscii(support->GetAscii() == std::string("Help desk") ? "Scanner support" : "Help desk");
    if (clearRequest) d->m_bRefreshRequest = 0;
  };
  Run("TESTSTATICS", [&] {
    EXPECT_FALSE(IsWindowVisible(Item(kTimer)));
    EXPECT_EQ(GetWindow(Item(kTimer), GW_CHILD), nullptr);
    ui.advance(999);
    ui.run([&] { EXPECT_EQ(Prepares(), 0u); });
    ui.advance(1);
    ui.run([&] {
      ASSERT_EQ(Prepares(), 1u);
      EXPECT_EQ(control->prepareThreads[0], GetCurrentThreadId());
      EXPECT_EQ(timerRefreshInside, 0);
      // The flag stayed set: the controls were refreshed, and the thread id
      // and the timer-refresh flag are back.
      EXPECT_EQ(Text(Inner(kSupport)), "Help desk");
      EXPECT_EQ(driver()->m_dwDriverThreadId, 0u);
      EXPECT_EQ(driver()->m_bTimerRefresh, 0);
      EXPECT_FALSE(driver()->IsDriverThread());
      clearRequest = true;
    });
    ui.advance(1000);
    ui.run([&] {
      // PrepareScan cleared the request: no refresh by the timer.
      ASSERT_EQ(Prepares(), 2u);
      EXPECT_EQ(support->GetAscii(), std::string("Scanner support"));
      EXPECT_EQ(Text(Inner(kSupport)), "Help desk");
    });
    Close();
  });
}

TEST_F(StaticControls, TimerSlowsDownWhileAScanRunsOrTag5632IsSet) {
  struct Case {
    bool scanning;
    bool tag5632;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.scanning ? "scanning" : "tag 5632");
    control->prepareThreads.clear();
    SDKTagBaseC* busyTag = Tag("Steps");
    Run("TESTSTATICS", [&] {
      if (c.tag5632) {
        driver()->m_pTag5632 = busyTag;
        busyTag->SetLong(0, 1);
      }
      driver()->m_bScanning = c.scanning;
      // The first tick slows the timer down and does nothing else.
      ui.advance(1000);
      ui.run([&] {
        EXPECT_EQ(Prepares(), 0u);
        driver()->m_bScanning = false;
        busyTag->SetLong(0, 0);
      });
      // At 10 s the next tick only returns to the interval ...
      ui.advance(9999);
      ui.run([&] { EXPECT_EQ(Prepares(), 0u); });
      ui.advance(1);
      ui.run([&] { EXPECT_EQ(Prepares(), 0u); });
      // ... which the following ticks keep.
      ui.advance(1000);
      ui.run([&] { EXPECT_EQ(Prepares(), 1u); });
      ui.advance(1000);
      ui.run([&] {
        EXPECT_EQ(Prepares(), 2u);
        driver()->m_pTag5632 = nullptr;
      });
      Close();
    });
  }
}

TEST_F(StaticControls, TickDuringATickIsIgnored) {
  control->onPrepareScan = [&](SDKDriverBaseC*) { SendMessageA(Item(kTimer), WM_TIMER, 1, 0); };
  Run("TESTSTATICS", [&] {
    ui.advance(1000);
    ui.run([&] { EXPECT_EQ(Prepares(), 1u); });
    Close();
  });
}

TEST_F(StaticControls, ErrorShowsOneBoxAndNoTickRunsMeanwhile) {
  control->onPrepareScan = [&](SDKDriverBaseC* d) {
    d->m_bTimerRefresh = 1;
    throw -4401;
  };
  Run("TESTSTATICS", [&] {
    ui.advance(1000);
    // The box is open: ticks due meanwhile do nothing.
    ui.advance(5000);
    ui.run([&] {
      EXPECT_EQ(Prepares(), 1u);
      HWND box = GetActiveWindow();
      ASSERT_NE(box, dialog);
      EXPECT_EQ(Text(box), "Scanner Error");
      // The thread id is back, the timer-refresh flag cleared.
      EXPECT_EQ(driver()->m_dwDriverThreadId, 0u);
      EXPECT_EQ(driver()->m_bTimerRefresh, 0);
      control->onPrepareScan = nullptr;
      SendMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // Closed, the next tick runs again.
    ui.advance(1000);
    ui.run([&] {
      EXPECT_EQ(Prepares(), 2u);
      const auto boxes = win32::messageBoxTranscript();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find("-4401"), std::string::npos) << boxes[0].text;
    });
    Close();
  });
}

// The timer's refresh passes over a list, a multi list or a date picker
// whose tag refuses it (as the profile selection does while the user picks
// one); any other refresh reaches them.
TEST_F(StaticControls, TheTimersRefreshPassesOverControlsWhoseTagRefusesIt) {
  struct Case {
    int id;
    bool* visible;  // the tag's flags
    bool* allow;
  };
  auto* papers = TagAs<SDKTestTextListTagC>("Papers");
  auto* sides = TagAs<SDKTestBitsTagC>("Sides");
  auto* date = TagAs<SDKTestDateTagC>("PickDate");
  const Case cases[] = {{1101, &papers->m_bVisible, &papers->m_bAllowRefresh},
                        {1102, &sides->m_bVisible, &sides->m_bAllowRefresh},
                        {1103, &date->m_bVisible, &date->m_bAllowRefresh}};
  Run("TESTREFRESH", [&] {
    size_t ticks = Prepares();
    for (const Case& c : cases) {
      for (bool allow : {false, true}) {
        ui.run([this, c, allow] {
          ASSERT_TRUE(Visible(c.id)) << c.id;
          *c.visible = false;
          *c.allow = allow;
        });
        ui.advance(1000);
        ++ticks;
        ui.run([this, c, allow, ticks] {
          EXPECT_EQ(Prepares(), ticks) << c.id;
          EXPECT_EQ(Visible(c.id), !allow) << c.id << (allow ? ": refreshed" : ": passed over");
          EXPECT_EQ(driver()->m_bTimerRefresh, 0);
          // A refresh of the dialog's own reaches it either way.
          driver()->UpdateControls(1);
          EXPECT_FALSE(Visible(c.id)) << c.id;
          *c.visible = true;
          *c.allow = true;
          driver()->UpdateControls(1);
          EXPECT_TRUE(Visible(c.id)) << c.id;
        });
      }
    }
    Close();
  });
}

}  // namespace
