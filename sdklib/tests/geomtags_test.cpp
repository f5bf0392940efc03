// The standard geometry and orientation tags on a driver built from the
// kit's classes: resolutions, the window in inches and in pixels, units,
// paper sizes, and the five orientation tags.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/capabilities.h"
#include "sdklib/config1.h"
#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "testtags.h"

namespace {

// Checks how the standard tags depend on one another, on a driver whose device description is a
// small table in memory. A test adds its rows first and then calls Start, which decodes the table,
// hands the driver its tags and sets the defaults. The window is held in inches; the pixel tags
// convert through the resolution and write to the inch tags. Scan and data orientation are the
// base from which feed and total orientation are worked out, and setting either of them, or the
// page size, puts the window back to its defaults.
template <class T>
using GeomNamed = SDKNamedTagC<T>;

// The order matters to the texts tested below: 0 shows pixels, 1 inches, 2 centimetres and 3
// points.
constexpr int32_t kUnits[] = {0, 1, 2, 3};
constexpr int32_t kSwitch[] = {0, 1};

// The table decides what the driver offers, and matches decides whether a device is found. Tests
// change these two, or the driver's own fields, instead of needing hardware.
class TagDriverC : public SDKDriverBaseC {
 public:
  TagDriverC() {
    // The rows up to the next section row belong to section 150. Letter stands here twice, under
    // 3000 and 3001, yet the page list holds it once: the tests find Custom at position 2, after
    // Letter and Legal.
    table = {{SDK_PROP_SECTION, 150},
             {SDKTextProperty(3000), reinterpret_cast<intptr_t>("Letter,8.5in,11in")},
             {SDKTextProperty(3001), reinterpret_cast<intptr_t>("Letter,8.5in,11in")},
             {SDKTextProperty(3002), reinterpret_cast<intptr_t>("Legal,8.5in,14in")},
             {SDKTextProperty(3003), reinterpret_cast<intptr_t>("Custom,0,0")},
             {SDKTextProperty(3102), reinterpret_cast<intptr_t>("12")},
             {SDKTextProperty(3106), reinterpret_cast<intptr_t>("14")}};
  }
  // Copies the table and closes the copy with the end row on each call, so that table itself stays
  // open for Add. The returned pointer is good only until the next call, which refills pairs.
  const SDKPropertyPairC* GetSettingsTable() override {
    pairs = table;
    pairs.push_back({SDK_PROP_END, 0});
    return pairs.data();
  }
  // Only section 150 has a name; any other number gives length 0 and leaves the buffer untouched.
  // The length is taken from the copy in the buffer, so it counts what was stored there.
  int32_t LoadString(uint32_t number, char* buffer, int32_t size) override {
    if (number != 150) return 0;
    return static_cast<int32_t>(std::strlen(SDKCopyString(buffer, "Model A", size)));
  }
  bool Match(const char*, const char*, int32_t) override { return matches; }
  // Appends to the end of the table, so a row belongs to the last section added before it. Call it
  // before Start, which decodes the table.
  void Add(int32_t id, intptr_t value) { table.push_back({id, value}); }

  // What a start does: the capabilities, the tags at hand, numbers, values
  // and defaults.
  void Start() {
    // Decoding comes first because the choices and defaults set further down depend on the decoded
    // capabilities.
    DecodeCapabilities();
    m_pWindowTag = &window;
    m_pSubWindowTag = &subWindow;
    m_pSamplesPerPixelTag = &samples;
    m_pBitsPerSampleTag = &bits;
    m_pXResolutionTag = &xres;
    m_pYResolutionTag = &yres;
    m_pUnitsTag = &units;
    m_pUseOldAffectsTag = &oldAffects;
    m_pScanOrientationTag = &scan;
    m_pDataOrientationTag = &data;
    m_pTotalOrientationTag = &total;
    m_pPageSizeTag = &pageSize;
    m_pXPositionInchTag = &xposInch;
    m_pYPositionInchTag = &yposInch;
    m_pImageWidthInchTag = &widthInch;
    m_pImageLengthInchTag = &lengthInch;
    m_pXPositionTag = &xpos;
    m_pYPositionTag = &ypos;
    m_pImageWidthTag = &width;
    m_pImageLengthTag = &length;
    FixupTagIds();
    // The rules stay off until each tag has its default. Otherwise a tag set early could act on
    // others that are not yet initialized.
    m_bBypassRules = 1;
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->Initialize();
    // The resolution choices depend on the bits per sample, so both values must be in place before
    // the defaults are taken. One sample of one bit makes the image bitonal.
    samples.SetLong(0, 1);
    bits.SetLong(0, 1);
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->SetDefault();
    m_bBypassRules = 0;
  }

