// The remote-session channel: the client end's unpacker and queues, its
// entry operations against a client of the test's own, the host end's
// connect, reads and threads, and both ends carrying messages and the
// packet stream through the stand-in's channel library and client harness,
// in one process and across two.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bytestream.h"
#include "qorb/vyx.h"
#include "rdchannel/rdchannel.h"
#include "sdklib/citrix.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/sockets.h"
#include "sdklib/transports.h"
#include "sti/control.h"
#include "testfiles.h"
#include "threadstate.h"
#include "vdtestdrv.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/folders.h"
#include "win32/sync.h"

// The kit's entry makes this program's drivers (none is opened here).
SDKDriverBaseC* CreateDriverObject() { return new SDKDriverBaseC; }

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed = 0) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 31 + seed);
  return out;
}

Bytes LongBytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// A session name of this test alone: the tests of this program run side by
// side, and each harness serves its session's channels.
std::string OwnSession() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::to_string(getpid()) + "." + info->name();
}

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnRoot();
    rdchannel::reset();
    win32::clearHidden();
    session = OwnSession();
  }
  void TearDown() override {
    rdchannel::reset();
    win32::clearHidden();
  }
  // This test's session, with a client serving the echo driver's channel.
  void ServeEcho(rdchannel::ClientHarness& client) {
    rdchannel::setSession(session);
    ASSERT_EQ(client.LoadDriver("sdkechovd"), 0u);
    ASSERT_EQ(client.Open(), 0);
  }
  std::string session;
};

// ---- the unpacker ----------------------------------------------------------------

