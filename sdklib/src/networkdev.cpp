// The network layer of the device classes: the client's connection and its
// exchanges, the server's connection and request loop, the device list's
// network entries, and the network address parser.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/citrix.h"
#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "sdklib/sockets.h"
#include "sdklib/tag.h"
#include "sdklib/transports.h"
#include "win32/profile.h"
#include "win32/time.h"
#include "winsock/winsock2.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagNetworkConnectionInfo;
using sdkkit::kTagSupportsCitrix;
// Drives a scanner from either end of a connection, or hands the work to the local transport of
// the base class. Open picks the route from the start of the name and sets m_bNetworkClient, which
// ExecuteCdb, ReadSense, SendLockControl and Match then follow, while m_lSocketType decides which
// socket GetSocket returns. On the other end Connect takes over a connection and opens the device,
// and RunServer then answers requests until a shutdown or an error. Each request has a fixed order
// of replies, so a client method and its case in RunServer must be changed together.
constexpr uint16_t kTagNetworkSocketHandle = 5790;
constexpr uint16_t kTagNetworkSocketTimeout = 5791;
constexpr uint16_t kTagNetworkYieldProc = 5824;
constexpr uint16_t kTagNetworkYieldProcParam = 5825;
constexpr uint16_t kTagNetworkDisableNetworking = 5834;

constexpr int32_t kErrNetworkRequest = -4643;   // a request the server loop does not take
constexpr int32_t kErrDataLength = -4644;       // the data that came back is not the length asked for
constexpr int32_t kErrOpenParam = -4650;        // the served device could not be opened: a parameter error
constexpr int32_t kErrNoNetworking = -4651;     // networking disabled, or no remote-session connections

// The largest data phase a peer may declare: the largest item the stream
// carries.
constexpr uint32_t kMaxPeerData = 0x10000000;

// Texts of 1024 characters or more count as empty.
constexpr size_t kInfoTextLimit = 1024;

// The name the device list yields, valid until the next call.
char g_NetworkDeviceName[1024];

// Ignores case. Neither pointer may be null: Open turns a null name into an empty one, and
// IsNetworkName tests for it first.
bool StartsWith(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Cuts the text to fit and terminates it, so size 4 turns "SCAN1" into "SCA". A null buffer or a
// size of 0 or less is skipped, which lets callers leave out results they do not want.
void CopyOut(char* buffer, int32_t size, const std::string& text) {
  if (!buffer || size <= 0) return;
  const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), count);
  buffer[count] = 0;
}

}  // namespace

// --- The address parser ------------------------------------------------------------

int32_t SDKParseNetworkAddress(const char* text, uint32_t* address, uint32_t* port, char* scanner,
                               int32_t scannerSize, char* host, int32_t hostSize, bool noLookup) {
  std::string copy = text ? text : "";
  if (copy.size() >= kInfoTextLimit) copy.clear();
  // The results are cleared before any parsing, so an early return leaves zeros and empty texts
  // and no old values.
  if (address) *address = 0;
  if (port) *port = 0;
  CopyOut(scanner, scannerSize, "");
  CopyOut(host, hostSize, "");

  // The address form: "<digits and dots>:<port>\<scanner>".
  const size_t colon = copy.find(':');
  if (colon != std::string::npos && copy.find_first_not_of("0123456789.") >= colon) {
    const size_t slash = copy.find('\\');
    if (slash != std::string::npos) {
      CopyOut(scanner, scannerSize, copy.substr(slash + 1));
      copy.resize(slash);
    }
    const size_t cut = copy.find(':');
    if (cut != std::string::npos) {
      // No range is checked here: "70000" is returned as 70000 and a text without digits as 0.
      // Open refuses both.
      if (port) *port = static_cast<uint32_t>(std::strtoul(copy.c_str() + cut + 1, nullptr, 10));
      copy.resize(cut);
    }
    // Malformed text gives INADDR_NONE while the function still returns 0, so the caller has to
    // test the address. The value is in network byte order.
    if (address) *address = inet_addr(copy.c_str());
    return 0;
  }

  // The share form: "\\<host>\<scanner>", whose port the share's files give.
  if (!noLookup) {
    const std::string shareFile = copy + "\\vyxnets.ini";
    // Two files are read in turn: vyxnets.ini in the shared folder names a second file, and that
    // one holds the port. Without the first location the result is -1, the only failure this
    // function reports.
    char location[MAX_PATH] = {};
    GetPrivateProfileStringA("Settings", "VyxNetINILoc", "", location, sizeof location, shareFile.c_str());
    if (!location[0]) return -1;
    if (port) *port = GetPrivateProfileIntA("Options", "Port Number", 0, location);
  }
  // The first two characters are taken to be the leading backslashes and dropped unseen. The
  // length test keeps substr(2) within the text.
  if (copy.size() <= 2) return 0;
  std::string rest = copy.substr(2);
  const size_t slash = rest.find('\\');
  if (slash != std::string::npos) {
    CopyOut(scanner, scannerSize, rest.substr(slash + 1));
    rest.resize(slash);
  }
  CopyOut(host, hostSize, rest);
  // An unknown host leaves the address 0 and still returns 0. With noLookup the call only splits
  // the names and touches neither files nor the name service.
  if (!noLookup && address) {
    const hostent* entry = gethostbyname(rest.c_str());
    if (entry && entry->h_addr_list && entry->h_addr_list[0])
      std::memcpy(address, entry->h_addr_list[0], sizeof *address);
  }
  return 0;
}

