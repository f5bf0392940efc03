// The catalogue data of drvfilters (catalogue.tags) against the tag table of
// the filter-configuration driver as written down here: order, origins,
// kinds, numbers, and the choices, defaults, rules and disabled values of
// the driver's own tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue_file.h"

namespace {

template <class Pred>
int Count(Pred pred) {
  const auto& tags = Catalogue().tags;
  return static_cast<int>(std::count_if(tags.begin(), tags.end(), pred));
}

const CatalogueRow& Row(const std::string& name) {
  const auto& tags = Catalogue().tags;
  const auto at = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == name; });
  if (at == tags.end()) throw std::runtime_error("no row " + name);
  return *at;
}

TEST(DrvfiltersCatalogueData, OrderOriginsAndKinds) {
  const auto& tags = Catalogue().tags;
  ASSERT_EQ(tags.size(), 121u);
  EXPECT_EQ(tags.front().name, "Configurations");
  EXPECT_EQ(tags.back().name, "BarcodeUseChecksum");
  std::set<std::string> names;
  for (const CatalogueRow& r : tags) EXPECT_TRUE(names.insert(r.name).second) << r.name;
  // A few positions (1-based) of the table.
  const std::map<size_t, std::string> positions = {
      {2, "Config_1"},         {16, "Window"},       {39, "Mode"},          {62, "PreviewCallback"},
      {63, "FilterEnabled"},   {65, "FilterConfigureDlg"}, {66, "HwndParent"}, {68, "FilterFolder"},
      {69, "CopyrightYear"},   {71, "FiltersAvailable"},   {73, "FiltersSelected"}, {86, "NoiseMaxHeight"},
      {94, "LineHEnable"},     {99, "LineVEnable"},  {104, "BarcodeAll"},   {105, "Barcode3of9"},
      {115, "BarcodeAddon5"},
  };
  for (const auto& [position, name] : positions) EXPECT_EQ(tags[position - 1].name, name) << position;

  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.cls == "-"; }), 54) << "the driver's own tags";
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.cls != "-"; }), 67) << "kit standard tags";
  // The driver's own tags follow the standard ones from HwndParent on, but
  // for CopyrightYear and CopyrightInfo.
  for (size_t i = 0; i < tags.size(); ++i) {
    const bool standard = i < 65 || tags[i].name == "CopyrightYear" || tags[i].name == "CopyrightInfo";
    EXPECT_EQ(tags[i].cls != "-", standard) << tags[i].name;
    if (standard) {
      EXPECT_EQ(tags[i].cls, "SDKTag" + tags[i].name + "C") << "each standard tag has its own class";
    }
  }
  // 94 long tags (the address tag among them), 20 text, 7 rational.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "long" || r.kind == "address"; }), 94);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "text"; }), 20);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "rat"; }), 7);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "address"; }), 1);
  EXPECT_EQ(Row("HwndParent").kind, "address");
  for (const char* rat : {"XResolution", "YResolution", "XPositionInch", "YPositionInch", "ImageWidthInch",
                          "ImageLengthInch", "PreviewResolution"})
    EXPECT_EQ(Row(rat).kind, "rat") << rat;
}

