// The pass-through's logged helpers: each sends its command through the
// object's ExecuteCdb with the right data and direction; the local sense
// handling of the network layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdklib/command.h"
#include "sdklib/message.h"
#include "sdklib/transports.h"
#include "taghelpers.h"
#include "win32/module.h"

namespace {

// A device that records what reaches its pass-through.
class RecordingTransport : public SDKNetworkDevC {
 public:
  // The command is copied, but of the data only the address is kept, so that a test can tell whose
  // buffer was passed. Do not read through it once that buffer is gone.
  struct Call {
    std::string command;
    void* data;
    uint32_t length;
    uint32_t flags;
  };
  void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                  uint32_t flags) override {
    // Built with an explicit length, because command bytes may be zero.
    calls.push_back({std::string(static_cast<const char*>(command), commandLength), data, dataLength, flags});
    // Plays the device's answer: a read fills exactly the requested length with a value the tests
    // can recognise.
    if (flags == SDK_CDB_DATA_IN && data) std::memset(data, 0x42, dataLength);
  }
  std::vector<Call> calls;
};

// A command of three bytes: an opcode and two reserved bytes.
class ThreeBytes : public CMD {
 public:
  // The base is constructed before m_Fields has its values and gets only the array's address; Init
  // has to wait for the constructor body, when the table is filled.
  ThreeBytes() : CMD(m_Fields) { Init("three"); }

 private:
  // The sizes 1 and 2 give three bytes, and the last column gives their first values: 9 for the
  // opcode and 0 for the rest, which pack to 09 00 00.
  CMDField m_Fields[3] = {{nullptr, CMD_BYTE, 1, 0, "opcode", 9},
                          {nullptr, CMD_WORD, 2, 0, "reserved", 0},
                          {nullptr, CMD_END, 0, 0, nullptr, 0}};
};

TEST(Transports, LoggedHelpersSendThroughExecuteCdb) {
  RecordingTransport device;
  ThreeBytes command;
  const std::string packed("\x09\x00\x00", 3);

  uint8_t buffer[8] = {};
  // Five of the eight bytes are asked for, so indices 0 to 4 become 0x42 and index 5 must stay 0.
  device.ReadData(command, buffer, 5);
  SDKMsgDataC<16> message;
  message.m_lLength = 12;
  // Length 0 stands for the message's own 12 bytes; the next call's explicit 4 takes precedence
  // over them.
  device.SDKReadDeviceData(command, message, 0);
  device.SDKReadDeviceData(command, message, 4);
  const char bytes[] = "abc";
  device.WriteData(command, bytes, 3);
  ThreeBytes data;
  // The data block is a CMD as well, so length 0 resolves to its packed size of 3.
  device.WriteCmd(command, data, 0);

  ASSERT_EQ(device.calls.size(), 5u);
  for (const auto& call : device.calls) EXPECT_EQ(call.command, packed);
  EXPECT_EQ(device.calls[0].data, buffer);
  EXPECT_EQ(device.calls[0].length, 5u);
  EXPECT_EQ(device.calls[0].flags, SDK_CDB_DATA_IN);
  EXPECT_EQ(buffer[4], 0x42);
  EXPECT_EQ(buffer[5], 0) << "nothing past the length";
  EXPECT_EQ(device.calls[1].data, message.GetData());
  EXPECT_EQ(device.calls[1].length, 12u) << "length 0: the message's length";
  EXPECT_EQ(device.calls[2].length, 4u);
  EXPECT_EQ(device.calls[3].data, bytes);
  EXPECT_EQ(device.calls[3].flags, SDK_CDB_DATA_OUT);
  EXPECT_EQ(device.calls[4].data, data.GetBuffer());
  EXPECT_EQ(device.calls[4].length, 3u) << "length 0: the data block's size";
  EXPECT_EQ(device.calls[4].flags, SDK_CDB_DATA_OUT);
  // As device operations they move nothing.
  EXPECT_EQ(static_cast<SDKDevC&>(device).ReadData(buffer, 8), 0u);
}

TEST(Transports, LocalSenseIsReadFromTheStatusBlockAndStored) {
  RecordingTransport device;
  EXPECT_EQ(device.GetSenseLength(), 14u);
  device.SetSenseLength(18);
  EXPECT_EQ(device.GetSenseLength(), 18u);
  EXPECT_FALSE(device.IsRemote());
  EXPECT_FALSE(device.IsNetworkClient());
  uint32_t stored = 99;
  EXPECT_EQ(device.GetStoredSense(&stored), nullptr);

  // Byte i holds i + 1, so a read from the wrong offset would show in the values.
  for (uint8_t i = 0; i < 64; ++i) device.GetStatusBlock().sense[i] = static_cast<uint8_t>(i + 1);
  ThreeBytes sense;
  device.ReadSense(sense);
  EXPECT_EQ(sense.GetBuffer()[0], 1);
  EXPECT_EQ(sense.GetBuffer()[2], 3);
  const uint8_t* kept = device.GetStoredSense(&stored);
  ASSERT_NE(kept, nullptr);
  // The sense length was set to 18, but the record has only 3 bytes, and the smaller number is
  // stored.
  EXPECT_EQ(stored, 3u) << "at most the record's size";
  EXPECT_EQ(kept[1], 2);
  EXPECT_TRUE(device.calls.empty()) << "a local sense read sends nothing";
}

