// The image-address and patch-code tags: the modes IAEnable offers and what
// switching them does, the format's levels, the address presets and the
// counter widths they allow, the levels to follow, the choice texts, the
// patch-code switch; and the example address with its starting strings,
// expanded through the tools library's token parser.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "drvcore/iatags.h"
#include "tagfixture.h"

namespace {

class IATags : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    if (HasFatalFailure()) return;
    // Image address, the three indexing modes, bar codes, and an imprinter
    // with two printers (pre-image front and post-image rear).
    SetCapabilities(0);
    for (SDKCapBitC cap : {SDKCap::kIndexingImageAddress, SDKCap::kIndexingSinglePage, SDKCap::kIndexingMultiplePage,
                           SDKCap::kIndexingBatesStamp, SDKCap::kBarcodes, SDKCap::kImprinter,
                           SDKCap::kPrinterPreImageFront, SDKCap::kPrinterPostImageRear})
      SetCapability(cap, true);
    SetCapabilityWord(67, (d._capabilitydata[0] >> 11) & 0xF);
    // No format, no preset, every width and starting value 0, no bar code.
    Raw(d.m_IAEnable, 0);
    RawText(d.m_UIAFormat, "");
    RawText(d.m_IAFormat, "");
    Raw(d.m_IAPreset, 0);
    Widths(0, 0, 0);
    for (SDKTagLongC* level : std::initializer_list<SDKTagLongC*>{&d.m_IACounterLevel1, &d.m_IACounterLevel2,
                                                                     &d.m_IACounterLevel3})
      Raw(*level, 0);
    SDKBypassScopeC bypass(&d);
    d.m_BarCodeType.SetDefault();
    d.m_BarcodeEnabled.SetLong(0, 0);
  }
  // Stores a value past the tag's own operations and its rules.
  static void Raw(SDKTagLongC& tag, int32_t value) { tag.SDKTagLongC::SetLong(0, value); }
  static void RawText(SDKTagAsciiC& tag, const char* text) { tag.SDKTagAsciiC::SetAscii(text); }
  static int32_t Stored(SDKTagLongC& tag) { return tag.SDKTagLongC::GetLong(0); }
  static std::string StoredText(SDKTagAsciiC& tag) { return tag.SDKTagAsciiC::GetAscii(); }
  void Widths(int32_t w3, int32_t w2, int32_t w1) {
    Raw(d.m_IACounterWidth3, w3);
    Raw(d.m_IACounterWidth2, w2);
    Raw(d.m_IACounterWidth1, w1);
  }
  std::vector<int32_t> StoredWidths() {
    return {Stored(d.m_IACounterWidth3), Stored(d.m_IACounterWidth2), Stored(d.m_IACounterWidth1)};
  }
  static std::string Text(SDKTagAsciiC& tag) {
    const char* text = tag.GetValue();
    return text ? text : "";
  }
  // The bar-code list as stored.
  std::vector<int32_t> BarCodes() {
    std::vector<int32_t> list;
    for (int32_t at = 0; at < d.m_BarCodeType.GetLength(); ++at) list.push_back(d.m_BarCodeType.UserGetLong(at));
    return list;
  }
  int32_t CountOf(int32_t code) {
    int32_t n = 0;
    for (int32_t c : BarCodes()) n += c == code;
    return n;
  }
  // The imprinter text and switch of printer `index`.
  void SetImprinterAt(int32_t index, const char* text, int32_t enable) {
    d.m_ImprinterIndex = index;
    ASSERT_EQ(d.m_ImprinterIndex.GetValue(), index);
    d.m_ImprinterStringTag = text;
    d.m_ImprinterEnable = enable;
  }
  // What a range reports: minimum, maximum, default.
  struct RangeOf {
    int32_t min, max, defaultValue;
    bool operator==(const RangeOf&) const = default;
  };
  static RangeOf Range(SDKChoiceBaseC* set) {
    EXPECT_EQ(set->GetFlags(), static_cast<uint32_t>(SDK_CHOICE_RANGE));
    return {set->GetLong(SDK_POS_FIRST), set->GetLong(SDK_POS_LAST), set->GetLongDefault(0)};
  }
  RangeOf WidthRange(int level) {
    SDKTagBaseC* tags[] = {&d.m_IACounterWidth1, &d.m_IACounterWidth2, &d.m_IACounterWidth3};
    return Range(ChoicesOf(*tags[level - 1]).get());
  }
  // The display texts of the values given, through the tag class's own text
  // operation.
  template <class Tag>
  std::vector<std::string> TextsOf(const std::vector<int32_t>& values) {
    OfferingC<Tag> tag(&d, values);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
      const char* text = tag.Tag::GetChoiceText(i, 0);
      texts.push_back(text ? text : "(null)");
    }
    return texts;
  }
};

}  // namespace

