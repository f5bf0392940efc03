// vyx-unity: alone (declares the Windows Sockets names: socket, send, bind, listen, ...)
// The packet stream, its greeting handshake and its TCP transport.
#include "sdklib/sockets.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>
#include <string_view>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "win32/time.h"
#include "winsock/winsock2.h"

namespace {

// Carries packets over a byte stream: CSDKSocketBase turns packets into bytes and back, and
// CSDKWindowsSocket moves those bytes over TCP through Send and Recv. On the wire each item of a
// packet is a 4-byte length followed by its bytes, and a packet may be preceded by a header packet
// that gives its compression level. The two handshakes mirror each other step by step, so a change
// to one needs the same change in the other. Failures are thrown as error codes, and a stream that
// fails inside an item refuses all later packets until it is reset.
uint32_t ReadLong(const uint8_t* at) {
  // Lowest byte first: 78 56 34 12 gives 0x12345678. Widening before the shift keeps a high top
  // byte out of a signed int's sign bit.
  return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Whether a received item, read as a NUL-terminated text, is the text.
bool HoldsText(CPacketItem& item, std::string_view text) {
  const char* bytes = reinterpret_cast<const char*>(item.GetData());
  // The scan stops at the item's length, so a text that arrives without its NUL is still compared
  // within its bounds.
  return std::string_view(bytes, strnlen(bytes, item.GetLength())) == text;
}

// Turns off the delay TCP uses to gather small sends. A header and its packet go out as separate
// sends, so the second could otherwise wait for an acknowledgement. The result is ignored because
// the connection works either way, only slower.
void NoDelay(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Waits up to the time for the socket to become readable (bytes or the
// peer's close); false when the time passed first.
bool AwaitReadable(SOCKET s, DWORD milliseconds) {
  WSAPOLLFD entry{s, POLLRDNORM, 0};
  // A failed poll also gives false; Recv then goes round its loop and checks the socket again.
  return WSAPoll(&entry, 1, static_cast<int>(milliseconds)) > 0;
}

}  // namespace

// ---- the stream ----------------------------------------------------------------

CSDKSocketBase::CSDKSocketBase() : m_dwHeaderSize(CSocketPacketHeader().GetSize(true)) {}

CSDKSocketBase::~CSDKSocketBase() = default;

int32_t CSDKSocketBase::Close() { return 0; }

void CSDKSocketBase::ConnectChannel() { throw VYX_ERR_SOFTWARE; }

void CSDKSocketBase::Connect(uint32_t address, uint16_t port) {
  (void)address, (void)port;
  throw VYX_ERR_SOFTWARE;
}

// The base holds no handle, so there is nothing to store.
void CSDKSocketBase::SetSocketHandle(uint32_t handle) { (void)handle; }

// A null packet sends the header alone, with size 0. Otherwise the level is set before the size is
// taken, so that the header describes the packet as it will be sent.
void CSDKSocketBase::SendPacketWithHeader(CSocketPacketBase* packet, uint32_t type, uint32_t level) {
  if (packet) packet->SetCompression(level);
  CSocketPacketHeader header;
  header.Set(packet ? packet->GetSize(true) : 0, type, level);
  SendPacket(header);
  if (packet) SendPacket(*packet);
}

void CSDKSocketBase::SendData(const void* bytes, uint32_t count, uint32_t type, uint32_t level) {
  CSocketPacketData data(bytes, count);
  SendPacketWithHeader(&data, type, level);
}

// The timeout covers only the wait for the header. Once that has come, the packet is awaited
// without a limit, and is read at the level the header names.
void CSDKSocketBase::RecvPacketWithHeader(CSocketPacketBase& packet, uint32_t timeout) {
  CSocketPacketHeader header;
  RecvPacket(header, 0, timeout);
  RecvPacket(packet, header.GetLevel(), 0);
}

uint32_t CSDKSocketBase::SendPacket(CSocketPacketBase& packet) {
  SDKDebugPrint(SDKDBG_NETWORK, "Enter Send Packet");
  uint32_t size = 0;
  const auto buffer = packet.SerializeToBuffer(size, true);
  uint32_t sent;
  try {
    sent = Send(buffer.get(), size);
  } catch (...) {
    // Caught only to trace the exit; the error goes on to the caller unchanged.
    SDKDebugPrint(SDKDBG_NETWORK, "Exit Send Packet error");
    throw;
  }
  SDKDebugPrint(SDKDBG_NETWORK, "Exit Send Packet");
  return sent;
}

// Sends the bytes as a bare packet with no header before it, so the peer must read it with
// RecvPacket and not RecvPacketWithHeader.
uint32_t CSDKSocketBase::SendBuffer(const void* bytes, uint32_t count) {
  CSocketPacketData data(bytes, count);
  return SendPacket(data);
}

uint32_t CSDKSocketBase::SendString(const char* text) {
  // The closing NUL is sent as well, so "abc" travels as 4 bytes.
  return SendBuffer(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

void CSDKSocketBase::RecvPacket(CSocketPacketBase& packet, uint32_t level, uint32_t timeout) {
  // Once the place in the stream is lost, later bytes can't be told apart as lengths or data, so
  // nothing more is read.
  if (m_bStreamBroken) throw VYX_ERR_RECV;
  packet.SetCompression(level);
  std::vector<uint8_t> bytes;
  for (CPacketItem* item : packet.Items()) {
    uint8_t word[4];
    // The timeout applies to the length word alone. If it passes before any byte of the first item
    // has come, the stream is still in step and the call can be repeated.
    RecvSpecificSize(word, 4, timeout);
    const uint32_t length = ReadLong(word);
    if (length > SDK_PACKET_ITEM_LIMIT) {
      // The item's bytes are left unread, so the next read would take them for a length.
      m_bStreamBroken = true;
      throw VYX_ERR_RECV;
    }
    // The buffer grows as the bytes come, so that a length announced and
    // never sent costs little.
    try {
      bytes.clear();
      for (size_t have = 0; have < length;) {
        // The target starts at 1 MiB and doubles up to the full length: an item of 3 MiB is read
        // up to 1, 2 and then 3 MiB. An item of length 0 skips the loop.
        const size_t next = std::min<size_t>(length, std::max<size_t>(2 * have, size_t{1} << 20));
        bytes.resize(next);
        RecvSpecificSize(bytes.data() + have, static_cast<uint32_t>(next - have), 0);
        have = next;
      }
    } catch (int32_t) {
      // Part of the item is already consumed, so the stream can't go on. The caller sees
      // VYX_ERR_RECV even if the cause was the peer closing.
      m_bStreamBroken = true;
      throw VYX_ERR_RECV;
    }
    item->SetData(bytes.data(), length, false);
  }
}

uint32_t CSDKSocketBase::RecvSpecificSize(void* buffer, uint32_t count, uint32_t timeout) {
  SDKDebugPrint(SDKDBG_NETWORK, "Enter RecvSpecificSize");
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Recv may return fewer bytes than asked, so the rest is asked for again. The timeout starts
  // afresh with each Recv and thus limits a silence, not the whole transfer. A count of 0 never
  // reaches Recv.
  for (uint32_t got = 0; got < count;) got += Recv(bytes + got, count - got, timeout);
  SDKDebugPrint(SDKDBG_NETWORK, "Exit RecvSpecificSize");
  return count;
}

void CSDKSocketBase::RecvPacketWithTimeout(CSocketPacketBase& packet, uint32_t timeout) {
  RecvPacket(packet, 0, timeout);
}

void CSDKSocketBase::RecvPacketBody(CSocketPacketBase& packet, uint32_t level) { RecvPacket(packet, level, 0); }

// Greets, agrees on the protocol, then names the connection; each step waits for the server's
// answer before the next is sent. Any failure throws and leaves the socket open for the caller to
// close.
void CSDKSocketBase::DoClientHandshake(const char* connectionName, const char* userName) {
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 1");
  SendString(ClientGreeting);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 2");
  CSocketPacketData greeting;
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 3");
  RecvPacket(greeting, 0, 0);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 4");
  // A server that refuses the greeting sends RejectionText instead, which ends here too.
  if (!HoldsText(greeting.Data(), ServerGreeting)) throw VYX_ERR_HANDSHAKE;

  CSocketPacketMainHeader main;
  // The server compares both the header size and the version with its own, and refuses if either
  // differs.
  main.Set(main.GetSize(true), m_dwHeaderSize, m_dwProtocolVersion);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 5");
  SendPacket(main);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 6");
  CSocketPacketResponse accepted;
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 7");
  RecvPacket(accepted, 0, 0);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 8");
  // The server's own code is thrown, so a refused protocol shows here as VYX_ERR_PROTOCOL.
  if (accepted.GetCode() != 0) throw accepted.GetCode();

  CSocketPacketConnection connection(connectionName, userName);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 9");
  // From this packet on, headers are used in both directions; everything before it went bare.
  SendPacketWithHeader(&connection, EPacketTypeConnection, 0);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 10");
  CSocketPacketResponse connected;
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 11");
  RecvPacketWithHeader(connected, 0);
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake 12");
  if (connected.GetCode() != 0) throw connected.GetCode();
  SDKDebugPrint(SDKDBG_NETWORK, "DoClientHandshake exit.");
}

// Answers the client's greeting and protocol check, and stops after accepting them. The connection
// packet that the client sends next, and the reply with a header that it waits for, are left to
// the caller.
void CSDKSocketBase::DoServerHandshake() {
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 1");
  CSocketPacketData greeting;
  RecvPacket(greeting, 0, 0);
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 2");
  if (!HoldsText(greeting.Data(), ClientGreeting)) {
    SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 3");
    // The greeting was wrong whether or not the rejection reaches the peer.
    try {
      SendString(RejectionText);
    } catch (int32_t) {
    }
    throw VYX_ERR_HANDSHAKE;
  }
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 4");
  SendString(ServerGreeting);
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 5");
  CSocketPacketMainHeader main;
  RecvPacket(main, 0, 0);
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 6");
  if (main.GetVersion() != m_dwProtocolVersion || main.GetHeaderSize() != m_dwHeaderSize) {
    SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 8");
    // Sent as a bare response, which is what the client reads at this point. As with the greeting,
    // a failure to send it doesn't replace the error thrown below.
    CSocketPacketResponse refused(VYX_ERR_PROTOCOL);
    try {
      SendPacket(refused);
    } catch (int32_t) {
    }
    throw VYX_ERR_PROTOCOL;
  }
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 7");
  CSocketPacketResponse accepted(0);
  SendPacket(accepted);
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake 9");
  SDKDebugPrint(SDKDBG_NETWORK, "DoServerHandshake exit");
}

// ---- TCP -----------------------------------------------------------------------

CSDKWindowsSocket::CSDKWindowsSocket() = default;

// The handle is owned by this object, so one still held is closed here.
CSDKWindowsSocket::~CSDKWindowsSocket() { CSDKWindowsSocket::Close(); }

int32_t CSDKWindowsSocket::Close() {
  if (m_hSocket != SDK_NO_SOCKET) closesocket(m_hSocket);
  // Clearing the handle makes a second Close harmless and keeps a reused handle number from being
  // closed by mistake.
  m_hSocket = SDK_NO_SOCKET;
  return 0;
}

// Any earlier connection is closed first, and the new socket is stored only once connected, so a
// failure leaves the object without one. The address goes in as it is and must already be in
// network byte order, while the port is given in host order.
void CSDKWindowsSocket::Connect(uint32_t address, uint16_t port) {
  SDKDebugPrint(SDKDBG_NETWORK, "Enter Connect.");
  Close();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    SDKDebugPrint(SDKDBG_NETWORK, "Error, couldn't connect.");
    throw VYX_ERR_SOCKET;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    closesocket(s);
    SDKDebugPrint(SDKDBG_NETWORK, "Error, couldn't connect.");
    throw VYX_ERR_CONNECT;
  }
  m_hSocket = s;
  ResetStream();
  NoDelay(s);
  SDKDebugPrint(SDKDBG_NETWORK, "Connected!");
}

// Takes over a handle, such as one from Accept, which Close or the destructor will then close. The
// handle held before is replaced without being closed, so passing SDK_NO_SOCKET lets go of a
// socket and leaves it open.
void CSDKWindowsSocket::SetSocketHandle(uint32_t handle) {
  m_hSocket = handle;
  ResetStream();
  if (handle != SDK_NO_SOCKET) NoDelay(handle);
}

uint32_t CSDKWindowsSocket::Send(const void* bytes, uint32_t count) {
  SDKDebugPrint(SDKDBG_NETWORK, "Enter Send");
  if (m_hSocket == SDK_NO_SOCKET) {
    SDKDebugPrint(SDKDBG_NETWORK, "Exit Send bad socket");
    throw VYX_ERR_NOSOCKET;
  }
  // A send may take fewer bytes than offered: the rest goes in further sends,
  // so that a packet always arrives whole.
  const char* at = static_cast<const char*>(bytes);
  for (uint32_t left = count; left > 0;) {
    // send takes its length as an int, so larger counts are offered in pieces of at most INT_MAX.
    const int sent = send(m_hSocket, at, static_cast<int>(left < INT_MAX ? left : INT_MAX), 0);
    if (sent <= 0) {
      SDKDebugPrint(SDKDBG_NETWORK, "Exit Send failed");
      throw VYX_ERR_SEND;
    }
    at += sent;
    left -= static_cast<uint32_t>(sent);
  }
  SDKDebugPrint(SDKDBG_NETWORK, "Exit Send %ld bytes sent", static_cast<long>(count));
  return count;
}

// Returns as soon as some bytes are there, possibly fewer than count. The timeout is in seconds,
// and 0 waits without limit.
uint32_t CSDKWindowsSocket::Recv(void* buffer, uint32_t count, uint32_t timeout) {
  SDKDebugPrint(SDKDBG_NETWORK, "Enter Recv, timeout = %ld seconds", static_cast<long>(timeout));
  if (m_hSocket == SDK_NO_SOCKET) {
    SDKDebugPrint(SDKDBG_NETWORK, "Exit Recv bad socket");
    throw VYX_ERR_NOSOCKET;
  }
  if (timeout > 0) {
    // The pauses end early when the socket becomes readable, so that bytes
    // (or the peer's close) are taken as soon as they come.
    const DWORD start = GetTickCount();
    for (;;) {
      ULONG pending = 0;
      // If the query fails, the loop ends as well, so that recv below meets the error and reports
      // it.
      if (ioctlsocket(m_hSocket, FIONREAD, &pending) != 0 || pending > 0) break;
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
      // ms.
      const DWORD elapsed = GetTickCount() - start;
      // The 64-bit product keeps a long timeout from overflowing: 5000000 seconds is more
      // milliseconds than 32 bits hold. As the check comes between waits, the error can come up to
      // about a second late.
      if (elapsed > uint64_t{timeout} * 1000) {
        SDKDebugPrint(SDKDBG_NETWORK, "Exit Recv timeout");
        throw VYX_ERR_RECVTIMEOUT;
      }
      const bool small = elapsed < 1000;
      SDKDebugPrint(SDKDBG_NETWORK, small ? "Recv small wait" : "Recv large wait");
      // Waits are 20 ms during the first second and 1000 ms after it.
      if (AwaitReadable(m_hSocket, small ? 20 : 1000)) break;
    }
  }
  const int got = recv(m_hSocket, static_cast<char*>(buffer), static_cast<int>(count < INT_MAX ? count : INT_MAX), 0);
  // Zero means that the peer has closed its side in order, since RecvSpecificSize never asks for 0
  // bytes.
  if (got == 0) {
    SDKDebugPrint(SDKDBG_NETWORK, "Exit Recv socket closed");
    throw VYX_ERR_PEERCLOSED;
  }
  if (got < 0) {
    SDKDebugPrint(SDKDBG_NETWORK, "Exit Recv failed");
    throw VYX_ERR_RECV;
  }
  SDKDebugPrint(SDKDBG_NETWORK, "Exit Recv got %ld bytes", static_cast<long>(got));
  return static_cast<uint32_t>(got);
}

// Listens on all local addresses, with up to 5 connections waiting. The socket is stored only when
// every step has succeeded, and is closed on the way out otherwise.
void CSDKWindowsSocket::Listen(uint16_t port) {
  Close();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) throw VYX_ERR_SOCKET;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) == SOCKET_ERROR) {
    closesocket(s);
    throw VYX_ERR_BIND;
  }
  if (listen(s, 5) == SOCKET_ERROR) {
    closesocket(s);
    throw VYX_ERR_LISTEN;
  }
  m_hSocket = s;
}

// Blocks until a client connects. The new handle belongs to the caller, usually to be given to
// another object's SetSocketHandle, while this object goes on listening.
uint32_t CSDKWindowsSocket::Accept() {
  const SOCKET s = accept(m_hSocket, nullptr, nullptr);
  if (s == INVALID_SOCKET) throw VYX_ERR_ACCEPT;
  return s;
}
