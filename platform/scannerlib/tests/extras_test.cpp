// The scanner's other services: log reports and log export, the set-up
// dialog database, stamp graphics, colour learning, the image address and
// the sort manager.
#include <filesystem>
#include <fstream>

#include "device.h"
#include "fixture.h"

using scannertest::Reply;
using scannertest::ScannerTest;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so a missing report shows up as a failed
// search in the test.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each report is fetched in two steps: the reply names a file, and the report is read from that
// file.
TEST_F(ScannerTest, LogReportsNameTheirFiles) {
  auto& lib = install("serialnumber = 61-4242\n");
  openSession();
  EXPECT_EQ(status(set("devicetype", "adf")), "success");
  struct Case {
    const char* id;
    const char* contains;
  } cases[] = {{"loggeneralxml", "<model>T6100</model>"}, {"logmeter", "Serial number: 61-4242"},
               {"logoperator", "Operator log"}};
  for (const auto& c : cases) {
    Reply r(lib.call(get(c.id)));
    ASSERT_EQ(r.status(), "success") << c.id;
    // The driver takes the text between "<filename>" and "</filename>", inside CDATA.
    size_t open = r.text().find("<filename><![CDATA[");
    // This looks at the raw reply because the value taken by path below no longer shows whether it
    // stood in a CDATA section.
    ASSERT_NE(open, std::string::npos) << r.text();
    std::string file = r.get("//filename");
    EXPECT_NE(readText(file).find(c.contains), std::string::npos) << c.id << ": " << readText(file);
  }
  // The general report is XML itself, so it goes through the same well-formedness check as a
  // reply. The other two are searched as text only.
  Reply general(readText(Reply(lib.call(get("loggeneralxml"))).get("//filename")));
  EXPECT_TRUE(general.wellFormed());
}

// A model may give a report of its own for a device type: it is written
// while "devicetype" is set to that type, the model's report otherwise.
TEST_F(ScannerTest, AReportOfTheDeviceTypeInUse) {
  const fs::path models = fs::path(scannertest::systemFolder()) / "varnu" / "wmq_t6100" / "lib" / "models";
  fs::create_directories(models);
  // The temporary stream is closed at the end of the statement, so the whole model file is on disk
  // before install names it. It defines the same report twice, once without a device type and once
  // for flatbed; "{model}" must come out as T6100, the name taken over from the included model.
  std::ofstream(models / "flatlog.model") << "[model]\ninclude t6100\n[enum]\ndevicetype adf flatbed\n"
                                          << "[report loggeneralxml]\n<loggeneral><model>{model}</model></loggeneral>\n"
                                          << "[report loggeneralxml flatbed]\n<loggeneral><flatbed/></loggeneral>\n";
  auto& lib = install("model = flatlog\n");
  openSession();
  // The third case returns to adf, which shows that the choice is made anew at each query and that
  // the flatbed report does not stick. The "lacks" column proves that one report replaces the
  // other instead of being added to it.
  struct Case {
    const char* type;
    const char* contains;
    const char* lacks;
  } cases[] = {{"adf", "<model>T6100</model>", "<flatbed/>"}, {"flatbed", "<flatbed/>", "<model>"},
               {"adf", "<model>T6100</model>", "<flatbed/>"}};
  for (const auto& c : cases) {
    ASSERT_EQ(status(set("devicetype", c.type)), "success") << c.type;
    const std::string text = readText(Reply(lib.call(get("loggeneralxml"))).get("//filename"));
    EXPECT_NE(text.find(c.contains), std::string::npos) << c.type << ": " << text;
    EXPECT_EQ(text.find(c.lacks), std::string::npos) << c.type << ": " << text;
  }
}

TEST_F(ScannerTest, LogExportWritesTheNamedFile) {
  auto& lib = install("");
  openSession();
  // The blank and the '&' in the name, like the '<' and '>' in the note below, are sent raw inside
  // CDATA and must arrive unchanged.
  std::string file = root_ + "/export & co.yvlog";
  Reply r(lib.call("<export>\n\t<id>yvlog</id>\n\t<filename><![CDATA[" + file + "]]></filename>\n"
                   "\t<text><![CDATA[jam at <tray> & more]]></text>\n\t<saveimages>true</saveimages>\n</export>\n"));
  EXPECT_EQ(r.status(), "success");
  std::string text = readText(file);
  EXPECT_NE(text.find("Note: jam at <tray> & more"), std::string::npos) << text;
  EXPECT_NE(text.find("Images saved: yes"), std::string::npos);
  // The exported log also tells of the session begun before the export.
  EXPECT_NE(text.find("sessionbegin"), std::string::npos);
  // Both a folder that does not exist and a request without a file name must be answered with
  // "fail".
  EXPECT_EQ(status("<export>\n\t<id>yvlog</id>\n\t<filename><![CDATA[" + root_ +
                   "/no/such/folder/x.yvlog]]></filename>\n</export>\n"),
            "fail");
  EXPECT_EQ(status("<export>\n\t<id>yvlog</id>\n</export>\n"), "fail");
}

