// The picture and preview-button controls in a dialog of the kit's test
// driver module, run by the kit's modal runner: the icon, the owner-drawn
// area, the animation window and its class, and the preview button.
#include "sdklib/imagectrls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "testctrltags.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/prsht.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;

constexpr int kIcon = 1201, kLogo = 1202, kNoFunction = 1203, kAnimate = 1204, kPreview = 1205;
constexpr int kImages = 1301, kCentred = 1302;

class Pictures : public MoreControlsDialog {
 protected:
  void SetUp() override {
    MoreControlsDialog::SetUp();
    // The kit's own runner opens the dialogs, with their flags.
    end(driver());
  }
  void TearDown() override {
    begin(driver());
    MoreControlsDialog::TearDown();
  }
  static SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
  }
  HBITMAP Shown(int id) const {
    return reinterpret_cast<HBITMAP>(SendMessageA(Inner(id), STM_GETIMAGE, IMAGE_BITMAP, 0));
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    calls.swap(control->interfaceCalls);
    return calls;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
};

// The bitmap of the prefix and the value text, without spaces and in
// capitals, from the resource modules; a click, or the space bar, steps to
// the next choice, the first after the last.
TEST_F(Pictures, TheIconShowsTheBitmapOfItsValueAndAClickStepsOn) {
  Tag("Edges")->SetAscii("Long Edge");
  Modal("TESTPICTURES", 0x08, [this] {
    auto* icon = static_cast<SDKIconC*>(Control(kIcon));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->m_BitmapName, "PAPERLONGEDGE");
    SIZE size = BitmapSize(Shown(kIcon));
    EXPECT_EQ(size.cx, 8);
    EXPECT_EQ(size.cy, 4);
    SendMessageA(Item(kIcon), WM_COMMAND, MAKEWPARAM(0, STN_CLICKED), reinterpret_cast<LPARAM>(Inner(kIcon)));
    EXPECT_EQ(Ascii("Edges"), "Short Edge");
    EXPECT_EQ(icon->m_BitmapName, "PAPERSHORTEDGE");
    size = BitmapSize(Shown(kIcon));
    EXPECT_EQ(size.cx, 4);
    EXPECT_EQ(size.cy, 8);
    // The last choice steps to the first; the space bar clicks too.
    SendMessageA(Item(kIcon), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(Ascii("Edges"), "Long Edge");
    // A value no bitmap has: no picture.
    auto* edges = TagAs<SDKTestTextListTagC>("Edges");
    edges->SetTexts({"Long Edge", "Short Edge", "No Edge"});
    Tag("Edges")->SetAscii("No Edge");
    driver()->UpdateControls(1);
    EXPECT_EQ(icon->m_BitmapName, "PAPERNOEDGE");
    EXPECT_EQ(Shown(kIcon), nullptr);
    Press(IDOK);
  });
}

// The picture of each value of "Images" (100, 200, 300) under the prefix
// IMG: the value's picture shows, a value without one keeps the picture
// shown, a click steps to the next choice.
TEST_F(Pictures, TheImageListShowsThePictureOfTheValue) {
  Tag("Images")->SetLong(0, 200);
  Modal("TESTIMAGELIST", 0x08, [this] {
    auto* list = static_cast<SDKImageListC*>(Control(kImages));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->m_hImageList, nullptr);
    EXPECT_EQ(list->m_lImageCount, 3);
    EXPECT_EQ(list->m_Values, (std::vector<int32_t>{100, 200, 300}));
    EXPECT_EQ(list->m_FirstImage.bmWidth, 16);
    EXPECT_EQ(list->m_lCurrentImage, 1);
    auto shownAt = [this](int id, int x, int y) {
      int width = 0, height = 0;
      std::vector<uint32_t> pixels;
      win32::ui::paintWindow(dialog);
      win32::ui::windowPixels(Inner(id), &pixels, &width, &height);
      return x < width && y < height ? pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFF : 0xFF000000u;
    };
    EXPECT_EQ(shownAt(kImages, 3, 3), 0x00A000u) << "the picture of 200, at the top left";
    // 250 has no picture: the current one stays.
    TagAs<SDKTestLongListTagC>("Images")->m_ValueText = "250";
    driver()->UpdateControls(1);
    EXPECT_EQ(list->m_lCurrentImage, 1);
    TagAs<SDKTestLongListTagC>("Images")->m_ValueText.clear();
    // A click steps on to 300, then round to 100.
    SendMessageA(Item(kImages), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(Inner(kImages)));
    EXPECT_EQ(Long("Images"), 300);
    EXPECT_EQ(list->m_lCurrentImage, 2);
    EXPECT_EQ(shownAt(kImages, 3, 3), 0x0000FFu);
    SendMessageA(Item(kImages), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(Long("Images"), 100);
    EXPECT_EQ(shownAt(kImages, 3, 3), 0xFF0000u);
    // "center" with "Vertical" centres both ways.
    RECT client{};
    GetClientRect(Inner(kCentred), &client);
    const int left = (client.right - 16) / 2, top = (client.bottom - 16) / 2;
    ASSERT_GT(left, 0);
    ASSERT_GT(top, 0);
    EXPECT_EQ(static_cast<SDKImageListC*>(Control(kCentred))->m_dwFlags, SDKImageListC::kCenterH | SDKImageListC::kCenterV);
    EXPECT_EQ(shownAt(kCentred, left, top), 0xFF0000u);
    EXPECT_EQ(shownAt(kCentred, left + 15, top + 15), 0xFF0000u);
    EXPECT_NE(shownAt(kCentred, left - 1, top), 0xFF0000u);
    EXPECT_NE(shownAt(kCentred, left, top - 1), 0xFF0000u);
    Press(IDOK);
  });
}

