// The two ends of the remote-session channel (sdklib/citrix.h). This file is
// built into every module that has the channel (the kit, rmtlist); it calls
// nothing of the kit but the three things each module defines itself.
#include "sdklib/citrix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "qorb/vyx.h"
#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace {

// A chunk read that fails without breaking the channel (it brought another
// size than asked) is read again this often before the channel counts as
// broken.
constexpr int kChunkRetries = 3;
// The read thread's wait for the next frame's length: it looks at the stop
// flag in between.
constexpr uint32_t kFrameLengthTimeout = 1000;

// Reads four bytes with the lowest first, whatever the machine's byte order or the alignment: 00
// 01 00 00 gives 256. Send writes the length the same way.
uint32_t FrameLong(const uint8_t* at) {
  return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// CreateThread passes one untyped pointer, so each procedure casts it back to exactly the class
// whose this was given to StartThread.
DWORD ServerReadProc(LPVOID end) { return static_cast<CCitrixServer*>(end)->ReadThread(); }
DWORD ServerWriteProc(LPVOID end) { return static_cast<CCitrixServer*>(end)->WriteThread(); }
DWORD ClientThreadProc(LPVOID end) { return static_cast<CCitrixClient*>(end)->CitrixClientThread(); }

// Returns null when the thread cannot be made; the caller has to check, as the server's Connect
// does.
HANDLE StartThread(LPTHREAD_START_ROUTINE proc, void* end) {
  HANDLE thread = CreateThread(nullptr, 0, proc, end, 0, nullptr);
  if (thread) SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
  return thread;
}

// Clears the handle, so a repeated call does nothing. A thread must not join itself, as it would
// wait forever; this is why the server's threads stop through Disconnect2.
void JoinThread(HANDLE& thread) {
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
}

}  // namespace

// ---- buffer nodes and the unpacker -------------------------------------------------

CBufferNode::CBufferNode(const void* bytes, uint32_t count) : data(new uint8_t[count ? count : 1]), size(count) {
  // The buffer has at least one byte even for a count of zero, so data is never null; the copy is
  // skipped then because bytes may be null.
  if (count) std::memcpy(data.get(), bytes, count);
}

CDataUnpacker::~CDataUnpacker() = default;

// Rebuilds one message from chunks and returns true when it is complete. The first chunk must be
// the 4-byte length, the rest are its bytes: a message of 10 bytes in pieces of at most 6 arrives
// as 4, 6 and 4 bytes and answers false, false, true. An error leaves the state as it was.
bool CDataUnpacker::AddData(const uint8_t* chunk, uint32_t size) {
  if (!m_pBuffer) {
    if (size != 4) {
      CitrixTrace("CDataUnpacker::AddData error 2.");
      return false;
    }
    const uint32_t total = FrameLong(chunk);
    // The length comes from the other end, so it is checked before it decides the size of an
    // allocation.
    if (total < 1 || total > CITRIX_FRAME_LIMIT) {
      CitrixTrace("CDataUnpacker::AddData error 3.");
      return false;
    }
    m_pBuffer.reset(new (std::nothrow) uint8_t[total]);
    if (!m_pBuffer) {
      CitrixTrace("CDataUnpacker::AddData error 3.");
      return false;
    }
    m_dwTotal = total;
    m_dwReceived = 0;
    // The length alone never completes a message, since it announces at least one byte.
    return false;
  }
  // The received count never passes the total, so the subtraction cannot wrap. A piece that is too
  // long is dropped whole, not cut to fit.
  if (size > m_dwTotal - m_dwReceived) {
    CitrixTrace("CDataUnpacker::AddData error 1.");
    return m_dwReceived == m_dwTotal;
  }
  if (size) std::memcpy(m_pBuffer.get() + m_dwReceived, chunk, size);
  m_dwReceived += size;
  return m_dwReceived == m_dwTotal;
}

// Hands the buffer to the caller. The size is read before Reset clears it, and the next chunk is
// then taken as the length of a new message.
std::unique_ptr<uint8_t[]> CDataUnpacker::TakeData(uint32_t& size) {
  size = m_dwReceived;
  std::unique_ptr<uint8_t[]> message = std::move(m_pBuffer);
  Reset();
  return message;
}

void CDataUnpacker::Reset() {
  m_pBuffer.reset();
  m_dwTotal = m_dwReceived = 0;
}

// ---- the shared end ------------------------------------------------------------

CCitrixBase::CCitrixBase() { CCitrixBase::InitCitrix(); }

// The call is qualified because derived parts are already gone here. The derived destructors must
// have joined their threads before this, since it closes the events those threads wait on.
CCitrixBase::~CCitrixBase() { CCitrixBase::DestroyCitrix(); }

