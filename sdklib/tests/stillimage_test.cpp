// The still-image access object and the pass-through on the still-image
// stand-in's devices (and the ASPI stand-in's bus for the SCSI path):
// opening by name, commands with their records, sense data and status
// checks, the device lock, the device lists, and the worker thread with the
// packed command form while the process counts as running under WOW64.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aspi/control.h"
#include "sdklib/transportcmds.h"
#include "sdklib/transports.h"
#include "sti/control.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

// kernel32's "IsWow64Process" for these tests: absent from the stand-in, it
// is given one that answers true while a test asks for WOW64.
std::atomic<bool> g_Wow64{false};
BOOL FakeIsWow64Process(HANDLE, BOOL* wow64) {
  *wow64 = g_Wow64 ? TRUE : FALSE;
  return TRUE;
}
class Wow64 {
 public:
  Wow64() {
    static const bool registered = [] {
      win32::registerSystemLibrary("kernel32",
                                   {{"IsWow64Process", reinterpret_cast<FARPROC>(&FakeIsWow64Process)}});
      return true;
    }();
    (void)registered;
    g_Wow64 = true;
  }
  ~Wow64() { g_Wow64 = false; }
};

size_t ThreadCount() {
  // Under ThreadSanitizer the process's first thread brings the sanitizer's
  // own thread with it: one started and ended first keeps it out of the
  // counts the tests compare.
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Whether the process's thread count comes down to `count`: a thread whose
// handle was signalled still takes a moment to leave the process's list.
bool ThreadsDropTo(size_t count) {
  for (int i = 0; i < 1000; ++i) {
    if (ThreadCount() <= count) return true;
    std::this_thread::yield();
    Sleep(10);
  }
  return false;
}

// A pass-through whose still-image devices are all supported (the driver
// object answers that question).
class Passthrough : public SDKSTIPassthroughC {
 public:
  bool IsSupportedDevice(const char* entry) override {
    names.emplace_back(entry ? entry : "");
    return supported;
  }
  bool supported = true;
  std::vector<std::string> names;
};

class StillImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sti.Loaded());
    ASSERT_TRUE(bus.Loaded());
    win32::resetKeys();
  }
  void TearDown() override { win32::resetKeys(); }
  void Set(const std::string& line) { ASSERT_EQ(sti.Send(line), "ok") << line; }
  // The stand-in's lines that start with a text.
  std::vector<std::string> Calls(const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream log(sti.Log());
    for (std::string line; std::getline(log, line);)
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> List(SDKDevC& device) {
    std::vector<std::string> names;
    device.IterateBegin();
    std::string id, name;
    while (device.IterateNext(id, name)) names.push_back(name + (id.empty() ? "" : "|" + id));
    return names;
  }

  sti::Control sti;
  aspi::Control bus;
};