TEST_F(Channel, TheUnpackerReassemblesAFrameAndIgnoresWhatDoesNotFit) {
  CDataUnpacker unpacker;
  const Bytes three = {1, 2, 3}, five = LongBytes(5), zero = LongBytes(0), huge = LongBytes(0x10000001);
  bool completed = false;
  const std::string trace = TraceOf([&] {
    EXPECT_FALSE(unpacker.AddData(three.data(), 3));   // no frame yet: not a length
    EXPECT_FALSE(unpacker.AddData(zero.data(), 4));    // a total of 0
    EXPECT_FALSE(unpacker.AddData(huge.data(), 4));    // a total above the limit
    EXPECT_FALSE(unpacker.AddData(five.data(), 4));    // starts a frame of 5
    EXPECT_FALSE(unpacker.AddData(three.data(), 3));
    EXPECT_FALSE(unpacker.AddData(three.data(), 3));   // 6 would overrun 5: ignored
    completed = unpacker.AddData(three.data(), 2);
  });
  EXPECT_TRUE(completed);
  uint32_t size = 0;
  const auto message = unpacker.TakeData(size);
  ASSERT_EQ(size, 5u);
  EXPECT_EQ(Bytes(message.get(), message.get() + 5), Bytes({1, 2, 3, 1, 2}));
  EXPECT_NE(trace.find("CDataUnpacker::AddData error 2.\r\n"), std::string::npos);
  // Both refused totals.
  const size_t first = trace.find("CDataUnpacker::AddData error 3.\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(trace.find("CDataUnpacker::AddData error 3.\r\n", first + 1), std::string::npos);
  EXPECT_NE(trace.find("CDataUnpacker::AddData error 1.\r\n"), std::string::npos);
  // After TakeData a new frame starts.
  EXPECT_FALSE(unpacker.AddData(LongBytes(1).data(), 4));
  EXPECT_TRUE(unpacker.AddData(three.data(), 1));
}

// ---- the shared end's queues -----------------------------------------------------------

// A client end whose thread waits for its stop, and whose flags a test sets.
class QuietEnd : public CCitrixClient {
 public:
  void Open(uint16_t chunk) {
    m_bConnected = true;
    m_usMaxChunkSize = chunk;
  }
  DWORD CitrixClientThread() override { return 0; }
};

TEST_F(Channel, AnEndNotConnectedRefusesToSendAndReceive) {
  QuietEnd end;
  uint8_t byte = 1;
  int32_t sent = 0, received = 0;
  const std::string trace = TraceOf([&] {
    sent = ThrownCode([&] { end.Send(&byte, 1); });
    received = ThrownCode([&] { end.Recv(&byte, 1); });
  });
  EXPECT_EQ(sent, VYX_ERR_RECV);
  EXPECT_EQ(received, VYX_ERR_RECV);
  EXPECT_NE(trace.find(":NETWORK   Citrix Send not connected, error.\r\n"), std::string::npos);
  EXPECT_NE(trace.find(":NETWORK   Citrix Recv not connected, error.\r\n"), std::string::npos);
}

TEST_F(Channel, ReceivesTakeFromTheFrontOfTheFirstMessage) {
  QuietEnd end;
  end.Open(1600);
  const Bytes eight = Pattern(8);
  end.GotData(eight.data(), 8);
  uint8_t got[8] = {};
  EXPECT_EQ(end.Recv(got, 4), 4u);
  EXPECT_EQ(Bytes(got, got + 4), Bytes(eight.begin(), eight.begin() + 4));
  // Four are left: a receive of 8 drops the message and fails.
  int32_t code = 0;
  const std::string trace = TraceOf([&] { code = ThrownCode([&] { end.Recv(got, 8); }); });
  EXPECT_EQ(code, VYX_ERR_RECV);
  EXPECT_NE(trace.find("CCitrixBase::Recv error 3: cur->Size = 8, size = 8, cur->Offset = 4\r\n"), std::string::npos);
  // An end that stopped still gives what it received before.
  end.GotData(eight.data(), 8);
  end.Disconnect();
  EXPECT_EQ(end.Recv(got, 8), 8u);
  EXPECT_EQ(ThrownCode([&] { end.Recv(got, 1); }), VYX_ERR_RECV);
  end.Open(1600);
  // The next message is whole; one taken exactly leaves the queue empty.
  end.GotData(eight.data(), 8);
  end.GotData(eight.data() + 2, 3);
  EXPECT_EQ(end.Recv(got, 8), 8u);
  EXPECT_EQ(Bytes(got, got + 8), eight);
  EXPECT_EQ(end.Recv(got, 3), 3u);
  EXPECT_EQ(Bytes(got, got + 3), Bytes(eight.begin() + 2, eight.begin() + 5));
}

TEST_F(Channel, ADisconnectWakesAReceiveThatWaits) {
  QuietEnd end;
  end.Open(1600);
  std::atomic<pid_t> receiver{0};
  int32_t code = 0;
  uint8_t got[4];
  std::thread receiving([&] {
    receiver = CurrentThreadTid();
    code = ThrownCode([&] { end.Recv(got, 4); });
  });
  while (receiver == 0) std::this_thread::yield();
  ASSERT_TRUE(AwaitSleeping(receiver));
  end.Disconnect();
  receiving.join();
  EXPECT_EQ(code, VYX_ERR_RECV);
}

// ---- the client end against a client of the test's own --------------------------------

// A remote-session client for one driver record: answers the channel query
// with channel 5 and the hook registration with its own output buffer.
struct FakeClient {
  VyxVirtualDriver driver = {};
  uint16_t largestWrite = 1604;
  int32_t queryAnswer = 0, hookAnswer = 0, headerAnswer = 0;
  bool reserveRefused = false;
  std::vector<Bytes> written;
  Bytes out;
  uint16_t headerChannel = 0, headerLength = 0;
  VyxWdWriteHook hook = {};

  FakeClient() {
    driver.wdLink = this;
    driver.wdCall = [](VyxVirtualDriver* d, uint16_t operation, void* parameters) -> int32_t {
      auto* self = static_cast<FakeClient*>(d->wdLink);
      auto* information = static_cast<VyxWdInformation*>(parameters);
      if (operation == VD_WD_QUERY_INFORMATION && information->informationClass == VD_WD_CLASS_CHANNEL) {
        auto* query = static_cast<VyxWdChannelQuery*>(information->information);
        EXPECT_EQ(strnlen(query->name, 8), 7u);
        query->channel = 5;
        return self->queryAnswer;
      }
      if (operation == VD_WD_SET_INFORMATION && information->informationClass == VD_WD_CLASS_WRITE_HOOK) {
        auto* hook = static_cast<VyxWdWriteHook*>(information->information);
        EXPECT_EQ(hook->channel, 5);
        hook->wdData = self;
        hook->reserve = [](void* data, uint16_t bytes) -> int32_t {
          auto* c = static_cast<FakeClient*>(data);
          if (c->reserveRefused) return 1;
          EXPECT_LE(bytes, c->largestWrite);
          c->out.clear();
          return 0;
        };
        hook->appendVdHeader = [](void* data, uint16_t channel, uint16_t length) -> int32_t {
          auto* c = static_cast<FakeClient*>(data);
          c->headerChannel = channel;
          c->headerLength = length;
          return c->headerAnswer;
        };
        hook->append = [](void* data, const uint8_t* bytes, uint16_t length) -> int32_t {
          static_cast<FakeClient*>(data)->out.insert(static_cast<FakeClient*>(data)->out.end(), bytes, bytes + length);
          return 0;
        };
        hook->write = [](void* data) -> int32_t {
          auto* c = static_cast<FakeClient*>(data);
          EXPECT_EQ(c->headerChannel, 5);
          EXPECT_EQ(c->headerLength, c->out.size());
          c->written.push_back(c->out);
          return 0;
        };
        hook->maximumWriteSize = self->largestWrite;
        self->hook = *hook;
        return self->hookAnswer;
      }
      return 1;
    };
  }
};

std::vector<size_t> Sizes(const std::vector<Bytes>& pieces) {
  std::vector<size_t> sizes;
  for (const Bytes& piece : pieces) sizes.push_back(piece.size());
  return sizes;
}

TEST_F(Channel, OpenFindsTheChannelAndRegistersTheHook) {
  FakeClient client;
  QuietEnd end;
  VyxVdOpen open = {};
  uint16_t size = 0;
  ASSERT_EQ(end.DriverOpen(&client.driver, &open, &size), 0);
  EXPECT_EQ(size, 24);
  EXPECT_EQ(open.channelMask, 1u << 5);
  EXPECT_EQ(end.GetChannel(), 5);
  EXPECT_EQ(end.GetMaxChunkSize(), 1600);
  EXPECT_TRUE(end.IsConnected());
  EXPECT_EQ(client.hook.arrival, &CCitrixClient::ICADataArrival);
  end.Disconnect();

  for (int refused : {0, 1}) {
    FakeClient refusing;
    (refused == 0 ? refusing.queryAnswer : refusing.hookAnswer) = 1031;
    QuietEnd other;
    int32_t result = 0;
    const std::string trace = TraceOf([&] { result = other.DriverOpen(&refusing.driver, &open, &size); });
    EXPECT_EQ(result, 1031);
    EXPECT_FALSE(other.IsConnected());
    EXPECT_NE(trace.find(refused == 0 ? "CCitrixClient::DriverOpen error 11\r\n" : "CCitrixClient::DriverOpen error 12\r\n"),
              std::string::npos);
  }
}

TEST_F(Channel, InfoFillsTheModuleHeader) {
  FakeClient client;
  QuietEnd end;
  VyxVdOpen open = {};
  uint16_t size = 0;
  ASSERT_EQ(end.DriverOpen(&client.driver, &open, &size), 0);
  client.driver.channelMask = open.channelMask;
  uint8_t buffer[64];
  std::memset(buffer, 0xAA, sizeof buffer);
  VyxVdInfo info = {buffer, 49};
  EXPECT_EQ(end.DriverInfo(&client.driver, &info, &size), VD_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(info.byteCount, 50);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(end.DriverInfo(&client.driver, nullptr, &size), VD_ERROR_NULL_POINTER);
  EXPECT_EQ(end.DriverInfo(nullptr, &info, &size), VD_ERROR_NULL_POINTER);
  info.byteCount = 64;
  ASSERT_EQ(end.DriverInfo(&client.driver, &info, &size), 0);
  EXPECT_EQ(info.byteCount, 50);
  // Byte count, module count, class, versions, host module name, the mask
  // 1 << 5 at byte 20, four zero bytes, the flow bytes and usMaxDataSize
  // 1600 at byte 48, all little-endian.
  Bytes expected(50, 0);
  expected[0] = 50;
  expected[3] = 3;
  expected[4] = expected[5] = 1;
  std::memcpy(&expected[6], "ICA", 3);
  expected[20] = 0x20;
  expected[48] = 1600 & 0xFF;
  expected[49] = 1600 >> 8;
  EXPECT_EQ(Bytes(buffer, buffer + 50), expected);
  EXPECT_EQ(buffer[50], 0xAA);
  end.Disconnect();
}

TEST_F(Channel, PollWritesOnePieceAtATime) {
  FakeClient client;
  QuietEnd end;
  VyxVdOpen open = {};
  uint16_t size = 0;
  ASSERT_EQ(end.DriverOpen(&client.driver, &open, &size), 0);
  EXPECT_EQ(end.DriverPoll(&client.driver, nullptr, &size), VD_STATUS_NO_DATA);
  const Bytes message = Pattern(10000);
  EXPECT_EQ(end.Send(message.data(), 10000), 10000u);
  // The output buffer cannot be reserved: nothing leaves, nothing is lost.
  client.reserveRefused = true;
  int32_t refused = 0;
  const std::string trace = TraceOf([&] { refused = end.DriverPoll(&client.driver, nullptr, &size); });
  EXPECT_EQ(refused, VD_ERROR_NO_OUTBUF);
  EXPECT_NE(trace.find("CCitrixClient::DriverPoll exit - can't get buffer.\r\n"), std::string::npos);
  client.reserveRefused = false;
  while (end.DriverPoll(&client.driver, nullptr, &size) == 0) {
  }
  EXPECT_EQ(end.DriverPoll(&client.driver, nullptr, &size), VD_STATUS_NO_DATA);
  EXPECT_EQ(Sizes(client.written), std::vector<size_t>({4, 1600, 1600, 1600, 1600, 1600, 1600, 400}));
  EXPECT_EQ(client.written[0], LongBytes(10000));
  Bytes joined;
  for (size_t i = 1; i < client.written.size(); ++i)
    joined.insert(joined.end(), client.written[i].begin(), client.written[i].end());
  EXPECT_EQ(joined, message);
  // A header the client refuses is the poll's answer; the piece stays.
  end.Send(message.data(), 1);
  client.headerAnswer = 77;
  EXPECT_EQ(end.DriverPoll(&client.driver, nullptr, &size), 77);
  client.headerAnswer = 0;
  EXPECT_EQ(end.DriverPoll(&client.driver, nullptr, &size), 0);
  EXPECT_EQ(client.written.back(), LongBytes(1));
  end.Disconnect();
}

TEST_F(Channel, TheOtherOperationsAnswerAsTheClientExpects) {
  QuietEnd end;
  FakeClient client;
  uint16_t size = 0;
  EXPECT_EQ(end.DriverQueryInformation(&client.driver, nullptr, &size), 0);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(end.DriverSetInformation(&client.driver, nullptr, &size), 0);
  client.driver.lastError = 1022;
  VyxVdLastError error = {};
  error.message[0] = 'x';
  EXPECT_EQ(end.DriverGetLastError(&client.driver, &error), 0);
  EXPECT_EQ(error.error, 1022);
  EXPECT_EQ(error.message[0], 0);
  end.Open(1600);
  EXPECT_EQ(end.DriverClose(&client.driver, nullptr, &size), 0);
  EXPECT_FALSE(end.IsConnected());
}

TEST_F(Channel, TheEntryOperationsMakeAndDeleteTheModulesClientEnd) {
  ASSERT_EQ(g_pCitrixClient.load(), nullptr);
  FakeClient client;
  uint8_t buffer[50];
  VyxVdInfo info = {buffer, 50};
  uint16_t size = 0;
  CCitrixClient* made = nullptr;
  const std::string trace = TraceOf([&] {
    EXPECT_EQ(CitrixEntryTable().info(&client.driver, &info, &size), 0);
    made = g_pCitrixClient;
    EXPECT_EQ(CitrixEntryTable().queryInformation(&client.driver, nullptr, &size), 0);
    EXPECT_EQ(g_pCitrixClient.load(), made);
    EXPECT_EQ(CitrixEntryTable().close(&client.driver, nullptr, &size), 0);
  });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(g_pCitrixClient.load(), nullptr);
  // The whole address, all 64 bits of it.
  char address[32];
  std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(made)));
  for (const char* operation : {"DriverInfo", "DriverQueryInformation", "DriverClose"})
    EXPECT_NE(trace.find(std::string("WinStation Driver, ") + operation + ", pCitrixClient=" + address + "\r\n"),
              std::string::npos)
        << operation;
}

