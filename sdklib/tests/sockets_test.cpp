// The packet stream over TCP connections on 127.0.0.1 at ports the system
// chooses: the greeting handshake from both ends and its refusals, the
// receive's time-out, blocking and failures, whole packets through a socket
// that takes few bytes a send, and the trace lines of the stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "bytestream.h"
#include "sdklib/sockets.h"
#include "testfiles.h"
#include "threadstate.h"
#include "winsock/winsock2.h"

namespace {

// Each test starts with Windows Sockets up and three unconnected sockets. ConnectBoth joins client
// to server through listener, and a test then drives one end itself and, where an exchange needs
// both, the other from a second thread. The results reach the test as numbers: ThrownCode gives
// the code a call threw, or 0, and the test reads what the thread wrote only after joining it.
class TcpStream : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    vyxws::setLoopbackOnly(true);
  }
  // The send limit and the loopback setting belong to the process, not to a socket, so they are
  // put back for the next test. The sockets close before WSACleanup, since none can be used after
  // it.
  void TearDown() override {
    vyxws::setMaxSendSize(0);
    vyxws::setLoopbackOnly(false);
    client.Close();
    server.Close();
    listener.Close();
    EXPECT_EQ(WSACleanup(), 0);
  }
  // client connected to server through a listener at a port of the system's
  // choosing.
  void ConnectBoth() {
    // Port 0 leaves the choice to the system, so tests running side by side do not collide. The
    // number exists only once the socket is bound, which is why it is read back afterwards.
    listener.Listen(0);
    const uint16_t port = PortOf(listener.GetSocketHandle());
    ASSERT_NE(port, 0);
    // One thread can do both ends here: the system completes a TCP connection to a listening
    // socket by itself, so Connect returns before Accept has been called.
    client.Connect(inet_addr("127.0.0.1"), port);
    server.SetSocketHandle(listener.Accept());
  }
  static uint16_t PortOf(uint32_t handle) {
    sockaddr_in bound{};
    int length = sizeof bound;
    EXPECT_EQ(getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    // The port comes back in network byte order, while Connect and Listen take the host's order.
    return ntohs(bound.sin_port);
  }
  static bool NoDelayOn(uint32_t handle) {
    int value = 0, length = sizeof value;
    EXPECT_EQ(getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    return value != 0;
  }
  // What the server end of a handshake does: the handshake, then the
  // connection packet answered with the given code.
  void ServeHandshake(int32_t& result, std::string& names) {
    // This runs on a second thread, where an exception that escaped would end the whole process.
    // ThrownCode turns it into a number the test can compare after the join.
    result = ThrownCode([&] {
      server.DoServerHandshake();
      CSocketPacketConnection connection;
      // The header comes first and the connection packet after it. Both names are then read as C
      // strings, so they rely on the terminating zero that travels with the text.
      server.RecvPacketWithHeader(connection, 0);
      names = std::string(reinterpret_cast<char*>(connection.ConnectionName().GetData())) + "|" +
              reinterpret_cast<char*>(connection.UserName().GetData());
      CSocketPacketResponse accepted(0);
      // The client's handshake does not end until this response comes. Its code decides the
      // outcome: 0 accepts, and another code becomes the client's failure.
      server.SendPacketWithHeader(&accepted, EPacketTypeData, 0);
    });
  }

  CSDKWindowsSocket listener, client, server;
};

TEST_F(TcpStream, BothHandshakesEndConnected) {
  ConnectBoth();
  // Checked before the handshake and at both ends, because the two handles come about differently:
  // one is made by Connect, the other is handed over from Accept.
  EXPECT_TRUE(NoDelayOn(client.GetSocketHandle()));
  EXPECT_TRUE(NoDelayOn(server.GetSocketHandle()));
  // Starts at a failing value, so that a thread that never stored its result could not pass for a
  // success.
  int32_t served = 1;
  std::string names;
  std::thread serving([&] { ServeHandshake(served, names); });
  const int32_t connected = ThrownCode([&] { client.DoClientHandshake("Front", "bob"); });
  serving.join();
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(names, "Front|bob");
}

TEST_F(TcpStream, TheClientSendsTheGreetingAndMainHeaderByteForByte) {
  ConnectBoth();
  int32_t connected = 0;
  std::thread talking([&] { connected = ThrownCode([&] { client.DoClientHandshake("S", ""); }); });
  // A string travels as a four-byte length, low byte first, and then its characters with the
  // terminating zero. The greeting is 22 characters, so the length says 23 and 27 bytes arrive in
  // all.
  std::vector<uint8_t> greeting(4 + 23);
  server.RecvSpecificSize(greeting.data(), static_cast<uint32_t>(greeting.size()), 0);
  std::vector<uint8_t> expected = {23, 0, 0, 0};
  expected.insert(expected.end(), ClientGreeting, ClientGreeting + 23);
  EXPECT_EQ(greeting, expected);
  server.SendString(ServerGreeting);
  std::vector<uint8_t> main(24);
  server.RecvSpecificSize(main.data(), 24, 0);
  // Three items, each a length of 4 ahead of a four-byte value, low byte first: 24, 24 and
  // 0x00010002. The last is one above the version that OldVersion sets.
  EXPECT_EQ(main, std::vector<uint8_t>({4, 0, 0, 0, 24, 0, 0, 0, 4, 0, 0, 0, 24, 0, 0, 0, 4, 0, 0, 0, 2, 0, 1, 0}));
  // Refused with a code of the server's: the client fails with it.
  CSocketPacketResponse refused(-4501);
  // Whatever the client sent after those 24 bytes stays unread. The server therefore has to remain
  // open until the join: closing with unread bytes could reset the connection before the client
  // has read the refusal.
  server.SendPacket(refused);
  talking.join();
  EXPECT_EQ(connected, -4501);
}

// A client whose greeting differs in its last character.
class WrongGreeting : public CSDKWindowsSocket {
 public:
  uint32_t SendString(const char* text) override {
    if (std::string(text) != ClientGreeting) return CSDKWindowsSocket::SendString(text);
    std::string altered = text;
    altered.back() = '1';
    return CSDKWindowsSocket::SendString(altered.c_str());
  }
};

TEST_F(TcpStream, AWrongGreetingIsRejectedAndBothEndsFail) {
  listener.Listen(0);
  // ConnectBoth would connect the fixture's plain client, so the steps are repeated here for the
  // derived class.
  WrongGreeting wrong;
  wrong.Connect(inet_addr("127.0.0.1"), PortOf(listener.GetSocketHandle()));
  server.SetSocketHandle(listener.Accept());
  int32_t served = 0;
  std::thread serving([&] { served = ThrownCode([&] { server.DoServerHandshake(); }); });
  // The two ends fail in turn: the server on the greeting it reads, the client on the rejection it
  // gets in place of the server's greeting.
  const int32_t connected = ThrownCode([&] { wrong.DoClientHandshake("Front", ""); });
  serving.join();
  EXPECT_EQ(served, VYX_ERR_HANDSHAKE);
  EXPECT_EQ(connected, VYX_ERR_HANDSHAKE);
}

TEST_F(TcpStream, TheRejectionTextIsWhatAWrongGreetingGets) {
  ConnectBoth();
  int32_t served = 0;
  std::thread serving([&] { served = ThrownCode([&] { server.DoServerHandshake(); }); });
  // Sent without the client's handshake, so that the server's answer can be read raw instead of
  // being turned into an error code.
  client.SendString("VYXSCAN NET CLIENT 1.1");
  CSocketPacketData answer;
  client.RecvPacket(answer, 0, 0);
  serving.join();
  EXPECT_EQ(served, VYX_ERR_HANDSHAKE);
  // Built from pointer and length on both sides, so the whole array is compared, its terminating
  // zero included. A C string comparison would stop at the first zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer.GetData()), answer.GetLength()),
            std::string(RejectionText, sizeof RejectionText));
}