void CCitrixBase::InitCitrix() {
  // An auto-reset event that starts signalled serves as a lock: a wait lets one thread through and
  // SetEvent opens it again. It knows no owner, so a thread that takes it twice waits for itself.
  m_hSendLock = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  // A manual-reset event stays signalled for as long as the queue has nodes; it is reset when the
  // last one is taken.
  m_hSendDataAvail = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hRecvLock = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  m_hRecvDataAvail = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_pSendHead = m_pSendTail = m_pRecvHead = m_pRecvTail = nullptr;
  m_hWFAPI = nullptr;
  m_bWFAPILoaded = false;
  m_pfnWFVirtualChannelOpen = nullptr;
  m_pfnWFVirtualChannelQuery = nullptr;
  m_pfnWFQuerySessionInformationA = nullptr;
  m_pfnWFVirtualChannelClose = nullptr;
  m_pfnWFFreeMemory = nullptr;
  m_pfnWFVirtualChannelWrite = nullptr;
  m_pfnWFVirtualChannelRead = nullptr;
  m_usMaxChunkSize = 0;
  m_bConnected = false;
  m_bStop = false;
}

bool CCitrixBase::LoadWFAPI() {
  // The load is tried once for each object, and a failure is remembered too, so later calls answer
  // from the handle.
  if (m_bWFAPILoaded) return m_hWFAPI != nullptr;
  m_bWFAPILoaded = true;
  m_hWFAPI = LoadLibraryA("WFAPI.DLL");
  if (!m_hWFAPI) return false;
  // The first load that succeeds takes one more reference, kept for the
  // process: each session probe (several at every driver start) then finds
  // the library loaded instead of mapping it again and unmapping it after.
  static const HMODULE resident = LoadLibraryA("WFAPI.DLL");
  (void)resident;
  // A function the library does not export stays null, so each use has to test its pointer first.
  // The cast takes its type from the member being bound.
  auto bind = [&](auto& proc, const char* name) {
    proc = reinterpret_cast<std::remove_reference_t<decltype(proc)>>(GetProcAddress(m_hWFAPI, name));
  };
  bind(m_pfnWFVirtualChannelOpen, "WFVirtualChannelOpen");
  bind(m_pfnWFVirtualChannelQuery, "WFVirtualChannelQuery");
  bind(m_pfnWFQuerySessionInformationA, "WFQuerySessionInformationA");
  bind(m_pfnWFVirtualChannelClose, "WFVirtualChannelClose");
  bind(m_pfnWFFreeMemory, "WFFreeMemory");
  bind(m_pfnWFVirtualChannelWrite, "WFVirtualChannelWrite");
  bind(m_pfnWFVirtualChannelRead, "WFVirtualChannelRead");
  return true;
}

