// The digital-stamp graphics (the folder scan and the manager's list) and
// the stamp tags' own answers, on the started driver of the tag fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drvcore/tokens.h"
#include "stamppng.h"
#include "tagfixture.h"
#include "win32/folders.h"
#include "win32/path.h"
#include "win32/registry.h"
#include "win32/time.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the stamp tests: each test gets the driver with the stamp capability on, and helpers
// that make real PNG files on disk, read the graphics manager and the tags' choice sets as plain
// strings, and turn a thrown int code into a value. Files are made before the manager or a choice
// set reads the folder, and a manager that already holds a list needs Reload to see later ones.
class StampTags : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // Comes after the base set-up, which prepares the driver this changes. A test may switch the
    // capability again, as the offset range test does.
    SetCapability(SDKCap::kStamp, true);
  }
  // The user's stamps folder (host form), made.
  std::string StampsFolder() {
    // The folder is worked out anew on each call, so a test that moves VYX_ROOT must do so before
    // calling this. Callers add the '/' before a file name themselves, unlike with Folder().
    const std::string folder = win32::hostPath(StampGraphicsFolder());
    fs::create_directories(folder);
    return folder;
  }
  // A folder of the test's own (host form, ending with '/').
  std::string Folder(const std::string& name) {
    const std::string folder = m_Root + "/" + name + "/";
    fs::create_directories(folder);
    return folder;
  }
  // Returns void because ASSERT_TRUE needs it. A failed write ends only this helper; the calling
  // test is marked failed but runs on.
  static void Png(const std::string& path, int32_t width = 4, int32_t length = 3, int32_t channels = 1) {
    ASSERT_TRUE(WritePng(path, PatternPicture(width, length, channels))) << path;
  }
  // Reads by index, so the result keeps the manager's order and its duplicates, which a lookup by
  // name would hide.
  static std::vector<std::string> Names(const StampGraphicManager& graphics) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < graphics.GetCount(); ++i) names.push_back(graphics.GetAt(i)->GetFileName());
    return names;
  }
  // Only reads the set; the caller keeps ownership, usually through a ChoiceSetOwner.
  std::vector<std::string> ChoiceTexts(SDKChoiceBaseC* set) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.emplace_back(set->GetAscii(i));
    return texts;
  }
  std::string ValueText(SDKTagBaseC& tag) { return tag.GetValueText(0, 0); }
  // Returns the int that f throws, or 0 when it throws nothing, so a thrown 0 would look like
  // success. An exception of another type passes through and fails the test.
  static int32_t Thrown(const std::function<void()>& f) {
    try {
      f();
    } catch (int code) {
      return code;
    }
    return 0;
  }
};

// --- The folder and the manager ------------------------------------------------------------

TEST_F(StampTags, FolderScanStopsAtTheCountLimitAndSkipsDotNames) {
  const std::string folder = Folder("many");
  // 300 visible pictures against a limit of 255, so the cut must take effect. The dot file and the
  // text file are there to be skipped.
  for (int i = 0; i < 300; ++i) Png(folder + "g" + std::to_string(i) + ".png");
  Png(folder + ".hidden.png");
  std::ofstream(folder + "notes.txt") << "not a picture";
  StampGraphicManager graphics(255);
  graphics.Load(folder);
  // Which 255 files survive depends on the order in which the scan meets them, so the test checks
  // the count and the form of the names, not particular files.
  EXPECT_EQ(graphics.GetCount(), 255);
  EXPECT_EQ(graphics.GetFolder(), folder);
  for (const std::string& name : Names(graphics)) {
    EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(fs::path(name).extension(), ".png") << name;
  }

  // Without the limit's cut: every PNG but the one whose name begins with '.'.
  StampGraphicManager all(1000);
  all.Load(folder);
  EXPECT_EQ(all.GetCount(), 300);
  EXPECT_FALSE(all.Find(".hidden.png"));
  EXPECT_TRUE(all.Find("g299.png"));

  // The scan itself: a limit of 0 still looks at the first match.
  std::vector<std::string> names;
  // The pattern matches 111 files (g1, g10 to g19, g100 to g199), yet one name comes back: the
  // limit is applied only after a match has been taken.
  ListFolderFiles((folder + "g1*.png").c_str(), names, 0);
  EXPECT_EQ(names.size(), 1u);
  names.clear();
  ListFolderFiles((folder + "none*.png").c_str(), names, 10);
  EXPECT_TRUE(names.empty());
}

