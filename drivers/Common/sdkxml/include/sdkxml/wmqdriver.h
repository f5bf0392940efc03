// The link to the per-model scanner library: it loads
// "<system folder>\varnu\wmq_<model>\lib\<library>", resolves its one
// export DriverEntry (C calling convention: one NUL-terminated UTF-8
// request in, a NUL-terminated reply out that the library keeps owning, or
// null), serialises the calls and copies each reply into a memory stream,
// so that the reply stays valid after the library has moved on.
//
// Replies are kept per calling thread: the application's thread and the
// scan thread both send tasks and then read the reply, and each must read
// its own. Call without a caller's stream, SetReply and GetReplyText work
// on the calling thread's reply stream of this link (grow step 1024). A
// thread's stream lives until the thread ends or the link is destroyed.
// Calls into the library are serialised by the link's mutex; Load, Close,
// IsOpen, SetReply and GetReplyText take no lock of the library (Load and
// Close run while no call can).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "sdkxml/memstream.h"
#include "win32/types.h"

extern "C" typedef const char* WmqDriverEntryFn(const char* request);

class CWmqDriver {
 public:
  CWmqDriver();
  virtual ~CWmqDriver();
  CWmqDriver(const CWmqDriver&) = delete;
  CWmqDriver& operator=(const CWmqDriver&) = delete;

  // Loads the library of the model's folder and resolves the entry; true
  // when the entry is resolved. An open link answers true at once and
  // keeps its library, whatever library is named.
  bool Load(const char* model, const char* library, const char* entryName);
  // Unloads the library; the reply streams keep their content.
  void Close();
  bool IsOpen() const { return m_pEntry != nullptr; }

  // Sends the request (ANSI text, converted to UTF-8) and copies the reply,
  // with its terminator, to the start of the stream (the caller's, or the
  // calling thread's own); a null reply becomes an empty text. Answers the
  // start of that stream's buffer, or null when no entry is resolved (then
  // nothing is written). Errors of the stream pass as thrown codes.
  const char* Call(const char* request, CMemoryStream* reply = nullptr);
  // Puts a text into the calling thread's reply stream as Call puts a reply.
  void SetReply(const char* text);
  // The start of the calling thread's reply stream (null while it has
  // never held anything).
  const char* GetReplyText();

 private:
  CMemoryStream& ThreadReply();
  void ForgetThread(std::thread::id thread);
  friend struct WmqThreadReplies;

  HMODULE m_hModule = nullptr;
  WmqDriverEntryFn* m_pEntry = nullptr;
  std::mutex m_Lock;          // serialises Call
  std::mutex m_RepliesLock;   // guards the map of reply streams
  std::map<std::thread::id, std::unique_ptr<CMemoryStream>> m_Replies;
  uint64_t m_nSerial;         // names the link in the threads' records
};
