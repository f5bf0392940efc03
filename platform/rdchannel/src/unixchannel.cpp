// The local connection of the channel stand-in (unixchannel.h).
#include "unixchannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rdchannel {
namespace {

// Names may start with NUL and hold no terminator, so the bytes are copied by count and the length
// covers exactly the name. Trailing zeros would be part of an abstract name and make it a
// different address.
bool Address(const std::string& name, sockaddr_un& address, socklen_t& length) {
  address = {};
  address.sun_family = AF_UNIX;
  if (name.size() > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return true;
}

}  // namespace

// SOCK_SEQPACKET keeps each send a separate message, which is what makes a piece arrive whole. An
// address already in use fails in bind and gives -1.
int ListenAt(const std::string& name) {
  sockaddr_un address;
  socklen_t length;
  if (!Address(name, address, length)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectTo(const std::string& name) {
  sockaddr_un address;
  socklen_t length;
  if (!Address(name, address, length)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do result = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The kernel supplies these credentials, not the peer's own messages.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

// MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that would
// end the process.
bool SendPiece(int fd, const void* bytes, size_t length) {
  ssize_t sent;
  do sent = send(fd, bytes, length, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent >= 0 && static_cast<size_t>(sent) == length;
}

// Leaves the piece queued. Answers its size, 0 when the peer has closed, -1 on an error and -2 on
// a time-out.
long NextPieceSize(int fd, int milliseconds) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do ready = poll(&entry, 1, milliseconds);
  while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return -2;
  char none;
  ssize_t size;
  // MSG_TRUNC answers the whole piece's size.
  do size = recv(fd, &none, 0, MSG_PEEK | MSG_TRUNC);
  while (size < 0 && errno == EINTR);
  return size < 0 ? -1 : static_cast<long>(size);
}

// Waits without limit, sizes the buffer from the peek, then takes the piece. It relies on one
// reader per socket, or another could take the measured piece first.
bool ReceivePiece(int fd, std::vector<uint8_t>& piece) {
  const long size = NextPieceSize(fd, -1);
  if (size <= 0) return false;
  piece.resize(static_cast<size_t>(size));
  ssize_t got;
  do got = recv(fd, piece.data(), piece.size(), 0);
  while (got < 0 && errno == EINTR);
  return got == size;
}

}  // namespace rdchannel
