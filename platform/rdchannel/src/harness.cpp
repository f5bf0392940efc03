// The remote-session client played for one virtual-channel driver.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "rdchannel/rdchannel.h"
#include "unixchannel.h"
#include "win32/errors.h"
#include "win32/module.h"

namespace rdchannel {

namespace {

// The channel number the harness gives the driver's channel.
constexpr uint16_t kChannelNumber = 16;
// How often the driver is polled for pieces while a host is connected: the
// interface has no way for a driver to say it has something to send.
constexpr int kPollMilliseconds = 2;

}  // namespace

// Shared between the serving thread, which runs Serve and so every driver poll and arrival hook,
// and the test's threads, which set flags and read the piece lists. A pointer to it goes to the
// driver as wdData, which is how the output buffer functions find it.
struct ClientHarness::State {
  ClientHarness* owner = nullptr;
  int listener = -1;
  // A pipe whose read end Serve polls beside the socket. Without it, a wait with no host connected
  // has no time limit and would not notice stopping or breakRequested.
  int wake[2] = {-1, -1};
  std::thread io;
  bool stopping = false;
  bool breakRequested = false;
  uint32_t breakAfter = 0;

  // The host connection: written by the serving thread only; `host` is also
  // read under the lock by AwaitHost.
  mutable std::mutex lock;
  std::condition_variable hostChanged;
  int host = -1;
  std::vector<uint32_t> hostPieces, driverPieces;

  // The output buffer, used by the driver's poll on the serving thread.
  std::vector<uint8_t> out;
  // Room granted by the last Reserve, counting the 4 header bytes. It is 0 after a successful
  // write, so the next piece needs a new reservation.
  uint32_t reserved = 0;
  bool headerSet = false;
  uint16_t headerLength = 0;

