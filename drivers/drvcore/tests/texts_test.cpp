// The display texts of drvcore's tags: the choice texts of the catalogue's
// text maps, the formatted, forwarded and fixed choice texts, the lengths in
// the user's unit and their parsing, the value texts and parsers of the
// length, example and edge-fill tags, and the edge-fill page's label.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_file.h"
#include "drvcore/replies.h"
#include "sdklib/stdtags.h"
#include "sdklib/tagcell.h"
#include "tagfixture.h"
#include "win32/ui/user.h"

namespace {

class Texts : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // The resolutions the scanner offers (the simulated start-up reports none).
    d.m_Resolutions = {100, 150, 200, 240, 300, 400, 600};
  }
  void Store(SDKTagBaseC& tag, int32_t value) {
    SetBypass(true);
    tag.SetLong(0, value);
    SetBypass(false);
  }
  // Every cell of the tag (every window of a tag that Window indexes).
  void StoreRational(SDKTagRatC& tag, int32_t num, int32_t den) {
    SetBypass(true);
    tag.Cell().SetRational(num, den);
    SetBypass(false);
  }
  void StoreText(SDKTagBaseC& tag, const char* text) {
    SetBypass(true);
    tag.SetAscii(text);
    SetBypass(false);
  }
  static std::string Shown(const char* text) { return text ? text : "(null)"; }
  std::string Format(int32_t units, SDKRatC inches, int32_t resolution, int32_t capacity = 64) {
    Store(d.m_Units, units);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    return d.FormatUnitsAt(buffer, capacity, inches, resolution);
  }
};

// A text map cell of the catalogue: the entries and the text of any other
// value (nullopt: no text), whether that one is localised aside.
struct MapCell {
  std::vector<std::pair<int32_t, std::optional<std::string>>> entries;
  std::optional<std::string> other;
};

MapCell ParseMap(const std::string& cell) {
  MapCell map;
  for (std::string part : CatSplit(cell, ';')) {
    const size_t quote = part.find('"');
    std::optional<std::string> text;
    if (quote != std::string::npos) text = part.substr(quote + 1, part.rfind('"') - quote - 1);
    if (part[0] == '*')
      map.other = text;
    else
      map.entries.emplace_back(std::stoi(part), text);
  }
  return map;
}

std::string Expected(const MapCell& map, int32_t value) {
  for (const auto& [v, text] : map.entries)
    if (v == value) return text ? *text : "(null)";
  return map.other ? *map.other : "(null)";
}

}  // namespace

// --- Choice texts of the maps ------------------------------------------------------------

TEST_F(Texts, MappedTextsByValue) {
  struct Case {
    const char* tag;
    const ChoiceTextMapC& map;
    int32_t value;
    const char* text;  // null: no text
  } const cases[] = {
      {"TogglePatch", SDK_DRIVERC::TogglePatchC::kChoiceTexts, 0, "Off"},
      {"TogglePatch", SDK_DRIVERC::TogglePatchC::kChoiceTexts, 2, "Off"},
      {"TogglePatch", SDK_DRIVERC::TogglePatchC::kChoiceTexts, 3, "Both Sides"},
      {"UIMode", SDK_DRIVERC::UIModeC::kChoiceTexts, 264, "Grayscale"},
      {"UIMode", SDK_DRIVERC::UIModeC::kChoiceTexts, 0x40308, "Auto Detect Color"},
      {"UIMode", SDK_DRIVERC::UIModeC::kChoiceTexts, 263, "Invalid value"},
      {"DetectPageType", SDK_DRIVERC::DetectPageTypeC::kChoiceTexts, -3, "High"},
      {"DetectPageType", SDK_DRIVERC::DetectPageTypeC::kChoiceTexts, 1, "Custom"},
      {"DetectPageType", SDK_DRIVERC::DetectPageTypeC::kChoiceTexts, 2, "Invalid Value"},
      {"JpegQuantization", SDK_DRIVERC::JpegQuantizationC::kChoiceTexts, -2, "Draft"},
      {"JpegQuantization", SDK_DRIVERC::JpegQuantizationC::kChoiceTexts, 4, "Invalid value"},
      {"LogType", SDK_DRIVERC::LogTypeC::kChoiceTexts, 2, "invalid value"},
      {"MediaType", SDK_DRIVERC::MediaTypeC::kChoiceTexts, 5, "unknown value"},
      {"SideIndex", SDK_DRIVERC::SideIndexC::kChoiceTexts, 2, "unknown"},
      {"CameraMode", SDK_DRIVERC::CameraModeC::kChoiceTexts, 2, "Invalid value"},
      {"Units", SDK_DRIVERC::UnitsC::kChoiceTexts, 5, ""},
      {"Units", SDK_DRIVERC::UnitsC::kChoiceTexts, 2, "Centimeters"},
      {"BlankDetection", SDK_DRIVERC::BlankDetectionC::kChoiceTexts, 3, ""},
      {"SortingPatchTypeUI", SDK_DRIVERC::SortingPatchTypeUIC::kChoiceTexts, 5, "4 and Toggle"},
      {"SortingPatchTypeUI", SDK_DRIVERC::SortingPatchTypeUIC::kChoiceTexts, 13, "ALL"},
      {"BackgroundAdjustApply", SDK_DRIVERC::BackgroundAdjustApplyC::kChoiceTexts, 2, "All"},
      {"BackgroundAdjustApply", SDK_DRIVERC::BackgroundAdjustApplyC::kChoiceTexts, 3, nullptr},
      {"BackgroundAdjustApply", SDK_DRIVERC::BackgroundAdjustApplyC::kChoiceTexts, 4, nullptr},
      {"CalMode", SDK_DRIVERC::CalModeC::kChoiceTexts, 0, "<<Select mode>>"},
      {"JamAction", SDK_DRIVERC::JamActionC::kChoiceTexts, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.value));
    EXPECT_EQ(Shown(c.map.Text(c.value, &d)), Shown(c.text));
  }
}

