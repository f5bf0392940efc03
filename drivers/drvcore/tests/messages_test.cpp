// The driver's own messages: the hand-over sub-codes, the raw pass-through
// command with its sense bytes, the state strings of restore messages, the
// string and ScanAhead messages; the host connection stream; the names of
// the driver mutexes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/readmonitor.h"
#include "handover.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdkxml/drivermutex.h"
#include "trace.h"
#include "win32/time.h"

namespace {

// A driver whose pass-through records the blocks it is given and fails them
// on request with sense bytes 0x40, 0x41, ... in its status block.
class RawDriver : public SDK_DRIVERC {
 public:
  void ExecuteCdb(const void* command, uint32_t length, void* data, uint32_t dataLength, uint32_t flags) override {
    lengths.push_back(length);
    this->flags.push_back(flags);
    std::memcpy(cdb, command, std::min<uint32_t>(length, sizeof cdb));
    if (fail) {
      m_StatusBlock.status = 0;
      for (int i = 0; i < 64; ++i) m_StatusBlock.sense[i] = static_cast<uint8_t>(0x40 + i);
      throw int32_t{-4426};
    }
    if (flags & SDK_CDB_DATA_IN) std::memset(data, 0xAB, dataLength);
    if (flags & SDK_CDB_DATA_OUT) written.assign(static_cast<const char*>(data), dataLength);
  }
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> flags;
  uint8_t cdb[10] = {};
  std::string written;
  bool fail = false;
};

// A raw command record with room for its data.
struct RawRecord {
  VyxRawCommandStruct head;
  uint8_t more[64];
};

class MessagesTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    driver_ = std::make_unique<RawDriver>();
    driver_->NewDriver();
  }
  void TearDown() override {
    driver_.reset();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  int32_t Core(intptr_t sub, intptr_t value) {
    return driver_->HandleMessage(nullptr, VYX_DRV_CORE_MSG, sub, value);
  }
  int32_t Send(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return driver_->HandleMessage(nullptr, message, lParam1, lParam2);
  }
  static RawRecord Record(int16_t cdbLength, int16_t direction, int16_t senseLength) {
    RawRecord r;
    std::memset(&r, 0, sizeof r);
    r.head.cdbLength = cdbLength;
    for (int i = 0; i < 10; ++i) r.head.cdb[i] = static_cast<uint8_t>(0x11 * (i + 1));
    r.head.direction = direction;
    r.head.senseLength = senseLength;
    std::memset(r.head.sense, 0xEE, sizeof r.head.sense);
    r.head.dataLength = 8;
    return r;
  }
  std::unique_ptr<RawDriver> driver_;
};

TEST_F(MessagesTest, SectionNamesKeepTheirFirst64CharactersOnce) {
  const std::string longName(100, 'S');
  for (intptr_t sub : {CORE_MSG_SECTION, CORE_MSG_SECTION2}) {
    char (&field)[65] = sub == CORE_MSG_SECTION ? driver_->m_szSenderSection : driver_->m_szSecondSection;
    Core(sub, reinterpret_cast<intptr_t>(longName.c_str()));
    EXPECT_EQ(std::string(field), std::string(64, 'S')) << sub;
    Core(sub, reinterpret_cast<intptr_t>("Other"));
    EXPECT_EQ(std::string(field), std::string(64, 'S')) << sub;
  }
}

TEST_F(MessagesTest, TheDeviceAndConnectionSubCodesKeepTheirValues) {
  // The key is the whole pointer-sized address of the sender's device.
  const uintptr_t key = static_cast<uintptr_t>(0x7F12345678ABull);
  Core(CORE_MSG_DEVICE, static_cast<intptr_t>(key));
  EXPECT_EQ(driver_->GetStartDriverKey(), key);
  Core(CORE_MSG_CONNECTION, reinterpret_cast<intptr_t>("t6100"));
  EXPECT_EQ(driver_->GetConnectionString(), "t6100");
  // The driver's connection text is another field.
  EXPECT_STREQ(driver_->m_szConnection, "");
}

