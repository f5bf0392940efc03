// The standard classes of the image data format and of the image mode, on a
// driver whose capability record is decoded from a property list: their
// choices, their driver-side values, the dialog states that narrow them, and
// the both-windows reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdklib/stdtags.h"
#include "sdklib/windowscope.h"
#include "startfake.h"
#include "taghelpers.h"

namespace {

// A standard class with a name, optionally kept per window.
template <class Base>
class NamedC : public SDKTagGateC<Base> {
 public:
  // perWindow defaults to false, so a tag stays unindexed unless the test asks for one value per
  // window. The name is kept as a bare pointer and must outlive the tag; the driver below passes
  // string literals.
  NamedC(SDKDriverBaseC* d, const char* name, bool perWindow = false)
      : SDKTagGateC<Base>(d), m_pName(name), m_bPerWindow(perWindow) {}
  const char* GetName() override { return m_pName; }
  // Reports Window as the one index of a per-window tag, and a null table with count 0 otherwise.
  // The table is static, so the returned pointer stays valid after the call.
  const SDKIndexTagC* GetIndexTags(int32_t& count) override {
    static const SDKIndexTagC kWindow[] = {{SDK_TAG_WINDOW, "Window"}};
    count = m_bPerWindow ? 1 : 0;
    return m_bPerWindow ? kWindow : nullptr;
  }

 private:
  const char* m_pName;
  bool m_bPerWindow;
};

// The driver: the format and mode tags, the orientation and image-processing
// tags as plain tags, and a ModeLimit only when asked for.
class FormatDriverC : public SDKDriverBaseC {
 public:
  // Members are built in the order they are declared below, so this list has to follow that order.
  // The window tags come first, and modeLimit is created in the body, after all the others exist.
  explicit FormatDriverC(bool withModeLimit = false, bool perWindow = false)
      : window(this, "Window"),
        subWindow(this, "SubWindow", 1709),
        samples(this, "SamplesPerPixel", perWindow),
        bits(this, "BitsPerSample", perWindow),
        photo(this, "PhotoMetric", perWindow),
        compression(this, "Compression", perWindow),
        group3(this, "Group3Options"),
        kfactor(this, "KFactor"),
        fillOrder(this, "FillOrder"),
        planar(this, "PlanarConfiguration"),
        dither(this, "Dither"),
        mode(this, "Mode"),
        reduct(this, "ColorReductMethod"),
        scanBits(this, "ScanBitsPerPixel"),
        colorMap(this, "ColorMap"),
        filterEnabled(this, "FilterEnabled", 5409),
        scanOrientation(this, "ScanOrientation", 275),
        dataOrientation(this, "DataOrientation", 276) {
    if (withModeLimit) modeLimit = std::make_unique<NamedC<SDKTagModeLimitC>>(this, "ModeLimit");
  }
  // Falls back to the base table while table is null, which is the state before Start.
  const SDKPropertyPairC* GetSettingsTable() override { return table ? table : SDKDriverBaseC::GetSettingsTable(); }

  // Decodes the properties and starts the tags as a driver's start does.
  void Start(const std::vector<SDKPropertyPairC>& properties) {
    // A fresh table keeps the properties of an earlier Start out of this one.
    tableData = TableC();
    tableData.Section(150);
    for (const SDKPropertyPairC& p : properties) tableData.Add(p.id, p.value);
    table = tableData.Done();
    DecodeCapabilities();
    // The rules stay off while the tags are half set up and go back on before a test reads
    // anything, because the tests rely on applicability and choice checks.
    m_bBypassRules = 1;
    for (SDKTagEntryC& e : m_Tags) e.tag->Initialize();
    // A second pass, so that a tag asked for its number finds every tag in m_Tags already
    // initialized. The number is cached in the entry and reflects the capabilities decoded above.
    for (SDKTagEntryC& e : m_Tags) e.id = e.tag->GetTagId();
    m_bBypassRules = 0;
    // The direct pointers are filled in after both passes, so neither Initialize nor GetTagId can
    // count on this call having set them.
    m_pWindowTag = &window;
    m_pSubWindowTag = &subWindow;
    m_pSamplesPerPixelTag = &samples;
    m_pBitsPerSampleTag = &bits;
    m_pPhotoMetricTag = &photo;
    m_pCompressionTag = &compression;
    m_pModeTag = &mode;
    m_pColorReductMethodTag = &reduct;
    m_pScanBitsPerPixelTag = &scanBits;
    m_pFilterEnabledTag = &filterEnabled;
    m_pScanOrientationTag = &scanOrientation;
    m_pDataOrientationTag = &dataOrientation;
    // Null when the driver was built without a ModeLimit, which is how the tests get a driver
    // whose capability lists hold unnarrowed.
    m_pTag5371 = modeLimit.get();
  }
  // Sets values past the rules, as stored settings are applied.
  void Store(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(this);
    tag.SetLong(0, value);
  }
  // Sets the four format values together. The defaults are photometric 0 and compression 1, so
  // Format(1, 8) means uncompressed 8-bit grey and Format(3, 8) 8-bit colour that still has
  // photometric 0.
  void Format(int32_t s, int32_t b, int32_t p = 0, int32_t c = 1) {
    Store(samples, s);
    Store(bits, b);
    Store(photo, p);
    Store(compression, c);
  }