// Without translations, each choice of every mapped tag's current set shows
// the text its catalogue row gives for the value.
TEST_F(Texts, EveryChoiceOfEveryMapShowsItsCataloguedText) {
  const CatalogueFile catalogue = ReadCatalogue(DRVCORE_CATALOGUE);
  int32_t maps = 0;
  SetBypass(true);
  for (const CatalogueRow& row : catalogue.tags) {
    if (row.texts == "-") continue;
    ++maps;
    SCOPED_TRACE(row.name);
    const MapCell map = ParseMap(row.texts);
    SDKTagBaseC& tag = *d.GetTagByName(row.name.c_str());
    ChoiceSetOwner set(tag.GetChoice());
    ASSERT_NE(set, nullptr);
    for (int32_t i = 0; i < set->GetCount() && i < 20; ++i)
      EXPECT_EQ(Shown(tag.GetChoiceText(i, 0)), Expected(map, set->GetLong(i))) << "position " << i;
  }
  SetBypass(false);
  EXPECT_EQ(maps, 53);
}

// --- Formatted, forwarded and fixed choice texts ----------------------------------------------

TEST_F(Texts, RotationLengthsAndTheSplitLabel) {
  const char* const degrees[] = {"0 Degrees", "90 Degrees", "180 Degrees", "270 Degrees"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(d.m_UIRotation.GetChoiceText(i, 0), degrees[i]);
  // The size rule lengths at positions of their range (2.5 inches up to 15
  // in steps of 0.01 inch, or up to 6 for the rear exit).
  for (SDKCapBitC cap : {SDKCap::kPaperDestinationLowerTray, SDKCap::kPaperDestinationRearExit})
    d.SetCapability(cap, true);
  struct Case {
    int32_t destination;
    int32_t position;
    const char* text;
  } const lengths[] = {{0, 0, "2.50"}, {0, 1, "2.51"}, {0, 50, "3.00"}, {0, SDK_POS_LAST, "15.00"},
                       {2, SDK_POS_LAST, "6.00"}, {2, SDK_POS_FIRST, "2.50"}};
  for (const Case& c : lengths) {
    SCOPED_TRACE(std::to_string(c.destination) + " at " + std::to_string(c.position));
    Store(d.m_SortingSizeDestinationUI, c.destination);
    EXPECT_STREQ(d.m_SortingSizeLength1UI.GetChoiceText(c.position, 0), c.text);
    EXPECT_STREQ(d.m_SortingSizeLength2UI.GetChoiceText(c.position, 0), c.text);
  }
  // Every position, also past the end of the one choice.
  for (int32_t position : {0, 1, 7, SDK_POS_LAST}) EXPECT_STREQ(d.m_SplitDocumentAndLabel.GetChoiceText(position, 0), "and");
}

TEST_F(Texts, ColourDropoutNamesAtTheBitDepth) {
  d.FreeColorDropoutList();
  auto add = [&](int32_t id, uint32_t mask, const char* name) {
    char* text = new char[std::strlen(name) + 1];
    std::strcpy(text, name);
    d.AddColorDropoutNode(new ColorDropoutNode{mask, id, text, nullptr});
  };
  add(0, 9, "(none)");
  add(1, 8, "Red");
  add(3, 1, "BlueDefault");
  Store(d.m_BitsPerSample, 8);
  ChoiceSetOwner colours(d.m_ColorDropout.GetChoice());
  ASSERT_EQ(Longs(colours.get()), (std::vector<int32_t>{0, 1}));
  EXPECT_STREQ(d.m_ColorDropout.GetChoiceText(0, 0), "(none)");
  EXPECT_STREQ(d.m_ColorDropout.GetChoiceText(1, 0), "Red");
  // A colour the list has only at another depth: "None".
  Store(d.m_BitsPerSample, 1);
  ChoiceSetOwner bitonal(d.m_ColorDropout.GetChoice());
  ASSERT_EQ(Longs(bitonal.get()), (std::vector<int32_t>{0, 3}));
  EXPECT_STREQ(d.m_ColorDropout.GetChoiceText(1, 0), "BlueDefault");
  d.FreeColorDropoutList();
  EXPECT_STREQ(d.m_ColorDropout.GetChoiceText(0, 0), "None");
}

TEST_F(Texts, RuleDestinationsShowSortingDestinationsTexts) {
  SDKTagBaseC* tags[] = {&d.m_SortingMultifeedDestination, &d.m_SortingPatchDestinationUI,
                         &d.m_SortingPatchSheetsDestinationUI, &d.m_SortingSizeDestinationUI};
  for (int32_t destination : {0, 2}) {
    Store(d.m_SortingDestination, destination);
    const std::string own = d.m_SortingDestination.GetChoiceText(0, 0);
    for (SDKTagBaseC* tag : tags) EXPECT_EQ(tag->GetChoiceText(0, 0), own) << tag->GetName();
  }
}

// --- Lengths in the user's unit --------------------------------------------------------------

TEST_F(Texts, LengthsInTheUsersUnit) {
  struct Case {
    int32_t units;
    SDKRatC inches;
    int32_t resolution;
    const char* text;
  } const cases[] = {
      {0, SDKRatC(1, 3), 200, "66 pix"},    {1, SDKRatC(1, 3), 200, "0.33 in"}, {2, SDKRatC(1, 3), 200, "0.846667 cm"},
      {2, SDKRatC(1, 1), 200, "2.54 cm"},   {0, SDKRatC(-1, 3), 200, "-66 pix"}, {0, SDKRatC(17, 2), 300, "2550 pix"},
      {1, SDKRatC(17, 2), 300, "8.50 in"},  {0, SDKRatC(5, 1), 0, "0 pix"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.units, c.inches, c.resolution), c.text) << c.text;
  // A text that does not fit its buffer shows as the empty text.
  EXPECT_EQ(Format(1, SDKRatC(17, 2), 300, 6), "");
  EXPECT_EQ(Format(1, SDKRatC(17, 2), 300, 8), "8.50 in");
  // FormatUnits at the whole part of XResolution.
  StoreRational(d.m_XResolution, 300, 1);
  ASSERT_EQ(d.m_XResolution.GetValue().AsLong(), 300);
  Store(d.m_Units, 0);
  char buffer[32];
  EXPECT_STREQ(d.FormatUnits(buffer, sizeof buffer, SDKRatC(1, 2)), "150 pix");
}

TEST_F(Texts, TypedLengthsInTheUsersUnit) {
  struct Case {
    const char* text;
    int32_t unitsBefore, resolution;
    SDKRatC inches;
    int32_t dots, unitsAfter;
  } const cases[] = {
      {"1.5 in", 0, 200, SDKRatC(3, 2), 300, 1},
      {"2.5 cm", 0, 200, SDKRatC(125, 127), 196, 2},
      {"2.5", 2, 200, SDKRatC(125, 127), 196, 2},
      {"300", 0, 200, SDKRatC(3, 2), 300, 0},
      {"1 1/4\"", 2, 1200, SDKRatC(5, 4), 1500, 1},
      {"150 pi", 1, 300, SDKRatC(1, 2), 150, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Store(d.m_Units, c.unitsBefore);
    SDKRatC inches(7, 1);
    EXPECT_EQ(d.ParseUnitsAt(c.text, &inches, c.resolution), c.dots);
    EXPECT_EQ(inches.num, c.inches.num);
    EXPECT_EQ(inches.den, c.inches.den);
    EXPECT_EQ(d.m_Units.GetValue(), c.unitsAfter);
  }
  SDKRatC inches;
  EXPECT_THROW(d.ParseUnitsAt("abc", &inches, 200), int32_t);
  // ParseUnits at the X resolution.
  StoreRational(d.m_XResolution, 200, 1);
  Store(d.m_Units, 0);
  EXPECT_EQ(d.ParseUnits("2.5 cm", &inches), 196);
}

// --- Value texts and their parsing ------------------------------------------------------------

TEST_F(Texts, MultifeedLengthLimitInTheUsersUnit) {
  // The length limits apply while the length detection is on.
  Store(d.m_DFLength, 1);
  StoreRational(d.m_YResolution, 300, 1);
  ASSERT_EQ(d.m_YResolution.GetValue().AsLong(), 300);
  struct Case {
    SDKRatC mm;
    int32_t units;
    const char* text;
  } const cases[] = {
      {SDKRatC(100, 1), 0, "1181 pix"}, {SDKRatC(100, 1), 2, "10 cm"}, {SDKRatC(254, 10), 1, "1.00 in"},
      {SDKRatC(100, 1), 1, "3.94 in"},
  };
  for (const Case& c : cases) {
    StoreRational(d.m_DFMaxLenMM, c.mm.num, c.mm.den);
    Store(d.m_Units, c.units);
    EXPECT_STREQ(d.m_DFMaxLenInch.GetValueText(0, 0), c.text);
  }
  // Typed lengths set DFMaxLenMM; a text without a length reports -4501 and
  // keeps it.
  struct Typed {
    const char* text;
    int32_t units;
    SDKRatC mm;
  } const typed[] = {{"2 in", 0, SDKRatC(254, 5)}, {"10 cm", 1, SDKRatC(100, 1)}, {"600", 0, SDKRatC(254, 5)},
                     {"4", 2, SDKRatC(40, 1)}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    Store(d.m_Units, t.units);
    d.m_DFMaxLenInch.SetValueText(t.text, 0);
    EXPECT_TRUE(d.m_DFMaxLenMM.GetValue().Same(t.mm)) << d.m_DFMaxLenMM.GetValue().num << "/"
                                                      << d.m_DFMaxLenMM.GetValue().den;
  }
  const SDKRatC kept = d.m_DFMaxLenMM.GetValue();
  try {
    d.m_DFMaxLenInch.SetValueText("abc", 0);
    ADD_FAILURE() << "no error";
  } catch (int32_t error) {
    EXPECT_EQ(error, VYX_ERR_PARAM);
  }
  EXPECT_TRUE(d.m_DFMaxLenMM.GetValue().Same(kept));
}

TEST_F(Texts, EdgeFillWidthsShownAndTyped) {
  StoreRational(d.m_XResolution, 200, 1);
  // The margins apply while the edges are filled.
  Store(d.m_ImageEdgeFill, 1);
  SDKTagRatC* edges[] = {&d.m_UIImageEdgeFillLeft, &d.m_UIImageEdgeFillRight, &d.m_UIImageEdgeFillTop,
                         &d.m_UIImageEdgeFillBottom};
  for (SDKTagRatC* edge : edges) {
    SCOPED_TRACE(edge->GetName());
    StoreRational(*edge, 1, 2);
    Store(d.m_Units, 1);
    EXPECT_STREQ(edge->GetValueText(0, 0), "0.50 in");
    Store(d.m_Units, 0);
    EXPECT_STREQ(edge->GetValueText(0, 0), "100 pix");
    // A unit word switches Units.
    edge->SetValueText("2.5 cm", 0);
    EXPECT_EQ(d.m_Units.GetValue(), 2);
    EXPECT_TRUE(edge->GetValue().Same(SDKRatC(125, 127)));
    EXPECT_STREQ(edge->GetValueText(0, 0), "2.5 cm");
    // A text without a width changes nothing and reports nothing.
    EXPECT_NO_THROW(edge->SetValueText("abc", 0));
    EXPECT_TRUE(edge->GetValue().Same(SDKRatC(125, 127)));
  }
}

TEST_F(Texts, StoredPercentAndForwardedValueTexts) {
  // The format and the examples apply in image-address mode, the examples
  // while printing is on too.
  SetCapability(SDKCap::kIndexingImageAddress, true);
  Store(d.m_IAEnable, 4);
  StoreText(d.m_UIAFormat, "AB<C>");
  EXPECT_STREQ(d.m_UIAFormat.GetValueText(0, 0), "AB<C>");
  Store(d.m_ImprinterEnable, 1);
  StoreText(d.m_ImageAddressExample, "1.2.3");
  EXPECT_STREQ(d.m_ImageAddressExample.GetValueText(0, 5), "1.2.3");
  StoreText(d.m_ImprinterExample, "Scanned 0001");
  EXPECT_STREQ(d.m_ImprinterExample.GetValueText(0, 0), "Scanned 0001");
  // The learning content applies while blank pages are detected by content.
  Store(d.m_BlankDetection, 2);
  for (auto [content, text] : {std::pair{25, "25 %"}, std::pair{0, "0 %"}, std::pair{100, "100 %"}}) {
    Store(d.m_UIBlankLearnContent, content);
    EXPECT_STREQ(d.m_UIBlankLearnContent.GetValueText(0, 0), text);
  }
  d.m_Dithers = {{"None", 1, 0}, {"Error Diffusion", 2, 0}};
  StoreText(d.m_Dither, "Error Diffusion");
  EXPECT_EQ(std::string(d.m_UIDither.GetValueText(0, 0)), std::string(d.m_Dither.GetValueText(0, 0)));
  EXPECT_STREQ(d.m_UIDither.GetValueText(0, 0), "Error Diffusion");
}

// --- The edge-fill page's label ----------------------------------------------------------------

namespace {

int g_labelTexts = 0;
WNDPROC g_labelProc = nullptr;

LRESULT CALLBACK CountingLabel(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) ++g_labelTexts;
  return CallWindowProcA(g_labelProc, w, m, wp, lp);
}

}  // namespace

TEST_F(Texts, EdgeFillLabelFollowsTheFrame) {
  HWND page = CreateWindowExA(0, "STATIC", "Edge fill", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  HWND label = CreateWindowExA(0, "STATIC", "&Left:", WS_CHILD, 10, 10, 80, 20, page,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(1243)), nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD, 100, 10, 80, 20, page,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(1211)), nullptr, nullptr);
  ASSERT_TRUE(label && edit);
  g_labelTexts = 0;
  g_labelProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingLabel)));
  auto shown = [&] {
    char text[128] = {};
    GetWindowTextA(label, text, sizeof text);
    return std::string(text);
  };
  struct Step {
    int32_t frame;
    const char* label;
    int texts;  // WM_SETTEXT so far
  } const steps[] = {{0, "&Left:", 0}, {1, "Frame &Size:", 1}, {1, "Frame &Size:", 1}, {0, "&Left:", 2}, {0, "&Left:", 2}};
  for (const Step& s : steps) {
    Store(d.m_ImageEdgeFrame, s.frame);
    d.m_UIImageEdgeFillLeft.UpdateDialog(page);
    EXPECT_EQ(shown(), s.label);
    EXPECT_EQ(g_labelTexts, s.texts);
  }
  // A page without the label: nothing to do.
  HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NO_THROW(d.m_UIImageEdgeFillLeft.UpdateDialog(other));
  DestroyWindow(other);
  DestroyWindow(page);
}