void CCitrixBase::DestroyCitrix() {
  m_bStop = true;
  // Both locks are taken and never given back: the queues go away with them. The tests for null
  // let this run a second time.
  if (m_hSendLock) Lock(m_hSendLock);
  if (m_hRecvLock) Lock(m_hRecvLock);
  FreeNodes(m_pSendHead, m_pSendTail);
  FreeNodes(m_pRecvHead, m_pRecvTail);
  for (HANDLE* event : {&m_hSendLock, &m_hSendDataAvail, &m_hRecvLock, &m_hRecvDataAvail}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  // Gives back this object's reference only; the one kept for the process stays.
  if (m_hWFAPI) FreeLibrary(m_hWFAPI);
  m_hWFAPI = nullptr;
}

// The flag is set before the events, so that a thread woken by them finds it set. The events are
// signalled even with empty queues, which lets waits without a limit end.
void CCitrixBase::Disconnect() {
  m_bStop = true;
  SetEvent(m_hSendDataAvail);
  SetEvent(m_hRecvDataAvail);
}

// Besides the messages, this clears the signals that Disconnect left behind; otherwise the waits
// on empty queues would return at once and poll every millisecond. The unpacker is reset too, so
// that half a message from an old connection is not continued with bytes of a new one.
void CCitrixBase::ResetQueues() {
  Lock(m_hSendLock);
  FreeNodes(m_pSendHead, m_pSendTail);
  ResetEvent(m_hSendDataAvail);
  Unlock(m_hSendLock);
  Lock(m_hRecvLock);
  FreeNodes(m_pRecvHead, m_pRecvTail);
  ResetEvent(m_hRecvDataAvail);
  Unlock(m_hRecvLock);
  m_Unpacker.Reset();
}

void CCitrixBase::Lock(HANDLE lock) { WaitForSingleObject(lock, INFINITE); }

void CCitrixBase::Unlock(HANDLE lock) { SetEvent(lock); }

// Called with the queue's lock held. Clearing the tail matters as much as the head, because
// AppendNodes looks at the tail to decide whether the queue is empty.
void CCitrixBase::FreeNodes(CBufferNode*& head, CBufferNode*& tail) {
  while (head) {
    CBufferNode* next = head->next;
    delete head;
    head = next;
  }
  tail = nullptr;
}

// Links a ready chain in one step, so the pieces of two messages sent at the same time cannot mix.
// The event is set while the lock is held, so it cannot cross with the reset made when a queue
// runs empty.
void CCitrixBase::AppendNodes(HANDLE lock, HANDLE dataAvail, CBufferNode*& head, CBufferNode*& tail,
                              CBufferNode* first, CBufferNode* last) {
  Lock(lock);
  if (tail)
    tail->next = first;
  else
    head = first;
  tail = last;
  SetEvent(dataAvail);
  Unlock(lock);
}

// The caller must hold the send lock and owns the node returned. Taking the last node resets the
// event, so the next wait blocks until something is appended.
CBufferNode* CCitrixBase::TakeSendNode() {
  CBufferNode* node = m_pSendHead;
  if (!node) return nullptr;
  m_pSendHead = node->next;
  if (!m_pSendHead) {
    m_pSendTail = nullptr;
    ResetEvent(m_hSendDataAvail);
  }
  node->next = nullptr;
  return node;
}

// Queues a frame and returns at once; the count returned means accepted, not delivered. With
// chunks of 4096, 10000 bytes become nodes of 4, 4096, 4096 and 1808 bytes, the first holding the
// length.
uint32_t CCitrixBase::Send(const void* bytes, uint32_t count) {
  if (!m_bConnected) {
    CitrixTrace("Citrix Send not connected, error.");
    throw VYX_ERR_RECV;
  }
  // An empty message is not queued, as the receiving end treats a length below 1 as an error.
  if (count == 0) return 0;
  // A frame the other end could not take is never sent.
  if (count > CITRIX_FRAME_LIMIT || m_usMaxChunkSize == 0) throw VYX_ERR_RECV;
  // The nodes are made before the lock is taken: the queue is locked only
  // while they are linked in.
  const uint8_t length[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                             static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  CBufferNode* first = new CBufferNode(length, 4);
  CBufferNode* last = first;
  const auto* at = static_cast<const uint8_t*>(bytes);
  for (uint32_t done = 0; done < count;) {
    const uint32_t piece = std::min<uint32_t>(count - done, m_usMaxChunkSize);
    // The assignment runs from right to left: the new node is linked behind the old last one, then
    // becomes the last itself.
    last = last->next = new CBufferNode(at + done, piece);
    done += piece;
  }
  AppendNodes(m_hSendLock, m_hSendDataAvail, m_pSendHead, m_pSendTail, first, last);
  return count;
}

// Takes count bytes from the message at the head of the queue and never joins two messages. A
// message of 100 bytes can be read as 4 and then 96. Asking for more than is left discards that
// message and throws, so the caller has to know the sizes.
uint32_t CCitrixBase::Recv(void* buffer, uint32_t count) {
  // Messages that arrived before the end stopped are still taken: a channel
  // that breaks loses only what it did not deliver.
  if (!m_bConnected) {
    // The head is changed by the thread that receives, so even this look at it needs the lock.
    Lock(m_hRecvLock);
    const bool queued = m_pRecvHead != nullptr;
    Unlock(m_hRecvLock);
    if (!queued) {
      CitrixTrace("Citrix Recv not connected, error.");
      throw VYX_ERR_RECV;
    }
  }
  for (;;) {
    WaitForSingleObject(m_hRecvDataAvail, INFINITE);
    Lock(m_hRecvLock);
    if (CBufferNode* cur = m_pRecvHead) {
      const uint32_t left = cur->size - cur->offset;
      // Nothing is copied when the message is too short, so the caller's buffer stays untouched in
      // the failing case.
      if (left >= count) std::memcpy(buffer, cur->data.get() + cur->offset, count);
      if (left > count) {
        // The rest of the message stays at the head for the next call.
        cur->offset += count;
        Unlock(m_hRecvLock);
        return count;
      }
      if (left < count)
        CitrixTrace("CCitrixBase::Recv error 3: cur->Size = %ld, size = %ld, cur->Offset = %ld",
                    static_cast<long>(cur->size), static_cast<long>(count), static_cast<long>(cur->offset));
      // The node is unlinked when it is used up, and also when it was too short, so that the
      // following call starts on the next message.
      m_pRecvHead = cur->next;
      if (!m_pRecvHead) {
        m_pRecvTail = nullptr;
        ResetEvent(m_hRecvDataAvail);
      }
      delete cur;
      Unlock(m_hRecvLock);
      if (left < count) throw VYX_ERR_RECV;
      return count;
    }
    // The stop flag counts only once the queue is empty, so messages already received are handed
    // out first.
    if (m_bStop) {
      Unlock(m_hRecvLock);
      throw VYX_ERR_RECV;
    }
    Unlock(m_hRecvLock);
    // The event can be signalled with nothing queued, for instance when another receiver was
    // faster; the pause keeps this loop from spinning.
    Sleep(1);
  }
}

// A received message is queued as one node whatever its size, without the length in front. The
// bytes are copied, so the caller may free its buffer.
void CCitrixBase::GotData(const void* bytes, uint32_t count) {
  CBufferNode* node = new CBufferNode(bytes, count);
  AppendNodes(m_hRecvLock, m_hRecvDataAvail, m_pRecvHead, m_pRecvTail, node, node);
}

// ---- the host end -----------------------------------------------------------------

CCitrixServer::CCitrixServer(const char* channelName) {
  if (channelName)
    std::snprintf(m_szChannelName, sizeof m_szChannelName, "%s", channelName);
  else
    CitrixChannelName(m_szChannelName, sizeof m_szChannelName);
  TIMECAPS caps = {};
  // The shortest timer period is used by Pause as its waiting time.
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) m_uTimerPeriod = caps.wPeriodMin;
}

// The threads have to end while this object is still whole, before the base destructor frees the
// queues and closes the events.
CCitrixServer::~CCitrixServer() { CCitrixServer::Disconnect(); }

// A temporary object is enough to load the library and ask; it opens no channel and starts no
// thread. A missing library or function counts as no remote session.
bool CCitrixServer::IsRemoteSession() {
  CCitrixServer probe("");
  if (!probe.LoadWFAPI() || !probe.m_pfnWFQuerySessionInformationA) return false;
  LPSTR information = nullptr;
  DWORD bytes = 0;
  if (!probe.m_pfnWFQuerySessionInformationA(WF_CURRENT_SERVER, WF_CURRENT_SESSION, WF_INFO_REMOTE_SESSION,
                                             &information, &bytes))
    return false;
  // The answer is read as a flag in its first byte, which is valid only if bytes were returned.
  const bool remote = information && bytes > 0 && information[0] != 0;
  // The library allocated the answer, so it also has to free it.
  if (information && probe.m_pfnWFFreeMemory) probe.m_pfnWFFreeMemory(information);
  return remote;
}

// Returns 0 when connected and -1 on failure. The steps are the session query, opening the
// channel, reading the client's module header and starting the threads. A step that fails after
// something was obtained calls Disconnect to release it.
int32_t CCitrixServer::Connect() {
  CitrixTrace("CCitrixServer::Connect enter");
  if (m_bConnected) return 0;
  // What a broken connection left (its threads, its channel, its messages)
  // goes first.
  Disconnect();
  // The queues are emptied only after Disconnect has joined the old threads, which could otherwise
  // still add to them.
  ResetQueues();
  LoadWFAPI();
  // Disconnect has set this flag; left set, the new threads would end as soon as they started.
  m_bStop = false;
  if (!m_pfnWFQuerySessionInformationA) {
    CitrixTrace("CCitrixServer::Connect error 3.");
    return -1;
  }
  DWORD bytes = 0;
  if (!m_pfnWFQuerySessionInformationA(WF_CURRENT_SERVER, WF_CURRENT_SESSION, WF_INFO_REMOTE_SESSION,
                                       &m_pSessionInfo, &bytes)) {
    // Cleared so that Disconnect does not hand the library a pointer that a failed query left
    // undefined.
    m_pSessionInfo = nullptr;
    CitrixTrace("CCitrixServer::Connect error 1.");
    return -1;
  }
  if (!m_pSessionInfo || bytes == 0 || m_pSessionInfo[0] == 0) {
    CitrixTrace("CCitrixServer::Connect error 2.");
    Disconnect();
    return -1;
  }
  if (m_pfnWFVirtualChannelOpen)
    m_hChannel = m_pfnWFVirtualChannelOpen(WF_CURRENT_SERVER, WF_CURRENT_SESSION, m_szChannelName);
  if (!m_hChannel) {
    CitrixTrace("CCitrixServer::Connect error 4.");
    Disconnect();
    return -1;
  }
  if (!m_pfnWFVirtualChannelQuery ||
      !m_pfnWFVirtualChannelQuery(m_hChannel, WF_VIRTUAL_CLIENT_DATA, &m_pClientData, &m_dwClientData)) {
    CitrixTrace("CCitrixServer::Connect error 5: GetLastError: %ld.", static_cast<long>(GetLastError()));
    m_pClientData = nullptr;
    Disconnect();
    return -1;
  }
  VyxVdModuleHeader header = {};
  // Copies no more than the client sent; fields beyond a short answer stay zero for the traces,
  // and the answer is refused below.
  std::memcpy(&header, m_pClientData, std::min<size_t>(m_dwClientData, sizeof header));
  CitrixTrace("CCitrixServer::Connect - ByteCount = %u", static_cast<unsigned>(header.byteCount));
  CitrixTrace("CCitrixServer::Connect - ModuleCount = %u", static_cast<unsigned>(header.moduleCount));
  CitrixTrace("CCitrixServer::Connect - ModuleClass = %u", static_cast<unsigned>(header.moduleClass));
  CitrixTrace("CCitrixServer::Connect - VersionL = %u", static_cast<unsigned>(header.versionLow));
  CitrixTrace("CCitrixServer::Connect - VersionH = %u", static_cast<unsigned>(header.versionHigh));
  // The precision limits the output to 14 characters, so the name needs no terminating zero.
  CitrixTrace("CCitrixServer::Connect - HostModuleName = %.14s", header.hostModuleName);
  CitrixTrace("CCitrixServer::Connect - ChannelMask = 0x%08X", static_cast<unsigned>(header.channelMask));
  CitrixTrace("CCitrixServer::Connect - usMaxDataSize = %u", static_cast<unsigned>(header.usMaxDataSize));
  // Without a chunk size nothing could be sent.
  if (m_dwClientData < sizeof header || header.usMaxDataSize == 0) {
    // No library call failed here, so an error code is set for the trace and the caller to find.
    SetLastError(ERROR_INVALID_DATA);
    CitrixTrace("CCitrixServer::Connect error 5: GetLastError: %ld.", static_cast<long>(GetLastError()));
    Disconnect();
    return -1;
  }
  // The chunk size must be known before the read thread runs, as it cuts frames by it. The
  // connected flag is set before the threads start, too: set afterwards, it could undo the
  // Disconnect2 of a thread that failed at once.
  m_usMaxChunkSize = header.usMaxDataSize;
  m_bConnected = true;
  CitrixTrace("CCitrixServer::Connect - Creating Threads");
  m_hReadThread = StartThread(ServerReadProc, this);
  m_hWriteThread = StartThread(ServerWriteProc, this);
  // One of the two may be running already; Disconnect stops and joins whichever exists.
  if (!m_hReadThread || !m_hWriteThread) {
    Disconnect();
    return -1;
  }
  CitrixTrace("CCitrixServer::Connect exit");
  return 0;
}

// Must be called from a thread other than the end's own two, because it waits for both. It also
// works on an end that is only partly connected or not at all, which Connect relies on.
void CCitrixServer::Disconnect() {
  CCitrixBase::Disconnect();
  // Closing the channel first ends a read that waits without a limit; the
  // library fails any call on the closed handle, which the threads may still
  // make until they have ended.
  if (m_hChannel && m_pfnWFVirtualChannelClose) m_pfnWFVirtualChannelClose(m_hChannel);
  JoinThread(m_hReadThread);
  JoinThread(m_hWriteThread);
  // The handle is cleared only after the joins, since the threads pass it to the library until
  // they end.
  m_hChannel = nullptr;
  if (m_pClientData && m_pfnWFFreeMemory) m_pfnWFFreeMemory(m_pClientData);
  m_pClientData = nullptr;
  // The answers of the two queries are freed once, because their pointers are cleared for the next
  // call.
  m_dwClientData = 0;
  if (m_pSessionInfo && m_pfnWFFreeMemory) m_pfnWFFreeMemory(m_pSessionInfo);
  m_pSessionInfo = nullptr;
  m_bConnected = false;
}

// The end's own threads stop it when the channel breaks. It is no longer
// connected before the receive that waits is woken: the caller that sees the
// receive fail and asks whether the end is connected must hear no, or its new
// Connect would answer at once on the broken channel.
void CCitrixServer::Disconnect2() {
  m_bConnected = false;
  // The base version only raises the flag and wakes the waiting threads. This class's own
  // Disconnect would join the very thread that is running here.
  CCitrixBase::Disconnect();
}

// A write that takes only part of the bytes is a failure as well: the rest is not sent again, and
// the other end would be out of step.
int32_t CCitrixServer::SendFixedSize(const void* bytes, uint32_t count) {
  if (!m_pfnWFVirtualChannelWrite) {
    CitrixTrace("CCitrixServer::SendFixedSize error 3");
    return -1;
  }
  ULONG written = 0;
  if (!m_pfnWFVirtualChannelWrite(m_hChannel, static_cast<char*>(const_cast<void*>(bytes)), count, &written)) {
    CitrixTrace("CCitrixServer::SendFixedSize error 1");
    return -1;
  }
  if (written != count) {
    CitrixTrace("CCitrixServer::SendFixedSize error 2");
    return -1;
  }
  return static_cast<int32_t>(count);
}

// Returns 0 for a read of exactly count bytes, -1 when the caller may try again (a timeout or
// another size), and -2 when the channel is unusable.
int32_t CCitrixServer::RecvFixedSize(void* buffer, uint32_t count, uint32_t timeout) {
  if (!m_pfnWFVirtualChannelRead) return -2;
  ULONG got = 0;
  if (!m_pfnWFVirtualChannelRead(m_hChannel, timeout, static_cast<char*>(buffer), count, &got))
    return GetLastError() == WAIT_TIMEOUT ? -1 : -2;
  if (got != count) {
    CitrixTrace("CCitrixServer::RecvFixedSize error size mismatch: ulen = %ld, size = %ld", static_cast<long>(got),
                static_cast<long>(count));
    return -1;
  }
  return 0;
}

// Sleeps at least one millisecond, even when the timer period is unknown, because Sleep(0) would
// hardly slow the read loop.
void CCitrixServer::Pause() const { Sleep(m_uTimerPeriod ? m_uTimerPeriod : 1); }

// Reads the body of a frame in the same piece sizes in which Send cut it, so both ends must use
// one chunk size. The message is queued only when it is whole; false means that the end was
// stopped.
bool CCitrixServer::ReadFrame(uint32_t count) {
  std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[count]);
  if (!message) {
    Disconnect2();
    return false;
  }
  // Counts failures in a row on one piece: after the first three it is read again, and the fourth
  // (4 > 3) ends the connection.
  int failures = 0;
  for (uint32_t offset = 0; offset < count;) {
    if (m_bStop) return false;
    const uint32_t piece = std::min<uint32_t>(count - offset, m_usMaxChunkSize);
    // Waits without a limit, since a frame once begun has to follow in full; closing the channel
    // in Disconnect ends the wait.
    const int32_t result = RecvFixedSize(message.get() + offset, piece, INFINITE);
    if (result != 0) {
      CitrixTrace("CCitrixServer::ReadThread error 13");
      // A broken channel, or a piece of another size too often: the frame
      // cannot be read whole.
      if (result == -2 || ++failures > kChunkRetries) {
        Disconnect2();
        return false;
      }
      continue;
    }
    // The offset moves only after a good read, so a retry fills the same place again.
    offset += piece;
    failures = 0;
  }
  GotData(message.get(), count);
  return true;
}

