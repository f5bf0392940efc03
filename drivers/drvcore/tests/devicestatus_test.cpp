// The driver object as its own device: command blocks routed through its
// pass-through to the XML device and the simulated scanner, the status
// block and the device status check, the local commands, the reply cache of
// a remote-session client, the device lock, and the small driver commands.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "install.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/dictionary.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "taghelpers.h"
#include "trace.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/module.h"

namespace {

// A driver object that counts the calls reaching its transport's lock.
class CountingDriver : public SDK_DRIVERC {
 public:
  // Counts the call first and then forwards it, so the real lock is still taken and the driver
  // behaves as it does without the counter.
  void LockDevice() override {
    ++locks;
    SDK_DRIVERC::LockDevice();
  }
  void UnlockDevice() override {
    ++unlocks;
    SDK_DRIVERC::UnlockDevice();
  }
  // Plain ints are enough here because the test that reads them locks and unlocks from a single
  // thread.
  int locks = 0;
  int unlocks = 0;
};

// A driver object as the module's factory makes it.
std::unique_ptr<SDK_DRIVERC> MakeDriver() {
  // The factory returns a base pointer. The dynamic_cast gives null if the object is of another
  // type, and the unique_ptr then owns the object, so a test has nothing to delete.
  SDKDriverBaseC* made = CreateDriverObject();
  auto* driver = dynamic_cast<SDK_DRIVERC*>(made);
  EXPECT_NE(driver, nullptr);
  return std::unique_ptr<SDK_DRIVERC>(driver);
}

// Fixture with two ways into the driver. Open and Close send XML commands, which need a loaded
// library unless the driver is simulated, while Read and Write pass three-byte blocks that the
// driver object answers itself. Connect must run before Control, which talks to the library that
// Connect loaded.
class DeviceStatusTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE();
    // The remote-session mark is static and so shared by the driver objects of the process. It is
    // cleared before and after each test, or one test's caching would change the replies in the
    // next.
    SDK_DRIVERC::MarkRemoteSessionClient(false);
  }
  void TearDown() override {
    SDK_DRIVERC::MarkRemoteSessionClient(false);
    OwnRootTest::TearDown();
  }
  // Installs the simulated scanner and loads it into the driver's link.
  void Connect(SDK_DRIVERC& driver, const std::string& config = "sheets = 2\n") {
    // The name is kept because Control later finds the loaded module by it.
    library_ = scannertest::installScanner("t6100", "driver", config);
    ASSERT_TRUE(driver.GetLink().Load("t6100", "driver.dll", "DriverEntry"));
  }
  // A control line for the loaded scanner ("ok" or the reason).
  std::string Control(const std::string& line) {
    // GetModuleHandleA finds a module that is already loaded and loads nothing, so the control
    // line reaches the same scanner instance the driver uses. If the export is not found the
    // result is an empty string, which fails a caller's comparison with "ok".
    HMODULE module = GetModuleHandleA(library_.c_str());
    EXPECT_NE(module, nullptr);
    auto control = reinterpret_cast<const char* (*)(const char*)>(GetProcAddress(module, "VyxScannerControl"));
    EXPECT_NE(control, nullptr);
    return control ? control(line.c_str()) : "";
  }
  static int32_t Open(SDK_DRIVERC& driver) {
    // Thrown turns the error code the driver throws into a return value, with 0 standing for a
    // command that threw nothing.
    return Thrown([&] {
      CmdInterfaceOpen open;
      // Five bytes are the four letters and the terminating zero.
      std::memcpy(open.Place_callername(), "qorb", 5);
      driver.Send(open, EXEC_CMD_INTERFACEOPEN);
    });
  }
  static int32_t Close(SDK_DRIVERC& driver) {
    return Thrown([&] { driver.Send(CmdInterfaceClose(), EXEC_CMD_INTERFACECLOSE); });
  }
  // A local read command of the block's first byte.
  static void Read(SDK_DRIVERC& driver, uint8_t operation, void* data, uint32_t length) {
    const uint8_t block[3] = {operation, 0, 0};
    // 0x08 is the direction bit for data coming back from the driver. Write passes 0x10 for data
    // going in, and a call with both bits (0x18) does nothing.
    driver.ExecuteCdb(block, sizeof block, data, length, 0x08);
  }
  static void Write(SDK_DRIVERC& driver, uint8_t operation, const char* text) {
    const uint8_t block[3] = {operation, 0, 0};
    // The length counts the terminating zero, so the driver receives a complete C string. The
    // const_cast is needed because ExecuteCdb has one data pointer for both directions and it is
    // not const.
    driver.ExecuteCdb(block, sizeof block, const_cast<char*>(text), static_cast<uint32_t>(std::strlen(text) + 1),
                      0x10);
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed to the driver. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Reads an image in whole chunks until at least total bytes have arrived, then cuts off the
  // surplus: 36 bytes in chunks of 5 take 8 reads, which give 40 bytes, of which the first 36 are
  // returned. The chunk size must be above zero or the loop does not end.
  static std::string ReadImage(SDK_DRIVERC& driver, uint32_t total, uint32_t chunk) {
    std::string out;
    while (out.size() < total) {
      // The 0x5A filling makes bytes the driver left untouched show up as a mismatch instead of
      // passing for image data or zeros.
      std::string part(chunk, '\x5A');
      Read(driver, 2, part.data(), chunk);
      out += part;
    }
    return out.substr(0, total);
  }

  std::string library_;
};

