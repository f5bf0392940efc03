// The end filter of driver-opened chains: every message that leaves the last
// module of the chain arrives here; tags, zone starts, data and the notices
// become message objects on the queue named by the start record, and every
// message then goes on to the runtime's default processing.
#include "sdklib/filtmini.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "qorb/rtdispatch.h"
#include "sdklib/debug.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "win32/module.h"

namespace {

constexpr uint32_t kTrace = 64;
// Data arrive in pieces of at most this many bytes.
constexpr uint32_t kPiece = 0x1000;

// The record of the last start: one chain at a time is bound.
std::atomic<const FiltMiniRecord*> g_binding{nullptr};

SDKQueueC* Bound() {
  const FiltMiniRecord* record = g_binding.load();
  return record ? record->queue : nullptr;
}

void Put(SDKQueueC* queue, SDKMsgC* message) { queue->PutBuffer(message, 1); }

void PutData(SDKQueueC* queue, const unsigned char* bytes, uint32_t count) {
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kPiece, count - done);
    auto* data = new SDKMsgDataC<kPiece>;
    std::memcpy(data->GetData(), bytes + done, n);
    data->m_lLength = static_cast<int32_t>(n);
    done += n;
    SDKDebugPrint(kTrace, "FINDME3: FiltMini Put %d Bytes On Queue (%08x)", static_cast<int>(n),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(queue)));
    Put(queue, data);
  }
}

}  // namespace

int32_t FiltMini(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  const uint16_t tag = VyxLow16(lParam1);
  switch (code) {
    case VYX_DRV_EXTRADRIVER: case VYX_DRV_EXTRASTACK: case VYX_DRV_EXTRAPAGE: case VYX_DRV_EXTRAZONE:
      return 0;  // no private bytes at any level
    case VYX_DRV_GET_HINSTANCE:
      if (lParam2)
        *reinterpret_cast<HINSTANCE*>(lParam2) = win32::moduleFromAddress(reinterpret_cast<const void*>(&FiltMini));
      return 0;
    case VYX_TAG_SET_ASCII: {
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_SET_ASCII\n");
      // A producer with no text to give sends a null text: the empty one.
      if (!lParam2) lParam2 = reinterpret_cast<intptr_t>("");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgTagAsciiC(tag, reinterpret_cast<const char*>(lParam2)));
      break;
    }
    case VYX_TAG_SET_LONG:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_SET_LONG\n");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgTagLongC(tag, lParam2));
      break;
    case VYX_TAG_SET_RATIONAL: {
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_SET_RATIONAL\n");
      const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
      if (SDKQueueC* queue = Bound(); queue && pair) Put(queue, new SDKMsgTagRatC(tag, pair[0], pair[1]));
      break;
    }
    case VYX_DRV_NZONE:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_NZONE\n");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgWindowStartC(1));
      break;
    case VYX_DRV_SDRIVER:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_SDRIVER\n");
      g_binding.store(reinterpret_cast<const FiltMiniRecord*>(lParam2));
      break;
    case VYX_DRV_EDRIVER:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_EDRIVER\n");
      break;
    case VYX_DRV_EPAGE:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_EPAGE\n");
      break;
    case VYX_DRV_NEXTPAGE:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_NEXTPAGE\n");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgNextPageC);
      break;
    case VYX_DRV_DATA: {
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_DATA\n");
      const auto* bytes = reinterpret_cast<const unsigned char*>(lParam2);
      if (SDKQueueC* queue = Bound(); queue && bytes) PutData(queue, bytes, VyxLow16(lParam1));
      break;
    }
    case VYX_DRV_BARDATAREADY:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_BARDATAREADY\n");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgBardataReadyC);
      break;
    case VYX_DRV_ENDORSER_DATA_START:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_ENDORSER_DATA_START\n");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgEndorserDataStartC);
      break;
    case VYX_DRV_ENDORSER_DATA_READY:
      SDKDebugPrint(kTrace, "FiltMini::VYX_DRV_ENDORSER_DATA_READY\n");
      if (SDKQueueC* queue = Bound()) Put(queue, new SDKMsgEndorserDataReadyC);
      break;
    default:
      break;
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}
