// The fix-up levels of the scan queue: shared helpers, error deferral, line
// order and photometric repair.
#include <cstring>

#include "fixupcommon.h"
#include "qorb/rtdispatch.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"

// --- Helpers --------------------------------------------------------------------
SDKMsgC* SDKFixListC::Take() {
  // A null means the list is empty. The line order level relies on this to see the end of a
  // replay. Otherwise the caller takes ownership of the message.
  if (m_List.empty()) return nullptr;
  SDKMsgC* message = m_List.front();
  m_List.pop_front();
  return message;
}

// The list owns its messages, so what is still queued is deleted here, unlike in Take, which hands
// ownership on.
void SDKFixListC::Clear() {
  for (SDKMsgC* message : m_List) delete message;
  m_List.clear();
}

void SDKFixOutputC::Start() { m_pCurrent = SDKFixNewData(m_dwCapacity); }

uint32_t SDKFixOutputC::Used() const { return m_pCurrent ? static_cast<uint32_t>(m_pCurrent->m_lLength) : 0; }

// The n bytes stay contiguous: with capacity 8192, 8000 used and n 300, the current message is
// flushed and the place is at offset 0 of a new one. n must not exceed the capacity, because a
// fresh message is not checked again. The length grows before the caller has written, so all n
// bytes must be filled.
unsigned char* SDKFixOutputC::Reserve(uint32_t n, SDKFixListC& out) {
  if (m_pCurrent && Used() + n > m_dwCapacity) Flush(out);
  if (!m_pCurrent) Start();
  unsigned char* place = m_pCurrent->GetData() + Used();
  m_pCurrent->m_lLength += static_cast<int32_t>(n);
  return place;
}

// Unlike Reserve, this splits the bytes over messages: with capacity 8192, 8000 used and n 500,
// 192 bytes complete the current message and 308 start the next.
void SDKFixOutputC::Append(const unsigned char* bytes, uint32_t n, SDKFixListC& out) {
  while (n > 0) {
    if (!m_pCurrent) Start();
    const uint32_t room = m_dwCapacity - Used();
    const uint32_t take = n < room ? n : room;
    std::memcpy(m_pCurrent->GetData() + Used(), bytes, take);
    m_pCurrent->m_lLength += static_cast<int32_t>(take);
    bytes += take;
    n -= take;
    // This also covers a message that Reserve filled exactly: room and take are then 0, the full
    // message is flushed and the loop goes on with a new one.
    if (Used() == m_dwCapacity) Flush(out);
  }
}

// A message without bytes is deleted instead of queued. Either way the pointer is reset, so the
// next Reserve or Append starts a new message.
void SDKFixOutputC::Flush(SDKFixListC& out) {
  if (!m_pCurrent) return;
  if (m_pCurrent->m_lLength > 0)
    out.Put(m_pCurrent);
  else
    delete m_pCurrent;
  m_pCurrent = nullptr;
}

void SDKFixOutputC::Drop() {
  delete m_pCurrent;
  m_pCurrent = nullptr;
}

// Pads the unfinished line with zeros to its full length and resets the count, so collection
// restarts at the beginning of a line. The result points into m_Line and must be used before that
// buffer is filled again.
const unsigned char* SDKLineCollectorC::PartialLine() {
  for (uint32_t i = m_dwHave; i < LineBytes(); i++) m_Line[i] = 0;
  m_dwHave = 0;
  return m_Line.data();
}

SDKMsgDataBaseC* SDKFixNewData(uint32_t capacity) {
  SDKMsgDataBaseC* message;
  // Three capacities have message types of their own; any other size gets a block created for it
  // and attached to the message.
  switch (capacity) {
    case 8192:
      message = new SDKMsgDataC<8192>;
      break;
    case 65536:
      message = new SDKMsgDataC<65536>;
      break;
    case 65550:
      message = new SDKMsgDataC<65550>;
      break;
    default:
      message = new SDKMsgDataC<0>;
      message->SetBlock(SDKMsgDataBlock::Create(capacity), 0);
      message->GetBlock()->Release();
      break;
  }
  message->m_lLength = 0;
  return message;
}