  // A member rather than a local of Start, because table is obtained from it and is still handed
  // out by GetSettingsTable after Start has returned.
  TableC tableData;
  const SDKPropertyPairC* table = nullptr;
  NamedC<SDKTagWindowC> window;
  SDKTestLongTagC subWindow;
  NamedC<SDKTagSamplesPerPixelC> samples;
  NamedC<SDKTagBitsPerSampleC> bits;
  NamedC<SDKTagPhotoMetricC> photo;
  NamedC<SDKTagCompressionC> compression;
  NamedC<SDKTagGroup3OptionsC> group3;
  NamedC<SDKTagKFactorC> kfactor;
  NamedC<SDKTagFillOrderC> fillOrder;
  NamedC<SDKTagPlanarConfigurationC> planar;
  NamedC<SDKTagDitherC> dither;
  NamedC<SDKTagModeC> mode;
  NamedC<SDKTagColorReductMethodC> reduct;
  NamedC<SDKTagScanBitsPerPixelC> scanBits;
  NamedC<SDKTagColorMapC> colorMap;
  SDKTestLongTagC filterEnabled, scanOrientation, dataOrientation;
  // Declared last, so it is destroyed before the tags and the table above it. Empty unless the
  // constructor was asked for a ModeLimit.
  std::unique_ptr<NamedC<SDKTagModeLimitC>> modeLimit;
};

// GetChoice hands over ownership, so the list is freed here. Values are read by position from 0,
// which suits lists; a range such as that of KFactor is read through the SDK_POS constants
// instead. The order is kept, so comparisons also check the order of the choices.
std::vector<int32_t> Choices(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  std::vector<int32_t> values;
  for (int32_t i = 0; i < c->GetCount(); ++i) values.push_back(c->GetLong(i));
  return values;
}
// The default is read from a newly built choice, so it follows the driver's state at the time of
// the call.
int32_t Default(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  return c->GetLongDefault(0);
}
using V = std::vector<int32_t>;

// Scanners of the tests. Bitonal with Group 4 and 8-bit grey with JBIG and
// JPEG; colour of 8 bits; palettes from colour of 2 and 4 bits.
const std::vector<SDKPropertyPairC> kBitonalGray = {{1000, 1}, {1004, 0x09}, {1100, 1},  {1105, 0x80},
                                                    {1104, 0x61}, {1200, 1}, {1205, 0x80}, {1204, 0x41}};
// In 1105 and 1205 bit n-1 stands for n bits per sample: 0x88 is grey of 4 and 8 bits, 0x8A colour
// of 2, 4 and 8. Palettes need 13300 as well; without it the photometric test gets no choice 3.
// The values 0, 1 and 2 at the end equal the driver-side photometrics that DriverSideShapes
// expects for bitonal, grey and colour.
const std::vector<SDKPropertyPairC> kPalettes = {{1000, 1}, {1100, 1}, {1105, 0x88}, {1200, 1},  {1205, 0x8A},
                                                 {13300, 3}, {1003, 0}, {1103, 1}, {1203, 2}};

TEST(FormatTags, NumbersAndSaving) {
  FormatDriverC d;
  d.Start(kBitonalGray);
  // Group3Options and Mode report 0 here. For Group3Options that follows from the scanner: 0x09
  // offers uncompressed and Group 4 but neither kind of Group 3.
  struct Case {
    SDKTagBaseC* tag;
    uint16_t number;
    bool saved;
  } cases[] = {{&d.samples, 277, true},  {&d.bits, 258, true},       {&d.photo, 262, true},
               {&d.compression, 259, false}, {&d.group3, 0, false},    {&d.kfactor, 1292, false},
               {&d.fillOrder, 266, false}, {&d.planar, 284, false},   {&d.dither, 1280, true},
               {&d.mode, 0, false},      {&d.reduct, 4159, true},     {&d.scanBits, 5412, true},
               {&d.colorMap, 320, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.tag->GetTagId(), c.number) << c.tag->GetName();
    EXPECT_EQ(c.tag->IsSaved(), c.saved) << c.tag->GetName();
  }
  // This driver is never started, so the number, the saved flag and the default of ModeLimit must
  // hold without decoded capabilities.
  FormatDriverC limited(true);
  EXPECT_EQ(limited.modeLimit->GetTagId(), 5371);
  EXPECT_FALSE(limited.modeLimit->IsSaved());
  EXPECT_EQ(Default(*limited.modeLimit), 0);
}

// Group 3: the number while either kind is offered; the choices by kind.
TEST(FormatTags, Group3Options) {
  // In the compression mask 0x02 brings option 0 and 0x04 option 1. With neither, the number drops
  // to 0, yet the choice list still holds 0 and is not empty.
  struct Case {
    intptr_t colourCompressions;
    uint16_t number;
    V choices;
  } cases[] = {{0x01, 0, {0}}, {0x02, 292, {0}}, {0x04, 292, {1}}, {0x06, 292, {0, 1}}};
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start({{1200, 1}, {1205, 0x80}, {1204, c.colourCompressions}});
    EXPECT_EQ(d.group3.GetTagId(), c.number) << c.colourCompressions;
    EXPECT_EQ(Choices(d.group3), c.choices) << c.colourCompressions;
    // The comparison adds 1 only where option 1 stands alone; with both kinds offered the default
    // stays 0.
    EXPECT_EQ(Default(d.group3), 0 + (c.choices == V{1})) << c.colourCompressions;
  }
}

