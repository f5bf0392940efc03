// The two ends of the remote-session channel through which a driver running
// in a remote session reaches the scanners of the session's client.
//
// - The host end (CCitrixServer) runs beside the driver on the session host:
//   it opens the channel through the channel library "WFAPI.DLL" and keeps a
//   read thread and a write thread.
// - The client end (CCitrixClient) is a virtual-channel driver inside the
//   remote-session client: the client calls its seven entry operations
//   (DriverOpen, ...), hands it every arriving piece and polls it for the
//   pieces it has to send; a client thread of its own serves the channel.
//   One client end exists per module (g_pCitrixClient): the entry operations
//   make it on first use and DriverClose deletes it; its presence tells code
//   that it runs inside the remote-session client.
//
// Both ends carry framed messages (a CitrixChannelFrame): a u32
// little-endian byte count of 1 to 0x10000000 as one piece of 4 bytes, then
// the message in pieces of at most the channel's maximum chunk size.
//
// A module that builds these classes defines three things itself (the kit
// in sdklib/src/citrixkit.cpp; rmtlist its own):
//   CitrixTrace         where the classes' trace lines go (the kit: the trace
//                       log, category NETWORK; rmtlist: nowhere);
//   CitrixChannelName   the module's channel name (the kit: SDKGetChannelName;
//                       rmtlist: "RMTLIST");
//   CCitrixClient::CitrixClientThread  what the client thread does (the kit:
//                       a packet server for a driver instance; rmtlist: its
//                       list requests).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rdchannel/vdapi.h"
#include "rdchannel/wfapi.h"
#include "win32/module.h"
#include "win32/types.h"

void CitrixTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CitrixChannelName(char* buffer, int32_t size);

// The largest message one frame carries.
inline constexpr uint32_t CITRIX_FRAME_LIMIT = 0x10000000;

// One queued block: an owned copy of the bytes, their size, the bytes of it
// already taken, the next block.
struct CBufferNode {
  CBufferNode(const void* bytes, uint32_t count);
  std::unique_ptr<uint8_t[]> data;
  uint32_t size;
  uint32_t offset = 0;
  CBufferNode* next = nullptr;
};

// Reassembles framed messages from the pieces that arrive at the client end.
class CDataUnpacker {
 public:
  CDataUnpacker() = default;
  virtual ~CDataUnpacker();
  CDataUnpacker(const CDataUnpacker&) = delete;
  CDataUnpacker& operator=(const CDataUnpacker&) = delete;

  // With no message under way a piece of 4 bytes starts one (its value the
  // total: 1 to CITRIX_FRAME_LIMIT, else "error 3"); any other piece is
  // ignored ("error 2"). A piece that would overrun the total is ignored
  // ("error 1"). True when the message is complete.
  virtual bool AddData(const uint8_t* chunk, uint32_t size);
  // The complete message (the caller's from now on) and its size; the
  // unpacker starts again.
  virtual std::unique_ptr<uint8_t[]> TakeData(uint32_t& size);
  virtual void Reset();

 private:
  std::unique_ptr<uint8_t[]> m_pBuffer;
  uint32_t m_dwTotal = 0;
  uint32_t m_dwReceived = 0;
};

// What both ends share: the two queues with their events, the flags and the
// channel library.
class CCitrixBase {
 public:
  CCitrixBase();
  virtual ~CCitrixBase();
  CCitrixBase(const CCitrixBase&) = delete;
  CCitrixBase& operator=(const CCitrixBase&) = delete;

  // Creates the four events, empties the queues, clears the library, the
  // chunk size and both flags.
  virtual void InitCitrix();
  // Loads "WFAPI.DLL" and its seven entries, once; false without it.
  virtual bool LoadWFAPI();
  // Stops, frees the queues, closes the events, frees the library.
  virtual void DestroyCitrix();
  // Sets the stop flag and wakes every waiter.
  virtual void Disconnect();
  // Queues one frame of the bytes; -4639 when not connected.
  virtual uint32_t Send(const void* bytes, uint32_t count);
  // Takes count bytes from the front of the first received message,
  // waiting for one; -4639 when not connected with nothing queued, when the
  // message holds fewer bytes (it is dropped) or when the end stops while
  // waiting.
  virtual uint32_t Recv(void* buffer, uint32_t count);
  // Queues a received message.
  virtual void GotData(const void* bytes, uint32_t count);

  bool IsConnected() const { return m_bConnected; }
  uint16_t GetMaxChunkSize() const { return m_usMaxChunkSize; }

 protected:
  void Lock(HANDLE lock);
  void Unlock(HANDLE lock);
  // Links the nodes first..last at the end of a queue and signals it.
  void AppendNodes(HANDLE lock, HANDLE dataAvail, CBufferNode*& head, CBufferNode*& tail, CBufferNode* first,
                   CBufferNode* last);
  // The first send node, unlinked (the send-data event cleared when the
  // queue becomes empty); null when none. Under the send lock.
  CBufferNode* TakeSendNode();
  static void FreeNodes(CBufferNode*& head, CBufferNode*& tail);
  // Empties both queues and the unpacker, for a new connection.
  void ResetQueues();

