// The SCSI transport on the ASPI stand-in's loopback bus: device names, the
// executor (command lengths, time-outs, status checks, the hung-command
// prompt and abort), the device list, the inquiry match, the transfer
// buffer, and a bus that is missing or empty.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "aspi/control.h"
#include "sdklib/message.h"
#include "sdklib/settings.h"
#include "sdklib/transportcmds.h"
#include "sdklib/transports.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/testsupport.h"
#include "win32/time.h"

namespace {

// Tests script the loopback bus through Set and read what the device sent from its log. Reading
// the log empties it, so a later look shows just the requests made since. SetUp and TearDown both
// reset the key state and the message boxes, which are shared by the whole process.
class Scsi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so nothing runs on a bus that did
    // not load.
    ASSERT_TRUE(bus.Loaded());
    win32::resetKeys();
    win32::resetMessageBoxes();
  }
  // Runs after a test that an ASSERT cut short too, so a hidden module or a held key cannot reach
  // the next test.
  void TearDown() override {
    win32::resetKeys();
    win32::resetMessageBoxes();
    win32::clearHidden();
  }

  // The ASSERT returns from Set alone: after a refused line the test is marked failed but its body
  // goes on.
  void Set(const std::string& line) { ASSERT_EQ(bus.Send(line), "ok") << line; }
  // The stand-in's request lines that start with a word ("exec", "inquiry").
  std::vector<std::string> Requests(const std::string& word) {
    std::vector<std::string> lines;
    // Takes the whole log, so lines that start with other words are dropped as well. A test that
    // needs two kinds of request in order must read bus.Log() once and compare the text.
    std::istringstream log(bus.Log());
    for (std::string line; std::getline(log, line);)
      if (line.rfind(word + " ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Initializes a device and forgets the requests that made it.
  void Start(SDKScsiC& device, uint32_t options = 0) {
    // The event handle from Initialize shows success. The log is emptied afterwards, so the counts
    // in a test start with its own calls.
    ASSERT_NE(device.Initialize(options), nullptr);
    bus.Log();
  }
  // Every device list entry as "name|description".
  std::vector<std::string> List(SDKScsiC& device) {
    // IterateNext fills the description first and the name second. The name is the string Open
    // accepts, and the entry puts it in front: "SCSI 5|006VARNU ...".
    std::vector<std::string> entries;
    device.IterateBegin();
    std::string id, name;
    while (device.IterateNext(id, name)) entries.push_back(name + "|" + id);
    return entries;
  }

  // As a member of the fixture it outlives the devices, which are locals of the test bodies, so
  // the bus is still there when they are destroyed.
  aspi::Control bus;
};

// The form is "SCSI [adapter-]target[:lun]", and a part left out becomes 0. Numbers are cut to a
// byte: 259 - 256 gives target 3. The prefix must match in case, while "none" need not. A bad or
// missing number, a second space or trailing text throws -4501.
TEST_F(Scsi, DeviceNames) {
  struct Case {
    const char* name;
    int32_t thrown;
    int adapter, target, lun;
    bool simulated;
  } cases[] = {
      {"SCSI 3", 0, 0, 3, 0, false},      {"SCSI 1-4:2", 0, 1, 4, 2, false}, {"SCSI 5:1", 0, 0, 5, 1, false},
      {"SCSI 2-7", 0, 2, 7, 0, false},    {"SCSI 259", 0, 0, 3, 0, false},   {"SCSI 3x", -4501, 0, 0, 0, false},
      {"scsi 3", -4501, 0, 0, 0, false},  {"SCSI", -4501, 0, 0, 0, false},   {"SCSI ", -4501, 0, 0, 0, false},
      {"SCSI 1-", -4501, 0, 0, 0, false}, {"SCSI 1-4:", -4501, 0, 0, 0, false},
      {"SCSI  3", -4501, 0, 0, 0, false}, {"none", 0, 9, 9, 9, true},       {"NONE", 0, 9, 9, 9, true},
  };
  SDKScsiC device;
  Start(device);
  for (const Case& c : cases) {
    // Gives the ids values that no good name in the table has. A 0 afterwards was therefore
    // written by Open, and the 9s after "none" show that the simulated device leaves the ids
    // alone.
    device.Open("SCSI 9-9:9");
    ASSERT_FALSE(device.GetSimulate());
    EXPECT_EQ(Thrown([&] { device.Open(c.name); }), c.thrown) << c.name;
    EXPECT_EQ(device.GetSimulate(), c.simulated) << c.name;
    // For a refused name just the error and the simulate flag are checked; the ids it leaves
    // behind are not part of the expectation.
    if (c.thrown) continue;
    EXPECT_EQ(device.GetHostAdapter(), c.adapter) << c.name;
    EXPECT_EQ(device.GetTarget(), c.target) << c.name;
    EXPECT_EQ(device.GetLun(), c.lun) << c.name;
  }
  bus.Log();
  device.Open("SCSI 1-4:2");
  EXPECT_EQ(Requests("inquiry"), (std::vector<std::string>{"inquiry 1"})) << "the adapter's inquiry";
  const std::string trace = TraceOf([&] { device.Open("SCSI 6:3"); });
  for (const char* line : {"7:UNKNOWN   YRK: Open got [SCSI 6:3]", "7:UNKNOWN   YRK: setting m_ucLun to zero",
                           "7:UNKNOWN   YRK: got m_ucLun of 3", "7:UNKNOWN   Host Adapter ID is 'VYX LOOPBACK'"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// With length 0 the device derives the length from the top three bits of the opcode. 0x12 is group
// 0 and gets 6 bytes, 0x28 group 1 and 10, 0xA8 group 5 and 12, 0xC0 group 6 and 6, 0xE0 group 7
// and 10.
TEST_F(Scsi, CommandLengthFromTheOpcodeGroup) {
  Set("device = 0-0");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 0");
  bus.Log();
  for (uint8_t opcode : {0x12, 0x28, 0xA8, 0xC0, 0x00, 0x3F, 0xE0}) {
    const uint8_t command[16] = {opcode};
    EXPECT_EQ(device.ExecCommand(command, 0, nullptr, 0, 0), 0) << int(opcode);
  }
  std::vector<std::string> lengths;
  // Takes two characters after " len=", so a one-digit length keeps the space that follows it and
  // is compared as "6 ".
  for (const std::string& line : Requests("exec")) lengths.push_back(line.substr(line.find(" len=") + 5, 2));
  EXPECT_EQ(lengths, (std::vector<std::string>{"6 ", "10", "12", "6 ", "6 ", "10", "10"}));
  // These opcodes are groups 3 and 4, for which no length can be derived.
  for (int opcode = 0x60; opcode <= 0x9F; ++opcode) {
    const uint8_t command[16] = {static_cast<uint8_t>(opcode)};
    EXPECT_EQ(Thrown([&] { device.ExecCommand(command, 0, nullptr, 0, 0); }), -4501) << opcode;
  }
  // The opcode alone would give 6 bytes; the explicit 16 takes precedence, and 16 is also the
  // longest command accepted.
  const uint8_t inquiry[16] = {0x12};
  EXPECT_EQ(Thrown([&] { device.ExecCommand(inquiry, 17, nullptr, 0, 0); }), -4501) << "more than 16 bytes";
  EXPECT_EQ(device.ExecCommand(inquiry, 16, nullptr, 0, 0), 0) << "a length given is sent as it is";
  EXPECT_EQ(Requests("exec").size(), 1u) << "nothing sent for the refused ones";
}

// The request status is judged first. With request status 1 the target status and adapter status
// decide: target 8 and 0x18 have codes of their own, while 2, 0x28 and adapter status 0x11 end in
// the general -4561.
TEST_F(Scsi, TheStatusTable) {
  struct Row {
    uint8_t request, adapter, target;
    int32_t result;
  } rows[] = {
      {0, 0, 0, -4556},       {1, 0, 0, 0},           {1, 0, 8, -4437},     {1, 0, 0x18, -4579},
      {1, 0, 2, -4561},       {1, 0, 0x28, -4561},    {1, 0x11, 0, -4561},  {2, 0, 0, -4557},
      {0x80, 0, 0, -4558},    {0x81, 0, 0, -4559},    {0x82, 0, 0, -4560},  {4, 0, 0, -4561},
      {0xE0, 0, 0, -4561},
  };
  // CheckStatus looks at its arguments alone, so the device needs no Initialize for the table. It
  // is started further down, before the commands that go to the bus.
  SDKScsiC device;
  for (const Row& r : rows) {
    SRB_ExecSCSICmd request{};
    request.SRB_Status = r.request;
    request.SRB_HaStat = r.adapter;
    request.SRB_TargStat = r.target;
    // Starts at -1 so that the 0 expected for the good row must come from CheckStatus and not from
    // the initial value.
    int32_t answer = -1;
    EXPECT_EQ(Thrown([&] { answer = device.CheckStatus(0, &request); }), r.result)
        << int(r.request) << "/" << int(r.adapter) << "/" << int(r.target);
    if (!r.result) {
      EXPECT_EQ(answer, 0);
    }
  }
  // An error passed in is thrown before the request is looked at, which is why a null request is
  // accepted here and also with code 0.
  EXPECT_EQ(Thrown([&] { device.CheckStatus(-4433, nullptr); }), -4433) << "an error is thrown unchanged";
  EXPECT_EQ(device.CheckStatus(0, nullptr), 0);

  // The same outcomes end to end, from the loopback device.
  Set("device = 0-2");
  // Each fault holds for one read (opcode 0x08), and they are used up in the order they were set.
  // The expected codes below follow that order, and the sixth read finds no fault left and
  // succeeds.
  Set("fault = 0-2 0x08 target 8 times 1");
  Set("fault = 0-2 0x08 target 0x18 times 1");
  Set("fault = 0-2 0x08 target 2 times 1");
  Set("fault = 0-2 0x08 request 0x82 times 1");
  Set("fault = 0-2 0x08 adapter 0x11 times 1");
  Start(device);
  device.Open("SCSI 2");
  uint8_t data[4];
  for (int32_t expected : {-4437, -4579, -4561, -4560, -4561, 0})
    EXPECT_EQ(Thrown([&] { device.ReadData(data, 4); }), expected);
  EXPECT_EQ(Thrown([&] { device.Open("SCSI 3"), device.ReadData(data, 4); }), -4560) << "no device at the target";
}

// The bus takes whole seconds, so 2500 ms is rounded up to 3. The new value goes out just before
// the next command, and the second command sends no time-out because nothing changed in between.
TEST_F(Scsi, TheTimeOutIsSentInWholeSecondsWhenItChanges) {
  Set("device = 0-1");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 1");
  bus.Log();
  // SetTimeout returns the value it replaces.
  EXPECT_EQ(device.SetTimeout(2500), 5000) << "5000 after Initialize";
  const uint8_t command[6] = {0};
  std::string trace = TraceOf([&] {
    device.ExecCommand(command, 0, nullptr, 0, 0);
    device.ExecCommand(command, 0, nullptr, 0, 0);
  });
  EXPECT_EQ(bus.Log(),
            "timeout 0-1:0 3\n"
            "exec 0-1:0 cdb=00 00 00 00 00 00 len=6 flags=0x40 buflen=0 senselen=14\n"
            "exec 0-1:0 cdb=00 00 00 00 00 00 len=6 flags=0x40 buflen=0 senselen=14\n");
  EXPECT_NE(trace.find("7:UNKNOWN   About to set new timeout to 2500ms or 3 seconds (why not half-seconds?\?)"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("7:UNKNOWN   Timeout set; return code 1 SRB_Status 1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Command done; status == 0x1(srb), 0x0(ha), 0x0(targ)"), std::string::npos) << trace;
  // The comparison is made on the milliseconds: 3000 differs from 2500, so a time-out is sent
  // again although both come to 3 seconds.
  device.SetTimeout(3000);
  device.ExecCommand(command, 0, nullptr, 0, 0);
  EXPECT_EQ(Requests("timeout"), (std::vector<std::string>{"timeout 0-1:0 3"})) << "changed, though to the same seconds";
}

// A device opened as "None" does no input or output at all: reads are filled with zeros, writes
// succeed, and Match says yes without comparing.
TEST_F(Scsi, ASimulatedDeviceAnswersZerosAndSendsNothing) {
  Set("device = 0-0");
  SDKScsiC device;
  Start(device);
  device.Open("None");
  // The 0xAA filling makes the zeros visible as the work of the read, and below it shows that a
  // write does not clear the caller's buffer.
  std::vector<uint8_t> data(300, 0xAA);
  const uint8_t read[6] = {0x08, 0, 1, 0x2C, 0, 0};
  EXPECT_EQ(device.ExecCommand(read, 6, data.data(), 300, SDK_CDB_DATA_IN), 0);
  EXPECT_EQ(data, std::vector<uint8_t>(300, 0));
  std::fill(data.begin(), data.end(), 0xAA);
  const uint8_t send[6] = {0x0A};
  device.ExecCommand(send, 6, data.data(), 300, SDK_CDB_DATA_OUT);
  EXPECT_EQ(data, std::vector<uint8_t>(300, 0xAA)) << "a write leaves its data";
  EXPECT_TRUE(device.Match("FFFF", "11", 2)) << "a simulated device matches";
  // Nothing has read the log since Start, so this covers Open, both commands and Match together.
  EXPECT_EQ(bus.Log(), "");
}

TEST_F(Scsi, ReadAndSendMoveTheDeviceData) {
  Set("device = 0-4");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 4");
  const uint8_t page[6] = {10, 20, 30, 40, 50, 60};
  device.SendData(page, 6);
  EXPECT_EQ(bus.Send("get data 0-4"), "0a 14 1e 28 32 3c");
  uint8_t back[8] = {};
  // The device holds 6 bytes and 8 are asked for. The result is the requested length, not the
  // number of bytes the device had, so callers cannot detect a short read from it.
  EXPECT_EQ(device.ReadData(back, 8), 8u) << "the count asked for";
  EXPECT_EQ(std::memcmp(back, page, 6), 0);
  EXPECT_EQ(Requests("exec"),
            (std::vector<std::string>{"exec 0-4:0 cdb=0a 00 00 00 06 00 len=6 flags=0x50 buflen=6 senselen=14",
                                      "exec 0-4:0 cdb=08 00 00 00 08 00 len=6 flags=0x48 buflen=8 senselen=14"}));

  // A write longer than one command can carry is refused, a read is cut.
  Set("adapter = 0 transfer=2");
  // The adapter's limit is taken up by Open, so the device must be opened again after the setting
  // changes. With transfer=2 the limit is (2 - 1) * 4096 = 4096 bytes.
  device.Open("SCSI 4");
  ASSERT_EQ(device.GetMaxTransfer(), 4096u);
  std::vector<uint8_t> big(5000, 1);
  EXPECT_EQ(Thrown([&] { device.SendData(big.data(), 5000); }), -4501);
  EXPECT_EQ(device.ReadData(big.data(), 5000), 4096u);
  // The single line shows that the refused write never reached the bus. The read's command carries
  // the shortened length, 10 00 being 4096, and not the 5000 asked for.
  EXPECT_EQ(Requests("exec"),
            (std::vector<std::string>{"exec 0-4:0 cdb=08 00 00 10 00 00 len=6 flags=0x48 buflen=4096 senselen=14"}));
  // Bytes 3 and 4 are 0x1388, or 5000, which is over the limit of 4096.
  const uint8_t send[6] = {0x0A, 0, 0, 0x13, 0x88, 0};
  EXPECT_EQ(device.ExecCommandAuto(send, big.data(), 5000, SDK_CDB_DATA_OUT), 0) << "the automatic form cuts";
  EXPECT_EQ(Requests("exec").size(), 1u);
}

TEST_F(Scsi, SenseDataOfTheLastCommand) {
  Set("device = 0-6");
  // The bytes checked below are 2 (05), 12 and 13 (24 55) and 17 (01). The last lies beyond the 14
  // sense bytes requested by default, so it tells the two request lengths apart.
  Set("sense = 0-6 70 00 05 00 00 00 00 0a 00 00 00 00 24 55 00 00 00 01");
  Set("fault = 0-6 any target 2 times 1");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 6");
  uint8_t data[4];
  EXPECT_EQ(Thrown([&] { device.ReadData(data, 4); }), -4561);
  InquiryData reply;  // 111 bytes: more than the 32 sense bytes
  // 0xEE marks what GetSenseData did not write: bytes up to 31 are overwritten, with zeros where
  // no sense arrived, and byte 32 keeps the mark.
  std::memset(reply.GetBuffer(), 0xEE, reply.GetSize());
  device.GetSenseData(reply);
  EXPECT_EQ(reply.GetBuffer()[2], 5);
  EXPECT_EQ(reply.GetBuffer()[12], 0x24);
  EXPECT_EQ(reply.GetBuffer()[13], 0x55);
  EXPECT_EQ(reply.GetBuffer()[17], 0) << "14 sense bytes asked";
  EXPECT_EQ(reply.GetBuffer()[31], 0);
  EXPECT_EQ(reply.GetBuffer()[32], 0xEE) << "at most 32 bytes copied";
  device.SetSenseLength(40);
  // The first fault was used up by the read above, so another failure has to be set up to fetch
  // sense data at the new length.
  Set("fault = 0-6 any target 2 times 1");
  EXPECT_EQ(Thrown([&] { device.ReadData(data, 4); }), -4561);
  EXPECT_NE(bus.Log().find("senselen=32"), std::string::npos) << "no more than the request's sense area";
  device.GetSenseData(reply);
  EXPECT_EQ(reply.GetBuffer()[17], 1);
}

TEST_F(Scsi, TheLoggedHelpersTraceTheirCommands) {
  Set("device = 0-1");
  Set("data = 0-1 de ad be ef");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 1");
  ReadCDB read;
  read.Set_TransferLength(4);
  uint8_t data[4] = {};
  std::string trace = TraceOf([&] { device.ReadData(read, data, 4); });
  EXPECT_EQ(std::memcmp(data, "\xde\xad\xbe\xef", 4), 0);
  // Each search starts where the last line was found, so the lines must appear in this order and
  // not merely somewhere in the trace.
  size_t at = 0;
  for (const char* line : {"6:IO_CMD    YRK: ExecRead here [0]", "6:IO_CMD    Read Data Command:",
                           "6:IO_CMD    Dump of \"ReadCDB\" (6 bytes):", "6:IO_CMD    YRK: ExecRead here1 [0]",
                           "6:IO_CMD    YRK: ExecRead here2 [0]", "6:IO_DATA   Description: Read Data, Len 4",
                           "6:IO_DATA     0 - de ad be ef"}) {
    const size_t found = trace.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << trace;
    if (found != std::string::npos) at = found;
  }

  // WriteCmd takes the data and its size from the block object. Another command block serves as
  // data here: its 6 bytes, opcode 12 and length 24 included, end up in the device.
  SendCDB send;
  send.Set_TransferLength(6);
  InquiryCDB block;
  trace = TraceOf([&] { device.WriteCmd(send, block, 0); });
  for (const char* line : {"6:IO_CMD    Write Command:", "6:IO_CMD    Write Data:",
                           "6:IO_CMD    Dump of \"InquiryCDB\" (6 bytes):", "6:IO_CMD    ** Attempting to write 6 bytes"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  EXPECT_EQ(bus.Send("get data 0-1"), "12 00 00 00 24 00") << "the data block's size";

  // The read command still carries a transfer length of 4, but the message's own length of 3
  // decides how much is read. The device now returns the block written above, hence 0x12 in front.
  SDKMsgDataC<8> message;
  message.m_lLength = 3;
  trace = TraceOf([&] { device.ReadDeviceData(read, message, 0); });
  EXPECT_NE(trace.find("6:IO_CMD    ** Attempting to read 3 bytes"), std::string::npos) << trace;
  EXPECT_EQ(message.GetData()[0], 0x12);
  EXPECT_EQ(message.GetData()[3], 0) << "the message's length";
}

TEST_F(Scsi, AFailedReadDumpsItsDataUnderMaximumLogging) {
  UseOwnRoot();
  SDKResetSettingsCache();
  Set("device = 0-1");
  // The read delivers two bytes and then fails. The buffer then holds 01 02 from the device and 09
  // 09 from before, which is what the dump shows once the setting is on.
  Set("fault = 0-1 0x08 partial 2");
  Set("data = 0-1 01 02 03 04");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 1");
  ReadCDB read;
  read.Set_TransferLength(4);
  uint8_t data[4] = {9, 9, 9, 9};
  std::string trace = TraceOf([&] { EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 4); }), -4561); });
  EXPECT_EQ(trace.find("Description: Read Data"), std::string::npos) << "no dump without the setting";

  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebugMaxLogging=1\r\n");
  // The settings are cached and the debug log keeps its state, so both are reset after the file is
  // written; otherwise the second read could still run under the old setting.
  SDKResetSettingsCache();
  SDKDebugShutdown();
  Set("fault = 0-1 0x08 partial 2");
  trace = TraceOf([&] { EXPECT_EQ(Thrown([&] { device.ReadData(read, data, 4); }), -4561); });
  EXPECT_NE(trace.find("6:IO_DATA     0 - 01 02 09 09"), std::string::npos) << trace;
  // The file goes before the cache is reset, so that later tests do not pick the setting up again.
  RemoveFile(SDKGetSettingsFile());
  SDKResetSettingsCache();
  SDKDebugShutdown();
}

// A bus of two usable adapters (0 and 2; adapter 1 answers that it is not
// usable) with scanners on some targets and LUNs.
class ScsiList : public Scsi {
 protected:
  // The base SetUp comes first because it checks that the bus is loaded, which Set depends on. One
  // scanner is at LUN 0 and two devices are at higher LUNs, so the two listing modes give
  // different results.
  void SetUp() override {
    Scsi::SetUp();
    Set("adapter = 2 id=7 name=second");
    Set("device = 0-5 type=6 vendor=VARNU product=\"T6100 Scanner\" revision=2.01");
    Set("device = 0-5:3 type=3 vendor=OTHER product=P revision=1");
    Set("device = 2-3:7 type=6 vendor=VARNU product=T6260");
  }
};

// Without option bit 0 one inquiry goes to LUN 0 of each target: 16 targets on 2 adapters make 32,
// and probe 16 is the first of adapter 2. The walk uses the device's own ids, so it has to store
// them and put them back at the end.
TEST_F(ScsiList, TargetsOfEachUsableAdapter) {
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 1-4:2");
  bus.Log();
  std::string trace;
  std::vector<std::string> entries;
  trace = TraceOf([&] { entries = List(device); });
  // The description is the type in three digits, then vendor, product and revision padded to 8, 16
  // and 4 characters. Adapter 0 is left out of the name.
  EXPECT_EQ(entries, (std::vector<std::string>{"SCSI 5|006VARNU   T6100 Scanner   2.01"}))
      << "LUN 0 only; 2-3:7 is not LUN 0";
  const std::vector<std::string> probes = Requests("exec");
  ASSERT_EQ(probes.size(), 32u) << "targets 0 to 15 of adapters 0 and 2";
  EXPECT_EQ(probes.front().substr(0, 29), "exec 0-0:0 cdb=12 00 00 00 24");
  EXPECT_EQ(probes[16].substr(0, 10), "exec 2-0:0");
  EXPECT_EQ(probes.back().substr(0, 10), "exec 2-15:");
  EXPECT_EQ(device.GetHostAdapter(), 1);
  EXPECT_EQ(device.GetTarget(), 4);
  EXPECT_EQ(device.GetLun(), 2) << "the stored id restored";
  for (const char* line : {"Storing SCSI ID 1-4.2 (0x010402)", "YRK: IterateBegin ends with 0-255.0",
                           "YRK: IterateNext trying 0-5.0", "YRK: calling it [SCSI 5]", "YRK: no more adapters.",
                           "Restoring SCSI ID to 1-4.2", "YRK: IterateNext setting **lplpsz... to [SCSI 5]"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  EXPECT_FALSE(device.GetSimulate());
}

TEST_F(ScsiList, EveryLunWithOptionBitZero) {
  SDKScsiC device;
  Start(device, 1);
  EXPECT_EQ(List(device), (std::vector<std::string>{"SCSI 5:0|006VARNU   T6100 Scanner   2.01",
                                                    "SCSI 5:3|003OTHER   P               1   ",
                                                    "SCSI 2-3:7|006VARNU   T6260           1.00"}));
  const std::vector<std::string> probes = Requests("exec");
  ASSERT_EQ(probes.size(), 256u) << "LUNs 0 to 7 of targets 0 to 15 of adapters 0 and 2";
  EXPECT_EQ(probes[0].substr(0, 10), "exec 0-0:0");
  EXPECT_EQ(probes[7].substr(0, 10), "exec 0-0:7");
  EXPECT_EQ(probes[8].substr(0, 10), "exec 0-1:0");
}

// The list decides by the buffer, filled with 0xFF before the inquiry, and not by the error. Nine
// bytes arrive from 0-7, the last being the first letter of the vendor, so the entry reads "006V"
// followed by 0xFF.
TEST_F(ScsiList, AFailedInquiryCountsWhenItChangedTheBuffer) {
  Set("device = 0-7 type=6 vendor=VARNU product=LATE");
  Set("fault = 0-7 0x12 partial 9");
  Set("fault = 0-5 0x12 target 2");
  SDKScsiC device;
  Start(device);
  const std::vector<std::string> entries = List(device);
  ASSERT_EQ(entries.size(), 1u) << "0-5 left everything 0xFF";
  EXPECT_EQ(entries[0].substr(0, 12), "SCSI 7|006V\xFF");
  // 7 characters for "SCSI 7|", then 3 + 8 + 16 + 4 = 31 for the description, whose width stays
  // the same when the data is cut short.
  EXPECT_EQ(entries[0].size(), 7u + 31u);
}

// The keys are looked at in the first IterateNext after IterateBegin. The second call lists the
// bus although both keys are still down.
TEST_F(ScsiList, ShiftAndCtrlOnTheFirstCallGiveTheSimulatedDevice) {
  SDKScsiC device;
  Start(device);
  device.IterateBegin();
  EXPECT_TRUE(device.GetSimulate());
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  std::string id, name;
  ASSERT_TRUE(device.IterateNext(id, name));
  EXPECT_EQ(name, "None");
  EXPECT_EQ(id, "Simulated Connection");
  EXPECT_TRUE(device.GetSimulate()) << "stays simulated";
  ASSERT_TRUE(device.IterateNext(id, name)) << "later calls list the bus";
  EXPECT_EQ(name, "SCSI 5");
  EXPECT_FALSE(device.GetSimulate());
  // Ctrl is still down from above. One of the two keys is not enough for the simulated entry.
  win32::setKeyDown(VK_SHIFT, false);
  device.IterateBegin();
  ASSERT_TRUE(device.IterateNext(id, name));
  EXPECT_EQ(name, "SCSI 5") << "Shift alone";
}

// The pattern has two hex digits per byte and the mask one character per byte; just a '1' compares
// its byte. The comparison is on upper-case text, so "0a" fails against 0A.
TEST_F(Scsi, MatchComparesTheMaskedBytes) {
  // Bytes 0 to 3 of the inquiry data: 0A 00 02 02.
  Set("device = 0-5 type=10");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 5");
  EXPECT_EQ(device.GetInquiryLength(), 0);
  EXPECT_TRUE(device.Match("0AFFFF02", "1001", 4)) << "bytes 1 and 2 not compared";
  EXPECT_EQ(Requests("exec"),
            (std::vector<std::string>{"exec 0-5:0 cdb=12 00 00 00 04 00 len=6 flags=0x48 buflen=4 senselen=14"}))
      << "nothing held: an inquiry of the length";
  EXPECT_EQ(device.GetInquiryLength(), 4);
  // In "0x01" the x counts as a byte not compared, so byte 3 alone matters. A '1' whose byte the
  // pattern does not reach fails, as "0A" with "11" does; bytes past the end of the mask are
  // ignored, and an empty mask matches.
  struct Case {
    const char* pattern;
    const char* mask;
    int32_t length;
    bool match;
  } cases[] = {
      {"0AFFFF02", "1001", 4, true},  {"0BFFFF02", "1001", 4, false}, {"0AFFFF03", "1001", 4, false},
      {"0aFFFF02", "1001", 4, false}, {"0A00", "11", 2, true},        {"0A", "11", 2, false},
      {"FFFFFF02", "0x01", 4, true},  {"FF", "0x01", 4, false},       {"0A0002", "1111", 4, false},
      {"", "", 4, true},              {"0A0002", "111", 4, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device.Match(c.pattern, c.mask, c.length), c.match) << c.pattern << "/" << c.mask;
  EXPECT_TRUE(Requests("exec").empty()) << "four bytes held";
  EXPECT_TRUE(device.Match("0A", "1", 36));
  EXPECT_EQ(Requests("exec").size(), 1u) << "36 asked, 4 held: a new inquiry";
  EXPECT_EQ(device.GetInquiryLength(), 36);

  Set("fault = 0-5 0x12 target 2");
  // Opening again drops the inquiry data held. Otherwise the 36 bytes from before would answer
  // this Match with true and the fault would never be met.
  device.Open("SCSI 5");
  EXPECT_FALSE(device.Match("0A", "1", 4)) << "a failed inquiry does not match";
}

// The size starts at 512 KiB and goes down by 8192 after each refusal: 524288 / 8192 = 64
// requests, the last for 8192. When none is granted the buffer pointer stays null.
TEST_F(Scsi, TheTransferBufferShrinksUntilGranted) {
  Set("buffer = 0");
  SDKScsiC device;
  Start(device);
  EXPECT_FALSE(device.AllocateTransferBuffer(0));
  std::vector<std::string> asked = Requests("buffer");
  ASSERT_EQ(asked.size(), 64u);
  EXPECT_EQ(asked.front(), "buffer 524288 -> refused");
  EXPECT_EQ(asked[1], "buffer 516096 -> refused");
  EXPECT_EQ(asked.back(), "buffer 8192 -> refused");
  EXPECT_EQ(device.GetTransferBuffer(), nullptr);

  Set("buffer = 100000");
  EXPECT_TRUE(device.AllocateTransferBuffer(-5)) << "out of range: 512 KiB first";
  // 98304 is 12 * 8192, the first step that fits into the 100000 bytes the bus will grant.
  EXPECT_EQ(device.GetTransferBufferSize(), 98304u);
  EXPECT_NE(device.GetTransferBuffer(), nullptr);
  asked = Requests("buffer");
  EXPECT_EQ(asked.back(), "buffer 98304 -> granted");
  EXPECT_TRUE(device.AllocateTransferBuffer(20000));
  // A size in range is asked for as given and is not rounded to a step of 8192.
  EXPECT_EQ(device.GetTransferBufferSize(), 20000u);
  bus.Log();
  device.Terminate();
  EXPECT_EQ(bus.Log(), "free buffer 20000\n") << "returned when the link closes";

  // At most the maximum transfer of the adapter opened.
  Set("adapter = 0 transfer=3");
  Set("buffer = 0x80000");
  // Terminate closed the link, so the device is initialized again. The bus would now grant the
  // full 512 KiB, but the adapter's limit of (3 - 1) * 4096 = 8192 is the first size requested.
  Start(device);
  device.Open("SCSI 0");
  bus.Log();
  EXPECT_TRUE(device.AllocateTransferBuffer(0));
  EXPECT_EQ(Requests("buffer"), (std::vector<std::string>{"buffer 8192 -> granted"}));
}

// The alignment is the adapter's mask plus 1, with 16 for a mask of 0 or 0x1FF. The maximum
// transfer is (transfer - 1) * 4096: 17 gives 65536, and a result of 0 becomes 0xFFFFFFFF. Two of
// the adapter names and version 4.4 make the device disregard the limit.
TEST_F(Scsi, AlignmentAndMaximumTransferFromTheAdapter) {
  struct Case {
    const char* adapter;
    const char* version;
    uint16_t alignment;
    uint32_t maxTransfer;
  } cases[] = {
      {"adapter = 0 align=0", "4.60", 16, 0xFFFFF000},
      {"adapter = 0 align=1 transfer=17", "4.60", 2, 65536},
      {"adapter = 0 align=3 transfer=1", "4.60", 4, 0xFFFFFFFF},
      {"adapter = 0 align=255 transfer=0x100001", "4.60", 256, 0xFFFFFFFF},  // the limit wraps to 0
      {"adapter = 0 align=256", "4.60", 257, 0xFFFFF000},
      {"adapter = 0 align=0x1FF transfer=2", "4.60", 16, 4096},
      {"adapter = 0 name=ADPU160M-x transfer=2", "4.5", 16, 0xFFFFFFFF},
      {"adapter = 0 name=kf650 transfer=2", "4.60", 16, 0xFFFFFFFF},
      {"adapter = 0 name=adpu160 transfer=2", "4.5", 16, 4096},
      {"adapter = 0 name=other transfer=2", "4.4", 16, 0xFFFFFFFF},
      {"adapter = 0 name=other transfer=2", "5.0", 16, 4096},
  };
  for (const Case& c : cases) {
    // Clears the previous row's adapter and version settings; the rows name just what differs from
    // the defaults.
    bus.Send("reset");
    Set(c.adapter);
    Set(std::string("version = ") + c.version);
    SDKScsiC device;
    Start(device);
    device.Open("SCSI 0");
    EXPECT_EQ(device.GetAlignment(), c.alignment) << c.adapter;
    EXPECT_EQ(device.GetMaxTransfer(), c.maxTransfer) << c.adapter << " " << c.version;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device.InquiryBuffer()) % c.alignment, 0u) << c.adapter;
    // The inquiry buffer lies inside the device object, moved up to an aligned address. Its 111
    // bytes must still end within the object at the largest alignment, 257.
    EXPECT_LE(device.InquiryBuffer() + 111, reinterpret_cast<uint8_t*>(&device) + sizeof device);
    // stoul stops at the dot, so "4.60" gives 4 and 60, and QueryValue packs them as 4 * 65536 +
    // 60 = 262204.
    const uint32_t major = std::stoul(c.version), minor = std::stoul(std::strchr(c.version, '.') + 1);
    EXPECT_EQ(device.QueryValue(), static_cast<int32_t>(major << 16 | minor));
  }
}

TEST_F(Scsi, RescanAsksEveryUsableAdapterUnderTheWaitCursor) {
  Set("adapter = 3");
  SDKScsiC device;
  Start(device);
  device.RescanBus();
  EXPECT_EQ(bus.Log(), "rescan 0\nrescan 3\n") << "adapters 1 and 2 are not usable";
}

// Without a usable library the object answers as a bus without devices.
TEST_F(Scsi, AMissingOrEmptyBus) {
  // In the first three rows Initialize gives the library up, yet still returns an event and throws
  // nothing. Shift and Ctrl held during Initialize keep the library in spite of the failed query,
  // but without adapters to list.
  struct Case {
    const char* what;
    const char* setting;
    bool hide;
    bool shiftAndCtrl;
  } cases[] = {
      {"missing library", "", true, false},
      {"failed support query", "support = 0xE4", false, false},
      {"no adapters", "adapters = none", false, false},
      {"failed support query with Shift and Ctrl", "support = 0xE4", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bus.Send("reset");
    Set("device = 0-3");
    if (*c.setting) Set(c.setting);
    // The library is looked up by Initialize, so it has to be hidden before that call.
    if (c.hide) win32::hideModule("wnaspi32");
    win32::setKeyDown(VK_SHIFT, c.shiftAndCtrl);
    win32::setKeyDown(VK_CONTROL, c.shiftAndCtrl);
    SDKScsiC device;
    HANDLE event = nullptr;
    EXPECT_EQ(Thrown([&] { event = device.Initialize(0); }), 0);
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(device.IsAspiMissing(), !c.shiftAndCtrl) << "the library stays with Shift and Ctrl";
    std::string id, name;
    device.IterateBegin();
    EXPECT_EQ(device.IterateNext(id, name), c.shiftAndCtrl) << "only the simulated entry";
    // No second entry comes although a device is set at 0-3, because the list has no adapters to
    // walk.
    EXPECT_FALSE(device.IterateNext(id, name));
    // The keys are released here, and the checks below still differ by row: what Initialize
    // decided lasts for the life of the device.
    win32::resetKeys();
    bus.Log();
    // Open still reads the id and does not throw without a library; it merely leaves out the
    // adapter's inquiry, so the maximum transfer stays at 0xFFFFFFFF.
    EXPECT_EQ(Thrown([&] { device.Open("SCSI 2-3:1"); }), 0);
    EXPECT_EQ(device.GetTarget(), 3);
    EXPECT_EQ(bus.Log().find("inquiry 2") != std::string::npos, c.shiftAndCtrl) << "stops after the id";
    EXPECT_EQ(device.GetMaxTransfer(), c.shiftAndCtrl ? 0xFFFFF000u : 0xFFFFFFFFu);
    device.Open("SCSI 3");
    // With Shift and Ctrl the library answers the inquiry of the device
    // opened.
    EXPECT_EQ(device.Match("06", "1", 1), c.shiftAndCtrl);
    bus.Log();
    device.RescanBus();
    EXPECT_EQ(bus.Log(), "") << "no adapter to rescan";
    const uint8_t command[6] = {0};
    if (!c.shiftAndCtrl) {
      EXPECT_EQ(Thrown([&] { device.ExecCommand(command, 6, nullptr, 0, 0); }), -4437);
    }
    win32::clearHidden();
  }
}

// A clock of the test's own for the hung commands: GetTickCount reads it,
// and a timed wait or a sleep moves it on by its whole time at once (the
// loopback bus completes nothing meanwhile), each wait's length kept.
uint64_t g_ticks = 0;
// Shared by the sleep and wait functions below, as the tick count is. Two VirtualTime objects
// alive at once would disturb each other.
std::vector<DWORD> g_waits;
ULONGLONG VirtualTicks() { return g_ticks; }
void VirtualSleep(DWORD milliseconds) {
  g_waits.push_back(milliseconds);
  g_ticks += milliseconds;
}
bool VirtualWait(DWORD milliseconds) {
  VirtualSleep(milliseconds);
  return true;
}
// Puts the virtual clock in place for its own lifetime and gives back the sources it found, also
// when an ASSERT leaves the test early.
struct VirtualTime {
  VirtualTime() {
    g_ticks = 1000000;
    g_waits.clear();
    ticks = win32::setTickSource(&VirtualTicks);
    waits = win32::setWaitSource(&VirtualWait);
    sleeps = win32::setSleepSource(&VirtualSleep);
  }
  ~VirtualTime() {
    win32::setTickSource(ticks);
    win32::setWaitSource(waits);
    win32::setSleepSource(sleeps);
  }
  win32::TickSource ticks;
  win32::WaitSource waits;
  win32::SleepSource sleeps;
};

// A command that never completes: the user is asked; Cancel aborts it. The
// time-out is the smallest, so that each hang waits the 10 s grace alone.
TEST_F(Scsi, AHungCommandCancelledIsAborted) {
  // Declared before the device and so destroyed after it: a wait made while the device shuts down
  // still uses the virtual clock.
  VirtualTime clock;
  Set("device = 0-5 type=6");
  Set("data = 0-5 01 02 03 04");
  Set("fault = 0-5 0x08 hang times 1");
  SDKScsiC device;
  Start(device);
  device.Open("SCSI 5");
  device.SetTimeout(0);
  // The box is answered while ReadData runs, so the answer has to be queued beforehand.
  win32::queueMessageBoxAnswer(IDCANCEL);
  uint8_t data[4] = {};
  std::string trace = TraceOf([&] { EXPECT_EQ(Thrown([&] { device.ReadData(data, 4); }), -4410); });
  const std::vector<win32::MessageBoxRecord> boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].caption, "SCSI Command Hung");
  EXPECT_EQ(boxes[0].text,
            "Retry means wait for command to abort, Cancel means exit loop.  Note that cancelling may cause unexpected "
            "results including crashing your computer");
  // 0x35 is MB_RETRYCANCEL (5) with the warning icon (0x30).
  EXPECT_EQ(boxes[0].type, 0x35u);
  EXPECT_EQ(boxes[0].answer, IDCANCEL);
  EXPECT_FALSE(boxes[0].badAnswer);
  const std::string log = bus.Log();
  EXPECT_EQ(log.find("timeout"), std::string::npos) << "0 is the time-out sent after Initialize\n" << log;
  EXPECT_NE(log.find("abort 0 -> aborted\n"), std::string::npos) << "the abort reaches the library\n" << log;
  for (const char* line : {"timed out command; SHOULD NEVER HAPPEN.  about to abort", "Prompting user for abort/retry",
                           "User answered cancel; this may not be safe."})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  // No request is left with the bus, so the device may use its request block again, as the next
  // read does.
  EXPECT_EQ(bus.Send("pending"), "0");
  EXPECT_EQ(g_waits, (std::vector<DWORD>{10000})) << "the grace, then the abort completed it";

  uint8_t next[4] = {};
  EXPECT_EQ(device.ReadData(next, 4), 4u) << "the same request block serves the next command";
  EXPECT_EQ(std::memcmp(next, "\x01\x02\x03\x04", 4), 0);

  // A hung probe whose abort does not end it: the result is the pending
  // status (-4556, so Match answers false), and the request block and event
  // are left to the library; the next command works with new ones.
  Set("fault = 0-5 0x12 stuck times 1");
  win32::queueMessageBoxAnswer(IDCANCEL);
  g_waits.clear();
  EXPECT_FALSE(device.Match("06", "1", 36));
  // The transcript is not cleared between the two hangs, so it counts the first box as well.
  EXPECT_EQ(win32::messageBoxTranscript().size(), 2u);
  EXPECT_EQ(g_waits, (std::vector<DWORD>{10000, 5000})) << "the grace, then the abort's own wait";
  // The abandoned request still belongs to the library, which may write to it later. That is why
  // the device must not reuse or free its memory.
  EXPECT_EQ(bus.Send("pending"), "1");
  std::memset(next, 0, sizeof next);
  EXPECT_EQ(device.ReadData(next, 4), 4u);
  EXPECT_EQ(std::memcmp(next, "\x01\x02\x03\x04", 4), 0);
  // The library completes the abandoned request late: the device's new
  // request block is not touched.
  EXPECT_EQ(bus.Send("complete 2"), "ok");
  EXPECT_EQ(device.ReadData(next, 4), 4u);
  device.Terminate();
}

}  // namespace