TEST_F(StillImage, TheDeviceListOfTheAccessObject) {
  Set("device = \"\\\\.\\Still\\0001\" description=\"VARNU T6100 Scanner\" port=Usb1");
  Set("device = \"\\\\.\\Still\\0002\" description=\"Other \xC3\xA9 Scanner\" port=Usb2");
  std::string trace;
  ScsiIoTypeSTI* made = nullptr;
  trace = TraceOf([&] { made = new ScsiIoTypeSTI; });
  std::unique_ptr<ScsiIoTypeSTI> access(made);
  ASSERT_EQ(access->m_DeviceNames.size(), 2u);
  EXPECT_STREQ(access->m_DeviceNames[0]->name, "VARNU T6100 Scanner");
  EXPECT_EQ(std::u16string(access->m_DeviceNames[1]->internalName), u"\\\\.\\Still\\0002");
  EXPECT_STREQ(access->m_DeviceNames[1]->name, "Other \xC3\xA9 Scanner");
  EXPECT_STREQ(access->GetScanName(), "Test Scanner");
  for (const char* line : {"STI: Checking platform", "Id: 2  Major: 6  Minor: 1", "STI: Load STI", "STI: CreateInstance",
                           "STI: GetDeviceList says 2 devices", "STI: before dwEnableAuto check",
                           "STI: after GetSupportScanNames (1)", "STI: Device[1]",
                           "STI:   Name         = VARNU T6100 Scanner", "STI:   InternalName = \\\\.\\Still\\0002",
                           "STI:   PortName = Usb2"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  EXPECT_EQ(Calls("instance"), (std::vector<std::string>{"instance 2"}));

  // Launched by a scanner's event: that scanner alone.
  Set("launch = \\\\.\\Still\\0002");
  access->GetDeviceList();
  ASSERT_EQ(access->m_DeviceNames.size(), 1u);
  EXPECT_EQ(std::u16string(access->m_DeviceNames[0]->internalName), u"\\\\.\\Still\\0002");

  // A failing list keeps the entries it had.
  Set("devicelist = fail");
  trace = TraceOf([&] { access->GetDeviceList(); });
  EXPECT_NE(trace.find("STI: GetDeviceList FAILED!!! (0x80070005): Access is denied."), std::string::npos) << trace;
}

TEST_F(StillImage, OpeningCreatesTheDeviceOncePerName) {
  Set("device = A\\0001");
  Set("device = B\\0002");
  ScsiIoTypeSTI access;
  sti.Log();
  access.SelectDevice(u"A\\0001");
  access.OpenDevice();
  EXPECT_TRUE(access.m_bOpen);
  access.OpenDevice();
  access.SelectDevice(u"A\\0001");
  access.OpenDevice();
  EXPECT_EQ(sti.Log(), "create A\\0001 mode=3 -> ok\n") << "the same name: one device";
  access.SelectDevice(u"B\\0002");
  EXPECT_TRUE(access.m_bOpen) << "selecting does not close";
  access.OpenDevice();
  EXPECT_EQ(sti.Log(), "release A\\0001\ncreate B\\0002 mode=3 -> ok\n");

  Set("createdevice = fail");
  access.SelectDevice(u"A\\0001");
  const std::string trace = TraceOf([&] { access.OpenDevice(); });
  EXPECT_FALSE(access.m_bOpen);
  EXPECT_NE(trace.find("STI: CreateDevice() failed. hResult==0x80070005"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Error means: Access is denied."), std::string::npos) << trace;
  StiCommandRecord record{};
  const std::string notOpen = TraceOf([&] { access.SendCustom(&record); });
  EXPECT_NE(notOpen.find("6:IOCMD_64  64BIT Custom - NOT OPEN 523"), std::string::npos) << notOpen;
}

TEST_F(StillImage, PassThroughNames) {
  Set("device = \"{X}\\\\Dev\\aB01\" description=One");
  Set("device = \"{X}\\\\Dev\\0002\" description=Two");
  Set("device = 01 description=Short");
  struct Case {
    const char* name;
    int32_t thrown;
    const char16_t* selected;  // the internal name opened, or null
    bool aspi;
    bool simulated;
  } cases[] = {
      {"STI - Ab01", 0, u"{X}\\\\Dev\\aB01", false, false}, {"sti - 0002", 0, u"{X}\\\\Dev\\0002", false, false},
      {"STI - 9999", -4501, nullptr, false, false},          {"STI - 01", -4501, nullptr, false, false},
      {"SCSI 2-3", 0, nullptr, true, false},                 {"none", 0, nullptr, false, true},
  };
  for (const Case& c : cases) {
    Passthrough device;
    EXPECT_EQ(Thrown([&] { device.Open(c.name); }), c.thrown) << c.name;
    EXPECT_EQ(device.GetSimulate(), c.simulated) << c.name;
    if (c.thrown) continue;
    EXPECT_EQ(device.UsesAspi(), c.aspi) << c.name;
    if (c.selected) {
      ASSERT_NE(device.GetStiIo(), nullptr);
      EXPECT_EQ(std::u16string(device.GetStiIo()->GetSelectedName()), c.selected) << c.name;
      EXPECT_TRUE(device.GetStiIo()->m_bOpen);
    }
  }
  Passthrough refusing;
  refusing.supported = false;
  EXPECT_EQ(Thrown([&] { refusing.Open("STI - 0002"); }), -4501) << "the device test refuses every entry";
  EXPECT_EQ(refusing.names, (std::vector<std::string>{"One", "Two", "Short"}));
  Set("createdevice = fail");
  Passthrough failing;
  EXPECT_EQ(Thrown([&] { failing.Open("STI - 0002"); }), -4437);
}

TEST_F(StillImage, CommandsGoThroughTheRecordWithPointers) {
  Set("device = S\\0001 vendor=VARNU product=T6100");
  Set("data = S\\0001 01 02 03 04 05");
  Passthrough device;
  device.Open("STI - 0001");
  sti.Log();
  ReadCDB read;
  read.Set_TransferLength(5);
  uint8_t data[8] = {};
  device.ReadData(read, data, 5);
  EXPECT_EQ(std::memcmp(data, "\x01\x02\x03\x04\x05", 5), 0);
  SendCDB send;
  send.Set_TransferLength(3);
  device.WriteData(send, "abc", 3);
  EXPECT_EQ(sti.Send("get data S\\0001"), "61 62 63");
  const uint8_t unit[6] = {0, 0, 0, 0, 0, 0};
  device.ExecuteCdb(unit, 0, nullptr, 0, 0);
  EXPECT_EQ(Calls("escape"),
            (std::vector<std::string>{
                "escape 1 S\\0001 record dir=1 cdb=08 00 00 00 05 00 len=6 datalen=5 timeout=0 -> 1",
                "escape 1 S\\0001 record dir=2 cdb=0a 00 00 00 03 00 len=6 datalen=3 timeout=0 -> 1",
                "escape 1 S\\0001 record dir=0 cdb=00 00 00 00 00 00 len=6 datalen=0 timeout=0 -> 1"}));
  EXPECT_EQ(device.GetLockCount(), 0) << "the lock released after each command";

  // Command lengths: from the opcode group, and at most 10.
  const uint8_t group3[12] = {0x60};
  EXPECT_EQ(Thrown([&] { device.ExecuteCdb(group3, 0, nullptr, 0, 0); }), -4501);
  EXPECT_EQ(Thrown([&] { device.ExecuteCdb(group3, 12, nullptr, 0, 0); }), -4501);
  EXPECT_EQ(device.GetLockCount(), 0);
  EXPECT_TRUE(Calls("escape").empty());

  // As device operations the data calls move nothing.
  EXPECT_EQ(static_cast<SDKDevC&>(device).ReadData(data, 8), 0u);
  static_cast<SDKDevC&>(device).SendData(data, 8);
  EXPECT_TRUE(Calls("escape").empty());

  // A simulated device answers zeros.
  device.Open("None");
  std::memset(data, 0xAA, sizeof data);
  device.ReadData(read, data, 8);
  EXPECT_EQ(data[7], 0);
  EXPECT_TRUE(Calls("escape").empty());
}

TEST_F(StillImage, AFailedCommandFetchesItsSense) {
  Set("device = F\\0001");
  Set("sense = F\\0001 70 00 03 00 00 00 00 0a 00 00 00 00 3a 00 00 00 00 00 55");
  Passthrough device;
  device.Open("STI - 0001");
  struct Case {
    uint32_t senseLength;
    const char* requestSense;
  } cases[] = {{14, "cdb=03 00 00 00 0e 00 len=6 datalen=14"}, {100, "cdb=03 00 00 00 40 00 len=6 datalen=64"}};
  for (const Case& c : cases) {
    device.SetSenseLength(c.senseLength);
    Set("fault = F\\0001 0x08 status 2 times 1");
    sti.Log();
    ReadCDB read;
    read.Set_TransferLength(4);
    uint8_t data[4];
    EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 4); }), -4561) << "status 2, then the sense: -4561";
    const std::vector<std::string> escapes = Calls("escape 1");
    ASSERT_EQ(escapes.size(), 2u);
    EXPECT_NE(escapes[0].find("-> 2"), std::string::npos) << escapes[0];
    EXPECT_NE(escapes[1].find(c.requestSense), std::string::npos) << escapes[1];
    EXPECT_EQ(device.GetStatusBlock().status, 4u);
    EXPECT_EQ(device.GetStatusBlock().sense[2], 3) << "the REQUEST SENSE data";
    EXPECT_EQ(device.GetStatusBlock().sense[12], 0x3a);
    InquiryCDB reply;
    device.GetSenseData(reply);
    EXPECT_EQ(reply.GetBuffer()[2], 3);
  }
  // A failing sense request's error is the command's.
  Set("fault = F\\0001 0x08 status 2 times 1");
  Set("fault = F\\0001 0x03 status 0x81 times 1");
  ReadCDB read;
  uint8_t data[4];
  EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 4); }), -4559);
  EXPECT_EQ(device.GetLockCount(), 0);
  // And the next failure fetches its sense again.
  Set("fault = F\\0001 0x08 status 0x80 times 1");
  sti.Log();
  EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 4); }), -4561);
  EXPECT_EQ(Calls("escape 1").size(), 2u);
}