TEST_F(MessagesTest, ARemoteSessionOpenThatFailsIsLoggedAndSwallowed) {
  TraceFile trace;
  EXPECT_GE(Core(CORE_MSG_CITRIX, 1), 0);
  EXPECT_GE(Core(CORE_MSG_NETWORKCLIENT, 1), 0);
  const std::string text = trace.text();
  // Outside a remote session the channel does not connect; the channel
  // socket stays selected.
  EXPECT_NE(text.find("CORE_MSG_CITRIX throws in tycore(thrown -1)"), std::string::npos);
  EXPECT_NE(text.find("CORE_MSG_CITRIX(m_bNetworkClient=0,m_lSocketType=1) in tycore."), std::string::npos);
  EXPECT_NE(text.find("CORE_MSG_NETWORKCLIENT throws in tycore(thrown -1)"), std::string::npos);
  EXPECT_NE(text.find("CORE_MSG_NETWORKCLIENT(m_bNetworkServer 0, m_bNetworkClient=0,m_lSocketType=1) in tycore."),
            std::string::npos);
  // A value of 0 does nothing.
  TraceFile quiet;
  Core(CORE_MSG_CITRIX, 0);
  EXPECT_EQ(quiet.count("CORE_MSG_CITRIX"), 0u);
}

TEST(DriverMutexName, NamesTheWholeKeyWithAtLeastEightDigits) {
  EXPECT_EQ(SDKDriverMutexName("StartDriver", 0x1234), "Local\\drvcore.SDKBaseClassC.StartDriver@0x00001234");
  EXPECT_EQ(SDKDriverMutexName("ScanBatch", static_cast<uintptr_t>(0x7F12345678ABull)),
            "Local\\drvcore.SDKBaseClassC.ScanBatch@0x7f12345678ab");
}

// --- The raw command ---------------------------------------------------------------

TEST_F(MessagesTest, RawCommandsGoOutAsSixOrTenByteBlocks) {
  struct Case {
    int16_t cdbLength, direction;
    uint32_t length, flags;
  } cases[] = {{6, 1, 6, SDK_CDB_DATA_OUT}, {10, 2, 10, SDK_CDB_DATA_IN}, {8, -1, 10, SDK_CDB_DATA_IN},
               {0, 1, 10, SDK_CDB_DATA_OUT}};
  for (const Case& c : cases) {
    driver_->lengths.clear();
    driver_->flags.clear();
    RawRecord r = Record(c.cdbLength, c.direction, 18);
    std::memcpy(r.head.data, "ABCDEFGH", 8);
    EXPECT_EQ(Send(VYX_DRV_RAW_COMMAND, 0, reinterpret_cast<intptr_t>(&r)), 0) << c.cdbLength;
    ASSERT_EQ(driver_->lengths.size(), 1u) << c.cdbLength;
    EXPECT_EQ(driver_->lengths[0], c.length) << c.cdbLength;
    EXPECT_EQ(driver_->flags[0], c.flags) << c.cdbLength;
    EXPECT_EQ(std::memcmp(driver_->cdb, r.head.cdb, c.length), 0) << c.cdbLength;
    if (c.flags == SDK_CDB_DATA_IN)
      EXPECT_EQ(r.head.data[0], 0xAB);
    else
      EXPECT_EQ(driver_->written, "ABCDEFGH");
    // The sense buffer is filled only on failure.
    EXPECT_EQ(r.head.sense[0], 0xEE);
  }
  // Without a data phase nothing reaches the device.
  driver_->lengths.clear();
  RawRecord none = Record(10, 0, 18);
  EXPECT_EQ(Send(VYX_DRV_RAW_COMMAND, 0, reinterpret_cast<intptr_t>(&none)), 0);
  EXPECT_TRUE(driver_->lengths.empty());
}

TEST_F(MessagesTest, AFailedRawCommandCopiesAtMostTheSenseDataAndTheBuffer) {
  driver_->fail = true;
  // The sense data is 18 bytes and the record's buffer 36: no length reads
  // past the one or writes past the other.
  struct Case {
    int16_t senseLength;
    int copied;
  } cases[] = {{4, 4}, {18, 18}, {100, 18}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    RawRecord r = Record(10, 2, c.senseLength);
    std::memset(r.more, 0xCC, sizeof r.more);
    EXPECT_EQ(Send(VYX_DRV_RAW_COMMAND, 0, reinterpret_cast<intptr_t>(&r)), -4426) << c.senseLength;
    for (int i = 0; i < 36; ++i)
      EXPECT_EQ(r.head.sense[i], i < c.copied ? 0x40 + i : 0xEE) << c.senseLength << " byte " << i;
    EXPECT_EQ(r.head.dataLength, 8);
    EXPECT_EQ(driver_->GetSenseLength(), 18u) << c.senseLength;
  }
}