TEST_F(DeviceStatusTest, LocalCommandsOfTheDriverObject) {
  auto made = MakeDriver();
  SDK_DRIVERC& driver = *made;
  Connect(driver);
  // Both direction bits: nothing happens, whatever the block.
  const char garbage[4] = {7, 2, 3, 8};
  // The pattern is neither 0 nor 1, the two values of the online flag, so an unwanted write would
  // be noticed.
  uint32_t word = 0xA5A5A5A5;
  EXPECT_EQ(driver.Execute(garbage, &word, sizeof word, 0x18), 0u);
  driver.ExecuteCdb(garbage, sizeof garbage, &word, sizeof word, 0x18);
  EXPECT_EQ(word, 0xA5A5A5A5u);
  EXPECT_EQ(driver.GetStatusBlock().status, 1u);

  // Read 8: the online flag as a 32-bit value; read 9 writes nothing.
  Read(driver, 8, &word, sizeof word);
  EXPECT_EQ(word, 1u);
  driver.SetOnline(false);
  Read(driver, 8, &word, sizeof word);
  EXPECT_EQ(word, 0u);
  // The pattern is put back because the read before left 0 here, and a read 9 that wrote zero
  // could not be told from one that wrote nothing.
  word = 0xA5A5A5A5;
  Read(driver, 9, &word, sizeof word);
  EXPECT_EQ(word, 0xA5A5A5A5u);
  // Read 8 never writes past a buffer shorter than its value.
  uint8_t small[3] = {9, 9, 9};
  Read(driver, 8, small, sizeof small);
  // The online flag is 0 at this point, so even a partial copy of the value would have turned the
  // 9 into 0.
  EXPECT_EQ(small[0], 9);

  // Read 3: the last reply, within the length.
  ASSERT_EQ(Open(driver), 0);
  // Copied into a string because later commands replace the driver's reply, while the reads below
  // must be compared with this one.
  const std::string last = driver.GetReply();
  EXPECT_NE(last.find("<reporteventname>"), std::string::npos) << last;
  std::vector<char> reply(last.size() + 1, 'x');
  Read(driver, 3, reply.data(), static_cast<uint32_t>(reply.size()));
  EXPECT_EQ(std::string(reply.data()), last);
  char cut[8];
  std::memset(cut, 'x', sizeof cut);
  Read(driver, 3, cut, sizeof cut);
  // No 'x' left means all eight bytes were written: a reply longer than the buffer fills it
  // completely.
  EXPECT_EQ(std::memchr(cut, 'x', sizeof cut), nullptr) << "the copy stays within the length";

  // Read 6: the device name.
  driver.SetDeviceName("VARNU T6100");
  char name[32] = {};
  Read(driver, 6, name, sizeof name);
  EXPECT_STREQ(name, "VARNU T6100");
  EXPECT_EQ(Close(driver), 0);
}