// Waits for the next length, then has ReadFrame fetch the body. The wait is short so that the stop
// flag is seen about once a second even when nothing arrives.
DWORD CCitrixServer::ReadThread() {
  while (!m_bStop) {
    uint8_t word[4];
    const int32_t result = RecvFixedSize(word, 4, kFrameLengthTimeout);
    if (result != 0) {
      CitrixTrace("CCitrixServer::ReadThread error 11 (probable timeout) - retval = %ld, size = %ld.",
                  static_cast<long>(result), 4L);
      if (result == -2) {
        CitrixTrace("CCitrixServer::ReadThread - retval = %ld. Citrix connection error.", static_cast<long>(result));
        Disconnect2();
        break;
      }
      // Reached after a timeout and after a word of another size; the pause keeps repeated quick
      // failures from using up the processor.
      Pause();
      continue;
    }
    const uint32_t count = FrameLong(word);
    if (count < 1 || count > CITRIX_FRAME_LIMIT) {
      // The frame's bytes stay in the channel, which is out of step from
      // here: it counts as broken.
      CitrixTrace("CCitrixServer::ReadThread error 12 - size = %ld.", static_cast<long>(count));
      Disconnect2();
      break;
    }
    // When ReadFrame fails, the end is already stopping, so nothing more needs to be done here.
    if (!ReadFrame(count)) break;
  }
  CitrixTrace("CCitrixServer::ReadThread exit. sdrvTimeOut=%d", static_cast<int>(kFrameLengthTimeout));
  return 0;
}