TEST_F(StillImage, TheStatusWords) {
  struct Row {
    uint32_t status;
    int32_t result;
  } rows[] = {{1, 0},          {3, 0},          {0xE0, 0},       {0xE4, 0},       {0xE6, 0},     {0, -4556},
              {2, -4557},      {0x80, -4558},   {0x81, -4559},   {0x82, -4560},   {4, -4561},    {0xE5, -4561}};
  Passthrough device;
  for (const Row& r : rows) EXPECT_EQ(Thrown([&] { device.CheckStatus(0, &r.status); }), r.result) << r.status;
  EXPECT_EQ(Thrown([&] { device.CheckStatus(-4433, nullptr); }), -4433);
  EXPECT_EQ(device.CheckStatus(0, nullptr), 0);
  // Whatever comes back, a failed command ends in -4561 after its sense.
  Set("device = W\\0001");
  device.Open("STI - 0001");
  const uint8_t unit[6] = {0};
  for (uint32_t word : {0u, 2u, 0x80u, 0x82u}) {
    Set("fault = W\\0001 0x00 status " + std::to_string(word) + " times 1");
    EXPECT_EQ(Thrown([&] { device.ExecuteCdb(unit, 6, nullptr, 0, 0); }), -4561) << word;
  }
  for (uint32_t word : {3u, 0xE0u, 0xE4u, 0xE6u}) {
    Set("fault = W\\0001 0x00 status " + std::to_string(word) + " times 1");
    EXPECT_EQ(Thrown([&] { device.ExecuteCdb(unit, 6, nullptr, 0, 0); }), -4561)
        << word << ": not 1, so its sense is fetched";
  }
}

