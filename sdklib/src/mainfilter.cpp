// The main filter thread: the filter chain a page needs (GetFilterChain),
// whether image processing is on, and FilterPages, which collects every page
// of the main input queue in page memory and reads it back through the
// page-memory bridge "BRIDGEFROM" into the in-process end filter FiltMini,
// which writes the main output queue. ForwardPageMemoryPage sends one
// page-memory page into a queue the same way.
#include <cstdio>
#include <cstring>
#include <new>

#include "qorb/rtdispatch.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/filtmini.h"
#include "sdklib/handleblock.h"
#include "sdklib/ipmanager.h"
#include "sdklib/ipobjects.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "sdklib/tag.h"
#include "win32/com.h"
#include "win32/handle.h"
#include "win32/sync.h"

namespace {

constexpr uint32_t kMainLog = SDKDBG_FILT_THRD;
// Pages move between modules in blocks of this size.
constexpr int32_t kMainBlock = 8192;
// The error of a scan whose image-processing settings could not be set up.
constexpr int32_t kMainIPSetupError = -4614;
constexpr uint16_t kTagPageData = 30785;
constexpr uint16_t kTagUncompressed = 30788;

intptr_t mainPtr(const void* p) { return reinterpret_cast<intptr_t>(p); }

bool mainIsTag(int32_t kind) {
  return kind == SDK_MSG_TAG_LONG || kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_TAG_RAT;
}

// Long tags the page memory keeps with the page (and reads itself).
bool mainIsPageTag(uint16_t tag) {
  switch (tag) {
    case TAG_IMAGEWIDTH:
    case TAG_IMAGELENGTH:
    case TAG_BITSPERSAMPLE:
    case TAG_COMPRESSION:
    case TAG_PHOTOMETRICINTERPRETATION:
    case TAG_FILLORDER:
    case TAG_ORIENTATION:
    case TAG_SAMPLESPERPIXEL:
    case TAG_PLANARCONFIGURATION:
    case TAG_XPOSITION:
    case TAG_YPOSITION:
    case TAG_T4OPTIONS:
    case TAG_ROTATION:
      return true;
    default:
      return false;
  }
}

// Sends a tag message into a module chain as the matching tag set.
void mainSendTag(const VyxModuleStruct& module, SDKMsgC* message) {
  switch (message->GetType()) {
    case SDK_MSG_TAG_LONG: {
      auto* tag = static_cast<SDKMsgTagLongC*>(message);
      VyxdSendMessage(&module, VYX_TAG_SET_LONG, VyxTagParam(tag->m_wTag), tag->m_lValue);
      break;
    }
    case SDK_MSG_TAG_ASCII: {
      auto* tag = static_cast<SDKMsgTagAsciiC*>(message);
      VyxdSendMessage(&module, VYX_TAG_SET_ASCII, VyxTagParam(tag->m_wTag), mainPtr(tag->GetText()));
      break;
    }
    case SDK_MSG_TAG_RAT: {
      auto* tag = static_cast<SDKMsgTagRatC*>(message);
      const int32_t pair[2] = {tag->m_lNum, tag->m_lDen};
      VyxdSendMessage(&module, VYX_TAG_SET_RATIONAL, VyxTagParam(tag->m_wTag), mainPtr(pair));
      break;
    }
    default:
      break;
  }
}

// Loads FiltMini as an in-process module writing the queue named by the
// record (which must outlive the module).
int32_t mainOpenEndFilter(VyxModuleStruct& end, FiltMiniRecord& record) {
  int32_t result = VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&FiltMini), &end, VYX_LOAD_ENTRY);
  if (result < 0) return result;
  result = VyxdStartModule(&end, 0, mainPtr(&record));
  if (result < 0) {
    VyxdCloseModule(&end);
    end = VyxModuleStruct{};
  }
  return result < 0 ? result : 0;
}

void mainCloseEndFilter(VyxModuleStruct& end) {
  if (!end.entry) return;
  VyxdCloseModule(&end);
  // The end filter keeps the record of its last start: let go of it before
  // the record goes.
  FiltMini(nullptr, VYX_DRV_SDRIVER, 0, 0);
  end = VyxModuleStruct{};
}

