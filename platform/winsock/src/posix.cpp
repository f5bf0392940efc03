// vyx-unity: alone (the POSIX socket headers, which cannot meet the stand-in's own header)
// The POSIX side of the Windows Sockets stand-in.
#include "posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace wsposix {
namespace {

// Windows values of the flags and options the stand-in translates.
constexpr int kWinMsgOob = 0x1, kWinMsgPeek = 0x2, kWinMsgWaitAll = 0x8;
// These must agree with winsock2.h, which cannot be included beside the POSIX headers. The kWin
// prefix keeps them apart from the system's macros, whose values may differ.
constexpr int kWinSolSocket = 0xFFFF, kWinIpprotoTcp = 6;
constexpr int kWinReuseAddr = 0x0004, kWinKeepAlive = 0x0008, kWinSndBuf = 0x1001, kWinRcvBuf = 0x1002,
              kWinSoError = 0x1007, kWinTcpNoDelay = 0x0001;
// The POLLIN of winsock2.h is kWinPollRdNorm and kWinPollRdBand together, 0x0300, so both bits
// need a partner in the tables below.
constexpr short kWinPollErr = 0x0001, kWinPollHup = 0x0002, kWinPollNval = 0x0004, kWinPollWrNorm = 0x0010,
                kWinPollRdNorm = 0x0100, kWinPollRdBand = 0x0200;

// Reads errno, so call it straight after the failed call, before anything else can change it. It
// returns -1 so that callers can use it as their own result.
int Fail(int& error) {
  error = WindowsError(errno);
  return -1;
}

// Address and port are stored as given, so both must already be in network byte order.
sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = address;
  in.sin_port = port;
  return in;
}

// The bits of `value` that a table names, each turned into its partner.
struct BitPair {
  int from, to;
};
// Bits that the table does not name are dropped without an error. With the table of
// PosixPollEvents, 0x0110 gives POLLIN | POLLOUT.
int Translate(int value, std::initializer_list<BitPair> table) {
  int out = 0;
  for (const BitPair& pair : table)
    if (value & pair.from) out |= pair.to;
  return out;
}

int PosixFlags(int flags) {
  return Translate(flags, {{kWinMsgOob, MSG_OOB}, {kWinMsgPeek, MSG_PEEK}, {kWinMsgWaitAll, MSG_WAITALL}});
}

// The POSIX level and name of a Windows option; false when it is none the
// stand-in knows.
bool PosixOption(int level, int name, int& posixLevel, int& posixName) {
  // A name has a meaning only within its level: 0x0001 is the no-delay option at level 6 and
  // unknown at 0xFFFF. The outputs are complete only when the answer is true.
  if (level == kWinSolSocket) {
    posixLevel = SOL_SOCKET;
    switch (name) {
      case kWinReuseAddr: posixName = SO_REUSEADDR; return true;
      case kWinKeepAlive: posixName = SO_KEEPALIVE; return true;
      case kWinSndBuf: posixName = SO_SNDBUF; return true;
      case kWinRcvBuf: posixName = SO_RCVBUF; return true;
      case kWinSoError: posixName = SO_ERROR; return true;
      default: return false;
    }
  }
  if (level == kWinIpprotoTcp && name == kWinTcpNoDelay) {
    posixLevel = IPPROTO_TCP;
    posixName = TCP_NODELAY;
    return true;
  }
  return false;
}

// The error, hang-up and invalid bits are left out because poll reports them without being asked.
short PosixPollEvents(short events) {
  return static_cast<short>(
      Translate(events, {{kWinPollRdNorm, POLLIN}, {kWinPollRdBand, POLLPRI}, {kWinPollWrNorm, POLLOUT}}));
}

// Plain readable data gives 0x0100 alone, so a caller must test with & against its POLLIN of
// 0x0300 and not compare for equality.
short WindowsPollEvents(short revents) {
  return static_cast<short>(Translate(revents, {{POLLIN, kWinPollRdNorm},
                                                {POLLPRI, kWinPollRdBand},
                                                {POLLOUT, kWinPollWrNorm},
                                                {POLLERR, kWinPollErr},
                                                {POLLHUP, kWinPollHup},
                                                {POLLNVAL, kWinPollNval}}));
}

}  // namespace