TEST(FormatTags, KFactorAppliesOnlyForGroup3TwoD) {
  FormatDriverC d;
  d.Start({{1000, 1}, {1004, 0x0F}});
  // Stored once, before the loop. Reading 4 for compression 1 and then 9 for compression 3 shows
  // that the default only hides the stored value and does not overwrite it.
  d.Store(d.kfactor, 9);
  for (int32_t compression : {1, 3, 4}) {
    d.Store(d.compression, compression);
    EXPECT_EQ(d.kfactor.IsApplicable(), compression == 3) << compression;
    EXPECT_EQ(d.kfactor.GetLong(0), compression == 3 ? 9 : 4) << compression;
  }
  // Compression is still 4 from the last pass, so KFactor does not apply at this point; its range
  // is read with the rules bypassed.
  SDKBypassScopeC bypass(&d);
  std::unique_ptr<SDKChoiceBaseC> range(d.kfactor.GetChoice());
  EXPECT_EQ(range->GetLong(SDK_POS_FIRST), 0);
  EXPECT_EQ(range->GetLong(SDK_POS_LAST), 255);
  EXPECT_EQ(range->GetLong(SDK_POS_STEP), 1);
  EXPECT_EQ(range->GetLongDefault(0), 4);
}

// SamplesPerPixel and BitsPerSample offer what the scanner has; ModeLimit
// narrows them.
TEST(FormatTags, SamplesAndBitsFollowModeLimit) {
  // In the limit a set bit hides a mode. 0x80 is 8-bit grey and 0x800000 the same depth for
  // colour, 16 bits higher; the palettes sit in the top bits. When everything is hidden, one
  // sample and one bit remain, so neither list becomes empty.
  struct Case {
    const char* what;
    uint32_t limit;
    int32_t samples;  // set before reading the bit depths
    V sampleChoices;
    V bitChoices;
  } cases[] = {
      {"no limit", 0, 1, {1, 3}, {1, 4, 8}},
      {"no limit, colour", 0, 3, {1, 3}, {4, 8}},  // colour 2 only makes palettes
      {"every colour bit excluded", 0x0FFF0000, 1, {1}, {1, 4, 8}},
      {"8-bit grey excluded", 0x80, 1, {1, 3}, {1, 4, 8}},  // the 8-bit palettes keep 8
      {"grey 8 and palettes excluded", 0xE0000080, 1, {1, 3}, {1, 4}},
      {"colour 8 excluded", 0x800000, 3, {1, 3}, {4}},
      {"everything excluded", 0xFFFFFFFF, 1, {1}, {1}},
      {"everything excluded, colour", 0xFFFFFFFF, 3, {1}, {1}},
  };
  for (const Case& c : cases) {
    FormatDriverC d(true);
    d.Start(kPalettes);
    // The limit is unsigned because the top bit is in use. The cast keeps the pattern, so
    // 0xFFFFFFFF is stored as -1.
    d.Store(*d.modeLimit, static_cast<int32_t>(c.limit));
    // Stored past the rules, so 3 samples stand even in the last case, where the sample choices no
    // longer contain 3. The bit depths are then read for that selection.
    d.Store(d.samples, c.samples);
    EXPECT_EQ(Choices(d.samples), c.sampleChoices) << c.what;
    EXPECT_EQ(Choices(d.bits), c.bitChoices) << c.what;
  }
  // Without a ModeLimit tag the capability lists hold.
  FormatDriverC plain;
  plain.Start(kPalettes);
  EXPECT_EQ(Choices(plain.samples), (V{1, 3}));
  plain.Store(plain.samples, 3);
  EXPECT_EQ(Choices(plain.bits), (V{4, 8}));
}

// The dialog flags narrow the choices only while a dialog runs.
TEST(FormatTags, DialogFlagsNarrowTheChoices) {
  // The scanner below has grey of 4, 6 and 8 bits and colour of 2, 4 and 8. With a dialog running,
  // flag 0x1 leaves bitonal only, while 0x10 drops 6-bit grey and 4-bit colour (0x304).
  struct Case {
    int32_t active;
    int32_t flags;
    V samples, grayBits, modes;
  } cases[] = {
      {0, 0x1, {1, 3}, {1, 4, 6, 8}, {0x101, 0x104, 0x106, 0x108, 0x304, 0x308, 0x6030108, 0xC030108, 0x20108}},
      {0, 0x10, {1, 3}, {1, 4, 6, 8}, {0x101, 0x104, 0x106, 0x108, 0x304, 0x308, 0x6030108, 0xC030108, 0x20108}},
      {1, 0x1, {1}, {1}, {0x101}},
      {1, 0x10, {1, 3}, {1, 4, 8}, {0x101, 0x104, 0x108, 0x308}},
      // A dialog without 0x40 leaves out the palette modes; with it all come.
      {1, 0x0, {1, 3}, {1, 4, 6, 8}, {0x101, 0x104, 0x106, 0x108, 0x304, 0x308}},
      {1, 0x40, {1, 3}, {1, 4, 6, 8}, {0x101, 0x104, 0x106, 0x108, 0x304, 0x308, 0x6030108, 0xC030108, 0x20108}},
      {0, 0x0, {1, 3}, {1, 4, 6, 8}, {0x101, 0x104, 0x106, 0x108, 0x304, 0x308, 0x6030108, 0xC030108, 0x20108}},
  };
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start({{1000, 1}, {1100, 1}, {1105, 0xA8}, {1200, 1}, {1205, 0x8A}, {13300, 3}});
    // Set after Start: the choices are built on each read, so the flags take effect without
    // starting the driver again.
    d.m_bDialogActive = c.active;
    d.m_lDialogFlags = c.flags;
    // The flags appear in decimal in a failure message, so 0x40 with a running dialog reads 1/64.
    const std::string what = std::to_string(c.active) + "/" + std::to_string(c.flags);
    EXPECT_EQ(Choices(d.samples), c.samples) << what;
    EXPECT_EQ(Choices(d.bits), c.grayBits) << what;
    EXPECT_EQ(Choices(d.mode), c.modes) << what;
  }
  // 0x10 on a scanner without colour offers one sample only.
  FormatDriverC gray;
  gray.Start({{1100, 1}, {1105, 0x80}});
  gray.m_bDialogActive = 1;
  gray.m_lDialogFlags = 0x10;
  EXPECT_EQ(Choices(gray.samples), V{1});
  // ModeLimit hiding a mode the scanner offers keeps every dialog from all modes.
  FormatDriverC limited(true);
  limited.Start(kPalettes);
  EXPECT_TRUE(limited.DialogAllowsAllModes());
  // kPalettes offers 8-bit grey, so 0x80 hides a real mode. No dialog is marked active here, so
  // the answer rests on the limit and not on a running dialog.
  limited.Store(*limited.modeLimit, 0x80);
  EXPECT_FALSE(limited.DialogAllowsAllModes());
  limited.Store(*limited.modeLimit, 0x1000);  // a bit the scanner does not offer
  EXPECT_TRUE(limited.DialogAllowsAllModes());
}

