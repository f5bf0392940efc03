// The filter list file of drvfilters: the filter folder, the names of the
// main and work files, the property sheet's copies between them, the work
// file read into the list and the list written into it, held against a
// golden file and against the kit's own reader of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drvfilters/filterfile.h"
#include "drvfilters/measure.h"
#include "fixture.h"
#include "msxml/msxml.h"
#include "sdklib/filterlist.h"
#include "sdklib/ipfilters.h"
#include "sdkxml/dictionary.h"
#include "win32/com.h"
#include "win32/errors.h"

namespace {

namespace fs = std::filesystem;

// The file is opened in binary mode so that the bytes on disk are exactly those of the text, with
// no line ends translated. An existing file is cut to the new text, and the temporary stream
// closes at the end of the statement, so the next line of a test can already read the file.
void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(DrvfiltersFileNames, TheHexadecimalName) {
  // Two lower-case digits for each byte: z is 7a, q is 71, and so on to the 26 digits of the 13
  // characters. The name of the work file starts with this same string.
  EXPECT_EQ(ZQHexName("zqfilters.xml"), "7a7166696c746572732e786d6c");
  // Z is 5a in ASCII but comes out as 7a, the code of z, and the space stays in the name as 20.
  EXPECT_EQ(ZQHexName("ZQ Filters"), "7a712066696c74657273") << "lower case first";
  EXPECT_EQ(ZQHexName(""), "");
  EXPECT_EQ(ZQHexName(nullptr), "");
  std::string limited;
  for (int i = 0; i < 255; ++i) limited += "61";
  // The limit counts characters of the input, not digits of the result: of 300 letters 255 are
  // taken, which gives 510 digits.
  EXPECT_EQ(ZQHexName(std::string(300, 'a').c_str()), limited) << "at most 255 characters";
  // Both bytes are above 7f, where a signed char is negative; each must still give just two
  // digits.
  EXPECT_EQ(ZQHexName("\xC3\xA9"), "c3a9") << "the bytes of a UTF-8 character";
}

TEST(DrvfiltersFileNames, ParameterValuesAsTheFileKeepsThem) {
  // Two rules meet in this table. The first quote mark becomes "in" for a parameter of any kind
  // shown, even DilationPassCount. The conversion to inches applies to measurement parameters
  // only, which is why NoiseMaxAreaPercent keeps its 12mm.
  const struct {
    const char* name;
    const char* value;
    // Converted values are exact reduced fractions, never rounded decimals: 12mm is 12/25.4 =
    // 120/254 = 60/127 of an inch, 1/2 pt is 1/144 and 3pi is 3/6 = 1/2. For 1234567890mm the
    // fraction would be 6172839450/127, whose numerator does not fit in 32 bits, and the text
    // stays as it was.
    const char* written;
  } cases[] = {
      {"LineHMinLength", "0.5\"", "0.5in"},
      {"LineHMinLength", "1/2\"\"", "1/2in\""},  // of two quotes the second stays
      {"LineHMinLength", "0.5 in", "0.5 in"},
      {"LineHMaxGap", "12mm", "60/127in"},
      {"LineVMinLength", "2.54 CM", "1in"},
      {"LineVMaxGap", "1/2 pt", "1/144in"},
      {"NoiseMaxHeight", "3pi", "1/2in"},
      {"NoiseMaxWidth", "1.5cm", "75/127in"},
      {"NoiseMinSeparation", "12 mm", "60/127in"},
      {"NoiseMinSeparation", "1/0mm", "1/0mm"},  // no exact inches: as it is
      {"NoiseMinSeparation", "12 inches", "12 inches"},
      {"NoiseMaxAreaPercent", "12mm", "12mm"},  // not a measurement parameter
      {"DilationPassCount", "2\"", "2in"},
      {"LineHMinLength", "1234567890mm", "1234567890mm"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZQParameterValue(c.name, c.value), c.written) << c.name << " " << c.value;
}

TEST(DrvfiltersMeasure, TheDialogsRulesOfAMeasurement) {
  const struct {
    const char* text;
    // In these cases 5000 stands for no text at all, 5001 for a text that does not start with a
    // digit, 5003 for a number that ends without a unit, and 5002 for anything else out of place,
    // such as a second point or something after the unit. Note that "1/in" and "1 2in" pass with
    // 0.
    int32_t code;
  } cases[] = {
      {"1/2\"", 0},      {"0.5 in", 0},    {"12mm", 0},       {"3 PT", 0},     {"1/ 2in", 0},     {"2Inch", 0},
      {"4pi", 0},        {"1cm", 0},       {"1 2in", 0},      {"1.in", 0},     {".5in", 5001},    {"1.5", 5003},
      {"1..5in", 5002},  {"1.5/2in", 5002}, {"2 inches", 5002}, {"", 5000},    {"1in ", 5002},    {" 1in", 5001},
      {"1/.5in", 5002},  {"1//2in", 5002},  {"1/in", 0},       {"in", 5001},   {"1 ", 5003},      {"1mm2", 5002},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMeasure(c.text), c.code) << '"' << c.text << '"';
  EXPECT_EQ(ParseMeasure(nullptr), 5000);
  MeasureC m;
  // The space after the slash is skipped and does not end the fraction.
  ASSERT_EQ(ParseMeasure("1/ 2in", &m), 0);
  EXPECT_EQ(m.num, 1);
  EXPECT_EQ(m.den, 2);
  // The fraction is kept as typed, 25/100 and not 1/4, and the unit is matched whatever its case.
  ASSERT_EQ(ParseMeasure("0.25 Mm", &m), 0);
  EXPECT_EQ(m.num, 25);
  EXPECT_EQ(m.den, 100);
  EXPECT_EQ(m.unit, kUnitMillimetre);
}

using DrvfiltersFolder = FilterDriverTest;

TEST_F(DrvfiltersFolder, TheFilterFolderIsMadeLevelByLevel) {
  Start();
  // The mixed case is deliberate input: the scanner's ID appears in lower case in the expected
  // path, while the model keeps its capitals.
  Tag("ScannerID")->SetAscii("DrvCore");
  Tag("ScannerModel")->SetAscii("VARNU T6100");
  const fs::path appData = win32::specialFolder(CSIDL_APPDATA);
  // With the top folder gone, each level below the application data folder has to be made anew, so
  // none can be left from an earlier test.
  fs::remove_all(appData / "QORB Drivers");
  // Reading the tag is what makes the folders; there is no separate call for it.
  const std::string folder = Text("FilterFolder");
  const fs::path expected = appData / "QORB Drivers" / "Filters" / "drvcore" / "VARNU T6100";
  EXPECT_EQ(fs::path(folder), expected);
  // Climbs from the model's folder through drvcore and Filters to QORB Drivers and stops at the
  // application data folder, which the driver did not have to make.
  for (fs::path level = expected; level != appData; level = level.parent_path())
    EXPECT_TRUE(fs::is_directory(level)) << level;
  // A level that is a file is left as it is (its folder cannot be made).
  fs::remove_all(appData / "QORB Drivers" / "Filters");
  WriteFileText((appData / "QORB Drivers" / "Filters").string(), "not a folder");
  // The returned text is not looked at; the read is there only to make the driver try to build the
  // folders over the file.
  Text("FilterFolder");
  EXPECT_TRUE(fs::is_regular_file(appData / "QORB Drivers" / "Filters"));
  // The file has to go again, or later tests that read the tag could not get their folder.
  fs::remove(appData / "QORB Drivers" / "Filters");
}

TEST_F(DrvfiltersFolder, WithoutTheApplicationDataFolderTheTemporaryOne) {
  Start();
  Tag("ScannerID")->SetAscii("drvcore");
  Tag("ScannerModel")->SetAscii("M");
  win32::failFolderLookup(CSIDL_APPDATA);
  const std::string folder = Text("FilterFolder");
  // The forced failure is lifted straight after the one read it is meant for, so that later
  // lookups work again.
  win32::failFolderLookup(-1);
  EXPECT_EQ(fs::path(folder), fs::path(win32::tempFolder()) / "QORB Drivers" / "Filters" / "drvcore" / "M");
  EXPECT_TRUE(fs::is_directory(folder));
  // A null buffer only records the argument error.
  cch::path_status(0);
  // The status was set to 0 just before, so the error found afterwards can only come from this
  // call.
  d->BuildFilterFolder(CSIDL_APPDATA, nullptr, 260);
  EXPECT_EQ(cch::path_status(), static_cast<uint32_t>(E_INVALIDARG));
}

// A driver object with its filter folder named, and the kit's readers of the
// filter list file.
class DrvfiltersFile : public FilterDriverTest {
 protected:
  // The base class sets up first, then the driver is started, and only then are the two tags set.
  // The filter folder is built from them, so a test that changes them also changes where
  // MainFile() points.
  void SetUp() override {
    FilterDriverTest::SetUp();
    Start();
    Tag("ScannerID")->SetAscii("DRVCORE");
    Tag("ScannerModel")->SetAscii("VARNU T6100");
  }
  SDK_DRIVERC::FiltersSelectedSuperC& List() { return d->m_FiltersSelected; }
  // The path is worked out anew at each call from the current tags, and the call makes the folder
  // as well. A test that resets the tags must keep the path in a variable beforehand.
  std::string MainFile() { return Text("FilterFolder") + "/zqfilters.xml"; }
  // The entries as the kit's reader hands them on.
  struct Recorded : IZQFilterHandler {
    void OnFilter(SDKDriverBaseC*, uint32_t type, const ZQParameterMap& values) override {
      entries.push_back({type, values});
    }
    std::vector<std::pair<uint32_t, ZQParameterMap>> entries;
  };
  // Entries come back in the order of the file, which lets the tests address them by index.
  Recorded Read(const std::string& path) {
    Recorded recorded;
    SDKDriverBaseC::ParseFilterFile(d, path.c_str(), &recorded);
    return recorded;
  }
};

// The list of the golden file: three filters with parameters set away from
// their defaults, a measurement in millimetres, a model with a character
// outside ASCII.
void FillGoldenList(SDK_DRIVERC* d, SDK_DRIVERC::FiltersSelectedSuperC& list) {
  // The order of the steps matters here: each Add takes the parameters from the tags as they stand
  // at that moment, so the tags of a filter are set before its Add. A null display name gives a
  // numbered one, such as "Dilation 1".
  d->FindTagByName("ScannerModel")->SetAscii("VARNU T6100 \xC3\x9C");
  d->FindTagByName("DilationDiagonal")->SetLong(0, 1);
  d->FindTagByName("DilationPassCount")->SetLong(0, 3);
  list.Add("Dilation", nullptr);
  d->FindTagByName("LineModeRemove")->SetLong(0, 1);
  // Set in millimetres so that the file has to show the conversion, 60/127in; the gap below is set
  // with a quote mark and has to appear as 0.5in.
  d->FindTagByName("LineHMinLength")->SetAscii("12mm");
  d->FindTagByName("LineHMaxGap")->SetAscii("0.5\"");
  d->FindTagByName("LineVEnable")->SetLong(0, 0);
  list.Add("Line Removal", nullptr);
  // The markup characters, the quotes and the accented letter must be escaped when written and
  // come back unchanged when read.
  list.Add("Skeleton", "Skeleton <&> \"1\" \xC3\xA9");
  d->FindTagByName("NoiseMaxAreaPercent")->SetLong(0, 40);
  list.Add("Noise Removal", nullptr);
}

TEST_F(DrvfiltersFile, TheWrittenListIsTheGoldenFileAndTheKitReadsIt) {
  FillGoldenList(d, List());
  // No sheet event has run here, so WriteWorkFile also has to make the file names itself.
  ASSERT_EQ(d->WriteWorkFile(), 0);
  ASSERT_FALSE(d->m_WorkFileName.empty());
  const std::string written = ReadFile(d->m_WorkFileName);
  EXPECT_EQ(written, ReadFile(DRVFILTERS_GOLDEN)) << written;

  // The kit's reader: the same filters and parameters, by keyword number.
  const Recorded recorded = Read(d->m_WorkFileName);
  // The checks below index the entries, so a wrong count has to end the test here.
  ASSERT_EQ(recorded.entries.size(), 4u);
  EXPECT_EQ(recorded.entries[0].first, 14u) << "Dilation";
  EXPECT_EQ(recorded.entries[0].second,
            (ZQParameterMap{{4, "Dilation"}, {6, "Dilation 1"}, {41, "1"}, {42, "1"}, {43, "1"}, {44, "3"}}));
  EXPECT_EQ(recorded.entries[1].first, 19u) << "Line Removal";
  EXPECT_EQ(recorded.entries[1].second.at(62), "60/127in");
  EXPECT_EQ(recorded.entries[1].second.at(63), "0.5in");
  EXPECT_EQ(recorded.entries[1].second.count(67), 0u) << "a direction switched off has no lengths";
  EXPECT_EQ(recorded.entries[1].second.at(65), "0");
  EXPECT_EQ(recorded.entries[2].first, 22u) << "Skeleton";
  EXPECT_EQ(recorded.entries[2].second, (ZQParameterMap{{4, "Skeleton"}, {6, "Skeleton <&> \"1\" \xC3\xA9"}}));
  EXPECT_EQ(recorded.entries[3].second.at(54), "40");

  // The filters the main driver builds from it at scan time.
  SDKDriverBaseC scan;
  // This handler puts a filter into the manager of the given driver for each entry read, where
  // Recorded only notes them. A separate driver object receives them, so nothing can come from the
  // list of the first one.
  ZQFilterAddHandler add;
  SDKDriverBaseC::ParseFilterFile(&scan, d->m_WorkFileName.c_str(), &add);
  ASSERT_EQ(scan.m_FilterManager.GetFilterCount(), 4);
  // Dilation and noise removal sit inside a group, at index 2 of it. The result is null if the
  // filter is not a group, and the checks for null catch that.
  auto engine = [&](int32_t i) {
    auto* group = dynamic_cast<CFilterGrouper*>(scan.m_FilterManager.GetFilter(i));
    return group ? group->GetFilter(2) : nullptr;
  };
  auto* dilation = dynamic_cast<CBinaryDilationCustomFilter*>(engine(0));
  ASSERT_NE(dilation, nullptr);
  EXPECT_EQ(dilation->GetOptions().diagonal, 1);
  EXPECT_EQ(dilation->GetOptions().passes, 3);
  // Line removal is fetched from the manager directly, since it is not wrapped in a group as the
  // others are.
  auto* lines = dynamic_cast<CBinaryLineRemovalCustomFilter*>(scan.m_FilterManager.GetFilter(1));
  ASSERT_NE(lines, nullptr);
  // Remove, repair and reconstruct are on and give one bit each, 7 in all; the form mode is off
  // and adds none.
  EXPECT_EQ(lines->GetMode(), 1 | 2 | 4);
  EXPECT_EQ(lines->GetHorizontal().minLength.num, 60) << "12 mm as 60/127 inch";
  EXPECT_EQ(lines->GetHorizontal().minLength.den, 127);
  // 0.5in arrives here as the reduced fraction 1/2.
  EXPECT_EQ(lines->GetHorizontal().maxGap.num, 1);
  EXPECT_EQ(lines->GetHorizontal().maxGap.den, 2);
  EXPECT_EQ(lines->GetVertical().enable, 0);
  auto* noise = dynamic_cast<CBinaryNoiseRemovalCustomFilter*>(engine(3));
  ASSERT_NE(noise, nullptr);
  EXPECT_EQ(noise->GetMaxAreaPercent(), 40);
  // No test step sets the height, so this is the default, carried through the file.
  EXPECT_STREQ(noise->GetHeight().text, "1/100in");

  // And this driver reads it back into the same list.
  const std::vector<std::string> order = List().GetOrder();
  std::vector<std::string> parameters;
  for (const std::string& name : order) parameters.push_back(List().Find(name.c_str())->GetParameters());
  d->LoadWorkFile();
  EXPECT_EQ(List().GetOrder(), order);
  // The display name says nothing of the number or the default naming, so the type has to come
  // from the file's own type attribute.
  EXPECT_EQ(List().Find("Skeleton <&> \"1\" \xC3\xA9")->GetTypeName(), "Skeleton");
  EXPECT_EQ(List().Find("Dilation 1")->GetParameters(), parameters[0]);
  // Compared with a literal in the form the file keeps: 60/127in for the 12mm that was set. With
  // LineVEnable at 0 the two lengths of that direction are missing, while its other parameters
  // remain.
  EXPECT_EQ(List().Find("Line Removal 1")->GetParameters(),
            "LineModeRemove=1;LineModeRepair=1;LineModeReconstruct=1;LineModeRemoveForm=0;LineHEnable=1;"
            "LineHStraightLine=1;LineHMinLength=60/127in;LineHMaxGap=0.5in;LineHCurvature=33;LineVEnable=0;"
            "LineVStraightLine=0;LineVCurvature=0");
}

TEST_F(DrvfiltersFile, ReadingTheWorkFile) {
  d->OnPropertySheetEvent(3);  // makes the names, nothing else
  ASSERT_FALSE(d->m_WorkFileName.empty());
  const struct {
    const char* what;
    const char* filters;  // the zqfilter elements of the file
    std::vector<std::string> order;
    // Runs parallel to the order: one text for each expected filter, empty where the filter has no
    // parameters. The texts follow the keywords and not the file, so DilationPassCount, first in
    // the file, comes last, and a parameter without a keyword appears as "unknown".
    std::vector<std::string> parameters;
  } cases[] = {
      {"parameters in keyword order",
       "<zqfilter type=\"Dilation\" displayname=\"Dilation 1\" status=\"success\">"
       "<param name=\"DilationPassCount\" value=\"4\"/><param name=\"DilationDiagonal\" value=\"1\"/>"
       "<param name=\"DilationHorizontal\" value=\"0\"/><param name=\"DilationVertical\" value=\"1\"/></zqfilter>",
       {"Dilation 1"},
       {"DilationHorizontal=0;DilationVertical=1;DilationDiagonal=1;DilationPassCount=4"}},
      {"BarcodeAddon5 is not BarcodeAddon2; Barcode3of9 has no keyword",
       "<zqfilter type=\"Barcode Detection\" displayname=\"Codes\">"
       "<param name=\"BarcodeAll\" value=\"0\"/><param name=\"Barcode3of9\" value=\"0\"/>"
       "<param name=\"BarcodeAddon5\" value=\"0\"/></zqfilter>",
       {"Codes"},
       {"BarcodeAll=0;BarcodeAddon5=0;unknown=0"}},
      {"no display name, no type: not added",
       "<zqfilter type=\"Dilation\"/><zqfilter displayname=\"Lonely\"/>"
       "<zqfilter type=\"Skeleton\" displayname=\"\"/><zqfilter type=\"Smoothing\" displayname=\"S\"/>",
       {"S"},
       {""}},
      {"a name twice: the first stays",
       "<zqfilter type=\"Erosion\" displayname=\"Twice\"><param name=\"ErosionPassCount\" value=\"7\"/></zqfilter>"
       "<zqfilter type=\"Skeleton\" displayname=\"Twice\"><param name=\"ErosionPassCount\" value=\"9\"/></zqfilter>",
       {"Twice"},
       {"ErosionPassCount=7"}},
      {"a type the table lacks", "<zqfilter type=\"Sharpen\" displayname=\"Sharp\"/>", {"Sharp"}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileText(d->m_WorkFileName, std::string("<zqfilters driver=\"x\" model=\"y\">") + c.filters + "</zqfilters>");
    // A stale entry is added before each load; it must be gone afterwards, which shows that
    // loading replaces the list and does not extend it.
    List().Add("Leftover", nullptr);
    d->LoadWorkFile();
    EXPECT_EQ(List().GetOrder(), c.order);
    for (size_t i = 0; i < c.order.size() && i < c.parameters.size(); ++i)
      EXPECT_EQ(List().Find(c.order[i].c_str())->GetParameters(), c.parameters[i]);
  }
  // The parameters set the tags of the filter.
  EXPECT_EQ(Long("ErosionPassCount"), 7);
  Tag("BarcodeAll")->SetLong(0, 0);
  // The two add-on parameters get opposite values, so confusing one with the other would turn both
  // results round.
  WriteFileText(d->m_WorkFileName,
                "<zqfilters><zqfilter type=\"Barcode Detection\" displayname=\"Codes\">"
                "<param name=\"BarcodeAll\" value=\"0\"/><param name=\"BarcodeAddon5\" value=\"0\"/>"
                "<param name=\"BarcodeAddon2\" value=\"1\"/></zqfilter></zqfilters>");
  d->LoadWorkFile();
  EXPECT_EQ(Long("BarcodeAddon5"), 0);
  EXPECT_EQ(Long("BarcodeAddon2"), 1);
  // A file that cannot be read leaves the list empty.
  WriteFileText(d->m_WorkFileName, "<zqfilters><zqfilter type=");
  // The text breaks off inside a tag and is not well-formed XML. The list still holds "Codes" from
  // the load before, so an empty list shows that it was cleared even though the read failed.
  d->LoadWorkFile();
  EXPECT_TRUE(List().GetOrder().empty());
}

TEST_F(DrvfiltersFile, TheSheetsEventsCopyTheFiles) {
  StartTrace();
  // The filter folder outlives a single test, so a main file saved by another one may still be
  // there.
  fs::remove(MainFile());
  // Opened without a main file: the copy fails (file not found), the work
  // file goes, the list is empty.
  List().Add("Dilation", nullptr);
  d->OnPropertySheetEvent(kSheetOpened);
  // The trace accumulates from StartTrace on and is not emptied by reading it, as the checks at
  // the end show. A message found later may therefore stem from an earlier event, so each step
  // looks for one that could not have appeared before.
  std::string trace = Trace();
  EXPECT_NE(trace.find("Created main file name: " + d->m_MainFileName), std::string::npos) << trace;
  EXPECT_NE(trace.find("Created work file name: " + d->m_WorkFileName), std::string::npos) << trace;
  EXPECT_NE(trace.find("WM_INITDIALOG. User opened a property sheet."), std::string::npos);
  EXPECT_NE(trace.find("Could not copy main xml file. [GLE(2)]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Deleted work file."), std::string::npos) << trace;
  EXPECT_FALSE(fs::exists(d->m_WorkFileName));
  EXPECT_TRUE(List().GetOrder().empty());
  EXPECT_EQ(fs::path(d->m_MainFileName), fs::path(MainFile()));
  const std::string work = d->m_WorkFileName;
  EXPECT_EQ(fs::path(work).parent_path(), fs::path(win32::tempFolder()));
  // Searching backwards from position 0 matches only at the start, so this tests the prefix: the
  // hexadecimal form of zqfilters.xml and a dot. What follows the dot is left open.
  EXPECT_EQ(fs::path(work).filename().string().rfind("7a7166696c746572732e786d6c.", 0), 0u) << work;

  // The dialog's OK writes the work file; accepting the sheet makes the main
  // file equal to it.
  List().Add("Smoothing", nullptr);
  ASSERT_EQ(d->WriteWorkFile(), 0);
  d->OnPropertySheetEvent(kSheetAccepted);
  trace = Trace();
  EXPECT_NE(trace.find("IDOK. User accepted the property sheet."), std::string::npos);
  EXPECT_NE(trace.find("Successfully updated the main file."), std::string::npos);
  EXPECT_EQ(ReadFile(MainFile()), ReadFile(work));
  EXPECT_EQ(d->m_WorkFileName, work) << "the names stay";

  // Opened again: the main file is copied to the work file and read.
  List().Reset();
  d->OnPropertySheetEvent(kSheetOpened);
  EXPECT_NE(Trace().find("Successfully copy main file to work file."), std::string::npos);
  EXPECT_EQ(List().GetOrder(), std::vector<std::string>{"Smoothing 1"});
  // Cancelled after a change: the work file goes, the main file stays.
  const std::string saved = ReadFile(MainFile());
  List().Add("Erosion", nullptr);
  // From here the two files differ: the work file has the erosion filter and the main file does
  // not.
  ASSERT_EQ(d->WriteWorkFile(), 0);
  d->OnPropertySheetEvent(kSheetCancelled);
  trace = Trace();
  EXPECT_NE(trace.find("IDCANCEL. User cancelled the property sheet."), std::string::npos);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(ReadFile(MainFile()), saved);
  // Accepted without a work file: the main file stays.
  d->OnPropertySheetEvent(kSheetAccepted);
  EXPECT_NE(Trace().find("Could not update the main file. [GLE(2)]"), std::string::npos);
  EXPECT_EQ(ReadFile(MainFile()), saved);
  d->OnPropertySheetEvent(kSheetCancelled);
  EXPECT_NE(Trace().find("Could not delete work file. [GLE(2)]"), std::string::npos);
  // Entry and exit of every event.
  EXPECT_NE(Trace().find("+ SDK_DRIVERC::OnPropertySheetEvent"), std::string::npos);
  EXPECT_NE(Trace().find("- SDK_DRIVERC::OnPropertySheetEvent"), std::string::npos);
}

TEST_F(DrvfiltersFile, TheMainDriversResetDeletesBothFiles) {
  // Before any sheet: no names, nothing deleted, the tags reset.
  const std::string list = MainFile();
  WriteFileText(list, "<zqfilters/>");
  List().Add("Dilation", nullptr);
  EXPECT_EQ(Send(VYX_DRV_CORE_MSG, CORE_MSG_SETDEFAULT, 0), 0);
  EXPECT_TRUE(fs::exists(list));
  EXPECT_TRUE(List().GetOrder().empty());
  EXPECT_EQ(Text("ScannerModel"), "");
  // After a sheet: both files go.
  Tag("ScannerID")->SetAscii("DRVCORE");
  Tag("ScannerModel")->SetAscii("VARNU T6100");
  // Opening the sheet gives the driver its file names and copies the main file written above to
  // the work file, so both exist before the second reset.
  EXPECT_EQ(Send(VYX_DRV_CORE_MSG, CORE_MSG_SHEETSTART, kSheetOpened), 0);
  // Without this the last two checks would also pass if the files had never been made.
  ASSERT_TRUE(fs::exists(d->m_WorkFileName));
  const std::string main = d->m_MainFileName;
  EXPECT_EQ(Send(VYX_DRV_CORE_MSG, CORE_MSG_SETDEFAULT, 0), 0);
  EXPECT_FALSE(fs::exists(d->m_WorkFileName));
  EXPECT_FALSE(fs::exists(main));
}

TEST_F(DrvfiltersFile, AListThatCannotBeProducedLeavesTheWorkFileAsItWas) {
  List().Add("Dilation", nullptr);
  ASSERT_EQ(d->WriteWorkFile(), 0);
  const std::string good = ReadFile(d->m_WorkFileName);
  List().Add("Erosion", nullptr);
  // Makes the creation of the MSXML writer fail as if its class were not registered, so the list
  // cannot be turned into text at all.
  win32::comFailCreation(REGDB_E_CLASSNOTREG, &CLSID_MXXMLWriter60);
  EXPECT_EQ(d->WriteWorkFile(), -1);
  win32::comFailCreation(S_OK);
  EXPECT_EQ(ReadFile(d->m_WorkFileName), good);
  // The same list is written once the failure is lifted. The changed content shows that the second
  // filter was still in the list and that only the forced failure had kept it out of the file.
  EXPECT_EQ(d->WriteWorkFile(), 0);
  EXPECT_NE(ReadFile(d->m_WorkFileName), good);
}

TEST_F(DrvfiltersFile, ALinkInTheWorkFilesPlaceIsNeverFollowed) {
  List().Add("Dilation", nullptr);
  ASSERT_EQ(d->WriteWorkFile(), 0);
  const std::string work = d->m_WorkFileName;
  const std::string victim = (fs::path(win32::tempFolder()) / "victim.txt").string();
  WriteFileText(victim, "keep me");
  // Two paths write to the work file's name: round 0 takes the writing of the list, round 1 the
  // copy made from the main file when a sheet opens.
  for (int round = 0; round < 2; ++round) {
    // A link cannot be created over an existing name, so the file has to be removed first.
    fs::remove(work);
    fs::create_symlink(victim, work);
    if (round == 0) {
      ASSERT_EQ(d->WriteWorkFile(), 0);
    } else {
      WriteFileText(MainFile(), "<zqfilters/>");
      d->OnPropertySheetEvent(kSheetOpened);
    }
    EXPECT_EQ(ReadFile(victim), "keep me") << round;
    // The link itself must be gone from the name; an untouched target alone would not show that.
    EXPECT_FALSE(fs::is_symlink(work)) << round;
  }
}

TEST_F(DrvfiltersFile, TwoDriverObjectsKeepTheirOwnWorkFiles) {
  // A second driver object, for another scanner, with its sheet open at the
  // same time.
  VyxModuleStruct second{nullptr, 0};
  // The new driver call has no handle yet; it returns one through the value field of the
  // structure. The second call then starts the driver on that handle, after which its tags can be
  // set.
  ASSERT_EQ(VyxMain(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&second)), 0);
  auto* block2 = reinterpret_cast<VyxHandleBlock*>(second.value);
  ASSERT_EQ(VyxMain(block2, VYX_DRV_SDRIVER, 0, 0), 0);
  auto* d2 = static_cast<SDK_DRIVERC*>(block2->driver);
  d2->FindTagByName("ScannerID")->SetAscii("DRVCORE");
  // Only the model differs from that of the first driver, which is enough to give the second its
  // own folder and main file.
  d2->FindTagByName("ScannerModel")->SetAscii("VARNU T9000");
  // Neither scanner has a main file yet: one an earlier test of the process
  // saved would be read into its list as the sheet opens.
  fs::remove(MainFile());
  fs::remove(std::string(d2->FindTagByName("FilterFolder")->GetAscii()) + "/zqfilters.xml");

  // Both sheets are opened before either list is written, and accepted in the opposite order, so a
  // name or list shared by the two objects would show up in the wrong main file.
  d->OnPropertySheetEvent(kSheetOpened);
  d2->OnPropertySheetEvent(kSheetOpened);
  EXPECT_NE(d->m_WorkFileName, d2->m_WorkFileName);
  EXPECT_NE(d->m_MainFileName, d2->m_MainFileName);
  List().Add("Dilation", nullptr);
  d2->m_FiltersSelected.Add("Erosion", nullptr);
  ASSERT_EQ(d->WriteWorkFile(), 0);
  ASSERT_EQ(d2->WriteWorkFile(), 0);
  d2->OnPropertySheetEvent(kSheetAccepted);
  d->OnPropertySheetEvent(kSheetAccepted);
  EXPECT_NE(ReadFile(d->m_MainFileName).find("displayname=\"Dilation 1\""), std::string::npos);
  EXPECT_EQ(ReadFile(d->m_MainFileName).find("Erosion"), std::string::npos);
  EXPECT_NE(ReadFile(d2->m_MainFileName).find("displayname=\"Erosion 1\""), std::string::npos);
  EXPECT_EQ(ReadFile(d2->m_MainFileName).find("Dilation"), std::string::npos);
  // The work file goes with its driver object.
  const std::string work2 = d2->m_WorkFileName;
  // Accepting the sheet copied the work file but left it in place, so its later absence is due to
  // the end of the driver.
  EXPECT_TRUE(fs::exists(work2));
  ASSERT_EQ(VyxMain(block2, VYX_DRV_EDRIVER, 0, 0), 0);
  EXPECT_FALSE(fs::exists(work2));
}

}  // namespace