// --- Construction ------------------------------------------------------------------

SDKNetworkDevC::SDKNetworkDevC() {
  WSADATA data;
  // Winsock has to be started before any socket call, so this comes before the socket objects are
  // made. The destructor balances it with WSACleanup.
  WSAStartup(MAKEWORD(2, 2), &data);
  m_pCitrixSocket = std::make_unique<CSDKCitrixSocket>();
  m_pWindowsSocket = std::make_unique<CSDKWindowsSocket>();
  m_pStoredSense = std::make_unique<CSocketPacketData>();
}

SDKNetworkDevC::~SDKNetworkDevC() {
  SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - SDKNetworkDevC destr");
  // The members are released by hand because their own destructors would run after this body, and
  // so after WSACleanup, when their sockets could no longer be closed properly.
  m_pStiIo.reset();
  m_pCitrixSocket.reset();
  m_pWindowsSocket.reset();
  m_pStoredSense.reset();
  WSACleanup();
}

bool SDKNetworkDevC::IsNetworkName(const char* name) {
  return name && (StartsWith(name, "Network - ") || StartsWith(name, "Citrix"));
}

// The cast is not checked: m_pOwner has to be a driver or null.
SDKDriverBaseC* SDKNetworkDevC::OwnerDriver() const { return static_cast<SDKDriverBaseC*>(m_pOwner); }

// A missing driver, a missing tag and a thrown error code all read as 0. Networking is therefore
// enabled unless its tag says otherwise, and remote sessions are off unless theirs is set.
int32_t SDKNetworkDevC::NetworkTagLong(uint16_t tag) const {
  SDKDriverBaseC* driver = OwnerDriver();
  int32_t value = 0;
  if (!driver) return 0;
  try {
    if (!driver->GetTagLong(tag, value)) return 0;
  } catch (int32_t) {
    return 0;
  }
  return value;
}

std::string SDKNetworkDevC::NetworkTagText(uint16_t tag) const {
  SDKDriverBaseC* driver = OwnerDriver();
  SDKTagBaseC* found = driver ? driver->FindTag(tag) : nullptr;
  if (!found) return "";
  try {
    const char* text = found->GetAscii();
    return text ? text : "";
  } catch (int32_t) {
    return "";
  }
}

intptr_t SDKNetworkDevC::NetworkTagAddress(uint16_t tag) const {
  SDKDriverBaseC* driver = OwnerDriver();
  SDKTagBaseC* found = driver ? driver->FindTag(tag) : nullptr;
  if (!found) return 0;
  try {
    return found->GetAddress(0);
  } catch (int32_t) {
    return 0;
  }
}

// The choice depends on m_lSocketType at the time of the call, so the type must be set before an
// exchange begins, and the old socket must be closed before the type changes.
CSDKSocketBase* SDKNetworkDevC::GetSocket() {
  if (m_lSocketType == 1) return m_pCitrixSocket.get();
  return m_pWindowsSocket.get();
}