TEST_F(MessagesTest, ARawWriteNamingAMissingImageFailsWithItsSense) {
  // The real pass-through: a local write (first byte 7) names the image.
  auto driver = std::make_unique<SDK_DRIVERC>();
  driver->NewDriver();
  driver->Open("None");
  for (int16_t senseLength : {4, 100}) {
    RawRecord r = Record(10, 1, senseLength);
    r.head.cdb[0] = 7;
    const char name[] = "/nonexistent/page.raw";
    std::memcpy(r.head.data, name, sizeof name);
    r.head.dataLength = sizeof name;
    EXPECT_EQ(driver->HandleMessage(nullptr, VYX_DRV_RAW_COMMAND, 0, reinterpret_cast<intptr_t>(&r)), -4500);
    const int copied = senseLength < 18 ? senseLength : 18;
    EXPECT_NE(r.head.sense[copied - 1], 0xEE) << senseLength;
    for (int i = copied; i < 36; ++i) EXPECT_EQ(r.head.sense[i], 0xEE) << senseLength << " byte " << i;
  }
}

// --- Restore messages with state strings ------------------------------------------------

ULONGLONG g_Tick = 0;
ULONGLONG VirtualTick() { return g_Tick; }

TEST_F(MessagesTest, StateStringsAreLoggedAtMostOnceASecond) {
  SDKWriteSettingString("SDKDebugFilters", "STATESTR", "1");
  SDKDebugFilterC::Load();
  const win32::TickSource old = win32::setTickSource(VirtualTick);
  // Far from any tick an earlier test of this process used.
  g_Tick = 50'000'000;
  TraceFile trace;
  auto restore = [&](const char* text, ULONGLONG at) {
    g_Tick = at;
    Send(VYX_TAG_RESTORE_FILE, 0, reinterpret_cast<intptr_t>(text));
  };
  restore("_statever=1,first", 50'000'000);
  restore("_StateVer=1,second", 50'000'500);
  // 600 ms after the second, which still moved the interval's start.
  restore("_StateVer=1,third", 50'001'100);
  restore("_StateVer=1,fourth", 50'002'200);
  // Texts that are no state strings are neither logged nor timed.
  restore("StateVer=1,fifth", 50'004'000);
  win32::setTickSource(old);
  EXPECT_EQ(trace.count("STATESTR  first"), 1u);
  EXPECT_EQ(trace.count("STATESTR  second"), 0u);
  EXPECT_EQ(trace.count("STATESTR  third"), 0u);
  EXPECT_EQ(trace.count("STATESTR  fourth"), 1u);
  EXPECT_EQ(trace.count("STATESTR  fifth"), 0u);
}

// --- Strings and ScanAhead ----------------------------------------------------------------

TEST_F(MessagesTest, TheErrorStringFormAnswersTheTextLength) {
  char text[128] = {};
  const int32_t answer = Send(VYX_DRV_GET_STRING, static_cast<int32_t>(0xFF6A0000u), reinterpret_cast<intptr_t>(text));
  EXPECT_EQ(answer, static_cast<int32_t>(std::strlen(text)));
  // Another code answers as the kit does.
  char other[128] = {};
  EXPECT_EQ(Send(VYX_DRV_GET_STRING, static_cast<int32_t>(0xFF6B0000u), reinterpret_cast<intptr_t>(other)), 0);
}

TEST_F(MessagesTest, ScanAheadOffWhileAHeaderIsReadAsksToStop) {
  {
    CReadImageHeaderMonitor monitor;
    Send(VYX_TAG_SET_LONG, 0x050D, 1);
    EXPECT_FALSE(CReadImageHeaderMonitor::StopRequested());
    Send(VYX_TAG_SET_LONG, 0x0050D, 0);
    EXPECT_TRUE(CReadImageHeaderMonitor::StopRequested());
    EXPECT_EQ(CReadImageHeaderMonitor::State(), 3);
  }
  EXPECT_EQ(CReadImageHeaderMonitor::State(), 0);
  // No header read: nothing is asked.
  Send(VYX_TAG_SET_LONG, 0x050D, 0);
  EXPECT_EQ(CReadImageHeaderMonitor::State(), 0);
}