// ---- the host end --------------------------------------------------------------

// A host end whose read thread reads nothing, so that a test reads the
// channel itself, and whose threads a test can look at.
class BareHost : public CCitrixServer {
 public:
  using CCitrixServer::CCitrixServer;
  bool quietReader = false;
  DWORD ReadThread() override { return quietReader ? 0 : CCitrixServer::ReadThread(); }
  bool ThreadsRunning() const {
    DWORD read = 0, write = 0;
    return m_hReadThread && m_hWriteThread && GetExitCodeThread(m_hReadThread, &read) &&
           GetExitCodeThread(m_hWriteThread, &write) && read == STILL_ACTIVE && write == STILL_ACTIVE;
  }
};

TEST_F(Channel, IsRemoteSessionAsksTheChannelLibrary) {
  rdchannel::setSession("");
  EXPECT_FALSE(CCitrixServer::IsRemoteSession());
  rdchannel::setSession(session);
  EXPECT_TRUE(CCitrixServer::IsRemoteSession());
  rdchannel::setWfapiMissing(true);
  EXPECT_FALSE(CCitrixServer::IsRemoteSession());
  rdchannel::setWfapiMissing(false);
  rdchannel::setFailSessionQuery(true);
  EXPECT_FALSE(CCitrixServer::IsRemoteSession());
}

