// The push controls in a dialog of the kit's test driver module, driven as a
// user drives them: push-func buttons and the functions they call, the
// reset functions, a bitmap button, push-properties buttons and the push
// button.
#include "sdklib/pushctrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "testctrltags.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/prsht.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;
using Calls = std::vector<std::string>;

class PushControls : public MoreControlsDialog {
 protected:
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) && IsWindowEnabled(Inner(id)); }
  std::vector<std::string> Take() {
    std::vector<std::string> calls;
    calls.swap(control->handlers);
    return calls;
  }
};

TEST_F(PushControls, FunctionsAreFoundPlainThenDecorated) {
  // The template names "PopAboutDialog"; a driver built for 32-bit Windows
  // exports it as "_PopAboutDialog@8", which finds the same function here.
  FARPROC plain = GetProcAddress(module, "PopAboutDialog");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(GetProcAddress(module, "_PopAboutDialog@8"), plain);
  EXPECT_NE(GetProcAddress(module, "SDKDefaultFunc"), nullptr);
  EXPECT_NE(GetProcAddress(module, "SDKDefaultChildrenFunc"), nullptr);
  Run("TESTPUSH", [this] {
    EXPECT_TRUE(Enabled(401));
    EXPECT_EQ(Text(Inner(401)), "&Default");
    EXPECT_EQ(Text(Item(401)), "&Default");
    EXPECT_TRUE(Enabled(402));
    EXPECT_EQ(Text(Inner(402)), "About...");
    // Found under neither name: disabled.
    EXPECT_FALSE(Enabled(403));
    // Without a caption the function's name is shown.
    EXPECT_EQ(Text(Inner(405)), "SDKTestPushFunc");
    EXPECT_TRUE(Control(401)->IsPushControl());
    ui.click(Target::window(Inner(402)));
    ui.run([this] {
      EXPECT_EQ(Take(), Calls{"PopAboutDialog"});
      EXPECT_EQ(control->callDriver, driver());
      EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(Item(402)));
      // The disabled button's click only refreshes the controls.
      Tag("Brightness")->SetLong(0, 80);
      EXPECT_EQ(Text(Inner(431)), "50");
      Control(403)->OnClick();
      EXPECT_TRUE(Take().empty());
      EXPECT_EQ(Text(Inner(431)), "80");
    });
    Close();
  });
}

TEST_F(PushControls, EachClickCallsTheFunctionOnceAndItsAnswerIsNotUsed) {
  control->answers["SDKTestPushFunc"] = VYX_ERR_PARAM;
  Run("TESTPUSH", [this] {
    ui.click(Target::window(Inner(405)));
    ui.click(Target::window(Inner(405)));
    ui.run([this] {
      EXPECT_EQ(Take(), (Calls{"SDKTestPushFunc", "SDKTestPushFunc"}));
      EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(Item(405)));
      EXPECT_EQ(GetFocus(), Inner(405));
      EXPECT_TRUE(win32::messageBoxTranscript().empty()) << "the answer is no error";
    });
    Close();
  });
}

TEST_F(PushControls, WithATagTheButtonFollowsItWithoutOneTheScan) {
  auto* shown = TagAs<SDKTestLongListTagC>("Shown");
  Run("TESTPUSH", [this, shown] {
    EXPECT_TRUE(Visible(404));
    EXPECT_TRUE(Enabled(404));
    shown->m_bVisible = false;
    driver()->UpdateControls(1);
    EXPECT_FALSE(Visible(404));
    EXPECT_FALSE(IsWindowVisible(Inner(404)));
    EXPECT_FALSE(Enabled(404));
    EXPECT_TRUE(Enabled(405));
    shown->m_bVisible = true;
    shown->m_bApplicable = false;
    driver()->UpdateControls(1);
    EXPECT_TRUE(Visible(404));
    EXPECT_FALSE(Enabled(404));
    shown->m_bApplicable = true;
    // A scan disables both; the one without a tag only for the scan.
    driver()->m_bScanning = true;
    driver()->UpdateControls(1);
    EXPECT_FALSE(Enabled(404));
    EXPECT_FALSE(Enabled(405));
    EXPECT_TRUE(Visible(405));
    driver()->m_bScanning = false;
    driver()->UpdateControls(1);
    EXPECT_TRUE(Enabled(404));
    EXPECT_TRUE(Enabled(405));
    Close();
  });
}

