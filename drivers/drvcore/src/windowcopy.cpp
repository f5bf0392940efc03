// Copying the settings of one image window to another (the property sheet's
// copy button), and exchanging two windows (the reset to defaults puts
// swapped window pairs back in order).
#include <cstdio>
#include <memory>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/logs.h"
#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/stdtags.h"
#include "sdklib/tagcell.h"
#include "win32/msgbox.h"

namespace {

// The calls that take an entry: 1 copy, 2 exchange.
enum : uint16_t { kCopyCall = 1, kExchangeCall = 2, kCopyAndExchange = 3 };
// How the entry's tag is indexed: per image window, or per side (0 front,
// 1 back).
enum CopyIndex : int32_t { kCopyPerWindow = 1, kCopyPerSide = 2 };

struct CopyEntry {
  uint16_t group;
  uint16_t number;  // 0: by name
  const char* name;
  CopyIndex index;
};

// The settings copied, in order. A tag named twice is copied twice (the
// later copy finds the same value).
const CopyEntry kCopyList[] = {
    {kCopyAndExchange, 0, "PageOrientation", kCopyPerWindow},
    {kCopyAndExchange, 0, "FeedOrientation", kCopyPerWindow},
    {kCopyAndExchange, TAG_SAMPLESPERPIXEL, nullptr, kCopyPerWindow},   // SamplesPerPixel
    {kCopyAndExchange, TAG_BITSPERSAMPLE, nullptr, kCopyPerWindow},   // BitsPerSample
    {kCopyAndExchange, TAG_XRESOLUTION, nullptr, kCopyPerWindow},   // XResolution
    {kCopyAndExchange, TAG_YRESOLUTION, nullptr, kCopyPerWindow},   // YResolution
    {kCopyAndExchange, TAG_COMPRESSION, nullptr, kCopyPerWindow},   // Compression
    {kCopyAndExchange, 4992, nullptr, kCopyPerWindow},  // JpegQuantization
    {kExchangeCall, TAG_PHOTOMETRICINTERPRETATION, nullptr, kCopyPerWindow},  // PhotoMetric
    {kExchangeCall, TAG_PLANARCONFIGURATION, nullptr, kCopyPerWindow},  // PlanarConfiguration
    {kCopyAndExchange, 1760, nullptr, kCopyPerWindow},  // ATP
    {kCopyAndExchange, 1280, nullptr, kCopyPerWindow},  // Dither
    {kCopyAndExchange, 1282, nullptr, kCopyPerWindow},  // Brightness
    {kCopyAndExchange, 0, "Binarization", kCopyPerWindow},
    {kCopyAndExchange, 0, "UIContrast", kCopyPerWindow},
    {kCopyAndExchange, 1281, nullptr, kCopyPerWindow},  // Contrast
    {kCopyAndExchange, 4188, nullptr, kCopyPerWindow},  // HalftoneRemoval
    {kCopyAndExchange, 1110, nullptr, kCopyPerWindow},  // AutoDeskew
    {kCopyAndExchange, 1405, nullptr, kCopyPerWindow},  // Polarity
    {kCopyAndExchange, 1762, nullptr, kCopyPerWindow},  // NoiseFilterType
    {kCopyAndExchange, 1410, nullptr, kCopyPerWindow},  // ColorDropout
    {kCopyAndExchange, 5850, nullptr, kCopyPerWindow},  // HoleRemoval
    {kCopyAndExchange, 0, "Cropping", kCopyPerWindow},
    {kCopyAndExchange, 5134, nullptr, kCopyPerWindow},  // AddBorder
    {kCopyAndExchange, 0, "XPositionInch", kCopyPerWindow},
    {kCopyAndExchange, 0, "YPositionInch", kCopyPerWindow},
    {kCopyAndExchange, 0, "ImageWidthInch", kCopyPerWindow},
    {kCopyAndExchange, 0, "ImageLengthInch", kCopyPerWindow},
    {kCopyAndExchange, 0, "UIMode", kCopyPerWindow},
    {kCopyAndExchange, 5842, nullptr, kCopyPerWindow},  // AutoRotation
    {kCopyAndExchange, 5843, nullptr, kCopyPerWindow},  // AutoRotationAngle
    {kCopyAndExchange, 0, "AutoDeskew", kCopyPerWindow},
    {kCopyAndExchange, 0, "HalftoneRemoval", kCopyPerWindow},
    {kCopyAndExchange, 0, "Polarity", kCopyPerWindow},
    {kCopyAndExchange, 0, "AddBorder", kCopyPerWindow},
    {kCopyAndExchange, 0, "HoleRemoval", kCopyPerWindow},
    {kCopyAndExchange, 0, "BackgroundAdjustMode", kCopyPerWindow},
    {kCopyAndExchange, 0, "ForegroundBoldnessMode", kCopyPerWindow},
    {kCopyAndExchange, 0, "JpegQuantization", kCopyPerWindow},
    {kCopyAndExchange, 0, "NoiseFilterType", kCopyPerWindow},
    {kCopyAndExchange, 0, "BarcodeImageEnhancement", kCopyPerWindow},
    {kCopyAndExchange, 0, "TextEnhancement", kCopyPerWindow},
    {kCopyAndExchange, 0, "ThicknessAmount", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorDropout", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorDropoutAggressiveness", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorBrightnessMode", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorBrightness", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorContrast", kCopyPerWindow},
    {kCopyAndExchange, 0, "SharpenImage", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorBalanceMode", kCopyPerWindow},
    {kCopyAndExchange, 0, "RedBrightness", kCopyPerWindow},
    {kCopyAndExchange, 0, "GreenBrightness", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlueBrightness", kCopyPerWindow},
    {kCopyAndExchange, 0, "ColorBalanceAggressiveness", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankBitonalOn", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankBitonal", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankGrayOn", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankGrayscale", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankColorOn", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankColor", kCopyPerWindow},
    {kCopyAndExchange, 0, "BlankDetection", kCopyPerWindow},
    {kCopyAndExchange, 0, "BackgroundAdjustMode", kCopyPerWindow},
    {kCopyAndExchange, 0, "BackgroundAdjustAggressiveness", kCopyPerWindow},
    {kCopyAndExchange, 0, "BackgroundAdjustApply", kCopyPerWindow},
    {kCopyAndExchange, 0, "ForegroundBoldnessMode", kCopyPerWindow},
    {kCopyAndExchange, 0, "ForegroundBoldnessAggressiveness", kCopyPerWindow},
    {kCopyCall, 5707, nullptr, kCopyPerSide},  // ColorTable
    {kCopyCall, 5792, nullptr, kCopyPerSide},  // DetectPageType
    {kCopyCall, 5798, nullptr, kCopyPerSide},  // ACDAmount
    {kCopyCall, 5799, nullptr, kCopyPerSide},  // ACDThreshold
    {kCopyCall, 5792, nullptr, kCopyPerSide},  // DetectPageType again
    {kCopyCall, 0, "ACDAmount", kCopyPerSide},
    {kCopyCall, 0, "ACDThreshold", kCopyPerSide},
    {kCopyCall, 0, "UIDetectPageType", kCopyPerSide},
    {kCopyCall, 0, "BarcodeEnabled", kCopyPerSide},
    {kCopyCall, 0, "BarcodeEan8", kCopyPerSide},
    {kCopyCall, 0, "BarcodeEan13", kCopyPerSide},
    {kCopyCall, 0, "Barcode39", kCopyPerSide},
    {kCopyCall, 0, "Barcode25", kCopyPerSide},
    {kCopyCall, 0, "BarcodeCodabar", kCopyPerSide},
    {kCopyCall, 0, "BarcodeUpcE", kCopyPerSide},
    {kCopyCall, 0, "Barcode128", kCopyPerSide},
    {kCopyCall, 0, "BarcodeUpcA", kCopyPerSide},
    {kCopyCall, 0, "BarcodePDF417", kCopyPerSide},
    {kCopyCall, 0, "BarcodeQR", kCopyPerSide},
    {kCopyCall, 0, "BCCount", kCopyPerSide},
    {kCopyCall, 0, "BCOrientation", kCopyPerSide},
    {kCopyCall, 0, "BCArea", kCopyPerSide},
    {kCopyCall, 0, "BCXPositionInch", kCopyPerSide},
    {kCopyCall, 0, "BCWidthInch", kCopyPerSide},
    {kCopyCall, 0, "BCLengthInch", kCopyPerSide},
    {kCopyCall, 0, "ImageEdgeFill", kCopyPerSide},
    {kCopyCall, 0, "ImageEdgeFrame", kCopyPerSide},
    {kCopyCall, 0, "UIImageEdgeFillLeft", kCopyPerSide},
    {kCopyCall, 0, "UIImageEdgeFillRight", kCopyPerSide},
    {kCopyCall, 0, "UIImageEdgeFillTop", kCopyPerSide},
    {kCopyCall, 0, "UIImageEdgeFillBottom", kCopyPerSide},
    {kCopyCall, 0, "CharacterSet", kCopyPerSide},
};
static_assert(sizeof kCopyList / sizeof kCopyList[0] == 98, "the copy list has 98 entries");

// One value of a tag kept for a later write into a cell of that tag.
struct CopyValue {
  SDKTagBaseC* tag;
  SDKTagCellC cell;
  int32_t type;
  SDKAsciiC text;
  SDKRatC rational;
  SDKLongC number;

  // The tag's current value, for the cell at index.
  CopyValue(SDKTagBaseC* t, int32_t index) : tag(t), cell(t, 0, index), type(t->GetType()) {
    if (type == 2)
      text = t->GetAscii();
    else if (type == 5)
      rational = t->GetRational(0);
    else
      number = t->GetLong(0);
  }
  void Trace() const {
    if (type == 5)
      SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "    %s [%d/%d]", tag->GetName(), rational.num,
                            rational.den);
    else if (type == 2)
      SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "    %s [%s]", tag->GetName(),
                            static_cast<const char*>(text));
    else
      SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "    %s [%d]", tag->GetName(),
                            static_cast<int32_t>(number));
  }
  void Write() {
    if (type == 2)
      cell.SetAscii(text);
    else if (type == 5)
      cell.SetRational(rational.num, rational.den);
    else
      cell.SetLong(number);
    Trace();
  }
};

// The scan area of one window.
struct ScanArea {
  int32_t window;
  SDKRatC x, y, width, length;
};

// The index of an entry's cell for a window.
int32_t CopyIndexOf(const CopyEntry& entry, int32_t window) {
  return entry.index == kCopyPerSide ? (window < 0 ? 1 : 0) : window;
}

const char* SideWord(int32_t window) { return window < 1 ? "back" : "front"; }

}  // namespace