// --- The client ----------------------------------------------------------------------

void SDKNetworkDevC::Open(const char* name) {
  if (!name) name = "";
  if (StartsWith(name, "Network - ")) {
    // Tested before the flag and the socket are touched, so a refused open leaves both as they
    // were.
    if (NetworkTagLong(kTagNetworkDisableNetworking) != 0) throw kErrNoNetworking;
    try {
      m_bNetworkClient = true;
      SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - socket close 4");
      // Closes the socket of the previous type; m_lSocketType changes only afterwards.
      GetSocket()->Close();
      m_lSocketType = 0;

      // The user name of the network list entry of this device.
      if (!m_ModuleBaseName[0]) SDKGetModuleBaseName(m_ModuleBaseName, sizeof m_ModuleBaseName);
      std::string user;
      char wanted[2 * SDK_NETWORK_TEXT];
      // Rebuilds the text NetworkAddConfig stored, "<module> on Network - <path>". If no slot
      // matches, the user name stays empty and the connection is tried all the same.
      std::snprintf(wanted, sizeof wanted, "%s on %s", m_ModuleBaseName, name);
      std::vector<char> connection(SDK_NETWORK_TEXT), entryUser(SDK_NETWORK_TEXT);
      for (int32_t entry = 1;; ++entry) {
        if (SDKReadNetworkConnection(entry, m_ModuleBaseName, connection.data(), entryUser.data()) != 0) break;
        if (strcasecmp(connection.data(), wanted) == 0) {
          user = entryUser.data();
          break;
        }
      }

      uint32_t address = 0, port = 0;
      char scanner[SDK_NETWORK_TEXT];
      // "Network - " has 10 characters, so name + 10 is the bare path.
      const int32_t parsed =
          SDKParseNetworkAddress(name + 10, &address, &port, scanner, sizeof scanner, nullptr, 0, false);
      // An address the lookup did not find (0) would reach this computer,
      // and a port above 65535 another port: neither is the scanner meant.
      if (parsed != 0 || address == INADDR_NONE || address == 0 || port == 0 || port > 0xFFFF || !scanner[0])
        throw VYX_ERR_BADNETSETUP;
      SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - socket connect 1");
      // The handshake needs the connected socket; it passes on the scanner's name and the user
      // name found above.
      m_pWindowsSocket->Connect(address, static_cast<uint16_t>(port));
      m_pWindowsSocket->DoClientHandshake(scanner, user.c_str());
    } catch (...) {
      // With the flag cleared, later calls take the local route and Close does not send a shutdown
      // over a connection that was never completed.
      m_bNetworkClient = false;
      throw;
    }
    m_bUseAspi = false;
    return;
  }
  if (StartsWith(name, "Citrix")) {
    // Needs both settings: networking not disabled and remote sessions supported. A missing
    // support tag reads as 0 and refuses.
    if (NetworkTagLong(kTagNetworkDisableNetworking) != 0 || NetworkTagLong(kTagSupportsCitrix) == 0)
      throw kErrNoNetworking;
    try {
      m_bNetworkClient = true;
      SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - socket close 5");
      GetSocket()->Close();
      // Set before the exchange so that the later requests, which go through GetSocket, use this
      // channel.
      m_lSocketType = 1;
      m_pCitrixSocket->ConnectChannel();
      m_pCitrixSocket->DoClientHandshake("Citrix", "Citrix Client");
    } catch (...) {
      m_bNetworkClient = false;
      throw;
    }
    m_bUseAspi = false;
    return;
  }
  // Any other name, the empty one included, is a local device.
  m_bNetworkClient = false;
  SDKSTIPassthroughC::Open(name);
}

void SDKNetworkDevC::Close() {
  CSDKSocketBase* socket = GetSocket();
  if (m_bNetworkClient && socket) {
    SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - socket close 6");
    try {
      // The server answers a shutdown before it leaves its loop, and the answer is read here
      // before the socket is closed.
      socket->SendPacketWithHeader(nullptr, EPacketTypeShutdown, 0);
      CSocketPacketResponse response;
      socket->RecvPacketWithHeader(response, 1);
    } catch (...) {
      // The server may be gone already: the connection closes all the same.
    }
    SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - socket close 2");
  }
  if (socket) socket->Close();
  SDKDebugPrint(SDKDBG_IO_CMD, "SOCK - socket close 3");
  SDKSTIPassthroughC::Close();
}

