// The channel stand-in from the host's side, through the channel library as
// a host binds it: the session query, channels that open only where the
// harness serves them, pieces that cross whole in both directions, the
// switches, a broken and a closed channel, and a client in another process.
// The client's driver is the test's loopback driver (loopvd.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rdchannel/rdchannel.h"
#include "rdchannel/wfapi.h"
#include "threadstate.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The channel library as a host binds it.
struct Wfapi {
  // Stays the first member: members are initialized in the order of their declaration, and the
  // ones below look their functions up in this module.
  HMODULE module = LoadLibraryA("WFAPI.DLL");
  template <typename Proc>
  Proc Bind(const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
  }
  WFVirtualChannelOpenProc open = Bind<WFVirtualChannelOpenProc>("WFVirtualChannelOpen");
  WFVirtualChannelQueryProc query = Bind<WFVirtualChannelQueryProc>("WFVirtualChannelQuery");
  WFVirtualChannelReadProc read = Bind<WFVirtualChannelReadProc>("WFVirtualChannelRead");
  WFVirtualChannelWriteProc write = Bind<WFVirtualChannelWriteProc>("WFVirtualChannelWrite");
  WFVirtualChannelCloseProc close = Bind<WFVirtualChannelCloseProc>("WFVirtualChannelClose");
  WFQuerySessionInformationAProc session = Bind<WFQuerySessionInformationAProc>("WFQuerySessionInformationA");
  WFFreeMemoryProc free = Bind<WFFreeMemoryProc>("WFFreeMemory");
  ~Wfapi() {
    if (module) FreeLibrary(module);
  }

  HANDLE Open(const char* channel) { return open(WF_CURRENT_SERVER, WF_CURRENT_SESSION, const_cast<char*>(channel)); }
  // True when the call succeeded and also counted the whole piece as written.
  bool Write(HANDLE channel, const Bytes& piece) {
    ULONG written = 0;
    return write(channel, reinterpret_cast<char*>(const_cast<uint8_t*>(piece.data())),
                 static_cast<ULONG>(piece.size()), &written) &&
           written == piece.size();
  }
  // The next piece, or its failure's last error in `error`.
  Bytes Read(HANDLE channel, ULONG timeout, DWORD& error, ULONG size = 65536) {
    // The buffer has exactly the size told to the library, so a test can make it too small on
    // purpose. The default of 65536 is far above the largest piece sent here, 1600.
    Bytes piece(size);
    ULONG got = 0;
    // Zero after a successful read, so that an empty result with an error is told from an empty
    // piece.
    error = 0;
    if (!read(channel, timeout, reinterpret_cast<char*>(piece.data()), size, &got)) {
      error = GetLastError();
      return {};
    }
    piece.resize(got);
    return piece;
  }
  // The first byte of the session information.
  int RemoteByte() {
    LPSTR information = nullptr;
    DWORD bytes = 0;
    // A failed query gives -1, which a test can tell from the answers 0 and 1.
    if (!session(WF_CURRENT_SERVER, WF_CURRENT_SESSION, WF_INFO_REMOTE_SESSION, &information, &bytes)) return -1;
    const int first = bytes ? information[0] : -1;
    // The library allocated the answer, so its own function frees it, after the byte was taken
    // out.
    free(information);
    return first;
  }
};

// Byte i is i * 13 + seed modulo 256: seed 9 gives 9, 22, 35, and 0 at i = 19 (247 + 9 = 256).
// Pieces of equal length but different seeds differ in their first byte already, so a mixed-up
// order shows.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 13 + seed);
  return out;
}

// The session and the switches belong to the process, not to a test, hence the reset on both sides
// of each one.
class RemoteSession : public ::testing::Test {
 protected:
  void SetUp() override {
    rdchannel::reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name together keep tests that run at the same time in several processes
    // from meeting at one channel address.
    session = std::to_string(getpid()) + "." + info->name();
    ASSERT_NE(wf.module, nullptr);
  }
  void TearDown() override { rdchannel::reset(); }
  // A harness serving the loopback driver in this test's session.
  void Serve(rdchannel::ClientHarness& client) {
    ASSERT_EQ(client.LoadDriver("rdloopvd"), 0u);
    ASSERT_EQ(client.Open(), 0);
    // From here on an open in this process looks for the channel in the session that the client
    // serves.
    rdchannel::setSession(session);
  }
  // Serve(client), then the host's end of the loopback channel.
  void ServeAndOpen(rdchannel::ClientHarness& client, HANDLE& channel) {
    // A fatal assertion in a helper ends the helper, not the test. Callers therefore wrap this
    // call in ASSERT_NO_FATAL_FAILURE, or they would go on with a null handle.
    Serve(client);
    channel = wf.Open("LOOPVD");
    ASSERT_NE(channel, nullptr);
  }
  std::string session;
  Wfapi wf;
};

