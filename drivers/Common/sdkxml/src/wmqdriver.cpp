// The link to the per-model scanner library.
#include "sdkxml/wmqdriver.h"

#include <vector>

#include "sdklib/debug.h"
#include "sdkxml/cch.h"
#include "sdkxml/dictionary.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/module.h"

namespace {

constexpr uint32_t kReplyGrowStep = 1024;

// The living links by serial number, so that a thread that ends can drop
// its reply streams from the links that still exist.
struct LinkRegistry {
  std::mutex lock;
  std::map<uint64_t, CWmqDriver*> links;
  uint64_t next = 1;
};

// Destroyed when the module unloads; a thread that ends later still finds
// it, since the module stays loaded while threads hold its thread records.
LinkRegistry& registry() {
  static LinkRegistry r;
  return r;
}

unsigned long long Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// The links in which the current thread has a reply stream.
struct WmqThreadReplies {
  std::vector<uint64_t> serials;
  ~WmqThreadReplies() {
    LinkRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (uint64_t serial : serials) {
      auto it = r.links.find(serial);
      if (it != r.links.end()) it->second->ForgetThread(std::this_thread::get_id());
    }
  }
};

namespace {
thread_local WmqThreadReplies threadReplies;
}  // namespace

CWmqDriver::CWmqDriver() {
  LinkRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  m_nSerial = r.next++;
  r.links[m_nSerial] = this;
}

CWmqDriver::~CWmqDriver() {
  Close();
  LinkRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.links.erase(m_nSerial);
}

bool CWmqDriver::Load(const char* model, const char* library, const char* entryName) {
  if (m_hModule) return true;
  char system[260] = {};
  GetSystemDirectoryA(system, sizeof system);
  char path[260] = {};
  cch::sprintf(path, sizeof path, "%s\\varnu\\wmq_%s\\lib\\%s", system, model, library);
  SDKDebugPrint(SDKDBG_IO_CMD, "CWmqDriver::Loading %s", path);
  m_hModule = LoadLibraryA(path);
  if (m_hModule) {
    SDKDebugPrint(SDKDBG_IO_CMD, "CWmqDriver::Load succeeded");
    m_pEntry = reinterpret_cast<WmqDriverEntryFn*>(GetProcAddress(m_hModule, entryName));
    if (!m_pEntry) Close();
    SDKDebugPrint(SDKDBG_IO_CMD, "CWmqDriver::Entry point address for \"%s\" is 0x%08llx", entryName ? entryName : "",
                  Address(reinterpret_cast<const void*>(m_pEntry)));
  } else {
    FormatLastError([](uint32_t code, const char* text) {
      SDKDebugPrint(SDKDBG_IO_CMD, "CWmqDriver::Load failed. GetLastError(0x%x) means: %s", code, text);
    });
  }
  return m_pEntry != nullptr;
}

void CWmqDriver::Close() {
  SDKDebugTrace("CWmqDriver::Close(0x%08llx)", Address(m_hModule));
  if (m_hModule) FreeLibrary(m_hModule);
  m_hModule = nullptr;
  m_pEntry = nullptr;
}

CMemoryStream& CWmqDriver::ThreadReply() {
  std::lock_guard<std::mutex> guard(m_RepliesLock);
  auto& stream = m_Replies[std::this_thread::get_id()];
  if (!stream) {
    stream = std::make_unique<CMemoryStream>(kReplyGrowStep);
    threadReplies.serials.push_back(m_nSerial);
  }
  return *stream;
}

void CWmqDriver::ForgetThread(std::thread::id thread) {
  std::unique_ptr<CMemoryStream> dying;
  std::lock_guard<std::mutex> guard(m_RepliesLock);
  auto it = m_Replies.find(thread);
  if (it == m_Replies.end()) return;
  dying = std::move(it->second);
  m_Replies.erase(it);
}

namespace {

// The reply with its terminator at the start of the stream; bytes of an
// earlier, longer reply may remain behind the terminator.
void PutReply(CMemoryStream& stream, const char* reply) {
  stream.Seek(0, 0);
  if (reply)
    stream.Write(reply, static_cast<uint32_t>(std::char_traits<char>::length(reply)) + 1);
  else
    stream.WriteByte(0);
}

}  // namespace

const char* CWmqDriver::Call(const char* request, CMemoryStream* reply) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (!m_pEntry) return nullptr;
  const char* answer;
  {
    // A request that cannot be converted goes as the empty text.
    const std::string utf8 = ConvertToUtf8(request, 0);
    answer = m_pEntry(utf8.c_str());
  }
  CMemoryStream& target = reply ? *reply : ThreadReply();
  PutReply(target, answer);
  return reinterpret_cast<const char*>(target.GetBuffer());
}

void CWmqDriver::SetReply(const char* text) { PutReply(ThreadReply(), text); }

const char* CWmqDriver::GetReplyText() {
  std::lock_guard<std::mutex> guard(m_RepliesLock);
  auto it = m_Replies.find(std::this_thread::get_id());
  if (it == m_Replies.end()) return nullptr;
  return reinterpret_cast<const char*>(it->second->GetBuffer());
}