TEST_F(StillImage, TheSenseLengthIsToldOnlyWhenNot14) {
  Set("device = L\\0001");
  Passthrough device;
  device.Open("STI - 0001");
  sti.Log();
  device.SetSenseLength(14);
  EXPECT_TRUE(Calls("escape").empty());
  device.SetSenseLength(18);
  EXPECT_EQ(Calls("escape"), (std::vector<std::string>{"escape 1 L\\0001 record special sense=18"}));
  EXPECT_EQ(device.GetSenseLength(), 18u);
  device.SetUseAspi(true);
  device.SetSenseLength(20);
  EXPECT_TRUE(Calls("escape").empty()) << "the ASPI path";
}

TEST_F(StillImage, ALockRefusedByAnotherHolder) {
  Set("device = K\\0001");
  Passthrough device;
  device.Open("STI - 0001");
  ASSERT_EQ(sti.Send("hold K\\0001"), "ok");
  const uint8_t unit[6] = {0};
  std::string trace = TraceOf(
      [&] { EXPECT_EQ(Thrown([&] { device.ExecuteCdb(unit, 6, nullptr, 0, 0); }), -4630); });
  EXPECT_NE(trace.find("6:IO_CMD    Lock failed!  Returning error."), std::string::npos) << trace;
  EXPECT_EQ(device.GetLockCount(), 0) << "a refused lock is not left counted";
  EXPECT_FALSE(device.GetStiIo()->IsLocked());
  ASSERT_EQ(sti.Send("release K\\0001"), "ok");
  trace = TraceOf([&] { device.ExecuteCdb(unit, 6, nullptr, 0, 0); });
  EXPECT_NE(trace.find("Lock succeeded!"), std::string::npos);
  EXPECT_NE(trace.find("Unlock succeeded!"), std::string::npos);
  const std::vector<std::string> locks = Calls("lock");
  ASSERT_FALSE(locks.empty());
  EXPECT_EQ(locks.back(), "lock K\\0001 1000 -> ok") << "the pass-through's time-out";
}