TEST_F(DeviceStatusTest, ImagesNamedByWrite7AndReadInChunks) {
  // No scanner is connected in this test. Write 7 names the image and read 2 fetches its next
  // bytes, both served by the driver object without a library.
  SDK_DRIVERC driver;
  const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
  // An image file.
  Write(driver, 7, WriteFile("image.raw", bytes).c_str());
  EXPECT_EQ(ReadImage(driver, static_cast<uint32_t>(bytes.size()), 5), bytes);
  // A generated blank image.
  Write(driver, 7, "{genimage@20");
  // Four reads of 6 bytes give 24, of which 20 are compared. A generated image shorter than 20
  // bytes would show zeros at its end.
  EXPECT_EQ(ReadImage(driver, 20, 6), std::string(20, '\xFF'));
  // A block of shared memory announced by a descriptor.
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes.size()), nullptr);
  ASSERT_NE(mapping, nullptr);
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes.size());
  std::memcpy(view, bytes.data(), bytes.size());
  // Unmapping the view does not discard the bytes. The open mapping handle keeps the memory alive,
  // so it may be closed only after the image has been read.
  UnmapViewOfFile(view);
  char descriptor[200];
  // The process id and the handle are written in hexadecimal, the size in decimal. The process id
  // is needed because a handle value has a meaning only within the process that owns it.
  std::snprintf(descriptor, sizeof descriptor, "<osmem><pid>%x</pid><maphandle>%x</maphandle><maxsize>%zu</maxsize>",
                static_cast<unsigned>(getpid()),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(mapping)), bytes.size());
  Write(driver, 7, WriteFile("image.osmem", descriptor).c_str());
  EXPECT_EQ(ReadImage(driver, static_cast<uint32_t>(bytes.size()), 7), bytes);
  CloseHandle(mapping);

  // A missing file.
  EXPECT_EQ(Thrown([&] { Write(driver, 7, (root_ + "/missing.raw").c_str()); }), -4500);
}

TEST_F(DeviceStatusTest, AnImageShorterThanAskedReadsAsItsBytesThenZeros) {
  TraceFile trace;
  SDK_DRIVERC driver;
  Write(driver, 7, WriteFile("short.raw", "ABCDEFGHIJ").c_str());
  // The same buffer is used for the three reads of 8 bytes from a 10-byte image. The second must
  // return the last 2 bytes and 6 zeros, the third 8 zeros, so the driver has to clear the rest of
  // the buffer itself: otherwise old bytes such as "CDEFGH" would remain after "IJ".
  std::string chunk(8, '\x5A');
  Read(driver, 2, chunk.data(), 8);
  EXPECT_EQ(chunk, "ABCDEFGH");
  Read(driver, 2, chunk.data(), 8);
  EXPECT_EQ(chunk, std::string("IJ") + std::string(6, '\0'));
  Read(driver, 2, chunk.data(), 8);
  EXPECT_EQ(chunk, std::string(8, '\0'));
  EXPECT_EQ(trace.count("Image data short: "), 1u) << "once per image: " << trace.text();
  // The next image traces its own shortfall.
  Write(driver, 7, WriteFile("shorter.raw", "AB").c_str());
  Read(driver, 2, chunk.data(), 8);
  EXPECT_EQ(chunk, std::string("AB") + std::string(6, '\0'));
  EXPECT_EQ(trace.count("Image data short: "), 2u);
}

TEST_F(DeviceStatusTest, StatusKeywordsThrowTheirErrors) {
  SDK_DRIVERC driver;
  Connect(driver);
  struct Case {
    const char* keyword;
    int32_t error;
  };
  // Different keywords may lead to the same error: endofoutput and nomedia both give -4401, so the
  // code alone does not tell which one the scanner reported.
  const Case cases[] = {
      {"cancel", -4526},         {"multifeed", -4765},        {"busy", -4539},
      {"coveropen", -4429},      {"disconnected", -4405},     {"endofoutput", -4401},
      {"fail", -4769},           {"invalidstate", -4770},     {"lampswarming", -4806},
      {"noimageready", -4802},   {"noprintheadfound", -4817}, {"notavailable", -4778},
      {"notenoughcolor", -4812}, {"notenoughpages", -4813},   {"paperjam", -4426},
      {"endofsheet", -4816},     {"nomedia", -4401},          {CDictionary::GetValue(500), -4523},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // Faults left over from the case before are cleared first, so that the error seen belongs to
    // this keyword.
    ASSERT_EQ(Control("faults = none"), "ok");
    // The trailing 1 limits the fault to one answer, which is why the second open below succeeds.
    ASSERT_EQ(Control(std::string("fault = ") + c.keyword + " interfaceopen 1"), "ok");
    EXPECT_EQ(Open(driver), c.error);
    EXPECT_EQ(Open(driver), 0) << "the fault answers once";
  }
  // "notavailable" is no image yet while images are merged or the colour
  // learning runs.
  for (uint8_t* flag : {&driver.m_bMergesImages, &driver.m_bColorLearning}) {
    *flag = 1;
    ASSERT_EQ(Control("faults = none"), "ok");
    ASSERT_EQ(Control("fault = notavailable interfaceopen 1"), "ok");
    // With both flags clear the same keyword gave -4778 in the table above. One flag is set at a
    // time, so either of them alone must be enough to change the error.
    EXPECT_EQ(Open(driver), -4802);
    *flag = 0;
  }
}

