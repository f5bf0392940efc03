// rmtlist end to end: a host program calls GetCitrixScannerList through the
// channel library, the remote-session client harness serves rmtlist (loaded
// through Load) on its side, and the client's scanners come from a registry
// written for each test. A script driver plays a client that writes what
// rmtlist's own never would, and a host of the test's own sends a request
// rmtlist does not know.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qorb/vyx.h"
#include "rdchannel/rdchannel.h"
#include "rdchannel/wfapi.h"
#include "registryfixture.h"
#include "rmtlist/rmtlist.h"
#include "testfiles.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

using namespace rmtfixture;
using Scanner = std::pair<std::string, std::string>;  // friendly name, driver file

// The script driver's frame adder, its frames cleared.
void (*ScriptAdder())(const uint8_t*, uint32_t) {
  HMODULE script = GetModuleHandleA("rmtscriptvd");
  reinterpret_cast<void (*)()>(GetProcAddress(script, "ScriptClear"))();
  return reinterpret_cast<void (*)(const uint8_t*, uint32_t)>(GetProcAddress(script, "ScriptAddFrame"));
}

class Lister : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnRoot();
    rdchannel::reset();
    session = std::to_string(getpid()) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    module = LoadLibraryA("rmtlist");
    ASSERT_NE(module, nullptr);
    getList = reinterpret_cast<GetCitrixScannerListProc>(GetProcAddress(module, "GetCitrixScannerList"));
    deleteNode = reinterpret_cast<DeleteNodeProc>(GetProcAddress(module, "DeleteNode"));
    ASSERT_NE(getList, nullptr);
    ASSERT_NE(deleteNode, nullptr);
  }
  void TearDown() override {
    rdchannel::reset();
    if (module) FreeLibrary(module);
  }
  // The client of this test's session, serving the driver module's channel.
  void Serve(rdchannel::ClientHarness& client, const char* driver = "rmtlist") {
    ASSERT_EQ(client.LoadDriver(driver), 0u);
    ASSERT_EQ(client.Open(), 0);
    rdchannel::setSession(session);
  }
  // GetCitrixScannerList's answer and its list, each node freed with
  // DeleteNode after its next was taken.
  std::vector<Scanner> List(int32_t& result) {
    TNameNode* list = reinterpret_cast<TNameNode*>(1);
    result = getList(&list);
    std::vector<Scanner> scanners;
    while (list) {
      TNameNode* next = list->next;
      scanners.emplace_back(list->friendlyName, list->driverName);
      deleteNode(list);
      list = next;
    }
    return scanners;
  }

  std::string session;
  HMODULE module = nullptr;
  GetCitrixScannerListProc getList = nullptr;
  DeleteNodeProc deleteNode = nullptr;
};

// Scanners A (instance 0) and B (instance 1), USB devices the table knows.
void TwoScanners() {
  Service(kUsbService, {"USB\\VID_04A9&PID_1601\\1", "USB\\VID_04DA&PID_1000\\2"});
  ImageDevice("0000", "USB\\VID_04A9&PID_1601", "Scanner A", nullptr);
  ImageDevice("0001", "USB\\VID_04DA&PID_1000", "Scanner B", nullptr);
}

// A record of 256 bytes: the text, zero-padded.
std::vector<uint8_t> Record(const std::string& text) {
  std::vector<uint8_t> record(256, 0);
  std::memcpy(record.data(), text.data(), std::min<size_t>(text.size(), 256));
  return record;
}

TEST_F(Lister, AComputerWithoutScannersAnswersAnEmptyList) {
  rdchannel::ClientHarness client(session);
  Serve(client);
  int32_t result = -1;
  EXPECT_TRUE(List(result).empty());
  EXPECT_EQ(result, 0);
  // The status, then the end record twice, each a frame: a 4-byte length
  // and its bytes.
  EXPECT_EQ(client.DriverPieces(), std::vector<uint32_t>({4, 4, 4, 256, 4, 256}));
  EXPECT_EQ(client.HostPieces(), std::vector<uint32_t>({4, 4}));
}