TEST_F(StampTags, ManagerListAndMap) {
  StampGraphicManager graphics(255);
  EXPECT_TRUE(graphics.IsEmpty());
  EXPECT_FALSE(graphics.Find("seal.png"));
  EXPECT_FALSE(graphics.Find(""));
  graphics.Add("seal.png");
  graphics.Add("logo.png");
  graphics.Add("seal.png");
  EXPECT_FALSE(graphics.IsEmpty());
  ASSERT_EQ(graphics.GetCount(), 3);
  EXPECT_EQ(Names(graphics), (std::vector<std::string>{"seal.png", "logo.png", "seal.png"}));
  // The map keeps the later of two of the same name; the list keeps both.
  EXPECT_EQ(graphics.Find("seal.png"), graphics.GetAt(2));
  // Adding a name twice makes two separate graphics, so the entries at 0 and 2 differ although
  // their names are equal.
  EXPECT_NE(graphics.GetAt(0), graphics.GetAt(2));
  // An index outside 0 to count - 1 gives an empty pointer, on either side of the list.
  EXPECT_FALSE(graphics.GetAt(-1));
  EXPECT_FALSE(graphics.GetAt(3));
  EXPECT_FALSE(graphics.Find("stamp.png"));
  EXPECT_EQ(graphics.GetAt(1)->GetPage(), 0);
}

TEST_F(StampTags, ReloadListsAFileAddedSinceAndFileExistsOpensIt) {
  const std::string folder = Folder("reload");
  Png(folder + "a.png");
  StampGraphicManager graphics(255);
  graphics.Load(folder);
  ASSERT_EQ(Names(graphics), std::vector<std::string>{"a.png"});
  // Holds its own reference to the graphic, so that the object can be compared with its successor
  // after the reload.
  StampGraphicPtr kept = graphics.GetAt(0);
  Png(folder + "b.png");
  // A folder with a picture's name: the scan goes by name and lists it, while FileExists below
  // refuses it because it is not a file.
  fs::create_directories(folder + "folder.png");
  graphics.Reload();
  std::vector<std::string> names = Names(graphics);
  // Sorted before comparing, since the order of a folder scan is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "folder.png"}));
  // A graphic fetched before lives on, no longer in the manager.
  EXPECT_EQ(kept->GetFileName(), "a.png");
  // Reload builds new objects even for files that were listed before, so pointers fetched earlier
  // no longer match what Find returns.
  EXPECT_NE(graphics.Find("a.png"), kept);

  EXPECT_TRUE(graphics.FileExists("b.png"));
  EXPECT_FALSE(graphics.FileExists("c.png"));
  EXPECT_FALSE(graphics.FileExists("folder.png"));
  // No reload follows the removal: b.png is still in the list, and FileExists must answer from the
  // disk.
  fs::remove(folder + "b.png");
  EXPECT_FALSE(graphics.FileExists("b.png"));
}

TEST_F(StampTags, AFolderWithNonAsciiCharactersIsFound) {
  const std::string folder = Folder("Stämpel Ω");
  Png(folder + "siegel.png");
  StampGraphicManager graphics(255);
  graphics.Load(folder);
  EXPECT_EQ(Names(graphics), std::vector<std::string>{"siegel.png"});
  EXPECT_TRUE(graphics.FileExists("siegel.png"));
}

// --- StampGraphicFilename --------------------------------------------------------------