TEST_F(DeviceStatusTest, TheStatusBlockOfAFailedCommand) {
  TraceFile trace;
  SDK_DRIVERC driver;
  Connect(driver, "fault = busy interfaceopen 1\n");
  EXPECT_EQ(Open(driver), -4539);
  // A reference to the driver's own block, not a copy, so the checks after the second open see the
  // new contents without fetching it again.
  const SDKStatusBlock& block = driver.GetStatusBlock();
  EXPECT_EQ(block.status, 256u);
  SenseData sense;
  // The raw bytes are copied into a SenseData so that its accessors can take the bit fields apart.
  std::memcpy(sense.GetBuffer(), block.sense, sense.GetSize());
  EXPECT_EQ(sense.Get_SenseKey(), 4u);
  EXPECT_EQ(sense.Get_ErrorCode(), 0x70u);
  EXPECT_EQ(sense.Get_Valid(), 1u);
  // 256 is the keyword number for busy. It is stored in bytes 8 to 11 with the highest first, as
  // 00 00 01 00, so byte 10 holds the 1.
  EXPECT_EQ(sense.Get_dwCommandSpecificInformationBytes(), 256u);
  EXPECT_EQ(block.sense[8], 0);
  EXPECT_EQ(block.sense[10], 1) << "the keyword is big-endian";
  EXPECT_EQ(trace.count("Command returned: success"), 0u);
  EXPECT_GE(trace.count("SenseData"), 1u) << "the sense data is dumped: " << trace.text();

  // A successful command clears the block.
  EXPECT_EQ(Open(driver), 0);
  EXPECT_EQ(block.status, 1u);
  EXPECT_EQ(block.sense[10], 0);
}

TEST_F(DeviceStatusTest, TheStatusCheckByItself) {
  TraceFile trace;
  SDK_DRIVERC driver;
  // The block is filled by hand below, so the check can be tried with states no scanner has to
  // produce.
  SDKStatusBlock& block = driver.GetStatusBlock();
  // Sense data whose keyword reads "success": the line, no error.
  SenseDataStatus sense;
  sense.Set_dwCommandSpecificInformationBytes(446);
  std::memcpy(block.sense, sense.GetBuffer(), sense.GetSize());
  block.status = 4;
  // The first argument says that the command failed, so the sense data is read. The keyword in it
  // means success, and therefore nothing is thrown.
  driver.ThrowDeviceStatusError(true, reinterpret_cast<const uint8_t*>(&block));
  EXPECT_EQ(trace.count("Command returned: success"), 1u);
  // Status 1 with failed false reads no sense data, nor does an absent one.
  sense.Set_dwCommandSpecificInformationBytes(256);
  std::memcpy(block.sense, sense.GetBuffer(), sense.GetSize());
  block.status = 1;
  driver.ThrowDeviceStatusError(false, reinterpret_cast<const uint8_t*>(&block));
  driver.ThrowDeviceStatusError(false, nullptr);
  EXPECT_EQ(trace.count("Got Sense Data:"), 1u) << "only the first check read the sense data";
  // Any other status reads it.
  block.status = 2;
  // The sense data is the same as for the silent calls above. Only the status went from 1 to 2,
  // and that alone makes the check read it and throw.
  EXPECT_EQ(Thrown([&] { driver.ThrowDeviceStatusError(false, reinterpret_cast<const uint8_t*>(&block)); }), -4539);
  uint32_t stored = 0;
  ASSERT_NE(driver.GetStoredSense(&stored), nullptr) << "the sense read is kept for a remote client";
  // 18 is the full size of a SenseData, so the block is stored whole.
  EXPECT_EQ(stored, 18u);
}