void SDKNetworkDevC::ExecuteRemote(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                                   uint32_t flags) {
  CSDKSocketBase* socket = GetSocket();
  CSocketPacketExec exec;
  const bool dataIn = flags == SDK_CDB_DATA_IN;
  // Outgoing data travels inside the request. For data in, only the length is sent, and the bytes
  // come back in a packet of their own.
  exec.Set(command, commandLength, dataLength != 0 && !dataIn ? data : nullptr, dataLength,
           static_cast<uint8_t>(flags));
  socket->SendPacketWithHeader(&exec, EPacketTypeExec, 0);
  // The server sends the data first and the result second, even when the command failed, so both
  // are read in that order. Reading the result first would take the data packet for it.
  if (dataIn) {
    CSocketPacketData reply;
    socket->RecvPacketWithHeader(reply, 0);
    if (reply.GetLength() != dataLength) throw kErrDataLength;
    if (dataLength && data) std::memcpy(data, reply.GetData(), dataLength);
  }
  CSocketPacketExecResult result;
  socket->RecvPacketWithHeader(result, 0);
  m_StatusBlock.status = result.GetStatus();
  SDKDebugPrint(SDKDBG_IO_CMD, "Command done; status == 0x%x\n", m_StatusBlock.status);
  if (m_StatusBlock.status != 1) SDKDebugPrint(SDKDBG_IO_CMD, "SCSI command did NOT complete successfully\n");
  // RunServer sends 1 for a command that ran and 4 for one that failed or was refused; CheckStatus
  // gets that value as a local command's status would be given.
  CheckStatus(0, &m_StatusBlock.status);
}

void SDKNetworkDevC::GetSenseRemote(CMD& sense) {
  CSDKSocketBase* socket = GetSocket();
  socket->SendPacketWithHeader(nullptr, EPacketTypeGetSense, 0);
  CSocketPacketData reply;
  socket->RecvPacketWithHeader(reply, 0);
  // Copies the shorter of the two lengths: a reply of 18 bytes for a buffer of 14 gives 14. After
  // a shorter reply the rest of the buffer keeps its contents.
  const uint32_t count = std::min<uint32_t>(reply.GetLength(), sense.GetSize());
  if (sense.GetBuffer() && count) std::memcpy(sense.GetBuffer(), reply.GetData(), count);
  SDKDebugPrint(SDKDBG_IO_CMD, "Got Sense Data:\n");
  sense.Dump(SDKDBG_IO_CMD);
}

void SDKNetworkDevC::StoreSense(const CMD& sense) {
  // A command without a buffer is stored with length 0, whatever size it reports.
  m_pStoredSense->Data().SetData(sense.GetBuffer(), sense.GetBuffer() ? sense.GetSize() : 0, true);
  m_bSenseStored = true;
}

// The pointer leads into m_pStoredSense, so it must not be kept across the next StoreSense.
// Without stored sense the result is null and the size 0.
const uint8_t* SDKNetworkDevC::GetStoredSense(uint32_t* size) const {
  if (size) *size = m_bSenseStored ? m_pStoredSense->GetLength() : 0;
  return m_bSenseStored ? m_pStoredSense->GetData() : nullptr;
}

void SDKNetworkDevC::ReadSense(CMD& sense) {
  if (m_bNetworkClient) {
    GetSenseRemote(sense);
    return;
  }
  GetSenseData(sense);
  // Kept so that RunServer can answer a client's sense request from the copy without asking the
  // device again.
  StoreSense(sense);
}

// Does nothing and returns 0 for a local device. For a remote one, an error code the server caught
// in Lock or Unlock comes back in the response and is thrown here, as if the call had failed
// locally.
int32_t SDKNetworkDevC::SendLockControl(int32_t lock) {
  if (!m_bNetworkClient) return 0;
  CSDKSocketBase* socket = GetSocket();
  CSocketPacketLockControl control(static_cast<uint8_t>(lock));
  socket->SendPacketWithHeader(&control, EPacketTypeLockControl, 0);
  CSocketPacketResponse response;
  socket->RecvPacketWithHeader(response, 0);
  if (response.GetCode() != 0) throw response.GetCode();
  return 0;
}