TEST(FormatTags, PhotoMetricChoices) {
  // The photometric depends on the compression as well as on the shape: the same scanner gives 0
  // for uncompressed 8-bit grey and 1 for JPEG. Choice 3 joins 0 only where a palette of exactly
  // that depth can be made; 0x1 in 1205 with 13300 set gives the 4-bit one.
  struct Case {
    const char* what;
    std::vector<SDKPropertyPairC> scanner;
    int32_t s, b, c;
    V choices;
  } cases[] = {
      {"colour", kPalettes, 3, 8, 1, {2}},
      {"bitonal", kBitonalGray, 1, 1, 1, {0}},
      {"bitonal JBIG", {{1000, 1}, {1004, 0x21}}, 1, 1, 34661, {1}},
      {"grey JPEG", kBitonalGray, 1, 8, 6, {1}},
      {"2-bit grey JBIG", {{1100, 1}, {1105, 0x2}, {1104, 0x21}}, 1, 2, 34661, {1}},
      {"grey", kBitonalGray, 1, 8, 1, {0}},
      {"8-bit palette", kPalettes, 1, 8, 1, {0, 3}},
      {"4-bit palette", {{1100, 1}, {1105, 0x8}, {1200, 1}, {1205, 0x1}, {13300, 1}}, 1, 4, 1, {0, 3}},
      {"no palette output", {{1100, 1}, {1105, 0x80}, {1200, 1}, {1205, 0x8}}, 1, 8, 1, {0}},
      {"4-bit grey JBIG", {{1100, 1}, {1105, 0x8}, {1104, 0x21}}, 1, 4, 1, {0}},
  };
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start(c.scanner);
    d.Format(c.s, c.b, 0, c.c);
    EXPECT_EQ(Choices(d.photo), c.choices) << c.what;
  }
  // ModeLimit: the grey photometrics while grey modes are left, 3 while a
  // palette is.
  struct LimitCase {
    // Read at 8 bits. 0x80 hides 8-bit grey, but 4-bit grey is left, so 0 stays on offer. 0x8B
    // takes 0x08 as well, and just the palette remains. 0xC0000000 hides the palettes and leaves
    // 0.
    uint32_t limit;
    V choices;
  } limits[] = {{0x80, {0, 3}}, {0xC0000000, {0}}, {0x8B, {3}}};
  for (const LimitCase& l : limits) {
    FormatDriverC d(true);
    d.Start(kPalettes);
    d.Format(1, 8);
    d.Store(*d.modeLimit, static_cast<int32_t>(l.limit));
    EXPECT_EQ(Choices(d.photo), l.choices) << std::hex << l.limit;
  }
}

TEST(FormatTags, CompressionChoices) {
  // A set compression bit is offered only where it fits the depth. 0x43 holds 0x01, 0x02 and 0x40,
  // yet 4-bit grey gets {1, 3}, because JPEG (6) shows up at 8 bits alone. JBIG is left out for
  // grey of 6 and 8 bits, and at 2 bits it is the sole choice even though 0x01 is set.
  struct Case {
    const char* what;
    std::vector<SDKPropertyPairC> scanner;
    int32_t s, b;
    V choices;
  } cases[] = {
      {"bitonal", kBitonalGray, 1, 1, {1, 4}},
      {"grey without JBIG", kBitonalGray, 1, 8, {1, 6}},
      {"colour", kBitonalGray, 3, 8, {1, 6}},
      {"JPEG, 4-bit grey", {{1100, 1}, {1105, 0x88}, {1104, 0x43}, {1204, 0x40}}, 1, 4, {1, 3}},
      {"JPEG, bitonal", {{1000, 1}, {1004, 0x49}, {1204, 0x40}}, 1, 1, {1, 4}},
      {"JBIG grey, 6 bits", {{1100, 1}, {1105, 0x20}, {1104, 0x23}}, 1, 6, {1, 3}},
      {"JBIG grey, 2 bits", {{1100, 1}, {1105, 0x2}, {1104, 0x21}}, 1, 2, {34661}},
      {"JPEG, 4-bit colour", {{1200, 1}, {1205, 0x8}, {1204, 0x51}}, 3, 4, {1, 5}},
  };
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start(c.scanner);
    d.Format(c.s, c.b);
    EXPECT_EQ(Choices(d.compression), c.choices) << c.what;
    EXPECT_EQ(Default(d.compression), c.choices[0]) << c.what;
  }
  // The application's exclusions apply to the list.
  FormatDriverC d;
  d.Start(kBitonalGray);
  d.Format(1, 1);
  // With 1 excluded, the Group 4 entry of {1, 4} is what is left.
  d.compression.ExcludeChoice(1);
  EXPECT_EQ(Choices(d.compression), V{4});
}