// The time-out is the SCSI part's, set once (the previous one answered);
// the still-image records keep the driver's own (0).
TEST_F(StillImage, TheTimeOutIsTheScsiParts) {
  Set("device = O\\0001");
  Passthrough device;
  device.Initialize(0);
  EXPECT_EQ(device.SetTimeout(2500), 5000);
  EXPECT_EQ(device.SetTimeout(7000), 2500);
  device.Open("STI - 0001");
  sti.Log();
  const uint8_t unit[6] = {0};
  device.ExecuteCdb(unit, 6, nullptr, 0, 0);
  const std::vector<std::string> escapes = Calls("escape 1");
  ASSERT_EQ(escapes.size(), 1u);
  EXPECT_NE(escapes[0].find(" timeout=0 "), std::string::npos) << escapes[0];
}

TEST_F(StillImage, FixedLengthCommandsWhenTheDeviceAsks) {
  Set("device = T\\0001 escape2=1");
  Passthrough device;
  device.Open("STI - 0001");
  const uint8_t unit[6] = {0};
  device.ExecuteCdb(unit, 6, nullptr, 0, 0);
  device.SetFixedLength(true);
  device.ExecuteCdb(unit, 6, nullptr, 0, 0);
  device.ExecuteCdb(unit, 6, nullptr, 0, 0);
  const std::vector<std::string> calls = Calls("escape");
  ASSERT_EQ(calls.size(), 4u) << "escape 2 asked once";
  EXPECT_NE(calls[0].find(" len=6 "), std::string::npos);
  EXPECT_EQ(calls[1], "escape 2 T\\0001 -> 1");
  EXPECT_NE(calls[2].find(" len=10 "), std::string::npos) << calls[2];
}

TEST_F(StillImage, TheScsiPathTakesCommandsSenseAndStatus) {
  ASSERT_EQ(bus.Send("device = 2-3"), "ok");
  ASSERT_EQ(bus.Send("sense = 2-3 70 00 06 00 00 00 00 0a 00 00 00 00 29 00"), "ok");
  ASSERT_EQ(bus.Send("fault = 2-3 0x08 target 2 times 1"), "ok");
  Set("device = Z\\0003");
  Passthrough device;
  device.Initialize(0);
  device.Open("SCSI 2-3");
  ASSERT_TRUE(device.UsesAspi());
  bus.Log();
  ReadCDB read;
  read.Set_TransferLength(4);
  uint8_t data[4];
  EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 4); }), -4561);
  InquiryCDB reply;
  device.GetSenseData(reply);
  EXPECT_EQ(reply.GetBuffer()[2], 6) << "the SCSI part's sense";
  SRB_ExecSCSICmd request{};
  request.SRB_Status = SS_COMP;
  request.SRB_TargStat = STATUS_BUSY;
  EXPECT_EQ(Thrown([&] { device.CheckStatus(0, &request); }), -4437) << "the SCSI part's check";
  const uint8_t unit[6] = {0};
  device.ExecuteCdbAuto(unit, nullptr, 0, 0);
  const std::string log = bus.Log();
  EXPECT_NE(log.find("exec 2-3:0 cdb=08 00 00 00 04 00"), std::string::npos) << log;
  EXPECT_NE(log.find("exec 2-3:0 cdb=00 00 00 00 00 00 len=6"), std::string::npos) << log;
  EXPECT_TRUE(Calls("escape").empty());
  EXPECT_TRUE(device.AllocateTransferBuffer(8192)) << "the SCSI part's buffer service";
  device.Open("STI - 0003");
  EXPECT_FALSE(device.AllocateTransferBuffer(8192)) << "none on the still-image path";
}