  std::vector<SDKPropertyPairC> table, pairs;
  bool matches = true;
  GeomNamed<SDKTagWindowC> window{this, "Window"};
  GeomNamed<SDKTagSubWindowC> subWindow{this, "SubWindow"};
  SDKTestLongTagC samples{this, "SamplesPerPixel", 277}, bits{this, "BitsPerSample", 258};
  GeomNamed<SDKTagXResolutionC> xres{this, "XResolution"};
  GeomNamed<SDKTagYResolutionC> yres{this, "YResolution"};
  // The tag has no choices of its own and takes them from this function. Each call makes a new
  // list, which the caller owns, and passes on the tag's restrictions so that excluded values stay
  // out.
  SDKTestLongTagC units{this, "Units", 296, [](SDKTestTagC<SDKTagLongC>* t) {
                          return new SDKChoiceListLongC(4, kUnits, 1, t->Restrictions());
                        }};
  // The default is 0, so a change of resolution keeps the window unless a test switches this on.
  SDKTestLongTagC oldAffects{this, "UseOldAffects", 5374, [](SDKTestTagC<SDKTagLongC>* t) {
                               return new SDKChoiceListLongC(2, kSwitch, 0, t->Restrictions());
                             }};
  GeomNamed<SDKTagSnapCoordsC> snap{this, "SnapCoords"};
  GeomNamed<SDKTagScanOrientationC> scan{this, "ScanOrientation"};
  GeomNamed<SDKTagDataOrientationC> data{this, "DataOrientation"};
  GeomNamed<SDKTagPageOrientationC> page{this, "PageOrientation"};
  GeomNamed<SDKTagFeedOrientationC> feed{this, "FeedOrientation"};
  GeomNamed<SDKTagTotalOrientationC> total{this, "TotalOrientation"};
  GeomNamed<SDKTagPageSizeC> pageSize{this, "PageSize"};
  GeomNamed<SDKTagXPositionInchC> xposInch{this, "XPositionInch"};
  GeomNamed<SDKTagYPositionInchC> yposInch{this, "YPositionInch"};
  GeomNamed<SDKTagImageWidthInchC> widthInch{this, "ImageWidthInch"};
  GeomNamed<SDKTagImageLengthInchC> lengthInch{this, "ImageLengthInch"};
  GeomNamed<SDKTagXPositionC> xpos{this, "XPosition"};
  GeomNamed<SDKTagYPositionC> ypos{this, "YPosition"};
  GeomNamed<SDKTagImageWidthC> width{this, "ImageWidth"};
  GeomNamed<SDKTagImageLengthC> length{this, "ImageLength"};
};

// Collects the choices in the order the tag offers them, without sorting, because some tests check
// that order. The caller owns what GetChoice returns, hence the unique_ptr.
std::vector<int32_t> Longs(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  std::vector<int32_t> values;
  for (int32_t i = 0; i < c->GetCount(); ++i) values.push_back(c->GetLong(i));
  return values;
}

// Gives the upper end of a range, or the last entry of a list, as a fraction in the tag's own
// unit.
SDKRatC Last(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  return c->GetRational(SDK_POS_LAST);
}

class GeometryTags : public ::testing::Test {
 protected:
  // Some tests write settings, so each one starts with its own root and an empty cache; otherwise
  // a stored default page size could reach the next test. Start is left to the tests, since some
  // must add rows before it.
  void SetUp() override {
    UseOwnRoot();
    SDKResetSettingsCache();
  }
  TagDriverC d;
};

// --- Resolutions -------------------------------------------------------------------

TEST_F(GeometryTags, XSetsYAndUseOldAffectsResetsTheWindow) {
  d.Start();
  EXPECT_TRUE(d.xres.GetRational(0).Same(SDKRatC(200, 1))) << "the range's default";
  // Both values differ from the defaults of 8.5 and 0 inches, so that a reset of the window can be
  // told from a window that was kept.
  d.widthInch.SetRational(0, 2, 1);
  d.xposInch.SetRational(0, 1, 1);
  d.xres.SetRational(0, 300, 1);
  EXPECT_TRUE(d.yres.GetRational(0).Same(SDKRatC(300, 1)));
  EXPECT_TRUE(d.widthInch.GetRational(0).Same(SDKRatC(2, 1))) << "UseOldAffects 0 keeps the window";
  d.oldAffects.SetLong(0, 1);
  d.xres.SetRational(0, 400, 1);
  EXPECT_TRUE(d.yres.GetRational(0).Same(SDKRatC(400, 1)));
  EXPECT_TRUE(d.xposInch.GetRational(0).Same(SDKRatC(0, 1))) << "the window went back to its defaults";
  EXPECT_TRUE(d.widthInch.GetRational(0).Same(SDKRatC(17, 2)));
  EXPECT_TRUE(d.lengthInch.GetRational(0).Same(SDKRatC(11, 1)));
}

TEST_F(GeometryTags, YFollowsXWithoutLooping) {
  d.Add(8000, 2);  // Y of bitonal images follows X
  d.Start();
  // X and Y each set the other here, so the call must end after one round instead of going back
  // and forth.
  d.yres.SetRational(0, 400, 1);
  EXPECT_TRUE(d.xres.GetRational(0).Same(SDKRatC(400, 1)));
  EXPECT_TRUE(d.yres.GetRational(0).Same(SDKRatC(400, 1)));
  d.xres.SetRational(0, 600, 1);
  EXPECT_TRUE(d.yres.GetRational(0).Same(SDKRatC(600, 1))) << "Y reads X's value";
  std::unique_ptr<SDKChoiceBaseC> x(d.xres.GetChoice()), y(d.yres.GetChoice());
  EXPECT_EQ(y->GetCount(), x->GetCount()) << "Y offers X's choices";
  // Y's own restrictions narrow X's choices.
  d.yres.ExcludeChoice(SDKRatC(300, 1));
  std::unique_ptr<SDKChoiceBaseC> narrowed(d.yres.GetChoice());
  // The exclusion was made on Y alone. The count of X was taken from a list built before it, so
  // exactly one choice must be gone.
  EXPECT_EQ(narrowed->GetCount(), x->GetCount() - 1);
}

TEST_F(GeometryTags, ResolutionChoicesByKind) {
  // Kind 1 makes the X resolution a list: 5010 and the rows after it hold the entries, and 5004
  // the default. Y is not described here and does not follow X, so it keeps its range up to 1200.
  d.Add(5000, 1);
  d.Add(5004, 300);
  d.Add(5010, 150);
  d.Add(5011, 300);
  d.Add(5012, 600);
  d.Start();
  std::unique_ptr<SDKChoiceBaseC> list(d.xres.GetChoice());
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_TRUE(list->GetRational(2).Same(SDKRatC(600, 1)));
  EXPECT_TRUE(list->GetRationalDefault(0).Same(SDKRatC(300, 1)));
  std::unique_ptr<SDKChoiceBaseC> range(d.yres.GetChoice());
  EXPECT_TRUE(range->IsRange());
  EXPECT_TRUE(range->GetRational(SDK_POS_LAST).Same(SDKRatC(1200, 1)));
  // Grey images take group 1 (here a range again).
  d.bits.SetLong(0, 8);
  std::unique_ptr<SDKChoiceBaseC> grey(d.xres.GetChoice());
  EXPECT_TRUE(grey->IsRange());
  // Any other kind is a fault of the description.
  TagDriverC other;
  // Start stands outside Thrown, so an unknown kind must let the driver start and fail only when
  // the choices are asked for. The delete frees the list in case nothing is thrown.
  other.Add(5000, 3);
  other.Start();
  EXPECT_EQ(Thrown([&] { delete other.xres.GetChoice(); }), VYX_ERR_SOFTWARE);
}

// --- The window --------------------------------------------------------------------------

TEST_F(GeometryTags, PixelTagsWriteThroughTheInchTags) {
  d.Start();
  d.xres.SetRational(0, 100, 1);
  d.width.SetLong(0, 850);
  EXPECT_TRUE(d.widthInch.GetRational(0).Same(SDKRatC(850, 100)));
  EXPECT_EQ(d.width.GetLong(0), 850);
  // At 100 dpi, 150 pixels are 1.5 inches. The page is 8.5 inches wide, so 7 inches, or 700
  // pixels, are left for a width that was 850 before.
  d.xpos.SetLong(0, 150);
  EXPECT_TRUE(d.xposInch.GetRational(0).Same(SDKRatC(3, 2)));
  EXPECT_EQ(d.xpos.GetLong(0), 150);
  EXPECT_EQ(d.width.GetLong(0), 700) << "the width ends at the page's edge";
  // Defaults and saved values are the inch tags'.
  d.xpos.SaveValue();
  // The value 10 only moves the position away, so that the restore has something to undo. It must
  // bring back the 1.5 inches that were saved through the pixel tag.
  d.xpos.SetLong(0, 10);
  d.xpos.RestoreValue();
  EXPECT_EQ(d.xpos.GetLong(0), 150);
  // The default width is what the page leaves to the right of the current position, 8.5 - 1.5 = 7
  // inches, and not the full page width.
  d.width.SetDefault();
  EXPECT_TRUE(d.widthInch.GetRational(0).Same(SDKRatC(7, 1)));
  // The inch tag keeps the saved value. If the pixel tag were saved too, the same window would be
  // stored twice, once in a form that depends on the resolution.
  EXPECT_FALSE(d.xpos.IsSaved());
  EXPECT_FALSE(d.xpos.IsSticky());
  EXPECT_TRUE(d.xposInch.IsSaved());
  EXPECT_EQ(d.xposInch.GetTagId(), 0);
  EXPECT_EQ(d.xposInch.GetHelpId(), 0x100011u);
  EXPECT_EQ(d.length.GetTagId(), 257);
  // Position choices: 0 to the room left by the smallest window.
  d.m_lOffsetStep[0] = 8;
  std::unique_ptr<SDKChoiceBaseC> positions(d.xpos.GetChoice());
  EXPECT_EQ(positions->GetLong(SDK_POS_STEP), 8);
  // The page is 850 pixels wide. The last position is rounded up to the step, 107 x 8 = 856, and
  // not down to 848.
  EXPECT_EQ(positions->GetLong(SDK_POS_LAST), 856);
}

TEST_F(GeometryTags, SizeCapsOnStraightAndTurnedPages) {
  d.Start();
  d.xres.SetRational(0, 300, 1);
  d.m_lMaxImageWidthPixels = 2000;
  d.m_lSizeStep[0] = 8;
  std::unique_ptr<SDKChoiceBaseC> widths(d.width.GetChoice());
  // 8.5 inches at 300 dpi are 2550 pixels, which the step of 8 brings down to 2544 before the cap
  // of 2000 applies.
  EXPECT_EQ(widths->GetLong(SDK_POS_LAST), 2000) << "2544 capped";
  EXPECT_EQ(widths->GetLong(SDK_POS_STEP), 8);
  std::unique_ptr<SDKChoiceBaseC> lengths(d.length.GetChoice());
  // 3300 is 11 inches at 300 dpi. It is no multiple of 8, which shows that entry 0 of the size
  // steps acts on the width only.
  EXPECT_EQ(lengths->GetLong(SDK_POS_LAST), 3300);
  EXPECT_TRUE(Last(d.widthInch).Same(SDKRatC(20, 3))) << "the cap in inches at 300 dpi";
  // A turned page: the cap limits the length.
  d.scan.SetLong(0, 2);
  // The checks below make sense only on a turned page, so the test stops here if the orientation
  // was not accepted.
  ASSERT_EQ(d.scan.GetLong(0), 2);
  std::unique_ptr<SDKChoiceBaseC> turnedWidths(d.width.GetChoice());
  std::unique_ptr<SDKChoiceBaseC> turnedLengths(d.length.GetChoice());
  EXPECT_EQ(turnedLengths->GetLong(SDK_POS_LAST), 2000);
  EXPECT_GT(turnedWidths->GetLong(SDK_POS_LAST), 2000);
  // The same 2000 / 300 = 20/3 inches as before the turn, now on the length. The cap belongs to
  // the scanner's own width and so moves to the other side of the image.
  EXPECT_TRUE(Last(d.lengthInch).Same(SDKRatC(20, 3)));
}

TEST_F(GeometryTags, InchTextsFollowUnits) {
  d.Start();
  d.xres.SetRational(0, 300, 1);
  // 8.5 inches give a different text in each unit: 8.5 x 2.54 = 21.59 cm, 8.5 x 72 = 612 points
  // and 8.5 x 300 = 2550 pixels.
  d.widthInch.SetRational(0, 17, 2);
  struct Case {
    int32_t unit;
    const char* text;
  } cases[] = {{1, "8 1/2\""}, {2, "21.59cm"}, {3, "612pt"}, {0, "2550"}};
  for (const Case& c : cases) {
    d.units.SetLong(0, c.unit);
    EXPECT_STREQ(d.widthInch.GetValueText(0, 0), c.text) << c.unit;
  }
  // The loop above ends with Units 0, and this comparison relies on that.
  const std::string inchText = d.widthInch.GetValueText(0, 0);
  EXPECT_EQ(inchText, d.width.GetValueText(0, 0)) << "Units 0 shows the pixel text";
  EXPECT_FALSE(d.snap.IsApplicable()) << "no snapping in pixels";
  struct Parse {
    int32_t unit;
    const char* text;
    SDKRatC inches;
  } parses[] = {{1, "2", {2, 1}},      {2, "2.54", {1, 1}}, {3, "72", {1, 1}},     {0, "600", {2, 1}},
                {0, "3in", {3, 1}},    {1, "5.08cm", {2, 1}}, {3, "1 1/2\"", {3, 2}}};
  for (const Parse& p : parses) {
    d.units.SetLong(0, p.unit);
    // A bare number is read in the current unit, so "600" in pixels at 300 dpi is 2 inches. A unit
    // written in the text wins over Units: "5.08cm" is 2 inches even while Units is set to inches.
    d.widthInch.SetValueText(p.text, 0);
    EXPECT_TRUE(d.widthInch.GetRational(0).Same(p.inches)) << p.unit << " " << p.text;
  }
  d.units.SetLong(0, 1);
  EXPECT_TRUE(d.snap.IsApplicable());
  EXPECT_FALSE(d.snap.IsDisabled());
}

// --- Paper sizes ---------------------------------------------------------------------------

TEST_F(GeometryTags, PageSizeDimensionsAndTheCustomSize) {
  SDKTestRatTagC customWidth(&d, "CustomPageSizeWidthInch", 0), customLength(&d, "CustomPageSizeLengthInch", 0);
  d.Start();
  EXPECT_EQ(d.pageSize.GetCustomPosition(), 2);
  EXPECT_STREQ(d.pageSize.GetAscii(), "Letter");
  SDKRatC w, l;
  d.pageSize.GetDimensions(&w, &l, false);
  EXPECT_TRUE(w.Same(SDKRatC(17, 2)));
  EXPECT_TRUE(l.Same(SDKRatC(11, 1)));
  d.scan.SetLong(0, 2);
  d.pageSize.GetDimensions(&w, &l, false);
  EXPECT_TRUE(w.Same(SDKRatC(11, 1))) << "a quarter turn of the scan";
  EXPECT_TRUE(l.Same(SDKRatC(17, 2)));
  // With true the size follows the data orientation instead of the scan orientation, which is
  // still 2 here. The length may be left out by passing null.
  d.pageSize.GetDimensions(&w, nullptr, true);
  EXPECT_TRUE(w.Same(SDKRatC(17, 2))) << "the data orientation is 1";
  // A custom size with a six-digit denominator comes back halved.
  d.m_pCustomPageSizeWidthInchTag = &customWidth;
  d.m_pCustomPageSizeLengthInchTag = &customLength;
  // The fraction is already in lowest terms, so the denominator can only shrink by giving up
  // precision.
  customWidth.UserSetRational(0, 8500001, 1000000);
  customLength.UserSetRational(0, 11, 1);
  // The name is matched without regard to case.
  d.pageSize.SetAscii("custom");
  EXPECT_TRUE(d.pageSize.IsCustom());
  d.scan.SetLong(0, 1);
  d.pageSize.SetAscii("Custom");
  d.pageSize.GetDimensions(&w, &l, false);
  // Halving 1000000 seven times gives about 7812, the first value below 10000. The numerator
  // shrinks alongside to about 66406, and 66406 / 7812 is about 8.5005, hence the tolerance of
  // 0.001.
  EXPECT_LT(w.den, 10000);
  EXPECT_GE(w.den, 1000);
  EXPECT_NEAR(w.AsDouble(), 8.5, 0.001);
  EXPECT_TRUE(l.Same(SDKRatC(11, 1)));
  // A page size change resets the window.
  d.xposInch.SetRational(0, 1, 1);
  d.pageSize.SetAscii("Legal");
  EXPECT_TRUE(d.xposInch.GetRational(0).Same(SDKRatC(0, 1)));
  EXPECT_TRUE(d.lengthInch.GetRational(0).Same(SDKRatC(14, 1)));
  EXPECT_FALSE(d.pageSize.IsCustom());
}

TEST_F(GeometryTags, DefaultPageSizeKeepsItsSetting) {
  GeomNamed<SDKTagDefaultPageSizeC> defaultSize(&d, "DefaultPageSize");
  d.Start();
  char section[81];
  // The setting is kept in a section named after the module, so the test reads it back under that
  // same name.
  SDKGetModuleBaseName(section, sizeof section);
  defaultSize.SetAscii("Legal");
  char stored[64] = {};
  SDKGetSettingString(section, "DefaultPageSize", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "Legal");
  std::unique_ptr<SDKChoiceBaseC> c(defaultSize.GetChoice());
  EXPECT_STREQ(c->GetAsciiDefault(), "Legal") << "read back as the default";
  EXPECT_STREQ(d.m_PageSizeDefault.GetText(), "Legal");
  // One more than the three sizes of the page list, Letter, Legal and Custom.
  EXPECT_EQ(c->GetCount(), 4);
  EXPECT_FALSE(defaultSize.IsSaved());
  // Without a selected device nothing is written.
  d.m_lModelSection = -1;
  // The choice of Letter must not reach the settings, so the Legal stored earlier is still there.
  defaultSize.SetAscii("Letter");
  SDKGetSettingString(section, "DefaultPageSize", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "Legal");
}

TEST_F(GeometryTags, DefaultPageSizeFollowsTheSelectedScanner) {
  GeomNamed<SDKTagConfig_1C> config(&d, "Config_1");
  GeomNamed<SDKTagDefaultPageSizeC> defaultSize(&d, "DefaultPageSize");
  // Section 0 (no device found) describes other pages.
  d.Add(SDK_PROP_SECTION, 0);
  // This row follows the row of section 0 and so belongs to that section, not to section 150.
  d.Add(SDKTextProperty(3001), reinterpret_cast<intptr_t>("Tabloid,11in,17in"));
  d.Start();
  // The mark makes the configuration list be built again, so that the next GetChoice works with
  // the device that Match reports now.
  config.MarkForRebuild();
  {
    std::unique_ptr<SDKChoiceBaseC> c(defaultSize.GetChoice());
    EXPECT_EQ(d.m_lModelSection, 150) << "the entry \"Model A on n/a\"";
    EXPECT_STREQ(c->GetAscii(0), "Letter");
  }
  // No device: the entry of section 0 is selected and the list rebuilt.
  d.matches = false;
  config.MarkForRebuild();
  {
    std::unique_ptr<SDKChoiceBaseC> c(defaultSize.GetChoice());
    EXPECT_EQ(d.m_lModelSection, 0);
    // Again one more than the page list, which holds only Tabloid in section 0. Were the list not
    // rebuilt, the pages of section 150 would still show.
    ASSERT_EQ(c->GetCount(), 2);
    EXPECT_STREQ(c->GetAscii(0), "Tabloid");
  }
}

// --- Orientations -----------------------------------------------------------------------------

TEST_F(GeometryTags, OrientationEdgeCases) {
  d.Start();
  // Rotation flag clear: the data orientation moves the scan orientation.
  d.m_bRotationSupported = 0;
  d.data.SetLong(0, 2);
  EXPECT_EQ(d.scan.GetLong(0), 2);
  EXPECT_EQ(d.data.GetLong(0), 2);
  EXPECT_EQ(d.feed.GetLong(0), 1);
  EXPECT_FALSE(d.feed.IsApplicable());
  // Rotation flag set.
  d.m_bRotationSupported = 1;
  d.scan.SetLong(0, 1);
  d.data.SetLong(0, 2);
  // With the flag set, the feed is the turn from scan to data: (data - scan) modulo 4, plus 1.
  // Scan 1 and data 2 give 2.
  EXPECT_EQ(d.feed.GetLong(0), 2);
  EXPECT_STREQ(d.feed.GetValueText(0, 0), "Left edge first");
  d.feed.SetLong(0, 3);
  // Setting the feed keeps the data orientation and moves the scan: with data 2, a feed of 3 needs
  // scan 4, as (2 - 4) modulo 4 is 2, plus 1 is 3.
  EXPECT_EQ(d.scan.GetLong(0), 4);
  // Values above 4 stand for a landscape page with the feed 4 lower. So 6 means page 2 with feed
  // 2, which leads to data 2 and scan 1.
  d.total.SetLong(0, 6);
  EXPECT_EQ(d.page.GetLong(0), 2);
  EXPECT_EQ(d.data.GetLong(0), 2);
  EXPECT_EQ(d.scan.GetLong(0), 1);
  EXPECT_EQ(d.feed.GetLong(0), 2);
  EXPECT_EQ(d.total.GetLong(0), 6);
  // The feed choices come in the order 1, 2, 4, 3 whatever the data.
  for (int32_t data : {1, 2}) {
    d.data.SetLong(0, data);
    EXPECT_EQ(Longs(d.feed), (std::vector<int32_t>{1, 2, 4, 3})) << data;
  }
  // Every change of the base tags resets the window.
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.scan), static_cast<SDKTagBaseC*>(&d.data)}) {
    // The position is moved off 0 in each pass, as the reset by the first tag would otherwise hide
    // a missing reset by the second.
    d.xposInch.SetRational(0, 1, 1);
    tag->SetLong(0, 1);
    EXPECT_TRUE(d.xposInch.GetRational(0).Same(SDKRatC(0, 1))) << tag->GetName();
  }
}