int WindowsError(int posixError) {
  // The results are bare numbers because the header that names them cannot be included here.
  // Several errno values may share one number, so the translation cannot be reversed.
  switch (posixError) {
    case EINTR: return 10004;
    case EBADF:
    case ENOTSOCK: return 10038;  // WSAENOTSOCK: the handle is no socket
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would be a
    // duplicate.
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // Sending on a connection already known to be broken gives EPIPE, not ECONNRESET; callers see
    // the same reset for both.
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An errno without a partner becomes WSAEINVAL, and so does 0; callers must not translate a
    // success.
    default: return 10022;
  }
}

int OpenStream(int& error) {
  // SOCK_CLOEXEC sets the flag as the socket is made, so a program started by another thread at
  // that moment does not inherit it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? Fail(error) : fd;
}

int CloseSocket(int fd, int& error) {
  // A handle that is no socket (a file, the standard input) stays open, as
  // closesocket leaves any other handle alone.
  struct stat info;
  // A descriptor that is not open fails here with EBADF, which comes out as 10038, the same number
  // as for an open file below.
  if (fstat(fd, &info) != 0) return Fail(error);
  if (!S_ISSOCK(info.st_mode)) {
    error = 10038;
    return -1;
  }
  return ::close(fd) != 0 ? Fail(error) : 0;
}

int Shutdown(int fd, int how, int& error) {
  // 0 and 1 close one direction; any other value closes both.
  const int posixHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, posixHow) != 0 ? Fail(error) : 0;
}

int Bind(int fd, uint32_t address, uint16_t port, int& error) {
  const sockaddr_in in = Address(address, port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0 ? Fail(error) : 0;
}

int Listen(int fd, int backlog, int& error) { return ::listen(fd, backlog) != 0 ? Fail(error) : 0; }

// Address and port may be null when the caller does not want them; they come back in network byte
// order and are left alone on failure.
int Accept(int fd, uint32_t* address, uint16_t* port, int& error) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  int accepted;
  // An accepted socket does not inherit close-on-exec from the listener, so the flag is asked for
  // again. errno counts only after a negative result, hence the order of the loop's test.
  do accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
  while (accepted < 0 && errno == EINTR);
  if (accepted < 0) return Fail(error);
  if (address) *address = in.sin_addr.s_addr;
  if (port) *port = in.sin_port;
  return accepted;
}

int Connect(int fd, uint32_t address, uint16_t port, int& error) {
  const sockaddr_in in = Address(address, port);
  // Not repeated on EINTR, unlike accept, send and recv: an interrupted connect goes on in the
  // background, and a second one would fail with EALREADY. The caller sees 10004.
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0 ? Fail(error) : 0;
}

long Send(int fd, const void* bytes, size_t length, int flags, int& error) {
  // MSG_NOSIGNAL: a reset connection fails the call as on Windows instead of
  // raising SIGPIPE, which would end the process.
  ssize_t sent;
  do sent = ::send(fd, bytes, length, PosixFlags(flags) | MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  // A short count is passed on as it is; sending the rest is up to the caller.
  return sent < 0 ? Fail(error) : static_cast<long>(sent);
}

long Recv(int fd, void* buffer, size_t length, int flags, int& error) {
  ssize_t got;
  do got = ::recv(fd, buffer, length, PosixFlags(flags));
  while (got < 0 && errno == EINTR);
  // 0 is a result and not an error: the peer closed its side, or length was 0.
  return got < 0 ? Fail(error) : static_cast<long>(got);
}

int PendingBytes(int fd, int& error) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) != 0 ? Fail(error) : count;
}

int SetNonBlocking(int fd, bool on, int& error) {
  // The present flags are read first so that only O_NONBLOCK changes and the others stay.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(error);
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0 ? Fail(error) : 0;
}