// A client of an older protocol version.
class OldVersion : public CSDKWindowsSocket {
 public:
  // Only the version differs. The greeting is the right one, so the handshake gets past the text
  // and fails at the main header.
  OldVersion() { m_dwProtocolVersion = 0x00010001; }
};

TEST_F(TcpStream, AnotherVersionIsAnsweredWithResponse4642AndBothEndsFail) {
  listener.Listen(0);
  OldVersion old;
  old.Connect(inet_addr("127.0.0.1"), PortOf(listener.GetSocketHandle()));
  server.SetSocketHandle(listener.Accept());
  int32_t served = 0;
  std::thread serving([&] { served = ThrownCode([&] { server.DoServerHandshake(); }); });
  const int32_t connected = ThrownCode([&] { old.DoClientHandshake("Front", ""); });
  serving.join();
  EXPECT_EQ(served, -4642);
  EXPECT_EQ(connected, -4642);
}

TEST_F(TcpStream, AReceiveWithATimeOutFailsWhenThePeerStaysSilent) {
  ConnectBoth();
  char byte;
  const auto start = std::chrono::steady_clock::now();
  // The time-out is in seconds. The lower bound shows that the wait was really made; the upper one
  // leaves two seconds for a busy machine.
  EXPECT_EQ(ThrownCode([&] { server.Recv(&byte, 1, 1); }), VYX_ERR_RECVTIMEOUT);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.0);
  EXPECT_LE(seconds, 3.0);
  // Bytes that are there are taken at once, time-out or not.
  client.SendString("x");
  CSocketPacketData data;
  server.RecvPacket(data, 0, 30);
  EXPECT_EQ(data.GetLength(), 2u);
}

