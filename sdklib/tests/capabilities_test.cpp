// The scanner's description: the capability record decoded from the model's
// section of the settings table, the page-size list with the scan-area
// limits, and the standard tags' questions answered from the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "startfake.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "win32/folders.h"

namespace {

// Runs a driver's decoding over small settings tables built in memory and checks the members,
// lists and trace lines that result. Each fixture holds one table and one driver: a test fills
// section 150, hands the finished table to the driver, calls DecodeCapabilities or
// BuildPageSizeList, and only then reads members. The driver is often decoded several times within
// a test, so a value left over from the decode before shows up as a failure. The tag tests go one
// step further: they construct kit tags on the driver, start them, and ask them again after each
// new decode.
std::vector<int32_t> List(const int32_t* values, int32_t count) { return std::vector<int32_t>(values, values + count); }

// The driver decoded over a section 150 of the properties given.
class Decode : public ::testing::Test {
 protected:
  // Starts from a new table each time, so properties of an earlier call cannot leak in, but keeps
  // the same driver. A test that calls this twice therefore also checks that the second decode
  // replaces what the first one set. It takes numeric properties only; a test that needs texts
  // builds its table by hand.
  void DecodeOver(const std::vector<SDKPropertyPairC>& properties) {
    table = TableC();
    table.Section(150);
    for (const SDKPropertyPairC& p : properties) table.Add(p.id, p.value);
    d.table = table.Done();
    d.DecodeCapabilities();
  }
  // Reads just the counted part of the array, so entries beyond the count never enter a
  // comparison. Palette modes are included, after the plain ones.
  std::vector<int32_t> Modes() const { return List(d.m_lModes, d.m_lModesCount); }