int SetOption(int fd, int level, int name, int value, int& error) {
  int posixLevel, posixName;
  if (!PosixOption(level, name, posixLevel, posixName)) {
    error = 10042;  // WSAENOPROTOOPT
    return -1;
  }
  return ::setsockopt(fd, posixLevel, posixName, &value, sizeof value) != 0 ? Fail(error) : 0;
}

int GetOption(int fd, int level, int name, int& value, int& error) {
  int posixLevel, posixName;
  if (!PosixOption(level, name, posixLevel, posixName)) {
    error = 10042;
    return -1;
  }
  socklen_t length = sizeof value;
  if (::getsockopt(fd, posixLevel, posixName, &value, &length) != 0) return Fail(error);
  // The value of SO_ERROR is itself an errno and needs translating. 0 means no pending error and
  // must stay 0, since WindowsError would turn it into 10022.
  if (posixLevel == SOL_SOCKET && posixName == SO_ERROR && value != 0) value = WindowsError(value);
  return 0;
}

// Answers the far end's address when peer is true, else the socket's own. Unlike in Accept, both
// pointers must be valid, as they are written without a test.
int LocalName(int fd, bool peer, uint32_t* address, uint16_t* port, int& error) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length)
                          : ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
  if (result != 0) return Fail(error);
  *address = in.sin_addr.s_addr;
  *port = in.sin_port;
  return 0;
}

int Poll(PollEntry* entries, size_t count, int timeout, int& error) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) fds[i] = pollfd{entries[i].fd, PosixPollEvents(entries[i].events), 0};
  // Any negative timeout becomes -1, the one value for which POSIX promises a wait without limit.
  const int ready = ::poll(fds.data(), fds.size(), timeout < 0 ? -1 : timeout);
  // An interrupted wait is reported as 10004 and not repeated, as a repeat would start the full
  // timeout again. The entries keep their old revents.
  if (ready < 0) return Fail(error);
  // Written for every entry, also after a time-out, so no events of an earlier call remain.
  for (size_t i = 0; i < count; ++i) entries[i].revents = WindowsPollEvents(fds[i].revents);
  return ready;
}

// The result is in network byte order. Text that is no address gives 0xFFFFFFFF, the INADDR_NONE
// that winsock2.h promises.
uint32_t TextToAddress(const char* text) { return ::inet_addr(text); }

bool Resolve(const char* name, std::string& canonical, std::vector<uint32_t>& addresses, int& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo would list an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(name, nullptr, &hints, &found);
  if (result != 0) {
    // getaddrinfo answers codes of its own and not errno, so Fail does not serve here. The
    // caller's name and list are untouched on this path.
    switch (result) {
      case EAI_AGAIN: error = 11002; break;      // WSATRY_AGAIN
      case EAI_NONAME:
      case EAI_NODATA:
      case EAI_ADDRFAMILY: error = 11001; break;  // WSAHOST_NOT_FOUND
      default: error = 11003;                     // WSANO_RECOVERY
    }
    return false;
  }
  // Only the first entry of the list carries the canonical name. The string copies it, as the list
  // is freed below.
  canonical = found->ai_canonname ? found->ai_canonname : name;
  addresses.clear();
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Keeps the first of equal addresses, so the resolver's order is preserved.
    for (uint32_t known : addresses) seen = seen || known == address;
    if (!seen) addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return true;
}

int HostName(char* name, size_t length, int& error) {
  char host[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer is offered, so the text stays terminated even if the name
  // fills it.
  if (::gethostname(host, sizeof host - 1) != 0) return Fail(error);
  // The closing zero needs room too: a name of 5 characters needs a length of 6. Nothing is
  // written when it does not fit.
  if (std::strlen(host) + 1 > length) {
    error = 10014;  // WSAEFAULT: the buffer is too small
    return -1;
  }
  std::memcpy(name, host, std::strlen(host) + 1);
  return 0;
}

}  // namespace wsposix