// Sends the queued nodes in order, one write for each, which keeps the length ahead of its pieces.
DWORD CCitrixServer::WriteThread() {
  for (;;) {
    WaitForSingleObject(m_hSendDataAvail, INFINITE);
    Lock(m_hSendLock);
    // Stopping comes before the queue: nodes still waiting are not sent and stay until ResetQueues
    // or the destructor frees them.
    if (m_bStop) {
      Unlock(m_hSendLock);
      break;
    }
    CBufferNode* node = TakeSendNode();
    Unlock(m_hSendLock);
    // A signal without a node sends the loop round again after a short pause.
    if (!node) {
      Sleep(1);
      continue;
    }
    // The node is written after the lock is released, so Send can queue more while the channel is
    // busy.
    const bool sent = SendFixedSize(node->data.get(), node->size) == static_cast<int32_t>(node->size);
    delete node;
    if (!sent) {
      // A message that cannot go out is never answered: the end stops, so
      // that a receive waiting for the answer fails.
      CitrixTrace("CCitrixServer::WriteThread error 4.");
      Disconnect2();
      break;
    }
  }
  return 0;
}

// ---- the client end -------------------------------------------------------------

std::atomic<CCitrixClient*> g_pCitrixClient{nullptr};

CCitrixClient::CCitrixClient() = default;