TEST_F(GeometryTags, SmallGrayLimitsTheTurns) {
  d.Start();
  d.samples.SetLong(0, 1);
  for (int32_t depth : {2, 3}) {
    d.bits.SetLong(0, depth);
    // At these depths the image cannot be turned after the scan, so data and scan orientation must
    // agree and the feed stays at 1. Total 5 remains because it turns both together, which needs a
    // page whose length fits across the scanner.
    EXPECT_EQ(Longs(d.feed), std::vector<int32_t>{1}) << depth;
    EXPECT_EQ(Longs(d.total), (std::vector<int32_t>{1, 5})) << depth << ": a long page";
    EXPECT_EQ(Longs(d.data), std::vector<int32_t>{d.scan.GetLong(0)});
  }
  d.pageSize.SetAscii("Legal");  // 14 inches do not fit 12.6 across
  // The bits are still 3 from the loop. The limit of 12.6 is 12 inches plus 5 percent: the 11
  // inches of Letter fit it, the 14 of Legal do not, so total 5 drops out.
  EXPECT_EQ(Longs(d.total), std::vector<int32_t>{1});
  d.bits.SetLong(0, 8);
  // At 8 bits the image can be turned again, but Legal still does not fit across. What stays are
  // the values with scan 1 or 3: totals 1 and 6 use scan 1, totals 3 and 8 use scan 3.
  EXPECT_EQ(Longs(d.total), (std::vector<int32_t>{1, 3, 6, 8}));
  EXPECT_EQ(Longs(d.scan), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Longs(d.page), (std::vector<int32_t>{1, 2}));
  d.m_bRotationSupported = 0;
  // Without rotation the page orientation could change only by turning the scan, which Legal does
  // not allow, so one choice is left for each.
  EXPECT_EQ(Longs(d.scan), std::vector<int32_t>{1});
  EXPECT_EQ(Longs(d.page), std::vector<int32_t>{1});
}