TEST_F(TcpStream, AReceiveWithoutATimeOutBlocksUntilDataArrive) {
  ConnectBoth();
  std::atomic<pid_t> receiver{0};
  std::atomic<bool> done{false};
  char got[4] = {};
  std::thread receiving([&] {
    // Stored before the blocking call, as the test needs the thread's number to watch it. Zero
    // means that the thread has not got this far.
    receiver = CurrentThreadTid();
    server.RecvSpecificSize(got, 4, 0);
    done = true;
  });
  // The receiver waits in the kernel with nothing sent: it blocks.
  while (receiver == 0) std::this_thread::yield();
  EXPECT_TRUE(AwaitSleeping(receiver));
  EXPECT_FALSE(done);
  // Plain bytes without a length in front: RecvSpecificSize reads exactly the count it is asked
  // for and interprets nothing.
  client.Send("ping", 4);
  receiving.join();
  EXPECT_EQ(std::string(got, 4), "ping");
}

TEST_F(TcpStream, APeerThatClosesEndsTheReceive) {
  ConnectBoth();
  // Nothing is left unread at the client, so this is an orderly close and the server has its own
  // code for it, apart from a failed receive.
  client.Close();
  char byte;
  EXPECT_EQ(ThrownCode([&] { server.Recv(&byte, 1, 0); }), VYX_ERR_PEERCLOSED);
  // With a time-out the close is seen as soon as it comes, not after it.
  CSDKWindowsSocket again;
  again.Connect(inet_addr("127.0.0.1"), PortOf(listener.GetSocketHandle()));
  CSDKWindowsSocket accepted;
  accepted.SetSocketHandle(listener.Accept());
  again.Close();
  // A wait that ran its 30 seconds would end in VYX_ERR_RECVTIMEOUT, so the code alone shows which
  // of the two happened.
  EXPECT_EQ(ThrownCode([&] { accepted.Recv(&byte, 1, 30); }), VYX_ERR_PEERCLOSED);
  // A peer that closes with bytes of ours unread resets the connection: the
  // receive fails.
  CSDKWindowsSocket reset;
  reset.Connect(inet_addr("127.0.0.1"), PortOf(listener.GetSocketHandle()));
  CSDKWindowsSocket resetting;
  resetting.SetSocketHandle(listener.Accept());
  reset.SendString("unread");
  // The bytes must have arrived before the close. Closed too early, the socket would have nothing
  // unread and the end would look orderly, giving VYX_ERR_PEERCLOSED instead. FIONREAD reports the
  // waiting bytes without taking them.
  ULONG pending = 0;
  while (pending == 0) ASSERT_EQ(ioctlsocket(resetting.GetSocketHandle(), FIONREAD, &pending), 0);
  resetting.Close();
  EXPECT_EQ(ThrownCode([&] { reset.Recv(&byte, 1, 0); }), VYX_ERR_RECV);
}