TEST_F(PushControls, ABitmapButtonShowsItsMonochromeCopyWhileDisabled) {
  Run("TESTPUSH", [this] {
    auto* button = static_cast<SDKPushFuncC*>(Control(406));
    ASSERT_NE(button->m_hImage, nullptr) << "the module's bitmap, found after the image library's";
    ASSERT_NE(button->m_hDisabledImage, nullptr);
    EXPECT_EQ(Text(Inner(406)), "");
    constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kBlack = 0x000000;
    std::vector<uint32_t> shown = Pixels(Item(406));
    EXPECT_EQ(Count(shown, kRed), 8u * 16u);
    EXPECT_EQ(Count(shown, kYellow), 8u * 16u);
    driver()->m_bScanning = true;
    driver()->UpdateControls(1);
    EXPECT_EQ(SendMessageA(Inner(406), BM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(button->m_hDisabledImage));
    std::vector<uint32_t> disabled = Pixels(Item(406));
    EXPECT_EQ(Count(disabled, kRed), 0u);
    EXPECT_EQ(Count(disabled, kYellow), 0u);
    EXPECT_GE(Count(disabled, kBlack), 8u * 16u) << "red becomes black";
    driver()->m_bScanning = false;
    driver()->UpdateControls(1);
    EXPECT_EQ(Count(Pixels(Item(406)), kRed), 8u * 16u);
    Close();
  });
}

TEST_F(PushControls, DefaultFuncResetsEveryTagButUseOldAffects) {
  Tag("UseOldAffects")->SetLong(0, 1);
  Tag("Brightness")->SetLong(0, 80);
  Tag("OnOff")->SetAscii("On");
  Run("TESTPUSH", [this] {
    EXPECT_EQ(Text(Inner(431)), "80");
    ui.click(Target::window(Inner(401)));
    ui.run([this] {
      EXPECT_EQ(Long("Brightness"), 50);
      EXPECT_EQ(Ascii("OnOff"), "Off");
      EXPECT_EQ(Long("UseOldAffects"), 1);
      EXPECT_EQ(Text(Inner(431)), "50") << "the controls are refreshed";
    });
    Close();
  });
}

TEST_F(PushControls, DefaultChildrenFuncResetsOnlyTheTagsOfItsDialog) {
  Tag("UseOldAffects")->SetLong(0, 1);
  Run("TESTPUSH", [this] {
    HWND other = CreateDialogParamA(module, "TESTOTHER", dialog, sdktest::PlainDialog, 0);
    ASSERT_NE(other, nullptr);
    Tag("Brightness")->SetLong(0, 80);
    Tag("Contrast")->SetLong(0, 200);
    ui.click(Target::window(Inner(407)));
    ui.run([this, other] {
      EXPECT_EQ(Long("Brightness"), 50);
      EXPECT_EQ(Long("Contrast"), 200) << "a control of another dialog";
      EXPECT_EQ(Long("UseOldAffects"), 1);
      EXPECT_EQ(Text(GetWindow(GetDlgItem(other, 441), GW_CHILD)), "200");
      DestroyWindow(other);
    });
    Close();
  });
}

TEST_F(PushControls, PropertiesButtonsOpenTheirSheet) {
  Run("TESTPUSH", [this] {
    EXPECT_FALSE(Enabled(412)) << "no page list";
    EXPECT_EQ(Text(Inner(412)), "&No pages");
    EXPECT_TRUE(Enabled(411));
    EXPECT_EQ(Text(Item(411)), "&Properties...");
    EXPECT_TRUE(Control(411)->IsPushControl());
    // A tag shows and hides the button.
    TagAs<SDKTestLongListTagC>("Shown")->m_bVisible = false;
    driver()->UpdateControls(1);
    EXPECT_FALSE(Visible(413));
    TagAs<SDKTestLongListTagC>("Shown")->m_bVisible = true;
    driver()->UpdateControls(1);
    EXPECT_TRUE(Visible(413));
    EXPECT_TRUE(Enabled(413));
    control->handlers.clear();
    ui.click(Target::window(Inner(411)));
    ui.run([this] {
      HWND sheet = GetActiveWindow();
      ASSERT_NE(sheet, dialog);
      EXPECT_EQ(Text(sheet).rfind("Settings of ", 0), 0u) << Text(sheet);
      EXPECT_EQ(GetParent(sheet) ? GetParent(sheet) : GetWindow(sheet, GW_OWNER), dialog);
      const Calls calls = Take();
      EXPECT_NE(std::find(calls.begin(), calls.end(), "PPG_GENERAL_start"), calls.end());
    });
    ui.pressSheetButton(Target::active(), PSBTN_CANCEL);
    ui.run([this] { EXPECT_EQ(GetActiveWindow(), dialog); });
    Close();
  });
}

// A push button reports no checked state of its own; a button that does
// (here the inner button made to answer BM_GETCHECK) sets the first choice
// other than its value.
WNDPROC buttonProc = nullptr;
LRESULT CALLBACK CheckedButton(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BM_GETCHECK) return BST_CHECKED;
  return CallWindowProcA(buttonProc, hwnd, message, wParam, lParam);
}