TEST_F(DeviceStatusTest, WithoutALibrary) {
  TraceFile trace;
  SDK_DRIVERC driver;
  // A real device that never reached a scanner is disconnected.
  EXPECT_EQ(Open(driver), -4405);
  EXPECT_EQ(trace.count("CWmqDriver module not open or entry point not defined."), 1u);
  // A simulated device has no library: its commands count as done.
  driver.SetSimulate(true);
  EXPECT_EQ(Open(driver), 0);
}

TEST_F(DeviceStatusTest, ALibraryAnsweringNullCountsAsSuccess) {
  SDK_DRIVERC driver;
  // The echo library of the sdkxml tests answers null for "null".
  InstallTestLib("wmq_echo", "driver.dll");
  ASSERT_TRUE(driver.GetLink().Load("test", "driver.dll", "DriverEntry"));
  const char task[] = "null";
  EXPECT_EQ(driver.Execute(task, nullptr, 0, 0), 0u);
  // With neither direction bit set the block goes to the library as a command and is not taken for
  // a local read or write. sizeof counts the terminating zero, so five bytes are passed.
  driver.ExecuteCdb(task, sizeof task, nullptr, 0, 0);
  EXPECT_EQ(driver.GetStatusBlock().status, 1u);
}

TEST_F(DeviceStatusTest, TwoThreadsEachReadTheirOwnReply) {
  SDK_DRIVERC driver;
  Connect(driver);
  // Opened once before the second thread starts, so both threads send their gets over an interface
  // that is already open.
  ASSERT_EQ(Open(driver), 0);
  std::atomic<int> wrong{0};
  // Each thread sends a get for its own id and then fetches the reply in a separate call, with no
  // lock held in between. The check holds only if the driver keeps the last reply per thread; a
  // shared one would now and then show the other thread's id.
  auto run = [&](const char* id) {
    for (int i = 0; i < 50; ++i) {
      try {
        driver.SendGet(id);
      } catch (int32_t code) {
        // The error is caught inside the loop because an exception leaving a thread's function
        // would terminate the process. Only the first wrong result of the two threads is reported,
        // so one defect does not produce up to a hundred messages.
        if (wrong++ == 0) ADD_FAILURE() << "error " << code;
        continue;
      }
      const std::string reply = driver.GetReply();
      if (reply.find(std::string("<id>") + id + "</id>") == std::string::npos) {
        if (wrong++ == 0) ADD_FAILURE() << id << " read: " << reply;
      }
    }
  };
  std::thread scan(run, "paperdetected");
  run("language");
  // The lambda refers to the driver and the counter of this function, so the thread has to end
  // before they are read or destroyed.
  scan.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DeviceStatusTest, NestedLocksReachTheTransport) {
  CountingDriver driver;
  driver.Lock();
  driver.Lock();
  // The two directions differ: each Lock reaches the transport, nested or not, but UnlockDevice is
  // called only when the count returns to zero. Two Locks and two Unlocks therefore give 2 and 1.
  EXPECT_EQ(driver.locks, 2);
  driver.Unlock();
  EXPECT_EQ(driver.unlocks, 0);
  driver.Unlock();
  EXPECT_EQ(driver.unlocks, 1);
  EXPECT_EQ(driver.GetLockCount(), 0);
}

TEST_F(DeviceStatusTest, ARemoteSessionClientCachesItsFirstReplies) {
  TraceFile trace;
  SDK_DRIVERC driver;
  Connect(driver);
  ASSERT_EQ(std::strlen(SDK_DRIVERC::kCannedReply), 157u);
  SDK_DRIVERC::MarkRemoteSessionClient(true);
  ASSERT_EQ(Open(driver), 0);
  // Copied, because the canned replies that follow take the place of this one.
  const std::string first = driver.GetReply();
  // The interface close and the session end never reach the library.
  EXPECT_EQ(Close(driver), 0);
  EXPECT_STREQ(driver.GetReply(), SDK_DRIVERC::kCannedReply);
  EXPECT_EQ(Thrown([&] { driver.Send(CmdSessionEnd(), EXEC_CMD_SESSIONEND); }), 0);
  EXPECT_STREQ(driver.GetReply(), SDK_DRIVERC::kCannedReply);
  // The library's own answer to a second open differs (it counts opens);
  // the client answers the first reply again.
  ASSERT_EQ(Control("fault = busy interfaceopen 1"), "ok");
  // The armed fault would make the library answer busy. A result of 0 shows that the command did
  // not get there, and the fault is still waiting for the last open of this test.
  EXPECT_EQ(Open(driver), 0);
  EXPECT_EQ(driver.GetReply(), first);
  EXPECT_EQ(trace.count("Citrix client. Caching result."), 1u);
  // The three are the interface close, the session end and the second open. The first open is the
  // one that was cached.
  EXPECT_EQ(trace.count("Citrix client. Using cached result."), 3u);
  // Outside a client the library answers.
  SDK_DRIVERC::MarkRemoteSessionClient(false);
  EXPECT_EQ(Open(driver), -4539) << "the second open reaches the library now";
}

}  // namespace

