// The ASPI stand-in as its callers see it: the module bound by name, its
// requests on the loopback bus, the settings lines and file, the buffer
// service and the version record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aspi/control.h"
#include "aspi/wnaspi32.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/resource.h"
#include "win32/sync.h"

namespace {

// Each test gets its own Control, which starts with a reset, so settings and log entries of one
// test do not reach the next. The requests go through the module's functions, while bus scripts
// the answers and reads the log.
class Aspi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.Loaded());
    module = LoadLibraryA("WNASPI32.DLL");
    // The fatal checks end the set-up here, because the calls below need the module and the tests
    // call the four pointers without looking at them again.
    ASSERT_NE(module, nullptr);
    send = reinterpret_cast<SendASPI32CommandProc>(GetProcAddress(module, "SendASPI32Command"));
    support = reinterpret_cast<GetASPI32SupportInfoProc>(GetProcAddress(module, "GetASPI32SupportInfo"));
    getBuffer = reinterpret_cast<GetASPI32BufferProc>(GetProcAddress(module, "GetASPI32Buffer"));
    freeBuffer = reinterpret_cast<FreeASPI32BufferProc>(GetProcAddress(module, "FreeASPI32Buffer"));
    ASSERT_TRUE(send && support && getBuffer && freeBuffer);
    // A manual-reset event, not signalled at first. It stays signalled after a completion, so a
    // test that looks for a second one must call ResetEvent before it.
    event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    CloseHandle(event);
    FreeLibrary(module);
  }

  // A failed assertion leaves this helper, not the test that called it; the test goes on with the
  // setting missing.
  void Set(const std::string& line) { ASSERT_EQ(bus.Send(line), "ok") << line; }

  // An execute request with its completion event.
  SRB_ExecSCSICmd Exec(uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint8_t* data, uint32_t length,
                       uint8_t direction) {
    // The request is returned by value but keeps the caller's data pointer, so that buffer must
    // live until the request has completed.
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Target = target;
    // Event notification is or-ed to the direction, which is why the log shows 0x48 for input and
    // 0x50 for output.
    srb.SRB_Flags = static_cast<uint8_t>(direction | SRB_EVENT_NOTIFY);
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    srb.SRB_PostProc = event;
    // The copy has no check of its own: a command must fit in CDBByte.
    std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
    return srb;
  }
  // A time-out of 0 only looks at the event, and looking does not reset it.
  bool Signalled() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

  aspi::Control bus;
  HMODULE module = nullptr;
  SendASPI32CommandProc send = nullptr;
  GetASPI32SupportInfoProc support = nullptr;
  GetASPI32BufferProc getBuffer = nullptr;
  FreeASPI32BufferProc freeBuffer = nullptr;
  HANDLE event = nullptr;
};

TEST_F(Aspi, HostAdaptersAnswerTheirInquiry) {
  // The status is in the high byte and the adapter count in the low byte, so 0x0101 is SS_COMP
  // with one adapter.
  EXPECT_EQ(support(), 0x0101u) << "SS_COMP, one adapter without settings";
  Set("adapter = 2 id=6 name=\"adpu160m bus two\" align=0x0003 transfer=0x12345678");
  // The count is the highest adapter number plus one. Adapter 1 was not configured, yet it is
  // counted, and the table below expects it to answer with ID 0xFF and an empty name.
  EXPECT_EQ(support(), 0x0103u) << "adapters 0 to 2";

  struct Case {
    uint8_t adapter;
    DWORD status;
    uint8_t scsiId;
    const char* identifier;
  } cases[] = {{0, SS_COMP, 7, "VYX LOOPBACK"}, {1, SS_COMP, 0xFF, ""}, {2, SS_COMP, 6, "adpu160m bus two"},
               {3, SS_INVALID_HA, 0, ""}};
  for (const Case& c : cases) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    // Preset to a failure, so that the comparison below shows that the call wrote the status
    // itself.
    inquiry.SRB_Status = SS_ERR;
    inquiry.SRB_HaId = c.adapter;
    EXPECT_EQ(send(&inquiry), c.status) << int(c.adapter);
    EXPECT_EQ(inquiry.SRB_Status, c.status);
    // A refused inquiry is checked for its status alone.
    if (c.status != SS_COMP) continue;
    EXPECT_EQ(inquiry.HA_Count, 3);
    EXPECT_EQ(inquiry.HA_SCSI_ID, c.scsiId) << int(c.adapter);
    // The field has 16 bytes and the longest name here fills all of them, leaving no terminator.
    // The string is therefore built with an explicit length, and c_str() then ends a shorter name
    // at its first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.HA_Identifier), 16).c_str(), std::string(c.identifier));
  }
  // The zeroed command code is that of the adapter inquiry, so it need not be set.
  SRB_HAInquiry two{};
  two.SRB_HaId = 2;
  send(&two);
  const uint8_t unique[16] = {0x03, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(two.HA_Unique, unique, 16), 0) << "mask at 0-1, transfer word at 8-11, little-endian";

  Set("adapters = none");
  // Status 0xE8 with a count of 0.
  EXPECT_EQ(support(), 0xE800u) << "SS_NO_ADAPTERS";
  // Brings one adapter back, so that the forced status 0xE4 below comes with a count of 1: the
  // setting replaces the status byte and leaves the count.
  Set("adapter = 0");
  Set("support = 0xE4");
  EXPECT_EQ(support(), 0xE401u) << "a failing library";
}