// Loads the bridge "BRIDGEFROM" and gives it the page.
int32_t mainOpenBridge(VyxModuleStruct& bridge, int32_t page) {
  int32_t result = VyxdLoadModule(nullptr, "BRIDGEFROM", &bridge, 0);
  if (result < 0) return result;
  result = VyxdStartModule(&bridge, 0, page);
  if (result < 0) {
    VyxdCloseModule(&bridge);
    bridge = VyxModuleStruct{};
  }
  return result < 0 ? result : 0;
}

// Pumps the bridge, linked for the time of the pump to the end filter; with
// reset, the bridge first resets its adjustments (1894 = 0) and so delivers
// the page as it is.
int32_t mainPumpInto(const VyxModuleStruct& bridge, const VyxModuleStruct& end, bool reset = false) {
  VyxdSendMessage(&bridge, VYX_DRV_SETNEXT, mainPtr(&end), 0);
  if (reset) VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(1894), 0);
  VyxdSendMessage(&bridge, VYX_DRV_SET_PRIVATE, 0x3210, 0x8000);
  unsigned char buffer[kMainBlock];
  const int32_t pumped = VyxdPump(&bridge, buffer, kMainBlock);
  VyxdSendMessage(&bridge, VYX_DRV_SETNEXT, 0, 0);
  return pumped;
}

void mainDrainQueue(SDKQueueC& queue) {
  while (!queue.IsEmpty()) delete queue.GetBuffer(-1, nullptr, 0);
}

}  // namespace

// --- Filter chain ---------------------------------------------------------------------------

bool SDKDriverBaseC::IsImageProcessingEnabled() {
  const struct {
    SDKTagBaseC* cached;
    const char* name;
  } tags[] = {{m_pFilterEnabledTag, "FilterEnabled"},
              {m_pBarcodeEnabledTag, "BarcodeEnabled"},
              {m_pPatchcodeEnabledTag, "PatchcodeEnabled"},
              {m_pBlackBorderRemovalTag, "BlackBorderRemoval"},
              {m_pDeskewTag, "Deskew"}};
  for (const auto& t : tags) {
    SDKTagBaseC* tag = t.cached ? t.cached : FindTagByName(t.name);
    if (tag && tag->GetLong(0) != 0) return true;
  }
  return false;
}

void SDKDriverBaseC::GetFilterChain(char* chain, int32_t size) {
  if (!chain || size <= 0) return;
  chain[0] = 0;
  // The page is turned when the data orientation differs from the scan
  // orientation, unless the scanner turns it itself (axis mode 0).
  int32_t rotation = ((ScanTagLong(276, 1) - ScanTagLong(275, 1)) & 3) + 1;
  if (m_lAxisMode == 0) rotation = 1;
  const char* text = nullptr;
  if (IsImageProcessingEnabled()) {
    if (m_lFilterMode == 2) {
      text = "fake pipe";
    } else if (rotation != 1) {
      text = "PAGEROTATE,1|VYXIP";
    } else {
      // The compression the scanner delivers (the tag's driver-side value).
      SDKTagBaseC* compression = FindTag(TAG_COMPRESSION);
      const int32_t delivered = compression ? compression->DriverGetLong(0) : ScanTagLong(TAG_COMPRESSION, 1);
      text = delivered == 4 ? "G4TORUN|RUNTORAS|VYXIP" : "VYXIP";
    }
  } else if (rotation != 1) {
    text = ScanTagLong(TAG_COMPRESSION, 1) == 4 ? "PAGEROTATE" : "PAGEROTATE,1";
  }
  if (text) std::snprintf(chain, static_cast<size_t>(size), "%s", text);
}

void SDKDriverBaseC::CreateMainFilter() {
  m_bMainFilterAdded = true;
  m_pMainGetQ = m_FilterManager.GetOutputQueue();
  m_FilterManager.AddFilter(new CMainFilter(this));
  m_pMainPutQ = m_FilterManager.GetOutputQueue();
  if (!m_hScanStarted) m_hScanStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!m_hIPFinished) m_hIPFinished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(m_hScanStarted);
  ResetEvent(m_hIPFinished);
}