TEST(Transports, TheStillImageAccessObjectWithoutALibrary) {
  // Hidden before the object is made, so that none of its calls can find the library.
  win32::hideModule("STI");
  ScsiIoTypeSTI sti;
  EXPECT_EQ(sti.GetPackingType(), 0);
  EXPECT_FALSE(sti.IsWow64Mode()) << "a native 64-bit build";
  sti.GetDeviceList();
  EXPECT_TRUE(sti.m_DeviceNames.empty());
  EXPECT_EQ(sti.GetLockTimeout(), 5000u);
  EXPECT_FALSE(sti.IsDeviceSelected());
  sti.SelectDevice(u"\\\\.\\Still\\0003");
  EXPECT_TRUE(sti.IsDeviceSelected());
  EXPECT_EQ(std::u16string(sti.GetSelectedName()), u"\\\\.\\Still\\0003");
  // The open neither throws nor sets m_bOpen; a caller has to look at the flag to know whether a
  // device is there.
  EXPECT_EQ(sti.OpenDevice(), 0);
  EXPECT_FALSE(sti.m_bOpen) << "no device object without the library";
  // Success here does not mean that a lock is held: IsLocked stays false.
  EXPECT_TRUE(sti.LockDevice(1000)) << "the lock succeeds without a device";
  EXPECT_FALSE(sti.IsLocked());
  EXPECT_EQ(sti.UnlockDevice(), 0);
  const std::u16string longName(300, u'x');
  sti.SelectDevice(longName.c_str());
  EXPECT_EQ(std::u16string(sti.GetSelectedName()), longName.substr(0, 127)) << "cut to the field";
  StiCommandRecord record{};
  EXPECT_EQ(sti.SendCustom(&record), 0) << "nothing to send to";
  EXPECT_FALSE(sti.AnswersEscape2());
  win32::clearHidden();
}

TEST(Transports, ThePassThroughLockAndItsAccessObject) {
  RecordingTransport device;
  // GetStiIo only reports the access object; MakeStiIo is the call that creates it.
  EXPECT_EQ(device.GetStiIo(), nullptr) << "made on first need";
  EXPECT_TRUE(device.TryLock(10));
  ScsiIoTypeSTI& sti = device.MakeStiIo();
  EXPECT_EQ(&device.MakeStiIo(), &sti) << "one access object";
  // An access object made on its own starts with 5000, as the test above shows, so this value was
  // set by the pass-through.
  EXPECT_EQ(sti.GetLockTimeout(), 1000u) << "given the pass-through's lock time-out";
  EXPECT_TRUE(device.TryLock(10));
  device.SetUseAspi(true);
  EXPECT_TRUE(device.TryLock(10)) << "the ASPI path";
  device.Lock();
  // The three successful TryLock calls before this left the count alone; only Lock raises it.
  EXPECT_EQ(device.GetLockCount(), 1);
  device.Unlock();
  EXPECT_EQ(device.GetLockCount(), 0);
  device.RescanBus();  // no adapters: nothing to do
}

TEST(Transports, NetworkNamesOfADeviceWithoutDriver) {
  // Without a driver no tag allows remote-session connections, and an
  // address without port or scanner is unusable: nothing is connected.
  RecordingTransport device;
  // The first two names are refused as remote sessions, in either case of letters. The others fail
  // on their address: one has no port, one has port 0 and one has nothing after the backslash.
  struct Case {
    const char* name;
    int32_t error;
  } cases[] = {
      {"Citrix", -4651},
      {"citrix session", -4651},
      {"NETWORK - x", -4646},
      {"Network - 10.1.2.3:0\\Front", -4646},
      {"Network - 10.1.2.3:5000\\", -4646},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Thrown([&] { device.Open(c.name); }), c.error) << c.name;
    EXPECT_FALSE(device.IsNetworkClient()) << c.name;
  }
  // The prefix is compared without regard to case and must be complete, including the dash, but
  // nothing needs to follow it.
  EXPECT_TRUE(SDKNetworkDevC::IsNetworkName("network - "));
  EXPECT_FALSE(SDKNetworkDevC::IsNetworkName("Network"));
  EXPECT_FALSE(SDKNetworkDevC::IsNetworkName("Citri"));
  EXPECT_FALSE(SDKNetworkDevC::IsNetworkName(nullptr));
  // A local name goes to the pass-through, which knows no such still-image
  // device.
  EXPECT_EQ(Thrown([&] { device.Open("STI - 0001"); }), -4501);
  // None of the failed opens got as far as sending a command.
  EXPECT_TRUE(device.calls.empty());
}

}  // namespace