TEST_F(Aspi, LoopbackDevicesAnswerInquiryReadAndSend) {
  Set("device = 0-5 type=6 vendor=VARNU product=\"T6100 Scanner\" revision=2.01");
  uint8_t data[64];
  // The fill marks the bytes that the command does not write.
  std::memset(data, 0xEE, sizeof data);
  // The buffer has 40 bytes but the command asks for 36, so the command's own length must limit
  // the transfer.
  SRB_ExecSCSICmd inquiry = Exec(0, 5, {0x12, 0, 0, 0, 36, 0}, data, 40, SRB_DIR_IN);
  EXPECT_EQ(send(&inquiry), SS_PENDING) << "an accepted command is pending, as on an adapter";
  // The loopback command has already completed when send returns, although the return value says
  // pending; a wait of 0 is enough.
  EXPECT_TRUE(Signalled());
  EXPECT_EQ(inquiry.SRB_Status, SS_COMP);
  EXPECT_EQ(inquiry.SRB_TargStat, STATUS_GOOD);
  EXPECT_EQ(data[0], 6);
  EXPECT_EQ(data[4], 31) << "additional length";
  // Eight bytes of vendor, 16 of product and 4 of revision, the short ones padded with blanks: 8 +
  // 16 + 4 = 28.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 28), "VARNU   T6100 Scanner   2.01");
  EXPECT_EQ(data[36], 0xEE) << "36 bytes asked: nothing after them";

  const uint8_t page[5] = {1, 2, 3, 4, 5};
  // The request's buffer pointer is not const, even for data that goes out.
  SRB_ExecSCSICmd sendCmd = Exec(0, 5, {0x0A, 0, 0, 0, 5, 0}, const_cast<uint8_t*>(page), 5, SRB_DIR_OUT);
  ResetEvent(event);
  send(&sendCmd);
  EXPECT_EQ(sendCmd.SRB_Status, SS_COMP);
  EXPECT_EQ(bus.Send("get data 0-5"), "01 02 03 04 05");
  std::memset(data, 0, sizeof data);
  // Four of the five bytes stored by the send are asked for, so the fifth byte of the cleared
  // buffer must still be 0.
  SRB_ExecSCSICmd read = Exec(0, 5, {0x08, 0, 0, 0, 4, 0}, data, 4, SRB_DIR_IN);
  send(&read);
  EXPECT_EQ(read.SRB_Status, SS_COMP);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0})) << "the transfer length";

  // No device was set at target 6. The refusal is the return value of send itself, in place of
  // SS_PENDING.
  SRB_ExecSCSICmd nobody = Exec(0, 6, {0x12, 0, 0, 0, 36, 0}, data, 36, SRB_DIR_IN);
  ResetEvent(event);
  EXPECT_EQ(send(&nobody), SS_NO_DEVICE);
  EXPECT_FALSE(Signalled()) << "refused at once, without completion";
  SRB_ExecSCSICmd noAdapter = Exec(4, 0, {0x12, 0, 0, 0, 36, 0}, data, 36, SRB_DIR_IN);
  EXPECT_EQ(send(&noAdapter), SS_INVALID_HA);

  // Refused requests are logged as well, in the order they were sent, while the settings and the
  // "get data" query leave no line. The command bytes are in hexadecimal: 24 is the length 36.
  EXPECT_EQ(bus.Log(),
            "exec 0-5:0 cdb=12 00 00 00 24 00 len=6 flags=0x48 buflen=40 senselen=14\n"
            "exec 0-5:0 cdb=0a 00 00 00 05 00 len=6 flags=0x50 buflen=5 senselen=14\n"
            "exec 0-5:0 cdb=08 00 00 00 04 00 len=6 flags=0x48 buflen=4 senselen=14\n"
            "exec 0-6:0 cdb=12 00 00 00 24 00 len=6 flags=0x48 buflen=36 senselen=14\n"
            "exec 4-0:0 cdb=12 00 00 00 24 00 len=6 flags=0x48 buflen=36 senselen=14\n");
}