// --- The main filter thread ------------------------------------------------------------------

void SDKDriverBaseC::RunFilterPages() {
  m_bMainRunning = true;
  bool com = false;
  try {
    if (IsImageProcessingEnabled()) com = SUCCEEDED(CoInitialize(nullptr));
    FilterPages();
  } catch (...) {
    // FilterPages ends every page itself; whatever still escapes ends the
    // thread, and the scan thread must not wait for it.
    SDKDebugPrint(kMainLog, "FilterPages left with an exception\n");
    if (m_hIPFinished) SetEvent(m_hIPFinished);
  }
  if (com) CoUninitialize();
  m_bMainRunning = false;
}

void SDKDriverBaseC::FilterPages() {
  SDKDebugPrint(kMainLog, "FilterPages called.\n");
  if (m_hScanStarted) {
    SDKDebugPrint(kMainLog, "Waiting for Scan Thread init function to complete");
    while (WaitForSingleObject(m_hScanStarted, INFINITE) != WAIT_OBJECT_0) {
    }
    SDKDebugPrint(kMainLog, "Done waiting for Scan Thread init function to complete");
  }
  SDKQueueC* const input = m_pMainGetQ;
  SDKQueueC* const output = m_pMainPutQ;
  SDKQueueC hold;  // qHoldTags: tags not kept with the page, until it goes out
  const bool imageProcessing = IsImageProcessingEnabled();
  CIPManager* const ipm = m_pIPManager;

  SDKMsgC* current = nullptr;  // the message that ends the thread
  SDKMsgC* pending = nullptr;  // a data message not yet stored
  // Set once the scan's end (its scan done or an error other than a batch
  // separator) has been read: before that, an early end drains the input so
  // that the scan thread is never left waiting for a reader.
  bool endRead = false;
  FiltMiniRecord record{0, output};
  VyxModuleStruct end{};
  bool ipmUsed = false;
  // The scan's engine pipelines, built at the set-up, and what they are for.
  win32::ComPtr<IIPPipeline> bitonalPipeline, cleanupPipeline, detectionPipeline;
  bool engineWanted = false, cleanupWanted = false, detectionWanted = false;

  auto put = [output](SDKMsgC* message) { output->PutBuffer(message, 1); };
  auto read = [&]() {
    SDKMsgC* message = input->GetBuffer(-1, nullptr, kMainLog);
    const int32_t kind = message->GetType();
    if (kind == SDK_MSG_SCAN_DONE ||
        (kind == SDK_MSG_ERROR && static_cast<SDKMsgErrorC*>(message)->m_lError != VYX_ERR_BATCHSEP))
      endRead = true;
    return message;
  };
  // An early end: the rest of the scan is dropped, the error goes out.
  auto fail = [&](int32_t code) {
    if (!endRead) {
      endRead = true;
      try {
        ScanAheadClearInternal(input);
      } catch (...) {
      }
    }
    delete current;
    current = new SDKMsgErrorC(code);
  };
  auto outputHold = [&]() {
    SDKDebugPrint(kMainLog, "Start processing qHoldTags\n");
    while (!hold.IsEmpty()) {
      SDKMsgC* message = hold.GetBuffer(-1, nullptr, 0);
      if (message->GetType() == SDK_MSG_TAG_LONG &&
          static_cast<SDKMsgTagLongC*>(message)->m_wTag == TAG_JOBSEPDETECTED)
        delete message;
      else
        put(message);
    }
    SDKDebugPrint(kMainLog, "End processing qHoldTags\n");
  };
  auto sendHold = [&]() {
    while (!hold.IsEmpty()) {
      SDKMsgC* message = hold.GetBuffer(-1, nullptr, 0);
      mainSendTag(end, message);
      delete message;
    }
  };
  auto unexpected = [&](SDKMsgC* message) {
    delete message;
    SDKDebugPrint(kMainLog, "unexpected message; throwing VYX_ERR_SOFTWARE\n");
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  };
  // A batch separator ends the page early: its header, its held tags, 1448
  // = 1 and the separator go out, and the thread waits for the next page.
  auto separator = [&](SDKMsgC* message, bool withData) {
    if (ipm) ipm->EndPage();
    put(new SDKMsgWindowStartC(1));
    if (withData) {
      put(new SDKMsgTagLongC(kTagPageData, 0));
      auto* empty = new SDKMsgDataC<1>;
      empty->m_lLength = 0;
      put(empty);
    }
    outputHold();
    put(new SDKMsgTagLongC(TAG_JOBSEPDETECTED, 1));
    put(message);
  };

  // Set-up: the end filter, then page memory and the image-processing
  // settings.
  bool ending = false;
  if (!ipm) {
    // A driver without a manager has no page memory to collect pages in.
    fail(VYX_ERR_SOFTWARE);
    ending = true;
  } else if (const int32_t opened = mainOpenEndFilter(end, record); opened < 0) {
    SDKShowErrorBox(this, opened);
    fail(opened);
    ending = true;
  }
  if (!ending) {
    ipmUsed = true;
    if (imageProcessing) {
      ipm->Control(1);
      try {
        auto on = [this](SDKTagBaseC* cached, const char* name) {
          SDKTagBaseC* tag = cached ? cached : FindTagByName(name);
          return tag && tag->GetLong(0) != 0;
        };
        auto text = [this](SDKTagBaseC* cached, const char* name) -> const char* {
          SDKTagBaseC* tag = cached ? cached : FindTagByName(name);
          return tag ? tag->GetAscii() : nullptr;
        };
        if (on(m_pFilterEnabledTag, "FilterEnabled")) {
          ipm->SetFilterText(text(m_pFilterParametersTag, "FilterParameters"));
          engineWanted = true;
        } else {
          ipm->SetFilterText(nullptr);
        }
        if (on(m_pBarcodeEnabledTag, "BarcodeEnabled")) {
          ipm->SetBarcodeText(text(m_pBarcodeParametersTag, "BarcodeParameters"));
          ipm->ClearBarcodeTypes();
          ReloadBarcodeTypes();
          detectionWanted = true;
        } else {
          ipm->SetBarcodeText(nullptr);
          ipm->ClearBarcodeTypes();
        }
        if (on(m_pPatchcodeEnabledTag, "PatchcodeEnabled")) {
          ipm->SetPatchText(true, text(m_pPatchcodeParametersTag, "PatchcodeParameters"));
          detectionWanted = true;
        } else {
          ipm->SetPatchText(false, nullptr);
        }
        auto value = [this](SDKTagBaseC* cached, const char* name, int32_t missing) {
          SDKTagBaseC* tag = cached ? cached : FindTagByName(name);
          return tag ? tag->GetLong(0) : missing;
        };
        const int32_t deskew = value(m_pDeskewTag, "Deskew", 0);
        const int32_t border = value(m_pBlackBorderRemovalTag, "BlackBorderRemoval", 0);
        ipm->SetCleanupOptions(deskew, value(m_pDeskewFillColorTag, "DeskewFillColor", 0),
                               value(m_pDeskewDirectionTag, "DeskewDirection", 0), border,
                               value(m_pBlackBorderColorThresholdTag, "BlackBorderColorThreshold", 97),
                               value(m_pBlackBorderColorContrastTag, "BlackBorderColorContrast", 100),
                               value(m_pBlackBorderGreyThresholdTag, "BlackBorderGreyThreshold", 70),
                               value(m_pBlackBorderGreyContrastTag, "BlackBorderGreyContrast", 100));
        if (deskew != 0 || border != 0) cleanupWanted = engineWanted = true;
        if (cleanupWanted || engineWanted) *bitonalPipeline.out() = ipm->BuildCleanupPipeline(false);
        if (cleanupWanted) *cleanupPipeline.out() = ipm->BuildCleanupPipeline(true);
        if (detectionWanted) *detectionPipeline.out() = ipm->BuildDetectionPipeline();
      } catch (...) {
        SDKDebugPrint(kMainLog, "FilterPages: image-processing set-up failed\n");
        fail(kMainIPSetupError);
        ending = true;
      }
    } else {
      ipm->Control(3);
    }
  }

  // The states of a page.
  enum { S, T, D, O, A } state = S;
  int32_t compression = 1;
  bool uncompressed = false;
  bool pageHasData = false;
  bool pageOpen = false;
  try {
    while (!ending) {
      switch (state) {
        case S: {
          SDKDebugPrint(kMainLog, "Waiting in start state for WINDOW_START or SCAN_DONE\n");
          SDKMsgC* m = read();
          const int32_t kind = m->GetType();
          if (kind == SDK_MSG_WINDOW_START) {
            delete m;
            const int32_t created = ipm->NewPage();
            if (created < 0) {
              // Without its page the batch would look complete while its
              // pages are lost: the scan ends with the page-memory code,
              // or -4433 when page memory is not loaded at all.
              SDKDebugPrint(kMainLog, "FilterPages: no page-memory page (%d)\n", static_cast<int>(created));
              fail(created == -1 ? VYX_ERR_SOFTWARE : created);
              ending = true;
              break;
            }
            pageOpen = true;
            compression = 1;
            uncompressed = false;
            state = T;
          } else if (mainIsTag(kind)) {
            if (kind == SDK_MSG_TAG_LONG && static_cast<SDKMsgTagLongC*>(m)->m_wTag == 1300)
              delete m;
            else
              hold.PutBuffer(m, 0);
          } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
            current = m;
            ending = true;
          } else if (kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_DATA) {
            unexpected(m);
          } else {
            delete m;
            state = T;
          }
          break;
        }
        case T: {
          SDKDebugPrint(kMainLog, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
          pageHasData = false;
          SDKMsgC* m = read();
          const int32_t kind = m->GetType();
          if (kind == SDK_MSG_TAG_LONG) {
            auto* tag = static_cast<SDKMsgTagLongC*>(m);
            const auto value = static_cast<int32_t>(tag->m_lValue);
            if (mainIsPageTag(tag->m_wTag)) {
              ipm->SetPageTag(tag->m_wTag, value);
              if (tag->m_wTag == TAG_COMPRESSION) compression = value;
              delete m;
            } else if (tag->m_wTag == kTagUncompressed) {
              uncompressed = true;
              delete m;
            } else {
              hold.PutBuffer(m, 0);
            }
          } else if (kind == SDK_MSG_TAG_RAT) {
            auto* tag = static_cast<SDKMsgTagRatC*>(m);
            if (tag->m_wTag == TAG_XRESOLUTION || tag->m_wTag == TAG_YRESOLUTION) {
              // Packed as page memory packs a rational, so that the bridge
              // reads 300/1 back as 300/1.
              ipm->SetPageTag(tag->m_wTag, ipm->PackRational(tag->m_lNum, tag->m_lDen));
              delete m;
            } else {
              hold.PutBuffer(m, 0);
            }
          } else if (kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_BARDATAREADY) {
            hold.PutBuffer(m, 0);
          } else if (kind == SDK_MSG_DATA) {
            pending = m;
            pageHasData = true;
            state = D;
          } else if (kind == SDK_MSG_ERROR) {
            SDKDebugPrint(kMainLog, " Filter Got Error\n");
            if (static_cast<SDKMsgErrorC*>(m)->m_lError != VYX_ERR_BATCHSEP) {
              current = m;
              ending = true;
            } else {
              SDKDebugPrint(kMainLog, " Filter Got Batch Sep Error\n");
              separator(m, false);
              state = A;
            }
          } else if (kind == SDK_MSG_WINDOW_START || kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_SCAN_DONE) {
            unexpected(m);
          } else {
            delete m;
            state = D;
          }
          break;
        }
        case D: {
          SDKDebugPrint(kMainLog, "FilterPages:  waiting in data state for DATA or WINDOW_DONE\n");
          if (pending) {
            auto* data = static_cast<SDKMsgDataBaseC*>(pending);
            const int32_t stored =
                ipm->StorePageData(data->GetData(), static_cast<uint32_t>(data->m_lLength > 0 ? data->m_lLength : 0));
            delete pending;
            pending = nullptr;
            if (stored < 0) {
              fail(stored);
              ending = true;
              break;
            }
          }
          SDKMsgC* m = read();
          const int32_t kind = m->GetType();
          if (kind == SDK_MSG_DATA) {
            pending = m;
            pageHasData = true;
          } else if (kind == SDK_MSG_WINDOW_DONE) {
            delete m;
            state = O;
          } else if (kind == SDK_MSG_TAG_LONG) {
            const uint16_t tag = static_cast<SDKMsgTagLongC*>(m)->m_wTag;
            if (tag == TAG_IMAGEWIDTH || tag == TAG_IMAGELENGTH)
              delete m;
            else
              hold.PutBuffer(m, 0);
          } else if (kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_TAG_RAT) {
            hold.PutBuffer(m, 0);
          } else if (kind == SDK_MSG_ERROR) {
            if (static_cast<SDKMsgErrorC*>(m)->m_lError != VYX_ERR_BATCHSEP) {
              current = m;
              ending = true;
            } else {
              separator(m, pageHasData);
              state = A;
            }
          } else if (kind == SDK_MSG_WINDOW_START || kind == SDK_MSG_SCAN_DONE) {
            unexpected(m);
          } else {
            delete m;
          }
          break;
        }
        case O: {
          const int32_t ended = ipm->EndPage();
          if (ended < 0) {
            fail(ended);
            ending = true;
            break;
          }
          const int32_t samples = ipm->GetPageTag(TAG_SAMPLESPERPIXEL);
          const int32_t bits = ipm->GetPageTag(TAG_BITSPERSAMPLE);
          // Colour and gray pages go through clean-up, bitonal pages through
          // the bitonal filter set, when wanted; an engine that is not
          // installed built no pipeline and the page goes out as it is.
          IIPPipeline* const engine =
              cleanupWanted && (samples > 1 || bits > 1)    ? cleanupPipeline.get()
              : engineWanted && samples == 1 && bits == 1 ? bitonalPipeline.get()
                                                          : nullptr;
          int32_t pumped = 0;
          if (engine) {
            IPPageImageC input;
            IPAttachPage(ipm->GetPage(), input);
            win32::ComPtr<IIPImage> processed;
            IPCheck(engine->Run(input.image.get(), processed.out()));
            if (!processed) _com_issue_error(E_POINTER);
            VyxModuleStruct source{};
            IPCheck(processed->get_Source(&source));
            VyxdSendMessage(&source, VYX_DRV_SETNEXT, mainPtr(&end), 0);
            unsigned char buffer[kMainBlock];
            pumped = VyxdPump(&source, buffer, kMainBlock);
            VyxdSendMessage(&source, VYX_DRV_SETNEXT, 0, 0);
            VyxdCloseModule(&source);
          } else {
            VyxModuleStruct bridge{};
            if (const int32_t opened = mainOpenBridge(bridge, ipm->GetPage()); opened < 0) {
              SDKShowErrorBox(this, opened);
              fail(opened);
              ending = true;
              break;
            }
            VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_SAMPLESPERPIXEL), samples);
            VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_BITSPERSAMPLE), bits);
            VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_PHOTOMETRICINTERPRETATION),
                            ipm->GetPageTag(TAG_PHOTOMETRICINTERPRETATION));
            // A page scanned without PlanarConfiguration (the scanner gives
            // none for chunky colour) reads 0, which no file may hold: its
            // samples are chunky, 1.
            const int32_t planar = ipm->GetPageTag(TAG_PLANARCONFIGURATION);
            VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_PLANARCONFIGURATION), planar == 2 ? 2 : 1);
            VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_COMPRESSION), uncompressed ? 1 : compression);
            pumped = mainPumpInto(bridge, end);
            VyxdCloseModule(&bridge);
          }
          if (pumped < 0) {
            // The page could not be read back: its data would be lost
            // without a word.
            SDKDebugPrint(kMainLog, "FilterPages: the page's read-back failed (%d)\n", static_cast<int>(pumped));
            fail(pumped);
            ending = true;
            break;
          }
          if (detectionWanted && detectionPipeline) {
            IPPageImageC input;
            IPAttachPage(ipm->GetPage(), input);
            win32::ComPtr<IIPImage> detected;
            IPCheck(detectionPipeline->Run(input.image.get(), detected.out()));
            ipm->ReadDetectionResults(detected.get(), end);
          }
          sendHold();
          put(new SDKMsgWindowDoneC);
          state = A;
          break;
        }
        case A: {
          SDKDebugPrint(kMainLog, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
          SDKMsgC* m = read();
          const int32_t kind = m->GetType();
          if (mainIsTag(kind)) {
            mainSendTag(end, m);
            delete m;
          } else if (kind == SDK_MSG_NEXTPAGE) {
            SDKDebugPrint(kMainLog, "got NEXTPAGE message in ScanNext state (good)\n");
            VyxdSendMessage(&end, VYX_DRV_NEXTPAGE, 0, 0);
            delete m;
            ipm->FreePage();
            pageOpen = false;
            state = S;
          } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
            current = m;
            ending = true;
          } else {
            delete m;
            ipm->FreePage();
            pageOpen = false;
            state = S;
          }
          break;
        }
      }
    }
  } catch (int code) {
    // An unexpected message (-4433) or a failed queue read: the error goes
    // out and the thread ends.
    ipm->Control(2);
    ipmUsed = false;
    fail(code);
    put(current);
    current = nullptr;
    ending = false;
  } catch (...) {
    ipm->Control(2);
    ipmUsed = false;
    fail(VYX_ERR_SOFTWARE);
    put(current);
    current = nullptr;
    ending = true;
  }

  // E: the end.
  if (ipm && ipmUsed) ipm->Control(2);
  if (ending) {
    if (current && current->GetType() == SDK_MSG_ERROR) {
      put(current);
    } else {
      delete current;
      put(new SDKMsgScanDoneC);
    }
    current = nullptr;
  }
  if (pageOpen) ipm->FreePage();
  mainCloseEndFilter(end);
  delete pending;
  SDKDebugPrint(kMainLog, "Returning from FilterPages.\n");
  if (m_hIPFinished) SetEvent(m_hIPFinished);
  bitonalPipeline.reset();
  cleanupPipeline.reset();
  detectionPipeline.reset();
  mainDrainQueue(hold);
}