TEST_F(Channel, ConnectAnswersMinusOneForEachOfItsFailures) {
  rdchannel::ClientHarness client(session);
  ServeEcho(client);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* trace;
  } const cases[] = {
      {"no session query", [] { win32::hideExport("WFAPI", "WFQuerySessionInformationA"); },
       "CCitrixServer::Connect error 3."},
      {"the query fails", [] { rdchannel::setFailSessionQuery(true); }, "CCitrixServer::Connect error 1."},
      {"no remote session", [] { rdchannel::setSession(""); }, "CCitrixServer::Connect error 2."},
      {"nobody serves the channel", [] {}, "CCitrixServer::Connect error 4."},
      {"no channel query", [] { win32::hideExport("WFAPI", "WFVirtualChannelQuery"); },
       "CCitrixServer::Connect error 5: GetLastError: "},
  };
  for (const Case& c : cases) {
    rdchannel::reset();
    win32::clearHidden();
    rdchannel::setSession(session);
    c.arrange();
    // The fourth case asks for a channel that no harness serves.
    BareHost host(std::string(c.name) == "nobody serves the channel" ? "NOBODY" : "ECHOVD");
    int32_t result = 0;
    const std::string trace = TraceOf([&] { result = host.Connect(); });
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_FALSE(host.IsConnected()) << c.name;
    EXPECT_NE(trace.find(std::string(":NETWORK   ") + c.trace), std::string::npos) << c.name << "\n" << trace;
  }
  rdchannel::reset();
  win32::clearHidden();
  rdchannel::setSession(session);
  BareHost host("ECHOVD");
  const std::string trace = TraceOf([&] { EXPECT_EQ(host.Connect(), 0); });
  EXPECT_TRUE(host.IsConnected());
  EXPECT_TRUE(host.ThreadsRunning());
  EXPECT_EQ(host.GetMaxChunkSize(), 2044);
  for (const char* line : {"CCitrixServer::Connect enter", "CCitrixServer::Connect - Creating Threads",
                           "CCitrixServer::Connect exit", "CCitrixServer::Connect - usMaxDataSize = 2044",
                           "CCitrixServer::Connect - HostModuleName = ICA"})
    EXPECT_NE(trace.find(std::string(line) + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(host.Connect(), 0);  // connected already
  host.Disconnect();
  EXPECT_FALSE(host.IsConnected());
  EXPECT_EQ(client.Close(), 0);
}

TEST_F(Channel, RecvFixedSizeTellsATimeOutFromAFailure) {
  rdchannel::ClientHarness client(session);
  ServeEcho(client);
  BareHost host("ECHOVD");
  host.quietReader = true;
  ASSERT_EQ(host.Connect(), 0);
  uint8_t word[4];
  EXPECT_EQ(host.RecvFixedSize(word, 4, 20), -1);
  rdchannel::setFailReads(true);
  EXPECT_EQ(host.RecvFixedSize(word, 4, 20), -2);
  rdchannel::setFailReads(false);
  // A piece of another size than asked is -1 too.
  const uint32_t size = 3;
  host.Send(&size, 4);
  host.Send("abc", 3);
  ASSERT_EQ(host.RecvFixedSize(word, 4, 5000), 0);  // the echo's length piece
  EXPECT_EQ(word[0], 3);
  // The stand-in keeps a piece larger than the buffer: a failure, not a
  // time-out. A smaller piece than asked is -1, traced.
  uint8_t two[2], six[6];
  EXPECT_EQ(host.RecvFixedSize(two, 2, 5000), -2);
  int32_t mismatch = 0;
  const std::string trace = TraceOf([&] { mismatch = host.RecvFixedSize(six, 6, 5000); });
  EXPECT_EQ(mismatch, -1);
  EXPECT_EQ(Bytes(six, six + 3), Bytes({'a', 'b', 'c'}));
  EXPECT_NE(trace.find("CCitrixServer::RecvFixedSize error size mismatch: ulen = 3, size = 6\r\n"), std::string::npos);
  host.Disconnect();
  client.Close();
}

// One echo of a message through a connected host end: the size, then the
// message; the answer comes back whole.
Bytes Echo(CCitrixServer& host, const Bytes& message) {
  const uint32_t size = static_cast<uint32_t>(message.size());
  host.Send(&size, 4);
  host.Send(message.data(), size);
  Bytes back(message.size());
  host.Recv(back.data(), size);
  return back;
}

TEST_F(Channel, MessagesOfEverySizeCrossBothWays) {
  rdchannel::ClientHarness client(session, 1604);
  ServeEcho(client);
  CCitrixServer host("ECHOVD");
  ASSERT_EQ(host.Connect(), 0);
  ASSERT_EQ(host.GetMaxChunkSize(), 1600);
  EXPECT_EQ(Echo(host, Pattern(10000)), Pattern(10000));
  // One 4-byte piece and seven pieces each way.
  const std::vector<uint32_t> frame = {4, 1600, 1600, 1600, 1600, 1600, 1600, 400};
  std::vector<uint32_t> toClient = client.HostPieces();
  ASSERT_EQ(toClient.size(), 2 + frame.size());
  EXPECT_EQ(std::vector<uint32_t>(toClient.begin() + 2, toClient.end()), frame);
  EXPECT_EQ(client.DriverPieces(), frame);
  for (size_t size : {1u, 1599u, 1600u, 1601u, 3200u, 65536u, 300000u})
    EXPECT_EQ(Echo(host, Pattern(size, static_cast<uint8_t>(size))), Pattern(size, static_cast<uint8_t>(size))) << size;
  host.Disconnect();
  EXPECT_EQ(client.Close(), 0);
}

TEST_F(Channel, ABrokenChannelFailsTheReceiveThatWaits) {
  rdchannel::ClientHarness client(session);
  ServeEcho(client);
  CCitrixServer host("ECHOVD");
  ASSERT_EQ(host.Connect(), 0);
  ASSERT_TRUE(client.AwaitHost(5000));
  client.BreakChannel();
  uint8_t word[4];
  EXPECT_EQ(ThrownCode([&] { host.Recv(word, 4); }), VYX_ERR_RECV);
  EXPECT_FALSE(host.IsConnected());
  // A new connect starts again on a new channel.
  ASSERT_EQ(host.Connect(), 0);
  EXPECT_EQ(Echo(host, Pattern(100)), Pattern(100));
  host.Disconnect();
  client.Close();
}

TEST_F(Channel, AWriteThatFailsFailsTheReceiveThatWaits) {
  rdchannel::ClientHarness client(session);
  ServeEcho(client);
  CCitrixServer host("ECHOVD");
  ASSERT_EQ(host.Connect(), 0);
  rdchannel::setFailWrites(true);
  const uint32_t size = 4;
  int32_t code = 0;
  const std::string trace = TraceOf([&] {
    host.Send(&size, 4);
    uint8_t back[4];
    code = ThrownCode([&] { host.Recv(back, 4); });
  });
  EXPECT_EQ(code, VYX_ERR_RECV);
  EXPECT_NE(trace.find("CCitrixServer::SendFixedSize error 1\r\n"), std::string::npos);
  EXPECT_NE(trace.find("CCitrixServer::WriteThread error 4.\r\n"), std::string::npos);
  host.Disconnect();
  client.Close();
}

// A host end whose channel reads come from a script, one answer a read.
class ScriptedHost : public CCitrixServer {
 public:
  ScriptedHost() : CCitrixServer("SCRIPT") {
    m_bConnected = true;
    m_usMaxChunkSize = 4;
  }
  struct Read {
    int32_t result;
    Bytes bytes;
  };
  std::deque<Read> script;
  int32_t RecvFixedSize(void* buffer, uint32_t count, uint32_t timeout) override {
    (void)timeout;
    if (script.empty()) {
      m_bStop = true;  // the script is over: the thread ends
      return -1;
    }
    Read next = script.front();
    script.pop_front();
    if (next.result == 0) {
      EXPECT_EQ(next.bytes.size(), count);
      std::memcpy(buffer, next.bytes.data(), count);
    }
    return next.result;
  }
};

TEST_F(Channel, TheReadThreadTakesFramesAndStopsOnABrokenOne) {
  struct Case {
    const char* name;
    std::vector<ScriptedHost::Read> script;
    bool stopped;   // the end stopped as broken
    Bytes message;  // what arrived
    const char* trace;
  } const cases[] = {
      {"time-outs, then a frame in two chunks",
       {{-1, {}}, {-1, {}}, {0, LongBytes(6)}, {0, {1, 2, 3, 4}}, {0, {5, 6}}},
       false,
       {1, 2, 3, 4, 5, 6},
       "CCitrixServer::ReadThread error 11 (probable timeout) - retval = -1, size = 4."},
      {"a chunk of another size is read again",
       {{0, LongBytes(2)}, {-1, {}}, {0, {9, 8}}},
       false,
       {9, 8},
       "CCitrixServer::ReadThread error 13"},
      {"a chunk that keeps failing breaks the channel",
       {{0, LongBytes(2)}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}},
       true,
       {},
       "CCitrixServer::ReadThread error 13"},
      {"a channel error", {{-2, {}}}, true, {}, "CCitrixServer::ReadThread - retval = -2. Citrix connection error."},
      {"a length of 0", {{0, LongBytes(0)}}, true, {}, "CCitrixServer::ReadThread error 12 - size = 0."},
      {"a length above the limit", {{0, LongBytes(0x10000001)}}, true, {},
       "CCitrixServer::ReadThread error 12 - size = 268435457."},
  };
  for (const Case& c : cases) {
    ScriptedHost host;
    host.script.assign(c.script.begin(), c.script.end());
    const std::string trace = TraceOf([&] { host.ReadThread(); });
    EXPECT_NE(trace.find(std::string(c.trace) + "\r\n"), std::string::npos) << c.name << "\n" << trace;
    EXPECT_NE(trace.find("CCitrixServer::ReadThread exit. sdrvTimeOut=1000\r\n"), std::string::npos) << c.name;
    EXPECT_EQ(host.IsConnected(), !c.stopped) << c.name;
    if (!c.message.empty()) {
      Bytes got(c.message.size());
      ASSERT_EQ(host.Recv(got.data(), static_cast<uint32_t>(got.size())), got.size()) << c.name;
      EXPECT_EQ(got, c.message) << c.name;
    }
  }
}