TEST_F(Aspi, ScriptedOutcomes) {
  // The device line alone is enough to make adapter 1 accept commands.
  Set("device = 1-2:3");
  Set("sense = 1-2:3 70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 00 00");
  // Each fault line names a device, an operation code and an outcome. The value 2 is the target
  // status STATUS_CHKCOND, and "times 1" lets the rule act once.
  Set("fault = 1-2:3 0x12 target 2 times 1");
  Set("fault = 1-2:3 0x08 request 0x82");
  Set("fault = 1-2:3 0x0A adapter 0x11");
  Set("fault = 1-2:3 0x00 partial 0");
  uint8_t data[40];
  std::memset(data, 0xFF, sizeof data);
  // The request is copied out after send returns, which works because none of these outcomes
  // leaves it pending.
  auto run = [&](std::vector<uint8_t> cdb, uint32_t length, uint8_t senseLength) {
    SRB_ExecSCSICmd srb = Exec(1, 2, std::move(cdb), data, length, SRB_DIR_IN);
    srb.SRB_Lun = 3;
    srb.SRB_SenseLen = senseLength;
    send(&srb);
    return srb;
  };
  // The transport succeeds and the target reports the error: SRB_Status is SS_COMP while
  // SRB_TargStat tells of the check condition. With a sense length of 13, bytes 0 to 12 are asked
  // for, 0x24 being the last.
  SRB_ExecSCSICmd check = run({0x12, 0, 0, 0, 36, 0}, 36, 13);
  EXPECT_EQ(check.SRB_Status, SS_COMP);
  EXPECT_EQ(check.SRB_TargStat, STATUS_CHKCOND);
  EXPECT_EQ(check.SenseArea[2], 5);
  EXPECT_EQ(check.SenseArea[12], 0x24);
  EXPECT_EQ(check.SenseArea[13], 0) << "no more sense bytes than asked";
  EXPECT_EQ(data[0], 0xFF) << "no data phase";
  SRB_ExecSCSICmd spent = run({0x12, 0, 0, 0, 36, 0}, 36, 14);
  EXPECT_EQ(spent.SRB_TargStat, STATUS_GOOD) << "times 1: the rule is spent";
  // A "request" fault puts its value straight into SRB_Status.
  EXPECT_EQ(run({0x08, 0, 0, 0, 4, 0}, 4, 14).SRB_Status, 0x82);
  // An "adapter" fault sets the host status, 0x11 being HASTAT_SEL_TO, and the request ends with
  // SS_ERR.
  SRB_ExecSCSICmd adapter = run({0x0A, 0, 0, 0, 4, 0}, 4, 14);
  EXPECT_EQ(adapter.SRB_Status, SS_ERR);
  EXPECT_EQ(adapter.SRB_HaStat, HASTAT_SEL_TO);
}