void SDKDriverBaseC::ReloadBarcodeTypes() {
  SDKTagBaseC* types = m_pBarCodeTypeTag ? m_pBarCodeTypeTag : FindTag(1692);
  if (!types || !m_pIPManager) return;
  m_pIPManager->ClearBarcodeTypes();
  const int32_t count = types->GetLength();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t type = types->GetLong(i);
    if (type != 0 && type != 8) m_pIPManager->AddBarcodeType(type);
  }
}

// --- Forwarding a page-memory page ------------------------------------------------------------

int32_t SDKDriverBaseC::ForwardPageMemoryPage(int32_t page, SDKQueueC* queue) {
  if (page == 0) return VYX_ERR_NOPAGE;
  FiltMiniRecord record{0, queue};
  VyxModuleStruct end{};
  if (const int32_t opened = mainOpenEndFilter(end, record); opened < 0) {
    SDKShowErrorBox(this, opened);
    return opened;
  }
  VyxModuleStruct bridge{};
  if (const int32_t opened = mainOpenBridge(bridge, page); opened < 0) {
    SDKShowErrorBox(this, opened);
    mainCloseEndFilter(end);
    return opened;
  }
  const int32_t pumped = mainPumpInto(bridge, end, true);
  VyxdCloseModule(&bridge);
  mainCloseEndFilter(end);
  if (pumped < 0) {
    // A page that could not be read is not passed off as a whole one.
    queue->PutBuffer(new SDKMsgErrorC(pumped), 1);
    return pumped;
  }
  queue->PutBuffer(new SDKMsgWindowDoneC, 1);
  queue->PutBuffer(new SDKMsgNextPageC, 1);
  queue->PutBuffer(new SDKMsgScanDoneC, 1);
  return 0;
}