// --- Translated texts (the fixture closes the loaded translations after each test) ---------------

TEST_F(Texts, TranslatedTextsInTheirPlace) {
  ASSERT_EQ(SetTranslations({{"Grayscale", "Graustufen"},
                             {"Invalid value", "Ungueltiger Wert"},
                             {"180 Degrees", "180 Grad"},
                             {"and", "und"},
                             {"%.2f in", "%.2f Zoll"},
                             {"None", "Keine"}}),
            0);
  const ChoiceTextMapC& mode = SDK_DRIVERC::UIModeC::kChoiceTexts;
  EXPECT_STREQ(mode.Text(264, &d), "Graustufen");
  EXPECT_STREQ(mode.Text(776, &d), "Color");
  // UIMode's other text is shown as it is; JpegQuantization's is localised.
  EXPECT_STREQ(mode.Text(263, &d), "Invalid value");
  EXPECT_STREQ(SDK_DRIVERC::JpegQuantizationC::kChoiceTexts.Text(9, &d), "Ungueltiger Wert");
  EXPECT_STREQ(d.m_UIRotation.GetChoiceText(2, 0), "180 Grad");
  EXPECT_STREQ(d.m_SplitDocumentAndLabel.GetChoiceText(0, 0), "und");
  Store(d.m_Units, 1);
  char buffer[32];
  EXPECT_STREQ(d.FormatUnitsAt(buffer, sizeof buffer, SDKRatC(1, 4), 200), "0.25 Zoll");
  d.FreeColorDropoutList();
  EXPECT_STREQ(d.m_ColorDropout.GetChoiceText(0, 0), "Keine");
}