// Image processing and a turned feed make the driver ask for data it can
// process.
TEST(FormatTags, CompressionForImageProcessingAndTurnedFeeds) {
  FormatDriverC d;
  d.Start(kBitonalGray);
  d.Format(1, 1, 0, 4);
  EXPECT_EQ(d.compression.DriverGetLong(0), 4) << "nothing to process: the user value";
  // Compression stays stored as 4. The filter narrows the choices to uncompressed, and the
  // driver-side value becomes 1 without the user value being set again.
  d.Store(d.filterEnabled, 1);
  EXPECT_TRUE(d.IsImageProcessingEnabled());
  EXPECT_EQ(Choices(d.compression), V{1});
  EXPECT_EQ(d.compression.DriverGetLong(0), 1);
  d.Store(d.filterEnabled, 0);
  EXPECT_FALSE(d.IsImageProcessingEnabled());
  // A turned feed with axis mode 1: {1, 4} for bitonal with Group 4.
  d.Store(d.dataOrientation, 2);
  d.Store(d.compression, 1);
  // The expectations below hold for axis mode 1 only, so the test stops here if the driver starts
  // with another mode.
  ASSERT_EQ(d.m_lAxisMode, 1);
  EXPECT_EQ(Choices(d.compression), (V{1, 4}));
  // The user value is 1, but for a turned bitonal feed the driver asks for Group 4.
  EXPECT_EQ(d.compression.DriverGetLong(0), 4);
  // Grey offers only the first entry and gets uncompressed data.
  d.Format(1, 8);
  // The same scanner offers {1, 6} for grey when the feed is not turned; JPEG is dropped here.
  EXPECT_EQ(Choices(d.compression), V{1});
  EXPECT_EQ(d.compression.DriverGetLong(0), 1);
  // Axis mode 0: the user value again.
  d.m_lAxisMode = 0;
  d.Format(1, 8, 0, 6);
  // DataOrientation is still 2, so it is the axis mode alone that brings the JPEG selection back.
  EXPECT_EQ(d.compression.DriverGetLong(0), 6);
}

TEST(FormatTags, FillOrderPlanarAndDither) {
  // 1206 is a mask. 0x2 is interleaved data, which the application sees as choice 1; 0x4 adds
  // choice 2. With 6, value 1 therefore reaches the driver as SDK_PLANAR_INTERLEAVE and value 2 as
  // 2. With 3, bit 0x1 is set too, and the driver gets 1 instead of the interleave code.
  struct Case {
    intptr_t planarProperty;
    int32_t value;
    V choices;
    int32_t driverSide;
  } cases[] = {{2, 1, {1}, SDK_PLANAR_INTERLEAVE}, {6, 2, {1, 2}, 2}, {6, 1, {1, 2}, SDK_PLANAR_INTERLEAVE},
               {3, 1, {1}, 1}};
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start({{1100, 1}, {1105, 0x80}, {1200, 1}, {1205, 0x80}, {1206, c.planarProperty}, {3301, 2}});
    d.Format(3, 8);
    d.Store(d.planar, c.value);
    EXPECT_TRUE(d.planar.IsApplicable());
    EXPECT_EQ(Choices(d.planar), c.choices) << c.planarProperty;
    EXPECT_EQ(d.planar.DriverGetLong(0), c.driverSide) << c.planarProperty;
    EXPECT_EQ(Choices(d.fillOrder), V{1});
    // Property 3301 is 2 and reaches the driver side, while the application is offered nothing but
    // 1.
    EXPECT_EQ(d.fillOrder.DriverGetLong(0), 2);
    d.Format(1, 8);
    EXPECT_FALSE(d.planar.IsApplicable());
    // One sample has no planes to arrange, so the tag reads 1 even in the case that stored 2.
    EXPECT_EQ(d.planar.GetLong(0), 1);
  }
  FormatDriverC d;
  d.table = nullptr;
  d.Start({{1000, 1}, {1100, 1}, {1105, 0x80}});
  // Assigned after Start, so that decoding the capabilities cannot replace the list. The first
  // entry serves as the default.
  d.m_Dithers = {SDKAsciiChoiceItemC("Diffusion", 1, 0), SDKAsciiChoiceItemC("Bayer", 2, 0)};
  d.Format(1, 1);
  EXPECT_TRUE(d.dither.IsApplicable());
  std::unique_ptr<SDKChoiceBaseC> dithers(d.dither.GetChoice());
  ASSERT_EQ(dithers->GetCount(), 2);
  EXPECT_STREQ(dithers->GetAscii(1), "Bayer");
  EXPECT_STREQ(dithers->GetAsciiDefault(), "Diffusion");
  d.Format(1, 8);
  EXPECT_FALSE(d.dither.IsApplicable());
  // A dither that does not apply reads "None", which is not an entry of its choice list.
  EXPECT_STREQ(d.dither.GetAscii(), "None");
}