TEST_F(Lister, TheListComesInTheReverseOfTheClientsOrder) {
  TwoScanners();
  rdchannel::ClientHarness client(session);
  Serve(client);
  int32_t result = -1;
  EXPECT_EQ(List(result), std::vector<Scanner>({{"Scanner B", "KVS2025.YQN"}, {"Scanner A", "DR2080C.YQN"}}));
  EXPECT_EQ(result, 0);
  // The client serves the next request as well.
  EXPECT_EQ(List(result).size(), 2u);
  EXPECT_EQ(result, 0);
}

TEST_F(Lister, ListsTheUsbAndScsiScannersOfTheClient) {
  Service(kUsbService, {"USB\\Vid_04a9&Pid_1601\\1", "USB\\VID_04A9&PID_1601&MI_00\\2", "USB\\VID_1111&PID_1\\3"});
  ImageDevice("0000", "USB\\VID_04A9&PID_1601", "Usb by the table", nullptr);
  ImageDevice("0001", "USB\\VID_04A9&PID_1601&MI_00", "Composite", nullptr);
  ImageDevice("0002", "USB\\VID_1111&PID_1", std::string(300, 'u'), "OWN.YQN");
  const std::string scsiClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  Service(kScsiService, {"SCSI\\Scanner&Ven_CANON&Prod_DR-2080C&Rev_1.00\\4&1", "SBP2\\CANON&DR-2080C&LUN0\\1",
                         "SCSI\\Scanner&Prod_NoVendor\\1"});
  ScsiDevice("SCSI\\Scanner&Ven_CANON&Prod_DR-2080C&Rev_1.00\\4&1", scsiClass + "\\0000", "Scsi by the table", nullptr);
  ScsiDevice("SBP2\\CANON&DR-2080C&LUN0\\1", scsiClass + "\\0001", "FireWire", "SBP.YQN");
  ScsiDevice("SCSI\\Scanner&Prod_NoVendor\\1", scsiClass + "\\0002", "No vendor", nullptr);
  rdchannel::ClientHarness client(session);
  Serve(client);
  int32_t result = -1;
  // The client sends its SCSI devices first, so they come last here.
  EXPECT_EQ(List(result), std::vector<Scanner>({{std::string(255, 'u'), "OWN.YQN"},
                                                {"Usb by the table", "DR2080C.YQN"},
                                                {"FireWire", "SBP.YQN"},
                                                {"Scsi by the table", "DR2080C.YQN"}}));
  EXPECT_EQ(result, 0);
}

