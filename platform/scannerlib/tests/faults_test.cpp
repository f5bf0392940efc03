// Faults injected through the configuration file and the test interface:
// each appears at the chosen request with the chosen status, and the pages
// delivered before it stay valid.
#include <filesystem>

#include "fixture.h"

using scannertest::Reply;
using scannertest::ScannerTest;

namespace {

namespace fs = std::filesystem;

// Each entry of statuses costs one getoutput request, so the length of the list also sets how many
// requests a case sends.
struct FaultCase {
  const char* config;
  // Statuses of the successive getoutput requests of a batch of duplex sheets.
  std::vector<const char*> statuses;
};

TEST_F(ScannerTest, FaultsAppearWhereTheyWereAsked) {
  // Duplex sheets give two images each, so "sheet 3" strikes at request 5, after 2 x 2 successes,
  // while "getoutput 4" counts the requests themselves. A last number is a repeat count:
  // "getoutput 2 2" hits requests 2 and 3. With "slow = 2" two noimageready replies come before
  // each image.
  const FaultCase cases[] = {
      {"fault = paperjam sheet 3", {"success", "success", "success", "success", "paperjam"}},
      {"fault = multifeed sheet 2", {"success", "success", "multifeed"}},
      {"fault = coveropen getoutput 4", {"success", "success", "success", "coveropen"}},
      {"fault = busy getoutput 1", {"busy", "success"}},
      {"fault = notenoughpages getoutput 2 2", {"success", "notenoughpages", "notenoughpages", "success"}},
      {"sheets = 3", {"success", "success", "success", "success", "success", "success", "endofoutput"}},
      {"slow = 2", {"noimageready", "noimageready", "success", "noimageready", "noimageready", "success"}},
      {"unplug = sheet 2", {"success", "success", "disconnected", "disconnected"}},
  };
  // Numbers the model keys case1 to case8, which gives every case its own folder and leaves no
  // feeder state from the case before.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // Unloads the previous copy first: install() builds the new Library before its assignment
    // drops the old one, so two copies would otherwise be loaded for a while.
    lib_.reset();
    // A copy of the library of its own for each case.
    auto& lib = install(std::string("sheets = 20\npatchsheets =\nbarcodesheets =\n") + c.config + "\n", "driver",
                        "case" + std::to_string(++n));
    openSession();
    // A region of 1200 by 1200 keeps the images small, and the files quick to write.
    ASSERT_EQ(status("<set>\n\t<id>imagecroppingregion</id>\n\t<region>\n\t\t<imagewidth>1200</imagewidth>\n"
                     "\t\t<imageheight>1200</imageheight>\n\t</region>\n</set>\n"),
              "success");
    ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
    std::vector<std::pair<std::string, std::string>> delivered;  // file, size
    // The loop goes on after a fault, since some cases expect a success or the same fault again in
    // later requests.
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      Reply r(lib.call("<getoutput>\n</getoutput>\n"));
      ASSERT_TRUE(r.wellFormed());
      EXPECT_EQ(r.status(), c.statuses[i]) << "request " << i + 1;
      if (r.status() == "success") delivered.emplace_back(r.get("/task/imagefilename"), r.get("//imagesize"));
    }
    // The pages before the fault are still there, whole, until their imageend.
    for (const auto& [file, size] : delivered) {
      // Must stop the test here, because file_size throws on a file that is not there.
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_EQ(std::to_string(fs::file_size(file)), size);
    }
    // Plugging in again comes before the imageend and scanend requests below, which have to
    // succeed in this case too.
    if (std::string(c.config).find("unplug") != std::string::npos) {
      EXPECT_NE(lib.call(get("eventlist")).find("<event>deviceoffline"), std::string::npos);
      EXPECT_EQ(lib.control("plug"), "ok");
      EXPECT_NE(lib.call(get("eventlist")).find("<event>deviceonline"), std::string::npos);
    }
    for (const auto& [file, size] : delivered)
      EXPECT_EQ(status("<imageend>\n\t<imagefilename><![CDATA[" + file + "]]></imagefilename>\n</imageend>\n"),
                "success");
    EXPECT_EQ(status("<scanend>\n</scanend>\n"), "success");
  }
}

TEST_F(ScannerTest, LampsWarmBeforeCalibration) {
  // The fault begins at the first calibratebegin and lasts for two, so the third one succeeds.
  auto& lib = install("fault = lampswarming calibratebegin 1 2\n");
  openSession();
  const char* begin = "<calibratebegin>\n\t<calibrationtype>image</calibrationtype>\n"
                      "\t<calibrationsavedata>true</calibrationsavedata>\n"
                      "\t<calibrationdirectory><![CDATA[]]></calibrationdirectory>\n</calibratebegin>\n";
  EXPECT_EQ(status(begin), "lampswarming");
  EXPECT_EQ(status(begin), "lampswarming");
  EXPECT_EQ(status(begin), "success");
  EXPECT_EQ(status("<calibraterun>\n</calibraterun>\n"), "success");
  EXPECT_EQ(status("<calibrateend>\n</calibrateend>\n"), "success");
  // The first calibrateend closed the calibration, so a second one has nothing to end.
  EXPECT_EQ(status("<calibrateend>\n</calibrateend>\n"), "invalidstate");
  (void)lib;
}

TEST_F(ScannerTest, FaultsArmedThroughTheTestInterface) {
  auto& lib = install("");
  openSession();
  // No set request has been sent yet, so the second of the three below is the one that fails, and
  // the third shows that the fault strikes once.
  ASSERT_EQ(lib.control("fault = invalidstate set 2"), "ok");
  EXPECT_EQ(status(set("adfhandling", "thin")), "success");
  EXPECT_EQ(status(set("adfhandling", "thin")), "invalidstate");
  EXPECT_EQ(status(set("adfhandling", "thin")), "success");
  ASSERT_EQ(lib.control("fault = nomedia scanbegin 1"), "ok");
  EXPECT_EQ(status("<scanbegin>\n</scanbegin>\n"), "nomedia");
  ASSERT_EQ(lib.control("faults = none"), "ok");
  EXPECT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
}

}  // namespace