TEST_F(StampTags, GraphicChoiceLoadsTheStampsFolder) {
  const std::string folder = StampsFolder();
  EXPECT_NE(folder.find("/appdata/local/wmq_varnu/wmq_t6100/profiles/stamps"), std::string::npos) << folder;
  {
    // An empty folder: one empty choice, "<none>".
    ChoiceSetOwner set(d.m_StampGraphicFilename.OwnChoice());
    EXPECT_EQ(ChoiceTexts(set.get()), std::vector<std::string>{""});
    EXPECT_STREQ(d.m_StampGraphicFilename.GetChoiceText(0, 0), "<none>");
    EXPECT_FALSE(d.HasStampGraphics());
  }
  Png(folder + "/seal.png");
  Png(folder + "/logo.png");
  // The two new files show up without a Reload: a load that found nothing does not count as the
  // one-time load, whereas the list of two found here is kept.
  ChoiceSetOwner set(d.m_StampGraphicFilename.OwnChoice());
  std::vector<std::string> texts = ChoiceTexts(set.get());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(d.m_pStampGraphics->GetCount(), 2);
  EXPECT_TRUE(d.HasStampGraphics());
  for (int32_t i = 0; i < 2; ++i) {
    // Choice i and the manager's graphic i must be the same file, so this is compared before the
    // texts are sorted.
    EXPECT_EQ(texts[i], d.m_pStampGraphics->GetAt(i)->GetFileName());
    EXPECT_EQ(d.m_StampGraphicFilename.GetChoiceText(i, 0), texts[i]);
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"logo.png", "seal.png"}));
  // Outside the list: the empty text.
  EXPECT_STREQ(d.m_StampGraphicFilename.GetChoiceText(2, 0), "");
  EXPECT_STREQ(d.m_StampGraphicFilename.GetChoiceText(-1, 0), "");

  // The list is loaded once: a file added later shows after a reload.
  Png(folder + "/mark.png");
  set.reset(d.m_StampGraphicFilename.OwnChoice());
  EXPECT_EQ(set->GetCount(), 2);
  d.m_pStampGraphics->Reload();
  set.reset(d.m_StampGraphicFilename.OwnChoice());
  EXPECT_EQ(set->GetCount(), 3);
  EXPECT_EQ(d.m_pStampGraphics->GetCount(), 3);
}

TEST_F(StampTags, StampsFolderUnderANonAsciiRoot) {
  const std::string root = m_Root + "/Wurzel ä";
  fs::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  const std::string folder = StampsFolder();
  // rfind at position 0 tests for a prefix. It is asserted because the picture would otherwise be
  // written outside the new root.
  ASSERT_EQ(folder.rfind(root, 0), 0u) << folder;
  Png(folder + "/ä.png");
  ChoiceSetOwner set(d.m_StampGraphicFilename.OwnChoice());
  EXPECT_EQ(ChoiceTexts(set.get()), std::vector<std::string>{"ä.png"});
}

// --- Offsets and thickness -----------------------------------------------------------------