// Joins the client thread before the base destructor takes away the events it may wait on.
CCitrixClient::~CCitrixClient() { CCitrixClient::Disconnect(); }

void CCitrixClient::Disconnect() {
  CCitrixBase::Disconnect();
  JoinThread(m_hThread);
  m_bConnected = false;
}

// Asks the driver for the channel's number, then registers the arrival callback and receives the
// output functions in return. Nothing of the connection is stored until the answers have been
// checked, apart from the channel number and mask.
int32_t CCitrixClient::DriverOpen(VyxVirtualDriver* driver, VyxVdOpen* open, uint16_t* size) {
  if (size) *size = 24;
  if (!driver || !driver->wdCall) return VD_ERROR_NULL_POINTER;
  VyxWdChannelQuery query = {};
  CitrixChannelName(query.name, sizeof query.name);
  VyxWdInformation asked = {VD_WD_CLASS_CHANNEL, &query, sizeof query, 0};
  int32_t result = driver->wdCall(driver, VD_WD_QUERY_INFORMATION, &asked);
  // The number becomes a bit of a 32-bit mask, so only 0 to 31 can be used: channel 5 gives 0x20.
  if (result == 0 && query.channel >= 32) result = VD_ERROR_NULL_POINTER;
  if (result != 0) {
    CitrixTrace("CCitrixClient::DriverOpen error 11");
    return result;
  }
  m_nChannel = query.channel;
  if (open) open->channelMask = 1u << query.channel;
  VyxWdWriteHook hook = {};
  hook.channel = query.channel;
  hook.vdData = driver;
  // The callback is static and finds the client through CitrixClientEnd, not through vdData.
  hook.arrival = ICADataArrival;
  VyxWdInformation registration = {VD_WD_CLASS_WRITE_HOOK, &hook, sizeof hook, 0};
  result = driver->wdCall(driver, VD_WD_SET_INFORMATION, &registration);
  // The largest write holds a piece and its 4-byte header.
  if (result == 0 && (hook.maximumWriteSize <= 4 || !hook.reserve || !hook.append || !hook.write ||
                      !hook.appendVdHeader))
    result = VD_ERROR_NULL_POINTER;
  if (result != 0) {
    CitrixTrace("CCitrixClient::DriverOpen error 12");
    return result;
  }
  m_pWdData = hook.wdData;
  m_pfnOutBufReserve = hook.reserve;
  m_pfnOutBufAppend = hook.append;
  m_pfnOutBufWrite = hook.write;
  m_pfnAppendVdHeader = hook.appendVdHeader;
  // A largest write of 2048 bytes leaves pieces of 2044. The check above keeps the difference from
  // reaching zero or wrapping.
  m_usMaxChunkSize = static_cast<uint16_t>(hook.maximumWriteSize - 4);
  // DriverClose leaves the thread running, so a second open may find it; the queues are emptied
  // only when no thread can be using them.
  if (!m_hThread) ResetQueues();
  m_bStop = false;
  m_bConnected = true;
  if (!m_hThread) m_hThread = StartThread(ClientThreadProc, this);
  return 0;
}