// "shrink" with the factor 50 scales a 200 x 100 picture in a 150 x 150
// control to 75 x 50 (the width first cut to the control's 150), each pixel
// the average of the area of the picture that falls on it.
TEST_F(Pictures, TheImageListShrinksByAveragingAreas) {
  Tag("Images")->SetLong(0, 100);
  Modal("TESTIMAGELIST", 0x08, [this] {
    HWND shrunk = CreateWindowExA(0, "SDKImageList", "Images,BIG<?xml?><properties shrink='1' shrinkfactor='50'/>",
                                  WS_CHILD | WS_VISIBLE, 0, 0, 150, 150, dialog, nullptr, nullptr, nullptr);
    ASSERT_NE(shrunk, nullptr);
    auto* list = static_cast<SDKImageListC*>(SDKCustCtrlC::FromWindow(shrunk));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_lShrinkFactor, 50);
    ASSERT_NE(list->m_hImageList, nullptr);
    EXPECT_EQ(list->m_Values, (std::vector<int32_t>{100, -1, -1})) << "only BIG100 exists";
    IMAGEINFO image{};
    ASSERT_TRUE(commonControls.ImageList_GetImageInfo(list->m_hImageList, 0, &image));
    EXPECT_EQ(image.rcImage.right - image.rcImage.left, 75);
    EXPECT_EQ(image.rcImage.bottom - image.rcImage.top, 50);
    int stripWidth = 0, stripHeight = 0;
    const std::vector<uint32_t> strip = sdktest::BitmapPixels(image.hbmImage, &stripWidth, &stripHeight);
    HBITMAP original = static_cast<HBITMAP>(LoadImageA(module, "BIG100", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(original, nullptr);
    int sw = 0, sh = 0;
    const std::vector<uint32_t> source = sdktest::BitmapPixels(original, &sw, &sh);
    DeleteObject(original);
    ASSERT_EQ(sw, 200);
    ASSERT_EQ(sh, 100);
    // The reference: target pixel (X, Y) covers the source rectangle
    // [X * sw / tw, (X + 1) * sw / tw) x [Y * sh / th, ...); its value is the
    // mean over that rectangle, every source pixel counted by the part of it
    // inside.
    const int tw = 75, th = 50;
    int different = 0;
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x) {
        const double x0 = x * double(sw) / tw, x1 = (x + 1) * double(sw) / tw;
        const double y0 = y * double(sh) / th, y1 = (y + 1) * double(sh) / th;
        double sum[3] = {0, 0, 0};
        for (int v = int(y0); v < sh && v < y1; ++v)
          for (int u = int(x0); u < sw && u < x1; ++u) {
            const double part = (std::min<double>(u + 1, x1) - std::max<double>(u, x0)) *
                                (std::min<double>(v + 1, y1) - std::max<double>(v, y0));
            const uint32_t p = source[static_cast<size_t>(v * sw + u)];
            for (int c = 0; c < 3; ++c) sum[c] += part * ((p >> (16 - 8 * c)) & 0xFF);
          }
        const uint32_t got = strip[static_cast<size_t>(y * stripWidth + x + image.rcImage.left)];
        for (int c = 0; c < 3; ++c) {
          const double mean = sum[c] / ((x1 - x0) * (y1 - y0));
          const int value = static_cast<int>((got >> (16 - 8 * c)) & 0xFF);
          // A mean that lies on a half (one in eight here) may round either
          // way in the control's single-precision sums.
          const bool half = std::fabs(mean - std::floor(mean + 1e-3) - 0.5) < 1e-3;
          if (half ? std::fabs(value - mean) > 0.5 + 1e-3 : value != static_cast<int>(mean + 0.5)) ++different;
        }
      }
    EXPECT_EQ(different, 0);
    DestroyWindow(shrunk);
    Press(IDOK);
  });
}

