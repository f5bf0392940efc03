// Message objects of the scan road: what the scan thread, the filter threads
// and the page-message handlers hand to each other through queues.
//
// A producer creates a message on the heap and puts it into a queue; whoever
// takes it out owns it and passes it on or deletes it. A message that must go
// two ways is cloned. Data messages may point into a shared, reference-
// counted data block; a clone shares its source's block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum SDKMsgKind : int32_t {
  SDK_MSG_WINDOW_START = 0,
  SDK_MSG_WINDOW_DONE = 1,
  SDK_MSG_TAG_LONG = 2,
  SDK_MSG_DATA = 3,
  SDK_MSG_ERROR = 4,
  SDK_MSG_SCAN_DONE = 5,
  SDK_MSG_TAG_ASCII = 6,
  SDK_MSG_TAG_RAT = 7,
  SDK_MSG_BARDATAREADY = 8,
  SDK_MSG_NEXTPAGE = 9,
  SDK_MSG_ENDORSER_DATA_START = 10,
  SDK_MSG_ENDORSER_DATA_READY = 11,
};

// The trace names of the kinds, indexed by kind.
extern const char* const SDKMsgKindNames[12];

class SDKMsgC {
 public:
  SDKMsgC() = default;
  virtual ~SDKMsgC() = default;
  SDKMsgC(const SDKMsgC&) = delete;
  SDKMsgC& operator=(const SDKMsgC&) = delete;
  virtual int32_t GetType() = 0;
  virtual SDKMsgC* Clone() = 0;

  // The following message while this one sits in a queue (the queues' own).
  SDKMsgC* m_pNext = nullptr;
};

// A message without fields of its own.
template <int32_t Kind>
class SDKMsgPlainC : public SDKMsgC {
 public:
  int32_t GetType() override { return Kind; }
  SDKMsgC* Clone() override { return new SDKMsgPlainC<Kind>; }
};
using SDKMsgWindowDoneC = SDKMsgPlainC<SDK_MSG_WINDOW_DONE>;
using SDKMsgScanDoneC = SDKMsgPlainC<SDK_MSG_SCAN_DONE>;
using SDKMsgBardataReadyC = SDKMsgPlainC<SDK_MSG_BARDATAREADY>;
using SDKMsgNextPageC = SDKMsgPlainC<SDK_MSG_NEXTPAGE>;
using SDKMsgEndorserDataStartC = SDKMsgPlainC<SDK_MSG_ENDORSER_DATA_START>;
using SDKMsgEndorserDataReadyC = SDKMsgPlainC<SDK_MSG_ENDORSER_DATA_READY>;

class SDKMsgWindowStartC : public SDKMsgC {
 public:
  explicit SDKMsgWindowStartC(int32_t window) : m_lWindow(window) {}
  int32_t GetType() override { return SDK_MSG_WINDOW_START; }
  SDKMsgC* Clone() override { return new SDKMsgWindowStartC(m_lWindow); }
  int32_t m_lWindow;
};

class SDKMsgTagC : public SDKMsgC {
 public:
  explicit SDKMsgTagC(uint16_t tag) : m_wTag(tag) {}
  uint16_t m_wTag;
};

// A long tag message. The value is pointer-sized: the private pipeline tags
// carry addresses; every other tag's value is a 32-bit value sign-extended.
class SDKMsgTagLongC : public SDKMsgTagC {
 public:
  SDKMsgTagLongC(uint16_t tag, intptr_t value) : SDKMsgTagC(tag), m_lValue(value) {}
  int32_t GetType() override { return SDK_MSG_TAG_LONG; }
  SDKMsgC* Clone() override { return new SDKMsgTagLongC(m_wTag, m_lValue); }
  intptr_t m_lValue;
};

class SDKMsgTagAsciiC : public SDKMsgTagC {
 public:
  SDKMsgTagAsciiC(uint16_t tag, const char* text);
  ~SDKMsgTagAsciiC() override;
  int32_t GetType() override { return SDK_MSG_TAG_ASCII; }
  SDKMsgC* Clone() override { return new SDKMsgTagAsciiC(m_wTag, m_pText); }
  const char* GetText() const { return m_pText ? m_pText : ""; }

 private:
  char* m_pText = nullptr;
};