TEST_F(TcpStream, AStreamWithoutASocketFails) {
  CSDKWindowsSocket none;
  char byte = 0;
  EXPECT_EQ(ThrownCode([&] { none.Send(&byte, 1); }), VYX_ERR_NOSOCKET);
  EXPECT_EQ(ThrownCode([&] { none.Recv(&byte, 1, 0); }), VYX_ERR_NOSOCKET);
  // Asked with and without a time-out, because a wait for data must not hide the missing socket
  // behind VYX_ERR_RECVTIMEOUT.
  EXPECT_EQ(ThrownCode([&] { none.Recv(&byte, 1, 5); }), VYX_ERR_NOSOCKET);
  EXPECT_EQ(ThrownCode([&] { none.Accept(); }), VYX_ERR_ACCEPT);
  EXPECT_EQ(ThrownCode([&] { none.ConnectChannel(); }), VYX_ERR_SOFTWARE);
  none.SetSocketHandle(SDK_NO_SOCKET);
  EXPECT_EQ(none.GetSocketHandle(), SDK_NO_SOCKET);
  // Closing without a socket is no error, which lets TearDown close all three sockets whatever the
  // test did with them.
  EXPECT_EQ(none.Close(), 0);
}

TEST_F(TcpStream, ConnectingAndListeningFailWithTheirCodes) {
  listener.Listen(0);
  const uint16_t port = PortOf(listener.GetSocketHandle());
  CSDKWindowsSocket second;
  EXPECT_EQ(ThrownCode([&] { second.Listen(port); }), VYX_ERR_BIND);
  // A failed Listen or Connect leaves the object without a socket rather than with a half-made
  // one, so it can be tried again, as both are below.
  EXPECT_EQ(second.GetSocketHandle(), SDK_NO_SOCKET);
  listener.Close();
  EXPECT_EQ(ThrownCode([&] { client.Connect(inet_addr("127.0.0.1"), port); }), VYX_ERR_CONNECT);
  EXPECT_EQ(client.GetSocketHandle(), SDK_NO_SOCKET);
  // Without Windows Sockets started no socket can be made.
  ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(ThrownCode([&] { client.Connect(inet_addr("127.0.0.1"), port); }), VYX_ERR_SOCKET);
  EXPECT_EQ(ThrownCode([&] { second.Listen(0); }), VYX_ERR_SOCKET);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
}

TEST_F(TcpStream, APacketArrivesWholeThroughASocketThatTakesLittleASend) {
  ConnectBoth();
  // No send takes more than 1000 bytes, so the page of 4,194,304 bytes needs at least 4195 of
  // them. A sender that took a short count for the whole would lose the rest.
  vyxws::setMaxSendSize(1000);
  std::vector<uint8_t> page(4 << 20);
  // The fixed seed gives the same page on each run, and random bytes make a piece that is
  // repeated, dropped or moved show up in the comparison.
  std::mt19937 random(4);
  for (auto& b : page) b = static_cast<uint8_t>(random());
  int32_t sent = 1;
  // The page may not fit into the socket buffers, so the sender can block until the server reads.
  // On one thread neither would get on.
  std::thread sending([&] {
    sent = ThrownCode([&] { client.SendData(page.data(), static_cast<uint32_t>(page.size()), EPacketTypeData, 0); });
  });
  CSocketPacketData received;
  server.RecvPacketWithHeader(received, 0);
  sending.join();
  EXPECT_EQ(sent, 0);
  ASSERT_EQ(received.GetLength(), page.size());
  EXPECT_TRUE(std::equal(page.begin(), page.end(), received.GetData()));
}

