// The packet stream of the network device: packets (sdklib/packets.h) sent
// whole and received item by item, a header in front of each request and
// reply, and the greeting handshake that opens a connection, over a
// transport: a TCP socket (CSDKWindowsSocket) or the remote-session channel.
//
// Time-outs are in seconds, 0 waiting without limit. Every failure is thrown
// as a negative error code (qorb/vyx.h): -4632 to -4642 and -4649 here,
// -4433 for an operation a transport does not have.
//
// A receive that meets an announced item length above SDK_PACKET_ITEM_LIMIT,
// or fails while it reads an item's bytes, fails with -4639, and every later
// receive of the stream fails with -4639 until the stream gets a new
// connection: the bytes that follow cannot be told apart from the item's, so
// the stream is read no further rather than read out of step.
#pragma once

#include <cstdint>

#include "sdklib/citrix.h"
#include "sdklib/packets.h"

// The handshake's texts: 22 ASCII characters each, always sent with their
// NUL (an item of 23 bytes) and compared exactly. Both ends of every build
// use these same three.
inline constexpr char ClientGreeting[] = "VYXSCAN NET CLIENT 1.0";
inline constexpr char ServerGreeting[] = "VYXSCAN NET SERVER 1.0";
inline constexpr char RejectionText[] = "VYXSCAN NET REJECT 1.0";
static_assert(sizeof ClientGreeting == 23 && sizeof ServerGreeting == 23 && sizeof RejectionText == 23,
              "the greeting texts are 22 characters");

// The version of the protocol the handshake agrees on.
inline constexpr uint32_t SDK_PROTOCOL_VERSION = 0x00010002;
// The socket handle of a stream that has none (INVALID_SOCKET).
inline constexpr uint32_t SDK_NO_SOCKET = 0xFFFFFFFFu;

class CSDKSocketBase {
 public:
  CSDKSocketBase();
  virtual ~CSDKSocketBase();
  CSDKSocketBase(const CSDKSocketBase&) = delete;
  CSDKSocketBase& operator=(const CSDKSocketBase&) = delete;

  // Base: nothing (0).
  virtual int32_t Close();
  // The remote-session channel's connect. Base: -4433.
  virtual void ConnectChannel();
  // address: an IPv4 address as inet_addr gives it (network order); port in
  // host order. Base: -4433.
  virtual void Connect(uint32_t address, uint16_t port);
  // Adopts a connected socket. Base: nothing.
  virtual void SetSocketHandle(uint32_t handle);
  // Sets the packet's packing level, then sends a header (the packet's wire
  // size, or 0 without a packet; type; level) and the packet.
  virtual void SendPacketWithHeader(CSocketPacketBase* packet, uint32_t type, uint32_t level);
  // SendPacketWithHeader of a CSocketPacketData holding a copy of the bytes.
  virtual void SendData(const void* bytes, uint32_t count, uint32_t type, uint32_t level);
  // A header (level 0, with the time-out), then the packet at the header's
  // level without a time-out.
  virtual void RecvPacketWithHeader(CSocketPacketBase& packet, uint32_t timeout);
  // The packet in wire form, serialized into one buffer and sent with one
  // Send; answers what Send answers.
  virtual uint32_t SendPacket(CSocketPacketBase& packet);
  // Sends all the bytes; answers their count.
  virtual uint32_t Send(const void* bytes, uint32_t count) = 0;
  // A bare CSocketPacketData (no header).
  virtual uint32_t SendBuffer(const void* bytes, uint32_t count);
  // SendBuffer of the text with its NUL.
  virtual uint32_t SendString(const char* text);
  // 1 to count bytes.
  virtual uint32_t Recv(void* buffer, uint32_t count, uint32_t timeout) = 0;
  // Sets the packet's level, then for each item receives its u32 length
  // (with the time-out) and its bytes (without), which replace the item's.
  virtual void RecvPacket(CSocketPacketBase& packet, uint32_t level, uint32_t timeout);
  // Receives until count bytes are in; answers count.
  virtual uint32_t RecvSpecificSize(void* buffer, uint32_t count, uint32_t timeout);
  // RecvPacket (packet, 0, timeout) and RecvPacket (packet, level, 0).
  virtual void RecvPacketWithTimeout(CSocketPacketBase& packet, uint32_t timeout);
  virtual void RecvPacketBody(CSocketPacketBase& packet, uint32_t level);
  // The client's greeting, main header and connection packet; throws -4640
  // for a wrong greeting and a non-zero response code as it comes.
  virtual void DoClientHandshake(const char* connectionName, const char* userName);
  // The server's answer: a wrong greeting is answered with RejectionText
  // and fails -4640; a main header of another version or header size is
  // answered with response -4642 and fails -4642. The connection packet
  // that follows is the caller's.
  virtual void DoServerHandshake();