// ---- the stream over the channel ----------------------------------------------------

TEST_F(Channel, AChannelSocketWithoutAClientEndOrServerRoleFails) {
  ASSERT_EQ(g_pCitrixClient.load(), nullptr);
  CSDKCitrixSocket socket;
  uint8_t byte = 0;
  int32_t sent = 0, received = 0;
  const std::string trace = TraceOf([&] {
    sent = ThrownCode([&] { socket.Send(&byte, 1); });
    received = ThrownCode([&] { socket.Recv(&byte, 1, 0); });
  });
  EXPECT_EQ(sent, VYX_ERR_SOFTWARE);
  EXPECT_EQ(received, VYX_ERR_SOFTWARE);
  EXPECT_NE(trace.find(":NETWORK   Enter CSDKCitrixSocket::Send Error: pCitrixClient is 0.\r\n"), std::string::npos);
  EXPECT_NE(trace.find(":NETWORK   Enter CSDKCitrixSocket::Send Error 2: pCitrixClient is 0.\r\n"), std::string::npos);
  EXPECT_NE(trace.find("CSDKCitrixSocket::GetbServer() returns 0.\r\n"), std::string::npos);
  // Outside a remote session the channel cannot be connected.
  rdchannel::setSession("");
  EXPECT_EQ(ThrownCode([&] { socket.ConnectChannel(); }), -1);
  EXPECT_TRUE(socket.GetbServer());
}

