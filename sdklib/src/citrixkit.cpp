// The kit's side of the remote-session channel: where the channel classes
// trace, the channel's name, the client thread's packet server for a driver
// instance of this module, and the stream over the channel.
#include <cstdarg>
#include <cstring>

#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"
#include "sdklib/citrix.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/sockets.h"
#include "win32/module.h"
#include "kitshared.h"

namespace {

// The tag that tells a driver instance what it serves.
using sdkkit::kTagNetworkConnectionInfo;

// The code a driver's answer travels back as: a composed code its high word,
// a plain one its low word, as a negative 16-bit number.
int32_t ResponseCode(int32_t result) {
  const uint32_t high = static_cast<uint32_t>(result) >> 16;
  const uint32_t word = high != 0 && high != 0xFFFF ? high : static_cast<uint32_t>(result) & 0xFFFF;
  return static_cast<int16_t>(word);
}

void Respond(CSDKSocketBase& socket, int32_t code) {
  CSocketPacketResponse response(code);
  socket.SendPacketWithHeader(&response, EPacketTypeData, 0);
}

}  // namespace

void CitrixTrace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  SDKDebugWrite(SDKDebugCategory::NETWORK, 6, format, arguments);
  va_end(arguments);
}

void CitrixChannelName(char* buffer, int32_t size) {
  if (size <= 0) return;
  buffer[0] = 0;
  SDKGetChannelName(buffer, size);
}

// The packet server of the client end: each connection the host opens is
// greeted, then served by one driver instance of this module, opened
// through the runtime on the first connection and kept while its serving
// ends well.
DWORD CCitrixClient::CitrixClientThread() {
  CSDKCitrixSocket socket;
  VyxModuleStruct instance = {};
  bool opened = false;
  DWORD exitCode = 0;
  while (!m_bStop) {
    try {
      socket.DoServerHandshake();
      CSocketPacketConnection connection;
      socket.RecvPacketWithHeader(connection, 0);
      if (!opened) {
        // The module's own entry, found among its exports: a program that
        // links the kit without being a driver has none.
        const auto entry = reinterpret_cast<const void*>(
            win32::findOwnExport(reinterpret_cast<const void*>(&CitrixChannelName), "VyxMain"));
        int32_t result = entry ? VyxdLoadModule(nullptr, entry, &instance, VYX_LOAD_ENTRY) : VYX_ERR_NOFUNCTION;
        if (result == 0) {
          result = VyxdStartModule(&instance, 0, 0);
          if (result != 0) VyxdCloseModule(&instance);
        }
        if (result != 0) {
          Respond(socket, VYX_ERR_OPENDRIVER);
          CitrixTrace("CCitrixClient::CitrixClientThread error 20 - %ld", static_cast<long>(result));
          continue;
        }
        opened = true;
      }
      VyxdSendMessage(&instance, VYX_TAG_SET_ASCII, kTagNetworkConnectionInfo, reinterpret_cast<intptr_t>("Citrix"));
      const int32_t code = ResponseCode(VyxdSendMessage(&instance, VYX_DRV_NETWORK_OPEN, 0, 0));
      Respond(socket, code);
      if (code != 0) {
        VyxdCloseModule(&instance);
        opened = false;
        CitrixTrace("CCitrixClient::CitrixClientThread error 21 - %ld", static_cast<long>(code));
        continue;
      }
      const int32_t served = VyxdSendMessage(&instance, VYX_DRV_NETWORK_RESPOND, 0, 0);
      if (served != 0) {
        exitCode = static_cast<DWORD>(served);
        break;
      }
    } catch (int32_t code) {
      CitrixTrace("CCitrixClient::CitrixClientThread error 9");
      exitCode = static_cast<DWORD>(code);
      break;
    } catch (...) {
      CitrixTrace("CCitrixClient::CitrixClientThread error 10");
    }
  }
  // The instance ends with the thread that serves it.
  if (opened) VyxdCloseModule(&instance);
  return exitCode;
}

// ---- the stream over the channel -------------------------------------------------

CSDKCitrixSocket::CSDKCitrixSocket(const char* channelName) : m_Host(channelName) {}

CSDKCitrixSocket::~CSDKCitrixSocket() = default;

bool CSDKCitrixSocket::GetbServer() const {
  CitrixTrace("CSDKCitrixSocket::GetbServer() bServer returns %d.", static_cast<int>(m_bServer));
  const bool server = m_bServer != 0;
  CitrixTrace("CSDKCitrixSocket::GetbServer() returns %d.", static_cast<int>(server));
  return server;
}

int32_t CSDKCitrixSocket::Close() {
  CitrixTrace("Citrix Close.");
  if (m_Host.IsConnected() && GetbServer()) {
    CitrixTrace("Citrix Server Close.");
    m_Host.Disconnect();
  }
  CitrixTrace("Citrix Close 3.");
  return 0;
}

void CSDKCitrixSocket::ConnectChannel() {
  m_bServer = 1;
  const int32_t result = m_Host.Connect();
  if (result != 0) throw result;
  ResetStream();
}

uint32_t CSDKCitrixSocket::Send(const void* bytes, uint32_t count) {
  CitrixTrace("Enter CSDKCitrixSocket::Send");
  if (GetbServer()) return m_Host.Send(bytes, count);
  CCitrixClient* client = g_pCitrixClient.load();
  if (!client) {
    CitrixTrace("Enter CSDKCitrixSocket::Send Error: pCitrixClient is 0.");
    throw VYX_ERR_SOFTWARE;
  }
  return client->Send(bytes, count);
}

uint32_t CSDKCitrixSocket::Recv(void* buffer, uint32_t count, uint32_t timeout) {
  (void)timeout;
  if (GetbServer()) {
    const uint32_t got = m_Host.Recv(buffer, count);
    if (got == 0) throw VYX_ERR_RECVTIMEOUT;
    return got;
  }
  CCitrixClient* client = g_pCitrixClient.load();
  if (!client) {
    CitrixTrace("Enter CSDKCitrixSocket::Send Error 2: pCitrixClient is 0.");
    throw VYX_ERR_SOFTWARE;
  }
  return client->Recv(buffer, count);
}