TEST_F(StampTags, OffsetRangeFollowsThePageWidthAndOrientation) {
  d.m_PageSize = "Letter - 8.5 x 11 in";
  ASSERT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
  struct Case {
    int32_t orientation;
    bool stamp;
    int32_t least, most;
  };
  // In dots of 1/1200 inch, the upper end is the page width less 600: upright 8.5 x 1200 - 600 =
  // 9600, and for orientation 2 the 11 inch side gives 13200 - 600 = 12600. The lower end is 10
  // with the stamp capability and 0 without it.
  for (const Case& c : {Case{1, true, 10, 9600}, Case{2, true, 10, 12600}, Case{1, false, 0, 9600}}) {
    SCOPED_TRACE(c.orientation);
    SetCapability(SDKCap::kStamp, c.stamp);
    d.m_ScanOrientation = c.orientation;
    ASSERT_EQ(d.m_ScanOrientation.GetValue(), c.orientation);
    ChoiceSetOwner set(d.m_DigitalStampXOffsetPixel.OwnChoice());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetLong(0), c.least);
    EXPECT_EQ(set->GetLong(SDK_POS_LAST), c.most);
    // The default stays 0 even where the range starts at 10.
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

TEST_F(StampTags, OffsetTextsInTheUsersUnit) {
  d.m_PageSize = "Letter - 8.5 x 11 in";
  d.m_ScanOrientation = 1;
  d.m_Units = 1;
  // The inch tag keeps its value in the pixel tag: the typed 1.5 inches arrive there as 1.5 x 1200
  // = 1800 dots.
  d.m_DigitalStampXOffsetInch.SetValueTextAt(0, "1.5", 0);
  EXPECT_EQ(d.m_DigitalStampXOffsetPixel.GetValue(), 1800);
  const SDKRatC inches = d.m_DigitalStampXOffsetInch.GetValue();
  // Compares the fraction with 1800/1200 by cross-multiplying, so it need not be in lowest terms;
  // 64 bits keep the products from overflowing.
  EXPECT_EQ(int64_t{inches.num} * 1200, int64_t{inches.den} * 1800) << inches.num << "/" << inches.den;
  EXPECT_EQ(ValueText(d.m_DigitalStampXOffsetInch), "1.5 in");

  struct Case {
    int32_t units;
    const char* typed;
    int32_t dots;
    const char* shown;
  };
  // "2 cm" typed while the unit is inches: the unit word switches to
  // centimetres (2 / 2.54 inches is 944.88 dots).
  for (const Case& c : {Case{0, "600", 600, "600 pix"}, Case{2, "2.54", 1200, "2.54 cm"}, Case{1, "3/4", 900, "0.75 in"},
                        Case{1, "2 cm", 944, "2 cm"}, Case{2, "1 1/2", 708, "1.5 cm"}}) {
    SCOPED_TRACE(c.typed);
    d.m_Units = c.units;
    d.m_DigitalStampXOffsetInch.SetValueTextAt(0, c.typed, 0);
    EXPECT_EQ(d.m_DigitalStampXOffsetPixel.GetValue(), c.dots);
    EXPECT_NEAR(d.m_DigitalStampXOffsetInch.GetValue().AsDouble(), c.dots / 1200.0, 1e-6);
    EXPECT_EQ(ValueText(d.m_DigitalStampXOffsetInch), c.shown);
  }

  // A text without a number: -4501, nothing set. (Units answers only 0 to
  // 2: its choices hold any other value to its default.)
  d.m_Units = 1;
  EXPECT_EQ(Thrown([&] { d.m_DigitalStampXOffsetInch.SetValueTextAt(0, "wide", 0); }), -4501);
  // 708 is what the last case of the loop left behind, so the refused text changed nothing.
  EXPECT_EQ(d.m_DigitalStampXOffsetPixel.GetValue(), 708);
}

// The fixture closes the translations after the test.
TEST_F(StampTags, TextsAreLookedUpInTheLocalisation) {
  // The format strings themselves are the lookup keys. "%0.3g cm" is left out, so centimetres stay
  // as they are below, and "180" is put in to show that the orientation's texts are not looked up.
  ASSERT_EQ(SetTranslations({{"%0.3g in", "%0.3g Zoll"}, {"%g pix", "%g Punkte"}, {"Back", "Rückseite"},
                             {"180", "hundertachtzig"}, {"unknown value", "unbekannt"}}),
            0);
  d.m_DigitalStampXOffsetPixel = 1800;
  d.m_Units = 1;
  EXPECT_EQ(ValueText(d.m_DigitalStampXOffsetInch), "1.5 Zoll");
  d.m_Units = 0;
  EXPECT_EQ(ValueText(d.m_DigitalStampXOffsetInch), "1800 Punkte");
  d.m_Units = 2;
  EXPECT_EQ(ValueText(d.m_DigitalStampXOffsetInch), "3.81 cm");
  // The choice texts: the layout's localised, the orientation's as they are.
  EXPECT_STREQ(SDK_DRIVERC::StampLayoutSideC::kChoiceTexts.Text(1, &d), "Rückseite");
  EXPECT_STREQ(SDK_DRIVERC::StampLayoutSideC::kChoiceTexts.Text(7, &d), "unbekannt");
  EXPECT_STREQ(SDK_DRIVERC::StampOrientationC::kChoiceTexts.Text(3, &d), "180");
  EXPECT_STREQ(SDK_DRIVERC::StampOrientationC::kChoiceTexts.Text(5, &d), "unknown value");
}

TEST_F(StampTags, BorderThicknessTexts) {
  d.m_StampBorder = 1;
  struct Shown {
    int32_t units, value;
    const char* text;
  };
  // The value counts hundredths of an inch: 10 is 0.10 inch, which is 0.254 cm, shown with two
  // decimals as 0.25, or 120 dots at 1200 to the inch.
  for (const Shown& c : {Shown{2, 10, "0.25 cm"}, Shown{0, 10, "120.00 pix"}, Shown{1, 10, "0.10 in"},
                         Shown{1, 25, "0.25 in"}}) {
    d.m_Units = c.units;
    d.m_StampBorderThickness = c.value;
    ASSERT_EQ(d.m_StampBorderThickness.GetValue(), c.value);
    EXPECT_EQ(ValueText(d.m_StampBorderThickness), c.text);
  }
  // A choice's text is the text of the choice's value.
  d.m_Units = 1;
  EXPECT_STREQ(d.m_StampBorderThickness.GetChoiceText(0, 0), "0.00 in");
  EXPECT_STREQ(d.m_StampBorderThickness.GetChoiceText(7, 0), "0.07 in");

  struct Typed {
    int32_t units;
    const char* text;
    int32_t value;
  };
  // Inches are cut, dots and centimetres are rounded: 0.029 inch is 2.9 hundredths and gives 2,
  // while 66 dots are 5.5 and give 6, and 0.3 cm is 11.8 and gives 12.
  for (const Typed& c : {Typed{1, "0.029", 2}, Typed{1, "0.2", 20}, Typed{0, "60", 5}, Typed{0, "66", 6},
                         Typed{2, "0.254", 10}, Typed{2, "0.3", 12}}) {
    SCOPED_TRACE(c.text);
    // Cleared for each case, so that a text that sets nothing cannot pass on the value of the case
    // before.
    d.m_StampBorderThickness = 0;
    d.m_Units = c.units;
    d.m_StampBorderThickness.SetValueTextAt(0, c.text, 0);
    EXPECT_EQ(d.m_StampBorderThickness.GetValue(), c.value);
  }

  // A text without a number in dots or centimetres: -4501, nothing set.
  d.m_Units = 2;
  EXPECT_EQ(Thrown([&] { d.m_StampBorderThickness.SetValueTextAt(0, "thick", 0); }), -4501);
  // 12 is left from the last typed case, 0.3 cm.
  EXPECT_EQ(d.m_StampBorderThickness.GetValue(), 12);
}

TEST_F(StampTags, ChoiceTexts) {
  d.m_StampGraphic = 1;
  struct Case {
    SDKTagBaseC* tag;
    std::vector<std::string> texts;
  };
  for (const Case& c : {Case{&d.m_StampOrientation, {"0", "90", "180", "270"}},
                        Case{&d.m_StampLayoutSide, {"Front", "Back", "Both"}},
                        Case{&d.m_StampGraphicAlignment, {"Left of text", "Right of text"}}}) {
    SCOPED_TRACE(c.tag->GetName());
    std::vector<std::string> texts;
    ChoiceSetOwner set(c.tag->GetChoice());
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.emplace_back(c.tag->GetChoiceText(i, 0));
    EXPECT_EQ(texts, c.texts);
  }
  // The texts by value: the orientation's 3 reads "180", a value beyond
  // the list "unknown value" (as it is), the layout's localised.
  EXPECT_STREQ(SDK_DRIVERC::StampOrientationC::kChoiceTexts.Text(3, &d), "180");
  EXPECT_STREQ(SDK_DRIVERC::StampOrientationC::kChoiceTexts.Text(5, &d), "unknown value");
  EXPECT_STREQ(SDK_DRIVERC::StampLayoutSideC::kChoiceTexts.Text(3, &d), "unknown value");
  // The alignment has values 0 and 1 only; beyond them its text is empty, not "unknown value" as
  // for the other two.
  EXPECT_STREQ(SDK_DRIVERC::StampGraphicAlignmentC::kChoiceTexts.Text(2, &d), "");
}

// --- Specific date and time ---------------------------------------------------------------

TEST_F(StampTags, SpecificDateAndTimeDefaultToTheLocalTime) {
  // The casts give the list a single element type, so one loop can serve both tags.
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.m_StampSpecificDate), static_cast<SDKTagBaseC*>(&d.m_StampSpecificTime)}) {
    SCOPED_TRACE(tag->GetName());
    SYSTEMTIME before{}, after{}, read{};
    GetLocalTime(&before);
    // The default is taken between two readings of the clock, so the value must lie between them
    // however slowly the test runs.
    tag->SetDefaultOne();
    GetLocalTime(&after);
    const char* text = tag->GetAscii();
    DateTimeFromText(text, read);
    // Parsing the text and writing it again must give the same text, which shows that the parser
    // understood all of it.
    EXPECT_EQ(DateTimeToText(read), text);
    EXPECT_LE(DateTimeToTimeValue(before), DateTimeToTimeValue(read));
    EXPECT_LE(DateTimeToTimeValue(read), DateTimeToTimeValue(after));
    // If midnight passes between the two readings, either weekday may be right, so the value is
    // then compared with itself and the check passes.
    EXPECT_EQ(read.wDayOfWeek, before.wDayOfWeek == after.wDayOfWeek ? before.wDayOfWeek : read.wDayOfWeek);
  }
}

}  // namespace