TEST_F(PushControls, PushButtonSetsItsValueOrWhenCheckedTheFirstOther) {
  Run("TESTPUSH", [this] {
    EXPECT_EQ(Ascii("OnOff"), "Off");
    EXPECT_EQ(Text(Inner(421)), "&Lamp on");
    EXPECT_TRUE(IsWindowEnabled(Item(421)));
    // One choice: nothing to push.
    EXPECT_FALSE(IsWindowEnabled(Item(422)));
    ui.click(Target::window(Inner(421)));
    ui.run([this] { EXPECT_EQ(Ascii("OnOff"), "On"); });
    ui.click(Target::window(Inner(421)));
    ui.run([this] {
      EXPECT_EQ(Ascii("OnOff"), "On");
      EXPECT_EQ(GetFocus(), Inner(421));
      buttonProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(Inner(421), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CheckedButton)));
    });
    ui.click(Target::window(Inner(421)));
    ui.run([this] { EXPECT_EQ(Ascii("OnOff"), "Off"); });
    Close();
  });
}

TEST_F(PushControls, TagDisplayCaptions) {
  driver()->m_Controls.m_bTagDisplay = 1;
  Run("TESTPUSH", [this] {
    EXPECT_EQ(Text(Inner(421)), "Tag#5012  Val=On");
    EXPECT_EQ(Text(Item(421)), "Tag#5012  Val=On");
    EXPECT_EQ(Text(Inner(413)), "Tag#5020");
    EXPECT_EQ(Text(Inner(411)), "&Properties...") << "no tag";
    Close();
  });
}