TEST_F(ScannerTest, SetUpDialogAnswersItsDatabase) {
  auto& lib = install("");
  openSession();
  // The database element is sent without content; the reply fills it with "d" entries that carry
  // the setting's id in the attribute "i".
  Reply r(lib.call("<uidialog>\n\t<modal>true</modal>\n\t<parenthandle>0000000000010010</parenthandle>\n"
                   "\t<uimode>setupservice</uimode>\n\t<database>\n\t</database>\n</uidialog>\n"));
  ASSERT_TRUE(r.wellFormed()) << r.text();
  EXPECT_EQ(r.status(), "success");
  // Lists hold their values in "v" elements, while single values stand under names such as fc00,
  // rb00 or m. The checks below take samples of both forms.
  auto windows = r.all("//d[@i='windowtag']//v");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], "frontbitonal_00");
  EXPECT_EQ(r.get("//d[@i='imageformat']/fc00"), "rgb_24");
  EXPECT_EQ(r.get("//d[@i='windowenabled']/rb00"), "true");
  EXPECT_EQ(r.get("//d[@i='papersource']/m"), "adf");
}

TEST_F(ScannerTest, StampGraphicsMustExist) {
  auto& lib = install("model = T6310\n");
  openSession();
  std::string graphic = root_ + "/logo.png";
  // Three letters are enough here: adding succeeds although the file holds no real picture. The
  // stream closes at once, so the file exists before the first request.
  std::ofstream(graphic) << "png";
  // The add and delete requests differ only in the verb, which names both the start and the end
  // tag.
  auto request = [](const char* verb, const std::string& file) {
    return std::string("<") + verb + ">\n\t<stampgraphicfilename><![CDATA[" + file + "]]></stampgraphicfilename>\n</" +
           verb + ">\n";
  };
  EXPECT_EQ(status(request("stampgraphicadd", graphic)), "success");
  EXPECT_EQ(status(request("stampgraphicadd", root_ + "/missing.png")), "fail");
  EXPECT_EQ(status(request("stampgraphicdelete", graphic)), "success");
  // The first delete has used up the entry, so repeating it for the same path fails.
  EXPECT_EQ(status(request("stampgraphicdelete", graphic)), "fail");
  EXPECT_EQ(status(set("stampgraphic", "on")), "success");
  (void)lib;
}

TEST_F(ScannerTest, ColourLearningFeedsASheet) {
  auto& lib = install("sheets = 4\n");
  openSession();
  // This is the value before learning; the 31 below shows that learning replaced it.
  EXPECT_EQ(Reply(lib.call(get("autocoloramount"))).get("//valuecurrent"), "47");
  EXPECT_EQ(status("<autocolorlearn>\n</autocolorlearn>\n"), "success");
  std::string amount = Reply(lib.call(get("autocoloramount"))).get("//valuecurrent");
  std::string threshold = Reply(lib.call(get("autocolorthreshold"))).get("//valuecurrent");
  EXPECT_EQ(amount, "31");
  EXPECT_EQ(threshold, "16");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  // Learning consumed the first of the four sheets, so the first page of the scan is sheet 2.
  EXPECT_EQ(Reply(lib.call("<getoutput>\n</getoutput>\n")).get("//printerindex"), "2");
}

// Only the digits after the last dot are counted up. Leading zeros keep the width, as in 0001 + 2
// = 0003, but 9999 + 1 grows to 10000 and carries nothing into the level before it. An address
// without a dot is a single level, and a last level that is empty or not a number leaves the
// address as it was.
TEST(ScannerAddress, LastLevelCountsUp) {
  struct Case {
    const char* start;
    uint32_t n;
    const char* expected;
  } cases[] = {{"A12.003.0001", 0, "A12.003.0001"}, {"A12.003.0001", 2, "A12.003.0003"},
               {"A12.003.9999", 1, "A12.003.10000"}, {"7", 5, "12"},
               {"A12.003.x", 3, "A12.003.x"},       {"A12.", 1, "A12."}};
  for (const auto& c : cases) EXPECT_EQ(scannerlib::addressAfter(c.start, c.n), c.expected) << c.start;
}

