// The Windows Sockets stand-in over loopback connections: start-up counting,
// a connection made and used from both ends, the options and controls the
// system sets, the Windows error numbers of the failures, the address texts
// and the name lookup, and the short-send test switch.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "winsock/winsock2.h"

namespace {

// Runs the socket calls against real loopback connections inside one process. The Sockets fixture
// starts the library before each test and afterwards resets the switches, closes the sockets
// handed to Keep and ends the start-up. Listener and Pair build the connections most of its tests
// begin with, and AwaitReadable polls so that a test does not read before the data has arrived.
// The WinsockStartup tests do their own starting, since they check the count itself, and the
// address conversions run with no fixture because they need no start-up. A test that closes a kept
// socket early must also take it out of open_.
class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    // The switches belong to the process, not to a socket, so they are put back here or the next
    // test would inherit them.
    vyxws::setMaxSendSize(0);
    vyxws::setLoopbackOnly(false);
    // The sockets are closed before WSACleanup, because closesocket fails once the count is back
    // at zero and the descriptors would stay open.
    for (SOCKET s : open_) closesocket(s);
    EXPECT_EQ(WSACleanup(), 0);
    // Every start-up of the test is ended, so that a later test of the
    // process (the start-up tests count from none) finds none; a test that
    // leaves one fails here, not in its neighbour.
    EXPECT_EQ(vyxws::startupCount(), 0) << "the test left the sockets started";
  }
  // Answers its argument, so it can wrap the call that makes the socket. INVALID_SOCKET is passed
  // through but not noted, which leaves nothing false to close.
  SOCKET Keep(SOCKET s) {
    if (s != INVALID_SOCKET) open_.push_back(s);
    return s;
  }
  static sockaddr_in Loopback(USHORT port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(port);
    return in;
  }
  // A listening socket on 127.0.0.1 at a port the system chose.
  SOCKET Listener(USHORT& port) {
    const SOCKET s = Keep(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // The checks here are EXPECT ones because ASSERT can only be used in a function that returns
    // void.
    EXPECT_NE(s, INVALID_SOCKET);
    // Port 0 lets the system pick a free port, so tests do not collide with other programs;
    // getsockname below then tells which one it was.
    const sockaddr_in in = Loopback(0);
    EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&in), sizeof in), 0);
    EXPECT_EQ(listen(s, 5), 0);
    sockaddr_in bound{};
    int length = sizeof bound;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    port = ntohs(bound.sin_port);
    return s;
  }
  // Both ends of one connection.
  void Pair(SOCKET& client, SOCKET& server) {
    USHORT port = 0;
    const SOCKET listener = Listener(port);
    client = Keep(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in to = Loopback(port);
    // Connecting before accepting works on a single thread: the system completes the connection
    // into the listener's backlog, and accept then picks it up.
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    sockaddr_in peer{};
    int length = sizeof peer;
    server = Keep(accept(listener, reinterpret_cast<sockaddr*>(&peer), &length));
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(length, static_cast<int>(sizeof peer));
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  // Waits until the socket has something to read (or its peer closed).
  static void AwaitReadable(SOCKET s) {
    WSAPOLLFD entry{s, POLLRDNORM, 0};
    // The ten seconds are only a limit for a broken connection; the poll returns as soon as data
    // is there.
    ASSERT_EQ(WSAPoll(&entry, 1, 10000), 1);
  }
  std::vector<SOCKET> open_;
};

// The start-up tests count from none; one that stops early (a failed
// assertion) still ends the start-ups it made, so that its neighbours start
// from none too.
class WinsockStartup : public ::testing::Test {
 protected:
  void TearDown() override {
    while (vyxws::startupCount() > 0) WSACleanup();
  }
};

// Without a start-up, calls fail with WSANOTINITIALISED, and so does a WSACleanup with nothing to
// end. After two start-ups and one cleanup the count is 1 and sockets still work.
TEST_F(WinsockStartup, IsCountedAndRequiredByEveryCall) {
  ASSERT_EQ(vyxws::startupCount(), 0);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(gethostbyname("localhost"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  EXPECT_EQ(data.wHighVersion, 0x0202);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(vyxws::startupCount(), 2);
  EXPECT_EQ(WSACleanup(), 0);
  // Still started once: a socket can be made.
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(vyxws::startupCount(), 0);
}

// Versions up to 2.2 are echoed, higher ones are answered with 2.2, and major version 0 is
// refused.
TEST_F(WinsockStartup, AnswersTheVersionItCanGive) {
  struct Case {
    WORD asked;
    int result;
    WORD answered;
  } const cases[] = {
      {MAKEWORD(2, 2), 0, 0x0202}, {MAKEWORD(1, 1), 0, 0x0101}, {MAKEWORD(3, 0), 0, 0x0202},
      {MAKEWORD(2, 9), 0, 0x0202}, {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(c.asked, &data), c.result) << std::hex << c.asked;
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, c.answered) << std::hex << c.asked;
      // Only a successful start-up is ended, since a refused one was not counted; the count of 0
      // at the end proves both.
      EXPECT_EQ(WSACleanup(), 0);
    }
  }
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
  EXPECT_EQ(vyxws::startupCount(), 0);
}

TEST_F(Sockets, CarryBytesBothWaysAndCountWhatIsPending) {
  SOCKET client, server;
  Pair(client, server);
  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  // A send returns before the peer necessarily has the bytes, so the pending count is only asked
  // for once the server side is readable.
  AwaitReadable(server);
  ULONG pending = 0;
  // Loopback delivers the five bytes as one: they are pending together.
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 5u);
  char buffer[16] = {};
  // Three of the five bytes are taken, and the two left must show up in the next FIONREAD and the
  // next recv.
  ASSERT_EQ(recv(server, buffer, 3, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 2u);
  ASSERT_EQ(recv(server, buffer, sizeof buffer, 0), 2);
  EXPECT_EQ(std::string(buffer, 2), "lo");

  ASSERT_EQ(send(server, "back", 4, 0), 4);
  AwaitReadable(client);
  // MSG_PEEK leaves the bytes in place, so the recv after it gets the same four again.
  ASSERT_EQ(recv(client, buffer, sizeof buffer, MSG_PEEK), 4);
  ASSERT_EQ(recv(client, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "back");

  // The peer's end: recv answers 0 once it closed.
  ASSERT_EQ(shutdown(server, SD_SEND), 0);
  AwaitReadable(client);
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 0);
}

TEST_F(Sockets, PollWaitsForDataAndTellsATimeOut) {
  SOCKET client, server;
  Pair(client, server);
  WSAPOLLFD entry{server, POLLRDNORM, 0};
  // A time-out of 0 looks once and returns: nothing was sent, so no entry is ready and revents is
  // 0.
  EXPECT_EQ(WSAPoll(&entry, 1, 0), 0);
  EXPECT_EQ(entry.revents, 0);
  // The send comes from a second thread because the poll below waits without limit and would block
  // this one. Whichever runs first, the poll ends with the data.
  std::thread writer([&] { EXPECT_EQ(send(client, "x", 1, 0), 1); });
  EXPECT_EQ(WSAPoll(&entry, 1, -1), 1);
  // Tested as a bit, as other flags may be set beside it.
  EXPECT_TRUE(entry.revents & POLLRDNORM);
  writer.join();
  WSAPOLLFD bad{INVALID_SOCKET, POLLRDNORM, 0};
  // A handle that can be no descriptor counts as a ready entry, so the answer is 1 and not 0, even
  // with no time to wait.
  EXPECT_EQ(WSAPoll(&bad, 1, 0), 1);
  EXPECT_EQ(bad.revents, POLLNVAL);
}

TEST_F(Sockets, SetAndReadTheOptionsTheSystemUses) {
  SOCKET client, server;
  Pair(client, server);
  int value = 0, length = sizeof value;
  ASSERT_EQ(getsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_EQ(value, 0);
  const BOOL on = TRUE;
  ASSERT_EQ(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), 0);
  ASSERT_EQ(getsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
  // Any value but zero means on; the exact number is the system's affair.
  EXPECT_NE(value, 0);
  // A one-byte value counts as on Windows.
  const char off = 0;
  // Only one byte is behind this pointer, so setsockopt must not read a whole int from it.
  ASSERT_EQ(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &off, 1), 0);
  ASSERT_EQ(getsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(setsockopt(client, IPPROTO_TCP, 0x77, reinterpret_cast<const char*>(&on), sizeof on), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  // FIONBIO: a receive without data then fails at once with WSAEWOULDBLOCK.
  ULONG nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(server, FIONBIO, &nonBlocking), 0);
  char byte;
  // Nothing has been sent to the server end, so a blocking recv would hang the test here.
  EXPECT_EQ(recv(server, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ULONG unused = 0;
  EXPECT_EQ(ioctlsocket(server, 0x1234, &unused), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// The limit cuts a send of 5000 to 1000 and leaves one of 300 alone; with the limit lifted, 5000
// go out whole. Together that is 1000 + 300 + 5000 = 6300 bytes for the other end.
TEST_F(Sockets, ATestSwitchShortensEverySend) {
  SOCKET client, server;
  Pair(client, server);
  const std::string data(5000, 'd');
  vyxws::setMaxSendSize(1000);
  EXPECT_EQ(send(client, data.data(), 5000, 0), 1000);
  EXPECT_EQ(send(client, data.data(), 300, 0), 300);
  vyxws::setMaxSendSize(0);
  // Nobody reads until all sends are done, so the 6300 bytes must fit the connection's buffers;
  // more data could block this thread for good.
  EXPECT_EQ(send(client, data.data(), 5000, 0), 5000);
  std::string got;
  char buffer[4096];
  // A stream keeps no message borders, so one recv may bring any part of the data. The loop
  // collects until the total is reached, and the assertion stops it on a close or an error.
  while (got.size() < 6300) {
    const int n = recv(server, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got.append(buffer, n);
  }
  EXPECT_EQ(got, std::string(6300, 'd'));
}

TEST_F(Sockets, FailuresGiveTheWindowsErrorNumbers) {
  // The family is valid here, so the type is what fails; the next call fails on its family before
  // the type is looked at.
  EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  EXPECT_EQ(socket(23, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

  // A port nobody listens on any more refuses the connection.
  USHORT port = 0;
  const SOCKET listener = Listener(port);
  closesocket(listener);
  // The listener was the only kept socket. Without this, TearDown would close its number again,
  // which by then may belong to a newer socket.
  open_.clear();
  const SOCKET s = Keep(socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in to = Loopback(port);
  EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

  // A second bind of one address.
  USHORT used = 0;
  // This listener stays open until TearDown, so its port is still taken when the second bind
  // comes.
  Listener(used);
  const SOCKET other = Keep(socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in same = Loopback(used);
  EXPECT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&same), sizeof same), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

  char byte = 0;
  // INVALID_SOCKET is beyond the range of a descriptor, so these calls fail before they reach the
  // system.
  EXPECT_EQ(recv(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(send(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // The socket is good here, so the missing address record is what gives WSAEFAULT.
  EXPECT_EQ(bind(other, nullptr, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(Sockets, CloseSocketLeavesAHandleThatIsNoSocketOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(closesocket(static_cast<SOCKET>(fds[1])), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // The write succeeds only if closesocket left the pipe's end open, which is the point of the
  // test.
  EXPECT_EQ(write(fds[1], "x", 1), 1);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Sockets, SendingToAClosedPeerFailsInsteadOfEndingTheProcess) {
  SOCKET client, server;
  Pair(client, server);
  closesocket(server);
  // The test has closed this one itself, so it is taken out to keep TearDown from closing the same
  // number twice.
  open_.erase(std::find(open_.begin(), open_.end(), server));
  // The first send may still be taken; a later one fails with the reset.
  const std::string data(65536, 'x');
  int result = 0;
  // How many sends succeed before the reset arrives depends on timing, so the loop goes on until
  // one fails; the bound of 100 keeps it from running forever. Reaching the line after it also
  // shows that no SIGPIPE ended the process.
  for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) result = send(client, data.data(), 65536, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(Sockets, LoopbackOnlyBindsTheAnyAddressToLoopback) {
  // Set before the bind, since the switch is read there; TearDown clears it.
  vyxws::setLoopbackOnly(true);
  const SOCKET s = Keep(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  sockaddr_in bound{};
  int length = sizeof bound;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // Port 0 was asked for, so a port other than 0 shows that the system chose one. Comparing with
  // zero needs no byte swap.
  EXPECT_NE(bound.sin_port, 0);
}

TEST(WinsockAddresses, TextsAndAddressesConvertBothWays) {
  struct Case {
    const char* text;
    ULONG host;  // host byte order; INADDR_NONE for no address
    const char* dotted;
  } const cases[] = {
      {"127.0.0.1", 0x7F000001u, "127.0.0.1"},
      {"10.1.2.3", 0x0A010203u, "10.1.2.3"},
      {"0.0.0.0", 0, "0.0.0.0"},
      {"1.2.3", 0x01020003u, "1.2.0.3"},
      {"0x7f.1", 0x7F000001u, "127.0.0.1"},
      {"010.0.0.1", 0x08000001u, "8.0.0.1"},
      {"255.255.255.255", INADDR_NONE, "255.255.255.255"},
      {"256.1.1.1", INADDR_NONE, nullptr},
      {"abc", INADDR_NONE, nullptr},
      {"", INADDR_NONE, nullptr},
      {"1.2.3.4.5", INADDR_NONE, nullptr},
  };
  for (const Case& c : cases) {
    const ULONG address = inet_addr(c.text);
    // INADDR_NONE has all bits set, so swapping its bytes does not change it and the failure cases
    // fit the same comparison.
    EXPECT_EQ(ntohl(address), c.host) << c.text;
    if (c.dotted) {
      in_addr in{address};
      EXPECT_STREQ(inet_ntoa(in), c.dotted) << c.text;
    }
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
}

TEST_F(Sockets, HostNamesResolveToIPv4Addresses) {
  for (const char* name : {"localhost", "127.0.0.1"}) {
    const hostent* host = gethostbyname(name);
    ASSERT_NE(host, nullptr) << name;
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    bool loopback = false;
    // The resolver may give several addresses, so the test looks for loopback among them and not
    // at a fixed place. The list ends with a null pointer.
    for (char** a = host->h_addr_list; *a; ++a) {
      ULONG address;
      // Each entry points to four raw bytes in network order, not to a text, so they are copied
      // out before the comparison.
      std::memcpy(&address, *a, 4);
      loopback = loopback || address == htonl(INADDR_LOOPBACK);
    }
    EXPECT_TRUE(loopback) << name;
    ASSERT_NE(host->h_aliases, nullptr);
  }
  char name[256];
  EXPECT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  // One byte has room for the ending zero only, and the name was just seen to have at least one
  // character.
  EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

}  // namespace