void SDKNetworkDevC::ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                                uint32_t flags) {
  if (m_bNetworkClient) {
    ExecuteRemote(command, commandLength, data, dataLength, flags);
    return;
  }
  SDKSTIPassthroughC::ExecuteCdb(command, commandLength, data, dataLength, flags);
}

// RunServer asks this before it runs a peer's command. A false result makes it answer with status
// 4 without executing; this implementation accepts each command.
bool SDKNetworkDevC::AcceptsPeerCommand(const void* command, uint32_t commandLength, const void* data,
                                        uint32_t dataLength, uint32_t flags) {
  (void)command, (void)commandLength, (void)data, (void)dataLength, (void)flags;
  return true;
}

// --- The device list ----------------------------------------------------------------

void SDKNetworkDevC::IterateBegin() {
  SDKSTIPassthroughC::IterateBegin();
  // The slots in the settings are counted from 1.
  m_lNextEntry = 1;
  SDKGetModuleBaseName(m_ModuleBaseName, sizeof m_ModuleBaseName);
  m_bLocalDevicesDone = false;
  m_bRemoteSessionReported = false;
}

bool SDKNetworkDevC::IterateNext(std::string& id, std::string& name) {
  // In a remote session the list consists of the single name "Citrix"; local and network scanners
  // are not offered.
  if (NetworkTagLong(kTagSupportsCitrix) != 0 && CCitrixServer::IsRemoteSession()) {
    if (m_bRemoteSessionReported) return false;
    m_bRemoteSessionReported = true;
    SDKCopyString(g_NetworkDeviceName, "Citrix", sizeof g_NetworkDeviceName);
    name = g_NetworkDeviceName;
    id.clear();
    return true;
  }
  if (!m_bLocalDevicesDone) {
    if (SDKSTIPassthroughC::IterateNext(id, name)) return true;
    // Remembered so that later calls go straight to the network entries and do not ask the
    // finished local iteration again.
    m_bLocalDevicesDone = true;
  }
  if (NetworkTagLong(kTagNetworkDisableNetworking) != 0) return false;
  id.clear();
  std::vector<char> connection(SDK_NETWORK_TEXT), user(SDK_NETWORK_TEXT);
  for (;;) {
    // The index advances for skipped slots too. A blanked slot reads as empty text, lacks the
    // marker and is passed over, while the first failed read ends the list.
    if (SDKReadNetworkConnection(m_lNextEntry++, m_ModuleBaseName, connection.data(), user.data()) != 0)
      return false;
    const char* found = std::strstr(connection.data(), "Network - ");
    if (!found) continue;
    // Starts at the marker, which drops the module name: "ABC on Network - \\HOST\SCAN" becomes
    // "Network - \\HOST\SCAN", the form Open expects.
    SDKCopyString(g_NetworkDeviceName, found, sizeof g_NetworkDeviceName);
    name = g_NetworkDeviceName;
    return true;
  }
}

bool SDKNetworkDevC::Match(const char* pattern, const char* mask, int32_t length) {
  // A remote device matches any pattern; the comparison is made for local devices alone.
  if (m_bNetworkClient) return true;
  return SDKSTIPassthroughC::Match(pattern, mask, length);
}

// --- The server ------------------------------------------------------------------------

int32_t SDKNetworkDevC::RunSharingServer(intptr_t window, uint32_t flags) {
  // Shows the manager's dialog. Its result is not passed on, and without a driver nothing happens.
  if (SDKDriverBaseC* driver = OwnerDriver()) driver->NetworkManagerDialog(reinterpret_cast<HWND>(window), flags);
  return 0;
}