  TableC table;
  FakeDriverC d;
};

// Expects a driver whose page-size list has been built, since the last checks index it. The ASSERT
// lines end this function but not the calling test, which goes on to its next statement.
void ExpectDefaults(const FakeDriverC& d) {
  EXPECT_EQ(d.m_lModesCount, 0);
  EXPECT_EQ(d.m_lSampleCountsCount, 0);
  EXPECT_EQ(d.m_lGrayBitsCount, 0);
  EXPECT_EQ(d.m_lColorBitsCount, 0);
  EXPECT_EQ(d.m_lStandardModesCount, 0);
  EXPECT_EQ(d.m_lPaletteModeCount, 0);
  EXPECT_EQ(d.m_dwModeMask, 0u);
  // The three lists are bitonal, grey and colour in that order, filled from 1004, 1104 and 1204.
  // Without those properties each one holds the single value 1.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(List(d.m_lCompressions[k], d.m_lCompressionsCount[k]), std::vector<int32_t>{1});
  EXPECT_EQ(List(d.m_lPlanarModes, d.m_lPlanarModesCount), std::vector<int32_t>{1});
  EXPECT_EQ(d.m_lFillOrder, 1);
  ASSERT_EQ(d.m_Dithers.size(), 1u);
  EXPECT_STREQ(d.m_Dithers[0].GetText(), "None");
  EXPECT_EQ(d.m_Dithers[0].GetValue(), 1);
  EXPECT_EQ(List(d.m_lOffsetStep, 2), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(List(d.m_lSizeStep, 2), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(d.m_lScanAheadPages, 5);
  // The limit is kept in bytes while property 11001 is given in kilobytes; the default equals 2048
  // of them.
  EXPECT_EQ(d.m_lScanAheadBytes, 2048 * 1024);
  // 37 is 0x25, so bits 0, 2 and 5. The first row of the FeederWord test gives the same word
  // explicitly and arrives at the same scan types and feeder value as the defaults here.
  EXPECT_EQ(d.m_dwFeederFlags, 37u);
  EXPECT_EQ(List(d.m_lScanTypes, d.m_lScanTypesCount), std::vector<int32_t>{0});
  EXPECT_EQ(d.m_dwFeederValue, 0x210003u);
  EXPECT_EQ(d.m_lMaxPagesLimit, 500);
  EXPECT_EQ(d.m_lManualTimeoutMin, 3);
  EXPECT_EQ(d.m_lManualTimeoutMax, 60);
  EXPECT_EQ(d.m_lManualTimeoutDefault, 30);
  EXPECT_EQ(d.m_lAxisMode, 1);
  EXPECT_EQ(d.m_lDeviceAxisMode, 0);
  EXPECT_EQ(d.m_bRotationSupported, 1);
  EXPECT_EQ(d.m_lBrightnessMax, 255);
  EXPECT_EQ(d.m_lBrightnessDarken, 150);
  EXPECT_EQ(d.m_lBrightnessNormal, 128);
  EXPECT_EQ(d.m_lBrightnessLighten, 115);
  EXPECT_EQ(d.m_lContrastMax, 255);
  EXPECT_EQ(List(d.m_lPhotometric, 3), (std::vector<int32_t>{0, 1, 1}));
  // Every group defaults to a range, whose four values are the default, minimum, maximum and step
  // in that order. Index 0 is thus the default of 200 and index 2 the maximum of 1200.
  for (const SDKResolutionGroupC& g : d.m_ResolutionGroups) {
    EXPECT_EQ(g.kind, 0);
    // Must stay an ASSERT: the lines below index the vector, which is undefined behaviour if it is
    // shorter.
    ASSERT_EQ(g.values.size(), 4u);
    EXPECT_TRUE(IsRat(g.values[0], 200, 1));
    EXPECT_TRUE(IsRat(g.values[2], 1200, 1));
  }
  // The page sizes: the fallback Letter entry and a scanner without limits.
  ASSERT_EQ(d.m_lPageSizeCount, 2);
  EXPECT_STREQ(d.m_pPageSizes[0].GetText(), "Letter - 8.5 x 11 in");
  EXPECT_STREQ(d.m_pPageSizes[1].GetText(), "Scanner's Maximum");
  // With no width or length limit in the table, the maximum entry carries 0/1 for both sizes.
  EXPECT_TRUE(IsRat(SDKUnpackSize(d.m_pPageSizes[1].GetValue()), 0, 1));
  EXPECT_TRUE(IsRat(SDKUnpackSize(d.m_pPageSizes[1].GetValue2()), 0, 1));
}

TEST_F(Decode, AnEmptyListGivesTheDefaults) {
  // A full description first: the empty one must set every member anew.
  DecodeOver({{1000, 1}, {1100, 1}, {1105, 0x80}, {1200, 1}, {1205, 0x83}, {1004, 0x7F}, {1206, 7},
              {3200, 8}, {11001, 0}, {11100, 0x3FF}, {13001, 0}, {13300, 3}, {5000, 1}, {5010, 300}});
  // Proves that the first decode really filled the lists; otherwise the empty decode that follows
  // would have nothing to clear and the test would pass for no reason.
  ASSERT_GT(d.m_lModesCount, 0);
  DecodeOver({});
  ExpectDefaults(d);
  // A driver that never decoded holds the same values.
  FakeDriverC fresh;
  // ExpectDefaults reads the page-size list, which this driver has not built through a decode, so
  // it is built here on its own.
  fresh.BuildPageSizeList();
  ExpectDefaults(fresh);
}

// Properties 1105 and 1205 are depth masks in which bit n-1 stands for depth n: 0x80 is depth 8,
// 0x8 is depth 4, and 0xA is depths 2 and 4. The rows run on one driver, so the row expecting no
// palette modes also shows that the three of an earlier row are gone.
TEST_F(Decode, ModesAndPaletteModes) {
  // A mode is the sample count in the second byte and the bits per sample in the low byte: 0x308
  // is 3 samples of 8 bits. In the colour palette modes below, the top byte is three times the
  // colour depth: 3, 6 and 0xC for depths 1, 2 and 4.
  const int32_t bitonal = 0x101, gray8 = 0x108, rgb8 = 0x308, rgb4 = 0x304, rgb1 = 0x301;
  struct Case {
    const char* what;
    std::vector<SDKPropertyPairC> properties;
    std::vector<int32_t> modes;
    int32_t paletteModes;
    // Grey depth n takes bit n-1 and colour depth n bit 15+n, so colour 8 is bit 23, 0x800000.
    // Colour depths 1, 2 and 4 also set bits among 29 to 31, and do so even when 13300 offers no
    // palettes, as the 0xE0090000 row shows. Colour 2 sets no bit 17, just as it adds no plain
    // mode.
    uint32_t mask;
  } cases[] = {
      {"bitonal from 1000", {{1000, 1}}, {bitonal}, 0, 0x1},
      {"grey 8 brings bitonal", {{1100, 1}, {1105, 0x80}}, {bitonal, gray8}, 0, 0x81},
      {"colour 8", {{1200, 1}, {1205, 0x80}}, {rgb8}, 0, 0x800000},
      {"colour 1 with palettes", {{1200, 1}, {1205, 0x1}, {13300, 1}}, {rgb1, 0x3030104}, 1, 0x20010000},
      {"colour 2 adds no mode but its palette", {{1200, 1}, {1205, 0x2}, {13300, 1}}, {0x6030108}, 1, 0xC0000000},
      {"colour 4 with palettes", {{1200, 1}, {1205, 0x8}, {13300, 1}}, {rgb4, 0xC030108}, 1, 0xC0080000},
      {"colour 2 and 4, grey palette",
       {{1200, 1}, {1205, 0xA}, {13300, 3}},
       {rgb4, 0x6030108, 0xC030108, 0x20108},
       3,
       0xC0080000},
      {"palettes need bit 0", {{1200, 1}, {1205, 0xB}, {13300, 2}}, {rgb1, rgb4}, 0, 0xE0090000},
      {"grey palette alone", {{13300, 3}}, {0x20108}, 1, 0},
  };
  for (const Case& c : cases) {
    DecodeOver(c.properties);
    EXPECT_EQ(Modes(), c.modes) << c.what;
    // The count says how many entries of the mode list are palette modes, not how many come on top
    // of it: the row with grey palette lists four modes, three of them palettes.
    EXPECT_EQ(d.m_lPaletteModeCount, c.paletteModes) << c.what;
    EXPECT_EQ(d.m_dwModeMask, c.mask) << c.what;
  }
  // The colour flags of the last colour case.
  DecodeOver({{1200, 1}, {1205, 0xB}});
  // 0xB has bits 0, 1 and 3, so depths 1, 2 and 4. Depth 2 sets its flag although it is left out
  // of the depth list checked below.
  EXPECT_EQ(d.m_bColor1Bit, 1);
  EXPECT_EQ(d.m_bColor2Bit, 1);
  EXPECT_EQ(d.m_bColor2Or4Bit, 1);
  EXPECT_EQ(List(d.m_lColorBits, d.m_lColorBitsCount), (std::vector<int32_t>{1, 4})) << "depth 2 is not listed";
  EXPECT_EQ(List(d.m_lSampleCounts, d.m_lSampleCountsCount), std::vector<int32_t>{3});
}

// 0xA8 has bits 3, 5 and 7, giving grey 4, 6 and 8; 0x880 has bits 7 and 11, giving colour 8 and
// 12. The full lists keep all of them, while the standard lists leave out grey 6 and colour 12.
TEST_F(Decode, GreyDepthsAndTheStandardModes) {
  // Grey 4 and 8 from the mask, 6 not standard; colour 8 and 12.
  DecodeOver({{1100, 1}, {1105, 0xA8}, {1200, 1}, {1205, 0x880}, {1103, 0}, {1203, 2}, {1003, 1}});
  EXPECT_EQ(List(d.m_lGrayBits, d.m_lGrayBitsCount), (std::vector<int32_t>{1, 4, 6, 8}));
  EXPECT_EQ(List(d.m_lGrayBitsStandard, d.m_lGrayBitsStandardCount), (std::vector<int32_t>{1, 4, 8}));
  EXPECT_EQ(List(d.m_lColorBits, d.m_lColorBitsCount), (std::vector<int32_t>{8, 12}));
  EXPECT_EQ(List(d.m_lColorBitsStandard, d.m_lColorBitsStandardCount), std::vector<int32_t>{8});
  // The order is fixed: bitonal, then grey by rising depth, then colour by rising depth. Code that
  // reads the list by index depends on it.
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0x101, 0x104, 0x106, 0x108, 0x308, 0x30C}));
  EXPECT_EQ(List(d.m_lStandardModes, d.m_lStandardModesCount), (std::vector<int32_t>{0x101, 0x104, 0x108, 0x308}));
  EXPECT_EQ(List(d.m_lSampleCounts, d.m_lSampleCountsCount), (std::vector<int32_t>{1, 3}));
  // Bitonal, grey and colour, taken from 1003, 1103 and 1203. All three values given differ from
  // the defaults 0, 1 and 1, so a property that was ignored would show.
  EXPECT_EQ(List(d.m_lPhotometric, 3), (std::vector<int32_t>{1, 0, 2}));
  // Grey 4 scanned as 8: offered without its mask bit from 1105.
  DecodeOver({{1100, 1}, {1105, 0x80}, {13500, 1}});
  EXPECT_EQ(d.m_bGray4From8, 1);
  EXPECT_EQ(List(d.m_lGrayBits, d.m_lGrayBitsCount), (std::vector<int32_t>{1, 4, 8}));
  // Bits 0, 3 and 7: bitonal, the added grey 4 and grey 8. The added depth gets its mask bit even
  // though 1105 does not name it, and it is listed in its sorted place.
  EXPECT_EQ(d.m_dwModeMask, 0x89u);
  // The standard-mode test itself.
  struct ModeCase {
    // In these rows the upper 16 bits do not change the answer: 0x20108 passes as 0x108 does, and
    // 0x10102 fails as 0x102 does. Depth 4 is standard with one sample but not with three.
    int32_t mode;
    bool standard;
  } tests[] = {{0x101, true}, {0x104, true}, {0x108, true}, {0x308, true}, {0x102, false}, {0x110, false},
               {0x304, false}, {0x30C, false}, {0x20108, true}, {0x3030104, true}, {0x10104, true},
               {0x10102, false}};
  for (const ModeCase& t : tests) EXPECT_EQ(SDKDriverBaseC::IsStandardMode(t.mode), t.standard) << std::hex << t.mode;
}

