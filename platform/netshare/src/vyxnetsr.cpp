// The scanner-sharing service "vyxnetsr": serves this computer's shared
// scanners to network clients (README.md).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"
#include "sdklib/network.h"
#include "sdklib/sockets.h"
#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "winsock/winsock2.h"

namespace {

constexpr char kMutexName[] = "VYXNETSR_MUTEX_OBJECT";
constexpr uint16_t kTagNetworkConnectionInfo = 5748;
constexpr uint16_t kTagNetworkSocketHandle = 5790;
constexpr uint16_t kTagNetworkSocketTimeout = 5791;

// A shared scanner as its "vyxnets.ini" describes it.
struct Share {
  std::string name;
  std::string driver;
  std::string connection;
  int32_t timeout = 0;
};

std::string ShareListFile() {
  char file[MAX_PATH] = {};
  SDKGetShareListFile(file, sizeof file);
  return file;
}

// The share of that name (case ignored) among "Shared Scanners"; false when
// this computer serves none of that name.
bool FindShare(const std::string& wanted, Share& share) {
  char folder[MAX_PATH] = {};
  if (wanted.empty() || !SDKGetNetworkSetupFolder(folder, sizeof folder)) return false;
  char name[256];
  for (int32_t index = 1; SDKReadSharedScanner(index, name, sizeof name) == 0; ++index) {
    if (!name[0] || strcasecmp(name, wanted.c_str()) != 0) continue;
    const std::string file = std::string(folder) + "\\" + name + "\\vyxnets.ini";
    char text[1024];
    GetPrivateProfileStringA("Settings", "Driver", "", text, sizeof text, file.c_str());
    share.driver = text;
    GetPrivateProfileStringA("Settings", "Connection", "", text, sizeof text, file.c_str());
    share.connection = text;
    share.timeout = static_cast<int32_t>(GetPrivateProfileIntA("Settings", "Timeout", 0, file.c_str()));
    share.name = name;
    // A share without a driver, or one that names the remote-session channel
    // (whose serving takes no socket), is not served.
    return !share.driver.empty() && share.connection != "Citrix";
  }
  return false;
}

// Whether a peer may connect: with "Allowed Peers" of "Options" set (IPv4
// addresses separated by commas or blanks), those addresses alone; without
// it, this computer's loopback addresses alone.
bool PeerAllowed(uint32_t handle) {
  sockaddr_in peer{};
  int length = sizeof peer;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  char list[1024] = {};
  GetPrivateProfileStringA("Options", "Allowed Peers", "", list, sizeof list, ShareListFile().c_str());
  std::string text = list;
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream words(text);
  bool listed = false;
  for (std::string word; words >> word;) {
    listed = true;
    if (inet_addr(word.c_str()) == peer.sin_addr.s_addr && peer.sin_addr.s_addr != INADDR_NONE) return true;
  }
  if (listed) return false;
  return (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

// The code an answer of a driver travels back as: a composed code its high
// word, a plain one its low word, as a negative 16-bit number.
int32_t ResponseCode(int32_t result) {
  const uint32_t high = static_cast<uint32_t>(result) >> 16;
  const uint32_t word = high != 0 && high != 0xFFFF ? high : static_cast<uint32_t>(result) & 0xFFFF;
  return static_cast<int16_t>(word);
}

void Respond(CSDKSocketBase& socket, int32_t code) {
  CSocketPacketResponse response(code);
  socket.SendPacketWithHeader(&response, EPacketTypeData, 0);
}

// One connection: greeting, the connection packet, then a driver instance
// of the share serves it until the client is done.
void Serve(uint32_t handle) {
  CSDKWindowsSocket socket;
  socket.SetSocketHandle(handle);
  if (!PeerAllowed(handle)) {
    std::fprintf(stderr, "vyxnetsr: a peer outside the served addresses was refused\n");
    return;
  }
  try {
    socket.DoServerHandshake();
    CSocketPacketConnection connection;
    socket.RecvPacketWithHeader(connection, 0);
    const uint32_t length = connection.ConnectionName().GetLength();
    const char* bytes = reinterpret_cast<const char*>(connection.ConnectionName().GetData());
    const std::string wanted = bytes ? std::string(bytes, strnlen(bytes, length)) : std::string();
    Share share;
    if (!FindShare(wanted, share)) {
      Respond(socket, VYX_ERR_BADNETSETUP);
      return;
    }
    VyxModuleStruct instance = {};
    int32_t result = VyxdLoadModule(nullptr, share.driver.c_str(), &instance, 0);
    if (result == 0) {
      result = VyxdStartModule(&instance, 0, 0);
      if (result != 0) VyxdCloseModule(&instance);
    }
    if (result != 0) {
      Respond(socket, VYX_ERR_OPENDRIVER);
      return;
    }
    VyxdSendMessage(&instance, VYX_TAG_SET_ASCII, kTagNetworkConnectionInfo,
                    reinterpret_cast<intptr_t>(share.connection.c_str()));
    VyxdSendMessage(&instance, VYX_TAG_SET_LONG, kTagNetworkSocketHandle, static_cast<intptr_t>(handle));
    VyxdSendMessage(&instance, VYX_TAG_SET_LONG, kTagNetworkSocketTimeout, share.timeout);
    const int32_t code = ResponseCode(VyxdSendMessage(&instance, VYX_DRV_NETWORK_OPEN, 0, 0));
    Respond(socket, code);
    // The instance holds the connection from its open on, and closes it.
    socket.SetSocketHandle(SDK_NO_SOCKET);
    if (code == 0) VyxdSendMessage(&instance, VYX_DRV_NETWORK_RESPOND, 0, 0);
    VyxdCloseModule(&instance);
  } catch (int32_t code) {
    std::fprintf(stderr, "vyxnetsr: a connection ended with %d\n", static_cast<int>(code));
  }
}

}  // namespace

int main() {
  // One service a computer: the mutex is held while it runs.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kMutexName);
  if (!mutex) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return 0;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const std::string list = ShareListFile();
  CSDKWindowsSocket listener;
  try {
    // The port of the last run when it is free still, so that the clients'
    // addresses stay good; else one the system chooses.
    const uint32_t last = GetPrivateProfileIntA("Options", "Port Number", 0, list.c_str());
    try {
      listener.Listen(static_cast<uint16_t>(last <= 0xFFFF ? last : 0));
    } catch (int32_t) {
      listener.Listen(0);
    }
    sockaddr_in bound{};
    int length = sizeof bound;
    getsockname(listener.GetSocketHandle(), reinterpret_cast<sockaddr*>(&bound), &length);
    const std::string port = std::to_string(ntohs(bound.sin_port));
    WritePrivateProfileStringA("Options", "Port Number", port.c_str(), list.c_str());
    for (;;) {
      const uint32_t handle = listener.Accept();
      std::thread(Serve, handle).detach();
    }
  } catch (int32_t code) {
    std::fprintf(stderr, "vyxnetsr: ends with %d\n", static_cast<int>(code));
  }
  WSACleanup();
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 1;
}
