// rmtlist's two ends over the channel "RMTLIST": the client end, a virtual
// driver loaded by the remote-session client through Load, whose client
// thread answers list requests with this computer's scanners; the server end,
// GetCitrixScannerList, which asks for them from the session host.
//
// The channel classes are the kit's (sdklib/src/citrix.cpp), built into this
// library without trace output and with the fixed channel name.
//
// The wire, every message one channel frame: a request (4 bytes, 32-bit
// little-endian; 1 asks for the list), the status (4 bytes: 0, or -2 for an
// unknown request), then for each scanner its friendly name and its driver
// file as records of 256 bytes (the text zero-terminated and zero-padded),
// and the record "*end*" twice.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "qorb/vyx.h"
#include "rmtlist/rmtlist.h"
#include "scanners.h"
#include "sdklib/citrix.h"

namespace {

constexpr char kChannelName[] = "RMTLIST";
constexpr uint32_t kRecordSize = 256;
constexpr char kEndRecord[] = "*end*";
constexpr uint32_t kListRequest = 1;
constexpr int32_t kUnknownRequest = -2;
// How long the read thread waits for a frame's length before it looks at
// its stop flag.
constexpr uint32_t kLengthTimeout = 1000;

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t WordValue(const uint8_t* at) {
  return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// The server end of this library: the kit's host end with its own read
// thread. A length read that times out is read again at once and a length
// out of range is dropped; a read that fails otherwise (the channel broke)
// stops the end, so that the receive waiting for the client's answer fails.
class CListServer : public CCitrixServer {
 public:
  CListServer() : CCitrixServer(kChannelName) {}
  // The read thread runs this class's ReadThread: it is stopped and joined
  // here, while the object is still a CListServer, not in the base's
  // destructor after this part of it has ended.
  ~CListServer() override { Disconnect(); }

  DWORD ReadThread() override {
    while (!m_bStop) {
      uint8_t word[4];
      const int32_t result = RecvFixedSize(word, 4, kLengthTimeout);
      if (result == -1) continue;
      if (result != 0) break;
      const uint32_t count = WordValue(word);
      if (count < 1 || count > CITRIX_FRAME_LIMIT) continue;
      if (!ReadMessage(count)) break;
    }
    Disconnect2();
    return 0;
  }

 private:
  // The body in pieces of at most the chunk size, each read without a
  // time-out and read again while it brings another size than asked.
  bool ReadMessage(uint32_t count) {
    std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[count]);
    if (!message) return false;
    for (uint32_t offset = 0; offset < count;) {
      if (m_bStop) return false;
      const uint32_t piece = std::min<uint32_t>(count - offset, m_usMaxChunkSize);
      const int32_t result = RecvFixedSize(message.get() + offset, piece, INFINITE);
      if (result == -2) return false;
      if (result == 0) offset += piece;
    }
    GotData(message.get(), count);
    return true;
  }
};

// One record's text: its first 255 bytes, whatever the 256th holds.
void ReceiveRecord(CCitrixBase& channel, char (&record)[kRecordSize]) {
  channel.Recv(record, kRecordSize);
  record[kRecordSize - 1] = 0;
}

}  // namespace

// ---- what this library defines for the channel classes ------------------------------

void CitrixTrace(const char* format, ...) { (void)format; }

void CitrixChannelName(char* buffer, int32_t size) {
  if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", kChannelName);
}

// The list requests, one after the other, until the channel fails.
DWORD CCitrixClient::CitrixClientThread() {
  try {
    for (;;) {
      char record[kRecordSize] = {};
      uint8_t word[4];
      Recv(word, 4);
      const int32_t status = WordValue(word) == kListRequest ? 0 : kUnknownRequest;
      PutWord(word, static_cast<uint32_t>(status));
      Send(word, 4);
      if (status != 0) continue;
      TNameNode* scanners = RmtEnumerateScanners();
      try {
        for (const TNameNode* node = scanners; node; node = node->next) {
          Send(node->friendlyName, kRecordSize);
          Send(node->driverName, kRecordSize);
        }
      } catch (...) {
        RmtFreeNodes(scanners);
        throw;
      }
      RmtFreeNodes(scanners);
      std::memcpy(record, kEndRecord, sizeof kEndRecord);
      Send(record, kRecordSize);
      Send(record, kRecordSize);
    }
  } catch (int32_t code) {
    return static_cast<DWORD>(code);
  }
}

// ---- the exports ----------------------------------------------------------------------

// The remote-session client's entry: the seven entry operations of the
// virtual driver.
VYX_EXPORT const VyxVdEntryTable* Load(VyxVirtualDriver* driver) {
  (void)driver;
  return &CitrixEntryTable();
}

VYX_EXPORT int32_t GetCitrixScannerList(TNameNode** list) {
  if (!list) return VYX_ERR_PARAM;
  *list = nullptr;
  CListServer channel;
  if (channel.Connect() != 0) return -1;
  try {
    uint8_t word[4];
    PutWord(word, kListRequest);
    channel.Send(word, 4);
    channel.Recv(word, 4);
    const auto status = static_cast<int32_t>(WordValue(word));
    if (status != 0) return status;
    for (;;) {
      char first[kRecordSize], second[kRecordSize];
      ReceiveRecord(channel, first);
      ReceiveRecord(channel, second);
      if (std::strcmp(first, kEndRecord) == 0) break;
      auto* node = new (std::nothrow) TNameNode();
      if (!node) return VYX_ERR_NOMEMORY;
      std::memcpy(node->driverName, second, kRecordSize);
      std::memcpy(node->friendlyName, first, kRecordSize);
      node->next = *list;
      *list = node;
    }
  } catch (int32_t code) {
    return code;
  }
  return 0;
}

VYX_EXPORT void DeleteNode(TNameNode* node) { delete node; }