// The name is kept as a pointer, not copied, so it must outlive the scope; the levels pass string
// literals. The destructor writes the exit line on every way out of GetBuffer, a throw included.
SDKFixScopeC::SDKFixScopeC(uint32_t code, const void* queue, const char* name) : m_dwCode(code), m_pName(name) {
  SDKDebugPrint(m_dwCode, ">>> (0x%08lx) %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(queue)),
                name);
}

SDKFixScopeC::~SDKFixScopeC() { SDKDebugPrint(m_dwCode, "<<< %s\n", m_pName); }

bool SDKFixIsFatal(SDKMsgC* message) {
  const int32_t kind = message->GetType();
  if (kind == SDK_MSG_SCAN_DONE) return true;
  return kind == SDK_MSG_ERROR && static_cast<SDKMsgErrorC*>(message)->m_lError != VYX_ERR_BATCHSEP;
}

SDKMsgTagLongC* SDKFixLongTag(SDKMsgC* message) {
  return message->GetType() == SDK_MSG_TAG_LONG ? static_cast<SDKMsgTagLongC*>(message) : nullptr;
}

// --- Level 1: error deferral ------------------------------------------------------
SDKMsgC* SDKDeferErrorQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  // While m_bHolding is set, messages collect in m_HoldQ until it is known whether their page
  // brings data. A window start, a tag and then data come out in that same order, but only once
  // the data has arrived.
  SDKFixScopeC scope(logCode, this, "SDKDeferErrorQueueC::GetBuffer");
  for (;;) {
    if (!m_bHolding && !m_HoldQ.IsEmpty()) return m_HoldQ.Take();
    SDKMsgC* message = SDKScanQueueC::GetBuffer(timeout, yield, logCode);
    // Held messages and both flags survive a null, so the next call carries on from the same
    // state.
    if (!message) return nullptr;
    const int32_t kind = message->GetType();
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      // This private tag is consumed here. A nonzero value starts discarding and drops what is
      // held; zero ends discarding.
      if (tag->m_wTag == TAG_PRIV_DISCARD_PAGE) {
        m_bDiscarding = tag->m_lValue != 0;
        delete message;
        if (m_bDiscarding) m_HoldQ.Clear();
        continue;
      }
      // The tag that starts the hold then reaches the default case and is held itself, unless the
      // page is being discarded.
      if (tag->m_wTag == TAG_PRIV_THRESHOLDER) m_bHolding = true;
    }
    switch (kind) {
      case SDK_MSG_DATA:
        if (m_bDiscarding) {
          delete message;
          continue;
        }
        // The data is queued behind the held messages instead of being returned, which keeps their
        // order; the top of the loop then drains the queue.
        m_bHolding = false;
        m_HoldQ.Put(message);
        continue;
      case SDK_MSG_WINDOW_DONE:
        if (m_bDiscarding) {
          // The dropped window no longer counts against the scan-ahead limit.
          FinishedWindow();
          delete message;
          continue;
        }
        m_bHolding = false;
        m_HoldQ.Put(message);
        continue;
      case SDK_MSG_SCAN_DONE:
        // A scan done gets through even while discarding, after anything still held.
        m_bHolding = false;
        m_HoldQ.Put(message);
        continue;
      case SDK_MSG_ERROR:
        if (static_cast<SDKMsgErrorC*>(message)->m_lError == VYX_ERR_BATCHSEP) {
          if (m_bHolding) {
            m_HoldQ.Put(message);
            m_bHolding = false;
            continue;
          }
          return message;
        }
        // The page ended before its data: its leading messages go.
        if (m_bHolding && !m_HoldQ.IsEmpty()) m_HoldQ.Clear();
        return message;
      case SDK_MSG_NEXTPAGE:
        // The next page message ends the discarding and is dropped along with the page it closes.
        if (m_bDiscarding) {
          m_bHolding = false;
          m_bDiscarding = false;
          delete message;
          continue;
        }
        return message;
      case SDK_MSG_WINDOW_START:
        m_bHolding = true;
        [[fallthrough]];
      default:
        if (m_bDiscarding) {
          delete message;
          continue;
        }
        if (m_bHolding) {
          m_HoldQ.Put(message);
          continue;
        }
        return message;
    }
  }
}