  CBufferNode* m_pSendHead = nullptr;
  CBufferNode* m_pSendTail = nullptr;
  CBufferNode* m_pRecvHead = nullptr;
  CBufferNode* m_pRecvTail = nullptr;
  HANDLE m_hSendLock = nullptr;       // auto-reset, starts signalled: a mutex
  HANDLE m_hSendDataAvail = nullptr;  // manual-reset: the send queue is not empty
  HANDLE m_hRecvLock = nullptr;
  HANDLE m_hRecvDataAvail = nullptr;
  uint16_t m_usMaxChunkSize = 0;
  std::atomic<bool> m_bConnected{false};
  std::atomic<bool> m_bStop{false};
  CDataUnpacker m_Unpacker;

  HMODULE m_hWFAPI = nullptr;
  bool m_bWFAPILoaded = false;
  WFVirtualChannelOpenProc m_pfnWFVirtualChannelOpen = nullptr;
  WFVirtualChannelQueryProc m_pfnWFVirtualChannelQuery = nullptr;
  WFQuerySessionInformationAProc m_pfnWFQuerySessionInformationA = nullptr;
  WFVirtualChannelCloseProc m_pfnWFVirtualChannelClose = nullptr;
  WFFreeMemoryProc m_pfnWFFreeMemory = nullptr;
  WFVirtualChannelWriteProc m_pfnWFVirtualChannelWrite = nullptr;
  WFVirtualChannelReadProc m_pfnWFVirtualChannelRead = nullptr;
};

// The host end.
class CCitrixServer : public CCitrixBase {
 public:
  // The channel of that name; null: this module's (CitrixChannelName).
  explicit CCitrixServer(const char* channelName = nullptr);
  ~CCitrixServer() override;

  // Whether this process runs in a remote session: the channel library's
  // session information (class 4) has a non-zero first byte. False without
  // the library.
  static bool IsRemoteSession();

  // Stops both threads, then closes the channel and frees its buffers.
  void Disconnect() override;
  // 0 once connected with both threads running; -1 (traced) when the
  // library or its session query is missing or fails, the process is no
  // remote session, the channel does not open or its query fails.
  virtual int32_t Connect();
  // The disconnect of a broken channel, from the read or the write thread:
  // stops the end, so that every waiting receive fails, and leaves the
  // channel and the threads to Disconnect, which the owner calls.
  virtual void Disconnect2();
  // One channel write: count, or -1 (traced) when it fails, writes fewer
  // bytes or the library has no write.
  virtual int32_t SendFixedSize(const void* bytes, uint32_t count);
  // One channel read of exactly count bytes, waiting up to timeout ms
  // (INFINITE: without limit): 0; -1 on a time-out or another count; -2 on
  // any other failure.
  virtual int32_t RecvFixedSize(void* buffer, uint32_t count, uint32_t timeout);
  virtual DWORD ReadThread();
  virtual DWORD WriteThread();

  const char* GetChannelName() const { return m_szChannelName; }

 protected:
  // Reads one whole frame's message into the receive queue; false when the
  // channel broke (the end is then stopped).
  bool ReadFrame(uint32_t count);
  void Pause() const;

  char m_szChannelName[256] = {};
  void* m_pClientData = nullptr;
  DWORD m_dwClientData = 0;
  char* m_pSessionInfo = nullptr;
  HANDLE m_hChannel = nullptr;
  HANDLE m_hReadThread = nullptr;
  HANDLE m_hWriteThread = nullptr;
  UINT m_uTimerPeriod = 0;
};

// The client end.
class CCitrixClient : public CCitrixBase {
 public:
  CCitrixClient();
  ~CCitrixClient() override;

  // Stops the client thread, waits for it and clears connected.
  void Disconnect() override;
  // Finds the channel of this module's name and registers ICADataArrival as
  // its hook; the chunk size is the client's largest write less 4. Starts
  // the client thread. 0, or the client's refusal (traced "error 11" or
  // "error 12").
  virtual int32_t DriverOpen(VyxVirtualDriver* driver, VyxVdOpen* open, uint16_t* size);
  virtual int32_t DriverClose(VyxVirtualDriver* driver, void* close, uint16_t* size);
  // Fills the 50-byte module header: 1011 for a missing argument, 1004 (with
  // 50 reported back) for a buffer too small.
  virtual int32_t DriverInfo(VyxVirtualDriver* driver, VyxVdInfo* info, uint16_t* size);
  // Writes the first queued piece through the output buffer: 0, 21 with
  // nothing to send, 30 when the buffer cannot be reserved, or the output
  // buffer's error.
  virtual int32_t DriverPoll(VyxVirtualDriver* driver, void* poll, uint16_t* size);
  virtual int32_t DriverQueryInformation(VyxVirtualDriver* driver, VyxVdInformation* information, uint16_t* size);
  virtual int32_t DriverSetInformation(VyxVirtualDriver* driver, VyxVdInformation* information, uint16_t* size);
  virtual int32_t DriverGetLastError(VyxVirtualDriver* driver, VyxVdLastError* error);
  // Feeds an arriving piece to the unpacker; a complete message goes to the
  // receive queue.
  virtual void DataAvail(uint16_t channel, const uint8_t* bytes, uint16_t count);
  // The client thread's work (defined by the module, see above); its answer
  // is the thread's exit code.
  virtual DWORD CitrixClientThread();