TEST(DrvfiltersCatalogueData, Numbers) {
  // Every numbered tag with its number; the four marked gated take it from
  // the capabilities (their standard class answers it).
  const std::map<std::string, uint16_t> numbers = {
      {"Configurations", 1536}, {"Config_1", 1537},     {"ScannerID", 1290},         {"DefaultPageSize", 1538},
      {"Feeder", 1283},         {"ScanType", 1300},     {"TwainScanMode", 5363},     {"ManualFeed", 4193},
      {"ManualTimeout", 1702},  {"NopageTimeout", 5361}, {"MaxPages", 1284},         {"ScanAhead", 1293},
      {"ScanAheadMaxPages", 1404}, {"ScanAheadPages", 1301}, {"Window", 1690},       {"SubWindow", 1709},
      {"SubWindowCount", 1711}, {"WindowCountFront", 1708}, {"WindowCountBack", 1707}, {"PageSize", 1294},
      {"XResolution", 282},     {"YResolution", 283},   {"ScanOrientation", 275},    {"DataOrientation", 276},
      {"Units", 296},           {"XPosition", 286},     {"YPosition", 287},          {"ImageWidth", 256},
      {"ImageLength", 257},     {"SamplesPerPixel", 277}, {"BitsPerSample", 258},    {"PhotoMetric", 262},
      {"ScanBitsPerPixel", 5412}, {"ModeLimit", 5371},  {"Compression", 259},        {"Group3Options", 292},
      {"KFactor", 1292},        {"PlanarConfiguration", 284}, {"FillOrder", 266},   {"Dither", 1280},
      {"ColorReductMethod", 4159}, {"ColorMap", 320},   {"Brightness", 1282},        {"Contrast", 1281},
      {"PreviewResolution", 5373}, {"PreviewMode", 5411}, {"PreviewCallback", 1681}, {"FilterEnabled", 5409},
      {"FilterParameters", 5408}, {"FilterConfigureDlg", 5410}, {"HwndParent", 5955}, {"ScannerModel", 5981},
      {"FilterFolder", 2324},
  };
  for (const CatalogueRow& r : Catalogue().tags) {
    const auto at = numbers.find(r.name);
    EXPECT_EQ(r.number, at == numbers.end() ? 0 : at->second) << r.name;
    // A standard tag's number is its class's; the driver's own are fixed.
    EXPECT_EQ(r.gate, r.cls == "-" ? "-" : "class") << r.name;
  }
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.number != 0; }), static_cast<int>(numbers.size()));
  // Of the filtering tags only these six are reachable by number.
  for (const char* name : {"FilterEnabled", "FilterParameters", "FilterConfigureDlg", "HwndParent", "ScannerModel",
                           "FilterFolder"})
    EXPECT_NE(Row(name).number, 0) << name;
}

// One of the driver's own choice sets as the file writes it.
struct OwnSet {
  const char* name;
  const char* kind;     // long, text
  const char* set;      // list, range, anytext, textlist, or the source
  const char* values;   // list values, min..max:step, * for any text
  const char* def;      // the default as the file writes it
  const char* disabled; // the value while the tag does not apply (base: none of its own)
  const char* applies;  // the rule, or -
};

