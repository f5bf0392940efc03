// The server-side channel library of a remote session ("WFAPI.DLL"): the
// host end of a virtual channel, connected to the harness that serves the
// channel's name in this process's session (rdchannel/rdchannel.h).
//
// Channel handles are numbers of a table, not addresses: a handle closed
// while another thread reads or writes through it makes that call fail
// (its socket is shut down, which also ends a read that waits), and is
// freed when the last call through it returns.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "rdchannel/rdchannel.h"
#include "rdchannel/wfapi.h"
#include "unixchannel.h"
#include "win32/errors.h"
#include "win32/sync.h"

namespace {

// How long an open waits for the client's data of the channel.
constexpr int kClientDataMilliseconds = 10000;

struct Channel {
  explicit Channel(int socket) : fd(socket) {}
  ~Channel() { close(fd); }
  int fd;
  std::vector<uint8_t> clientData;
};

struct Channels {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<Channel>> open;
  uintptr_t next = 0x10;
};

Channels& TheChannels() {
  static Channels channels;
  return channels;
}

std::shared_ptr<Channel> Find(HANDLE handle) {
  Channels& c = TheChannels();
  std::lock_guard<std::mutex> held(c.lock);
  const auto found = c.open.find(reinterpret_cast<uintptr_t>(handle));
  return found == c.open.end() ? nullptr : found->second;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool CurrentSession(HANDLE server, DWORD session) {
  return server == WF_CURRENT_SERVER && session == WF_CURRENT_SESSION;
}

}  // namespace

VYX_EXPORT HANDLE WFVirtualChannelOpen(HANDLE server, DWORD session, LPSTR name) {
  const std::string remote = rdchannel::currentSession();
  if (!CurrentSession(server, session) || !name || !*name) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  if (remote.empty()) return Fail(ERROR_NOT_SUPPORTED), nullptr;
  const int fd = rdchannel::ConnectTo(rdchannel::channelAddress(remote, name));
  if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
  auto channel = std::make_shared<Channel>(fd);
  // The client hands its driver's data first.
  if (!rdchannel::SameUser(fd) || rdchannel::NextPieceSize(fd, kClientDataMilliseconds) <= 0 ||
      !rdchannel::ReceivePiece(fd, channel->clientData))
    return Fail(ERROR_GEN_FAILURE), nullptr;
  Channels& c = TheChannels();
  std::lock_guard<std::mutex> held(c.lock);
  const uintptr_t handle = c.next;
  c.next += 0x10;
  c.open[handle] = std::move(channel);
  return reinterpret_cast<HANDLE>(handle);
}

VYX_EXPORT BOOL WFVirtualChannelQuery(HANDLE handle, int informationClass, void** buffer, DWORD* bytes) {
  const auto channel = Find(handle);
  if (!channel) return Fail(ERROR_INVALID_HANDLE);
  if (informationClass != WF_VIRTUAL_CLIENT_DATA || !buffer || !bytes) return Fail(ERROR_INVALID_PARAMETER);
  void* copy = std::malloc(channel->clientData.size());
  if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(copy, channel->clientData.data(), channel->clientData.size());
  *buffer = copy;
  *bytes = static_cast<DWORD>(channel->clientData.size());
  return TRUE;
}

VYX_EXPORT BOOL WFVirtualChannelRead(HANDLE handle, ULONG timeout, char* buffer, ULONG size, ULONG* read) {
  const auto channel = Find(handle);
  if (!channel) return Fail(ERROR_INVALID_HANDLE);
  if (!buffer || !read) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  if (rdchannel::failReads()) return Fail(ERROR_GEN_FAILURE);
  const long next = rdchannel::NextPieceSize(channel->fd, timeout == INFINITE ? -1 : static_cast<int>(timeout));
  if (next == -2) return Fail(WAIT_TIMEOUT);
  if (next <= 0) return Fail(ERROR_BROKEN_PIPE);  // the client closed the channel
  // A piece larger than the buffer stays for a read that can take it.
  if (static_cast<ULONG>(next) > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::vector<uint8_t> piece;
  if (!rdchannel::ReceivePiece(channel->fd, piece)) return Fail(ERROR_BROKEN_PIPE);
  std::memcpy(buffer, piece.data(), piece.size());
  *read = static_cast<ULONG>(piece.size());
  return TRUE;
}

VYX_EXPORT BOOL WFVirtualChannelWrite(HANDLE handle, char* buffer, ULONG length, ULONG* written) {
  const auto channel = Find(handle);
  if (!channel) return Fail(ERROR_INVALID_HANDLE);
  if ((!buffer && length) || !written) return Fail(ERROR_INVALID_PARAMETER);
  *written = 0;
  if (rdchannel::failWrites()) return Fail(ERROR_GEN_FAILURE);
  if (!rdchannel::SendPiece(channel->fd, buffer, length)) return Fail(ERROR_BROKEN_PIPE);
  *written = length;
  return TRUE;
}

VYX_EXPORT BOOL WFVirtualChannelClose(HANDLE handle) {
  std::shared_ptr<Channel> channel;
  {
    Channels& c = TheChannels();
    std::lock_guard<std::mutex> held(c.lock);
    const auto found = c.open.find(reinterpret_cast<uintptr_t>(handle));
    if (found == c.open.end()) return Fail(ERROR_INVALID_HANDLE);
    channel = std::move(found->second);
    c.open.erase(found);
  }
  // Ends calls still waiting on it; the socket closes with the last of them.
  shutdown(channel->fd, SHUT_RDWR);
  return TRUE;
}

VYX_EXPORT BOOL WFQuerySessionInformationA(HANDLE server, DWORD session, int informationClass, LPSTR* buffer,
                                           DWORD* bytes) {
  if (!CurrentSession(server, session) || informationClass != WF_INFO_REMOTE_SESSION || !buffer || !bytes)
    return Fail(ERROR_INVALID_PARAMETER);
  if (rdchannel::failSessionQuery()) return Fail(ERROR_GEN_FAILURE);
  // One 32-bit word: 1 in a remote session, else 0.
  auto* answer = static_cast<char*>(std::calloc(1, 4));
  if (!answer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  answer[0] = rdchannel::currentSession().empty() ? 0 : 1;
  *buffer = answer;
  *bytes = 4;
  return TRUE;
}

VYX_EXPORT void WFFreeMemory(void* memory) { std::free(memory); }