TEST_F(ScannerTest, ImageAddressIsPrintedAndReadBack) {
  auto& lib = install("model = T6310\nsheets = 10\n");
  openSession();
  ASSERT_EQ(status(set("indexingformat", "imageaddress")), "success");
  ASSERT_EQ(status("<setmany>\n\t<set>\n\t\t<id>iastarting</id>\n\t\t<valuecurrent>A12.003.0001</valuecurrent>\n"
                   "\t</set>\n\t<set>\n\t\t<id>iatemplatea</id>\n\t\t<valuecurrent>%1L</valuecurrent>\n\t</set>\n"
                   "</setmany>\n"),
            "success");
  // Before any sheet is scanned, the read-back is the starting address itself.
  EXPECT_EQ(Reply(lib.call(get("iascanner"))).get("//valuecurrent"), "A12.003.0001");
  EXPECT_EQ(Reply(lib.call(get("ialeveltofollow2"))).get("//valuecurrent"), "level2");
  // With one window enabled a sheet gives one image, so the two outputs below come from two
  // different sheets and must carry consecutive addresses.
  ASSERT_EQ(status("<set>\n\t<id>windowenabledlist</id>\n\t<list>\n\t\t<value>frontbitonal_00</value>\n"
                   "\t</list>\n</set>\n"),
            "success");
  // 1200 units are one inch on each side, which keeps the pages small.
  ASSERT_EQ(status("<set>\n\t<id>imagecroppingregion</id>\n\t<region>\n\t\t<imagewidth>1200</imagewidth>\n"
                   "\t\t<imageheight>1200</imageheight>\n\t</region>\n</set>\n"),
            "success");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  EXPECT_EQ(Reply(lib.call("<getoutput>\n</getoutput>\n")).get("//iascanner"), "A12.003.0001");
  Reply second(lib.call("<getoutput>\n</getoutput>\n"));
  EXPECT_EQ(second.get("//iascanner"), "A12.003.0002");
  EXPECT_EQ(second.get("//ialevel"), "level1");
  // Two of the ten sheets have been handed out when the scan ends. A further sheet that was fed
  // ahead must not use up an address.
  ASSERT_EQ(status("<scanend>\n</scanend>\n"), "success");
  // The scanner would print the third address next.
  EXPECT_EQ(Reply(lib.call(get("iascanner"))).get("//valuecurrent"), "A12.003.0003");
  // A model without image address has no such read-back.
  lib_.reset();
  // The set-up text names no model here. From this point the test goes through status() and no
  // longer through lib, which was bound before the reset.
  install("", "driver", "plain");
  openSession();
  // The answer is "notavailable" and not "fail": the request is well formed, but the model has no
  // such setting.
  EXPECT_EQ(status(get("iascanner")), "notavailable");
}

TEST_F(ScannerTest, SortManagerAnswersItsQuery) {
  auto& lib = install("model = T6310\n");
  openSession();
  // The query names four empty elements. The absolute path below counts the direct children of the
  // answer, so each of them must come back at that level.
  Reply r(lib.call("<sortmgrsend>\n\t<sortmgrget>\n\t\t<sortbarcodeconfig></sortbarcodeconfig>\n"
                   "\t\t<sortmultifeedconfig></sortmultifeedconfig>\n\t\t<sortpatchconfig></sortpatchconfig>\n"
                   "\t\t<sortsizeconfig></sortsizeconfig>\n\t</sortmgrget>\n</sortmgrsend>\n"));
  ASSERT_TRUE(r.wellFormed()) << r.text();
  EXPECT_EQ(r.status(), "success");
  EXPECT_EQ(r.all("/task/sortmgrget/*").size(), 4u) << r.text();
  lib_.reset();
  // The second model is asked for one configuration only, and just the status of its answer is
  // checked.
  install("model = T6100A\n", "driver", "simplex");
  openSession();
  EXPECT_EQ(status("<sortmgrsend>\n\t<sortmgrget>\n\t\t<sortbarcodeconfig></sortbarcodeconfig>\n\t</sortmgrget>\n"
                   "</sortmgrsend>\n"),
            "success");
}

}  // namespace