// Feed and total orientation over every pair of scan and data orientation,
// on a long page, with the rotation flag set and clear. The values are read
// through the choices: with the flag the data offers 1 and 2; without it
// setting the data sets the scan, which offers 1 and 2.
TEST_F(GeometryTags, FeedAndTotalForEveryPair) {
  d.Start();
  struct Case {
    int rotation, scan, data, feed, total;
  } cases[] = {
      {1, 1, 1, 1, 1}, {1, 1, 2, 2, 6}, {1, 1, 3, 1, 1}, {1, 1, 4, 1, 1}, {1, 2, 1, 4, 4}, {1, 2, 2, 1, 5},
      {1, 2, 3, 4, 4}, {1, 2, 4, 4, 4}, {1, 3, 1, 3, 3}, {1, 3, 2, 4, 8}, {1, 3, 3, 3, 3}, {1, 3, 4, 3, 3},
      {1, 4, 1, 2, 2}, {1, 4, 2, 3, 7}, {1, 4, 3, 2, 2}, {1, 4, 4, 2, 2}, {0, 1, 1, 1, 1}, {0, 1, 2, 1, 5},
      {0, 1, 3, 1, 1}, {0, 1, 4, 1, 1}, {0, 2, 1, 1, 1}, {0, 2, 2, 1, 5}, {0, 2, 3, 1, 1}, {0, 2, 4, 1, 1},
      {0, 3, 1, 1, 1}, {0, 3, 2, 1, 5}, {0, 3, 3, 1, 1}, {0, 3, 4, 1, 1}, {0, 4, 1, 1, 1}, {0, 4, 2, 1, 5},
      {0, 4, 3, 1, 1}, {0, 4, 4, 1, 1},
  };
  for (const Case& c : cases) {
    d.m_bRotationSupported = static_cast<uint8_t>(c.rotation);
    // Both values are put in directly, because setting them through the tags' rules could move the
    // other one and the pair would not be the one in the table.
    d.scan.UserSetLong(0, c.scan);
    d.data.UserSetLong(0, c.data);
    // Feed is (data - scan) modulo 4, plus 1, where a data value of 3 or 4 is not offered and
    // reads as 1. Scan 4 with data 3 gives (1 - 4) modulo 4 = 1, so feed 2. With the flag clear it
    // stays 1.
    EXPECT_EQ(d.feed.GetLong(0), c.feed) << c.rotation << " " << c.scan << " " << c.data;
    // Total is the feed, plus 4 when the data orientation is 2: scan 3 and data 2 give feed 4 and
    // total 8.
    EXPECT_EQ(d.total.GetLong(0), c.total) << c.rotation << " " << c.scan << " " << c.data;
    const std::vector<int32_t> feeds = c.rotation ? std::vector<int32_t>{1, 2, 4, 3} : std::vector<int32_t>{1};
    const std::vector<int32_t> totals =
        c.rotation ? std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8} : std::vector<int32_t>{1, 5};
    EXPECT_EQ(Longs(d.feed), feeds);
    EXPECT_EQ(Longs(d.total), totals);
  }
}