void SDK_DRIVERC::CopyWindows(HWND owner) {
  SDKDebugScopeC scope("SDK_DRIVERC::CopyWindows");
  SDKDebugPrintCategory(SDKDebugCategory::UNKNOWN, "Enable COPY_OP debug filter for details");
  // Decision: the windows' depths are read as stored (bypass raised for the
  // reads): the checked read of a second window (2, -2) answers the other
  // depth than its side's first window, which would hide the stored modes
  // the user compares.
  int32_t depth = 0, current = 0, depths[5] = {};
  {
    SDKBypassScopeC bypass(this);
    depth = m_BitsPerSample.GetValue();
    current = m_Window.GetValue();
    for (const int32_t w : {-2, -1, 1, 2}) depths[w + 2] = m_BitsPerSample.Cell(w).GetLong();
  }
  auto depthOf = [&](int32_t window) { return window >= -2 && window <= 2 ? depths[window + 2] : -1; };
  // The other side's window of the same depth, the matching one first.
  // Decision: a current window outside 1, 2, -1, -2 has no target (the
  // modes do not match).
  int32_t target = 0;
  switch (current) {
    case 1: target = depthOf(-1) == depth ? -1 : -2; break;
    case 2: target = depthOf(-2) == depth ? -2 : -1; break;
    case -1: target = depthOf(1) == depth ? 1 : 2; break;
    case -2: target = depthOf(2) == depth ? 2 : 1; break;
    default: break;
  }
  if (target == 0 || target == current || depthOf(target) != depth) {
    SDKDebugPrintCategory(SDKDebugCategory::UNKNOWN, "dbg::CopyWindow - window modes dont match");
    throw static_cast<int32_t>(VYX_ERR_SOFTWARE);
  }
  char english[512] = {};
  if (LoadString(500, english, sizeof english) <= 0) english[0] = 0;
  // The translation formats the text only when its conversions are the
  // English text's (six strings).
  char question[1024] = {};
  SDKLocalisedFormat(english, question, this);
  const std::string mode = SDKLocalisedText(depth == 8 ? "color" : "binary", this);
  const std::string from = SDKLocalisedText(SideWord(current), this);
  const std::string to = SDKLocalisedText(SideWord(target), this);
  char text[1024] = {};
  std::snprintf(text, sizeof text, question, from.c_str(), mode.c_str(), to.c_str(), mode.c_str(), to.c_str(),
                mode.c_str());
  const std::string caption = SDKLocalisedText("Copy Window", this);
  if (MessageBoxA(owner, text, caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES)
    CopyWindowSettings(current, target, kCopyCall);
}

void SDK_DRIVERC::CopyWindowSettings(int32_t source, int32_t destination, uint16_t flags) {
  const bool exchange = (flags & kExchangeCall) != 0;
  const int32_t remembered = m_Window.GetValue();
  const uint8_t oldBypass = m_bBypassRules;
  const uint8_t oldCopying = m_bCopyingWindowSettings;
  std::vector<std::unique_ptr<CopyValue>> sourceValues, destinationValues;
  std::vector<ScanArea> areas;
  try {
    // 1. The scan areas that stay with their windows.
    for (const int32_t w : {-2, -1, 1, 2}) {
      if (!exchange && w == destination) continue;
      m_Window = w;
      int32_t filed = w;
      if (exchange && w == source) filed = destination;
      else if (exchange && w == destination) filed = source;
      areas.push_back({filed, m_XPositionInch.GetRational(0), m_YPositionInch.GetRational(0),
                       m_ImageWidthInch.GetRational(0), m_ImageLengthInch.GetRational(0)});
    }
    m_Window = remembered;
    auto tagOf = [&](const CopyEntry& entry) {
      return entry.number ? FindTag(entry.number) : FindTagByName(entry.name);
    };
    // 2. The destination's values, for the source's cells.
    if (exchange) {
      m_Window = destination;
      SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "Storing tags from Destination Window(%d)",
                            m_Window.GetValue());
      for (const CopyEntry& entry : kCopyList) {
        SDKTagBaseC* tag = (entry.group & flags) ? tagOf(entry) : nullptr;
        if (!tag) continue;
        destinationValues.push_back(std::make_unique<CopyValue>(tag, CopyIndexOf(entry, source)));
        destinationValues.back()->Trace();
      }
    }
    // 3. The source's values, for the destination's cells.
    m_Window = source;
    SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "Storing tags from Source Window(%d) on side(%d)",
                          m_Window.GetValue(), m_SideIndex.GetValue());
    for (const CopyEntry& entry : kCopyList) {
      SDKTagBaseC* tag = (entry.group & flags) ? tagOf(entry) : nullptr;
      if (!tag) continue;
      sourceValues.push_back(std::make_unique<CopyValue>(tag, CopyIndexOf(entry, destination)));
      sourceValues.back()->Trace();
    }
    // 4. and 5. The writes, with every tag taking what it is given.
    m_bBypassRules = 1;
    m_bCopyingWindowSettings = 1;
    m_Window = destination;
    SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "Copying from Source(%d) to Destination(%d) on side(%d)",
                          source, destination, m_SideIndex.GetValue());
    for (auto& value : sourceValues) value->Write();
    if (exchange) {
      SDKDebugPrintCategory(DrvcoreDebugCategory::COPY_OP, "Copying original Destination to Source(%d)", source);
      for (auto& value : destinationValues) value->Write();
    }
    // 6.
    sourceValues.clear();
    destinationValues.clear();
    m_bCopyingWindowSettings = oldCopying;
    m_bBypassRules = oldBypass;
    // 7. The scan areas back in their windows.
    for (const ScanArea& area : areas) {
      m_Window = area.window;
      m_XPositionInch = area.x;
      m_YPositionInch = area.y;
      m_ImageWidthInch = area.width;
      m_ImageLengthInch = area.length;
    }
    m_Window = remembered;
  } catch (...) {
    // A tag refused a value: both flags and the window as they were.
    m_bCopyingWindowSettings = oldCopying;
    m_bBypassRules = oldBypass;
    m_Window = remembered;
    throw;
  }
}

void SDK_DRIVERC::SwapWindowPairs() {
  for (int32_t pair = 0; pair < 2; ++pair) {
    const int32_t first = m_lWindowIds[2 * pair];
    const int32_t second = m_lWindowIds[2 * pair + 1];
    if (m_Mode.Cell(first).GetLong() != 257) continue;
    SDKRatC binary, color;
    if (pair == 0) {
      binary = m_CurrentBinaryRes.GetRational(0);
      color = m_CurrentColorRes.GetRational(0);
    }
    CopyWindowSettings(first, second, kExchangeCall);
    if (binary.den != 0 && binary.num / binary.den > 0) {
      m_CurrentBinaryRes = binary;
      m_CurrentColorRes = color;
    }
  }
}