// --- IAEnable ------------------------------------------------------------------------------

TEST_F(IATags, TheModesTheScannerReportsInOrder) {
  struct Case {
    uint32_t features;
    std::vector<int32_t> modes;
  } cases[] = {
      {0x200, {0, 4}}, {0x1E00, {0, 1, 2, 3, 4}}, {0x1000, {0, 1}}, {0xC00, {0, 2, 3}}, {0x0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.features);
    SetCapabilityWord(65, c.features);
    ChoiceSetOwner set(d.m_IAEnable.IAEnableC::GetChoice());
    EXPECT_EQ(set->GetFlags(), static_cast<uint32_t>(SDK_CHOICE_LIST));
    EXPECT_EQ(Longs(set.get()), c.modes);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAEnableC>({0, 1, 2, 3, 4, 5, -1}),
            (std::vector<std::string>{"None", "Single Sheet Documents", "Multiple Sheet Documents",
                                      "DCN/DLN/Bates Numbering", "Image Address", "invalid value", "invalid value"}));
}

// Switching the mode rewrites the first printer's text and switch, and
// puts the selected printer back.
TEST_F(IATags, ModeSwitchesRewriteTheImprinterText) {
  struct Case {
    int32_t from;
    const char* text;
    int32_t mode;
    const char* expected;
    int32_t enable;
    bool indexing;
  } cases[] = {
      {0, "Doc %A %E", 1, "Doc %E", 1, true},
      {0, "Date", 2, "Date %E%F", 1, true},
      {0, "%A%B%C%D %F", 3, "%E", 1, true},
      {0, "Date %E", 3, "Date %E", 1, true},
      {2, "%E", 0, "", 0, false},
      {2, "Doc %E %F", 0, "Doc", 0, false},
      {0, "Doc %A %E %F", 4, "Doc %A", 1, false},
      {0, "%E%F", 4, "", 0, false},
      // The same mode again: the text is left as it is.
      {4, "Doc %E", 4, "Doc %E", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.mode));
    Raw(d.m_IAEnable, c.from);
    RawText(d.m_UIAFormat, "Address%1L");
    SetImprinterAt(0, c.text, 0);
    SetImprinterAt(1, "Rear %E", 0);
    Raw(d.m_PagePatch1, 0);
    d.m_IAEnable = c.mode;
    EXPECT_EQ(d.m_IAEnable.GetValue(), c.mode);
    EXPECT_EQ(d.m_ImprinterIndex.GetValue(), 1);
    EXPECT_EQ(Text(d.m_ImprinterStringTag), "Rear %E");
    EXPECT_EQ(d.m_IAEnable.IsIndexingActive(), c.indexing);
    d.m_ImprinterIndex = 0;
    EXPECT_EQ(Text(d.m_ImprinterStringTag), c.expected);
    EXPECT_EQ(d.m_ImprinterEnable.GetValue(), c.enable);
    // More than one sheet a document needs the patch sheets.
    EXPECT_EQ(d.m_PagePatch1.GetValue(), c.mode == 2 || c.mode == 3 ? 1 : 0);
  }
}

TEST_F(IATags, ImageAddressWithoutFormatTakesTheThreeLevelPreset) {
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog);
    SetDialog(dialog);
    RawText(d.m_UIAFormat, "");
    RawText(d.m_IAFormat, "");
    Widths(0, 4, 0);
    d.m_bImageAddressPageActive = 1;
    d.m_IAEnable = 4;
    EXPECT_EQ(StoredText(d.m_UIAFormat), "Address%3L%2L%1L");
    EXPECT_EQ(StoredWidths(), (std::vector<int32_t>{6, 4, 6}));
    EXPECT_EQ(CountOf(9), 1);
    EXPECT_EQ(CountOf(10), 1);
    EXPECT_EQ(d.m_bImageAddressPageActive, 1);
    EXPECT_EQ(d.m_bPresetApplyGuard, 0);
    EXPECT_EQ(StoredText(d.m_IAFormat), "Address%3L%2L%1L");
    EXPECT_FALSE(d.m_IAEnable.IsIndexingActive());
    // Once more: the patch codes are not added twice.
    RawText(d.m_UIAFormat, "");
    d.m_IAEnable = 4;
    EXPECT_EQ(CountOf(9), 1);
    EXPECT_EQ(CountOf(10), 1);
    Raw(d.m_IAEnable, 0);
  }
  // A format of the user's own is kept; only outside a dialog does it become
  // the address format.
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog);
    SetDialog(dialog);
    Raw(d.m_IAEnable, 0);
    RawText(d.m_UIAFormat, "Mine%1L");
    RawText(d.m_IAFormat, "Before");
    d.m_IAEnable = 4;
    EXPECT_EQ(StoredText(d.m_UIAFormat), "Mine%1L");
    EXPECT_EQ(StoredText(d.m_IAFormat), dialog ? "Before" : "Mine%1L");
  }
}