TEST_F(Decode, DeepColourHasNoMaskBit) {
  // Depth 16 takes bit 31; depth 17 would need bit 32 and has none, but is
  // still listed and has its mode.
  DecodeOver({{1200, 1}, {1205, 0x18000}});
  // 0x18000 has bits 15 and 16, hence depths 16 and 17.
  EXPECT_EQ(List(d.m_lColorBits, d.m_lColorBitsCount), (std::vector<int32_t>{16, 17}));
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0x310, 0x311}));
  EXPECT_EQ(d.m_dwModeMask, 0x80000000u);
  // Depth 31 is the last one asked for.
  DecodeOver({{1200, 1}, {1205, static_cast<intptr_t>(0xC0000000u)}});
  // 0xC0000000 has bits 30 and 31, which would be depths 31 and 32. Only 0x31F, three samples of
  // 31 bits, comes out.
  EXPECT_EQ(Modes(), std::vector<int32_t>{0x31F});
}

// Fills the fixed-size lists past their end. An entry that finds its list full must be dropped and
// traced, never written, while mask bits, which need no list slot, are still set.
TEST_F(Decode, FullListsKeepWhatTheyHoldAndTraceTheRest) {
  std::string trace = TraceOf([&] { DecodeOver({{1100, 1}, {1105, static_cast<intptr_t>(0xFFFFFFFFu)}}); });
  // Bitonal first, then the grey depths 1 to 11; 12 to 32 are dropped.
  std::vector<int32_t> gray = {1};
  // Depth 1 appears twice on purpose: once for bitonal, which 1100 brings, and once for bit 0 of
  // the grey mask. That leaves room for depths up to 11 in the 12 entries.
  for (int32_t j = 1; j <= 11; ++j) gray.push_back(j);
  EXPECT_EQ(List(d.m_lGrayBits, d.m_lGrayBitsCount), gray);
  EXPECT_EQ(d.m_lModesCount, SDK_CAP_MODES);
  // Slot 0 is bitonal and slots 1 to 24 are grey depths 1 to 24, so the last slot holds 0x118 and
  // depth 25, 0x119, is the first one dropped.
  EXPECT_EQ(d.m_lModes[24], 0x118);
  EXPECT_EQ(d.m_dwModeMask, 0xFFFFFFFFu) << "every depth keeps its mask bit";
  EXPECT_NE(trace.find("the grey depths is full (12 entries), 0xc dropped"), std::string::npos) << trace;
  EXPECT_NE(trace.find("the mode list is full (25 entries), 0x119 dropped"), std::string::npos) << trace;
  EXPECT_NE(trace.find("0x120 dropped"), std::string::npos);
  // Palette modes that find the list full are not counted.
  std::vector<SDKPropertyPairC> many = {{1100, 1}, {1105, 0x7FFFFF}, {1200, 1}, {1205, 0x8}, {13300, 3}};
  trace = TraceOf([&] { DecodeOver(many); });
  EXPECT_EQ(d.m_lModesCount, SDK_CAP_MODES);
  // 0x7FFFFF gives grey depths 1 to 23, which with bitonal fill 24 slots. Colour 4 takes the last
  // one, so both palette modes that 13300 asks for find the list full.
  EXPECT_EQ(d.m_lModes[24], 0x304);
  EXPECT_EQ(d.m_lPaletteModeCount, 0);
  EXPECT_NE(trace.find("0xc030108 dropped"), std::string::npos) << trace;
}