// Only bars further sends. The thread and the queues go when the object is deleted, which
// CitrixDriverClose does right after this call.
int32_t CCitrixClient::DriverClose(VyxVirtualDriver* driver, void* close, uint16_t* size) {
  (void)driver, (void)close, (void)size;
  m_bConnected = false;
  return 0;
}

// A buffer that is too small is answered with the size needed, so the caller can ask again with
// enough room.
int32_t CCitrixClient::DriverInfo(VyxVirtualDriver* driver, VyxVdInfo* info, uint16_t* size) {
  if (!driver || !info) return VD_ERROR_NULL_POINTER;
  if (info->byteCount < sizeof(VyxVdModuleHeader)) {
    info->byteCount = sizeof(VyxVdModuleHeader);
    if (size) *size = sizeof(VyxVdModuleHeader);
    return VD_ERROR_BUFFER_TOO_SMALL;
  }
  if (!info->buffer) return VD_ERROR_NULL_POINTER;
  VyxVdModuleHeader header = {};
  header.byteCount = sizeof header;
  header.moduleClass = VD_MODULE_CLASS_VIRTUAL_DRIVER;
  header.versionLow = 1;
  header.versionHigh = 1;
  std::memcpy(header.hostModuleName, "ICA", 4);
  header.channelMask = driver->channelMask;
  header.reserved = 0;
  // The host end takes this as its own chunk size in Connect, so both directions are cut alike. It
  // is set by DriverOpen, which therefore has to come first.
  header.usMaxDataSize = m_usMaxChunkSize;
  std::memcpy(info->buffer, &header, sizeof header);
  info->byteCount = sizeof header;
  if (size) *size = sizeof header;
  return 0;
}

// Sends at most one node for each call and never waits for data. The lock is held throughout, so
// the head stays the same node until it is written.
int32_t CCitrixClient::DriverPoll(VyxVirtualDriver* driver, void* poll, uint16_t* size) {
  (void)driver, (void)poll, (void)size;
  if (WaitForSingleObject(m_hSendDataAvail, 0) != WAIT_OBJECT_0) return VD_STATUS_NO_DATA;
  Lock(m_hSendLock);
  // The node is only looked at here; it leaves the queue after the write succeeds, so a piece that
  // fails stays at the head for the next poll.
  CBufferNode* node = m_pSendHead;
  if (!node) {
    Unlock(m_hSendLock);
    return VD_STATUS_NO_DATA;
  }
  // The cast loses nothing: a node holds the 4-byte length or at most m_usMaxChunkSize bytes.
  const auto length = static_cast<uint16_t>(node->size);
  // The 4 extra bytes are for the header added below, the same 4 that DriverOpen took off the
  // largest write.
  if (!m_pfnOutBufReserve || m_pfnOutBufReserve(m_pWdData, static_cast<uint16_t>(length + 4)) != 0) {
    Unlock(m_hSendLock);
    CitrixTrace("CCitrixClient::DriverPoll exit - can't get buffer.");
    return VD_ERROR_NO_OUTBUF;
  }
  // Header, data and write follow one another, and the first that fails gives the result and skips
  // the rest.
  int32_t result = m_pfnAppendVdHeader(m_pWdData, static_cast<uint16_t>(m_nChannel), length);
  if (result != 0) {
    CitrixTrace("CCitrixClient::DriverPoll error 11 - AppendVdHeader failed.");
  } else if ((result = m_pfnOutBufAppend(m_pWdData, node->data.get(), length)) != 0) {
    CitrixTrace("CCitrixClient::DriverPoll error 12 - OutBufAppend failed.");
  } else if ((result = m_pfnOutBufWrite(m_pWdData)) != 0) {
    CitrixTrace("CCitrixClient::DriverPoll error 13 - OutBufWrite failed.");
  } else {
    delete TakeSendNode();
  }
  Unlock(m_hSendLock);
  return result;
}

int32_t CCitrixClient::DriverQueryInformation(VyxVirtualDriver* driver, VyxVdInformation* information,
                                              uint16_t* size) {
  (void)driver, (void)information;
  if (size) *size = 16;
  return 0;
}

int32_t CCitrixClient::DriverSetInformation(VyxVirtualDriver* driver, VyxVdInformation* information,
                                            uint16_t* size) {
  (void)driver, (void)information, (void)size;
  return 0;
}