// The driver's tags and the three standard tags whose choices it sets.
const OwnSet kOwnSets[] = {
    {"Window", "long", "list", "-2,-1,0,1,2", "0", "base", "-"},
    {"FilterEnabled", "long", "list", "0,1", "0", "0", "always"},
    {"FilterConfigureDlg", "long", "list", "0,1", "0", "0", "always"},
    {"HwndParent", "address", "long", "-", "-", "base", "-"},
    {"ScannerModel", "text", "anytext", "*", "\"\"", "base", "-"},
    {"FilterFolder", "text", "anytext", "*", "\"\"", "base", "-"},
    {"FiltersAvailable", "text", "textlist",
     "\"Barcode Detection\" 1 0; \"Border Removal\" 0 0; \"Dilation\" 1 0; \"Erosion\" 1 0; "
     "\"Halftone Removal\" 0 0; \"Hole Removal\" 0 0; \"Invert Image\" 0 0; \"Line Removal\" 1 0; "
     "\"Noise Removal\" 1 0; \"Patchcode Detection\" 0 0; \"Skeleton\" 0 0; \"Smoothing\" 1 0",
     "\"Barcode Detection\"", "base", "-"},
    {"CanAddFilter", "long", "list", "1", "1", "0", "FiltersSelected.count < 256"},
    {"FiltersSelected", "text", "hand", "-", "-", "\"\"", "-"},
    {"FiltersConfigureEnabled", "long", "list", "1", "1", "0", "-"},
    {"DilationHorizontal", "long", "list", "0,1", "1", "base", "-"},
    {"DilationVertical", "long", "list", "0,1", "1", "base", "-"},
    {"DilationDiagonal", "long", "list", "0,1", "0", "base", "-"},
    {"DilationPassCount", "long", "range", "1..100:1", "1", "base", "-"},
    {"ErosionHorizontal", "long", "list", "0,1", "1", "base", "-"},
    {"ErosionVertical", "long", "list", "0,1", "1", "base", "-"},
    {"ErosionDiagonal", "long", "list", "0,1", "0", "base", "-"},
    {"ErosionPassCount", "long", "range", "1..100:1", "1", "base", "-"},
    {"SmoothingTrimFirst", "long", "list", "0,1", "1", "base", "-"},
    {"SmoothingCornerBlack", "long", "list", "0,1", "1", "base", "-"},
    {"SmoothingCornerWhite", "long", "list", "0,1", "1", "base", "-"},
    {"NoiseMaxHeight", "text", "anytext", "*", "\"1/100\\\"\"", "base", "-"},
    {"NoiseMaxWidth", "text", "anytext", "*", "\"1/100\\\"\"", "base", "-"},
    {"NoiseMaxAreaPercent", "long", "range", "1..100:1", "100", "base", "-"},
    {"NoiseMinSeparation", "text", "anytext", "*", "\"1/400\\\"\"", "base", "-"},
    {"LineModeRemove", "long", "list", "0,1", "0", "base", "-"},
    {"LineModeRepair", "long", "list", "0,1", "1", "base", "-"},
    {"LineModeReconstruct", "long", "list", "0,1", "1", "base", "-"},
    {"LineModeRemoveForm", "long", "list", "0,1", "0", "base", "-"},
    {"LineHEnable", "long", "list", "0,1", "1", "base", "-"},
    {"LineHStraightLine", "long", "list", "0,1", "1", "0", "LineHEnable != 0"},
    {"LineHMinLength", "text", "anytext", "*", "\"1/2\\\"\"", "\"\"", "LineHEnable != 0"},
    {"LineHMaxGap", "text", "anytext", "*", "\"1/100\\\"\"", "\"\"", "LineHEnable != 0"},
    {"LineHCurvature", "long", "range", "0..100:1", "33", "0", "LineHEnable != 0"},
    {"LineVEnable", "long", "list", "0,1", "1", "base", "-"},
    {"LineVStraightLine", "long", "list", "0,1", "1", "0", "LineVEnable != 0"},
    {"LineVMinLength", "text", "anytext", "*", "\"1/2\\\"\"", "\"\"", "LineVEnable != 0"},
    {"LineVMaxGap", "text", "anytext", "*", "\"1/100\\\"\"", "\"\"", "LineVEnable != 0"},
    {"LineVCurvature", "long", "range", "0..100:1", "33", "0", "LineVEnable != 0"},
    {"BarcodeAll", "long", "list", "0,1", "1", "base", "-"},
    {"Barcode3of9", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeInterleaved25", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeCode128", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeCodeABar", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeUPCA", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeEAN8", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeCode9of3", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeUPCE", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeEAN13", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeAddon2", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeAddon5", "long", "list", "0,1", "1", "1", "BarcodeAll != 1"},
    {"BarcodeHorizontal", "long", "list", "0,1", "1", "base", "-"},
    {"BarcodeVertical", "long", "list", "0,1", "1", "base", "-"},
    {"BarcodeDiagonal", "long", "list", "0,1", "0", "base", "-"},
    {"BarcodeDecodeSymbol", "long", "list", "0,1", "1", "base", "-"},
    {"BarcodeModeEnhanced", "long", "list", "0,1", "0", "base", "-"},
    {"BarcodeUseChecksum", "long", "list", "0,1", "0", "base", "-"},
};