TEST_F(GeometryTags, OrientationTexts) {
  d.Start();
  const char* turns[] = {"Portrait", "Landscape", "180-Degrees", "270-Degrees"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(d.scan.GetChoiceText(i, 0), turns[i]);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_STREQ(d.data.GetChoiceText(i, 0), turns[i]);
    EXPECT_STREQ(d.page.GetChoiceText(i, 0), turns[i]);
  }
  // These follow the positions in the choice list, not the values. The list runs 1, 2, 4, 3, so
  // the third text belongs to value 4 and the last to value 3.
  const char* edges[] = {"Top edge first", "Left edge first", "Right edge first", "Bottom edge first"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(d.feed.GetChoiceText(i, 0), edges[i]);
  d.scan.SetLong(0, 3);
  EXPECT_STREQ(d.scan.GetValueText(0, 0), "180-Degrees");
  EXPECT_STREQ(d.total.GetValueText(0, 0), "3") << "TotalOrientation shows numbers";
  // These three are worked out from scan and data orientation. Saving them as well could bring
  // back values that contradict the base tags.
  EXPECT_FALSE(d.page.IsSaved());
  EXPECT_FALSE(d.feed.IsSaved());
  EXPECT_FALSE(d.total.IsSaved());
  EXPECT_TRUE(d.scan.IsSaved());
  EXPECT_EQ(d.scan.GetTagId(), 275);
  EXPECT_EQ(d.data.GetTagId(), 276);
}

}  // namespace