TEST_F(TcpStream, ExecPacketsTravelAtBothLevels) {
  ConnectBoth();
  std::vector<uint8_t> data(262144, 0);
  // One byte in 13 is written and the rest stay zero, so the data compress well and level 1 has
  // something to gain.
  for (size_t i = 0; i < data.size(); i += 13) data[i] = static_cast<uint8_t>(i >> 4);
  const uint8_t command[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x04, 0, 0};
  std::thread sending([&] {
    for (uint32_t level : {0u, 1u}) {
      CSocketPacketExec exec;
      exec.Set(command, 10, data.data(), static_cast<uint32_t>(data.size()), 0x10);
      client.SendPacketWithHeader(&exec, EPacketTypeExec, level);
    }
  });
  for (int i = 0; i < 2; ++i) {
    CSocketPacketHeader header;
    // The header is read at level 0 whatever the body's level is, since it is the header that
    // tells the level the body must be read with.
    server.RecvPacket(header, 0, 10);
    EXPECT_EQ(header.GetType(), EPacketTypeExec);
    EXPECT_EQ(header.GetLevel(), static_cast<uint32_t>(i));
    CSocketPacketExec exec;
    server.RecvPacket(exec, header.GetLevel(), 0);
    EXPECT_EQ(exec.GetCommandLength(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(exec.Command().GetData(), exec.Command().GetData() + 10),
              std::vector<uint8_t>(command, command + 10));
    ASSERT_EQ(exec.Data().GetLength(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), exec.Data().GetData()));
    EXPECT_EQ(exec.GetFlags(), 0x10);
    // At level 1 the body must come to less than 262144 / 4 = 65536 bytes, which shows that it was
    // really packed and not just marked so.
    if (i == 1) {
      EXPECT_LT(header.GetBodySize(), data.size() / 4);
    }
  }
  sending.join();
}

TEST_F(TcpStream, AnAnnouncedLengthAboveTheLimitFailsTheReceive) {
  ConnectBoth();
  // The first four bytes, low byte first, announce 0x10000001, or 268,435,457 bytes. The
  // connection stays open and no time-out is set, so the failure comes from the length itself and
  // not from the missing bytes.
  const uint8_t bad[] = {0x01, 0x00, 0x00, 0x10, 'x', 'y', 'z'};
  client.Send(bad, sizeof bad);
  CSocketPacketData data;
  EXPECT_EQ(ThrownCode([&] { server.RecvPacket(data, 0, 0); }), VYX_ERR_RECV);
  // A sound item does not help any more: after a refused length the reader no longer knows where
  // an item begins, so the stream stays failed until a new connection is made.
  client.SendString("later");
  EXPECT_EQ(ThrownCode([&] { server.RecvPacket(data, 0, 0); }), VYX_ERR_RECV);
  // A new connection reads again.
  client.Close();
  server.Close();
  ConnectBoth();
  client.SendString("fresh");
  server.RecvPacket(data, 0, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data.GetData()), "fresh");
}

TEST_F(TcpStream, AnItemCutShortByTheCloseFailsTheReceive) {
  ConnectBoth();
  // Announces 100 bytes and brings two. A close inside an item counts as a failed receive, unlike
  // the close between items that gives VYX_ERR_PEERCLOSED.
  const uint8_t cut[] = {100, 0, 0, 0, 'a', 'b'};
  client.Send(cut, sizeof cut);
  client.Close();
  CSocketPacketData data;
  EXPECT_EQ(ThrownCode([&] { server.RecvPacket(data, 0, 0); }), VYX_ERR_RECV);
}

