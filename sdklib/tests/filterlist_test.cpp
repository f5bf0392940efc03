// The filter list file: its keyword table, the parameter readers, the
// reader's elements and attributes, the filters each type builds with their
// options, files that cannot be read, and AddCustomFilters asking the
// filter-configuration module for its folder.
#include "sdklib/filterlist.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/ipfilters.h"
#include "sdklib/pagefilters.h"
#include "testfiles.h"
#include "win32/com.h"
#include "win32/folders.h"

namespace {

namespace fs = std::filesystem;

// The tests write small XML filter lists to disk and parse them with
// SDKDriverBaseC::ParseFilterFile. The handler passed in decides what comes of an entry:
// RecordingHandlerC keeps its type and parameters for comparison, while ZQFilterAddHandler builds
// filters into the driver's manager, where Built looks them up by position. Entry1, Param and List
// put the XML together. The last test goes through AddCustomFilters instead, with FolderModule
// standing as the module that names the folder and two globals carrying data to and from it.
class ListDriverC : public SDKDriverBaseC {};

// A folder of the running test's own.
fs::path TestFolder() {
  // The running test's name is part of the path, so tests do not overwrite each other's lists. It
  // may be called just while a test runs, since otherwise there is no current test to ask.
  const fs::path folder = fs::path(win32::tempFolder()) /
      (std::string("sdklib_zq_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::create_directories(folder);
  return folder;
}

// The default name matters: AddCustomFilters is told a folder, not a file, and finds the list
// written under this name. A second call with the same name in one test replaces the first file.
std::string WriteList(const std::string& xml, const char* name = "zqfilters.xml") {
  const fs::path path = TestFolder() / name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to the parser. Binary mode keeps the bytes as given.
  std::ofstream(path, std::ios::binary) << xml;
  return path.string();
}

// Entries as the reader hands them on.
struct Entry {
  uint32_t type;
  // Keys are keyword numbers, not names: an entry's own type attribute is stored under 4 and its
  // displayname under 6, next to its parameters.
  ZQParameterMap parameters;
  bool operator==(const Entry&) const = default;
};

class RecordingHandlerC : public IZQFilterHandler {
 public:
  // The parameters are copied, because the reference is good just for the call. Entries stay in
  // the order of the file.
  void OnFilter(SDKDriverBaseC*, uint32_t type, const ZQParameterMap& parameters) override {
    entries.push_back({type, parameters});
  }
  std::vector<Entry> entries;
};

// Returns what the reader handed on, without building a filter. The result is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<Entry> Read(const std::string& xml) {
  ListDriverC driver;
  RecordingHandlerC handler;
  EXPECT_EQ(SDKDriverBaseC::ParseFilterFile(&driver, WriteList(xml).c_str(), &handler), 0);
  return handler.entries;
}

// The filters the kit builds from a file, in the manager's order.
struct Built {
  ListDriverC driver;
  // The driver is a member because the tests reach the filters through its manager long after
  // parsing; the handler is needed just while the file is read.
  explicit Built(const std::string& xml) {
    ZQFilterAddHandler handler;
    SDKDriverBaseC::ParseFilterFile(&driver, WriteList(xml).c_str(), &handler);
  }
  int32_t Count() { return driver.m_FilterManager.GetFilterCount(); }
  CBaseFilter* At(int32_t i) { return driver.m_FilterManager.GetFilter(i); }
  // The engine filter of a group (the group's third filter).
  template <class F>
  F* Engine(int32_t i) {
    // Gives null when the filter at i is no group or when its third filter is of another class, so
    // a test for null also checks the type. Inverting and line removal are not groups and are read
    // through At.
    auto* group = dynamic_cast<CFilterGrouper*>(At(i));
    return group ? dynamic_cast<F*>(group->GetFilter(2)) : nullptr;
  }
};

std::string Entry1(const std::string& type, const std::string& params) {
  return "<zqfilter type=\"" + type + "\" displayname=\"shown\">" + params + "</zqfilter>";
}

// Name and value are pasted in unescaped, so they must not hold quotes, ampersands or angle
// brackets.
std::string Param(const std::string& name, const std::string& value) {
  return "<param name=\"" + name + "\" value=\"" + value + "\"/>";
}

std::string List(const std::string& entries) { return "<?xml version=\"1.0\"?><zqfilters>" + entries + "</zqfilters>"; }

TEST(FilterList, TheKeywordTable) {
  const struct {
    const char* text;
    uint32_t keyword;
  } cases[] = {{"false", 0},      {"zqfilter", 3},         {"Barcode Detection", 12}, {"Smoothing", 23},
               {"BarcodeAll", 24}, {"LineVCurvature", 69}, {"smoothing", 70},         {"zqfilter ", 70},
               {"", 70},          {nullptr, 70}};
  // The match is exact: another case, a trailing space, an empty text and null all give 70, the
  // number for unknown words.
  for (const auto& c : cases) EXPECT_EQ(ZQFilterKeyword(c.text), c.keyword) << (c.text ? c.text : "(null)");
  // The way back from every table entry must give its own index, which also rules out the same
  // word twice in the table.
  for (uint32_t i = 0; i < kZQKeywordCount; ++i) EXPECT_EQ(ZQFilterKeyword(kZQFilterKeywords[i]), i);
}

TEST(FilterList, ParameterTexts) {
  const struct {
    const char* text;  // null: absent
    int32_t num, den;
  } measures[] = {{"1/64", 1, 64},          {"1/100in", 1, 100},      {"0.015625", 39, 2500},
                  {"2", 2, 1},              {nullptr, 1, 100},        {"2/4", 1, 2},
                  {"3/0", 3, 1},            {"abc", 0, 1},            {"0.02in", 1, 50},
                  {"1e300.5", INT_MAX, 10000}};
  // A fraction is reduced (2/4 gives 1/2) and a zero denominator becomes 1. A decimal is cut to
  // ten-thousandths first: 0.015625 becomes 156/10000, that is 39/2500. A value too large stops at
  // INT_MAX over 10000, and a text without a number gives 0/1, not the default 1/100.
  for (const auto& c : measures) {
    ZQParameterMap p;
    if (c.text) p[53] = c.text;
    const SDKRatC r = ZQFilterAddHandler::Measure(53, p, 1, 100);
    EXPECT_EQ(r.num, c.num) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(r.den, c.den) << (c.text ? c.text : "(absent)");
  }
  const struct {
    const char* text;
    int32_t value;
  } integers[] = {{" -12x", -12}, {"+7", 7}, {"", 0}, {"x1", 0}, {nullptr, 42},
                  {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  // The default 42 stands in for an absent key alone; an empty or unreadable text gives 0. Reading
  // stops at the first character that is no digit, and values out of range are held at the ends of
  // int32_t.
  for (const auto& c : integers) {
    ZQParameterMap p;
    if (c.text) p[44] = c.text;
    EXPECT_EQ(ZQFilterAddHandler::Integer(44, p, 42), c.value) << (c.text ? c.text : "(absent)");
  }
  EXPECT_EQ(ZQFilterAddHandler::Text(6, {{6, "shown"}}), "shown");
  EXPECT_EQ(ZQFilterAddHandler::Text(6, {}), "");
}

TEST(FilterList, TheReadersElementsAndAttributes) {
  // Only a root: nothing.
  EXPECT_TRUE(Read(List("")).empty());
  // A parameter outside any entry is forgotten by the next entry; one
  // without a value keeps the value read before it; one without a name
  // stores its value under the name read before it; unknown names go under
  // 70; a later parameter of one name replaces the earlier one.
  const auto entries = Read(List(Param("DilationPassCount", "9") + Entry1("Dilation", Param("DilationHorizontal", "0") +
                                     "<param name=\"DilationVertical\"/>" + "<param value=\"5\"/>" +
                                     Param("Unknown", "u") + Param("DilationDiagonal", "1") +
                                     Param("DilationDiagonal", "2"))));
  // The size is asserted before the entry is used, since indexing an empty vector would be
  // undefined.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, 14u);
  // Traced: 41 gets "0"; DilationVertical has no value, so 42 first gets that same "0"; the
  // nameless parameter then stores "5" under 42. The "9" given before the entry is missing, and 43
  // holds the later "2".
  EXPECT_EQ(entries[0].parameters,
            (ZQParameterMap{{4, "Dilation"}, {6, "shown"}, {41, "0"}, {42, "5"}, {70, "u"}, {43, "2"}}));
  // An entry without a type and one of an unknown type are handed on as
  // type 70, even after an entry with a type; nesting is not checked.
  const auto untyped = Read(List(Entry1("Skeleton", "") + "<zqfilter>" + Param("x", "1") + "</zqfilter>" +
                                 Entry1("Sharpen", "") + "<zqfilter type=\"Erosion\"><a><b>" +
                                 Param("ErosionPassCount", "3") + "</b></a></zqfilter>"));
  ASSERT_EQ(untyped.size(), 4u);
  EXPECT_EQ(untyped[0].type, 22u);
  EXPECT_EQ(untyped[1].type, 70u);
  // Sharpen is not in the keyword table, so its entry arrives as 70 like the one without a type.
  EXPECT_EQ(untyped[2].type, 70u);
  EXPECT_EQ(untyped[3].type, 15u);
  // The parameter sits two elements deep and still belongs to the open entry. at throws if the key
  // is missing, so a lost parameter fails the test.
  EXPECT_EQ(untyped[3].parameters.at(48), "3");
  // Attributes of other elements do not count.
  const auto stray = Read(List("<zqfilter><x type=\"Skeleton\"/><param type=\"Smoothing\"/></zqfilter>"));
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_EQ(stray[0].type, 70u);
}

// Each of the twelve types with every parameter, as the filter-configuration
// driver writes them, and then the types without parameters.
TEST(FilterList, EachTypeBuildsItsFiltersWithTheirOptions) {
  // The order of the entries is the index used in all checks below: 0 to 11 are the twelve types,
  // 12 to 14 the three repeated without parameters. A new entry belongs at the end, or the indexes
  // and the name table must move with it.
  const std::string xml = List(
      Entry1("Barcode Detection",
             Param("BarcodeAll", "0") + Param("BarcodeInterleaved25", "1") + Param("BarcodeCode128", "1") +
                 Param("BarcodeCodeABar", "0") + Param("BarcodeUPCA", "0") + Param("BarcodeEAN8", "1") +
                 Param("BarcodeCode9of3", "0") + Param("BarcodeUPCE", "0") + Param("BarcodeEAN13", "1") +
                 Param("BarcodeAddon2", "0") + Param("BarcodeAddon5", "1") + Param("BarcodeHorizontal", "0") +
                 Param("BarcodeVertical", "1") + Param("BarcodeDiagonal", "1") + Param("BarcodeDecodeSymbol", "0") +
                 Param("BarcodeModeEnhanced", "1") + Param("BarcodeUseChecksum", "1")) +
      Entry1("Border Removal", "") +
      Entry1("Dilation", Param("DilationHorizontal", "1") + Param("DilationVertical", "0") +
                             Param("DilationDiagonal", "1") + Param("DilationPassCount", "3")) +
      Entry1("Erosion", Param("ErosionHorizontal", "0") + Param("ErosionVertical", "1") +
                            Param("ErosionDiagonal", "0") + Param("ErosionPassCount", "2")) +
      Entry1("Halftone Removal", "") + Entry1("Hole Removal", "") + Entry1("Invert Image", "") +
      Entry1("Line Removal", Param("LineModeRemove", "1") + Param("LineModeRepair", "0") +
                                 Param("LineModeReconstruct", "0") + Param("LineModeRemoveForm", "1") +
                                 Param("LineHEnable", "1") + Param("LineHStraightLine", "0") +
                                 Param("LineHMinLength", "1/4in") + Param("LineHMaxGap", "1/50in") +
                                 Param("LineHCurvature", "20") + Param("LineVEnable", "0") +
                                 Param("LineVStraightLine", "1") + Param("LineVMinLength", "3/4in") +
                                 Param("LineVMaxGap", "0.02") + Param("LineVCurvature", "100")) +
      Entry1("Noise Removal", Param("NoiseMaxHeight", "1/64in") + Param("NoiseMaxWidth", "0.02in") +
                                  Param("NoiseMaxAreaPercent", "65601") + Param("NoiseMinSeparation", "1/200in")) +
      Entry1("Patchcode Detection", "") + Entry1("Skeleton", "") +
      Entry1("Smoothing", Param("SmoothingTrimFirst", "0") + Param("SmoothingCornerBlack", "1") +
                              Param("SmoothingCornerWhite", "0")) +
      // Without parameters: a bar-code entry reads no symbology and both
      // orientations; line removal sends no mode.
      Entry1("Barcode Detection", "") + Entry1("Line Removal", "") + Entry1("Noise Removal", ""));
  Built b(xml);
  // Asserted because the loop below runs to Count and the name table has 15 places.
  ASSERT_EQ(b.Count(), 15);
  const char* names[] = {"CBinaryBarcodeDetectionV2FilterGroup", "BinaryBorderRemoval", "CBinaryDialationFilterGroup",
                         "CBinaryErosionFilterGroup", "BinaryHalftoneRemoval", "BinaryHoleRemoval", "CInvertFilter",
                         "CBinaryLineRemovalFilter", "CBinaryNoiseRemovalFilterGroup", "BinaryPatchcodeDetection",
                         "BinarySkeleton", "CBinarySmoothingFilterGroup", "CBinaryBarcodeDetectionV2FilterGroup",
                         "CBinaryLineRemovalFilter", "CBinaryNoiseRemovalFilterGroup"};
  for (int32_t i = 0; i < b.Count(); ++i) EXPECT_STREQ(b.At(i)->GetName(), names[i]) << i;

  auto* barcode = b.Engine<CBinaryBarcodeDetectionV2Filter>(0);
  ASSERT_NE(barcode, nullptr);
  // Five symbologies are set to 1 in the entry, and each adds one bit: 1 + 4 + 32 + 256 + 1024 =
  // 1317.
  EXPECT_EQ(barcode->GetSymbologies(), 1u | 4u | 32u | 256u | 1024u);
  // Horizontal is 0 in the entry, vertical and diagonal are 1, which leaves 2 + 4 = 6.
  EXPECT_EQ(barcode->GetOrientation(), 2 | 4);
  EXPECT_EQ(barcode->GetReserved(), 0);
  // The entry without parameters gets 1 here, so a 0 shows that the parameter was read.
  EXPECT_EQ(barcode->GetDecodeSymbol(), 0);
  EXPECT_EQ(barcode->GetEnhanced(), 1);
  EXPECT_EQ(barcode->GetUseChecksum(), 1);
  ASSERT_NE(b.Engine<CBinaryBorderRemovalFilter>(1), nullptr);
  auto* dilation = b.Engine<CBinaryDilationCustomFilter>(2);
  ASSERT_NE(dilation, nullptr);
  // The four options are packed into one number, horizontal as units up to passes as thousands: 1
  // + 0 + 100 + 3000 = 3101. A swap of two options would change the digits.
  EXPECT_EQ(dilation->GetOptions().horizontal + dilation->GetOptions().vertical * 10 +
                dilation->GetOptions().diagonal * 100 + dilation->GetOptions().passes * 1000,
            3101);
  auto* erosion = b.Engine<CBinaryErosionCustomFilter>(3);
  ASSERT_NE(erosion, nullptr);
  // Packed the same way: 0 + 10 + 0 + 2000.
  EXPECT_EQ(erosion->GetOptions().horizontal + erosion->GetOptions().vertical * 10 +
                erosion->GetOptions().diagonal * 100 + erosion->GetOptions().passes * 1000,
            2010);
  ASSERT_NE(dynamic_cast<CInvertFilter*>(b.At(6)), nullptr);
  auto* lines = dynamic_cast<CBinaryLineRemovalCustomFilter*>(b.At(7));
  ASSERT_NE(lines, nullptr);
  // Remove gives 1 and RemoveForm gives 8; the two modes set to 0 add nothing.
  EXPECT_EQ(lines->GetMode(), 1 | 8);
  EXPECT_EQ(lines->GetHorizontal().enable, 1);
  EXPECT_EQ(lines->GetHorizontal().straightLine, 0);
  EXPECT_EQ(lines->GetHorizontal().minLength.den, 4);
  EXPECT_EQ(lines->GetHorizontal().maxGap.den, 50);
  EXPECT_EQ(lines->GetHorizontal().curvature, 20);
  // The vertical set's curvature 100 is refused: its defaults stay.
  EXPECT_EQ(lines->GetVertical().enable, 1);
  // The entry asks for a disabled set with a length of 3/4, yet 1/2 and enabled are read back: one
  // value out of range drops the whole set, not just the curvature.
  EXPECT_EQ(lines->GetVertical().minLength.num, 1);
  EXPECT_EQ(lines->GetVertical().minLength.den, 2);
  EXPECT_EQ(lines->GetVertical().curvature, 33);
  auto* noise = b.Engine<CBinaryNoiseRemovalCustomFilter>(8);
  ASSERT_NE(noise, nullptr);
  EXPECT_EQ(noise->GetHeight().den, 64);
  // The decimal 0.02 becomes 200/10000 and is reduced to 1/50.
  EXPECT_EQ(noise->GetWidth().num, 1);
  EXPECT_EQ(noise->GetWidth().den, 50);
  EXPECT_EQ(noise->GetSeparation().den, 200);
  // 65601 is 65536 + 65, so 65 is left.
  EXPECT_EQ(noise->GetMaxAreaPercent(), 65) << "the low 16 bits";
  // Besides the fraction, the filter keeps the text as it stood in the file, with its unit.
  EXPECT_STREQ(noise->GetWidth().text, "0.02in");
  EXPECT_STREQ(noise->GetHeight().text, "1/64in");
  EXPECT_STREQ(noise->GetSeparation().text, "1/200in");
  ASSERT_NE(b.Engine<CBinaryPatchcodeDetectionFilter>(9), nullptr);
  ASSERT_NE(b.Engine<CBinarySkeletonFilter>(10), nullptr);
  auto* smoothing = b.Engine<CBinarySmoothingCustomFilter>(11);
  ASSERT_NE(smoothing, nullptr);
  // Trim first as hundreds, black corner as tens, white corner as units: 0 + 10 + 0.
  EXPECT_EQ(smoothing->GetTrimFirst() * 100 + smoothing->GetCornerBlack() * 10 + smoothing->GetCornerWhite(), 10);

  auto* plainBarcode = b.Engine<CBinaryBarcodeDetectionV2Filter>(12);
  ASSERT_NE(plainBarcode, nullptr);
  EXPECT_EQ(plainBarcode->GetSymbologies(), 0u);
  // With no orientation parameter the result is 1 + 2, horizontal and vertical without the
  // diagonal.
  EXPECT_EQ(plainBarcode->GetOrientation(), 3);
  EXPECT_EQ(plainBarcode->GetDecodeSymbol(), 1);
  auto* plainLines = dynamic_cast<CBinaryLineRemovalCustomFilter*>(b.At(13));
  ASSERT_NE(plainLines, nullptr);
  EXPECT_EQ(plainLines->GetMode(), 0) << "no mode call";
  auto* plainNoise = b.Engine<CBinaryNoiseRemovalCustomFilter>(14);
  ASSERT_NE(plainNoise, nullptr);
  // The default separation has the denominator 400, unlike the 200 given in the full entry; the
  // text stays empty because there was none to keep.
  EXPECT_EQ(plainNoise->GetSeparation().den, 400);
  EXPECT_STREQ(plainNoise->GetWidth().text, "");
}

TEST(FilterList, TwoEntriesOfOneTypeAndSkippedEntries) {
  Built b(List(Entry1("Skeleton", "") + "<zqfilter/>" + Entry1("Sharpen", Param("Whatever", "1")) +
               Entry1("Skeleton", "")));
  // Of the four entries, the one without a type and the unknown one arrive as type 70 and build
  // nothing. The two of one type must give separate filters, engine filters included.
  ASSERT_EQ(b.Count(), 2);
  EXPECT_NE(b.At(0), b.At(1));
  EXPECT_NE(b.Engine<CBinarySkeletonFilter>(0), b.Engine<CBinarySkeletonFilter>(1));
}

TEST(FilterList, UnreadableFilesAreTracedAndKeepWhatWasBuilt) {
  {
    ListDriverC driver;
    ZQFilterAddHandler handler;
    // The call creates the folder but not the file, so it is the file alone that cannot be opened.
    const std::string missing = (TestFolder() / "missing.xml").string();
    const std::string trace = TraceOf([&] { SDKDriverBaseC::ParseFilterFile(&driver, missing.c_str(), &handler); });
    EXPECT_NE(trace.find("Error processing " + missing + ": "), std::string::npos) << trace;
    EXPECT_EQ(driver.m_FilterManager.GetFilterCount(), 0);
  }
  {
    // Malformed after two entries: both stay.
    ListDriverC driver;
    ZQFilterAddHandler handler;
    // In the last entry the param element is still open when zqfilter closes, which is not
    // well-formed. The two entries before it have been built by then, and the broken one adds no
    // filter.
    const std::string path = WriteList("<zqfilters>" + Entry1("Skeleton", "") + Entry1("Invert Image", "") +
                                       "<zqfilter type=\"Erosion\"><param></zqfilter>");
    const std::string trace = TraceOf([&] { SDKDriverBaseC::ParseFilterFile(&driver, path.c_str(), &handler); });
    // Just the start of the line is compared, since the parser's own message follows it.
    EXPECT_NE(trace.find("Error processing " + path), std::string::npos) << trace;
    EXPECT_EQ(driver.m_FilterManager.GetFilterCount(), 2);
  }
}

// The filter-configuration module of the test: answers its folder.
std::string g_folder;
intptr_t g_askedFor = 0;

// A module is called through a plain function pointer, so the answer comes from g_folder and the
// request is left in g_askedFor. lParam1 packs two numbers: the tag in the low 16 bits and the
// buffer size above them; lParam2 is the address of that buffer.
int32_t FolderModule(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (message != VYX_TAG_GET_ASCII || (lParam1 & 0xFFFF) != 2324) return -1;
  g_askedFor = lParam1;
  // The size from the request bounds the copy, so a longer folder name would be cut and still end
  // in a null.
  std::snprintf(reinterpret_cast<char*>(lParam2), static_cast<size_t>(lParam1 >> 16), "%s", g_folder.c_str());
  return 0;
}

TEST(FilterList, AddCustomFiltersReadsTheModulesFolder) {
  const std::string path = WriteList(List(Entry1("Smoothing", "") + Entry1("Patchcode Detection", "")));
  // The module must name the folder without the file, since the list's own name is added by the
  // driver.
  g_folder = fs::path(path).parent_path().string();
  ListDriverC driver;
  driver.AddCustomFilters();
  EXPECT_EQ(driver.m_FilterManager.GetFilterCount(), 0) << "no filter-configuration module: no list";
  // The same driver is used for both calls, so the module record is the one thing that changes
  // between no filters and two.
  driver.m_ModuleRecord = VyxModuleStruct{&FolderModule, 0x66};
  driver.AddCustomFilters();
  // The request is for tag 2324 with a buffer of 260 characters: 260 * 65536 + 2324 = 17041684.
  EXPECT_EQ(g_askedFor, 2324 | (260 << 16));
  ASSERT_EQ(driver.m_FilterManager.GetFilterCount(), 2);
  EXPECT_STREQ(driver.m_FilterManager.GetFilter(0)->GetName(), "CBinarySmoothingFilterGroup");
  EXPECT_STREQ(driver.m_FilterManager.GetFilter(1)->GetName(), "BinaryPatchcodeDetection");
  // Reading the file must leave no COM initialisation open on return.
  EXPECT_EQ(win32::comInitCount(), 0u);
  // The record is cleared so that the driver is destroyed without a module to call.
  driver.m_ModuleRecord = VyxModuleStruct{};
}

}  // namespace

// It stands outside the unnamed namespace so that other parts of the program can link to it. The
// tests above create their drivers directly.
SDKDriverBaseC* CreateDriverObject() { return new ListDriverC; }