int32_t CCitrixClient::DriverGetLastError(VyxVirtualDriver* driver, VyxVdLastError* error) {
  if (!driver || !error) return VD_ERROR_NULL_POINTER;
  error->error = driver->lastError;
  error->message[0] = 0;
  return 0;
}

// Chunks go through the unpacker until one completes a message, which is then queued for Recv. The
// pieces must arrive in order, as nothing in them tells their place.
void CCitrixClient::DataAvail(uint16_t channel, const uint8_t* bytes, uint16_t count) {
  (void)channel;
  if (!m_Unpacker.AddData(bytes, count)) return;
  uint32_t size = 0;
  const std::unique_ptr<uint8_t[]> message = m_Unpacker.TakeData(size);
  GotData(message.get(), size);
}

void CCitrixClient::ICADataArrival(void* vdData, uint16_t channel, const uint8_t* bytes, uint16_t count) {
  (void)vdData;
  CitrixClientEnd().DataAvail(channel, bytes, count);
}

// ---- the module's client end and its entry operations ------------------------------

namespace {

// A static inside the function is constructed on first use, so the lock is ready even for a call
// made during static initialisation.
std::mutex& ClientEndLock() {
  static std::mutex lock;
  return lock;
}

void TraceEntry(const char* operation, const CCitrixClient* client) {
  CitrixTrace("WinStation Driver, %s, pCitrixClient=%llX", operation,
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(client)));
}

}  // namespace

// The test and the creation happen under the lock, so two first callers get the same object. The
// reference is good only until CitrixDeleteClientEnd runs.
CCitrixClient& CitrixClientEnd() {
  std::lock_guard<std::mutex> held(ClientEndLock());
  if (!g_pCitrixClient) g_pCitrixClient = new CCitrixClient;
  return *g_pCitrixClient.load();
}

void CitrixDeleteClientEnd() {
  CCitrixClient* client;
  {
    std::lock_guard<std::mutex> held(ClientEndLock());
    client = g_pCitrixClient;
    // The pointer is cleared under the lock but the object deleted outside it: the destructor
    // waits for the client thread, and CitrixClientEnd must not be blocked meanwhile.
    g_pCitrixClient = nullptr;
  }
  delete client;
}

namespace {

// An entry operation but close: the client end (made when none), the trace,
// the operation.
template <typename... Parameters, typename... Arguments>
int32_t Forward(const char* operation, int32_t (CCitrixClient::*run)(Parameters...), Arguments... arguments) {
  // The arguments are passed on by value, which suits the pointers used here.
  CCitrixClient& client = CitrixClientEnd();
  TraceEntry(operation, &client);
  return (client.*run)(arguments...);
}

}  // namespace

int32_t CitrixDriverOpen(VyxVirtualDriver* driver, VyxVdOpen* open, uint16_t* size) {
  return Forward("DriverOpen", &CCitrixClient::DriverOpen, driver, open, size);
}

// Does not go through Forward, which would make a client just to close it: without one the result
// is 0. The client is deleted afterwards, so a later operation starts with a new one.
int32_t CitrixDriverClose(VyxVirtualDriver* driver, void* close, uint16_t* size) {
  CCitrixClient* client;
  {
    std::lock_guard<std::mutex> held(ClientEndLock());
    client = g_pCitrixClient;
  }
  TraceEntry("DriverClose", client);
  const int32_t result = client ? client->DriverClose(driver, close, size) : 0;
  CitrixDeleteClientEnd();
  return result;
}

int32_t CitrixDriverInfo(VyxVirtualDriver* driver, VyxVdInfo* info, uint16_t* size) {
  return Forward("DriverInfo", &CCitrixClient::DriverInfo, driver, info, size);
}

int32_t CitrixDriverPoll(VyxVirtualDriver* driver, void* poll, uint16_t* size) {
  return Forward("DriverPoll", &CCitrixClient::DriverPoll, driver, poll, size);
}

int32_t CitrixDriverQueryInformation(VyxVirtualDriver* driver, VyxVdInformation* information, uint16_t* size) {
  return Forward("DriverQueryInformation", &CCitrixClient::DriverQueryInformation, driver, information, size);
}

int32_t CitrixDriverSetInformation(VyxVirtualDriver* driver, VyxVdInformation* information, uint16_t* size) {
  return Forward("DriverSetInformation", &CCitrixClient::DriverSetInformation, driver, information, size);
}

int32_t CitrixDriverGetLastError(VyxVirtualDriver* driver, VyxVdLastError* error) {
  return Forward("DriverGetLastError", &CCitrixClient::DriverGetLastError, driver, error);
}

// The entries are filled by position, so their order must match the fields of VyxVdEntryTable. The
// table is static, and the reference stays valid after the call.
const VyxVdEntryTable& CitrixEntryTable() {
  static const VyxVdEntryTable table = {CitrixDriverOpen,       CitrixDriverClose,
                                        CitrixDriverInfo,       CitrixDriverPoll,
                                        CitrixDriverQueryInformation, CitrixDriverSetInformation,
                                        CitrixDriverGetLastError};
  return table;
}