class SDKMsgTagRatC : public SDKMsgTagC {
 public:
  SDKMsgTagRatC(uint16_t tag, int32_t num, int32_t den) : SDKMsgTagC(tag), m_lNum(num), m_lDen(den) {}
  int32_t GetType() override { return SDK_MSG_TAG_RAT; }
  SDKMsgC* Clone() override { return new SDKMsgTagRatC(m_wTag, m_lNum, m_lDen); }
  int32_t m_lNum;
  int32_t m_lDen;
};

class SDKMsgErrorC : public SDKMsgC {
 public:
  explicit SDKMsgErrorC(int32_t code, bool simulated = false);
  int32_t GetType() override { return SDK_MSG_ERROR; }
  SDKMsgC* Clone() override { return new SDKMsgErrorC(m_lError, m_bSimulated != 0); }
  int32_t m_lError;
  uint32_t m_dwTicks = 0;
  uint8_t m_bSimulated;
};

// A data block shared by a data message and its clones.
class SDKMsgDataBlock {
 public:
  // A block with a count of 1 for its creator, holding size zeroed bytes,
  // or the given data allocated with malloc (the block frees it).
  static SDKMsgDataBlock* Create(uint32_t size, unsigned char* allocated = nullptr);
  int32_t AddRef() { return ++m_lCount; }
  // The new count; the block is deleted (and its data freed) at 0.
  int32_t Release();
  unsigned char* GetData() { return m_pData; }
  uint32_t GetSize() const { return m_dwSize; }

 private:
  SDKMsgDataBlock() = default;
  ~SDKMsgDataBlock() = default;
  std::atomic<int32_t> m_lCount{1};
  unsigned char* m_pData = nullptr;
  uint32_t m_dwSize = 0;
};

// The part of a data message that does not depend on its inline size.
class SDKMsgDataBaseC : public SDKMsgC {
 public:
  ~SDKMsgDataBaseC() override {
    if (m_pBlock) m_pBlock->Release();
  }
  int32_t GetType() override { return SDK_MSG_DATA; }
  unsigned char* GetData() { return m_pBlock ? m_pBlock->GetData() + m_dwBlockOffset : InlineData(); }
  virtual unsigned char* InlineData() = 0;
  virtual uint32_t Capacity() const = 0;
  // Points the message into a block (taking one reference).
  void SetBlock(SDKMsgDataBlock* block, uint32_t offset) {
    if (block) block->AddRef();
    if (m_pBlock) m_pBlock->Release();
    m_pBlock = block;
    m_dwBlockOffset = offset;
  }
  SDKMsgDataBlock* GetBlock() const { return m_pBlock; }

  int32_t m_lLength = 0;
  int32_t m_lLineOrder = 0;

 protected:
  SDKMsgDataBlock* m_pBlock = nullptr;
  uint32_t m_dwBlockOffset = 0;
};

// Picks the constructor of a data message that leaves its inline bytes
// unset (only the byte after them cleared), for a producer that writes all
// the bytes it hands out at once: clearing a large buffer first would cost
// a pass over it for nothing.
struct SDKMsgUnfilledT {};
inline constexpr SDKMsgUnfilledT SDKMsgUnfilled{};

template <uint32_t N>
class SDKMsgDataC : public SDKMsgDataBaseC {
 public:
  SDKMsgDataC() {
    m_lLength = static_cast<int32_t>(N);
    std::memset(m_Data, 0, N + 1);
  }
  explicit SDKMsgDataC(SDKMsgUnfilledT) {
    m_lLength = static_cast<int32_t>(N);
    m_Data[N] = 0;
  }
  SDKMsgC* Clone() override {
    auto* copy = new SDKMsgDataC<N>;
    copy->m_lLength = m_lLength;
    copy->m_lLineOrder = m_lLineOrder;
    copy->SetBlock(m_pBlock, m_dwBlockOffset);
    std::memcpy(copy->m_Data, m_Data, N + 1);
    return copy;
  }
  unsigned char* InlineData() override { return m_Data; }
  uint32_t Capacity() const override { return N; }

 private:
  // The bytes start on a cache line. A file's read into them copies from
  // whole pages, and on some processors that copy takes about ten times as
  // long when its destination lies up to 31 bytes past a page's start; an
  // aligned buffer never does, and the passes over it do not split lines.
  alignas(64) unsigned char m_Data[N + 1];
};