// The driver-side values of a palette selection and of grey scanned deeper.
TEST(FormatTags, DriverSideShapes) {
  // For a palette the driver scans colour, and the scan bits are shared among three samples: 12 /
  // 3 = 4 bits and 6 / 3 = 2 bits, with the colour photometric 2. Plain grey keeps its shape but
  // goes from photometric 0 to 1. In the last case the scanner has 8-bit grey only, and 13500 lets
  // a 4-bit selection be scanned at 8.
  struct Case {
    const char* what;
    std::vector<SDKPropertyPairC> scanner;
    int32_t s, b, p, scanBits;
    int32_t driverSamples, driverBits, driverPhoto;
  } cases[] = {
      {"8-bit palette from 12-bit colour", kPalettes, 1, 8, 3, 12, 3, 4, 2},
      {"8-bit palette from 6-bit colour", kPalettes, 1, 8, 3, 6, 3, 2, 2},
      {"grey", kPalettes, 1, 8, 0, 0, 1, 8, 1},
      {"colour", kPalettes, 3, 8, 2, 0, 3, 8, 2},
      {"bitonal", kPalettes, 1, 1, 0, 0, 1, 1, 0},
      {"4-bit grey scanned as 8", {{1100, 1}, {1105, 0x80}, {13500, 1}}, 1, 4, 0, 0, 1, 8, 1},
  };
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start(c.scanner);
    d.Format(c.s, c.b, c.p);
    d.Store(d.scanBits, c.scanBits);
    EXPECT_EQ(d.samples.DriverGetLong(0), c.driverSamples) << c.what;
    EXPECT_EQ(d.bits.DriverGetLong(0), c.driverBits) << c.what;
    EXPECT_EQ(d.photo.DriverGetLong(0), c.driverPhoto) << c.what;
  }
}

// A tag read for both windows reads window 1; Window is 0 again afterwards
// and SubWindow keeps what the application selected.
TEST(FormatTags, BothWindowsReadsKeepTheSubWindow) {
  FormatDriverC d(false, true);
  d.Start({{1000, 1}, {1100, 1}, {1105, 0x80}, {1200, 1}, {1205, 0x80}, {11100, 0x380}});
  // The rest makes sense only if the decoded capabilities give Window a real number, hence an
  // assertion that ends the test.
  ASSERT_EQ(d.window.GetTagId(), SDK_TAG_WINDOW);
  // Window 1 holds colour, window -1 grey.
  d.Store(d.window, 1);
  // The tags are indexed by window, so this Format fills window 1 and the next one window -1.
  // Different values in the two show which window a combined read takes.
  d.Format(3, 8, 2, 1);
  d.Store(d.window, -1);
  d.Format(1, 8, 0, 1);
  d.Store(d.window, 0);
  // Selected after Window has been set to 0, because setting the window resets the sub-window.
  d.subWindow.UserSetLong(0, 2);
  ASSERT_TRUE(d.samples.IsBothWindows());
  EXPECT_EQ(d.samples.DriverGetLong(0), 3);
  EXPECT_EQ(d.bits.DriverGetLong(0), 8);
  EXPECT_EQ(d.photo.DriverGetLong(0), d.m_lPhotometric[2]);
  EXPECT_EQ(d.compression.DriverGetLong(0), 1);
  EXPECT_EQ(d.window.UserGetLong(0), 0);
  EXPECT_EQ(d.subWindow.UserGetLong(0), 2);
  // The application's guarded reads of any type keep it too.
  EXPECT_EQ(d.samples.GetLongCheck(0, false), 3);
  EXPECT_EQ(d.window.UserGetLong(0), 0);
  EXPECT_EQ(d.subWindow.UserGetLong(0), 2);
  // Setting the window still resets the sub-window.
  d.window.SetLong(0, 1);
  EXPECT_EQ(d.subWindow.UserGetLong(0), 0);
  // The scope on its own: the sub-window is seen inside and kept after.
  d.window.SetLong(0, -1);
  // Again set after the window, whose change to -1 has just reset it.
  d.subWindow.UserSetLong(0, 3);
  {
    // The scope switches Window to 1 and puts back -1 at the closing brace. A plain SetLong in its
    // place would lose the sub-window 3.
    SDKWindowScopeC scope(&d.window, &d.subWindow, 1);
    EXPECT_EQ(d.window.UserGetLong(0), 1);
    EXPECT_EQ(d.subWindow.UserGetLong(0), 3);
  }
  EXPECT_EQ(d.window.UserGetLong(0), -1);
  EXPECT_EQ(d.subWindow.UserGetLong(0), 3);
}