// "7,PaintLogo" hands every message, from its creation to its destruction,
// to the module's PaintLogo with the user value 7; "PaintLogo" without the
// comma has no function.
TEST_F(Pictures, TheOwnerDrawnAreaHandsEveryMessageToItsFunction) {
  control->interfaceCalls.clear();
  HWND logo = nullptr;
  Modal("TESTPICTURES", 0x08, [this, &logo] {
    logo = Item(kLogo);
    std::vector<std::string> calls = Calls();
    EXPECT_TRUE(Has(calls, "PaintLogo 7 0001")) << "WM_CREATE";
    for (const std::string& call : calls) EXPECT_EQ(call.rfind("PaintLogo 7 ", 0), 0u) << call;
    EXPECT_EQ(control->drawWindow, reinterpret_cast<uintptr_t>(logo)) << "only the area with a function calls it";
    EXPECT_EQ(control->drawDriver, driver());
    auto* none = static_cast<SDKImageC*>(Control(kNoFunction));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_pCallback, nullptr);
    EXPECT_EQ(static_cast<SDKImageC*>(Control(kLogo))->m_lUserValue, 7);
    // A refresh sends the refresh message; a press takes the focus.
    driver()->UpdateControls(1);
    EXPECT_TRUE(Has(Calls(), "PaintLogo 7 0464"));
    SendMessageA(logo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    EXPECT_TRUE(Has(Calls(), "PaintLogo 7 0201"));
    EXPECT_EQ(GetFocus(), logo);
    SendMessageA(Item(kNoFunction), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(GetFocus(), Item(kNoFunction));
    EXPECT_EQ(Calls(), std::vector<std::string>{"PaintLogo 7 0008"}) << "only the logo's loss of the focus";
    Press(IDOK);
  });
  const std::vector<std::string> calls = Calls();
  EXPECT_TRUE(Has(calls, "PaintLogo 7 0002")) << "WM_DESTROY";
}

// A packed bitmap of one colour: header, no colour table, 32-bit rows.
std::vector<uint8_t> Frame(int size, COLORREF colour) {
  std::vector<uint8_t> bytes(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(size * size) * 4, 0);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = size;
  header->biHeight = size;
  header->biPlanes = 1;
  header->biBitCount = 32;
  header->biCompression = BI_RGB;
  uint8_t* p = bytes.data() + sizeof(BITMAPINFOHEADER);
  for (int i = 0; i < size * size; ++i, p += 4) {
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
  }
  return bytes;
}

// The animation window shows its frames in turn every 500 ms on the
// virtual clock, one frame without turning, and none as its background.
TEST_F(Pictures, TheAnimationWindowTurnsItsFramesEvery500Ms) {
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  std::vector<std::vector<uint8_t>> frames;
  for (COLORREF c : colours) frames.push_back(Frame(8, c));
  const BITMAPINFOHEADER* list[] = {reinterpret_cast<const BITMAPINFOHEADER*>(frames[0].data()),
                                    reinterpret_cast<const BITMAPINFOHEADER*>(frames[1].data()),
                                    reinterpret_cast<const BITMAPINFOHEADER*>(frames[2].data())};
  std::vector<COLORREF> seen;
  HWND window = nullptr;
  auto look = [&] {
    UpdateWindow(window);
    win32::ui::paintWindow(window);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    win32::ui::windowPixels(window, &pixels, &width, &height);
    ASSERT_FALSE(pixels.empty());
    seen.push_back(RGB((pixels[0] >> 16) & 0xFF, (pixels[0] >> 8) & 0xFF, pixels[0] & 0xFF));
  };
  Modal("TESTPICTURES", 0x08, [&] {
    // The host hands its window an empty list: the background only.
    HWND empty = Inner(kAnimate);
    ASSERT_NE(empty, nullptr);
    const std::vector<uint32_t> background = Pixels(empty);
    ASSERT_FALSE(background.empty());
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const uint32_t faceRgb = (static_cast<uint32_t>(GetRValue(face)) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    EXPECT_EQ(Count(background, faceRgb), background.size());
    window = CreateWindowExA(0, "VyxAnimateCtrlNew", "", WS_CHILD | WS_VISIBLE, 120, 60, 8, 8, dialog, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SendMessageA(window, SDK_WM_ANIMATE_SETFRAMES, 3, reinterpret_cast<LPARAM>(list));
    look();
    for (int step = 0; step < 3; ++step) {
      ui.advance(500);
      ui.run(look);
    }
    ui.run([&] { SendMessageA(window, SDK_WM_ANIMATE_SETFRAMES, 1, reinterpret_cast<LPARAM>(&list[1])); });
    ui.run(look);
    ui.advance(1500);
    ui.run(look);
    ui.run([&] { DestroyWindow(window); });
    Press(IDOK);
  });
  EXPECT_EQ(seen, (std::vector<COLORREF>{colours[0], colours[1], colours[2], colours[0], colours[1], colours[1]}))
      << "three frames in turn, then one that stays";
}

// The animation class comes with the first registration set of a sheet and
// goes after its last.
TEST_F(Pictures, TheAnimationClassLivesWithTheSheetsRegistrationSet) {
  typedef int32_t (*SheetProc)(SDKDriverBaseC*, HWND, const char*, const char*, uint32_t);
  auto sheet = Export<SheetProc>("SDKTestPropertySheet");
  ASSERT_NE(sheet, nullptr);
  WNDCLASSA wc{};
  EXPECT_FALSE(GetClassInfoA(module, "VyxAnimateCtrlNew", &wc));
  bool during = false;
  ui.run([&] {
    during = GetClassInfoA(module, "VyxAnimateCtrlNew", &wc) != FALSE;
    ui.pressSheetButton(Target::window(GetActiveWindow()), PSBTN_OK);
  });
  EXPECT_EQ(sheet(driver(), nullptr, "Test sheet", "PPG_GENERAL", 0), 0);
  EXPECT_TRUE(during);
  EXPECT_FALSE(GetClassInfoA(module, "VyxAnimateCtrlNew", &wc));
}

// The preview button: disabled unless the application allowed a preview
// (dialog flag 0x08); the application's function of PreviewCallback, else
// the driver's preview; an error shows its box with the modal-box flag
// raised; success marks the preview done; both end the scan-running state.
TEST_F(Pictures, ThePreviewButtonRunsTheApplicationsPreviewOrTheDriversOwn) {
  Modal("TESTPICTURES", 0, [this] {
    EXPECT_FALSE(IsWindowEnabled(Item(kPreview)));
    EXPECT_FALSE(IsWindowEnabled(Inner(kPreview)));
    EXPECT_EQ(Text(Inner(kPreview)), "&Preview");
    Press(IDOK);
  });
  control->handlers.clear();
  uint8_t modalWhileShown = 0;
  Modal("TESTPICTURES", 0x08, [&] {
    EXPECT_TRUE(IsWindowEnabled(Item(kPreview)));
    EXPECT_TRUE(IsWindowEnabled(Inner(kPreview)));
    EXPECT_TRUE(Control(kPreview)->IsPushControl());
    // No callback: the driver's preview.
    driver()->m_bScanning = true;
    SendMessageA(Item(kPreview), WM_COMMAND, MAKEWPARAM(kPreview, BN_CLICKED), reinterpret_cast<LPARAM>(Inner(kPreview)));
    EXPECT_EQ(control->handlers, std::vector<std::string>{"UpdatePreviewWindow"});
    EXPECT_EQ(driver()->m_bPreviewDone, 1);
    EXPECT_FALSE(driver()->m_bScanning);
    // The application's function gets the runtime handle, the control
    // window and the first text's number.
    control->handlers.clear();
    driver()->m_bPreviewDone = 0;
    Tag("PreviewCallback")->SetAddress(0, reinterpret_cast<intptr_t>(GetProcAddress(module, "SDKTestPreview")));
    SendMessageA(Item(kPreview), WM_COMMAND, MAKEWPARAM(kPreview, BN_CLICKED), reinterpret_cast<LPARAM>(Inner(kPreview)));
    EXPECT_EQ(control->handlers, std::vector<std::string>{"Preview 42"});
    ASSERT_NE(driver()->m_pHandleBlock, nullptr);
    EXPECT_EQ(control->callDriver, static_cast<void*>(driver()->m_pHandleBlock));
    EXPECT_EQ(control->callWindow, reinterpret_cast<uintptr_t>(Item(kPreview)));
    EXPECT_EQ(driver()->m_bPreviewDone, 1);
    // An error: its box, with the modal-box flag raised meanwhile.
    driver()->m_bPreviewDone = 0;
    driver()->m_bScanning = true;
    control->answers["Preview"] = -4401;
    win32::resetMessageBoxes();
    PostMessageA(Item(kPreview), WM_COMMAND, MAKEWPARAM(kPreview, BN_CLICKED), reinterpret_cast<LPARAM>(Inner(kPreview)));
    ui.run([&] { modalWhileShown = driver()->m_bModalBox; });
    ui.key(VK_RETURN);
    ui.run([this] {
      EXPECT_EQ(driver()->m_bModalBox, 0);
      EXPECT_FALSE(driver()->m_bScanning);
      EXPECT_EQ(driver()->m_bPreviewDone, 0);
      const auto boxes = win32::messageBoxTranscript();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find("-4401"), std::string::npos) << boxes[0].text;
      Tag("PreviewCallback")->SetAddress(0, 0);
    });
    Press(IDOK);
  });
  EXPECT_EQ(modalWhileShown, 1);
}

}  // namespace