TEST(DrvfiltersCatalogueData, ChoicesDefaultsRulesAndDisabledValues) {
  std::set<std::string> seen;
  for (const OwnSet& s : kOwnSets) {
    const CatalogueRow& r = Row(s.name);
    seen.insert(s.name);
    EXPECT_EQ(r.kind, s.kind) << s.name;
    const std::string set = s.set;
    if (set == "hand" || set == "long") {
      EXPECT_EQ(r.choice.source, set) << s.name;
    } else {
      EXPECT_EQ(r.choice.source.rfind("own:", 0), 0u) << s.name;
      EXPECT_EQ(r.choice.set, set) << s.name;
      EXPECT_EQ(r.choice.values, s.values) << s.name;
      EXPECT_EQ(r.choice.def, s.def) << s.name;
      // Lists and ranges take the tag's choice limits; any-value sets none.
      EXPECT_EQ(r.choice.restrict, set == "anytext" ? "-" : "yes") << s.name;
    }
    EXPECT_EQ(r.disabled, s.disabled) << s.name;
    const std::string hand = r.hand;
    // A rule written as a condition, or hand-written (the filter list's).
    if (std::string(s.name) == "FiltersSelected" || std::string(s.name) == "FiltersConfigureEnabled") {
      EXPECT_NE(hand.find("IsApplicable"), std::string::npos) << s.name;
    } else {
      EXPECT_EQ(r.applies, s.applies) << s.name;
    }
  }
  // Every driver tag is in the table above.
  for (const CatalogueRow& r : Catalogue().tags)
    if (r.cls == "-") {
      EXPECT_TRUE(seen.count(r.name)) << r.name;
    }
  // The measurement defaults: one hundredth, one four-hundredth and one half
  // of an inch, each followed by the inch sign.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.choice.def == "\"1/100\\\"\""; }), 4);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.choice.def == "\"1/400\\\"\""; }), 1);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.choice.def == "\"1/2\\\"\""; }), 2);
}

TEST(DrvfiltersCatalogueData, LinkedItemsIndexTagsSavedAndSticky) {
  const std::map<std::string, int32_t> labels = {{"LineHMinLength", 1068}, {"LineHMaxGap", 1069},
                                                 {"LineHCurvature", 1070}, {"LineVMinLength", 1071},
                                                 {"LineVMaxGap", 1072},    {"LineVCurvature", 1073}};
  for (const CatalogueRow& r : Catalogue().tags) {
    const auto at = labels.find(r.name);
    EXPECT_EQ(r.linked, at == labels.end() ? std::vector<int32_t>{} : std::vector<int32_t>{at->second}) << r.name;
  }
  // The index tags are the standard classes' (SubWindowCount by Window, the
  // eight window-area tags by Window and SubWindow).
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.index.empty(); }), 9);
  EXPECT_EQ(Row("SubWindowCount").index, std::vector<std::string>{"Window"});
  for (const char* area : {"XPositionInch", "YPositionInch", "ImageWidthInch", "ImageLengthInch", "XPosition",
                           "YPosition", "ImageWidth", "ImageLength"}) {
    EXPECT_TRUE(Row(area).indexFromClass) << area;
    EXPECT_EQ(Row(area).index, (std::vector<std::string>{"Window", "SubWindow"})) << area;
  }
  // Of the driver's own tags HwndParent and ScannerModel answer "not saved";
  // the rest keep the kit's rule (saved while numbered). Standard tags keep
  // their classes' answers; nothing here is sticky but by its class.
  for (const CatalogueRow& r : Catalogue().tags) {
    if (r.cls != "-") {
      EXPECT_EQ(r.saved, "class") << r.name;
      EXPECT_EQ(r.sticky, "class") << r.name;
    } else {
      EXPECT_EQ(r.saved, r.name == "HwndParent" || r.name == "ScannerModel" ? "false" : "base") << r.name;
      EXPECT_EQ(r.sticky, "base") << r.name;
    }
  }
}

}  // namespace
