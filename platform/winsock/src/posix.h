// The POSIX socket calls under the Windows Sockets stand-in, behind names of
// their own: the stand-in's functions carry the Windows names (socket, send,
// ...), which cannot meet the C library's declarations in one source file.
// Every call answers -1 on failure and puts the Windows error number in
// `error`. Addresses and ports are in network byte order; descriptors are the
// values the stand-in hands out as SOCKETs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wsposix {

int OpenStream(int& error);
// Fails with WSAENOTSOCK for a descriptor that is no socket (nothing closed).
int CloseSocket(int fd, int& error);
int Shutdown(int fd, int how, int& error);
int Bind(int fd, uint32_t address, uint16_t port, int& error);
int Listen(int fd, int backlog, int& error);
int Accept(int fd, uint32_t* address, uint16_t* port, int& error);
int Connect(int fd, uint32_t address, uint16_t port, int& error);
// Windows flags (MSG_OOB, MSG_PEEK, MSG_WAITALL) in, translated.
long Send(int fd, const void* bytes, size_t length, int flags, int& error);
long Recv(int fd, void* buffer, size_t length, int flags, int& error);
int PendingBytes(int fd, int& error);
int SetNonBlocking(int fd, bool on, int& error);
// Windows levels and option names; integer options only.
int SetOption(int fd, int level, int name, int value, int& error);
int GetOption(int fd, int level, int name, int& value, int& error);
// This end's address, or the peer's.
int LocalName(int fd, bool peer, uint32_t* address, uint16_t* port, int& error);

// Windows poll flags in and out.
struct PollEntry {
  int fd;
  short events;
  short revents;
};
int Poll(PollEntry* entries, size_t count, int timeout, int& error);

// inet_addr of the C library (INADDR_NONE for no address).
uint32_t TextToAddress(const char* text);
// The IPv4 addresses of a name, in the resolver's order; false with a
// Windows error number (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY).
bool Resolve(const char* name, std::string& canonical, std::vector<uint32_t>& addresses, int& error);
int HostName(char* name, size_t length, int& error);

// The Windows error number of an errno value.
int WindowsError(int posixError);

}  // namespace wsposix