// --- Level 3: line order ------------------------------------------------------------
SDKFixLineOrderQueueC::~SDKFixLineOrderQueueC() { ClearAll(); }

void SDKFixLineOrderQueueC::ClearRing() {
  // The capacity may be 0, but then all counts are 0 too and the modulo is never evaluated.
  const uint32_t capacity = static_cast<uint32_t>(m_Ring.size());
  for (int plane = 0; plane < 3; plane++)
    for (uint32_t n = 0; n < m_dwCount[plane]; n++) delete m_Ring[(m_dwHead + n) % capacity].plane[plane];
  m_Ring.clear();
  m_Ring.shrink_to_fit();
  m_dwHead = 0;
  m_dwCount[0] = m_dwCount[1] = m_dwCount[2] = 0;
}

void SDKFixLineOrderQueueC::ClearAll() {
  m_OutQ3.Clear();
  m_LaterQ.Clear();
  // Lines sent aside for a later window of this scan must not surface in
  // the next scan.
  m_SideQ[0].Clear();
  m_SideQ[1].Clear();
  delete m_pHeldDone;
  m_pHeldDone = nullptr;
  m_iHeldFor = -1;
  ClearRing();
}

SDKMsgC* SDKFixLineOrderQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  SDKFixScopeC scope(logCode, this, "SDKFixLineOrderQueueC::GetBuffer");
  for (;;) {
    if (!m_OutQ3.IsEmpty()) return m_OutQ3.Take();
    SDKMsgC* message = nullptr;
    // Replay: messages set aside come from the chosen list until it is empty, then the held window
    // done follows and reading from the level below resumes.
    if (m_iHeldFor >= 0) {
      SDKFixListC& source = m_iHeldFor == 2 ? m_LaterQ : m_SideQ[m_iHeldFor];
      message = source.Take();
      if (!message) {
        message = m_pHeldDone;
        m_pHeldDone = nullptr;
        m_iHeldFor = -1;
      }
    } else {
      message = SDKThresholdQueueC::GetBuffer(timeout, yield, logCode);
      if (!message) return nullptr;
    }
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        // Lines left without partners must not be combined with lines of the new window.
        m_bFirstData3 = true;
        ClearRing();
        return message;
      case SDK_MSG_DATA: {
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        int32_t t = data->m_lLineOrder;
        // A negative order marks a line for later: -2 is stored as 2 and joins plane 1 when
        // m_LaterQ is replayed.
        if (t < 0) {
          data->m_lLineOrder = -t;
          m_LaterQ.Put(message);
          continue;
        }
        // These lines need no partners, so they pass at once and do not count as direct data for
        // m_bFirstData3.
        if (t == 0 || t == 4) return message;
        if (t > 8) {
          // Only one side queue past the planes exists.
          SDKDebugPrint(logCode, "SDKFixLineOrderQueueC - line order %d has no queue\n", static_cast<int>(t));
          delete message;
          throw static_cast<int>(VYX_ERR_SOFTWARE);
        }
        if (t > 4) {
          // Orders 5 to 8 become 1 to 4 for the replay: 6 is stored as 2 in m_SideQ[1].
          data->m_lLineOrder = ((t - 1) % 4) + 1;
          m_SideQ[(t - 1) / 4].Put(message);
          continue;
        }
        m_bFirstData3 = false;
        const int plane = static_cast<int>(t) - 1;
        uint32_t capacity = static_cast<uint32_t>(m_Ring.size());
        // One plane may run ahead of the others, so the ring grows from 0 to 8 to 24 entries.
        // Growing before the first store also keeps the modulo below from dividing by zero.
        // Entries are copied from the head onwards, which is why the head returns to 0.
        if (m_dwCount[plane] >= capacity) {
          std::vector<Entry> grown(2 * capacity + 8, Entry{{nullptr, nullptr, nullptr}});
          for (uint32_t i = 0; i < capacity; i++) grown[i] = m_Ring[(m_dwHead + i) % capacity];
          m_Ring.swap(grown);
          m_dwHead = 0;
          capacity = static_cast<uint32_t>(m_Ring.size());
        }
        // Line n of each plane lies n entries past the head, so equal positions belong together.
        // With head 6, count 3 and capacity 8 the slot is 1.
        m_Ring[(m_dwHead + m_dwCount[plane]) % capacity].plane[plane] = message;
        m_dwCount[plane]++;
        // One plane was empty before this message, so at most one triple completes per line. It
        // leaves in plane order 0, 1, 2.
        if (m_dwCount[0] > 0 && m_dwCount[1] > 0 && m_dwCount[2] > 0) {
          Entry& entry = m_Ring[m_dwHead];
          for (int p = 0; p < 3; p++) {
            m_OutQ3.Put(entry.plane[p]);
            entry.plane[p] = nullptr;
            m_dwCount[p]--;
          }
          m_dwHead = (m_dwHead + 1) % capacity;
        }
        continue;
      }
      case SDK_MSG_WINDOW_DONE:
        if (m_bFirstData3) {
          // Nothing came directly in this window: its data wait aside.
          m_iHeldFor = !m_SideQ[0].IsEmpty() ? 0 : !m_SideQ[1].IsEmpty() ? 1 : 2;
          delete m_pHeldDone;
          m_pHeldDone = message;
          // Without this the window done would be held again when it returns after the replay.
          m_bFirstData3 = false;
          continue;
        }
        ClearRing();
        return message;
      case SDK_MSG_SCAN_DONE:
        ClearAll();
        return message;
      case SDK_MSG_ERROR:
        // A batch separator is an error message too, but it leaves the waiting lines in place.
        if (SDKFixIsFatal(message)) ClearAll();
        return message;
      default:
        return message;
    }
  }
}