TEST_F(Lister, AnUnknownRequestIsAnsweredWithStatusMinusTwoAlone) {
  rdchannel::ClientHarness client(session);
  Serve(client);
  // A host of the test's own, writing frames piece by piece.
  HMODULE wfapi = LoadLibraryA("WFAPI.DLL");
  ASSERT_NE(wfapi, nullptr);
  auto open = reinterpret_cast<WFVirtualChannelOpenProc>(GetProcAddress(wfapi, "WFVirtualChannelOpen"));
  auto write = reinterpret_cast<WFVirtualChannelWriteProc>(GetProcAddress(wfapi, "WFVirtualChannelWrite"));
  auto read = reinterpret_cast<WFVirtualChannelReadProc>(GetProcAddress(wfapi, "WFVirtualChannelRead"));
  auto close = reinterpret_cast<WFVirtualChannelCloseProc>(GetProcAddress(wfapi, "WFVirtualChannelClose"));
  HANDLE channel = open(WF_CURRENT_SERVER, WF_CURRENT_SESSION, const_cast<char*>("RMTLIST"));
  ASSERT_NE(channel, nullptr);
  auto send = [&](uint32_t request) {
    uint8_t length[4] = {4, 0, 0, 0}, word[4];
    std::memcpy(word, &request, 4);
    ULONG written = 0;
    ASSERT_TRUE(write(channel, reinterpret_cast<char*>(length), 4, &written));
    ASSERT_TRUE(write(channel, reinterpret_cast<char*>(word), 4, &written));
  };
  auto next = [&](ULONG timeout) {
    std::vector<uint8_t> piece(512);
    ULONG got = 0;
    if (!read(channel, timeout, reinterpret_cast<char*>(piece.data()), 512, &got)) return std::vector<uint8_t>();
    piece.resize(got);
    return piece;
  };
  send(2);
  EXPECT_EQ(next(10000), std::vector<uint8_t>({4, 0, 0, 0}));
  EXPECT_EQ(next(10000), std::vector<uint8_t>({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(next(100).empty());  // nothing else
  EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
  send(1);
  EXPECT_EQ(next(10000), std::vector<uint8_t>({4, 0, 0, 0}));
  EXPECT_EQ(next(10000), std::vector<uint8_t>({0, 0, 0, 0}));
  for (int end = 0; end < 2; ++end) {
    EXPECT_EQ(next(10000), std::vector<uint8_t>({0, 1, 0, 0}));
    EXPECT_EQ(next(10000), Record("*end*"));
  }
  close(channel);
  FreeLibrary(wfapi);
}

TEST_F(Lister, WithoutARemoteSessionOrChannelLibraryThereIsNoList) {
  rdchannel::ClientHarness client(session);
  Serve(client);
  rdchannel::setSession("");
  TNameNode* list = reinterpret_cast<TNameNode*>(1);
  EXPECT_EQ(getList(&list), -1);
  EXPECT_EQ(list, nullptr);
  rdchannel::setSession(session);
  rdchannel::setWfapiMissing(true);
  list = reinterpret_cast<TNameNode*>(1);
  EXPECT_EQ(getList(&list), -1);
  EXPECT_EQ(list, nullptr);
  rdchannel::setWfapiMissing(false);
  EXPECT_EQ(getList(nullptr), VYX_ERR_PARAM);
}

TEST_F(Lister, AChannelThatBreaksAnswersItsErrorWithTheNodesReceived) {
  TwoScanners();
  rdchannel::ClientHarness client(session);
  Serve(client);
  // The status (2 pieces) and the first pair (4 pieces) go out; then the
  // channel breaks.
  client.BreakAfterDriverPieces(6);
  int32_t result = 0;
  EXPECT_EQ(List(result), std::vector<Scanner>({{"Scanner A", "DR2080C.YQN"}}));
  EXPECT_EQ(result, VYX_ERR_RECV);
}

TEST_F(Lister, OnlyTheFirstRecordOfAPairEndsTheListAndEachIsCutTo255) {
  rdchannel::ClientHarness client(session);
  ASSERT_EQ(client.LoadDriver("rmtscriptvd"), 0u);
  auto add = ScriptAdder();
  const uint8_t status[4] = {0, 0, 0, 0};
  add(status, 4);
  // A friendly name filling all 256 bytes, then a pair whose second record
  // is "*end*", then the end.
  const std::vector<uint8_t> full(256, 'f');
  for (const std::vector<uint8_t>& record :
       {full, Record("FULL.YQN"), Record("Named *end*"), Record("*end*"), Record("*end*"), Record("*end*")})
    add(record.data(), static_cast<uint32_t>(record.size()));
  ASSERT_EQ(client.Open(), 0);
  rdchannel::setSession(session);
  int32_t result = -1;
  EXPECT_EQ(List(result), std::vector<Scanner>({{"Named *end*", "*end*"}, {std::string(255, 'f'), "FULL.YQN"}}));
  EXPECT_EQ(result, 0);
}

TEST_F(Lister, AStatusOtherThanZeroIsTheAnswer) {
  rdchannel::ClientHarness client(session);
  ASSERT_EQ(client.LoadDriver("rmtscriptvd"), 0u);
  auto add = ScriptAdder();
  const uint8_t status[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  add(status, 4);
  ASSERT_EQ(client.Open(), 0);
  rdchannel::setSession(session);
  TNameNode* list = reinterpret_cast<TNameNode*>(1);
  EXPECT_EQ(getList(&list), -2);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