int32_t SDKNetworkDevC::Connect() {
  m_bNetworkServer = true;
  std::string info = NetworkTagText(kTagNetworkConnectionInfo);
  if (info.size() >= kInfoTextLimit) info.clear();
  // A handle of 0 (also the tag's absence) is none: here descriptor 0 is
  // the process's standard input, which a connection never gets.
  uint32_t handle = static_cast<uint32_t>(NetworkTagLong(kTagNetworkSocketHandle));
  if (handle == 0) handle = SDK_NO_SOCKET;
  m_lSocketType = 0;
  try {
    if (info == "Citrix") {
      m_lSocketType = 1;
      if (SDKDriverBaseC* driver = OwnerDriver()) driver->ConnectDevice();
    } else {
      // The socket takes over the handle of a connection that already exists, so the server side
      // does not connect by itself.
      m_pWindowsSocket->SetSocketHandle(handle);
      // Initialize runs once for this object, however often Connect is called.
      if (!m_bServerInitialized) {
        m_bServerInitialized = true;
        Initialize();
      }
      Open(info.c_str());
    }
  } catch (int32_t error) {
    // Errors leave as return values and not as exceptions. A parameter error keeps a code of its
    // own; the others become VYX_ERR_BADNETSETUP.
    return error == VYX_ERR_PARAM ? kErrOpenParam : VYX_ERR_BADNETSETUP;
  } catch (...) {
    return VYX_ERR_BADNETSETUP;
  }
  return 0;
}

namespace {

// An Exec whose declared lengths its items do not carry, or whose data
// phase is larger than any item, is refused before anything is allocated.
bool ExecHolds(CSocketPacketExec& exec) {
  const uint32_t commandLength = exec.GetCommandLength();
  // A declared length of 0 still needs a block of exactly 4 bytes. Otherwise the two lengths must
  // agree: 10 declared with 6 carried is refused.
  if (exec.Command().GetLength() != (commandLength == 0 ? 4 : commandLength)) return false;
  const uint32_t dataLength = exec.GetDataLength();
  if (dataLength > kMaxPeerData) return false;
  // For data in, the length only says how much the client wants back, so no data item is required.
  // In the other directions the declared bytes must really be there, because ExecuteCdb is given a
  // pointer to them with that length.
  if (exec.GetFlags() == SDK_CDB_DATA_IN || dataLength == 0) return true;
  return exec.Data().GetLength() == dataLength;
}

}  // namespace