// --- Device lists ------------------------------------------------------------------------

TEST_F(StillImage, OneStillImageScannerListsOnlyItself) {
  ASSERT_EQ(bus.Send("device = 0-5"), "ok");
  Set("device = \"{X}\\0001\" description=\"VARNU T6100 Scanner\"");
  Set("device = \"{X}\\0002\" description=Quiet escape2=1");
  Passthrough device;
  device.Initialize(0);
  sti.Log();
  bus.Log();
  std::vector<std::string> listed;
  const std::string trace = TraceOf([&] { listed = List(device); });
  EXPECT_EQ(listed, (std::vector<std::string>{"STI - 0001", "STI - 0002"}));
  EXPECT_NE(trace.find("About to run Inquiry on Device 0 Target 0"), std::string::npos) << trace;
  EXPECT_EQ(bus.Log().find("exec"), std::string::npos) << "the SCSI bus is not asked";
  // Each device was opened, locked, asked its inquiry data (unless it
  // answers escape 2 with 1), unlocked.
  const std::vector<std::string> escapes = Calls("escape");
  ASSERT_EQ(escapes.size(), 3u);
  EXPECT_EQ(escapes[0], "escape 2 {X}\\0001 -> 0");
  EXPECT_NE(escapes[1].find("{X}\\0001 record dir=1 cdb=12 00 00 00 24 00"), std::string::npos) << escapes[1];
  EXPECT_EQ(escapes[2], "escape 2 {X}\\0002 -> 1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(device.GetStiInquiry()) + 8, 5), "VARNU");
  EXPECT_EQ(device.GetLockCount(), 0);
  EXPECT_FALSE(device.GetSimulate());
  EXPECT_TRUE(device.Match("FF", "1", 1)) << "a selected still-image device matches";
}

TEST_F(StillImage, WithoutStillImageDevicesTheScsiBusFollows) {
  ASSERT_EQ(bus.Send("device = 0-5 type=6"), "ok");
  Passthrough device;
  device.Initialize(0);
  EXPECT_EQ(List(device), (std::vector<std::string>{"SCSI 5|006VARNU   T6100           1.00"}));
  device.Open("SCSI 5");
  EXPECT_TRUE(device.Match("06", "1", 1)) << "the SCSI part's match";
  EXPECT_FALSE(device.Match("07", "1", 1));
}

TEST_F(StillImage, ShiftAndCtrlGiveTheSimulatedDevice) {
  Set("device = \"{X}\\0001\" description=One");
  Passthrough device;
  device.Initialize(0);
  device.IterateBegin();
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  std::string id, name;
  ASSERT_TRUE(device.IterateNext(id, name));
  EXPECT_EQ(name, "None");
  EXPECT_EQ(id, "Simulated Connection");
  EXPECT_TRUE(device.GetSimulate());
  ASSERT_TRUE(device.IterateNext(id, name));
  EXPECT_EQ(name, "STI - 0001");
  EXPECT_FALSE(device.IterateNext(id, name));
}

TEST_F(StillImage, ADeviceThatRefusesTheLockIsLeftOut) {
  ASSERT_EQ(bus.Send("device = 0-5"), "ok");
  Set("device = \"{X}\\0001\" description=One");
  Set("device = \"{X}\\0002\" description=Two");
  ASSERT_EQ(sti.Send("hold {X}\\0001"), "ok");
  Passthrough device;
  device.Initialize(0);
  EXPECT_EQ(List(device), (std::vector<std::string>{"STI - 0002"}));
  EXPECT_EQ(device.GetLockCount(), 0);
  ASSERT_EQ(sti.Send("hold {X}\\0002"), "ok");
  EXPECT_EQ(List(device), std::vector<std::string>{}) << "no usable device, but one was selected: no SCSI list";
}

TEST_F(StillImage, WithLaunchInformationOnlyTheLaunchingScanner) {
  Set("device = \"{X}\\0001\" description=One");
  Set("device = \"{X}\\0002\" description=Two");
  Set("launch = {X}\\0002");
  Passthrough device;
  device.Initialize(0);
  EXPECT_EQ(List(device), (std::vector<std::string>{"STI - 0002"}));
}

// --- The worker thread under WOW64 ------------------------------------------------------------

// Hands a throwing operation to the worker, as the access object's own
// operations are handed.
class ThrowingAccess : public ScsiIoTypeSTI {
 public:
  int32_t Throw(intptr_t code) { throw static_cast<int32_t>(code); }
  int32_t HandOverThrow(int32_t code) {
    int32_t result = 0;
    EXPECT_TRUE(HandOver(static_cast<Operation>(&ThrowingAccess::Throw), code, &result));
    return result;
  }
};

TEST_F(StillImage, NativelyEveryCallRunsOnItsCallersThread) {
  Set("device = N\\0001");
  const size_t threads = ThreadCount();
  ScsiIoTypeSTI access;
  EXPECT_FALSE(access.IsWow64Mode());
  EXPECT_LE(ThreadCount(), threads) << "no worker";
  access.SelectDevice(u"N\\0001");
  access.OpenDevice();
  StiStatusBlock status{};
  StiCommandRecord record{};
  record.commandLength = 6;
  record.status = &status;
  const std::string trace = TraceOf([&] { access.SendCustom(&record); });
  EXPECT_NE(trace.find("64BIT Custom - NOT 64BIT 545"), std::string::npos);
  EXPECT_EQ(status.status, 1u);
  const std::vector<std::string> escapes = Calls("escape");
  ASSERT_EQ(escapes.size(), 1u);
  EXPECT_NE(escapes[0].find(" record "), std::string::npos) << "the record with pointers";
}

TEST_F(StillImage, UnderWow64TheWorkerCarriesThePackedForm) {
  Set("device = P\\0001 escape2=1");
  std::vector<uint8_t> stored(4096);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7);
  std::string hex;
  for (uint8_t b : stored) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  Set("data = P\\0001 " + hex);
  Wow64 wow64;
  const size_t threads = ThreadCount();
  auto access = std::make_unique<ScsiIoTypeSTI>();
  EXPECT_TRUE(access->IsWow64Mode());
  EXPECT_EQ(ThreadCount(), threads + 1) << "one worker";
  access->SelectDevice(u"P\\0001");
  access->OpenDevice();
  EXPECT_TRUE(access->AnswersEscape2()) << "escape 2 answered in its output";
  sti.Log();

  // Data in: a 28-byte request, a 4164-byte reply.
  std::vector<uint8_t> data(4096);
  StiStatusBlock status{};
  StiCommandRecord record{};
  record.direction = STI_DIRECTION_IN;
  const uint8_t read[6] = {0x08, 0, 0x10, 0, 0, 0};
  std::memcpy(record.command, read, 6);
  record.commandLength = 6;
  record.dataLength = 4096;
  record.data = data.data();
  record.status = &status;
  access->SendCustom(&record);
  EXPECT_EQ(status.status, 1u);
  EXPECT_EQ(data, stored);
  // Data out: the header and 100 bytes, a 72-byte reply.
  record.direction = STI_DIRECTION_OUT;
  const uint8_t send[6] = {0x0A, 0, 0, 0, 100, 0};
  std::memcpy(record.command, send, 6);
  record.dataLength = 100;
  status.status = 0;
  access->SendCustom(&record);
  EXPECT_EQ(status.status, 1u);
  EXPECT_EQ(sti.Send("get data P\\0001").substr(0, 11), "00 07 0e 15");
  // A reply of the wrong length leaves the status block as it was.
  Set("fault = P\\0001 any shortreply times 1");
  status.status = 0x77;
  std::memset(status.sense, 0x66, sizeof status.sense);
  access->SendCustom(&record);
  EXPECT_EQ(status.status, 0x77u);
  EXPECT_EQ(status.sense[0], 0x66);
  const std::vector<std::string> escapes = Calls("escape 1");
  ASSERT_EQ(escapes.size(), 3u);
  EXPECT_NE(escapes[0].find(" packed dir=1 cdb=08 00 10 00 00 00 len=6 datalen=4096 timeout=0 request=28 reply=4164"),
            std::string::npos)
      << escapes[0];
  EXPECT_NE(escapes[1].find(" packed dir=2 cdb=0a 00 00 00 64 00 len=6 datalen=100 timeout=0 request=124 reply=72"),
            std::string::npos)
      << escapes[1];

  // Two calling threads at once, each with its own commands.
  std::atomic<int> good{0};
  auto caller = [&] {
    for (int i = 0; i < 25; ++i) {
      StiStatusBlock own{};
      uint8_t bytes[16];
      StiCommandRecord command{};
      command.direction = STI_DIRECTION_IN;
      command.command[0] = 0x12;
      command.command[4] = 16;
      command.commandLength = 6;
      command.dataLength = 16;
      command.data = bytes;
      command.status = &own;
      access->SendCustom(&command);
      if (own.status == 1 && bytes[0] == 6) ++good;
    }
  };
  std::thread first(caller), second(caller);
  first.join();
  second.join();
  EXPECT_EQ(good, 50);
  // Nested calls: an open that closes the previous device, the release of
  // everything.
  Set("device = P\\0002");
  access->SelectDevice(u"P\\0002");
  access->OpenDevice();
  EXPECT_TRUE(access->m_bOpen);
  EXPECT_TRUE(access->LockDevice(100));
  EXPECT_TRUE(access->IsLocked());
  access->ReleaseAll();
  EXPECT_FALSE(access->m_bOpen);
  const std::vector<std::string> ends = Calls("release");
  EXPECT_EQ(ends, (std::vector<std::string>{"release P\\0001", "release P\\0002"}));
  access.reset();
  EXPECT_TRUE(ThreadsDropTo(threads)) << "the worker stopped";

  // An integer thrown inside a handed-over call comes back as its result.
  ThrowingAccess throwing;
  EXPECT_EQ(throwing.HandOverThrow(-4433), -4433);
  EXPECT_EQ(throwing.HandOverThrow(7), 7);
}

TEST_F(StillImage, ThePassThroughUnderWow64) {
  Set("device = Q\\0001 description=One");
  Set("data = Q\\0001 0a 0b 0c");
  Set("sense = Q\\0001 70 00 04");
  Wow64 wow64;
  Passthrough device;
  device.Open("STI - 0001");
  ReadCDB read;
  read.Set_TransferLength(3);
  uint8_t data[3] = {};
  device.ReadData(read, data, 3);
  EXPECT_EQ(std::memcmp(data, "\x0a\x0b\x0c", 3), 0);
  Set("fault = Q\\0001 0x08 status 2 times 1");
  EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 3); }), -4561);
  EXPECT_EQ(device.GetStatusBlock().sense[2], 4) << "the sense read back through the packed form";
  EXPECT_EQ(device.GetLockCount(), 0);
  EXPECT_EQ(Calls("escape 1 Q\\0001 packed").size(), 3u);
}

}  // namespace