namespace {

TEST(DriverCommands, HexTextToBytes) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // Digits are taken in pairs and a single one left at the end is dropped, so "06a" gives one byte
  // and "7" none. The results for non-digits fit a digit worth -1: shifted up and joined with 1 it
  // gives F1, and joined with 10 it sets all the bits, FF.
  const Case cases[] = {
      {"06A1", {0x06, 0xA1}},
      {"06a", {0x06}},
      {"06a1FF", {0x06, 0xA1, 0xFF}},
      {"g1", {0xF1}},  // a non-digit as the high half makes it F
      {"1g", {0xFF}},  // as the low half it makes the whole byte FF
      {"", {}},
      {"7", {}},
  };
  // The vector starts filled and goes from case to case uncleared, so each call must replace the
  // contents and not append. The empty text has to leave it empty.
  std::vector<uint8_t> bytes = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SDK_DRIVERC::HexTextToBytes(c.text, bytes);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(DriverCommands, CapabilityTests) {
  SDK_DRIVERC driver;
  struct Case {
    uint32_t word65, word20, word9;
    bool print, printOrStamp, stamp, patchToggle;
    bool fonts[5];  // kinds -1, 0, 1, 2, 3
  };
  // Bits 17 and 15 of word 65 each allow printing, and the row with bit 28 allows stamping only.
  // The patch toggle is on for 0x080 and 0x001 in word 9 but not for 0x100. The fifth row sets
  // every other bit of words 65 and 20 and expects false throughout, so a test on a wrong bit
  // would show there.
  const Case cases[] = {
      {0, 0, 0, false, false, false, false, {false, false, false, false, false}},
      {1u << 17, 0, 0x100, true, true, false, false, {false, true, false, false, false}},
      {1u << 15, 1u << 14, 0x080, true, true, false, true, {false, false, true, false, false}},
      {1u << 28, 1u << 15, 0x001, false, true, true, true, {false, false, false, true, false}},
      {~((1u << 17) | (1u << 15) | (1u << 28)), ~((1u << 14) | (1u << 15)), 0xFFFFF000, false, false, false, false,
       {false, false, false, false, false}},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true, true, true, true, {false, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word65 << " " << c.word20 << " " << c.word9);
    // The capability words are written directly, so the tests of them need neither a scanner nor
    // an inquiry.
    driver._capabilitydata[65] = c.word65;
    driver._capabilitydata[20] = c.word20;
    driver._capabilitydata[9] = c.word9;
    EXPECT_EQ(driver.CanPrint(), c.print);
    EXPECT_EQ(driver.CanPrintOrStamp(), c.printOrStamp);
    EXPECT_EQ(driver.CanStamp(), c.stamp);
    EXPECT_EQ(driver.SupportsPatchToggle(), c.patchToggle);
    // The kinds start at -1, hence the index kind + 1. Kinds -1 and 3 lie outside the known range
    // and must be refused even when all the capability bits are set.
    for (int kind = -1; kind <= 3; ++kind) EXPECT_EQ(driver.SupportsImprinterFont(kind), c.fonts[kind + 1]) << kind;
  }
}

TEST_F(DeviceStatusTest, DeviceOnlineAndDeviceName) {
  TraceFile trace;
  auto made = MakeDriver();
  SDK_DRIVERC& driver = *made;
  driver.SetOnline(false);
  EXPECT_FALSE(driver.IsDeviceOnline());
  EXPECT_EQ(trace.count("Read Data Command:"), 0u) << "no device traffic while the flag is clear";
  driver.SetOnline(true);
  EXPECT_TRUE(driver.IsDeviceOnline());
  EXPECT_EQ(trace.count("Read Data Command:"), 1u) << "asked the device: " << trace.text();
  EXPECT_EQ(trace.count("cmd_deviceonline"), 1u);

  driver.SetDeviceName("VARNU T6100 scanner");
  // Twelve bytes hold the eleven characters of "VARNU T6100" and the terminating zero. The longer
  // name must be cut there, and the 'x' filling makes sure that the driver wrote the zero itself.
  char name[12];
  std::memset(name, 'x', sizeof name);
  driver.GetDeviceName(name, sizeof name);
  EXPECT_STREQ(name, "VARNU T6100");
  char whole[64] = {};
  driver.GetDeviceName(whole, sizeof whole);
  EXPECT_STREQ(whole, "VARNU T6100 scanner");
}

TEST_F(DeviceStatusTest, TheIdentificationCheckNeverMatches) {
  auto made = MakeDriver();
  SDK_DRIVERC& driver = *made;
  // Having a device name makes no difference: false is expected for all four inquiry texts, the
  // empty one included.
  driver.SetDeviceName("VARNU T6100");
  // A scanner device of another vendor, one of VARNU, another device type,
  // and nothing at all.
  for (const char* inquiry : {"0600000000000000414345204120", "06000000000000005641524E5520", "0300", ""})
    EXPECT_FALSE(driver.IsSupportedModel(inquiry)) << inquiry;
}

TEST_F(DeviceStatusTest, StampGraphics) {
  TraceFile trace;
  auto made = MakeDriver();
  SDK_DRIVERC& driver = *made;
  Connect(driver);
  // The interface is opened and a session begun before the stamp commands, in the order a scan
  // uses them.
  ASSERT_EQ(Open(driver), 0);
  ASSERT_EQ(Thrown([&] { driver.Send(CmdSessionBegin(), EXEC_CMD_SESSIONBEGIN); }), 0);
  const std::string file = WriteFile("stamp.bmp", "BM stamp");
  EXPECT_EQ(driver.AddStampGraphic(file.c_str()), 0);
  // Adding a graphic takes two commands, first a set that switches the stamp graphic on and then
  // the add, which carries the path of the file.
  EXPECT_EQ(trace.count("<xid name=\"set.stampgraphic\">"), 1u) << trace.text();
  EXPECT_GE(trace.count("<valuecurrent>on</valuecurrent>"), 1u);
  EXPECT_EQ(trace.count("<xid name=\"stampgraphicadd\">"), 1u);
  EXPECT_GE(trace.count("<stampgraphicfilename><![CDATA[" + file + "]]></stampgraphicfilename>"), 1u);
  EXPECT_TRUE(std::filesystem::exists(file));

  // A delete the scanner refuses keeps the file.
  ASSERT_EQ(Control("fault = fail stampgraphicdelete 1"), "ok");
  // The scanner's error is not thrown to the caller but turned into -1. The file is removed only
  // after the scanner has accepted the delete, so a refused one can be tried again.
  EXPECT_EQ(driver.DeleteStampGraphic(file.c_str()), -1);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(trace.count("<xid name=\"stampgraphicdelete\">"), 1u);
  // One set came from the add and one from this delete.
  EXPECT_EQ(trace.count("<xid name=\"set.stampgraphic\">"), 2u) << "the setting is made before each command";
  // A refused add answers -1 too.
  ASSERT_EQ(Control("fault = busy stampgraphicadd 1"), "ok");
  EXPECT_EQ(driver.AddStampGraphic(file.c_str()), -1);
  // The delete that succeeds removes the file.
  EXPECT_EQ(driver.DeleteStampGraphic(file.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DriverCommands, TheCommandStructures) {
  struct Case {
    const char* structure;
    const char* command;
    uint32_t size;
  };
  // The rows stand in the order of kDeviceStatusCommands, since the two tables are compared by
  // index. A command added there needs its row at the same place here.
  const Case cases[] = {
      {"SenseData", "SenseData", 18},
      {"SenseDataStatus", "SenseData", 18},
      {"My6ByteCDB", "My6ByteCDB", 6},
      {"My10ByteCDB", "My10ByteCDB", 10},
      {"CmdGetDeviceName", "cmd_getdevicename", 3},
      {"CmdGetId", "get", 2},
      {"CmdSetId", "set", 4},
      {"CmdScanEnd", "scanend", 0},
      {"CmdScanRequestStop", "scanrequeststop", 0},
      {"CmdDeviceOnline", "cmd_deviceonline", 3},
      {"CmdStampGraphicAdd", "stampgraphicadd", 1024},
      {"CmdStampGraphicDelete", "stampgraphicdelete", 1024},
      {"CmdGetDeviceList", "cmd_getdevicelist", 3},
      {"CmdUiDialog", "uidialog", 44},
      {"CmdDatabase", "cmd_database", 0},
      {"CmdCalibrateBegin", "calibratebegin", 1028},
      {"CmdCalibrateRun", "calibraterun", 0},
      {"CmdCalibrateEnd", "calibrateend", 0},
  };
  // Checked with ASSERT because the loop indexes this table with the other one's count and would
  // run past its end if that were longer.
  ASSERT_EQ(kDeviceStatusCommandsCount, sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < kDeviceStatusCommandsCount; ++i) {
    SCOPED_TRACE(cases[i].structure);
    EXPECT_STREQ(kDeviceStatusCommands[i].structure, cases[i].structure);
    // The command is freed by the destroy function of its own table entry, so it is released by
    // the counterpart of the function that made it.
    std::unique_ptr<CMD, void (*)(CMD*)> command(kDeviceStatusCommands[i].make(), kDeviceStatusCommands[i].destroy);
    EXPECT_STREQ(command->GetName(), cases[i].command);
    EXPECT_EQ(command->GetSize(), cases[i].size);
  }
  // The fresh sense data: only the additional length is set.
  SenseData sense;
  std::vector<uint8_t> fresh(18, 0);
  fresh[7] = 6;
  EXPECT_EQ(std::vector<uint8_t>(sense.GetBuffer(), sense.GetBuffer() + 18), fresh);
  // The bit fields share their bytes.
  sense.Set_ErrorCode(0x70);
  sense.Set_Valid(1);
  sense.Set_SenseKey(4);
  // The validity flag is the top bit and the error code the seven bits below it: 0x80 + 0x70 =
  // 0xF0. Setting one must keep the other.
  EXPECT_EQ(sense.GetBuffer()[0], 0xF0);
  EXPECT_EQ(sense.GetBuffer()[2], 0x04);
  My6ByteCDB cdb;
  cdb.Set_LUN(5);
  // The unit number occupies the top three bits of the byte: 5 shifted left by 5 is 0xA0.
  EXPECT_EQ(cdb.GetBuffer()[1], 0xA0);
}

}  // namespace

namespace {

TEST(DriverCommands, BitFlagWords) {
  SDKBitFlagsC flags;
  // 0x80000005 has bits 0, 2 and 31 set, the lowest and the highest included.
  flags.Assign(0x80000005);
  for (uint32_t n : {0u, 2u, 31u}) EXPECT_TRUE(flags.TestBit(n)) << n;
  // 32 and 40 lie beyond the word and must read as clear. A bit number that wrapped round would
  // turn 32 into 0, which is set.
  for (uint32_t n : {1u, 3u, 30u, 32u, 40u}) EXPECT_FALSE(flags.TestBit(n)) << n;
  // Clear takes a mask, not a bit number, and returns the word that remains: 0x80000005 without
  // 0x4 is 0x80000001. Bits of the mask that are already clear do no harm, and a mask of 0 changes
  // nothing.
  EXPECT_EQ(flags.Clear(0x4), 0x80000001u);
  EXPECT_EQ(flags.Clear(0xF0000000), 0x1u);
  EXPECT_EQ(flags.Clear(0), 0x1u);
  EXPECT_EQ(flags.Get(), 0x1u);
}

TEST(DriverCommands, TheTextsOfDrvcoresErrors) {
  HMODULE module = LoadLibraryA("DRVCORE");
  ASSERT_NE(module, nullptr);
  struct Case {
    int32_t error;
    const char* text;
  };
  const Case cases[] = {
      {-4765, "Multi-feed detected"},
      {-4769, "Command failed - check log"},
      {-4770, "Command failed - Invalid scanner state."},
      {-4778, "Invalid command operation code"},
      {-4802, "No image available."},
      {-4812, "Not enough colour found for the colour learning."},
      {-4813, "Not enough pages found for the colour learning."},
      {-4814, "Error in format string."},
      {-4817, "Ink cartridge not installed."},
  };
  for (const Case& c : cases) {
    char text[128] = {};
    // The text of an error is stored under its negated code, -4765 under 4765. LoadStringA returns
    // the number of characters without the terminating zero, so a text cut short by the buffer
    // would fail here as well.
    EXPECT_EQ(LoadStringA(module, static_cast<UINT>(-c.error), text, sizeof text),
              static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(text, c.text) << c.error;
  }
  FreeLibrary(module);
}

}  // namespace
