// The tags of drvfilters at work in a driver object of the test program: the
// construction, the gate in front of every tag (choices, checks, the bypass
// flag), and the rules of the filter tags (the two whose setting opens the
// filter-list dialog: dialogs_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue_file.h"
#include "fixture.h"
#include "sdklib/choice.h"
#include "win32/ui/user.h"

namespace {

// The text of a quoted cell of the catalogue (\" an inch sign).
std::string Unquoted(const std::string& cell) {
  std::string text;
  for (size_t i = 1; i + 1 < cell.size(); ++i) {
    if (cell[i] == '\\') ++i;
    text += cell[i];
  }
  return text;
}

TEST(DrvfiltersConstruction, TheTagTableHoldsTheCatalogueUnnumbered) {
  std::unique_ptr<SDKDriverBaseC> driver(CreateDriverObject());
  ASSERT_NE(dynamic_cast<SDK_DRIVERC*>(driver.get()), nullptr);
  const auto& rows = Catalogue().tags;
  ASSERT_EQ(driver->GetTagCount(), 121);
  for (int32_t i = 0; i < 121; ++i) {
    EXPECT_STREQ(driver->GetTagEntry(i).tag->GetName(), rows[static_cast<size_t>(i)].name.c_str()) << i;
    EXPECT_EQ(driver->GetTagEntry(i).id, 0) << i;
  }
  auto* d = static_cast<SDK_DRIVERC*>(driver.get());
  EXPECT_TRUE(d->m_MainFileName.empty());
  EXPECT_TRUE(d->m_WorkFileName.empty());
  EXPECT_TRUE(d->m_FiltersSelected.GetOrder().empty());
}

using DrvfiltersTags = FilterDriverTest;

// Every tag of the driver's own, after the start: the default its choices
// give, the value it answers while it does not apply, whether it is saved.
TEST_F(DrvfiltersTags, DefaultsDisabledValuesAndSavedAnswersFollowTheCatalogue) {
  Start();
  SDKBypassScopeC bypass(d);
  for (const CatalogueRow& row : Catalogue().tags) {
    SCOPED_TRACE(row.name);
    SDKTagBaseC* tag = Tag(row.name.c_str());
    ASSERT_NE(tag, nullptr);
    // (FilterFolder reads as the folder, below.)
    if (row.choice.source.rfind("own:", 0) == 0 && row.name != "FilterFolder") {
      if (row.kind == "text") {
        EXPECT_EQ(Text(row.name.c_str()), Unquoted(row.choice.def));
      } else {
        EXPECT_EQ(tag->GetLong(0), std::stoi(row.choice.def));
      }
    }
    if (row.disabled != "base" && row.disabled != "class") {
      if (row.kind == "text") {
        EXPECT_EQ(std::string(tag->GetDisabledAscii()), Unquoted(row.disabled));
      } else {
        EXPECT_EQ(tag->GetDisabledLong(), std::stoi(row.disabled));
      }
    }
  }
  // Saved: the standard classes' answers and, of the driver's own tags, the
  // numbered ones but the parent window and the model.
  const std::set<std::string> saved = {
      "ScanType",       "TwainScanMode",     "ManualFeed",       "ManualTimeout",  "NopageTimeout",
      "SubWindowCount", "WindowCountFront",  "WindowCountBack",  "PageSize",       "XResolution",
      "YResolution",    "ScanOrientation",   "DataOrientation",  "SnapCoords",     "Units",
      "XPositionInch",  "YPositionInch",     "ImageWidthInch",   "ImageLengthInch", "SamplesPerPixel",
      "BitsPerSample",  "PhotoMetric",       "ScanBitsPerPixel", "Dither",         "ColorReductMethod",
      "ColorMap",       "BrightnessAuto",    "BrightnessManual", "ContrastAuto",   "ContrastManual",
      "PreviewMode",    "PreviewSpeed",      "FilterEnabled",    "FilterParameters", "FilterFolder"};
  const std::set<std::string> notSticky = {"XPositionInch", "YPositionInch", "ImageWidthInch", "ImageLengthInch",
                                           "XPosition",     "YPosition",     "ImageWidth",     "ImageLength"};
  for (const CatalogueRow& row : Catalogue().tags) {
    EXPECT_EQ(Tag(row.name.c_str())->IsSaved(), saved.count(row.name) == 1) << row.name;
    EXPECT_EQ(Tag(row.name.c_str())->IsSticky(), notSticky.count(row.name) == 0) << row.name;
  }
  // The notice year is the kit's.
  EXPECT_EQ(Text("CopyrightYear"), SDK_NOTICE_YEAR);
}

std::vector<std::string> Contents(SDKChoiceBaseC* set, int32_t type) {
  std::vector<std::string> contents;
  for (int32_t i = 0; i < set->GetCount(); ++i)
    contents.push_back(type == SDK_TYPE_ASCII ? std::string(set->GetAscii(i)) : std::to_string(set->GetLong(i)));
  contents.push_back(type == SDK_TYPE_ASCII ? std::string(set->GetAsciiDefault()) : std::to_string(set->GetLongDefault(0)));
  return contents;
}

TEST_F(DrvfiltersTags, EachChoiceSetIsANewObjectWithTheSameContents) {
  Start();
  d->m_FiltersSelected.Add("Dilation", nullptr);
  d->m_FiltersSelected.Add("Skeleton", nullptr);
  const struct {
    const char* name;
    std::vector<std::string> contents;  // the values, then the default
  } cases[] = {
      {"Window", {"-2", "-1", "0", "1", "2", "0"}},
      {"FilterEnabled", {"0", "1", "0"}},
      {"DilationPassCount", {}},
      {"LineHCurvature", {}},
      {"CanAddFilter", {"1", "1"}},
      {"BarcodeDiagonal", {"0", "1", "0"}},
      {"FiltersSelected", {"Dilation 1", "Skeleton 1", "Dilation 1"}},
      {"NoiseMaxHeight", {"1/100\"", "1/100\""}},
      {"FiltersAvailable",
       {"Barcode Detection", "Border Removal", "Dilation", "Erosion", "Halftone Removal", "Hole Removal",
        "Invert Image", "Line Removal", "Noise Removal", "Patchcode Detection", "Skeleton", "Smoothing",
        "Barcode Detection"}},
  };
  for (const auto& c : cases) {
    SDKTagBaseC* tag = Tag(c.name);
    ChoiceSetOwner first(tag->GetChoice());
    ChoiceSetOwner second(tag->GetChoice());
    ASSERT_TRUE(first && second) << c.name;
    EXPECT_NE(first.get(), second.get()) << c.name;
    EXPECT_EQ(first->GetFlags(), second->GetFlags()) << c.name;
    EXPECT_EQ(Contents(first.get(), tag->GetType()), Contents(second.get(), tag->GetType())) << c.name;
    if (!c.contents.empty()) {
      EXPECT_EQ(Contents(first.get(), tag->GetType()), c.contents) << c.name;
    }
    // The first set outlives a change of the list and the second set.
    second.reset();
    d->m_FiltersSelected.Add("Erosion", nullptr);
    EXPECT_EQ(first->GetCount(), c.contents.empty() ? first->GetCount() : static_cast<int32_t>(c.contents.size() - 1))
        << c.name;
    d->m_FiltersSelected.Remove("Erosion 1");
  }
  // The ranges: 1 to 100 and 0 to 100 by 1, defaults 1 and 33.
  ChoiceSetOwner passes(Tag("DilationPassCount")->GetChoice());
  EXPECT_EQ(passes->GetFlags(), SDK_CHOICE_RANGE);
  EXPECT_EQ(passes->GetLong(SDK_POS_FIRST), 1);
  EXPECT_EQ(passes->GetLong(SDK_POS_LAST), 100);
  EXPECT_EQ(passes->GetLong(SDK_POS_STEP), 1);
  EXPECT_EQ(passes->GetLongDefault(0), 1);
  ChoiceSetOwner curvature(Tag("LineHCurvature")->GetChoice());
  EXPECT_EQ(curvature->GetLong(SDK_POS_FIRST), 0);
  EXPECT_EQ(curvature->GetLongDefault(0), 33);
  // The values of the available filters: 1 for a type with a dialog.
  ChoiceSetOwner available(Tag("FiltersAvailable")->GetChoice());
  std::string values;
  for (int32_t i = 0; i < available->GetCount(); ++i) values += std::to_string(available->GetItem(i)->GetValue());
  EXPECT_EQ(values, "101100011001");
}

TEST_F(DrvfiltersTags, TheChoiceLimitsNarrowTheGeneratedLists) {
  Start();
  auto* passes = static_cast<SDKTagLongC*>(Tag("LineModeRemove"));
  passes->ExcludeChoice(1);
  ChoiceSetOwner narrowed(passes->GetChoice());
  ASSERT_EQ(narrowed->GetCount(), 1);
  EXPECT_EQ(narrowed->GetLong(0), 0);
}

// A tag that does not apply offers only its disabled value, reads it, and
// drops what is set into it, unless the bypass flag is raised.
TEST_F(DrvfiltersTags, ATagThatDoesNotApplyAnswersItsDisabledValueUnlessBypassed) {
  Start();
  const struct {
    const char* master;
    int32_t off;
    const char* tag;
    std::string disabled;
    std::string set;  // a value set while the tag does not apply
  } cases[] = {
      {"BarcodeAll", 1, "Barcode3of9", "1", "0"},
      {"BarcodeAll", 1, "BarcodeAddon5", "1", "0"},
      {"LineHEnable", 0, "LineHStraightLine", "0", "0"},
      {"LineHEnable", 0, "LineHMinLength", "", "2in"},
      {"LineHEnable", 0, "LineHMaxGap", "", "2in"},
      {"LineHEnable", 0, "LineHCurvature", "0", "50"},
      {"LineVEnable", 0, "LineVMinLength", "", "2in"},
      {"LineVEnable", 0, "LineVCurvature", "0", "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    SDKTagBaseC* tag = Tag(c.tag);
    const bool text = tag->GetType() == SDK_TYPE_ASCII;
    const auto read = [&] { return text ? Text(c.tag) : std::to_string(tag->GetLong(0)); };
    const auto set = [&](const std::string& v) {
      if (text)
        tag->SetAscii(v.c_str());
      else
        tag->SetLong(0, std::stoi(v));
    };
    Tag(c.master)->SetLong(0, 1 - c.off);
    const std::string own = read();
    Tag(c.master)->SetLong(0, c.off);
    EXPECT_FALSE(tag->IsApplicable());
    EXPECT_EQ(read(), c.disabled);
    ChoiceSetOwner disabled(tag->GetChoice());
    ASSERT_EQ(disabled->GetCount(), 1);
    EXPECT_EQ(text ? std::string(disabled->GetAscii(0)) : std::to_string(disabled->GetLong(0)), c.disabled);
    set(c.set);
    {
      // Its own choices under the bypass flag: any text, or its list.
      SDKBypassScopeC bypass(d);
      ChoiceSetOwner own(tag->GetChoice());
      if (text) {
        EXPECT_EQ(own->GetFlags(), SDK_CHOICE_ANY);
      } else {
        EXPECT_GT(own->GetCount(), 1);
      }
    }
    Tag(c.master)->SetLong(0, 1 - c.off);
    EXPECT_TRUE(tag->IsApplicable());
    EXPECT_EQ(read(), own) << "the write was dropped";
  }
  // Once BarcodeAll is 0 the symbologies read and take their own values.
  Tag("BarcodeAll")->SetLong(0, 0);
  Tag("Barcode3of9")->SetLong(0, 0);
  EXPECT_EQ(Long("Barcode3of9"), 0);
  Tag("BarcodeAll")->SetLong(0, 1);
  EXPECT_EQ(Long("Barcode3of9"), 1);
  // The labels of the line lengths stay named while a direction is off.
  Tag("LineHEnable")->SetLong(0, 0);
  const struct {
    const char* tag;
    int32_t label;
  } labels[] = {{"LineHMinLength", 1068}, {"LineHMaxGap", 1069}, {"LineHCurvature", 1070},
                {"LineVMinLength", 1071}, {"LineVMaxGap", 1072}, {"LineVCurvature", 1073}};
  for (const auto& l : labels) {
    EXPECT_EQ(Tag(l.tag)->GetLinkedItem(0), l.label) << l.tag;
    EXPECT_EQ(Tag(l.tag)->GetLinkedItem(1), 0) << l.tag;
    EXPECT_EQ(Tag(l.tag)->GetLinkedItem(-1), 0) << l.tag;
  }
  EXPECT_EQ(Tag("LineHEnable")->GetLinkedItem(0), 0);
}

TEST_F(DrvfiltersTags, AnOperationOfTheWrongKindIsTracedAndChangesNothing) {
  Start();
  StartTrace();
  Tag("DilationPassCount")->SetLong(0, 7);
  Tag("DilationPassCount")->SetAscii("9");
  EXPECT_EQ(Long("DilationPassCount"), 7);
  EXPECT_NE(Trace().find("bad; called"), std::string::npos) << Trace();
  Tag("NoiseMaxHeight")->SetAscii("1/4in");
  Tag("NoiseMaxHeight")->SetLong(0, 3);
  EXPECT_EQ(Text("NoiseMaxHeight"), "1/4in");
}

TEST_F(DrvfiltersTags, CanAddFilterStopsApplyingAt256Filters) {
  Start();
  auto& list = d->m_FiltersSelected;
  for (int i = 0; i < 255; ++i) ASSERT_NE(list.Add("Skeleton", nullptr), nullptr) << i;
  EXPECT_TRUE(Tag("CanAddFilter")->IsApplicable());
  EXPECT_EQ(Long("CanAddFilter"), 1);
  ASSERT_NE(list.Add("Skeleton", nullptr), nullptr);
  EXPECT_FALSE(Tag("CanAddFilter")->IsApplicable());
  EXPECT_EQ(Long("CanAddFilter"), 0);
  list.Remove("Skeleton 7");
  EXPECT_EQ(Long("CanAddFilter"), 1);
}

TEST_F(DrvfiltersTags, TheConfigureButtonFollowsTheSelectedEntrysType) {
  Start();
  auto& list = d->m_FiltersSelected;
  EXPECT_FALSE(Tag("FiltersConfigureEnabled")->IsApplicable()) << "nothing selected";
  EXPECT_EQ(Long("FiltersConfigureEnabled"), 0);
  list.Add("Skeleton", nullptr);
  list.Add("Dilation", nullptr);
  list.Add("Invert Image", nullptr);
  list.Add("Line Removal", nullptr);
  const struct {
    const char* selected;
    bool applies;
  } cases[] = {{"Skeleton 1", false}, {"Dilation 1", true}, {"Invert Image 1", false}, {"Line Removal 1", true}};
  for (const auto& c : cases) {
    Tag("FiltersSelected")->SetAscii(c.selected);
    EXPECT_EQ(Text("FiltersSelected"), c.selected);
    EXPECT_EQ(Tag("FiltersConfigureEnabled")->IsApplicable(), c.applies) << c.selected;
    EXPECT_EQ(Long("FiltersConfigureEnabled"), c.applies ? 1 : 0) << c.selected;
  }
  // A text no entry has reads as the first entry.
  Tag("FiltersSelected")->SetAscii("Dilation 9");
  EXPECT_EQ(Text("FiltersSelected"), "Skeleton 1");
}

TEST_F(DrvfiltersTags, TheFilterSwitchesNeverDisableAndAlwaysApply) {
  Start();
  SDKBypassScopeC bypass(d);
  Tag("Window")->SetLong(0, 1);
  bypass.Restore();
  EXPECT_EQ(Long("Window"), 1);
  for (const char* name : {"FilterEnabled", "FilterConfigureDlg"}) {
    EXPECT_TRUE(Tag(name)->IsApplicable()) << name;
    EXPECT_FALSE(Tag(name)->IsDisabled()) << name;
  }
  // A tag with the kit's rule is disabled while a window is selected.
  EXPECT_TRUE(Tag("DilationPassCount")->IsDisabled());
}

TEST_F(DrvfiltersTags, TheFilterFolderReadsAsTheFolderWhateverIsSetIntoIt) {
  Start();
  Tag("ScannerID")->SetAscii("DRVCORE");
  Tag("ScannerModel")->SetAscii("VARNU T6100");
  Tag("FilterFolder")->SetAscii("/somewhere/else");
  const std::string folder = Text("FilterFolder");
  const std::string end = "/QORB Drivers/Filters/drvcore/VARNU T6100";
  ASSERT_GT(folder.size(), end.size());
  EXPECT_EQ(folder.substr(folder.size() - end.size()), end);
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

}  // namespace