  // Set the flag under the lock before calling this, since Serve looks at the flags once the byte
  // arrives.
  void Wake() {
    const char byte = 1;
    (void)!write(wake[1], &byte, 1);
  }
  // Takes ownership of fd and closes the previous connection; -1 only disconnects. It takes the
  // lock itself, so a caller that already holds it would deadlock.
  void SetHost(int fd) {
    std::lock_guard<std::mutex> held(lock);
    if (host >= 0) close(host);
    host = fd;
    hostChanged.notify_all();
  }
  void Serve();
  void Accept();
  void TakePiece();
  void PollDriver();
};

// ---- the calls the driver makes ------------------------------------------------

namespace {

ClientHarness::State* StateOf(void* wdData) { return static_cast<ClientHarness::State*>(wdData); }

// Starts a new piece and drops whatever an unfinished one had gathered. The limit covers header
// and bytes together: with a largest write of 2048, a piece carries at most 2044 bytes.
int32_t Reserve(void* wdData, uint16_t bytes) {
  ClientHarness::State* s = StateOf(wdData);
  if (reserveFails() || bytes > s->owner->Hook().maximumWriteSize) return 1;
  s->out.clear();
  s->reserved = bytes;
  s->headerSet = false;
  return 0;
}

// The header is never stored or sent. Only its announced length is kept, for Write to compare with
// the bytes gathered, while its 4 bytes still count against the reservation.
int32_t AppendVdHeader(void* wdData, uint16_t channel, uint16_t length) {
  ClientHarness::State* s = StateOf(wdData);
  if (channel != kChannelNumber || s->headerSet || s->out.size() + 4 > s->reserved) return 1;
  s->headerSet = true;
  s->headerLength = length;
  return 0;
}

// May be called several times for one piece. After Reserve(104) and a header, 100 bytes fit
// exactly (100 + 4 = 104) and one more is refused.
int32_t Append(void* wdData, const uint8_t* bytes, uint16_t length) {
  ClientHarness::State* s = StateOf(wdData);
  if (!bytes || s->out.size() + length + (s->headerSet ? 4 : 0) > s->reserved) return 1;
  s->out.insert(s->out.end(), bytes, bytes + length);
  return 0;
}

int32_t Write(void* wdData) {
  ClientHarness::State* s = StateOf(wdData);
  // One piece a write, announced by its header.
  if (!s->headerSet || s->headerLength != s->out.size() || s->host < 0) return 1;
  // Counted before it leaves, so that a host that has it finds it counted;
  // or the channel breaks here.
  {
    std::unique_lock<std::mutex> held(s->lock);
    // With breakAfter 2, the first two writes see sizes 0 and 1 and pass; the third sees 2 and
    // breaks.
    if (s->breakAfter != 0 && s->driverPieces.size() >= s->breakAfter) {
      // SetHost locks the same mutex, which is not recursive.
      held.unlock();
      s->SetHost(-1);
      return 1;
    }
    s->driverPieces.push_back(static_cast<uint32_t>(s->out.size()));
  }
  if (!SendPiece(s->host, s->out.data(), s->out.size())) {
    std::lock_guard<std::mutex> held(s->lock);
    // Pieces are added on the serving thread only, so the last entry is still the one pushed
    // above.
    s->driverPieces.pop_back();
    return 1;
  }
  s->out.clear();
  s->headerSet = false;
  s->reserved = 0;
  return 0;
}

int32_t WdCall(VyxVirtualDriver* driver, uint16_t operation, void* parameters) {
  auto* harness = static_cast<ClientHarness*>(driver->wdLink);
  auto* information = static_cast<VyxWdInformation*>(parameters);
  if (!harness || !information || !information->information) return 1;
  return harness->Answer(operation, *information);
}

}  // namespace

// Reached from the driver through wdCall, which the constructor sets up, so a driver can already
// ask while it is being loaded. The name kept from the channel query later forms the address that
// Open listens at.
int32_t ClientHarness::Answer(uint16_t operation, VyxWdInformation& information) {
  if (operation == VD_WD_QUERY_INFORMATION && information.informationClass == VD_WD_CLASS_CHANNEL &&
      information.length >= sizeof(VyxWdChannelQuery)) {
    auto* query = static_cast<VyxWdChannelQuery*>(information.information);
    const size_t length = strnlen(query->name, sizeof query->name);
    // A length of 8 means there is no NUL within the field, so a name has 1 to 7 characters.
    if (length == 0 || length == sizeof query->name) return 1;
    m_ChannelName.assign(query->name, length);
    query->channel = kChannelNumber;
    information.returnLength = sizeof(VyxWdChannelQuery);
    return 0;
  }
  if (operation == VD_WD_SET_INFORMATION && information.informationClass == VD_WD_CLASS_WRITE_HOOK &&
      information.length >= sizeof(VyxWdWriteHook)) {
    auto* hook = static_cast<VyxWdWriteHook*>(information.information);
    if (hook->channel != kChannelNumber || !hook->arrival) return 1;
    hook->wdData = m_State.get();
    hook->reserve = Reserve;
    hook->append = Append;
    hook->write = Write;
    hook->appendVdHeader = AppendVdHeader;
    hook->maximumWriteSize = m_MaximumWriteSize;
    // Copied only after the client's answers are filled in, because Reserve reads its limit from
    // this copy and TakePiece calls the arrival function through it.
    m_Hook = *hook;
    return 0;
  }
  return 1;
}

// ---- serving the channel ---------------------------------------------------------

void ClientHarness::State::Accept() {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Only a process of this user is a host of this session.
  if (!SameUser(fd) || !SendPiece(fd, owner->ClientData().data(), owner->ClientData().size())) {
    close(fd);
    return;
  }
  SetHost(fd);
}

void ClientHarness::State::TakePiece() {
  std::vector<uint8_t> piece;
  if (!ReceivePiece(host, piece)) {
    SetHost(-1);  // the host closed its end (or the channel broke)
    return;
  }
  {
    std::lock_guard<std::mutex> held(lock);
    hostPieces.push_back(static_cast<uint32_t>(piece.size()));
  }
  const VyxWdWriteHook& hook = owner->Hook();
  hook.arrival(hook.vdData, hook.channel, piece.data(), static_cast<uint16_t>(piece.size()));
}

void ClientHarness::State::PollDriver() {
  // Each poll sends at most one piece: poll until there is nothing to send
  // (21), the output buffer is refused (30) or the driver fails.
  const VyxVdEntryTable& entries = owner->Entries();
  uint16_t size = 0;
  // The host is checked before each poll because a write within a poll, or TakePiece just before,
  // may have dropped the connection.
  while (host >= 0 && entries.poll(&owner->Driver(), nullptr, &size) == VD_STATUS_SUCCESS) {
  }
}

// Watches the listener or the host, never both, so a second host is not accepted until the first
// is gone. With a host the wait ends after 2 ms to let the driver send; without one it lasts until
// a connection or a wake-up.
void ClientHarness::State::Serve() {
  for (;;) {
    pollfd fds[2] = {{host >= 0 ? host : listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    const int ready = poll(fds, 2, host >= 0 ? kPollMilliseconds : -1);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents) {
      char drain[64];
      (void)!read(wake[0], drain, sizeof drain);
      std::unique_lock<std::mutex> held(lock);
      // Leaving the block releases the lock, which the SetHost after the loop needs.
      if (stopping) break;
      if (breakRequested) {
        breakRequested = false;
        held.unlock();
        SetHost(-1);
        // The results in fds belong to the connection just closed, so the wait starts afresh.
        continue;
      }
    }
    if (host < 0) {
      if (fds[0].revents & POLLIN) Accept();
      continue;
    }
    // Any event counts, not just POLLIN: a hang-up also has to reach TakePiece, whose failed read
    // drops the host.
    if (fds[0].revents) TakePiece();
    PollDriver();
  }
  SetHost(-1);
}

// ---- the harness ---------------------------------------------------------------

ClientHarness::ClientHarness(std::string session, uint16_t maximumWriteSize)
    : m_Session(std::move(session)), m_MaximumWriteSize(maximumWriteSize), m_State(std::make_unique<State>()) {
  m_State->owner = this;
  m_Driver.wdLink = this;
  m_Driver.wdCall = WdCall;
}

ClientHarness::~ClientHarness() {
  if (m_bOpen) Close();
  if (m_hModule) FreeLibrary(m_hModule);
}

// A table from Load takes precedence and is copied. Either way all seven operations must be
// present, so later calls need no null checks.
uint32_t ClientHarness::LoadDriver(const std::string& module) {
  m_hModule = LoadLibraryA(module.c_str());
  if (!m_hModule) return ERROR_MOD_NOT_FOUND;
  if (auto load = reinterpret_cast<VyxVdLoadProc>(GetProcAddress(m_hModule, "Load"))) {
    const VyxVdEntryTable* table = load(&m_Driver);
    if (!table) return ERROR_PROC_NOT_FOUND;
    m_Entries = *table;
  } else {
    auto bind = [&](const char* name) { return GetProcAddress(m_hModule, name); };
    m_Entries.open = reinterpret_cast<VyxVdOpenProc>(bind("DriverOpen"));
    m_Entries.close = reinterpret_cast<VyxVdCloseProc>(bind("DriverClose"));
    m_Entries.info = reinterpret_cast<VyxVdInfoProc>(bind("DriverInfo"));
    m_Entries.poll = reinterpret_cast<VyxVdPollProc>(bind("DriverPoll"));
    m_Entries.queryInformation = reinterpret_cast<VyxVdQueryInformationProc>(bind("DriverQueryInformation"));
    m_Entries.setInformation = reinterpret_cast<VyxVdSetInformationProc>(bind("DriverSetInformation"));
    m_Entries.getLastError = reinterpret_cast<VyxVdGetLastErrorProc>(bind("DriverGetLastError"));
  }
  const VyxVdEntryTable& e = m_Entries;
  if (!e.open || !e.close || !e.info || !e.poll || !e.queryInformation || !e.setInformation || !e.getLastError)
    return ERROR_PROC_NOT_FOUND;
  return 0;
}

int32_t ClientHarness::Open() {
  uint16_t size = 0;
  VyxVdOpen open = {};
  int32_t result = m_Entries.open(&m_Driver, &open, &size);
  if (result != 0) return result;
  m_Driver.channelMask = open.channelMask;
  // Set before DriverInfo is asked, so that a failure from here on still leads to DriverClose, at
  // the latest in the destructor.
  m_bOpen = true;
  VyxVdModuleHeader header = {};
  VyxVdInfo info = {&header, sizeof header};
  result = m_Entries.info(&m_Driver, &info, &size);
  if (result != 0) return result;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  // byteCount comes back as the size the driver needs, which may exceed the buffer: an answer of
  // 60 still copies only 50 bytes.
  m_ClientData.assign(bytes, bytes + std::min<size_t>(info.byteCount, sizeof header));

  State& s = *m_State;
  s.listener = ListenAt(channelAddress(m_Session, m_ChannelName));
  if (s.listener < 0) return static_cast<int32_t>(ERROR_ALREADY_EXISTS);
  if (pipe2(s.wake, O_CLOEXEC) != 0) return static_cast<int32_t>(ERROR_GEN_FAILURE);
  // Started last: the thread uses the client data, the listener and the pipe without further
  // checks.
  s.io = std::thread([&s] { s.Serve(); });
  return 0;
}

int32_t ClientHarness::Close() {
  State& s = *m_State;
  if (s.io.joinable()) {
    {
      std::lock_guard<std::mutex> held(s.lock);
      s.stopping = true;
    }
    s.Wake();
    // Joined before the descriptors are closed and DriverClose is called, so no poll or arrival
    // hook runs during or after the driver's close.
    s.io.join();
  }
  for (int* fd : {&s.listener, &s.wake[0], &s.wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!m_bOpen) return 0;
  // Cleared first, so a second Close, or the destructor after it, does not call DriverClose again.
  m_bOpen = false;
  uint16_t size = 0;
  return m_Entries.close(&m_Driver, nullptr, &size);
}

// Only requests the break; the serving thread carries it out, so AwaitHost may briefly still see
// the old host.
void ClientHarness::BreakChannel() {
  {
    std::lock_guard<std::mutex> held(m_State->lock);
    m_State->breakRequested = true;
  }
  m_State->Wake();
}

void ClientHarness::BreakAfterDriverPieces(uint32_t count) {
  std::lock_guard<std::mutex> held(m_State->lock);
  m_State->breakAfter = count;
}

bool ClientHarness::AwaitHost(uint32_t milliseconds) {
  std::unique_lock<std::mutex> held(m_State->lock);
  return m_State->hostChanged.wait_for(held, std::chrono::milliseconds(milliseconds),
                                       [&] { return m_State->host >= 0; });
}

std::vector<uint32_t> ClientHarness::HostPieces() const {
  std::lock_guard<std::mutex> held(m_State->lock);
  return m_State->hostPieces;
}

std::vector<uint32_t> ClientHarness::DriverPieces() const {
  std::lock_guard<std::mutex> held(m_State->lock);
  return m_State->driverPieces;
}

}  // namespace rdchannel