// Each mask bit maps to a TIFF compression code: in 1004, 0x09 is bits 0 and 3, giving 1 and 4.
// The list follows bit order rather than code order, which is why 34661 from bit 5 stands before 6
// from bit 6.
TEST_F(Decode, CompressionsAndPlanarModes) {
  DecodeOver({{1004, 0x09}, {1104, 0x61}, {1204, 0x56}, {1206, 4}});
  EXPECT_EQ(List(d.m_lCompressions[0], d.m_lCompressionsCount[0]), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(List(d.m_lCompressions[1], d.m_lCompressionsCount[1]), (std::vector<int32_t>{1, 34661, 6}));
  // 0x56 has four bits but gives three codes: bits 1 and 2, the two Group 3 variants, share code
  // 3, which is listed once. Bit 0 is not set, so the code 1 of the default list is absent.
  EXPECT_EQ(List(d.m_lCompressions[2], d.m_lCompressionsCount[2]), (std::vector<int32_t>{3, 5, 6}));
  EXPECT_EQ(d.m_bG4, 1);
  EXPECT_EQ(d.m_bG3OneD, 1);
  EXPECT_EQ(d.m_bG3TwoD, 1);
  EXPECT_EQ(d.m_bJbigGray, 1);
  EXPECT_EQ(d.m_bJbigBitonal, 0);
  EXPECT_EQ(d.m_bJpeg, 1);
  EXPECT_EQ(d.m_bGrayJpeg, 1);
  EXPECT_EQ(List(d.m_lPlanarModes, d.m_lPlanarModesCount), std::vector<int32_t>{2});
  EXPECT_EQ(d.m_bChunky, 0);
  // Bit 5 now comes from the bitonal mask instead of the grey one, so one JBIG flag must go on and
  // the other, set by the decode before, must go off.
  DecodeOver({{1004, 0x20}, {1206, 3}});
  EXPECT_EQ(d.m_bJbigBitonal, 1);
  EXPECT_EQ(d.m_bJbigGray, 0);
  EXPECT_EQ(List(d.m_lPlanarModes, d.m_lPlanarModesCount), std::vector<int32_t>{1});
  EXPECT_EQ(d.m_bChunky, 1);
}

TEST_F(Decode, DithersBrightnessContrastAndPreview) {
  // Built by hand because DecodeOver takes no texts, and the dither names are texts.
  table = TableC();
  d.table = table.Section(150)
                .Text(1050, "Diffusion")
                .Text(1051, "Bayer")
                .Text(1052, "")
                .Text(1053, "Hidden")
                .Add(1001, 0)
                .Add(1102, 0)
                .Add(4000, 100)
                .Add(4001, 90)
                .Add(4002, 50)
                .Add(4003, 10)
                .Add(4005, 2)
                .Add(4100, 127)
                .Add(4101, 1)
                .Add(1007, 150)
                .Add(1208, 3)
                .Add(3301, 2)
                .Add(3300, 7)
                .Done();
  d.DecodeCapabilities();
  ASSERT_EQ(d.m_Dithers.size(), 2u) << "the list ends at the first empty name";
  EXPECT_STREQ(d.m_Dithers[1].GetText(), "Bayer");
  // A dither's value is its position counted from 1, so the second name has 2. The text at 1053 is
  // never reached, because the empty one at 1052 ends the list.
  EXPECT_EQ(d.m_Dithers[1].GetValue(), 2);
  EXPECT_EQ(std::vector<uint8_t>(d.m_bAutoBrightness, d.m_bAutoBrightness + 3), (std::vector<uint8_t>{0, 1, 1}));
  EXPECT_EQ(std::vector<uint8_t>(d.m_bAutoContrast, d.m_bAutoContrast + 3), (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(d.m_lBrightnessMax, 100);
  EXPECT_EQ(d.m_lBrightnessDarken, 90);
  EXPECT_EQ(d.m_lBrightnessNormal, 50);
  EXPECT_EQ(d.m_lBrightnessLighten, 10);
  EXPECT_EQ(d.m_lAutoBrightnessMax, 2);
  EXPECT_EQ(d.m_lContrastMax, 127);
  EXPECT_EQ(d.m_lAutoContrastMax, 1);
  EXPECT_TRUE(IsRat(d.m_ratPreviewResolution[0], 150, 1));
  EXPECT_TRUE(IsRat(d.m_ratPreviewResolution[1], 0, 1));
  EXPECT_EQ(List(d.m_lPreviewMode, 3), (std::vector<int32_t>{0, 0, 3}));
  EXPECT_EQ(d.m_lFillOrder, 2);
  EXPECT_EQ(d.m_lScanForwardMode, 7);
}

// Each group has its own thousand: 5000, 6000 and 7000 for X bitonal, grey and colour, with 8000
// the first Y group, at index 3. Within a group, offset 0 is the kind, 1 to 3 are minimum, maximum
// and step, 4 is the default, and the list values start at 10.
TEST_F(Decode, ResolutionGroups) {
  // X bitonal a range, X grey a list with a gap, X colour another kind; the
  // Y groups keep their defaults.
  DecodeOver({{5001, 75}, {5002, 600}, {5003, 25}, {5004, 300}, {6000, 1}, {6004, 150}, {6010, 100}, {6011, 200},
              {6012, 300}, {6014, 600}, {7000, 2}, {7004, 300}, {7010, 100}});
  const SDKResolutionGroupC& range = d.m_ResolutionGroups[0];
  EXPECT_EQ(range.kind, 0);
  EXPECT_EQ(range.count, 0);
  ASSERT_EQ(range.values.size(), 4u);
  EXPECT_TRUE(IsRat(range.values[0], 300, 1)) << "default";
  EXPECT_TRUE(IsRat(range.values[1], 75, 1)) << "minimum";
  EXPECT_TRUE(IsRat(range.values[2], 600, 1)) << "maximum";
  EXPECT_TRUE(IsRat(range.values[3], 25, 1)) << "step";
  const SDKResolutionGroupC& list = d.m_ResolutionGroups[1];
  EXPECT_EQ(list.kind, 1);
  EXPECT_EQ(list.count, 3) << "the gap at 6013 hides 600";
  // One more than the count, because the default sits in front of the list: 150, then 100, 200 and
  // 300. The list value i is therefore at index i + 1.
  ASSERT_EQ(list.values.size(), 4u);
  EXPECT_TRUE(IsRat(list.values[0], 150, 1));
  EXPECT_TRUE(IsRat(list.values[3], 300, 1));
  EXPECT_EQ(d.m_ResolutionGroups[2].kind, 2);
  // A group of kind 2 stays empty even though the table gives it a default and a list value.
  EXPECT_TRUE(d.m_ResolutionGroups[2].values.empty());
  EXPECT_EQ(d.m_ResolutionGroups[3].values.size(), 4u);
  // A list without values holds its default alone.
  DecodeOver({{8000, 1}});
  // The count covers list values only, so it is 0 while the vector still holds the default of 200.
  EXPECT_EQ(d.m_ResolutionGroups[3].count, 0);
  ASSERT_EQ(d.m_ResolutionGroups[3].values.size(), 1u);
  EXPECT_TRUE(IsRat(d.m_ResolutionGroups[3].values[0], 200, 1));
}

TEST_F(Decode, ScanAheadBytes) {
  struct Case {
    // Multiplied by 1024 and held in 32 bits. 2097151 gives 2147482624, which still fits; 2097152
    // would give 2 to the 31st, one too many, and is kept as 0x7FFFFFFF. A given 0 yields that
    // same largest value.
    intptr_t kilobytes;
    int32_t bytes;
  } cases[] = {{0, 0x7FFFFFFF}, {1, 1024}, {2097151, 2097151 * 1024}, {2097152, 0x7FFFFFFF}, {40000000, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    DecodeOver({{11001, c.kilobytes}, {11000, 2}});
    EXPECT_EQ(d.m_lScanAheadBytes, c.bytes) << c.kilobytes;
    EXPECT_EQ(d.m_lScanAheadPages, 2);
  }
}

// The feeder word of step 10: what is kept, the ScanType choices and the
// feeder value.
TEST_F(Decode, FeederWord) {
  struct Case {
    uint32_t word;
    // Equal to the word in most rows, but bit 2 without bit 0 gains bits 5 and 6: 0x4 becomes 0x64
    // and 0xE becomes 0x6E. With both bits set, as in 0x15, nothing is added.
    uint32_t kept;
    // Type 0 is in every row. In these rows type 3 appears when bit 0 is clear, type 1 with bit 1,
    // type 2 when bit 2 is clear or bit 3 is set, and types 4 to 6 with bits 7 to 9.
    std::vector<int32_t> scanTypes;
    // Put together from the kept bits. For 37, bit 0 gives 0x2, bit 2 gives 0x200001 and bit 5
    // gives 0x10000, together 0x210003. Bit 10 adds 0x8000000 and takes 0x200000 away, unless bit
    // 11 is set too: compare 0x8000003 with 0x8200003.
    uint32_t value;
  } cases[] = {
      {37, 37, {0}, 0x210003},
      {0, 0, {0, 2, 3}, 0},
      {0x1, 0x1, {0, 2}, 0x2},
      {0x4, 0x64, {0, 3}, 0x250001},
      {0x2 | 0x4 | 0x8, 0x6E, {0, 1, 2, 3}, 0x250001},
      {0x380, 0x380, {0, 2, 3, 4, 5, 6}, 0},
      {0x5 | 0x10, 0x15, {0}, 0x280003},
      {0x5 | 0x40, 0x45, {0}, 0x250003},
      {0x5 | 0x1000, 0x1005, {0}, 0x200007},
      {0x5 | 0x400, 0x405, {0}, 0x8000003},
      {0x5 | 0xC00, 0xC05, {0}, 0x8200003},
      {0x1 | 0x400, 0x401, {0, 2}, 0x8000002},
  };
  for (const Case& c : cases) {
    DecodeOver({{11100, static_cast<intptr_t>(c.word)}});
    EXPECT_EQ(d.m_dwFeederFlags, c.kept) << std::hex << c.word;
    EXPECT_EQ(List(d.m_lScanTypes, d.m_lScanTypesCount), c.scanTypes) << std::hex << c.word;
    EXPECT_EQ(d.m_dwFeederValue, c.value) << std::hex << c.word;
  }
  DecodeOver({{11101, 40}, {11102, 5}, {11103, 90}, {11104, 45}});
  EXPECT_EQ(d.m_lMaxPagesLimit, 40);
  EXPECT_EQ(d.m_lManualTimeoutMin, 5);
  EXPECT_EQ(d.m_lManualTimeoutMax, 90);
  EXPECT_EQ(d.m_lManualTimeoutDefault, 45);
}

// A driver whose scanner has no feeder drops the feeder bits 2 to 16.
TEST(DecodeFeeder, ADriverWithoutFeederDropsItsBits) {
  // Answers no and records each word it is asked about, so that the test sees both that the
  // question is asked and with what.
  class NoFeederC : public FakeDriverC {
   public:
    bool SupportsFeeder(uint32_t flags) override {
      asked.push_back(flags);
      return false;
    }
    std::vector<uint32_t> asked;
  } d;
  TableC table;
  d.table = table.Section(150).Add(11100, 0x3FFFF).Done();
  d.DecodeCapabilities();
  // Asked exactly once, and with the full word: the bits are dropped after the answer, not before.
  EXPECT_EQ(d.asked, std::vector<uint32_t>{0x3FFFF});
  // 0x3FFFF is bits 0 to 17; without bits 2 to 16, bits 0, 1 and 17 remain, which is 0x20003.
  EXPECT_EQ(d.m_dwFeederFlags, 0x20003u);
  EXPECT_EQ(List(d.m_lScanTypes, d.m_lScanTypesCount), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(d.m_dwFeederValue, 0x2u);
  // Without bit 2 nothing is dropped.
  TableC other;
  d.table = other.Section(150).Add(11100, 0x3).Done();
  d.DecodeCapabilities();
  EXPECT_EQ(d.m_dwFeederFlags, 0x3u);
}

// The device axis from 13002 counts only when 13001 is not 1: the pair 1, 1 decodes to 1, 0, while
// 2, 1 stays 2, 1.
TEST_F(Decode, AxesOrientationAndImageProcessing) {
  struct Case {
    intptr_t axis, deviceAxis;
    int32_t axisMode, deviceAxisMode;
  } axes[] = {{1, 1, 1, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {2, 1, 2, 1}};
  for (const Case& c : axes) {
    DecodeOver({{13001, c.axis}, {13002, c.deviceAxis}});
    EXPECT_EQ(d.m_lAxisMode, c.axisMode);
    EXPECT_EQ(d.m_lDeviceAxisMode, c.deviceAxisMode);
  }
  DecodeOver({{11105, 1}, {15001, 1}, {13000, 0}, {13100, 3}, {13200, 3}, {12050, 2}, {13150, 4}, {13400, 9},
              {3200, -1}, {3201, 8}, {3202, 16}, {3203, 0}});
  EXPECT_EQ(d.m_bAltQuarterTurn, 1);
  EXPECT_EQ(d.m_bFixJpeg, 1);
  EXPECT_EQ(d.m_bRotationSupported, 0);
  EXPECT_EQ(d.m_dwImageFilterFlags, 3u);
  EXPECT_EQ(d.m_dwPatchFlags, 3u);
  EXPECT_EQ(d.m_lFilterMode, 2);
  EXPECT_EQ(d.m_lPatchMode, 4);
  EXPECT_EQ(d.m_bPatchOption, 1);
  EXPECT_EQ(d.m_bSoftwareThreshold, 1);
  // Offset and size steps alternate in the table: 3200 and 3202 are the offsets, 3201 and 3203 the
  // sizes. Values such as -1 and 0 are kept as given, not replaced by the default of 1.
  EXPECT_EQ(List(d.m_lOffsetStep, 2), (std::vector<int32_t>{-1, 16}));
  EXPECT_EQ(List(d.m_lSizeStep, 2), (std::vector<int32_t>{8, 0}));
  // Only the value 1 switches the other quarter turn and the JPEG repair on.
  DecodeOver({{11105, 2}, {15001, 2}});
  EXPECT_EQ(d.m_bAltQuarterTurn, 0);
  EXPECT_EQ(d.m_bFixJpeg, 0);
}

// --- The standard tags' questions, answered by the driver base -------------------------

// A driver of the kit alone (no class of its own answers the questions).
class HostAnswers : public Decode {
 protected:
  // What a start does for the tags: numbers, values and defaults.
  void Start() {
    // Must run after a test has constructed its tags, because the loops visit the tags the driver
    // holds at this moment. All tags are initialized before the first default is set, and the
    // rules are bypassed for both passes and then switched back on for the test.
    d.FixupTagIds();
    d.m_bBypassRules = 1;
    for (int32_t i = 0; i < d.GetTagCount(); ++i) d.GetTagEntry(i).tag->Initialize();
    for (int32_t i = 0; i < d.GetTagCount(); ++i) d.GetTagEntry(i).tag->SetDefault();
    d.m_bBypassRules = 0;
  }
  template <class T>
  using Named = SDKNamedTagC<T>;
};

// The tags are constructed and started once, then questioned after each decode. Different answers
// from the same objects show that they read the driver's current members and keep no copy from the
// start.
TEST_F(HostAnswers, StandardClassesReadTheRecord) {
  Named<SDKTagWindowC> window(&d, "Window2");
  Named<SDKTagManualTimeoutC> manualTimeout(&d, "ManualTimeout");
  Named<SDKTagBrightnessManualC> brightness(&d, "BrightnessManual2");
  Named<SDKTagContrastManualC> contrast(&d, "ContrastManual2");
  Named<SDKTagColorReductMethodC> reduct(&d, "ColorReductMethod");
  Named<SDKTagFeedOrientationC> feed(&d, "FeedOrientation");
  // The feed orientation is a view of these two.
  SDKTestLongTagC scan(&d, "ScanOrientation", 275), data(&d, "DataOrientation", 276);
  Start();
  // The kit's defaults.
  DecodeOver({});
  EXPECT_EQ(window.GetTagId(), 0);
  EXPECT_EQ(manualTimeout.GetTagId(), 0);
  // The answer is 0 although the decoded default timeout is 30: without both manual-feed bits the
  // tag does not use it.
  EXPECT_EQ(manualTimeout.GetDisabledValue(), 0);
  EXPECT_EQ(brightness.GetDisabledValue(), 128);
  // Half of the contrast maximum plus one: 255 gives 128 here, and 99 gives 50 further down.
  // Brightness instead uses its decoded normal level.
  EXPECT_EQ(contrast.GetDisabledValue(), 128);
  EXPECT_FALSE(reduct.IsApplicable());
  EXPECT_TRUE(feed.IsApplicable());
  // A window feature in 11100, both manual-feed bits, other levels.
  DecodeOver({{11100, 0x11000 | 0x100}, {11104, 20}, {4002, 90}, {4100, 99}, {13300, 1}, {13001, 0}});
  // 0x100 is the window feature, while 0x1000 and 0x10000 are the two manual-feed bits that give
  // the timeout tag its number.
  EXPECT_EQ(window.GetTagId(), 1690);
  EXPECT_EQ(manualTimeout.GetTagId(), 1702);
  EXPECT_EQ(manualTimeout.GetDisabledValue(), 20);
  EXPECT_EQ(brightness.GetDisabledValue(), 90);
  EXPECT_EQ(contrast.GetDisabledValue(), 50);
  EXPECT_FALSE(feed.IsApplicable());
  // A tag that does not apply can still be read, and gives 1 here.
  EXPECT_EQ(feed.GetLong(0), 1);
  // The palette capability and PhotoMetric 3.
  SDKTagBaseC* photometric = d.FindTagByName("PhotoMetric");
  photometric->SetLong(0, 3);
  // Needs both conditions: the palettes from 13300 and a PhotoMetric of 3, the TIFF value for
  // palette colour. Going back to 2 switches the tag off while the capability stays.
  EXPECT_TRUE(reduct.IsApplicable());
  photometric->SetLong(0, 2);
  EXPECT_FALSE(reduct.IsApplicable());
  // One manual-feed bit is not enough.
  DecodeOver({{11100, 0x1000}});
  EXPECT_EQ(manualTimeout.GetTagId(), 0);
}

TEST_F(HostAnswers, FiltersNeedTheFeatureTheImageClassAndTheModule) {
  Named<SDKTagFilterEnabledC> filter(&d, "FilterEnabled");
  Named<SDKTagPatchcodeParametersC> patch(&d, "PatchcodeParameters");
  Start();
  // Tag 258 is TIFF's BitsPerSample, whose value decides whether the image counts as bitonal in
  // the rows below.
  SDKTagBaseC* bits = d.FindTag(258);
  ASSERT_NE(bits, nullptr);
  // A module record that looks loaded.
  const VyxProc entry = [](intptr_t, uint32_t, intptr_t, intptr_t) -> int32_t { return 0; };
  struct Case {
    intptr_t filters, patches;
    int32_t bitsPerSample;
    bool loaded;
    bool imageFilters, patchFilter;
  } cases[] = {
      {1, 1, 1, true, true, true},     {1, 1, 8, true, false, false},  {3, 1, 8, true, true, true},
      {1, 1, 1, false, false, true},   {0, 1, 1, true, false, true},   {2, 0, 1, true, false, false},
      {3, 0, 8, false, false, false},
  };
  for (const Case& c : cases) {
    DecodeOver({{13100, c.filters}, {13200, c.patches}});
    bits->SetLong(0, c.bitsPerSample);
    d.m_ModuleRecord.entry = c.loaded ? entry : nullptr;
    // Needs bit 0 of 13100 and a loaded module, and for 8-bit images bit 1 of 13100 as well:
    // filters 1 fails at 8 bits where 3 passes.
    EXPECT_EQ(d.HasImageFilters(), c.imageFilters) << c.filters << "/" << c.bitsPerSample << "/" << c.loaded;
    EXPECT_EQ(filter.IsApplicable(), c.imageFilters);
    // Needs 13200 but no module, as the unloaded row shows. The image-class condition is shared
    // with the filters, so at 8 bits it is 13100 that decides: 1 refuses and 3 accepts with the
    // same 13200.
    EXPECT_EQ(d.HasPatchcodeFilter(), c.patchFilter) << c.patches << "/" << c.bitsPerSample;
    EXPECT_EQ(patch.IsApplicable(), c.patchFilter);
  }
  // Takes the stub out again, so the fixture's driver does not end with a record that looks
  // loaded.
  d.m_ModuleRecord.entry = nullptr;
}

// --- The page-size list ---------------------------------------------------------------------

class PageSizes : public ::testing::Test {
 protected:
  // Width and length are each packed into one integer of the choice item, value and second value,
  // and have to be unpacked before comparing. Valid only for indexes below the count of a list
  // already built.
  SDKRatC Width(int32_t i) const { return SDKUnpackSize(d.m_pPageSizes[i].GetValue()); }
  SDKRatC Length(int32_t i) const { return SDKUnpackSize(d.m_pPageSizes[i].GetValue2()); }
  TableC table;
  FakeDriverC d;
};

// Entry 3000 is the default and stays out of the list, which runs from 3001 to the first missing
// id, here 3009. The name is the text up to the first comma, kept with its trailing tab, and the
// two lengths follow.
TEST_F(PageSizes, EntriesDefaultAndMaximum) {
  d.table = table.Section(150)
                .Text(3000, "Legal - 8.5 x 14 in,8.5in, 14in")
                .Text(3001, "A4 - 210 x 297 mm,21.0cm,29.7cm")
                .Text(3002, "Passport Photo- 125 x 90 mm, 12.5cm,9.0cm")
                .Text(3003, "Tabs\t,\t5\",\t7 1/4 in")
                .Text(3004, "Points,72pt,144 pt")
                .Text(3005, "Pixels,400pi,1/2")
                .Text(3006, "Bad,1 1,3")
                .Text(3007, "No sizes")
                .Text(3008, "One size,6")
                .Text(3010, "After the gap,1,1")
                .Text(3102, "11.5")
                .Text(3106, "17in")
                .Done();
  d.BuildPageSizeList();
  ASSERT_EQ(d.m_lPageSizeCount, 9) << "eight entries up to the gap and the maximum";
  struct Expect {
    const char* name;
    // Width and length as reduced fractions of an inch: 21.0cm is 2100/254, so 1050/127; 72pt is
    // 1; and 400pi is 2 at 200 pixels per inch. A length that cannot be read, such as "1 1",
    // becomes 0/1 without spoiling the one after it.
    int32_t wn, wd, ln, ld;
  } expected[] = {
      {"A4 - 210 x 297 mm", 1050, 127, 1485, 127},
      {"Passport Photo- 125 x 90 mm", 625, 127, 450, 127},
      {"Tabs\t", 5, 1, 29, 4},
      {"Points", 1, 1, 2, 1},
      {"Pixels", 2, 1, 1, 2},
      {"Bad", 0, 1, 3, 1},
      {"No sizes", 0, 1, 0, 1},
      {"One size", 6, 1, 0, 1},
      {"Scanner's Maximum", 23, 2, 17, 1},
  };
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_STREQ(d.m_pPageSizes[i].GetText(), expected[i].name) << i;
    EXPECT_TRUE(IsRat(Width(i), expected[i].wn, expected[i].wd)) << expected[i].name;
    EXPECT_TRUE(IsRat(Length(i), expected[i].ln, expected[i].ld)) << expected[i].name;
  }
  EXPECT_STREQ(d.m_PageSizeDefault.GetText(), "Legal - 8.5 x 14 in");
  EXPECT_TRUE(IsRat(SDKUnpackSize(d.m_PageSizeDefault.GetValue()), 17, 2));
  EXPECT_TRUE(IsRat(SDKUnpackSize(d.m_PageSizeDefault.GetValue2()), 14, 1));

  // Rebuilt from scratch: entries gone from the table are gone.
  TableC fewer;
  // Has no 3000 this time, so the default must return to the Letter fallback instead of keeping
  // Legal from the build before.
  d.table = fewer.Section(150).Text(3001, "Only,1,2").Done();
  d.BuildPageSizeList();
  ASSERT_EQ(d.m_lPageSizeCount, 2);
  EXPECT_STREQ(d.m_pPageSizes[0].GetText(), "Only");
  EXPECT_STREQ(d.m_PageSizeDefault.GetText(), "Letter - 8.5 x 11 in") << "the fallback";
  EXPECT_TRUE(IsRat(Width(1), 0, 1));
}

TEST_F(PageSizes, EntryTextsUpToEightyCharacters) {
  // The suffix is 8 characters long, so these are the texts just inside and just past the limit:
  // 71 letters make 79 characters, which parse, and 72 make 80, which give an item with no name
  // and zero sizes.
  const std::string fits = std::string(79 - 8, 'n') + ",1in,2in";
  const std::string tooLong = std::string(80 - 8, 'n') + ",1in,2in";
  ASSERT_EQ(fits.size(), 79u);
  ASSERT_EQ(tooLong.size(), 80u);
  const SDKAsciiChoiceItemC kept = SDKParsePageSizeEntry(fits.c_str());
  EXPECT_EQ(std::string(kept.GetText()), std::string(71, 'n'));
  EXPECT_TRUE(IsRat(SDKUnpackSize(kept.GetValue2()), 2, 1));
  const SDKAsciiChoiceItemC empty = SDKParsePageSizeEntry(tooLong.c_str());
  EXPECT_STREQ(empty.GetText(), "");
  EXPECT_EQ(empty.GetValue(), SDKPackSize(SDKRatC(0, 1)));
  EXPECT_EQ(empty.GetValue2(), SDKPackSize(SDKRatC(0, 1)));
  d.table = table.Section(150).Text(3001, tooLong.c_str()).Done();
  d.BuildPageSizeList();
  ASSERT_EQ(d.m_lPageSizeCount, 2);
  EXPECT_STREQ(d.m_pPageSizes[0].GetText(), "") << "the entry counts with an empty name";
}

// Sizes whose parts do not fit 16 bits are halved until they do.
TEST(PageSizePacking, HalvesPartsThatDoNotFit) {
  struct Case {
    const char* text;
    // Halving drops the remainder, so a very small fraction can vanish: 1/70000 becomes 0/35000,
    // which reads back as 0/1.
    int32_t num, den;
  } cases[] = {
      {"8.2677in", 20669, 2500},     // 82677/10000 halved to 41338/5000
      {"29.7cm", 1485, 127},         // fits as it is
      {"65535", 65535, 1},           {"65536", 65535, 1},  // more than 65535 inches is kept as 65535
      {"1/70000", 0, 1},             {"3 1/3", 10, 3},
  };
  for (const Case& c : cases) {
    const SDKRatC packed = SDKUnpackSize(SDKPackSize(SDKParseLength(c.text, 1, 200, 1)));
    EXPECT_TRUE(IsRat(packed, c.num, c.den)) << c.text;
  }
  // The denominator is in the upper 16 bits and the numerator in the lower: 2 and 17 give 0x20011.
  EXPECT_EQ(SDKPackSize(SDKRatC(17, 2)), 0x20011);
  EXPECT_TRUE(IsRat(SDKUnpackSize(0x20011), 17, 2));
  EXPECT_TRUE(IsRat(SDKUnpackSize(0x7), 7, 1)) << "a denominator of 0 reads as 1";
}

// Even ids from 3100 to 3106 hold a size as text and the odd id after each holds the same limit in
// pixels, in the order minimum width, maximum width, minimum length, maximum length. 3108 and 3109
// limit the image in pixels alone.
TEST_F(PageSizes, LimitsInTheirOrder) {
  d.table = table.Section(150)
                .Add(3101, 10)
                .Text(3100, "1/2")
                .Add(3103, 2400)
                .Text(3102, "8.5in")
                .Add(3105, 20)
                .Text(3104, "400pi")
                .Add(3107, 7200)
                .Text(3106, "360")
                .Add(3108, 5000)
                .Add(3109, 6000)
                .Done();
  d.BuildPageSizeList();
  EXPECT_EQ(d.m_lMinWidthPixels, 10);
  EXPECT_TRUE(IsRat(d.m_ratMinWidth, 1, 2));
  EXPECT_EQ(d.m_lMaxWidthPixels, 2400);
  EXPECT_TRUE(IsRat(d.m_ratMaxWidth, 17, 2));
  EXPECT_EQ(d.m_lMinLengthPixels, 20);
  EXPECT_TRUE(IsRat(d.m_ratMinLength, 2, 1)) << "pixels at 200 per inch";
  EXPECT_EQ(d.m_lMaxLengthPixels, 7200);
  EXPECT_TRUE(IsRat(d.m_ratMaxLength, 360, 1)) << "pixels at 1 per inch: a bare number is inches";
  EXPECT_EQ(d.m_lMaxImageWidthPixels, 5000);
  EXPECT_EQ(d.m_lMaxImageLengthPixels, 6000);
  // Index 1, because a table without 3001 still gets the fallback Letter entry at index 0.
  EXPECT_STREQ(d.m_pPageSizes[1].GetText(), "Scanner's Maximum");
  EXPECT_TRUE(IsRat(SDKUnpackSize(d.m_pPageSizes[1].GetValue()), 17, 2));
  EXPECT_TRUE(IsRat(SDKUnpackSize(d.m_pPageSizes[1].GetValue2()), 360, 1));
  // The list follows the model's section.
  d.m_lModelSection = 151;
  // The table has no section 151, so every limit must fall back to zero rather than keep the value
  // read from section 150.
  d.BuildPageSizeList();
  EXPECT_EQ(d.m_lMinWidthPixels, 0);
  EXPECT_TRUE(IsRat(d.m_ratMaxLength, 0, 1));
}

TEST_F(PageSizes, PageSizeTagFindsTheCustomEntry) {
  struct Named : SDKTagGateC<SDKTagPageSizeC> {
    using SDKTagGateC::SDKTagGateC;
    const char* GetName() override { return "PageSize2"; }
  } pageSize(&d);
  d.table = table.Section(150).Text(3001, "A4,21cm,29.7cm").Text(3002, "custom,0,0").Done();
  pageSize.Initialize();
  // Positions count from 0 and follow the list, so the entry after A4 is 1. The lower-case name is
  // found.
  EXPECT_EQ(pageSize.GetCustomPosition(), 1);
  EXPECT_EQ(d.m_lPageSizeCount, 3) << "the tag's start built the list";
  TableC none;
  d.table = none.Section(150).Text(3001, "A4,21cm,29.7cm").Done();
  // The same tag is initialized again, so the position of 1 found before has to be replaced by -1
  // when no entry matches.
  pageSize.Initialize();
  EXPECT_EQ(pageSize.GetCustomPosition(), -1);
}

}  // namespace