// --- Image mode ---------------------------------------------------------------------
TEST(ModeTags, SetAndReadBackThroughTheComponents) {
  // A mode packs its components into bytes, from the lowest: bits, samples, reduction method, scan
  // bits. 0x6030108 is thus 8 bits, 1 sample, method 3 and 6 scan bits. Photometric has no byte;
  // the palette modes expect 3. A scanBits of -1 means the value is not checked.
  struct Case {
    int32_t mode;
    int32_t samples, bits, photo, scanBits, reduct;
  } cases[] = {
      {0x308, 3, 8, 2, -1, 0},
      {0x6030108, 1, 8, 3, 6, 3},
      {0xC030108, 1, 8, 3, 12, 3},
      {0x20108, 1, 8, 3, 0, 2},
      {0x108, 1, 8, 0, -1, 0},
      {0x101, 1, 1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    FormatDriverC d;
    d.Start(kPalettes);
    // Set with the rules on, unlike Store, so the modes in the table have to be ones this scanner
    // offers.
    d.mode.SetLong(0, c.mode);
    EXPECT_EQ(d.samples.GetLong(0), c.samples) << std::hex << c.mode;
    EXPECT_EQ(d.bits.GetLong(0), c.bits) << std::hex << c.mode;
    EXPECT_EQ(d.photo.GetLong(0), c.photo) << std::hex << c.mode;
    if (c.scanBits >= 0) {
      EXPECT_EQ(d.scanBits.UserGetLong(0), c.scanBits) << std::hex << c.mode;
    }
    EXPECT_EQ(d.reduct.GetLong(0), c.reduct) << std::hex << c.mode;
    // The read puts the mode together again from the components, so it would show a byte lost on
    // the way in.
    EXPECT_EQ(d.mode.GetLong(0), c.mode) << std::hex << c.mode;
  }
}

// The value stacks and the default of the mode are those of its components.
TEST(ModeTags, StacksAndDefaultsOfTheComponents) {
  FormatDriverC d;
  d.Start(kPalettes);
  d.mode.SetLong(0, 0x308);
  // Restoring must bring back all the components at once: 0x20108 differs from 0x308 in bits 8 to
  // 23, that is in samples and reduction method.
  d.mode.SaveValue();
  d.mode.SetLong(0, 0x20108);
  EXPECT_EQ(d.mode.GetLong(0), 0x20108);
  d.mode.RestoreValue();
  EXPECT_EQ(d.mode.GetLong(0), 0x308);
  d.mode.SaveValue();
  d.mode.SetLong(0, 0x104);
  // Flushing drops the saved 0x308 and keeps the current 0x104, where RestoreValue would have gone
  // back.
  d.mode.FlushValue();
  EXPECT_EQ(d.mode.GetLong(0), 0x104);
  d.mode.SetDefault();
  EXPECT_EQ(d.mode.GetLong(0), 0x101) << "the first choices of samples and bits";
}

TEST(ModeTags, ApplicationRestrictionsOfTheComponents) {
  FormatDriverC d;
  d.Start(kPalettes);
  // Bitonal and grey come first, then colour, then the palettes. The 2-bit colour scan appears
  // only as 0x6030108 (3 x 2 = 6 scan bits), and 4-bit colour gives both 0x304 and 0xC030108.
  const V all = {0x101, 0x104, 0x108, 0x304, 0x308, 0x6030108, 0xC030108, 0x20108};
  EXPECT_EQ(Choices(d.mode), all);
  // Unrestricted: the list GetChoice built comes back as it is.
  auto* built = new SDKChoiceListLongC(2, std::vector<int32_t>{0x108, 0x101}.data(), 0x108, nullptr);
  // With no restriction RestrictChoices returns the very object it was given, so this one pointer
  // owns the list and built must not be deleted separately.
  std::unique_ptr<SDKChoiceBaseC> same(d.mode.RestrictChoices(built));
  EXPECT_EQ(same.get(), built);
  // Excluding 8 bits also removes the palettes, whose output is 8 bits deep. Each exclusion is
  // cleared before the next check, so the effects do not add up.
  d.bits.ExcludeChoice(8);
  EXPECT_EQ(Choices(d.mode), (V{0x101, 0x104, 0x304}));
  d.bits.ClearExcludedChoices();
  d.photo.ExcludeChoice(3);  // palette code 3: the palettes made from colour scans
  EXPECT_EQ(Choices(d.mode), (V{0x101, 0x104, 0x108, 0x304, 0x308, 0x20108}));
  d.photo.ClearExcludedChoices();
  d.scanBits.IncludeChoice(6);
  // 0 has to be included as well, since every mode except the two colour-scan palettes has 0 as
  // its scan bits byte. Only 0xC030108, with 12, drops out.
  d.scanBits.IncludeChoice(0);
  EXPECT_EQ(Choices(d.mode), (V{0x101, 0x104, 0x108, 0x304, 0x308, 0x6030108, 0x20108}));
  d.scanBits.ClearIncludedChoices();
  d.samples.IncludeChoice(3);
  // The palettes go too: they are made from colour but deliver one sample.
  EXPECT_EQ(Choices(d.mode), (V{0x304, 0x308}));
  EXPECT_EQ(Default(d.mode), 0x304);
}

TEST(ModeTags, ModeLimit) {
  // 0x80000000 hides the optimized palette 0x20108, and 0x40000000 next to it the two palettes
  // made from colour scans. With every bit set, bitonal is still offered, so the mode list is not
  // empty.
  struct Case {
    uint32_t limit;
    V modes;
  } cases[] = {
      // The 8-bit palettes have bits of their own.
      {0x80, {0x101, 0x104, 0x304, 0x308, 0x6030108, 0xC030108, 0x20108}},
      {0x800000, {0x101, 0x104, 0x108, 0x304, 0x6030108, 0xC030108, 0x20108}},
      {0xC0000000, {0x101, 0x104, 0x108, 0x304, 0x308}},
      {0x80000000, {0x101, 0x104, 0x108, 0x304, 0x308, 0x6030108, 0xC030108}},
      {0xFFFFFFFF, {0x101}},
  };
  for (const Case& c : cases) {
    FormatDriverC d(true);
    d.Start(kPalettes);
    d.Store(*d.modeLimit, static_cast<int32_t>(c.limit));
    EXPECT_EQ(Choices(d.mode), c.modes) << std::hex << c.limit;
  }
}

TEST(ModeTags, ChoiceTexts) {
  FormatDriverC d;
  // 0x89 is colour of 1, 4 and 8 bits. The 1-bit scan yields 3 bits per pixel and so the 4-bit
  // palette 0x3030104; the 4-bit scan yields 12 and the 8-bit palette 0xC030108.
  d.Start({{1000, 1}, {1100, 1}, {1105, 0x88}, {1200, 1}, {1205, 0x89}, {13300, 3}});
  const V modes = Choices(d.mode);
  const std::pair<int32_t, const char*> texts[] = {
      {0x101, "Black and White"},
      {0x104, "16-level Gray"},
      {0x108, "256-level Gray"},
      {0x308, "24-bit Color"},
      {0x304, "12-bit Color"},
      {0x3030104, "3-Bit Color -> 4-Bit Palette"},
      {0xC030108, "12-Bit Color -> 8-Bit Palette"},
      {0x20108, "256-Color Optimized Palette"},
  };
  for (const auto& [mode, text] : texts) {
    // GetChoiceText takes a position, not a mode, so the mode is looked up first. -1 marks a mode
    // that is not offered and stops the test before it is used as a position.
    int32_t position = -1;
    for (size_t i = 0; i < modes.size(); ++i)
      if (modes[i] == mode) position = static_cast<int32_t>(i);
    ASSERT_GE(position, 0) << std::hex << mode;
    EXPECT_STREQ(d.mode.GetChoiceText(position, 0), text);
  }
}

TEST(ModeTags, PaletteOutputTags) {
  // ScanBitsPerPixel: the colour scans behind the palettes.
  FormatDriverC d;
  d.Start(kPalettes);
  d.Format(1, 8, 3);
  // 3 samples of 2 and of 4 bits; the deeper scan is the default.
  EXPECT_EQ(Choices(d.scanBits), (V{6, 12}));
  EXPECT_EQ(Default(d.scanBits), 12);
  FormatDriverC colour1;
  colour1.Start({{1100, 1}, {1105, 0x8}, {1200, 1}, {1205, 0x1}, {13300, 1}});
  colour1.Format(1, 4, 3);
  EXPECT_EQ(Choices(colour1.scanBits), V{3});
  colour1.Format(1, 4, 0);
  // Without a palette selection there is nothing to choose: the one entry is bits times samples,
  // here 4 x 1 and further down 8 x 3 = 24.
  EXPECT_EQ(Choices(colour1.scanBits), V{4});
  d.Format(3, 8, 2);
  EXPECT_EQ(Choices(d.scanBits), V{24});
  // ColorReductMethod: with and without the optimized palette.
  d.Format(1, 8, 3);
  EXPECT_TRUE(d.reduct.IsApplicable());
  EXPECT_EQ(Choices(d.reduct), (V{2, 3}));
  EXPECT_EQ(Default(d.reduct), 3);
  // Flag 1 alone takes away method 2, the optimized palette, and leaves method 3, the palettes
  // from colour scans.
  d.m_lPaletteFlags = 1;
  EXPECT_EQ(Choices(d.reduct), V{3});
  d.Format(1, 8, 0);
  EXPECT_FALSE(d.reduct.IsApplicable());
  EXPECT_EQ(d.reduct.GetLong(0), 0);
  d.m_lPaletteFlags = 0;
  d.Format(1, 8, 3);
  // With no palette flag set the tag does not apply, even though photometric 3 is selected.
  EXPECT_FALSE(d.reduct.IsApplicable());
}

TEST(ModeTags, ColorMapEntries) {
  FormatDriverC d;
  d.Start(kPalettes);
  // Elements run through all reds, then all greens, then all blues. At 8 bits a channel has 256
  // entries; the first 216 form a 6 x 6 x 6 cube in steps of 51, so red of 215 is 215 / 36 = 5, or
  // 255, and 216 is already 0. At 4 bits a channel has 16 entries at 0 or 0xFFFF: bit 4 of the
  // index is red, 2 green, 1 blue. Index 9 has bit 1 set but lies past the eight colours, so its
  // blue is 0.
  struct Case {
    int32_t bits;
    int32_t element;
    int32_t value;
  } cases[] = {
      {8, 0, 0},       {8, 215, 255},   {8, 43, 51},          // red of 43: 43 / 36 = 1
      {8, 256 + 43, 51}, {8, 512 + 43, 51}, {8, 512 + 5, 255},  // green (43 / 6) mod 6 = 1; blue 43 mod 6 = 1
      {8, 216, 0},     {8, 767, 0},
      {4, 4, 0xFFFF},  {4, 3, 0},       {4, 16 + 2, 0xFFFF},  {4, 16 + 4, 0}, {4, 32 + 1, 0xFFFF},
      {4, 32 + 9, 0},  {4, 47, 0},
  };
  for (const Case& c : cases) {
    d.Format(1, c.bits, 3);
    EXPECT_EQ(d.colorMap.GetLong(c.element), c.value) << c.bits << " " << c.element;
  }
  d.Format(1, 4, 3);
  std::unique_ptr<SDKChoiceBaseC> range(d.colorMap.GetChoice());
  // 16 entries for each of three channels.
  EXPECT_EQ(range->GetLengthDefault(), 48);
  EXPECT_EQ(range->GetLong(SDK_POS_LAST), 65535);
  // 48 is the first element past the end; the valid ones are 0 to 47.
  EXPECT_EQ(Thrown([&] { d.colorMap.GetLong(48); }), VYX_ERR_PARAM);
  d.Format(1, 8, 3);
  std::unique_ptr<SDKChoiceBaseC> wide(d.colorMap.GetChoice());
  // The length follows the selected depth: 3 x 256 at 8 bits.
  EXPECT_EQ(wide->GetLengthDefault(), 768);
}

}  // namespace