// VYX_RDSESSION as the process had it before the test, given back at its end
// (an early return too), so that a later test of the process sees it as the
// launcher left it.
class KeptSessionVariable {
 public:
  KeptSessionVariable() {
    const char* v = std::getenv("VYX_RDSESSION");
    // Copies the text, because a later setenv or unsetenv may invalidate the pointer that getenv
    // gave.
    if (v) before_ = v;
  }
  ~KeptSessionVariable() {
    // No value means that the variable was not set, which differs from set but empty, so it is
    // removed again.
    if (before_)
      setenv("VYX_RDSESSION", before_->c_str(), 1);
    else
      unsetenv("VYX_RDSESSION");
  }
  KeptSessionVariable(const KeptSessionVariable&) = delete;
  KeptSessionVariable& operator=(const KeptSessionVariable&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST_F(RemoteSession, TheSessionQueryTellsWhetherThisIsARemoteSession) {
  // Has to come before the first change of the variable, or it would keep the test's value.
  KeptSessionVariable kept;
  unsetenv("VYX_RDSESSION");
  EXPECT_EQ(wf.RemoteByte(), 0);
  EXPECT_EQ(rdchannel::currentSession(), "");
  setenv("VYX_RDSESSION", "from-the-environment", 1);
  EXPECT_EQ(wf.RemoteByte(), 1);
  EXPECT_EQ(rdchannel::currentSession(), "from-the-environment");
  // An empty session is a setting of its own and not the lack of one: it hides the variable, which
  // still holds a name at this point.
  rdchannel::setSession("");  // the test's setting comes first
  EXPECT_EQ(wf.RemoteByte(), 0);
  unsetenv("VYX_RDSESSION");
  rdchannel::setSession(session);
  EXPECT_EQ(wf.RemoteByte(), 1);
  rdchannel::setFailSessionQuery(true);
  EXPECT_EQ(wf.RemoteByte(), -1);
  rdchannel::setFailSessionQuery(false);
  LPSTR information = nullptr;
  DWORD bytes = 0;
  // The arguments are checked one by one: first a wrong information class in the right session,
  // then the right class in session 3, which is not the current one.
  EXPECT_FALSE(wf.session(WF_CURRENT_SERVER, WF_CURRENT_SESSION, 1, &information, &bytes));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(wf.session(WF_CURRENT_SERVER, 3, WF_INFO_REMOTE_SESSION, &information, &bytes));
}

TEST_F(RemoteSession, AChannelOpensOnlyWhereTheClientServesIt) {
  // Without a session the open fails before it tries a socket; with a session but no client it
  // finds nobody listening. The two cases have different errors.
  rdchannel::setSession("");
  EXPECT_EQ(wf.Open("LOOPVD"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  rdchannel::setSession(session);
  EXPECT_EQ(wf.Open("LOOPVD"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  rdchannel::ClientHarness client(session);
  Serve(client);
  EXPECT_EQ(client.ChannelName(), "LOOPVD");
  EXPECT_EQ(wf.Open("OTHER"), nullptr);
  // Calls the bound function itself, since the helper passes the current session and could not
  // send a wrong one.
  EXPECT_EQ(wf.open(WF_CURRENT_SERVER, 7, const_cast<char*>("LOOPVD")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE channel = wf.Open("LOOPVD");
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(wf.close(channel));
  // The first close took the handle out of the table. The table's numbers grow by 0x10 with each
  // open, so the old one does not come to mean a newer channel.
  EXPECT_FALSE(wf.close(channel));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A second client of the same channel in the session cannot serve it.
  rdchannel::ClientHarness second(session);
  // Loading the driver again succeeds; it is the open that finds the channel's address taken.
  ASSERT_EQ(second.LoadDriver("rdloopvd"), 0u);
  EXPECT_EQ(second.Open(), static_cast<int32_t>(ERROR_ALREADY_EXISTS));
}

TEST_F(RemoteSession, TheClientDataIsTheDriversHeader) {
  rdchannel::ClientHarness client(session, 1604);
  HANDLE channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(ServeAndOpen(client, channel));
  void* data = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(wf.query(channel, WF_VIRTUAL_CLIENT_DATA, &data, &bytes));
  ASSERT_EQ(bytes, 50u);
  VyxVdModuleHeader header;
  // The header is copied out, so the library's buffer can be freed before the checks.
  std::memcpy(&header, data, sizeof header);
  wf.free(data);
  // The expected values are written as plain numbers, not with the sizeof and the constant that
  // the driver uses, so that a change to either shows here.
  EXPECT_EQ(header.byteCount, 50);
  EXPECT_EQ(header.moduleClass, 3);
  EXPECT_STREQ(header.hostModuleName, "ICA");
  EXPECT_EQ(header.channelMask, 1u << 16);
  // The 1604 given to the client less the driver's 4.
  EXPECT_EQ(header.usMaxDataSize, 1600);
  EXPECT_EQ(client.Driver().channelMask, 1u << 16);
  EXPECT_FALSE(wf.query(channel, 1, &data, &bytes));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  wf.close(channel);
}

TEST_F(RemoteSession, PiecesCrossWholeInBothDirections) {
  rdchannel::ClientHarness client(session, 1604);
  HANDLE channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(ServeAndOpen(client, channel));
  const std::vector<size_t> sizes = {1, 4, 100, 1600};
  // Everything is written before the first read, so several pieces can be under way at once. If
  // their borders were lost, the pieces of 1 and 4 bytes could arrive as one of 5. The seed is the
  // size cut to a byte, so 1600 gives 64.
  for (size_t size : sizes) ASSERT_TRUE(wf.Write(channel, Pattern(size, static_cast<uint8_t>(size))));
  for (size_t size : sizes) {
    DWORD error = 0;
    EXPECT_EQ(wf.Read(channel, 10000, error), Pattern(size, static_cast<uint8_t>(size))) << size << " " << error;
  }
  EXPECT_EQ(client.HostPieces(), std::vector<uint32_t>({1, 4, 100, 1600}));
  EXPECT_EQ(client.DriverPieces(), std::vector<uint32_t>({1, 4, 100, 1600}));
  // A piece larger than the buffer stays until a read can take it.
  ASSERT_TRUE(wf.Write(channel, Pattern(300, 9)));
  DWORD error = 0;
  // One byte short: the library looks at the size of the waiting piece first and refuses without
  // taking it. The next read, with room for exactly 300, gets it whole.
  EXPECT_TRUE(wf.Read(channel, 10000, error, 299).empty());
  EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(wf.Read(channel, 10000, error, 300), Pattern(300, 9));
  // Nothing more comes: the read times out with WAIT_TIMEOUT.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wf.Read(channel, 30, error).empty());
  EXPECT_EQ(error, WAIT_TIMEOUT);
  // Checks the lower bound alone, as a loaded machine may take any time longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  wf.close(channel);
}

TEST_F(RemoteSession, TheSwitchesFailReadsWritesAndTheOutputBuffer) {
  rdchannel::ClientHarness client(session);
  HANDLE channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(ServeAndOpen(client, channel));
  DWORD error = 0;
  rdchannel::setFailWrites(true);
  // The switch is looked at before the socket is used, so this piece does not reach the driver.
  EXPECT_FALSE(wf.Write(channel, Pattern(8, 1)));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  rdchannel::setFailWrites(false);
  // The loopback driver cannot reserve its output: nothing comes back.
  rdchannel::setReserveFails(true);
  // The write itself succeeds. The driver holds the piece in its queue, because its poll returns
  // at the failed reserve before the piece is popped.
  ASSERT_TRUE(wf.Write(channel, Pattern(8, 2)));
  EXPECT_TRUE(wf.Read(channel, 50, error).empty());
  EXPECT_EQ(error, WAIT_TIMEOUT);
  rdchannel::setFailReads(true);
  EXPECT_TRUE(wf.Read(channel, 50, error).empty());
  EXPECT_EQ(error, ERROR_GEN_FAILURE);
  rdchannel::setFailReads(false);
  rdchannel::setReserveFails(false);
  // With the reserve working again a later poll sends the held piece. That it has seed 2 also
  // shows that the failed write with seed 1 left nothing behind.
  EXPECT_EQ(wf.Read(channel, 10000, error), Pattern(8, 2));
  wf.close(channel);
}

TEST_F(RemoteSession, ABrokenChannelFailsItsReadsAndTheClientServesTheNext) {
  rdchannel::ClientHarness client(session);
  HANDLE channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(ServeAndOpen(client, channel));
  // The break is meant for a connection, so the client must have taken the host's first.
  ASSERT_TRUE(client.AwaitHost(5000));
  client.BreakChannel();
  DWORD error = 0;
  EXPECT_TRUE(wf.Read(channel, 10000, error).empty());
  EXPECT_EQ(error, ERROR_BROKEN_PIPE);
  // A broken channel keeps its handle and its socket until the host closes it.
  wf.close(channel);
  // The client was not opened a second time: the same one has to take the new connection and echo
  // through it.
  channel = wf.Open("LOOPVD");
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(wf.Write(channel, Pattern(5, 5)));
  EXPECT_EQ(wf.Read(channel, 10000, error), Pattern(5, 5));
  wf.close(channel);
}

TEST_F(RemoteSession, ClosingAChannelEndsAReadThatWaits) {
  rdchannel::ClientHarness client(session);
  HANDLE channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(ServeAndOpen(client, channel));
  // Atomic because it is polled while the thread runs. The error and the piece are plain
  // variables, looked at after the join.
  std::atomic<pid_t> reader{0};
  DWORD error = 0;
  Bytes got;
  std::thread reading([&] {
    reader = CurrentThreadTid();
    got = wf.Read(channel, INFINITE, error);
  });
  while (reader == 0) std::this_thread::yield();
  // Waits until the reader sleeps in its call. A close that came earlier would make the read fail
  // on an unknown handle, and the wake-up would go untested.
  ASSERT_TRUE(AwaitSleeping(reader));
  EXPECT_TRUE(wf.close(channel));
  // The read has no time limit, so this returns only if the close ended it.
  reading.join();
  EXPECT_TRUE(got.empty());
  EXPECT_NE(error, 0u);
}

TEST_F(RemoteSession, TheChannelLibraryCanBeMissing) {
  // The fixture has the library loaded already, so the switch has to refuse the load even then.
  rdchannel::setWfapiMissing(true);
  EXPECT_EQ(LoadLibraryA("WFAPI.DLL"), nullptr);
  rdchannel::setWfapiMissing(false);
  HMODULE again = LoadLibraryA("WFAPI.DLL");
  EXPECT_NE(again, nullptr);
  // Gives back this load alone; the fixture's own stays until its end.
  FreeLibrary(again);
}

TEST_F(RemoteSession, TheHarnessNeedsADriverWithItsEntries) {
  rdchannel::ClientHarness none(session);
  EXPECT_EQ(none.LoadDriver("nosuchdriver"), ERROR_MOD_NOT_FOUND);
  rdchannel::ClientHarness entryless(session);
  // The channel library can be loaded but exports no Load, the entry that the loopback driver has.
  EXPECT_EQ(entryless.LoadDriver("wfapi"), ERROR_PROC_NOT_FOUND);
  // Only the two calls of the interface are answered.
  uint8_t anything[64] = {};
  VyxWdInformation unknown = {12, anything, sizeof anything, 0};
  EXPECT_EQ(none.Answer(VD_WD_QUERY_INFORMATION, unknown), 1);
  EXPECT_EQ(none.Answer(VD_WD_SET_INFORMATION, unknown), 1);
  // Here the class and the size are right, and the name is left zero.
  VyxWdChannelQuery unnamed = {};
  VyxWdInformation query = {VD_WD_CLASS_CHANNEL, &unnamed, sizeof unnamed, 0};
  EXPECT_EQ(none.Answer(VD_WD_QUERY_INFORMATION, query), 1);
}

TEST_F(RemoteSession, AClientInAnotherProcessServesTheChannel) {
  // The command goes through a shell, hence the quotes around the session.
  const std::string command = std::string(VYX_RDCLIENT) + " '" + session + "' rdloopvd 1604";
  FILE* child = popen(command.c_str(), "w");
  ASSERT_NE(child, nullptr);
  rdchannel::setSession(session);
  HANDLE channel = nullptr;
  // The child needs time to start and listen, and until then an open fails at once, so it is tried
  // again for up to 20 seconds.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!channel && std::chrono::steady_clock::now() < limit) channel = wf.Open("LOOPVD");
  ASSERT_NE(channel, nullptr);
  for (size_t size : {1u, 1600u}) {
    ASSERT_TRUE(wf.Write(channel, Pattern(size, 3)));
    DWORD error = 0;
    EXPECT_EQ(wf.Read(channel, 10000, error), Pattern(size, 3)) << error;
  }
  wf.close(channel);
  // pclose closes the child's input, waits for its end and returns its exit status, so the client
  // must also have ended without an error.
  EXPECT_EQ(pclose(child), 0);
}

}  // namespace