// A driver whose settings-file save changes the imprinter level on the way.
class SaveDriver : public SDK_DRIVERC {
 public:
  void TagSaveFile(const char*, const char*) override {
    SDKBypassScopeC bypass(this);
    m_ImprinterLevel.SetLongAllElements(7);
    ++saves;
  }
  void TagSaveFileEx(SDKTagWriteProc, const char*) override {
    SDKBypassScopeC bypass(this);
    m_ImprinterLevel.SetLongAllElements(9);
    ++saves;
  }
  int saves = 0;
};

TEST_F(MessagesTest, ASaveKeepsTheImprinterLevel) {
  SaveDriver driver;
  driver.NewDriver();
  HandOver(driver);
  driver.StartDriver();
  for (uint32_t message : {VYX_TAG_SAVE_FILE, VYX_TAG_SAVE_FILEEX}) {
    {
      SDKBypassScopeC bypass(&driver);
      driver.m_ImprinterLevel.SetLongAllElements(2);
    }
    EXPECT_EQ(driver.HandleMessage(nullptr, message, 0, 0), 0) << message;
    SDKBypassScopeC bypass(&driver);
    EXPECT_EQ(driver.m_ImprinterLevel.UserGetLong(0), 2) << message;
  }
  EXPECT_EQ(driver.saves, 2);
  driver.EndDriver();
}

TEST(ParseHexOrDecimal, ReadsHexadecimalAndDecimalTexts) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"0xFF", 255}, {"0Xff", 255}, {"0xf-f", 255}, {"0x", 0},       {"42", 42},
               {"-17", -17},  {"x12", 0},    {"", 0},        {"0x1A", 26},    {"0xFFFFFFFF", -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseHexOrDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(ParseHexOrDecimal(nullptr), 0);
}

// --- The host connection stream -------------------------------------------------------------

TEST_F(MessagesTest, TheHostStreamSetsTheHandOverFields) {
  SDKXmlDeviceC::ForgetKnownModels();
  const char* xml =
      "<host module=\"drvbase\" address=\"0x7f0012345678\" connection=\"VARNU T6100 Scanner on Network\" "
      "scannerid=\"0150\" simulate=\"true\">"
      "<devices><resource id=\"197\" name=\"VARNU T6100 Scanner,VARNU T6260 Scanner\"/>"
      "<resource id=\"0xC6\" name=\"t6100\"/></devices></host>";
  TraceFile trace;
  Core(CORE_MSG_DEVICEXML, reinterpret_cast<intptr_t>(xml));
  EXPECT_STREQ(driver_->m_szSenderSection, "drvbase");
  EXPECT_EQ(driver_->GetStartDriverKey(), static_cast<uintptr_t>(0x7f0012345678ull));
  EXPECT_STREQ(driver_->m_szConnection, "VARNU T6100 Scanner on Network");
  EXPECT_EQ(driver_->m_lScannerIdNumber, 150);
  EXPECT_TRUE(driver_->GetSimulate());
  EXPECT_EQ(driver_->m_Resources[198], "t6100");
  EXPECT_EQ(driver_->GetKnownModels(), (std::vector<std::string>{"VARNU T6100 Scanner", "VARNU T6260 Scanner"}));
  EXPECT_EQ(trace.count("<qorbxml>"), 1u);
  SDKXmlDeviceC::ForgetKnownModels();
}

TEST_F(MessagesTest, AStreamBrokenHalfWayKeepsWhatWasRead) {
  TraceFile trace;
  driver_->ParseConnectionStream("<host module=\"drvbase\" address=\"010\"><devices><oops></host>");
  EXPECT_STREQ(driver_->m_szSenderSection, "drvbase");
  // Leading zeros are dropped before the base is chosen: 010 is ten.
  EXPECT_EQ(driver_->GetStartDriverKey(), 10u);
  EXPECT_EQ(trace.count("CHostConnectionHandler returned 0x"), 1u);
}

}  // namespace