TEST_F(Aspi, AnInquiryThatFailsAfterPartOfItsData) {
  // A vendor of the full eight characters makes each byte from index 8 on recognisable.
  Set("device = 0-1 vendor=ABCDEFGH");
  Set("fault = 0-1 0x12 partial 10");
  uint8_t data[36];
  std::memset(data, 0xFF, sizeof data);
  SRB_ExecSCSICmd srb = Exec(0, 1, {0x12, 0, 0, 0, 36, 0}, data, 36, SRB_DIR_IN);
  send(&srb);
  EXPECT_EQ(srb.SRB_Status, SS_ERR);
  EXPECT_EQ(srb.SRB_HaStat, HASTAT_DO_DU);
  // Ten bytes are indexes 0 to 9, so the first two vendor characters arrive and the 'C' at index
  // 10 does not.
  EXPECT_EQ(data[8], 'A');
  EXPECT_EQ(data[9], 'B');
  EXPECT_EQ(data[10], 0xFF) << "ten bytes moved";
}

TEST_F(Aspi, AHungCommandEndsOnlyByAnAbort) {
  Set("device = 0-3");
  // Both rules match the same commands and each acts once: the first request takes the hang, the
  // second the stuck rule.
  Set("fault = 0-3 any hang times 1");
  Set("fault = 0-3 any stuck times 1");
  uint8_t data[8] = {};
  // The bus keeps working with this request by its address, so it must stay in place until it has
  // been completed; the test ends both of its requests before it returns.
  SRB_ExecSCSICmd hung = Exec(0, 3, {0x08, 0, 0, 0, 8, 0}, data, 8, SRB_DIR_IN);
  EXPECT_EQ(send(&hung), SS_PENDING);
  EXPECT_EQ(hung.SRB_Status, SS_PENDING);
  EXPECT_FALSE(Signalled());
  EXPECT_EQ(bus.Send("pending"), "1");

  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_ToAbort = &hung;
  // The abort completes the hung request before it returns: its status changes, the event is set
  // and nothing stays pending.
  EXPECT_EQ(send(&abort), SS_COMP);
  EXPECT_EQ(hung.SRB_Status, SS_ABORTED);
  EXPECT_TRUE(Signalled());
  EXPECT_EQ(bus.Send("pending"), "0");
  EXPECT_EQ(send(&abort), SS_ERR) << "nothing left to abort";

  // The first completion left the event signalled; without this the check after the second one
  // would prove nothing.
  ResetEvent(event);
  SRB_ExecSCSICmd stuck = Exec(0, 3, {0x08, 0, 0, 0, 8, 0}, data, 8, SRB_DIR_IN);
  send(&stuck);
  abort.SRB_ToAbort = &stuck;
  // The abort itself reports success while its target stays pending, so a caller has to look at
  // the status of the aborted request, not at that of the abort.
  EXPECT_EQ(send(&abort), SS_COMP) << "answered";
  EXPECT_EQ(stuck.SRB_Status, SS_PENDING) << "but the request goes on";
  // Ends the pending request with the given status, 2 being SS_ABORTED. With no request left the
  // same line answers "nothing pending".
  EXPECT_EQ(bus.Send("complete 2"), "ok");
  EXPECT_EQ(stuck.SRB_Status, SS_ABORTED);
  EXPECT_TRUE(Signalled());
  EXPECT_EQ(bus.Send("complete 2"), "nothing pending");
  const std::string log = bus.Log();
  // The two aborts of the first request stand next to each other in the log, the successful one
  // before the one that found nothing.
  EXPECT_NE(log.find("abort 0 -> aborted\nabort 0 -> not pending\n"), std::string::npos) << log;
  EXPECT_NE(log.find("abort 0 -> ignored\n"), std::string::npos) << log;
}