// The six table readers of push-func buttons: found by their plain and their
// decorated names; with the table tag they read into it with its size tags
// (a size tag the driver lacks passed as none), without it they do nothing.
TEST_F(PushControls, TableReadersCallTheLoaderWithTheirTags) {
  typedef int32_t (*ReadFunc)(SDKDriverBaseC*, HWND);
  typedef void (*AddLongTags)(SDKDriverBaseC*, const uint16_t*, int32_t);
  struct Case {
    const char* name;
    uint16_t table;
    std::vector<uint16_t> sizes;  // the size tags the driver has
    const char* call;             // with every size tag
    const char* callWithout;      // with only the first size tag of sizes
  } cases[] = {
      {"SDKDitherAReadFunc", 1352, {1304, 1336}, "LoadDitherFile 1352 1304 1336", "LoadDitherFile 1352 1304 0"},
      {"SDKDitherBReadFunc", 1353, {1305, 1337}, "LoadDitherFile 1353 1305 1337", "LoadDitherFile 1353 1305 0"},
      {"SDKGammaRedReadFunc", 1384, {1368}, "LoadGammaFile 1384 1368", "LoadGammaFile 1384 0"},
      {"SDKGammaGreenReadFunc", 1385, {1369}, "LoadGammaFile 1385 1369", "LoadGammaFile 1385 0"},
      {"SDKGammaBlueReadFunc", 1386, {1370}, "LoadGammaFile 1386 1370", "LoadGammaFile 1386 0"},
      {"SDKGammaMonoReadFunc", 1387, {1371}, "LoadGammaFile 1387 1371", "LoadGammaFile 1387 0"},
  };
  control->recordLoads = true;
  const HWND window = reinterpret_cast<HWND>(uintptr_t{0x4321});
  auto addTags = Export<AddLongTags>("SDKTestAddLongTags");
  ASSERT_NE(addTags, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = Export<ReadFunc>(c.name);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Export<ReadFunc>(("_" + std::string(c.name) + "@8").c_str()), plain);
    // Without the table tag: nothing, even with the size tags.
    EXPECT_EQ(plain(driver(), window), 0);
    EXPECT_TRUE(Take().empty());
  }
  // The table tags and the first size tag of each: the later one passes as
  // none.
  for (const Case& c : cases) {
    const uint16_t tags[] = {c.table, c.sizes[0]};
    addTags(driver(), tags, 2);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control->callWindow = 0;
    EXPECT_EQ(Export<ReadFunc>(c.name)(driver(), window), 0);
    EXPECT_EQ(Take(), Calls{c.sizes.size() == 2 ? c.callWithout : c.call});
    EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(window));
  }
  for (const Case& c : cases) {
    if (c.sizes.size() < 2) continue;
    const uint16_t tags[] = {c.sizes[1]};
    addTags(driver(), tags, 1);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Export<ReadFunc>(c.name)(driver(), window), 0);
    EXPECT_EQ(Take(), Calls{c.call});
  }
  // A file that cannot be read is shown as an error; a cancelled open dialog
  // is not. The answer is 0 either way.
  control->recordLoads = false;
  win32::ui::resetCommonDialogs();
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::cancelled());
  EXPECT_EQ(Export<ReadFunc>("SDKDitherAReadFunc")(driver(), window), 0);
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::cancelled());
  EXPECT_EQ(Export<ReadFunc>("SDKGammaRedReadFunc")(driver(), window), 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  win32::ui::queueFileDialogAnswer(win32::ui::FileDialogAnswer::ok({"/dev/null"}));
  EXPECT_EQ(Export<ReadFunc>("SDKGammaRedReadFunc")(driver(), window), 0);
  EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::ui::commonDialogTranscript().size(), 3u);
  win32::ui::resetCommonDialogs();
}

// A push-func button of a dialog reaches a reader with its own window.
TEST_F(PushControls, AButtonCallsAReader) {
  typedef void (*AddLongTags)(SDKDriverBaseC*, const uint16_t*, int32_t);
  const uint16_t tags[] = {1384, 1368};
  Export<AddLongTags>("SDKTestAddLongTags")(driver(), tags, 2);
  control->recordLoads = true;
  Run("TESTREADFUNC", [this] {
    EXPECT_TRUE(Enabled(461));
    ui.click(Target::window(Inner(461)));
    ui.run([this] {
      EXPECT_EQ(Take(), Calls{"LoadGammaFile 1384 1368"});
      EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(Item(461)));
    });
    Close();
  });
}

// The network button opens the network scanners' sheet with the option 256
// owned by the button's dialog, then refreshes the controls.
TEST_F(PushControls, TheNetworkButtonOpensTheNetworkSheet) {
  typedef int32_t (*ButtonFunc)(SDKDriverBaseC*, HWND);
  const auto network = Export<ButtonFunc>("SDKNetworkDialogFunc");
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(Export<ButtonFunc>("_SDKNetworkDialogFunc@8"), network);
  EXPECT_EQ(network(nullptr, nullptr), 0);
  control->recordModal = true;
  Run("TESTPUSH", [this, network] {
    Tag("Brightness")->SetLong(0, 80);
    EXPECT_EQ(network(driver(), Item(401)), 0);
    ASSERT_EQ(control->modalDialogs.size(), 1u);
    // The sheet's pages, its caption, and the option 256 with the sheet's
    // own flags 0xA0.
    EXPECT_EQ(control->modalDialogs[0].substr(0, 29), "PPG_SCANNETWORK|PPG_SCANLOCAL");
    EXPECT_EQ(control->modalDialogs[0].substr(control->modalDialogs[0].rfind('|')), "|1A0");
    EXPECT_EQ(control->modalParents, std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(dialog)});
    // The controls were refreshed.
    EXPECT_EQ(Text(Inner(431)), "80");
    Close();
  });
}

}  // namespace