// The events of the control once it has at least `count` of them (the
// client thread goes on after its answer), or as they are after 20 s.
std::vector<std::string> AwaitEvents(VdTestControl& control, size_t count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (control.Events().size() < count && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  return control.Events();
}

// The driver module's control record.
VdTestControl& ControlOf(HMODULE module) {
  auto control = reinterpret_cast<VdTestControl* (*)()>(GetProcAddress(module, "VdTestDriver"));
  EXPECT_NE(control, nullptr);
  return *control();
}

// The still-image device that vdtestdrv's instances serve, as a settings
// line each: its data and its sense bytes.
const char* const kDeviceLines[] = {
    "device = \"{X}\\\\Dev\\0001\" description=Front",
    "data = \"{X}\\\\Dev\\0001\" 01 02 03 04 05 06 07 08",
    "sense = \"{X}\\\\Dev\\0001\" 70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00",
};

// Exec exchanges as the network device makes them, at both packing levels:
// a SEND(6) of 262144 bytes to the serving instance's device and a READ(6)
// of 4096, which gives back the first bytes written.
void RunExecs(CSDKSocketBase& socket) {
  for (uint32_t level : {0u, 1u}) {
    const uint8_t write[6] = {0x0A, 0, 0x04, 0x00, 0x00, 0};
    const Bytes data = Pattern(262144, static_cast<uint8_t>(level + 1));
    CSocketPacketExec exec;
    exec.Set(write, 6, data.data(), static_cast<uint32_t>(data.size()), 0x10);
    socket.SendPacketWithHeader(&exec, EPacketTypeExec, level);
    CSocketPacketExecResult result;
    socket.RecvPacketWithHeader(result, 0);
    EXPECT_EQ(result.GetStatus(), 1u);

    const uint8_t read[6] = {0x08, 0, 0x00, 0x10, 0x00, 0};
    exec.Set(read, 6, nullptr, 4096, 0x08);
    socket.SendPacketWithHeader(&exec, EPacketTypeExec, level);
    CSocketPacketData answer;
    socket.RecvPacketWithHeader(answer, 0);
    ASSERT_EQ(answer.GetLength(), 4096u);
    EXPECT_EQ(Bytes(answer.GetData(), answer.GetData() + 4096), Bytes(data.begin(), data.begin() + 4096));
    socket.RecvPacketWithHeader(result, 0);
    EXPECT_EQ(result.GetStatus(), 1u);
  }
  socket.SendPacketWithHeader(nullptr, EPacketTypeShutdown, 0);
  CSocketPacketResponse done;
  socket.RecvPacketWithHeader(done, 0);
  EXPECT_EQ(done.GetCode(), 0);
}

// What an instance records for RunExecs.
const std::vector<std::string> kExecEvents = {"Exec 6 262144 16", "Exec 6 4096 8", "Exec 6 262144 16",
                                              "Exec 6 4096 8"};

TEST_F(Channel, TheClientThreadServesADriverInstanceOfItsModule) {
  rdchannel::setSession(session);
  rdchannel::ClientHarness client(session);
  ASSERT_EQ(client.LoadDriver("vdtestdrv"), 0u);
  VdTestControl& control = ControlOf(GetModuleHandleA("vdtestdrv"));
  control.Reset();
  sti::Control sti;
  for (const char* line : kDeviceLines) ASSERT_EQ(sti.Send(line), "ok") << line;
  ASSERT_EQ(client.Open(), 0);
  // The module's own channel name, which the host's driver module (of the
  // same name) derives too.
  char name[8];
  SDKDeriveChannelName("vdtestdrv", name);
  EXPECT_EQ(client.ChannelName(), name);

  CSDKCitrixSocket socket(name);
  socket.ConnectChannel();
  EXPECT_EQ(ThrownCode([&] { socket.DoClientHandshake("Citrix", "Citrix Client"); }), 0);
  RunExecs(socket);
  std::vector<std::string> expected = {"NewDriver", "800:5748:Citrix", "1641", "ConnectDevice", "1640"};
  expected.insert(expected.end(), kExecEvents.begin(), kExecEvents.end());
  expected.push_back("Served 0");
  EXPECT_EQ(AwaitEvents(control, expected.size()), expected);
  // The next connection keeps the instance: no new driver is made.
  EXPECT_EQ(ThrownCode([&] { socket.DoClientHandshake("Citrix", "Citrix Client"); }), 0);
  socket.SendPacketWithHeader(nullptr, EPacketTypeShutdown, 0);
  CSocketPacketResponse done;
  socket.RecvPacketWithHeader(done, 0);
  const std::vector<std::string> events = control.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "NewDriver"), 1);
  socket.Close();
  EXPECT_EQ(client.Close(), 0);
  // The instance ends with the client thread.
  EXPECT_EQ(control.Events().back(), "~driver");
}