TEST_F(Aspi, TimeoutsRescansAndUnknownCommands) {
  Set("device = 0-4");
  SRB_GetSetTimeouts timeouts{};
  timeouts.SRB_Cmd = SC_GETSET_TIMEOUTS;
  // The direction flag chooses the action: out stores the time-out for the target, in reads it
  // back.
  timeouts.SRB_Flags = SRB_DIR_OUT;
  timeouts.SRB_Target = 4;
  timeouts.SRB_Timeout = 3;
  EXPECT_EQ(send(&timeouts), SS_COMP);
  timeouts.SRB_Flags = SRB_DIR_IN;
  // Cleared so that the 3 expected below can come only from the bus.
  timeouts.SRB_Timeout = 0;
  send(&timeouts);
  EXPECT_EQ(timeouts.SRB_Timeout, 3u);
  SRB_RescanPort rescan{};
  rescan.SRB_Cmd = SC_RESCAN_SCSI_BUS;
  EXPECT_EQ(send(&rescan), SS_COMP);
  // Adapter 1 does not exist here; the rescan is refused but still logged.
  rescan.SRB_HaId = 1;
  EXPECT_EQ(send(&rescan), SS_INVALID_HA);
  // A header is all that an unknown command needs: the refusal is written into its status field.
  // The log gives the code in decimal, 0x55 being 85.
  SRB_Header unknown{};
  unknown.SRB_Cmd = 0x55;
  EXPECT_EQ(send(&unknown), SS_INVALID_CMD);
  EXPECT_EQ(unknown.SRB_Status, SS_INVALID_CMD);
  EXPECT_EQ(bus.Log(), "timeout 0-4:0 3\nrescan 0\nrescan 1\ncommand 85 -> invalid\n");
}

TEST_F(Aspi, TheBufferServiceGrantsUpToItsLimit) {
  ASPI32BUFF buffer{};
  // 0x80000, or 524288 bytes, is the largest size granted by default; the request for one byte
  // more below is refused.
  buffer.AB_BufLen = 0x80000;
  buffer.AB_ZeroFill = 1;
  ASSERT_TRUE(getBuffer(&buffer));
  ASSERT_NE(buffer.AB_BufPointer, nullptr);
  // The last byte of the buffer, so the zero fill must reach its end.
  EXPECT_EQ(buffer.AB_BufPointer[0x7FFFF], 0);
  EXPECT_TRUE(freeBuffer(&buffer));
  // The second return of the same buffer fails, yet it is logged like the first.
  EXPECT_FALSE(freeBuffer(&buffer)) << "returned once";
  buffer = ASPI32BUFF{};
  buffer.AB_BufLen = 0x80001;
  EXPECT_FALSE(getBuffer(&buffer));
  // A limit of 0 refuses even a small buffer.
  Set("buffer = 0");
  buffer.AB_BufLen = 8192;
  EXPECT_FALSE(getBuffer(&buffer));
  EXPECT_EQ(bus.Log(), "buffer 524288 -> granted\nfree buffer 524288\nfree buffer 524288\n"
                       "buffer 524289 -> refused\nbuffer 8192 -> refused\n");
}

// The version record the library's callers read: 4.60 as compiled, or
// another from the settings.
DWORD FileVersion() {
  DWORD handle = 0;
  // A missing version record gives 0 here, which none of the expected versions equals.
  const DWORD size = GetFileVersionInfoSizeA("wnaspi32.dll", &handle);
  if (!size) return 0;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA("wnaspi32.dll", handle, size, block.data())) return 0;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return 0;
  // The value is read while block still exists, since fixed points into it. The major number is in
  // the high 16 bits and the minor in the low ones: 4.60 is 0x0004003C.
  return fixed->dwFileVersionMS;
}

TEST_F(Aspi, TheVersionRecordFollowsTheSetting) {
  EXPECT_EQ(FileVersion(), 4u << 16 | 60);
  // The minor part is a whole number, not a decimal fraction: 4.5 gives 5, not 50.
  Set("version = 4.5");
  EXPECT_EQ(FileVersion(), 4u << 16 | 5);
  Set("version = 3.1");
  EXPECT_EQ(FileVersion(), 3u << 16 | 1);
  Set("version = 4.60");
  EXPECT_EQ(FileVersion(), 4u << 16 | 60);
  // A version different from the compiled one, so that the reset has something to undo.
  Set("version = 5.0");
  EXPECT_EQ(bus.Send("reset"), "ok");
  EXPECT_EQ(FileVersion(), 4u << 16 | 60) << "reset: the compiled record";
}

