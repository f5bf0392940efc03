// The counter messages, driven through VyxMain of the test driver module:
// the counter text read before a batch and written back after a restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "testdriver.h"
#include "win32/module.h"
#include "win32/time.h"

namespace {

// The signatures must match the functions the test driver module exports, because GetProcAddress
// returns an untyped pointer and the casts in SetUp check nothing.
typedef void (*AddCounterTagsProc)(SDKDriverBaseC*, uint32_t, int32_t);
typedef void (*ApplyPageTagProc)(SDKDriverBaseC*, uint16_t, int32_t);
typedef void (*SetScanningProc)(SDKDriverBaseC*, bool);

// Bits for addTags that choose which tags the driver gets: the tag that holds the mode, the
// sequential counter and the three levels. They combine by OR, so 1, 2 and 4 together make 7.
constexpr uint32_t kSupports = 1, kSequential = 2, kLevels = 4, kAll = 7;

// Loads the driver module and talks to it by messages, as a host would, and also keeps a direct
// pointer to the driver object to set up and read its tags.
class CounterTags : public ::testing::Test {
 protected:
  // The order matters: the reset comes before a driver exists, the first message delivers the
  // handle block that later messages need, and lastDriver is read once the second message has
  // succeeded.
  void SetUp() override {
    module = LoadLibraryA("sdktestdrv");
    ASSERT_NE(module, nullptr);
    main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    control = reinterpret_cast<SDKTestDriverControlProc>(GetProcAddress(module, "SDKTestDriver"))();
    control->reset();
    addTags = reinterpret_cast<AddCounterTagsProc>(GetProcAddress(module, "SDKTestAddCounterTags"));
    applyPageTag = reinterpret_cast<ApplyPageTagProc>(GetProcAddress(module, "SDKTestApplyPageTag"));
    setScanning = reinterpret_cast<SetScanningProc>(GetProcAddress(module, "SDKTestSetScanning"));
    ASSERT_NE(addTags, nullptr);
    ASSERT_NE(applyPageTag, nullptr);
    ASSERT_NE(setScanning, nullptr);
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    // The driver writes its handle block into the record whose address went with the message; from
    // here on Send passes that block each time.
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
    driver = static_cast<SDKDriverBaseC*>(control->lastDriver);
  }
  // Ends the driver while its code is still loaded. The driver pointer and any tag taken from it
  // are dead afterwards, so a test that calls this itself must call SetUp before going on, also
  // because the framework calls TearDown once more at the end.
  void TearDown() override {
    Send(VYX_DRV_EDRIVER);
    FreeLibrary(module);
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return main(block, message, lParam1, lParam2);
  }
  // The counter text the driver answers, into a buffer of size bytes.
  std::string Get(int32_t size = 64, int32_t* answer = nullptr) {
    char buffer[64];
    // The fill makes an untouched buffer visible: if the driver writes nothing, the result is 63
    // times 'x', with the last byte kept as the terminator. The low 16 bits of the size must not
    // exceed 64, the real length of the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    const int32_t a = Send(VYX_DRV_GET_COUNTER_TAGS, size, reinterpret_cast<intptr_t>(buffer));
    if (answer)
      *answer = a;
    else
      EXPECT_EQ(a, 0);
    return buffer;
  }
  int32_t Set(const char* text) { return Send(VYX_DRV_SET_COUNTER_TAGS, 0, reinterpret_cast<intptr_t>(text)); }
  SDKTagBaseC* Tag(const char* name) { return driver->FindTagByName(name); }
  // Uses the tag without a check, so addTags must have added it before. SetValues needs all four
  // counter tags for the same reason.
  int32_t Value(const char* name) { return Tag(name)->GetLong(0); }
  void SetValues(int32_t seq, int32_t l1, int32_t l2, int32_t l3) {
    Tag("SequentialCounter")->SetLong(0, seq);
    Tag("IACounterLevel1")->SetLong(0, l1);
    Tag("IACounterLevel2")->SetLong(0, l2);
    Tag("IACounterLevel3")->SetLong(0, l3);
  }

