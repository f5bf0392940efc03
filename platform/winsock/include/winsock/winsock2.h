// Windows Sockets 2.2 as the system's network code calls it: IPv4 stream
// sockets over the POSIX socket calls of this machine (README.md beside this
// folder says what each call answers).
//
// A SOCKET is a 32-bit value (the descriptor underneath), so that it fits the
// 32-bit tags and records that carry one; INVALID_SOCKET and SOCKET_ERROR keep
// their Windows values. Constants, structures and error numbers have their
// Windows values and layouts; the stand-in translates them.
//
// The functions here have C++ names of their own (socket, send, recv, ...):
// they never replace the C library's functions of the same names, which other
// libraries of the process call. So a source file uses either this header or
// the POSIX socket headers, never both.
#pragma once

#include <cstdint>

#include "win32/types.h"

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H) || defined(_NETDB_H)
#error "winsock/winsock2.h and the POSIX socket headers do not go in one source file"
#endif

// (The BSD names u_long, u_short and u_char are not declared: the C library's
// <sys/types.h> gives them other widths. ULONG and USHORT stand for them.)
typedef uint32_t SOCKET;

#define INVALID_SOCKET (static_cast<SOCKET>(~0u))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define IPPROTO_TCP 6

#define SOL_SOCKET 0xFFFF
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define TCP_NODELAY 0x0001

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_WAITALL 0x8

#define FIONREAD static_cast<LONG>(0x4004667Fu)
#define FIONBIO static_cast<LONG>(0x8004667Eu)

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7F000001u
#define INADDR_NONE 0xFFFFFFFFu

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define SOMAXCONN 0x7FFFFFFF

// Flags of WSAPoll.
#define POLLERR 0x0001
#define POLLHUP 0x0002
#define POLLNVAL 0x0004
#define POLLWRNORM 0x0010
#define POLLOUT POLLWRNORM
#define POLLRDNORM 0x0100
#define POLLRDBAND 0x0200
#define POLLIN (POLLRDNORM | POLLRDBAND)

// Error numbers (WSAGetLastError).
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// An IPv4 address in network byte order.
struct in_addr {
  ULONG s_addr;
};
typedef struct in_addr IN_ADDR;

struct sockaddr {
  USHORT sa_family;
  char sa_data[14];
};
typedef struct sockaddr SOCKADDR;

struct sockaddr_in {
  short sin_family;
  USHORT sin_port;  // network byte order
  struct in_addr sin_addr;
  char sin_zero[8];
};
typedef struct sockaddr_in SOCKADDR_IN;
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16, "the IPv4 address records are 16 bytes");

// The answer of gethostbyname: one per thread, valid until the thread's next
// call. The addresses are IPv4 addresses in network byte order.
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
typedef struct hostent HOSTENT;
#define h_addr h_addr_list[0]

typedef struct WSAPOLLFD_ {
  SOCKET fd;
  short events;
  short revents;
} WSAPOLLFD, *LPWSAPOLLFD;

// WSAStartup counts its successful calls; WSACleanup takes one back. The other
// calls fail with WSANOTINITIALISED while the count is 0. Versions below 1.0
// fail with WSAVERNOTSUPPORTED; higher ones are answered with at most 2.2.
W32API int WSAStartup(WORD versionRequested, LPWSADATA data);
W32API int WSACleanup();
// The calling thread's error number (the same as its last error).
W32API int WSAGetLastError();
W32API void WSASetLastError(int error);

// AF_INET stream sockets only (protocol 0 or IPPROTO_TCP); other kinds fail
// with WSAEAFNOSUPPORT or WSAESOCKTNOSUPPORT.
W32API SOCKET socket(int family, int type, int protocol);
W32API int closesocket(SOCKET s);
W32API int shutdown(SOCKET s, int how);
W32API int bind(SOCKET s, const struct sockaddr* name, int nameLength);
W32API int listen(SOCKET s, int backlog);
W32API SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength);
W32API int connect(SOCKET s, const struct sockaddr* name, int nameLength);
// Answers the bytes taken, which may be fewer than offered (see
// vyxws::setMaxSendSize); a connection the peer has reset fails with
// WSAECONNRESET, never with a signal.
W32API int send(SOCKET s, const char* buffer, int length, int flags);
// 0 when the peer closed the connection.
W32API int recv(SOCKET s, char* buffer, int length, int flags);
// FIONREAD (the bytes that a recv would take now) and FIONBIO.
W32API int ioctlsocket(SOCKET s, LONG command, ULONG* argument);
W32API int setsockopt(SOCKET s, int level, int name, const char* value, int length);
W32API int getsockopt(SOCKET s, int level, int name, char* value, int* length);
W32API int getsockname(SOCKET s, struct sockaddr* name, int* nameLength);
W32API int getpeername(SOCKET s, struct sockaddr* name, int* nameLength);
// Waits up to timeout milliseconds (negative: without limit) for the events
// asked; answers the number of sockets with events, 0 on time-out.
W32API int WSAPoll(LPWSAPOLLFD fds, ULONG count, int timeout);

// Dotted IPv4 text (also the short and the octal and hexadecimal forms) to an
// address in network byte order; INADDR_NONE when the text is none.
W32API ULONG inet_addr(const char* text);
// The address in dotted decimal, in a buffer of the calling thread.
W32API char* inet_ntoa(struct in_addr address);
// The IPv4 addresses of a host name or of a dotted address; null with
// WSAHOST_NOT_FOUND (or WSATRY_AGAIN, WSANO_RECOVERY) when there is none.
W32API struct hostent* gethostbyname(const char* name);
W32API int gethostname(char* name, int length);

W32API USHORT htons(USHORT value);
W32API USHORT ntohs(USHORT value);
W32API ULONG htonl(ULONG value);
W32API ULONG ntohl(ULONG value);

namespace vyxws {

// Test switches of the stand-in, for code that must cope with what Windows
// may do.
//
// Each send call takes at most this many bytes (0: as many as the system
// takes), as a Windows send may answer a short count.
W32API void setMaxSendSize(uint32_t bytes);
// Binding to INADDR_ANY binds to 127.0.0.1 instead, so that a test that
// listens as a server does is reachable only from this machine.
W32API void setLoopbackOnly(bool on);
// The number of WSAStartup calls not yet taken back by WSACleanup.
W32API int startupCount();

}  // namespace vyxws