TEST_F(Aspi, BadSettingsLinesAreRefusedWithTheirReason) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"adapter", "expected \"key = value\": adapter"},
      {"adapter = 8", "adapter number 0 to 7: 8"},
      {"adapter = 0 colour=red", "adapter takes id=, name=, align= and transfer=: colour=red"},
      {"device = 0-16", "expected <adapter>-<target>[:<lun>]: 0-16"},
      {"device = 0-1:8", "expected <adapter>-<target>[:<lun>]: 0-1:8"},
      {"data = 0-1 123", "data takes hexadecimal bytes"},
      {"fault = 0-1 any melt", "fault kinds: target request adapter partial hang stuck"},
      {"fault = 0-1 any target", "target needs its value"},
      {"fault = 0-1 any hang twice", "expected times <n> after the fault"},
      {"version = four", "version must be <major>.<minor>: four"},
      {"colour = red", "unknown key colour"},
      {"device = 0-1 product=\"T6100", "unbalanced quotes: device = 0-1 product=\"T6100"},
  };
  // A refused line is answered with its reason in place of "ok", and the whole text is compared.
  for (const Case& c : cases) EXPECT_EQ(bus.Send(c.line), c.reason) << c.line;
  // A line left empty once its comment is cut is accepted.
  EXPECT_EQ(bus.Send("# a comment only"), "ok");
}

TEST_F(Aspi, ALunOfALinuxGenericDeviceThatIsNotThere) {
  Set("sg = 1-0 /nonexistent/sg9");
  // Left unset, as the device cannot be opened and the test does not read the buffer.
  uint8_t data[36];
  SRB_ExecSCSICmd srb = Exec(1, 0, {0x12, 0, 0, 0, 36, 0}, data, 36, SRB_DIR_IN);
  // The bus accepts the request, since the LUN is configured; the failed open shows in the
  // request's own status, as a selection time-out.
  EXPECT_EQ(send(&srb), SS_PENDING);
  EXPECT_EQ(srb.SRB_Status, SS_ERR);
  EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
}

// The settings file of the system folder is read when the library is
// loaded, and again by "reload".
TEST(AspiSettingsFile, IsReadAtLoad) {
  char folder[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(folder, sizeof folder), 0u);
  const std::filesystem::path file = std::filesystem::path(folder) / "wnaspi32.cfg";
  {
    // The inner block closes the stream, so the text is on disk before the library is loaded.
    std::ofstream out(file);
    out << "# two adapters\nadapter = 1 name=second   # the second\nversion = 4.2\n";
  }
  HMODULE module = LoadLibraryA("wnaspi32.dll");
  ASSERT_NE(module, nullptr);
  auto support = reinterpret_cast<GetASPI32SupportInfoProc>(GetProcAddress(module, "GetASPI32SupportInfo"));
  // Adapter 1 is the highest number in the file, which makes a count of 2.
  EXPECT_EQ(support(), 0x0102u);
  EXPECT_EQ(FileVersion(), 4u << 16 | 2);
  {
    aspi::Control control;  // starts with "reset"
    // The reset drops what was read at load and returns to one adapter; the file is not read again
    // until "reload".
    EXPECT_EQ(support(), 0x0101u);
    EXPECT_EQ(control.Send("reload"), "ok");
    EXPECT_EQ(support(), 0x0102u);
    // The temporary stream replaces the old text and closes at the end of the statement, before
    // the reload.
    std::ofstream(file) << "adapter = 9\n";
    // The reason is preceded by the file's path and the line number, counted from 1.
    EXPECT_EQ(control.Send("reload"), file.string() + ":1: adapter number 0 to 7: 9");
  }
  // The library has to be unloaded first, so that the load below reads the file anew.
  FreeLibrary(module);

  std::ofstream(file) << "library = missing\n";
  EXPECT_EQ(LoadLibraryA("wnaspi32.dll"), nullptr) << "as when the library is not installed";
  // Removed so that a later load of the library does not find the setting that makes it fail.
  std::filesystem::remove(file);
}

}  // namespace