  HMODULE module = nullptr;
  VyxMainProc main = nullptr;
  SDKTestDriverControl* control = nullptr;
  AddCounterTagsProc addTags = nullptr;
  ApplyPageTagProc applyPageTag = nullptr;
  SetScanningProc setScanning = nullptr;
  VyxHandleBlock* block = nullptr;
  SDKDriverBaseC* driver = nullptr;
};

// In mode 1 the tag values 900 to 903 are ignored and the numbers reported with the last page
// count. The first two come back one higher (41 as 42, 7 as 8) and the last two as they are, 3 and
// 0.
TEST_F(CounterTags, ModeOneAnswersTheCountersOfTheLastPage) {
  addTags(driver, kAll, 1);
  SetValues(900, 901, 902, 903);
  applyPageTag(driver, 1763, 41);
  applyPageTag(driver, 1770, 7);
  applyPageTag(driver, 1771, 3);
  applyPageTag(driver, 1772, 0);
  EXPECT_EQ(Get(), "42,8,3,0");
}

TEST_F(CounterTags, OtherModesAnswerTheCounterTags) {
  struct Case {
    uint32_t present;
    const char* text;
  } cases[] = {
      {kSupports | kSequential, "17"},
      {kSupports | kLevels, "1,2,3"},
      {kAll, "17,1,2,3"},
      {kSupports, ""},
  };
  for (const Case& c : cases) {
    // Each case adds a different set of tags, so it needs a driver that has none of the previous
    // case's.
    TearDown();
    SetUp();
    addTags(driver, c.present, 2);
    // SetValues would touch tags that this case may lack, so just those present are set.
    if (c.present & kSequential) Tag("SequentialCounter")->SetLong(0, 17);
    if (c.present & kLevels) {
      Tag("IACounterLevel1")->SetLong(0, 1);
      Tag("IACounterLevel2")->SetLong(0, 2);
      Tag("IACounterLevel3")->SetLong(0, 3);
    }
    EXPECT_EQ(Get(), c.text) << c.present;
  }
}

TEST_F(CounterTags, ABufferTooSmallGetsAnEmptyText) {
  addTags(driver, kAll, 2);
  SetValues(12345, 1, 2, 3);
  // "12345,1,2,3" needs 12 bytes with its terminator.
  EXPECT_EQ(Get(12), "12345,1,2,3");
  int32_t answer = -1;
  EXPECT_EQ(Get(11, &answer), "");
  // The call still answers 0, so a caller can tell a buffer that is too small just by the empty
  // text.
  EXPECT_EQ(answer, 0);
  // The size is the low 16 bits of the first parameter.
  EXPECT_EQ(Get(0x10000 | 12), "12345,1,2,3");
}

// An empty place between commas counts as 0, so "5,,2" sets level 1 to 0, while a counter the text
// doesn't reach keeps its value.
TEST_F(CounterTags, SetCounterTagsFromAText) {
  struct Case {
    const char* text;
    int32_t seq, l1, l2, l3;
  } cases[] = {
      {"5", 5, 10, 20, 30},           // only the sequential counter
      {"5,,2", 5, 0, 2, 30},          // level 3 stays
      {"5,6,7,8", 5, 6, 7, 8},        // all four
      {"5,6,7,", 5, 6, 7, 30},        // nothing after the last comma
      {"x,6", 0, 6, 20, 30},          // not a number: 0
      {"", 9, 10, 20, 30},            // nothing at all
  };
  addTags(driver, kAll, 2);
  for (const Case& c : cases) {
    // The start values differ from what the texts set, so a counter that was kept can be told from
    // one that was written.
    SetValues(9, 10, 20, 30);
    EXPECT_EQ(Set(c.text), 0) << c.text;
    EXPECT_EQ(Value("SequentialCounter"), c.seq) << c.text;
    EXPECT_EQ(Value("IACounterLevel1"), c.l1) << c.text;
    EXPECT_EQ(Value("IACounterLevel2"), c.l2) << c.text;
    EXPECT_EQ(Value("IACounterLevel3"), c.l3) << c.text;
  }
}

// Without the sequential counter the first number goes to level 1, so the same text means
// something else to a driver with other tags.
TEST_F(CounterTags, LevelsOnlyTakeTheFirstNumber) {
  addTags(driver, kSupports | kLevels, 2);
  EXPECT_EQ(Set("4,5,6"), 0);
  EXPECT_EQ(Value("IACounterLevel1"), 4);
  EXPECT_EQ(Value("IACounterLevel2"), 5);
  EXPECT_EQ(Value("IACounterLevel3"), 6);
}

TEST_F(CounterTags, ModeZeroAndAMissingModeTagDoNothing) {
  addTags(driver, kAll, 0);
  SetValues(1, 2, 3, 4);
  // The message answers 0 but leaves the buffer as it was, without even an empty text in it.
  EXPECT_EQ(Get(), std::string(63, 'x'));
  EXPECT_EQ(Set("7,7,7,7"), 0);
  EXPECT_EQ(Value("SequentialCounter"), 1);
  EXPECT_EQ(Value("IACounterLevel3"), 4);

  TearDown();
  SetUp();
  addTags(driver, kSequential | kLevels, 0);
  SetValues(1, 2, 3, 4);
  EXPECT_EQ(Get(), std::string(63, 'x'));
  EXPECT_EQ(Set("7,7,7,7"), 0);
  EXPECT_EQ(Value("SequentialCounter"), 1);
  // The driver base's operations themselves refuse without the mode tag.
  char buffer[16];
  // Called directly the operations throw an int, whereas the messages above answered 0 in the same
  // state.
  EXPECT_THROW(driver->GetCounterTags(sizeof buffer, buffer), int);
  EXPECT_THROW(driver->SetCounterTags("1"), int);
}

// The operation's waits for the batch to end, taken by the test instead of
// the clock: the batch ends at the wait given (0: never).
struct BatchWaits {
  // Static because the sleep source is a plain function that can't carry an object. The tests
  // therefore share this state and can use one BatchWaits at a time.
  static inline std::vector<DWORD> waits;
  static inline size_t endAt = 0;
  static inline SetScanningProc setScanning = nullptr;
  static inline SDKDriverBaseC* driver = nullptr;
  static void Wait(DWORD milliseconds) {
    waits.push_back(milliseconds);
    // The wait is counted before the comparison, so 2 ends the batch during the second wait. The
    // count is at least 1 here, so an end of 0 never matches.
    if (waits.size() == endAt) setScanning(driver, false);
  }
  BatchWaits(SetScanningProc proc, SDKDriverBaseC* scanning, size_t end) {
    waits.clear();
    endAt = end;
    setScanning = proc;
    driver = scanning;
    // Installed last, when the fields that Wait reads are set; the source replaced is kept for the
    // destructor to put back.
    previous = win32::setSleepSource(&Wait);
  }
  ~BatchWaits() { win32::setSleepSource(previous); }
  win32::SleepSource previous;
};

TEST_F(CounterTags, SetWaitsForTheScanBatchToEnd) {
  addTags(driver, kAll, 2);
  SetValues(1, 2, 3, 4);
  setScanning(driver, true);
  BatchWaits batch(setScanning, driver, 2);
  EXPECT_EQ(Set("8"), 0);
  // Two entries show that the batch is looked at again after each wait: it ended during the
  // second, and there was no third.
  EXPECT_EQ(batch.waits, (std::vector<DWORD>{500, 500})) << "it waits until the batch has ended, and no longer";
  EXPECT_EQ(Value("SequentialCounter"), 8);
}

TEST_F(CounterTags, SetRefusesWhileTheBatchRunsOn) {
  addTags(driver, kAll, 2);
  SetValues(1, 2, 3, 4);
  setScanning(driver, true);
  {
    // An end of 0 keeps the batch running through all the waits.
    BatchWaits batch(setScanning, driver, 0);
    // The operation gives up after its tenth wait of 500 ms.
    const int32_t answer = Set("8");
    ASSERT_LT(answer, 0);
    // The answer carries more than the plain code, so it is reduced with VyxPlainError before the
    // comparison.
    EXPECT_EQ(VyxPlainError(answer), VYX_ERR_PARAM);
    EXPECT_EQ(batch.waits, std::vector<DWORD>(10, 500));
  }
  EXPECT_EQ(Value("SequentialCounter"), 1);
  // The batch is ended by hand so that TearDown doesn't end a driver that is still scanning.
  setScanning(driver, false);
}

// Reading uses the same ten waits of 500 ms as writing, but afterwards it answers the counters
// even though the batch still runs, where SetCounterTags refuses.
TEST_F(CounterTags, GetWaitsForTheBatchToEndAtMostFiveSeconds) {
  addTags(driver, kAll, 2);
  SetValues(1, 2, 3, 4);
  setScanning(driver, true);
  {
    BatchWaits batch(setScanning, driver, 3);
    EXPECT_EQ(Get(), "1,2,3,4");
    EXPECT_EQ(batch.waits, std::vector<DWORD>(3, 500));
  }
  // The first half ended the batch in its third wait, so it has to be started again.
  setScanning(driver, true);
  {
    BatchWaits batch(setScanning, driver, 0);
    EXPECT_EQ(Get(), "1,2,3,4") << "after five seconds, whatever the batch does";
    EXPECT_EQ(batch.waits, std::vector<DWORD>(10, 500));
  }
  setScanning(driver, false);
}

}  // namespace