  // The write hook: forwards to the module's client end (made when none).
  static void ICADataArrival(void* vdData, uint16_t channel, const uint8_t* bytes, uint16_t count);

  int32_t GetChannel() const { return m_nChannel; }

 protected:
  void* m_pWdData = nullptr;
  VyxOutBufReserveProc m_pfnOutBufReserve = nullptr;
  VyxOutBufAppendProc m_pfnOutBufAppend = nullptr;
  VyxOutBufWriteProc m_pfnOutBufWrite = nullptr;
  VyxAppendVdHeaderProc m_pfnAppendVdHeader = nullptr;
  int32_t m_nChannel = -1;
  HANDLE m_hThread = nullptr;
};

// The module's client end, null outside the remote-session client. Atomic:
// the client thread reads it while the entry operations, on the
// remote-session client's thread, make or delete it (the deletion joins the
// client thread before the object ends, so a pointer that thread read stays
// good).
extern std::atomic<CCitrixClient*> g_pCitrixClient;

// The seven entry operations of the module's virtual driver: each but close
// makes the client end when there is none; each traces "WinStation Driver,
// <operation>, pCitrixClient=<address>" and forwards; close deletes the
// client end after its DriverClose.
int32_t CitrixDriverOpen(VyxVirtualDriver* driver, VyxVdOpen* open, uint16_t* size);
int32_t CitrixDriverClose(VyxVirtualDriver* driver, void* close, uint16_t* size);
int32_t CitrixDriverInfo(VyxVirtualDriver* driver, VyxVdInfo* info, uint16_t* size);
int32_t CitrixDriverPoll(VyxVirtualDriver* driver, void* poll, uint16_t* size);
int32_t CitrixDriverQueryInformation(VyxVirtualDriver* driver, VyxVdInformation* information, uint16_t* size);
int32_t CitrixDriverSetInformation(VyxVirtualDriver* driver, VyxVdInformation* information, uint16_t* size);
int32_t CitrixDriverGetLastError(VyxVirtualDriver* driver, VyxVdLastError* error);
// The same seven as a table (a module's Load answers it).
const VyxVdEntryTable& CitrixEntryTable();
// The module's client end, made when there is none.
CCitrixClient& CitrixClientEnd();
// Deletes the module's client end, if any.
void CitrixDeleteClientEnd();

// The seven entry operations exported under the names of the client end's
// operations, as the remote-session client binds a virtual driver that has
// no Load: one line in one source of a driver module that serves the
// channel (drvcore).
#define SDK_CITRIX_DRIVER_EXPORTS                                                                         \
  VYX_EXPORT int32_t DriverOpen(VyxVirtualDriver* d, VyxVdOpen* o, uint16_t* s) {                        \
    return CitrixDriverOpen(d, o, s);                                                                    \
  }                                                                                                      \
  VYX_EXPORT int32_t DriverClose(VyxVirtualDriver* d, void* c, uint16_t* s) { return CitrixDriverClose(d, c, s); } \
  VYX_EXPORT int32_t DriverInfo(VyxVirtualDriver* d, VyxVdInfo* i, uint16_t* s) {                         \
    return CitrixDriverInfo(d, i, s);                                                                    \
  }                                                                                                      \
  VYX_EXPORT int32_t DriverPoll(VyxVirtualDriver* d, void* p, uint16_t* s) { return CitrixDriverPoll(d, p, s); } \
  VYX_EXPORT int32_t DriverQueryInformation(VyxVirtualDriver* d, VyxVdInformation* i, uint16_t* s) {     \
    return CitrixDriverQueryInformation(d, i, s);                                                        \
  }                                                                                                      \
  VYX_EXPORT int32_t DriverSetInformation(VyxVirtualDriver* d, VyxVdInformation* i, uint16_t* s) {       \
    return CitrixDriverSetInformation(d, i, s);                                                          \
  }                                                                                                      \
  VYX_EXPORT int32_t DriverGetLastError(VyxVirtualDriver* d, VyxVdLastError* e) {                        \
    return CitrixDriverGetLastError(d, e);                                                               \
  }