// --- Level 4: photometric repair ---------------------------------------------------
SDKMsgC* SDKFixPhotometricQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  SDKFixScopeC scope(logCode, this, "SDKFixPhotometricQueueC::GetBuffer");
  for (;;) {
    if (!m_OutQ4.IsEmpty()) return m_OutQ4.Take();
    SDKMsgC* message = SDKFixLineOrderQueueC::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      // The values are remembered for the decision at the window's first data, so these tags must
      // arrive before it.
      const int32_t value = static_cast<int32_t>(tag->m_lValue);
      if (tag->m_wTag == TAG_COMPRESSION) m_lCompression4 = value;
      if (tag->m_wTag == TAG_PHOTOMETRICINTERPRETATION) m_lPhotometric4 = value;
      if (tag->m_wTag == TAG_SAMPLESPERPIXEL) m_lSamples4 = value;
      return message;
    }
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        m_bFirstData4 = true;
        m_bInvert = false;
        return message;
      case SDK_MSG_DATA: {
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        if (m_bFirstData4) {
          m_bFirstData4 = false;
          m_bInvert = false;
          // Uncompressed data leaves this level as RGB (2) or, for photometric 1, as 0. Three
          // samples marked 0 are inverted and relabelled 2; marked 1, they are only relabelled.
          if (m_lCompression4 == 1 && m_lSamples4 == 3) {
            if (m_lPhotometric4 == 0) m_bInvert = true;
            m_lPhotometric4 = 2;
          } else if (m_lCompression4 == 1 && m_lPhotometric4 == 1) {
            m_bInvert = true;
            m_lPhotometric4 = 0;
          }
          // The original tag has already been passed on, so a corrected one is queued ahead of the
          // data.
          if (m_bInvert || m_lSamples4 != 1)
            m_OutQ4.Put(new SDKMsgTagLongC(TAG_PHOTOMETRICINTERPRETATION, m_lPhotometric4));
        }
        if (m_bInvert) {
          unsigned char* bytes = data->GetData();
          const int32_t length = data->m_lLength;
          // The bytes are inverted in place, long data in pieces: 40000 bytes go as 16384, 16384
          // and 7232.
          if (length < 0x8000) {
            VyxdInvertBytes(bytes, length);
          } else {
            for (int32_t done = 0; done < length; done += 0x4000)
              VyxdInvertBytes(bytes + done, length - done < 0x4000 ? length - done : 0x4000);
          }
        }
        m_OutQ4.Put(message);
        continue;
      }
      default:
        if (SDKFixIsFatal(message)) m_OutQ4.Clear();
        return message;
    }
  }
}
