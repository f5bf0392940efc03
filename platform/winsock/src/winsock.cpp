// The Windows Sockets calls over the POSIX side (posix.h).
#include "winsock/winsock2.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "posix.h"
#include "win32/errors.h"

// Checks the arguments of the Windows Sockets calls, passes the work to the wsposix functions, and
// turns a failure there into SOCKET_ERROR, INVALID_SOCKET or null with the Windows number as the
// last error. A call that takes a SOCKET goes through Started and then Descriptor, so a missing
// start-up is reported before a bad handle. WSAStartup and WSACleanup move the process-wide count
// that Started reads. Two more process-wide atomics, set through the vyxws functions at the end,
// shorten sends and narrow binds. Addresses and ports stay in network byte order from the caller's
// record to wsposix and back.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "network byte order is the reverse of this machine's");

namespace {

// Start-ups not yet ended by a WSACleanup; it does not go below zero.
std::atomic<int> g_startups{0};
// The most bytes one send passes on; 0 means no limit.
std::atomic<uint32_t> g_maxSend{0};
std::atomic<bool> g_loopbackOnly{false};

// Sets the last error and answers SOCKET_ERROR, so a call can fail in one return statement. Calls
// that answer a SOCKET or a pointer use the comma operator to drop this result and give
// INVALID_SOCKET or nullptr instead.
int Failed(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// False (with WSANOTINITIALISED) before WSAStartup.
bool Started() {
  if (g_startups.load() > 0) return true;
  SetLastError(WSANOTINITIALISED);
  return false;
}

// The descriptor of a SOCKET; false (with WSAENOTSOCK) for a value that can
// be none.
bool Descriptor(SOCKET s, int& fd) {
  // Only the range is checked here, which also turns away INVALID_SOCKET before the cast could
  // make it a negative descriptor. Whether the descriptor is a socket at all is left to the
  // wsposix call.
  if (s > static_cast<SOCKET>(INT_MAX)) {
    SetLastError(WSAENOTSOCK);
    return false;
  }
  fd = static_cast<int>(s);
  return true;
}

// The address and port of an IPv4 address record.
bool ReadAddress(const sockaddr* name, int length, uint32_t& address, uint16_t& port) {
  // The length is tested before the record is read, so a short buffer is never looked into. On
  // failure address and port stay unset, and callers must return without using them.
  if (!name || length < static_cast<int>(sizeof(sockaddr_in))) {
    SetLastError(WSAEFAULT);
    return false;
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(name);
  if (in->sin_family != AF_INET) {
    SetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  address = in->sin_addr.s_addr;
  port = in->sin_port;
  return true;
}

// Fills an IPv4 address record when the caller gave room for one.
int WriteAddress(sockaddr* name, int* length, uint32_t address, uint16_t port) {
  // No record wanted counts as success, which accept relies on. EndName has to refuse null itself
  // for that reason.
  if (!name) return 0;
  if (!length || *length < static_cast<int>(sizeof(sockaddr_in))) return Failed(WSAEFAULT);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = port;
  in.sin_addr.s_addr = address;
  // The record is built in a local and copied whole, so the caller's buffer needs no alignment and
  // its padding bytes come out zero.
  std::memcpy(name, &in, sizeof in);
  *length = sizeof in;
  return 0;
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // Failures here are the return value itself and leave the last error alone; they are not
  // counted, so they need no WSACleanup.
  if (!data) return WSAEFAULT;
  const BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
  if (major < 1) return WSAVERNOTSUPPORTED;
  // The major version is the low byte. Requests of 2.2 and above are answered with 2.2 and lower
  // ones with what was asked: 3.0 gives 0x0202, 1.1 stays 0x0101.
  const WORD answered = (major > 2 || (major == 2 && minor >= 2)) ? MAKEWORD(2, 2) : versionRequested;
  std::memset(data, 0, sizeof *data);
  data->wVersion = answered;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSACleanup() {
  // Lowers the count only while it is above zero, even with several threads ending at once. A
  // failed exchange reloads count and the loop tests it again; a successful one leaves the old
  // value in it, so a count of 2 is stored as 1 while count stays 2 and the call answers 0.
  int count = g_startups.load();
  while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return Failed(WSANOTINITIALISED);
  return 0;
}

// The socket error and the general last error are one slot, so another call that sets the last
// error overwrites it. Read it right after the failure.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET socket(int family, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  // Family, type and protocol are tested in this order, so the first unsupported one decides the
  // error number. Protocol 0 stands for the default, which is TCP for a stream.
  if (family != AF_INET) return Failed(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM) return Failed(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
  if (protocol != 0 && protocol != IPPROTO_TCP) return Failed(WSAEPROTONOSUPPORT), INVALID_SOCKET;
  int error = 0;
  const int fd = wsposix::OpenStream(error);
  if (fd < 0) return Failed(error), INVALID_SOCKET;
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  return wsposix::CloseSocket(fd, error) != 0 ? Failed(error) : 0;
}

int shutdown(SOCKET s, int how) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  if (how < SD_RECEIVE || how > SD_BOTH) return Failed(WSAEINVAL);
  return wsposix::Shutdown(fd, how, error) != 0 ? Failed(error) : 0;
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
  int fd, error = 0;
  uint32_t address;
  uint16_t port;
  if (!Started() || !Descriptor(s, fd) || !ReadAddress(name, nameLength, address, port)) return SOCKET_ERROR;
  // Only the any address is replaced; a specific address is bound as given. The switch is read at
  // this moment, so it must be set before the bind.
  if (address == htonl(INADDR_ANY) && g_loopbackOnly.load()) address = htonl(INADDR_LOOPBACK);
  return wsposix::Bind(fd, address, port, error) != 0 ? Failed(error) : 0;
}

int listen(SOCKET s, int backlog) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  return wsposix::Listen(fd, backlog, error) != 0 ? Failed(error) : 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return INVALID_SOCKET;
  // Tested before the accept: a connection taken first and then refused for a short record would
  // leave the caller without its descriptor. It also means that WriteAddress below cannot fail, so
  // its result is not looked at.
  if (address && (!addressLength || *addressLength < static_cast<int>(sizeof(sockaddr_in))))
    return Failed(WSAEFAULT), INVALID_SOCKET;
  uint32_t peer = 0;
  uint16_t port = 0;
  const int accepted = wsposix::Accept(fd, &peer, &port, error);
  if (accepted < 0) return Failed(error), INVALID_SOCKET;
  WriteAddress(address, addressLength, peer, port);
  return static_cast<SOCKET>(accepted);
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
  int fd, error = 0;
  uint32_t address;
  uint16_t port;
  if (!Started() || !Descriptor(s, fd) || !ReadAddress(name, nameLength, address, port)) return SOCKET_ERROR;
  return wsposix::Connect(fd, address, port, error) != 0 ? Failed(error) : 0;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  if (length < 0 || (!buffer && length > 0)) return Failed(WSAEFAULT);
  size_t count = static_cast<size_t>(length);
  const uint32_t most = g_maxSend.load();
  // With a limit of 1000, a send of 5000 passes on and answers 1000, and one of 300 is untouched.
  // Callers have to send the rest themselves, as after any short send.
  if (most != 0 && count > most) count = most;
  const long sent = wsposix::Send(fd, buffer, count, flags, error);
  return sent < 0 ? Failed(error) : static_cast<int>(sent);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  if (length < 0 || (!buffer && length > 0)) return Failed(WSAEFAULT);
  const long got = wsposix::Recv(fd, buffer, static_cast<size_t>(length), flags, error);
  // 0 is no failure: for a stream it tells that the peer has ended its sending.
  return got < 0 ? Failed(error) : static_cast<int>(got);
}

int ioctlsocket(SOCKET s, LONG command, ULONG* argument) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  if (!argument) return Failed(WSAEFAULT);
  if (command == FIONREAD) {
    // The count goes through a local, so the caller's argument is unchanged when the query fails.
    const int pending = wsposix::PendingBytes(fd, error);
    if (pending < 0) return Failed(error);
    *argument = static_cast<ULONG>(pending);
    return 0;
  }
  if (command == FIONBIO) return wsposix::SetNonBlocking(fd, *argument != 0, error) != 0 ? Failed(error) : 0;
  return Failed(WSAEINVAL);
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  // Windows takes a BOOL or DWORD; a single byte counts too, as it does there.
  if (!value || length < 1) return Failed(WSAEFAULT);
  int number = 0;
  // From four bytes on, the first four are the value; with one to three, only the first byte
  // counts. It is read as unsigned, so 0xFF becomes 255 and not -1.
  if (length >= static_cast<int>(sizeof number))
    std::memcpy(&number, value, sizeof number);
  else
    number = static_cast<unsigned char>(value[0]);
  return wsposix::SetOption(fd, level, name, number, error) != 0 ? Failed(error) : 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  int fd, error = 0, number = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  if (!value || !length || *length < static_cast<int>(sizeof number)) return Failed(WSAEFAULT);
  if (wsposix::GetOption(fd, level, name, number, error) != 0) return Failed(error);
  std::memcpy(value, &number, sizeof number);
  *length = sizeof number;
  return 0;
}

namespace {

int EndName(SOCKET s, sockaddr* name, int* nameLength, bool peer) {
  int fd, error = 0;
  if (!Started() || !Descriptor(s, fd)) return SOCKET_ERROR;
  // Unlike in accept, the record is the whole purpose of the call, so null is an error here.
  if (!name) return Failed(WSAEFAULT);
  uint32_t address = 0;
  uint16_t port = 0;
  if (wsposix::LocalName(fd, peer, &address, &port, error) != 0) return Failed(error);
  return WriteAddress(name, nameLength, address, port);
}

}  // namespace

int getsockname(SOCKET s, sockaddr* name, int* nameLength) { return EndName(s, name, nameLength, false); }
int getpeername(SOCKET s, sockaddr* name, int* nameLength) { return EndName(s, name, nameLength, true); }

int WSAPoll(LPWSAPOLLFD fds, ULONG count, int timeout) {
  if (!Started()) return SOCKET_ERROR;
  if (!fds || count == 0) return Failed(WSAEINVAL);
  std::vector<wsposix::PollEntry> entries(count);
  for (ULONG i = 0; i < count; ++i) {
    // A value that can be no descriptor is polled as -1, which poll skips;
    // it is then answered POLLNVAL, as Windows answers a handle that is no
    // socket.
    const int fd = fds[i].fd > static_cast<SOCKET>(INT_MAX) ? -1 : static_cast<int>(fds[i].fd);
    entries[i] = wsposix::PollEntry{fd, fds[i].events, 0};
  }
  int error = 0;
  int ready = wsposix::Poll(entries.data(), entries.size(), timeout, error);
  if (ready < 0) return Failed(error);
  for (ULONG i = 0; i < count; ++i) {
    // Written for every entry, so flags left from an earlier poll do not survive.
    fds[i].revents = entries[i].revents;
    if (entries[i].fd < 0) {
      fds[i].revents = POLLNVAL;
      // Poll leaves entries of -1 out of its count, so they are added here. One ready socket and
      // one bad handle make 1 from Poll and 2 as the answer.
      ++ready;
    }
  }
  return ready;
}

ULONG inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  return wsposix::TextToAddress(text);
}

char* inet_ntoa(in_addr address) {
  // Sixteen bytes hold the longest text, 15 characters and the zero. The next call on the same
  // thread overwrites it, so two results cannot be used in one expression.
  thread_local char text[16];
  const uint32_t host = ntohl(address.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
  return text;
}

hostent* gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  if (!name) return Failed(WSAEFAULT), nullptr;
  // One answer per thread, as Windows keeps it.
  struct Answer {
    std::string name;
    std::vector<uint32_t> addresses;
    std::vector<char*> list;
    char* aliases[1] = {nullptr};
    hostent entry{};
  };
  thread_local Answer answer;
  int error = 0;
  // Resolved into locals first, so a failed lookup leaves the thread's previous answer whole. A
  // successful one replaces it and ends the use of pointers taken from it.
  std::string canonical;
  std::vector<uint32_t> addresses;
  if (!wsposix::Resolve(name, canonical, addresses, error)) return Failed(error), nullptr;
  answer.name = canonical;
  answer.addresses = addresses;
  answer.list.clear();
  // The list points into answer.addresses, so that vector must be filled and left alone before the
  // pointers are taken; growing it afterwards would leave them dangling.
  for (uint32_t& address : answer.addresses) answer.list.push_back(reinterpret_cast<char*>(&address));
  answer.list.push_back(nullptr);
  answer.entry.h_name = answer.name.data();
  answer.entry.h_aliases = answer.aliases;
  answer.entry.h_addrtype = AF_INET;
  answer.entry.h_length = 4;
  answer.entry.h_addr_list = answer.list.data();
  return &answer.entry;
}

int gethostname(char* name, int length) {
  if (!Started()) return SOCKET_ERROR;
  if (!name || length <= 0) return Failed(WSAEFAULT);
  int error = 0;
  return wsposix::HostName(name, static_cast<size_t>(length), error) != 0 ? Failed(error) : 0;
}

// The byte swap is its own inverse, so both directions share it: 0x1234 becomes 0x3412 and back.
// This holds only on a little-endian machine, which the assertion at the top ensures.
USHORT htons(USHORT value) { return __builtin_bswap16(value); }
USHORT ntohs(USHORT value) { return __builtin_bswap16(value); }
ULONG htonl(ULONG value) { return __builtin_bswap32(value); }
ULONG ntohl(ULONG value) { return __builtin_bswap32(value); }

namespace vyxws {

// Takes effect from the next send, for all sockets of the process; 0 lifts the limit.
void setMaxSendSize(uint32_t bytes) { g_maxSend = bytes; }
void setLoopbackOnly(bool on) { g_loopbackOnly = on; }
int startupCount() { return g_startups.load(); }

}  // namespace vyxws
