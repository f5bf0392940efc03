// The XML device's command execution: local read and write commands, XML
// tasks sent to the scanner library with their status check, the reply of
// a remote device and the reply cache of a remote-session client.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdklib/citrix.h"
#include "sdklib/debug.h"
#include "sdkxml/cch.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/wmqhandlers.h"
#include "sdkxml/xmldevice.h"

namespace {

constexpr uint32_t kStatusSuccess = 446;
// The status key of "disconnected": the answer for a task that cannot
// reach a scanner.
constexpr uint32_t kStatusDisconnected = 273;
constexpr int32_t kImageNotOpened = -4500;

// Local commands (the block's first byte).
enum : uint8_t {
  kReadImageData = 2,
  kReadReply = 3,
  kReadDeviceName = 6,
  kReadDeviceOnline = 8,
  kReadDeviceList = 10,
  kWriteImageFileName = 7,
};

// The first interfaceopen and sessionbegin replies of a remote-session
// client, kept for the life of the process.
struct ClientCache {
  std::mutex lock;
  std::optional<std::string> interfaceOpen;
  std::optional<std::string> sessionBegin;
};
ClientCache& TheClientCache() {
  static ClientCache cache;
  return cache;
}

// The texts of the "imagefilename" elements of a task text, a CDATA section
// unwrapped and the five predefined entities replaced.
std::vector<std::string> ImageFileNames(const char* text) {
  std::vector<std::string> names;
  if (!text) return names;
  static constexpr char kOpen[] = "<imagefilename";
  static constexpr char kClose[] = "</imagefilename>";
  const std::string_view all(text);
  for (size_t at = all.find(kOpen); at != std::string_view::npos; at = all.find(kOpen, at + 1)) {
    const size_t after = at + sizeof kOpen - 1;
    if (after >= all.size() || (all[after] != '>' && all[after] != ' ')) continue;
    const size_t start = all.find('>', after);
    const size_t end = start == std::string_view::npos ? start : all.find(kClose, start);
    if (end == std::string_view::npos) break;
    std::string_view value = all.substr(start + 1, end - start - 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    std::string name;
    if (value.substr(0, 9) == "<![CDATA[" && value.size() >= 12 && value.substr(value.size() - 3) == "]]>") {
      name = value.substr(9, value.size() - 12);
    } else {
      static const std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      for (size_t i = 0; i < value.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : kEntities) {
          if (value.substr(i, entity.size()) == entity) {
            name.push_back(character);
            i += entity.size();
            replaced = true;
            break;
          }
        }
        if (!replaced) name.push_back(value[i++]);
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

// The calling thread's innermost reply reader (SDKXmlDeviceC::ReplyReaderScope).
thread_local SDKXmlDeviceC::ReplyReaderScope* t_replyReader = nullptr;

}  // namespace

SDKXmlDeviceC::ReplyReaderScope::ReplyReaderScope(CWmqStatusHandler& handler)
    : m_Handler(handler), m_pOuter(t_replyReader) {
  t_replyReader = this;
}

SDKXmlDeviceC::ReplyReaderScope::~ReplyReaderScope() { t_replyReader = m_pOuter; }

int32_t SDKXmlDeviceC::Connect() {
  {
    std::lock_guard<std::mutex> held(m_HandedOutLock);
    m_HandedOut.clear();
  }
  return SDKNetworkDevC::Connect();
}

bool SDKXmlDeviceC::AcceptsPeerCommand(const void* command, uint32_t commandLength, const void* data,
                                       uint32_t dataLength, uint32_t flags) {
  (void)commandLength;
  if ((flags & 0x18) != SDK_CDB_DATA_OUT || !command || *static_cast<const uint8_t*>(command) != kWriteImageFileName)
    return true;
  if (!data || dataLength == 0) return false;
  const char* text = static_cast<const char*>(data);
  if (!std::memchr(text, 0, dataLength)) return false;
  std::lock_guard<std::mutex> held(m_HandedOutLock);
  return m_HandedOut.count(text) != 0;
}

bool SDKXmlDeviceC::IsRemoteSessionClient() { return g_pCitrixClient != nullptr; }

void SDKXmlDeviceC::MarkRemoteSessionClient(bool client) {
  if (client)
    CitrixClientEnd();
  else
    CitrixDeleteClientEnd();
}

uint32_t SDKXmlDeviceC::Execute(const void* block, void* data, uint32_t dataLength, uint32_t flags) {
  const uint32_t direction = flags & 0x18;
  const uint32_t code = flags & 0xE7;
  const char* task = static_cast<const char*>(block);
  // A task's trace group. Only a task is text: a local command is a binary
  // block of unknown length (its length is not passed here), which never
  // yields a group, so it is not read as text at all.
  std::optional<TraceScope> scope;
  if (direction == 0) scope.emplace(task);
  const uint8_t operation = block ? *static_cast<const uint8_t*>(block) : 0;

  if (direction == SDK_CDB_DATA_IN) {
    switch (operation) {
      case kReadImageData: {
        // The caller hands out the whole length it asked for: what the
        // image cannot supply reads as zeros (traced once per image).
        if (!data) break;
        uint32_t count = 0;
        m_Image.Read(data, dataLength, &count);
        if (count > dataLength) count = 0;
        if (count < dataLength) {
          std::memset(static_cast<uint8_t*>(data) + count, 0, dataLength - count);
          if (!m_bShortfallTraced) {
            m_bShortfallTraced = true;
            SDKDebugPrint(SDKDBG_IO_CMD, "Image data short: %u of %u bytes read, the rest filled with 0\n", count,
                          dataLength);
          }
        }
        break;
      }
      case kReadReply:
        if (data) cch::strcpy(static_cast<char*>(data), static_cast<int32_t>(dataLength), m_Link.GetReplyText());
        break;
      case kReadDeviceName:
        if (data && !m_DeviceName.empty())
          cch::strcpy(static_cast<char*>(data), static_cast<int32_t>(dataLength), m_DeviceName.c_str());
        break;
      case kReadDeviceOnline:
        if (data && dataLength >= 4) {
          const uint32_t online = m_bOnline ? 1 : 0;
          std::memcpy(data, &online, sizeof online);
        }
        break;
      case kReadDeviceList:
        GetDeviceList(static_cast<char*>(data), dataLength);
        break;
      default:
        break;
    }
    return 0;
  }
  if (direction == SDK_CDB_DATA_OUT) {
    if (operation == kWriteImageFileName) {
      m_bShortfallTraced = false;
      if (!m_Image.Create(static_cast<const char*>(data))) throw kImageNotOpened;
    }
    return 0;
  }
  if (direction != 0) return 0;

  LogRequest(task);
  if (!m_Link.IsOpen()) {
    SDKDebugPrint(SDKDBG_IO_CMD, "CWmqDriver module not open or entry point not defined.");
    // A simulated device has no library: its commands count as done. Any
    // other device did not reach its scanner.
    return GetSimulate() ? 0 : kStatusDisconnected;
  }
  const bool client = IsRemoteSessionClient();
  auto cached = [&](const char* trace, std::optional<std::string>& copy) {
    SDKDebugTrace("%s", trace);
    ClientCache& cache = TheClientCache();
    std::lock_guard<std::mutex> held(cache.lock);
    if (copy) {
      SDKDebugTrace("Citrix client. Using cached result.");
      m_Link.SetReply(copy->c_str());
    } else {
      SDKDebugTrace("Citrix client. Caching result.");
      const char* reply = m_Link.Call(task);
      copy = reply ? reply : "";
    }
  };
  auto canned = [&](const char* trace) {
    SDKDebugTrace("%s", trace);
    SDKDebugTrace("Citrix client. Using cached result.");
    m_Link.SetReply(kCannedReply);
  };
  if (client && code == EXEC_CMD_SESSIONBEGIN) {
    cached("Citrix client: EXEC_CMD_SESSIONBEGIN", TheClientCache().sessionBegin);
  } else if (client && code == EXEC_CMD_SESSIONEND) {
    canned("Citrix client: EXEC_CMD_SESSIONEND");
  } else if (client && code == EXEC_CMD_INTERFACEOPEN) {
    cached("Citrix client: EXEC_CMD_INTERFACEOPEN", TheClientCache().interfaceOpen);
  } else if (client && code == EXEC_CMD_INTERFACECLOSE) {
    canned("Citrix client: EXEC_CMD_INTERFACECLOSE");
  } else {
    m_Link.Call(task);
  }
  const char* reply = m_Link.GetReplyText();
  LogReply(reply);
  {
    // The images this task handed out, and the one whose end it sent.
    std::lock_guard<std::mutex> held(m_HandedOutLock);
    for (std::string& name : ImageFileNames(reply)) m_HandedOut.insert(std::move(name));
    if (std::strstr(task, "<imageend"))
      for (const std::string& name : ImageFileNames(task)) m_HandedOut.erase(name);
  }
  if (!reply || !*reply) return 0;
  std::optional<CWmqStatusHandler> own;
  ReplyReaderScope* reader = t_replyReader;
  CWmqStatusHandler& handler = reader ? reader->m_Handler : own.emplace(this);
  // Each reply's status is its own, as a fresh handler reads it.
  handler.ResetStatus();
  CWmqErrorhandler errors;
  const HRESULT read = handler.ParseString(reply, &errors);
  if (reader) {
    reader->m_Text = reply;
    reader->m_hResult = read;
    reader->m_bRead = true;
  }
  const int32_t status = handler.GetStatus();
  return status == static_cast<int32_t>(kStatusSuccess) ? 0 : static_cast<uint32_t>(status);
}

const char* SDKXmlDeviceC::GetReply() {
  if (IsRemote()) {
    CmdXmlResult command;
    command.Set_opcode(3);
    if (!m_pRemoteReply) m_pRemoteReply = std::make_unique<SDKMsgDataC<16384>>();
    SDKReadDeviceData(command, *m_pRemoteReply, m_pRemoteReply->Capacity());
    m_pRemoteReply->GetData()[m_pRemoteReply->Capacity()] = 0;
    m_Link.SetReply(reinterpret_cast<const char*>(m_pRemoteReply->GetData()));
  }
  return m_Link.GetReplyText();
}