TEST_F(Channel, AnInstanceThatRefusesTheNetworkOpenIsClosed) {
  rdchannel::setSession(session);
  rdchannel::ClientHarness client(session);
  ASSERT_EQ(client.LoadDriver("vdtestdrv"), 0u);
  HMODULE module = GetModuleHandleA("vdtestdrv");
  VdTestControl& control = ControlOf(module);
  control.Reset();
  // A composed code answers with its high word.
  control.openResult = VyxComposeError(-4501, 7);
  sti::Control sti;
  for (const char* line : kDeviceLines) ASSERT_EQ(sti.Send(line), "ok") << line;
  ASSERT_EQ(client.Open(), 0);
  const std::string log = (std::filesystem::path(win32::tempFolder()) / (session + ".log")).string();
  reinterpret_cast<void (*)(const char*)>(GetProcAddress(module, "VdTestTraceFile"))(log.c_str());
  CSDKCitrixSocket socket(client.ChannelName().c_str());
  socket.ConnectChannel();
  EXPECT_EQ(ThrownCode([&] { socket.DoClientHandshake("Citrix", "Citrix Client"); }), -4501);
  // The instance is closed after the answer went out.
  EXPECT_EQ(AwaitEvents(control, 4), std::vector<std::string>({"NewDriver", "800:5748:Citrix", "1641", "~driver"}));
  // The next connection opens a new instance; one that cannot be opened is
  // answered -4538.
  control.failCreate = true;
  EXPECT_EQ(ThrownCode([&] { socket.DoClientHandshake("Citrix", "Citrix Client"); }), VYX_ERR_OPENDRIVER);
  control.failCreate = false;
  control.openResult = 0;
  EXPECT_EQ(ThrownCode([&] { socket.DoClientHandshake("Citrix", "Citrix Client"); }), 0);
  socket.SendPacketWithHeader(nullptr, EPacketTypeShutdown, 0);
  CSocketPacketResponse done;
  socket.RecvPacketWithHeader(done, 0);
  socket.Close();
  EXPECT_EQ(client.Close(), 0);
  reinterpret_cast<void (*)(const char*)>(GetProcAddress(module, "VdTestTraceFile"))(nullptr);
  const std::string trace = ReadText(log);
  EXPECT_NE(trace.find("CCitrixClient::CitrixClientThread error 21 - -4501\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("CCitrixClient::CitrixClientThread error 20 - -4500\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("WinStation Driver, DriverPoll, pCitrixClient="), std::string::npos);
}

TEST_F(Channel, TheStreamCrossesToAClientInAnotherProcess) {
  rdchannel::setSession(session);
  // The client process's still-image device.
  char system[MAX_PATH] = {};
  ASSERT_TRUE(GetSystemDirectoryA(system, sizeof system));
  std::filesystem::create_directories(win32::hostPath(system));
  {
    std::ofstream settings(win32::hostPath(std::string(system) + "\\sti.cfg"));
    for (const char* line : kDeviceLines) settings << line << "\n";
  }
  const std::string command = std::string(VYX_RDCLIENT) + " '" + session + "' vdtestdrv";
  FILE* child = popen(command.c_str(), "w");
  ASSERT_NE(child, nullptr);
  // The child says nothing to us: it serves once its channel is there, which
  // the host's connect waits for.
  char name[8];
  SDKDeriveChannelName("vdtestdrv", name);
  CSDKCitrixSocket socket(name);
  int32_t connected = -1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (connected != 0 && std::chrono::steady_clock::now() < limit)
    connected = ThrownCode([&] { socket.ConnectChannel(); });
  ASSERT_EQ(connected, 0);
  EXPECT_EQ(ThrownCode([&] { socket.DoClientHandshake("Citrix", "Citrix Client"); }), 0);
  RunExecs(socket);
  socket.Close();
  EXPECT_EQ(pclose(child), 0);
}

// The "Citrix" open end to end: a host driver of the module opens the
// remote-session scanner, whose client thread opens an instance of the same
// driver that serves its still-image device through the kit's request loop;
// the host's commands, its sense request and its device locks reach that
// device.
TEST_F(Channel, AHostDriversCitrixOpenIsServedByTheInstanceItsClientOpened) {
  sti::Control sti;
  for (const char* line : kDeviceLines) ASSERT_EQ(sti.Send(line), "ok") << line;
  rdchannel::setSession(session);
  rdchannel::ClientHarness client(session);
  ASSERT_EQ(client.LoadDriver("vdtestdrv"), 0u);
  VdTestControl& control = ControlOf(GetModuleHandleA("vdtestdrv"));
  control.Reset();
  ASSERT_EQ(client.Open(), 0);

  // Without SupportsCitrix nothing is opened and nothing reaches the client.
  EXPECT_EQ(control.hostOpen("Citrix", 0), -4651);
  EXPECT_EQ(control.hostClose(), 0);
  EXPECT_TRUE(control.Events().empty());

  ASSERT_EQ(control.hostOpen("Citrix", 1), 0);
  // A read gives the serving device's data; a write reaches it.
  uint8_t read6[6] = {0x08, 0, 0, 0, 8, 0};
  uint8_t data[8] = {};
  EXPECT_EQ(control.hostExec(read6, 6, data, sizeof data, SDK_CDB_DATA_IN), 0);
  EXPECT_EQ(Bytes(data, data + 8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  uint8_t send6[6] = {0x0A, 0, 0, 0, 4, 0};
  uint8_t written[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(control.hostExec(send6, 6, written, sizeof written, SDK_CDB_DATA_OUT), 0);
  read6[4] = 4;
  uint8_t back[4] = {};
  EXPECT_EQ(control.hostExec(read6, 6, back, sizeof back, SDK_CDB_DATA_IN), 0);
  EXPECT_EQ(Bytes(back, back + 4), Bytes(written, written + 4));

  // A read that fails there: zero-filled data, the host's status error, and
  // the sense the instance read, which the host asks for.
  ASSERT_EQ(sti.Send("fault = \"{X}\\\\Dev\\0001\" 0x08 status 2 times 1"), "ok");
  uint8_t failed[16];
  std::memset(failed, 0xEE, sizeof failed);
  EXPECT_EQ(control.hostExec(read6, 6, failed, sizeof failed, SDK_CDB_DATA_IN), -4561);
  EXPECT_EQ(Bytes(failed, failed + 16), Bytes(16, 0));
  ASSERT_EQ(control.hostSense.size(), 18u);
  EXPECT_EQ(control.hostSense[0], 0x70);
  EXPECT_EQ(control.hostSense[2], 0x05);
  EXPECT_EQ(control.hostSense[12], 0x24);

  // The device's lock, taken and given back on the serving side; an unlock
  // without a lock answers the instance's error.
  sti.Log();
  EXPECT_EQ(control.hostLock(1), 0);
  EXPECT_EQ(control.hostLock(0), 0);
  const std::string log = sti.Log();
  EXPECT_NE(log.find("lock {X}\\\\Dev\\0001"), std::string::npos) << log;
  EXPECT_NE(log.find("unlock {X}\\\\Dev\\0001"), std::string::npos) << log;
  EXPECT_EQ(control.hostLock(0), SDKDEV_ERR_NOTLOCKED);

  // The host's close ends the instance's request loop with 0.
  EXPECT_EQ(control.hostClose(), 0);
  const std::vector<std::string> expected = {"NewDriver",        "800:5748:Citrix", "1641",          "ConnectDevice",
                                             "1640",             "Exec 6 8 8",      "Exec 6 4 16",   "Exec 6 4 8",
                                             "Exec 6 16 8",      "Served 0"};
  EXPECT_EQ(AwaitEvents(control, expected.size()), expected);
  EXPECT_EQ(client.Close(), 0);
  EXPECT_EQ(control.Events().back(), "~driver");
}

}  // namespace