TEST_F(TcpStream, SendingToAClosedConnectionFails) {
  ConnectBoth();
  server.Close();
  std::vector<uint8_t> chunk(65536, 1);
  int32_t code = 0;
  // The first sends may succeed, as the system takes bytes before it learns that the peer is gone.
  // The loop goes on until one fails, at most 100 times.
  for (int i = 0; i < 100 && code == 0; ++i)
    code = ThrownCode([&] { client.Send(chunk.data(), static_cast<uint32_t>(chunk.size())); });
  EXPECT_EQ(code, VYX_ERR_SEND);
}

TEST_F(TcpStream, TracesItsStepsInTheNetworkCategory) {
  ConnectBoth();
  UseOwnRoot();
  // Each step below is there to bring out certain trace lines; the codes thrown are of no
  // interest, and ThrownCode only keeps the exceptions from ending the run.
  const std::string trace = TraceOf([&] {
    int32_t served = 1;
    std::string names;
    std::thread serving([&] { ServeHandshake(served, names); });
    client.DoClientHandshake("Front", "bob");
    serving.join();
    char byte;
    ThrownCode([&] { client.Recv(&byte, 1, 2); });
    CSDKWindowsSocket none;
    ThrownCode([&] { none.Send(&byte, 1); });
    ThrownCode([&] { none.Recv(&byte, 1, 0); });
    server.Close();
    ThrownCode([&] { client.Recv(&byte, 1, 0); });
    // Read while the listener is open, since the last step needs the port after the listener has
    // closed.
    const uint16_t port = PortOf(listener.GetSocketHandle());
    CSDKWindowsSocket other;
    other.Connect(inet_addr("127.0.0.1"), port);
    CSDKWindowsSocket accepted;
    accepted.SetSocketHandle(listener.Accept());
    other.SendString("unread");
    ULONG pending = 0;
    while (pending == 0) ioctlsocket(accepted.GetSocketHandle(), FIONREAD, &pending);
    accepted.Close();
    ThrownCode([&] { other.Recv(&byte, 1, 0); });
    std::vector<uint8_t> chunk(65536);
    for (int i = 0; i < 100 && ThrownCode([&] { other.SendBuffer(chunk.data(), 65536); }) == 0; ++i) {
    }
    listener.Close();
    ThrownCode([&] { other.Connect(inet_addr("127.0.0.1"), port); });
  });
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) lines.push_back("DoClientHandshake " + std::to_string(i));
  lines.push_back("DoClientHandshake exit.");
  // Steps 3 and 8 are not looked for in this exchange, in which both ends succeed.
  for (int i = 1; i <= 9; ++i)
    if (i != 3 && i != 8) lines.push_back("DoServerHandshake " + std::to_string(i));
  for (const char* text : {"DoServerHandshake exit", "Enter Send Packet", "Exit Send Packet", "Enter Send",
                           "Exit Send 27 bytes sent", "Enter RecvSpecificSize", "Exit RecvSpecificSize",
                           "Enter Recv, timeout = 0 seconds", "Enter Recv, timeout = 2 seconds", "Exit Recv got 4 bytes",
                           "Recv small wait", "Recv large wait", "Exit Recv timeout", "Exit Send bad socket",
                           "Exit Recv bad socket", "Exit Recv socket closed", "Enter Connect.", "Connected!",
                           "Exit Send failed", "Exit Send Packet error", "Error, couldn't connect.",
                           "Exit Recv failed"})
    lines.push_back(text);
  // The line end is part of the search, so "DoClientHandshake 1" is not found inside
  // "DoClientHandshake 12". The order of the lines is not checked.
  for (const std::string& line : lines)
    EXPECT_NE(trace.find(":NETWORK   " + line + "\r\n"), std::string::npos) << line;
}

}  // namespace