int32_t SDKNetworkDevC::RunServer() {
  // The yield procedure, its parameter and the timeout are read once, so a change to these tags
  // has no effect on a running loop.
  const auto yield = reinterpret_cast<NetworkYieldProc>(NetworkTagAddress(kTagNetworkYieldProc));
  const intptr_t yieldParameter = NetworkTagAddress(kTagNetworkYieldProcParam);
  const uint32_t timeout = static_cast<uint32_t>(NetworkTagLong(kTagNetworkSocketTimeout));
  CSDKSocketBase* socket = GetSocket();
  try {
    CSocketPacketHeader header;
    CSocketPacketExec exec;
    CSocketPacketLockControl lockControl;
    for (;;) {
      socket->RecvPacket(header, 0, timeout);
      SDKDebugPrint(SDKDBG_NETWORK, "Server - Got Header");
      const DWORD arrived = GetTickCount();
      if (yield) {
        // Called after a header has arrived, not during the wait for one. A non-zero answer ends
        // the loop before the request is handled and becomes the result of RunServer.
        const int32_t answer = yield(yieldParameter);
        if (answer != 0) {
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Yield throwing error %ld", static_cast<long>(answer));
          throw answer;
        }
      }
      switch (header.GetType()) {
        case EPacketTypeExec: {
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got EPacketTypeExec");
          socket->RecvPacket(exec, header.GetLevel(), 0);
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got exec command");
          if (!ExecHolds(exec)) throw kErrNetworkRequest;
          const uint32_t flags = exec.GetFlags();
          const uint32_t commandLength = exec.GetCommandLength();
          const uint32_t dataLength = exec.GetDataLength();
          // The command block padded with zeros: a command of length 0
          // takes its length from its opcode, which may ask for more bytes
          // than the 4 sent.
          std::vector<uint8_t> command(std::max<uint32_t>(exec.Command().GetLength(), 16), 0);
          // A 4-byte command gives a block of 16 with bytes 4 to 15 zero, while a 20-byte command
          // keeps its 20.
          std::memcpy(command.data(), exec.Command().GetData(), exec.Command().GetLength());
          std::vector<uint8_t> buffer;
          void* data = nullptr;
          if (flags == SDK_CDB_DATA_IN) {
            // Filled with zeros, so a command that fails or is refused still has a reply of the
            // full length to send.
            buffer.assign(dataLength, 0);
            data = buffer.data();
          } else if (dataLength != 0) {
            // Points into exec, which the next Exec request overwrites, so it is valid for this
            // request only.
            data = exec.Data().GetData();
          }
          uint32_t status = 4;
          if (AcceptsPeerCommand(command.data(), commandLength, data, dataLength, flags)) {
            try {
              ExecuteCdb(command.data(), commandLength, data, dataLength, flags);
              status = 1;
            } catch (...) {
              // A failed command does not end the connection. The client sees status 4 and can ask
              // for the sense data next.
              status = 4;
            }
          } else {
            SDKDebugPrint(SDKDBG_NETWORK, "Server - command refused");
          }
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Exec done");
          if (flags == SDK_CDB_DATA_IN) {
            // Sent whatever the status is: ExecuteRemote always waits for this packet on data in,
            // and throws when its length differs from the one it asked for.
            socket->SendData(buffer.data(), dataLength, EPacketTypeData, 0);
            SDKDebugPrint(SDKDBG_NETWORK, "Server - Exec read data sent");
          }
          CSocketPacketExecResult result(status);
          socket->SendPacketWithHeader(&result, EPacketTypeData, 0);
          SDKDebugPrint(SDKDBG_NETWORK, "Server - EPacketTypeExec Done");
          break;
        }
        case EPacketTypeGetSense:
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got EPacketTypeGetSense");
          // Cleared as it goes out: the client may ask again at once.
          m_bSenseStored = false;
          // Sends what the packet holds without looking at the flag, which matters to
          // GetStoredSense alone.
          socket->SendPacketWithHeader(m_pStoredSense.get(), EPacketTypeData, 0);
          SDKDebugPrint(SDKDBG_NETWORK, "Server - EPacketTypeGetSense Done");
          break;
        case EPacketTypeLockControl: {
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got EPacketTypeLockControl");
          socket->RecvPacket(lockControl, header.GetLevel(), 0);
          int32_t code = 0;
          try {
            if (lockControl.GetFlag() != 0)
              Lock();
            else
              Unlock();
          } catch (int32_t error) {
            // The code travels back in the response, and SendLockControl throws it on the client's
            // side. The loop goes on.
            code = error;
          }
          CSocketPacketResponse response(code);
          socket->SendPacketWithHeader(&response, EPacketTypeData, 0);
          SDKDebugPrint(SDKDBG_NETWORK, "Server - EPacketTypeLockControl Done");
          break;
        }
        case EPacketTypeShutdown: {
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got EPacketTypeShutdown");
          CSocketPacketResponse response(0);
          socket->SendPacketWithHeader(&response, EPacketTypeData, 0);
          SDKDebugPrint(SDKDBG_NETWORK, "Server - EPacketTypeShutdown Done");
          return 0;
        }
        case EPacketTypeData:
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got EPacketTypeData");
          SDKDebugPrint(SDKDBG_NETWORK, "Server - EPacketTypeData Done");
          // Data and connection packets are not requests of their own, so one that arrives here
          // ends the loop with this error.
          throw kErrNetworkRequest;
        case EPacketTypeConnection:
          SDKDebugPrint(SDKDBG_NETWORK, "Server - Got EPacketTypeConnection");
          SDKDebugPrint(SDKDBG_NETWORK, "Server - EPacketTypeConnection Done");
          throw kErrNetworkRequest;
        default:
          // A packet type not listed above is skipped without a reply.
          break;
      }
      // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
      // gives 32 milliseconds.
      SDKDebugPrint(SDKDBG_NETWORK, "Server - packet processing time: %ld",
                    static_cast<long>(GetTickCount() - arrived));
    }
  } catch (int32_t code) {
    // Error codes, the yield procedure's answer among them, become the result. Exceptions of other
    // types end the loop with 0.
    return code;
  } catch (...) {
    return 0;
  }
}