  uint32_t GetProtocolVersion() const { return m_dwProtocolVersion; }
  uint32_t GetHeaderSize() const { return m_dwHeaderSize; }

 protected:
  // A new connection: receives may read again.
  void ResetStream() { m_bStreamBroken = false; }

  uint32_t m_dwProtocolVersion = SDK_PROTOCOL_VERSION;
  // The wire size of a header, counted at construction (24).
  uint32_t m_dwHeaderSize = 0;
  bool m_bStreamBroken = false;
};

// The stream over a TCP socket.
class CSDKWindowsSocket : public CSDKSocketBase {
 public:
  CSDKWindowsSocket();
  // Closes the socket it holds.
  ~CSDKWindowsSocket() override;

  // closesocket of the handle held; the stream then has none.
  int32_t Close() override;
  // A new socket connected to the address, with TCP_NODELAY on; a socket
  // held before is closed. -4632, -4636.
  void Connect(uint32_t address, uint16_t port) override;
  // Keeps the handle (closing none held before); TCP_NODELAY on unless it
  // is SDK_NO_SOCKET.
  void SetSocketHandle(uint32_t handle) override;
  // Sends until every byte is written. -4637 without a socket, -4638 when a
  // send fails.
  uint32_t Send(const void* bytes, uint32_t count) override;
  // With a time-out, waits until bytes are pending (or the peer closed):
  // -4649 once the time-out has passed, looking every 20 ms during the first
  // second and every second after it. Then one recv: -4641 when the peer
  // closed, -4639 when it fails. -4637 without a socket.
  uint32_t Recv(void* buffer, uint32_t count, uint32_t timeout) override;
  // A socket bound to any local address at the port (0: one the system
  // chooses), listening with a backlog of 5; it becomes the stream's handle.
  // -4632, -4633, -4634.
  virtual void Listen(uint16_t port);
  // The handle of the next connection to the listening socket. -4635.
  virtual uint32_t Accept();

  uint32_t GetSocketHandle() const { return m_hSocket; }

 private:
  uint32_t m_hSocket = SDK_NO_SOCKET;
};

// The stream over the remote-session channel. With the server role (set by
// ConnectChannel) it uses its own host end; without it, the module's client
// end (g_pCitrixClient), as the packet server inside the remote-session
// client does. The time-outs of receives are not used.
class CSDKCitrixSocket : public CSDKSocketBase {
 public:
  // The host end's channel: that name, or null for this module's.
  explicit CSDKCitrixSocket(const char* channelName = nullptr);
  ~CSDKCitrixSocket() override;

  // Disconnects the host end when it is connected and this is the server.
  int32_t Close() override;
  // Takes the server role and connects the host end; -1 when it cannot.
  void ConnectChannel() override;
  // Through the host end (server role) or the client end; -4433 without a
  // client end, -4639 from the channel.
  uint32_t Send(const void* bytes, uint32_t count) override;
  // Also -4649 when the host end answers no byte.
  uint32_t Recv(void* buffer, uint32_t count, uint32_t timeout) override;

  bool GetbServer() const;
  CCitrixServer& Host() { return m_Host; }

 private:
  CCitrixServer m_Host;
  uint8_t m_bServer = 0;
};