// --- The format ------------------------------------------------------------------------------

TEST_F(IATags, TheFormatSwitchesTheModeOutsideADialog) {
  d.m_IAFormat = "Address%2L%1L";
  EXPECT_EQ(d.m_IAEnable.GetValue(), 4);
  EXPECT_TRUE(d.m_IAFormat.UsesLevel1());
  EXPECT_TRUE(d.m_IAFormat.UsesLevel2());
  EXPECT_FALSE(d.m_IAFormat.UsesLevel3());
  EXPECT_EQ(StoredText(d.m_IAFormat), "Address%2L%1L");
  d.m_IAFormat = "";
  EXPECT_EQ(d.m_IAEnable.GetValue(), 0);
  EXPECT_FALSE(d.m_IAFormat.UsesLevel1());
  // In a dialog the mode is the page's.
  SetDialog(true);
  Raw(d.m_IAEnable, 2);
  d.m_IAFormat = "Address%1L";
  EXPECT_EQ(d.m_IAEnable.GetValue(), 2);
  d.m_IAFormat = "";
  EXPECT_EQ(d.m_IAEnable.GetValue(), 2);
}

TEST_F(IATags, LevelsFromEveryThirdCharacterAfterThePercent) {
  struct Case {
    const char* format;
    bool l1, l2, l3;
  } cases[] = {
      {"Address%3L%2L%1L", true, true, true},
      {"Address%2L%1", true, true, false},
      {"A%3L%2", false, true, true},
      {"Address%2L%", false, true, false},
      {"Address%2LL%1L", false, true, false},
      {"%", false, false, false},
      {"%1", true, false, false},
      {"No tokens", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    RawText(d.m_IAFormat, c.format);
    d.m_IAFormat.m_bLevel1Used = !c.l1;
    d.m_IAFormat.m_bLevel2Used = !c.l2;
    d.m_IAFormat.m_bLevel3Used = !c.l3;
    // A read scans the text.
    EXPECT_EQ(Text(d.m_IAFormat), c.format);
    EXPECT_EQ(d.m_IAFormat.UsesLevel1(), c.l1);
    EXPECT_EQ(d.m_IAFormat.UsesLevel2(), c.l2);
    EXPECT_EQ(d.m_IAFormat.UsesLevel3(), c.l3);
  }
}

// --- Presets -----------------------------------------------------------------------------

TEST_F(IATags, EachPresetFromZeroWidths) {
  struct Case {
    int32_t preset;
    const char* format;
    std::vector<int32_t> widths;  // levels 3, 2, 1
    int32_t level2, level1;
  } cases[] = {
      {1, "Address", {0, 0, 0}, 0, 0},       {2, "Address%3L%2L%1L", {6, 6, 6}, 0, 0},
      {3, "Address%2L%1L", {0, 6, 6}, 1, 0}, {4, "Address%1L", {0, 0, 6}, 0, 1},
      {5, "Address%3L%2L", {6, 6, 0}, 0, 0}, {6, "Address%2L", {0, 6, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    Raw(d.m_IAEnable, 4);
    RawText(d.m_UIAFormat, "");
    Widths(0, 0, 0);
    Raw(d.m_IACounterLevel2, 0);
    Raw(d.m_IACounterLevel1, 0);
    d.m_IAPreset = c.preset;
    EXPECT_EQ(StoredText(d.m_UIAFormat), c.format);
    EXPECT_EQ(StoredWidths(), c.widths);
    EXPECT_EQ(Stored(d.m_IACounterLevel2), c.level2);
    EXPECT_EQ(Stored(d.m_IACounterLevel1), c.level1);
    EXPECT_EQ(d.m_IAPreset.GetValue(), c.preset);
    EXPECT_EQ(d.m_bPresetApplyGuard, 0);
  }
}

TEST_F(IATags, PresetsKeepTheWidthsTheyAllow) {
  Raw(d.m_IAEnable, 4);
  Widths(4, 5, 7);
  Raw(d.m_IACounterLevel2, 3);
  d.m_IAPreset = 5;
  EXPECT_EQ(StoredWidths(), (std::vector<int32_t>{4, 6, 0}));
  EXPECT_EQ(Stored(d.m_IACounterLevel2), 0);
  EXPECT_EQ(d.m_IAPreset.GetValue(), 5);

  // A width that no longer fits the preset's format: custom.
  Widths(0, 0, 0);
  d.m_IAPreset = 2;
  ASSERT_EQ(d.m_IAPreset.GetValue(), 2);
  d.m_IACounterWidth1 = 0;
  EXPECT_EQ(d.m_IAPreset.GetValue(), 0);
  d.m_IACounterWidth1 = 6;
  EXPECT_EQ(d.m_IAPreset.GetValue(), 2);
}

TEST_F(IATags, AFormatWrittenByHandIsNoPreset) {
  Raw(d.m_IAEnable, 4);
  d.m_IAPreset = 2;
  EXPECT_EQ(Stored(d.m_IAPreset), 2);
  // The preset's own format write leaves it stored.
  d.m_UIAFormat = "Address%3L%2L%1L";
  EXPECT_EQ(Stored(d.m_IAPreset), 0);
  // What IAPreset reads is always the preset the format and widths make.
  EXPECT_EQ(d.m_IAPreset.GetValue(), 2);
  d.m_IAPreset = 4;
  d.m_IAFormat = "Custom%1L";
  EXPECT_EQ(Stored(d.m_IAPreset), 0);
  // In a dialog the dialog's format is the address format too.
  SetDialog(true);
  d.m_UIAFormat = "Dialog%2L";
  EXPECT_EQ(StoredText(d.m_IAFormat), "Dialog%2L");
  EXPECT_TRUE(d.m_IAFormat.UsesLevel2());
}

// A value outside the table (an application's tag message or a preset file
// may send one) is stored and applies nothing.
TEST_F(IATags, APresetOutsideTheTableAppliesNothing) {
  Raw(d.m_IAEnable, 4);
  RawText(d.m_UIAFormat, "Mine%1L");
  Widths(1, 2, 3);
  for (int32_t preset : {7, 100, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(preset);
    d.m_IAPreset.SetLong(0, preset);
    EXPECT_EQ(Stored(d.m_IAPreset), preset);
    EXPECT_EQ(StoredText(d.m_UIAFormat), "Mine%1L");
    EXPECT_EQ(StoredWidths(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(d.m_IAPreset.GetValue(), 0);
  }
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAPresetC>({0, 1, 2, 3, 4, 5, 6, 7, -1}),
            (std::vector<std::string>{"Custom", "Fixed", "Level 3", "Level 2", "Level 1", "Level 3 Offset",
                                      "Level 2 Offset", "(null)", "(null)"}));
}

// --- Widths and levels to follow ------------------------------------------------------------

TEST_F(IATags, WidthRangesFollowTheFormatAndThePreset) {
  Raw(d.m_IAEnable, 4);
  RawText(d.m_IAFormat, "Address%2L%1L");
  ASSERT_STREQ(d.m_IAFormat.GetValue(), "Address%2L%1L");
  // Custom: up to 9.
  RawText(d.m_UIAFormat, "Other%2L%1L");
  Widths(0, 5, 0);
  ASSERT_EQ(d.m_IAPreset.GetValue(), 0);
  EXPECT_EQ(WidthRange(1), (RangeOf{1, 9, 6}));
  EXPECT_EQ(WidthRange(2), (RangeOf{1, 9, 6}));
  EXPECT_EQ(WidthRange(3), (RangeOf{0, 9, 6}));
  // Preset 2: up to 6.
  RawText(d.m_UIAFormat, "Address%3L%2L%1L");
  Widths(6, 6, 6);
  ASSERT_EQ(d.m_IAPreset.GetValue(), 2);
  EXPECT_EQ(WidthRange(1), (RangeOf{1, 6, 6}));
  EXPECT_EQ(WidthRange(3), (RangeOf{0, 6, 6}));
  // The help of each width is the counters'.
  EXPECT_EQ(d.m_IACounterWidth2.GetHelpId(), d.m_IACounterLevel1.GetHelpId());
  EXPECT_EQ(d.m_IALevelToFollow3.GetHelpId(), d.m_IALevelToFollow1.GetHelpId());
}

TEST_F(IATags, LevelsToFollowThatTheFormatUses) {
  struct Case {
    const char* format;
    int32_t w3, w2;
    std::vector<int32_t> levels;
  } cases[] = {
      {"Address%2L%1L", 0, 6, {1, 2}},     {"Address%3L%2L%1L", 6, 6, {1, 2, 3}}, {"Address%3L%2L", 6, 6, {1, 2, 3}},
      {"Address%1L", 6, 6, {1}},           {"", 6, 6, {1}},
  };
  Raw(d.m_IAEnable, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.w3) + std::to_string(c.w2));
    RawText(d.m_IAFormat, c.format);
    d.m_IAFormat.GetValue();
    Widths(c.w3, c.w2, 6);
    ChoiceSetOwner first(d.m_IALevelToFollow1.IALevelToFollow1C::GetChoice());
    ChoiceSetOwner third(d.m_IALevelToFollow3.IALevelToFollow3C::GetChoice());
    for (SDKChoiceBaseC* set : {first.get(), third.get()}) {
      EXPECT_EQ(Longs(set), c.levels);
      EXPECT_EQ(set->GetLongDefault(0), 1);
    }
  }
  // A second width of 0 in a format without level 2.
  RawText(d.m_IAFormat, "Address%3L%1L");
  d.m_IAFormat.GetValue();
  Widths(6, 0, 6);
  EXPECT_EQ(Longs(ChoiceSetOwner(d.m_IALevelToFollow2.IALevelToFollow2C::GetChoice()).get()),
            (std::vector<int32_t>{1}));
}

// The scan thread (the batch set-up reads the widths) and the dialog's
// thread (its timer refreshes the page) ask the widths' ranges at the same
// time. Each lookup asks IAPreset, which reads the widths back: a lookup
// nested on its own thread takes 9 (or it would never end), but another
// thread's lookup never makes one take 9 instead of the preset's 6.
TEST_F(IATags, WidthRangesOnTwoThreadsAtOnce) {
  Raw(d.m_IAEnable, 4);
  RawText(d.m_UIAFormat, "Address%3L%2L%1L");
  Widths(6, 6, 6);
  ASSERT_EQ(d.m_IAPreset.GetValue(), 2);
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  auto ask = [&](int level) {
    while (!go) std::this_thread::yield();
    SDKTagBaseC* tags[] = {&d.m_IACounterWidth1, &d.m_IACounterWidth2, &d.m_IACounterWidth3};
    for (int i = 0; i < 150; ++i) {
      ChoiceSetOwner set(tags[level - 1]->GetChoice());
      if (set->GetLong(SDK_POS_LAST) != 6) ++wrong;
    }
  };
  std::thread a(ask, 1), b(ask, 1), c(ask, 3);
  go = true;
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(wrong, 0);
}

// --- Texts ---------------------------------------------------------------------------------

TEST_F(IATags, LevelAndPatchActionTexts) {
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IALevelToFollow1C>({0, 1, 2, 3, 4}),
            (std::vector<std::string>{"", "Level 1", "Level 2", "Level 3", ""}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IALevelToFollow3C>({3}), (std::vector<std::string>{"Level 3"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAFieldALevelC>({0, 1, 2, 3, 4, -1}),
            (std::vector<std::string>{"Fixed", "Level 1", "Level 2", "Level 3", "Invalid Value", "Invalid Value"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAFieldDLevelC>({0}), (std::vector<std::string>{"Fixed"}));
  const std::vector<std::string> actions{"None", "Turn Off Multifeed - For One Sheet",
                                         "Turn Off Multifeed - Between Patches", "Stop Scanning", "None"};
  EXPECT_EQ(TextsOf<SDK_DRIVERC::Patch10C>({0, 1, 2, 3, 4}), actions);
  EXPECT_EQ(TextsOf<SDK_DRIVERC::Patch15C>({0, 1, 2, 3, 4}), actions);
}

// Run alone: the texts are looked up with the translations loaded.
TEST_F(IATags, TextsAreLookedUpInTheLocalisation) {
  ASSERT_EQ(SetTranslations({{"Level 2", "Ebene 2"}, {"Stop Scanning", "Anhalten"}, {"Image Address", "Bildadresse"},
                             {"Level 3 Offset", "Ebene 3 versetzt"}, {"Invalid Value", "Ungültig"}}),
            0);
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IALevelToFollow2C>({2}), (std::vector<std::string>{"Ebene 2"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAFieldBLevelC>({7}), (std::vector<std::string>{"Ungültig"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::Patch12C>({3}), (std::vector<std::string>{"Anhalten"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAEnableC>({4}), (std::vector<std::string>{"Bildadresse"}));
  EXPECT_EQ(TextsOf<SDK_DRIVERC::IAPresetC>({5}), (std::vector<std::string>{"Ebene 3 versetzt"}));
}

// --- Patch codes ---------------------------------------------------------------------------

TEST_F(IATags, PatchCodeSwitchReadsTheBarCodeList) {
  auto setList = [&](const std::vector<int32_t>& list) {
    SDKBypassScopeC bypass(&d);
    d.m_BarCodeType.SetDefault();
    for (size_t at = 0; at < list.size(); ++at) d.m_BarCodeType.SetLong(static_cast<int32_t>(at), list[at]);
  };
  struct Case {
    std::vector<int32_t> list;
    int32_t on;
  } cases[] = {{{15, 9}, 1}, {{10}, 1}, {{11}, 1}, {{24}, 1}, {{25}, 1}, {{3, 26}, 1}, {{1, 3, 15}, 0}, {{}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    setList(c.list);
    EXPECT_EQ(d.m_UIPatchCode.GetValue(), c.on);
  }
  // Switched on outside a dialog, or off in one: the list stays.
  setList({});
  d.m_UIPatchCode = 1;
  EXPECT_EQ(BarCodes(), std::vector<int32_t>(10, 0));
  SetDialog(true);
  d.m_UIPatchCode = 0;
  EXPECT_EQ(BarCodes(), std::vector<int32_t>(10, 0));
  EXPECT_EQ(d.m_BarcodeEnabled.GetValue(), 0);
  // On in a dialog: bar-code reading on (with the bar codes it then reads)
  // and patch code 2.
  d.m_UIPatchCode = 1;
  EXPECT_EQ(d.m_BarcodeEnabled.GetValue(), 1);
  EXPECT_EQ(BarCodes(), (std::vector<int32_t>{1, 2, 3, 4, 12, 13, 15, 18, 31, 40, 9}));
  EXPECT_EQ(d.m_UIPatchCode.GetValue(), 1);
  d.m_UIPatchCode = 1;
  EXPECT_EQ(CountOf(9), 1);
}

// --- The example and the starting strings ----------------------------------------------------

class IAExample : public IATags {
 protected:
  void SetUp() override {
    IATags::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(d.m_pTokenParser);
    Raw(d.m_IAEnable, 4);
    for (SDKTagAsciiC* tag : Strings()) RawText(*tag, "before");
    RawText(d.m_ImageAddressExample, "before");
  }
  std::vector<SDKTagAsciiC*> Strings() {
    return {&d.m_IAStartingStringA, &d.m_IAStartingStringB, &d.m_IAStartingStringC,
            &d.m_IAStartingStringD, &d.m_IAStartingStringE, &d.m_IAStartingStringF};
  }
  // The example and the starting strings A to F, as stored.
  std::vector<std::string> Shown() {
    std::vector<std::string> shown{StoredText(d.m_ImageAddressExample)};
    for (SDKTagAsciiC* tag : Strings()) shown.push_back(StoredText(*tag));
    return shown;
  }
  // An address format with its widths (levels 3, 2, 1), starting values
  // and display format.
  void Address(const char* format, std::vector<int32_t> widths, std::vector<int32_t> values, int32_t display) {
    RawText(d.m_UIAFormat, format);
    Widths(widths[0], widths[1], widths[2]);
    Raw(d.m_IACounterLevel3, values[0]);
    Raw(d.m_IACounterLevel2, values[1]);
    Raw(d.m_IACounterLevel1, values[2]);
    Raw(d.m_IADisplayFormat, display);
  }
};

TEST_F(IAExample, TheAddressAndItsFields) {
  struct Case {
    const char* format;
    std::vector<int32_t> widths, values;
    int32_t display;
    std::vector<std::string> shown;  // example, A to F
  } cases[] = {
      {"Address%3L%2L%1L", {6, 6, 6}, {1, 2, 3}, 1,
       {"Address.000001.000002.000003", "Address", "000001", "000002", "000003", "before", "before"}},
      {"Address%3L%2L%1L", {6, 6, 6}, {1, 2, 3}, 2, {"Address.1.2.3", "Address", "1", "2", "3", "before", "before"}},
      {"Address%3L%2L%1L", {6, 6, 6}, {1, 2, 3}, 0,
       {"Address.     1.     2.     3", "Address", "     1", "     2", "     3", "before", "before"}},
      {"Address%2L%1L", {0, 3, 9}, {0, 45, 123456789}, 1,
       {"Address.045.123456789", "Address", "045", "123456789", "", "before", "before"}},
      // A format that begins with a counter has no fixed field A.
      {"%1L", {0, 0, 4}, {0, 0, 7}, 1, {"0007", "", "0007", "", "", "before", "before"}},
      {"%2L%1L", {0, 2, 2}, {0, 5, 6}, 1, {"05.06", "", "05", "06", "", "before", "before"}},
      {"Address", {0, 0, 0}, {0, 0, 0}, 1, {"Address", "Address", "", "", "", "before", "before"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " display " + std::to_string(c.display));
    Address(c.format, c.widths, c.values, c.display);
    d.m_ImageAddressExample.m_dwError = 1;
    EXPECT_EQ(d.m_ImageAddressExample.GetTextColor(), 255u);
    d.UpdateIAStartingStrings();
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(d.m_ImageAddressExample.m_dwError, 0u);
    EXPECT_EQ(d.m_ImageAddressExample.GetTextColor(), 0xff010101u);
  }
}

TEST_F(IAExample, DocumentNumbersWithoutAFormat) {
  struct Case {
    int32_t mode;
    std::vector<std::string> shown;
  } cases[] = {
      {2, {"before", "before", "before", "before", "before", "17", "3"}},
      {1, {"before", "before", "before", "before", "before", "17", "before"}},
      {3, {"before", "before", "before", "before", "before", "17", "before"}},
      {4, {"before", "before", "before", "before", "before", "before", "before"}},
      {0, {"before", "before", "before", "before", "before", "before", "before"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    for (SDKTagAsciiC* tag : Strings()) RawText(*tag, "before");
    RawText(d.m_UIAFormat, "");
    Raw(d.m_IAEnable, c.mode);
    Raw(d.m_IndexDocCounter, 17);
    Raw(d.m_IndexPageCounter, 3);
    d.UpdateIAStartingStrings();
    EXPECT_EQ(Shown(), c.shown);
  }
}

TEST_F(IAExample, ARejectedFormatKeepsTheLastAddress) {
  Address("Address%1L", {0, 0, 2}, {0, 0, 5}, 1);
  d.UpdateIAStartingStrings();
  const std::vector<std::string> shown{"Address.05", "Address", "05", "", "", "before", "before"};
  ASSERT_EQ(Shown(), shown);
  // A blank and a field token are not address tokens; level 4 is none.
  for (const char* format : {"Address %1L", "Address%A", "Address%4L", "Address%1-L"}) {
    SCOPED_TRACE(format);
    RawText(d.m_UIAFormat, format);
    d.UpdateIAStartingStrings();
    EXPECT_EQ(Shown(), shown);
  }
}

TEST_F(IAExample, WithoutTheTokenParserOnlyTheDocumentNumbers) {
  auto parser = d.m_pTokenParser;
  d.m_pTokenParser.reset();
  Address("Address%1L", {0, 0, 2}, {0, 0, 5}, 1);
  d.UpdateIAStartingStrings();
  EXPECT_EQ(Shown(), std::vector<std::string>(7, "before"));
  RawText(d.m_UIAFormat, "");
  Raw(d.m_IAEnable, 2);
  Raw(d.m_IndexDocCounter, 8);
  Raw(d.m_IndexPageCounter, 9);
  d.UpdateIAStartingStrings();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"before", "before", "before", "before", "before", "8", "9"}));
  d.m_pTokenParser = parser;
  // A scanner with neither image address nor indexing: nothing.
  SetCapabilityWord(65, 0);
  Raw(d.m_IndexDocCounter, 10);
  d.UpdateIAStartingStrings();
  EXPECT_EQ(StoredText(d.m_IAStartingStringE), "8");
}
