// The job's page state and options in INI files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "batchscan/batchscan.h"
#include "win32/path.h"
#include "win32/profile.h"

namespace {

// Runs page state and options through a real INI file: a job's fields are saved and read back as
// text, or text is written and loaded into a job, so both directions are checked against the
// stored keys. Each test starts with a new job and no INI file, because SetUp removes what an
// earlier test left at the same path. Loads answer 0 on success and -11 when a required key is
// missing.
class SavedState : public ::testing::Test {
 protected:
  VyxslJob* job = nullptr;
  std::string ini;
  void SetUp() override {
    ASSERT_EQ(VyxslNewJob(&job), 0);
    ini = win32::hostPath("C:\\batch.ini");
    std::remove(ini.c_str());
  }
  void TearDown() override { VyxslFreeJob(job); }
  void write(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, ini.c_str()));
  }
  std::string read(const char* section, const char* key) {
    char text[64] = {};
    // The default text tells an absent key from one stored empty; values longer than 63 characters
    // would come back cut.
    GetPrivateProfileStringA(section, key, "<absent>", text, sizeof text, ini.c_str());
    return text;
  }
};

TEST_F(SavedState, ThePageStateGoesToItsSectionAndComesBack) {
  job->pageNumber = -4;
  job->stopNumber = -7;
  job->nextFront = 8;
  job->frontNumber = 12;
  job->mode = 3;
  job->batchNumber = 5;
  job->savedScanAhead = 2;
  // A null section name selects the default section, "Vyxsl Page State", which the reads below
  // name explicitly.
  ASSERT_EQ(VyxslPageSaveState(job, ini.c_str(), nullptr), 0);
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Page"), "-4");
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Stop"), "-7");
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Next"), "8");
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Front"), "12");
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Mode"), "3");
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Batch"), "5");
  EXPECT_EQ(read("Vyxsl Page State", "Vyxsl Scanahead"), "2");
  // Loading into a second, new job proves the values come from the file and not from fields the
  // first job still holds.
  VyxslJob* other = nullptr;
  ASSERT_EQ(VyxslNewJob(&other), 0);
  ASSERT_EQ(VyxslPageLoadState(other, ini.c_str(), nullptr), 0);
  EXPECT_EQ(other->pageNumber, -4);
  EXPECT_EQ(other->stopNumber, -7);
  EXPECT_EQ(other->nextFront, 8);
  EXPECT_EQ(other->frontNumber, 12);
  EXPECT_EQ(other->mode, 3);
  EXPECT_EQ(other->batchNumber, 5);
  EXPECT_EQ(other->savedScanAhead, 2);
  VyxslFreeJob(other);
  // A section of the caller's.
  ASSERT_EQ(VyxslPageSaveState(job, ini.c_str(), "Stack"), 0);
  EXPECT_EQ(read("Stack", "Vyxsl Next"), "8");
}

TEST_F(SavedState, AStateWithoutItsPageKeysResetsTheNumbering) {
  write("Vyxsl Page State", "Vyxsl Page", "6");
  write("Vyxsl Page State", "Vyxsl Stop", "-3");
  job->pageNumber = 9;
  job->stopNumber = -8;
  job->nextFront = 9;
  // Page and Stop are in the file but Next is not, so the load fails as a whole: the job gets 1, 0
  // and 1, neither the file's 6 and -3 nor its earlier 9, -8 and 9.
  EXPECT_EQ(VyxslPageLoadState(job, ini.c_str(), nullptr), -11);
  EXPECT_EQ(job->pageNumber, 1);
  EXPECT_EQ(job->stopNumber, 0);
  EXPECT_EQ(job->nextFront, 1);
  // Without a mode, the front number and the mode are 0; the batch and the
  // saved scan-ahead change only when present.
  write("Vyxsl Page State", "Vyxsl Next", "4");
  // The stored 10 must not reach the job: without a mode key the front number becomes 0, replacing
  // the earlier 7 as well.
  write("Vyxsl Page State", "Vyxsl Front", "10");
  job->frontNumber = 7;
  job->mode = 2;
  job->batchNumber = 3;
  job->savedScanAhead = 1;
  EXPECT_EQ(VyxslPageLoadState(job, ini.c_str(), nullptr), 0);
  EXPECT_EQ(job->pageNumber, 6);
  EXPECT_EQ(job->frontNumber, 0);
  EXPECT_EQ(job->mode, 0);
  EXPECT_EQ(job->batchNumber, 3);
  EXPECT_EQ(job->savedScanAhead, 1);
}

TEST_F(SavedState, NumbersAreReadAsTheSystemWroteThem) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading blanks are skipped, each minus flips the sign (two give 5, three give -7), and reading
  // stops at the first character that is no digit. Text without digits gives 0.
  const Case cases[] = {
      {"  42", 42}, {"--5", 5}, {"---7x", -7}, {"12abc", 12}, {"abc", 0}, {"-", 0}, {"!@def@!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write("Vyxsl Options", "Auto Done", c.text);
    // The other two keys must be present, or the load would answer -11 whatever the text of "Auto
    // Done".
    write("Vyxsl Options", "Auto Start", "1");
    write("Vyxsl Options", "Start Poll", "1");
    const int32_t r = VyxslLoadOptions(job, ini.c_str(), nullptr);
    if (std::string(c.text) == "!@def@!") {
      // The reader's own default text counts as an absent key.
      EXPECT_EQ(r, -11);
      EXPECT_EQ(job->autoDone, 0);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(job->autoDone, c.value);
    }
  }
}

TEST_F(SavedState, OptionsRoundTripAndAMissingKeyEndsTheLoad) {
  job->autoDone = 300;
  job->autoStart = 7;
  job->startPoll = 5;
  ASSERT_EQ(VyxslSaveOptions(job, ini.c_str(), nullptr), 0);
  EXPECT_EQ(read("Vyxsl Options", "Auto Done"), "300");
  VyxslJob* other = nullptr;
  ASSERT_EQ(VyxslNewJob(&other), 0);
  ASSERT_EQ(VyxslLoadOptions(other, ini.c_str(), nullptr), 0);
  EXPECT_EQ(other->autoDone, 300);
  EXPECT_EQ(other->autoStart, 7);
  EXPECT_EQ(other->startPoll, 5);
  // "Auto Start" missing: "Auto Done" stays read, the rest is not.
  other->startPoll = 9;
  // A null value deletes the key from the section.
  ASSERT_TRUE(WritePrivateProfileStringA("Vyxsl Options", "Auto Start", nullptr, ini.c_str()));
  EXPECT_EQ(VyxslLoadOptions(other, ini.c_str(), nullptr), -11);
  EXPECT_EQ(other->autoDone, 300);
  EXPECT_EQ(other->autoStart, 0);
  EXPECT_EQ(other->startPoll, 9);
  VyxslFreeJob(other);
}

TEST_F(SavedState, AFileThatCannotBeWrittenAnswersMinusTen) {
  // Creates the file first, so that there is something to make read-only; reading it stays
  // possible, which lets the check below see that no option was stored.
  write("Other", "Key", "1");
  ASSERT_EQ(chmod(ini.c_str(), 0444), 0);
  EXPECT_EQ(VyxslPageSaveState(job, ini.c_str(), nullptr), -10);
  EXPECT_EQ(VyxslSaveOptions(job, ini.c_str(), nullptr), -10);
  EXPECT_EQ(read("Vyxsl Options", "Auto Done"), "<absent>");
  chmod(ini.c_str(), 0644);
}

}  // namespace
