// The extra and post filter threads: they pass the scan's messages on from
// their input queue to their output queue, following the page's states, and
// end with the scan's error or scan done.
#include <cstdint>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"

namespace {

constexpr uint32_t kPassLogCode = SDKDBG_FILT_THRD;

void passLogTag(SDKMsgC* message, const char* who) {
  switch (message->GetType()) {
    case SDK_MSG_TAG_LONG: {
      auto* tag = static_cast<SDKMsgTagLongC*>(message);
      SDKDebugPrint(kPassLogCode, "%s got longtag %d set to %d\n", who, static_cast<int>(tag->m_wTag),
                    static_cast<int>(tag->m_lValue));
      break;
    }
    case SDK_MSG_TAG_ASCII: {
      auto* tag = static_cast<SDKMsgTagAsciiC*>(message);
      SDKDebugPrint(kPassLogCode, "%s got asciitag %d set to [%s]\n", who, static_cast<int>(tag->m_wTag),
                    tag->GetText());
      break;
    }
    default: {
      auto* tag = static_cast<SDKMsgTagRatC*>(message);
      SDKDebugPrint(kPassLogCode, "%s got rattag %d set to %d/%d\n", who, static_cast<int>(tag->m_wTag),
                    static_cast<int>(tag->m_lNum), static_cast<int>(tag->m_lDen));
      break;
    }
  }
}

bool passIsTag(int32_t kind) {
  return kind == SDK_MSG_TAG_LONG || kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_TAG_RAT;
}

// The body of the extra and the post thread (they differ in their queues,
// running flag and names only).
void passFilterMessages(SDKQueueC* input, SDKQueueC* output, std::atomic<bool>& running, const char* body,
                        const char* who) {
  enum { Start, Tags, Data, AfterWindow } state = Start;
  running = true;
  SDKDebugPrint(kPassLogCode, "%s called.\n", body);
  SDKMsgC* current = nullptr;
  SDKMsgC* remembered = nullptr;
  auto put = [output](SDKMsgC* message) { output->PutBuffer(message, 1); };
  try {
    for (bool ended = false; !ended;) {
      switch (state) {
        case Start:
          SDKDebugPrint(kPassLogCode, "Waiting in start state for WINDOW_START or SCAN_DONE\n");
          break;
        case Tags:
        case AfterWindow:
          SDKDebugPrint(kPassLogCode, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
          break;
        case Data:
          SDKDebugPrint(kPassLogCode, "FilterPages:  waiting in data state for DATA or WINDOW_DONE\n");
          if (remembered) {
            put(remembered);
            remembered = nullptr;
          }
          break;
      }
      current = input->GetBuffer(-1, nullptr, 0x40);
      const int32_t kind = current->GetType();
      bool unexpected = false;
      // A batch separator is an error message that does not end the scan:
      // it is passed on and the next sheet starts afresh. Ending here would
      // leave the stages after this thread waiting for the rest of the
      // batch.
      if (kind == SDK_MSG_ERROR && static_cast<SDKMsgErrorC*>(current)->m_lError == VYX_ERR_BATCHSEP) {
        put(current);
        current = nullptr;
        state = Start;
        continue;
      }
      switch (state) {
        case Start:
          if (kind == SDK_MSG_WINDOW_START) {
            put(current);
          } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
            ended = true;
            continue;
          } else if (kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_TAG_LONG || kind == SDK_MSG_DATA) {
            unexpected = true;
          } else {
            delete current;
          }
          state = Tags;
          break;
        case Tags:
          if (passIsTag(kind)) {
            passLogTag(current, who);
            put(current);
          } else if (kind == SDK_MSG_DATA) {
            remembered = current;
            state = Data;
          } else if (kind == SDK_MSG_ERROR) {
            ended = true;
            continue;
          } else if (kind == SDK_MSG_WINDOW_START || kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_SCAN_DONE) {
            unexpected = true;
          } else {
            // Left unhandled, as the data state reads past it.
            delete current;
            state = Data;
          }
          break;
        case Data:
          if (kind == SDK_MSG_DATA) {
            put(current);
          } else if (kind == SDK_MSG_WINDOW_DONE) {
            put(current);
            state = AfterWindow;
          } else if (kind == SDK_MSG_ERROR) {
            ended = true;
            continue;
          } else if (kind == SDK_MSG_WINDOW_START || kind == SDK_MSG_TAG_LONG || kind == SDK_MSG_SCAN_DONE) {
            unexpected = true;
          } else {
            delete current;
          }
          break;
        case AfterWindow:
          if (passIsTag(kind)) {
            passLogTag(current, who);
            put(current);
          } else if (kind == SDK_MSG_NEXTPAGE) {
            SDKDebugPrint(kPassLogCode, "got NEXTPAGE message in ScanNext state (good)\n");
            put(current);
            state = Start;
          } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
            ended = true;
            continue;
          } else {
            delete current;
            state = Start;
          }
          break;
      }
      if (unexpected) delete current;
      current = nullptr;
      if (unexpected) {
        SDKDebugPrint(kPassLogCode, "unexpected message; throwing VYX_ERR_SOFTWARE\n");
        throw static_cast<int>(VYX_ERR_SOFTWARE);
      }
    }
  } catch (int) {
    // The thread ends without a current message. The stages after it wait
    // for the end of the scan, so they are told of the failure.
    current = new SDKMsgErrorC(VYX_ERR_SOFTWARE);
  }
  delete remembered;
  if (current) put(current);
  SDKDebugPrint(kPassLogCode, "Returning from %s.\n", body);
  running = false;
}

}  // namespace

void SDKDriverBaseC::CustomFilterPages() {
  passFilterMessages(m_pExtraGetQ, m_pExtraPutQ, m_bExtraRunning, "CustomFilterPages", "Extra thread");
}

void SDKDriverBaseC::PostFilterPages() {
  passFilterMessages(m_pPostGetQ, m_pPostPutQ, m_bPostRunning, "PostFilterPages", "Post thread");
}
