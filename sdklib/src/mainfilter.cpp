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

namespace {

// Waits until the scan thread has set the scan up (its queues among it).
void mainWaitForScanThreadStart(HANDLE started) {
  if (!started) return;
  SDKDebugPrint(kMainLog, "Waiting for Scan Thread init function to complete");
  while (WaitForSingleObject(started, INFINITE) != WAIT_OBJECT_0) {
  }
  SDKDebugPrint(kMainLog, "Done waiting for Scan Thread init function to complete");
}

// One run of FilterPages over a scan: the queues, the end filter, the page
// being collected in page memory, the messages held back for it, and the
// scan's engine pipelines. FilterPages runs its steps in order; each step of
// the page loop answers the state the loop goes on in.
class MainFilterRun {
 public:
  explicit MainFilterRun(SDKDriverBaseC& driver)
      : driver_(driver),
        input_(driver.m_pMainGetQ),
        output_(driver.m_pMainPutQ),
        ipm_(driver.m_pIPManager),
        imageProcessing_(driver.IsImageProcessingEnabled()),
        record_{0, driver.m_pMainPutQ} {}

  void OpenEndFilter();
  void SetUpImageProcessing();
  void CollectPages();
  void SendScanEnd();
  void CloseRun();

 private:
  // The states of a page: before its start, its tags, its data, its
  // output, and after it (until the next page).
  enum class State { Start, Tags, Data, Output, After };

  State AwaitPageStart();
  State ReadPageTags();
  State ReadPageData();
  State SendPageOut();
  State AwaitNextPage();
  // Sends the collected page through the engine or the bridge into the end
  // filter; the pump's answer, or 1 when the bridge did not open (the run
  // then ends).
  int32_t PumpPage(int32_t samples, int32_t bits);
  void RunDetection();

  void Put(SDKMsgC* message) { output_->PutBuffer(message, 1); }
  SDKMsgC* Read();
  void Fail(int32_t code);
  void OutputHold();
  void SendHold();
  [[noreturn]] void Unexpected(SDKMsgC* message);
  void Separator(SDKMsgC* message, bool withData);

  SDKDriverBaseC& driver_;
  SDKQueueC* const input_;
  SDKQueueC* const output_;
  SDKQueueC hold_;  // qHoldTags: tags not kept with the page, until it goes out
  CIPManager* const ipm_;
  const bool imageProcessing_;

  SDKMsgC* current_ = nullptr;  // the message that ends the thread
  SDKMsgC* pending_ = nullptr;  // a data message not yet stored
  // Set once the scan's end (its scan done or an error other than a batch
  // separator) has been read: before that, an early end drains the input so
  // that the scan thread is never left waiting for a reader.
  bool endRead_ = false;
  FiltMiniRecord record_;
  VyxModuleStruct end_{};
  bool ipmUsed_ = false;
  bool ending_ = false;
  // The scan's engine pipelines, built at the set-up, and what they are for.
  win32::ComPtr<IIPPipeline> bitonalPipeline_, cleanupPipeline_, detectionPipeline_;
  bool engineWanted_ = false, cleanupWanted_ = false, detectionWanted_ = false;

  State state_ = State::Start;
  int32_t compression_ = 1;
  bool uncompressed_ = false;
  bool pageHasData_ = false;
  bool pageOpen_ = false;
};

SDKMsgC* MainFilterRun::Read() {
  SDKMsgC* message = input_->GetBuffer(-1, nullptr, kMainLog);
  const int32_t kind = message->GetType();
  if (kind == SDK_MSG_SCAN_DONE ||
      (kind == SDK_MSG_ERROR && static_cast<SDKMsgErrorC*>(message)->m_lError != VYX_ERR_BATCHSEP))
    endRead_ = true;
  return message;
}

// An early end: the rest of the scan is dropped, the error goes out.
void MainFilterRun::Fail(int32_t code) {
  if (!endRead_) {
    endRead_ = true;
    try {
      driver_.ScanAheadClearInternal(input_);
    } catch (...) {
    }
  }
  delete current_;
  current_ = new SDKMsgErrorC(code);
}

void MainFilterRun::OutputHold() {
  SDKDebugPrint(kMainLog, "Start processing qHoldTags\n");
  while (!hold_.IsEmpty()) {
    SDKMsgC* message = hold_.GetBuffer(-1, nullptr, 0);
    if (message->GetType() == SDK_MSG_TAG_LONG && static_cast<SDKMsgTagLongC*>(message)->m_wTag == TAG_JOBSEPDETECTED)
      delete message;
    else
      Put(message);
  }
  SDKDebugPrint(kMainLog, "End processing qHoldTags\n");
}

void MainFilterRun::SendHold() {
  while (!hold_.IsEmpty()) {
    SDKMsgC* message = hold_.GetBuffer(-1, nullptr, 0);
    mainSendTag(end_, message);
    delete message;
  }
}

void MainFilterRun::Unexpected(SDKMsgC* message) {
  delete message;
  SDKDebugPrint(kMainLog, "unexpected message; throwing VYX_ERR_SOFTWARE\n");
  throw static_cast<int>(VYX_ERR_SOFTWARE);
}

// A batch separator ends the page early: its header, its held tags, 1448
// = 1 and the separator go out, and the thread waits for the next page.
void MainFilterRun::Separator(SDKMsgC* message, bool withData) {
  if (ipm_) ipm_->EndPage();
  Put(new SDKMsgWindowStartC(1));
  if (withData) {
    Put(new SDKMsgTagLongC(kTagPageData, 0));
    auto* empty = new SDKMsgDataC<1>;
    empty->m_lLength = 0;
    Put(empty);
  }
  OutputHold();
  Put(new SDKMsgTagLongC(TAG_JOBSEPDETECTED, 1));
  Put(message);
}

// The end filter that writes the output queue; a driver without a manager
// has no page memory to collect pages in.
void MainFilterRun::OpenEndFilter() {
  if (!ipm_) {
    Fail(VYX_ERR_SOFTWARE);
    ending_ = true;
  } else if (const int32_t opened = mainOpenEndFilter(end_, record_); opened < 0) {
    SDKShowErrorBox(&driver_, opened);
    Fail(opened);
    ending_ = true;
  }
}

// The image-processing settings of the scan and the engine pipelines they
// ask for.
void MainFilterRun::SetUpImageProcessing() {
  if (ending_) return;
  ipmUsed_ = true;
  if (!imageProcessing_) {
    ipm_->Control(3);
    return;
  }
  ipm_->Control(1);
  try {
    auto find = [this](SDKTagBaseC* cached, const char* name) { return cached ? cached : driver_.FindTagByName(name); };
    auto on = [&](SDKTagBaseC* cached, const char* name) {
      SDKTagBaseC* tag = find(cached, name);
      return tag && tag->GetLong(0) != 0;
    };
    auto text = [&](SDKTagBaseC* cached, const char* name) -> const char* {
      SDKTagBaseC* tag = find(cached, name);
      return tag ? tag->GetAscii() : nullptr;
    };
    auto value = [&](SDKTagBaseC* cached, const char* name, int32_t missing) {
      SDKTagBaseC* tag = find(cached, name);
      return tag ? tag->GetLong(0) : missing;
    };
    if (on(driver_.m_pFilterEnabledTag, "FilterEnabled")) {
      ipm_->SetFilterText(text(driver_.m_pFilterParametersTag, "FilterParameters"));
      engineWanted_ = true;
    } else {
      ipm_->SetFilterText(nullptr);
    }
    if (on(driver_.m_pBarcodeEnabledTag, "BarcodeEnabled")) {
      ipm_->SetBarcodeText(text(driver_.m_pBarcodeParametersTag, "BarcodeParameters"));
      ipm_->ClearBarcodeTypes();
      driver_.ReloadBarcodeTypes();
      detectionWanted_ = true;
    } else {
      ipm_->SetBarcodeText(nullptr);
      ipm_->ClearBarcodeTypes();
    }
    if (on(driver_.m_pPatchcodeEnabledTag, "PatchcodeEnabled")) {
      ipm_->SetPatchText(true, text(driver_.m_pPatchcodeParametersTag, "PatchcodeParameters"));
      detectionWanted_ = true;
    } else {
      ipm_->SetPatchText(false, nullptr);
    }
    const int32_t deskew = value(driver_.m_pDeskewTag, "Deskew", 0);
    const int32_t border = value(driver_.m_pBlackBorderRemovalTag, "BlackBorderRemoval", 0);
    ipm_->SetCleanupOptions(deskew, value(driver_.m_pDeskewFillColorTag, "DeskewFillColor", 0),
                            value(driver_.m_pDeskewDirectionTag, "DeskewDirection", 0), border,
                            value(driver_.m_pBlackBorderColorThresholdTag, "BlackBorderColorThreshold", 97),
                            value(driver_.m_pBlackBorderColorContrastTag, "BlackBorderColorContrast", 100),
                            value(driver_.m_pBlackBorderGreyThresholdTag, "BlackBorderGreyThreshold", 70),
                            value(driver_.m_pBlackBorderGreyContrastTag, "BlackBorderGreyContrast", 100));
    if (deskew != 0 || border != 0) cleanupWanted_ = engineWanted_ = true;
    if (cleanupWanted_ || engineWanted_) *bitonalPipeline_.out() = ipm_->BuildCleanupPipeline(false);
    if (cleanupWanted_) *cleanupPipeline_.out() = ipm_->BuildCleanupPipeline(true);
    if (detectionWanted_) *detectionPipeline_.out() = ipm_->BuildDetectionPipeline();
  } catch (...) {
    SDKDebugPrint(kMainLog, "FilterPages: image-processing set-up failed\n");
    Fail(kMainIPSetupError);
    ending_ = true;
  }
}

// Every page of the scan, one state after the other, until the scan ends.
void MainFilterRun::CollectPages() {
  try {
    while (!ending_) {
      switch (state_) {
        case State::Start: state_ = AwaitPageStart(); break;
        case State::Tags: state_ = ReadPageTags(); break;
        case State::Data: state_ = ReadPageData(); break;
        case State::Output: state_ = SendPageOut(); break;
        case State::After: state_ = AwaitNextPage(); break;
      }
    }
  } catch (int code) {
    // An unexpected message (-4433) or a failed queue read: the error goes
    // out and the thread ends.
    ipm_->Control(2);
    ipmUsed_ = false;
    Fail(code);
    Put(current_);
    current_ = nullptr;
    ending_ = false;
  } catch (...) {
    ipm_->Control(2);
    ipmUsed_ = false;
    Fail(VYX_ERR_SOFTWARE);
    Put(current_);
    current_ = nullptr;
    ending_ = true;
  }
}

// Start: a page starts in page memory; tags before it are held back.
MainFilterRun::State MainFilterRun::AwaitPageStart() {
  SDKDebugPrint(kMainLog, "Waiting in start state for WINDOW_START or SCAN_DONE\n");
  SDKMsgC* m = Read();
  const int32_t kind = m->GetType();
  if (kind == SDK_MSG_WINDOW_START) {
    delete m;
    const int32_t created = ipm_->NewPage();
    if (created < 0) {
      // Without its page the batch would look complete while its pages are
      // lost: the scan ends with the page-memory code, or -4433 when page
      // memory is not loaded at all.
      SDKDebugPrint(kMainLog, "FilterPages: no page-memory page (%d)\n", static_cast<int>(created));
      Fail(created == -1 ? VYX_ERR_SOFTWARE : created);
      ending_ = true;
      return State::Start;
    }
    pageOpen_ = true;
    compression_ = 1;
    uncompressed_ = false;
    return State::Tags;
  }
  if (mainIsTag(kind)) {
    if (kind == SDK_MSG_TAG_LONG && static_cast<SDKMsgTagLongC*>(m)->m_wTag == 1300)
      delete m;
    else
      hold_.PutBuffer(m, 0);
    return State::Start;
  }
  if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
    current_ = m;
    ending_ = true;
    return State::Start;
  }
  if (kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_DATA) Unexpected(m);
  delete m;
  return State::Tags;
}

// Tags: the page's own tags go into page memory, the others are held back
// until the page goes out; the first data starts the data state.
MainFilterRun::State MainFilterRun::ReadPageTags() {
  SDKDebugPrint(kMainLog, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
  pageHasData_ = false;
  SDKMsgC* m = Read();
  const int32_t kind = m->GetType();
  if (kind == SDK_MSG_TAG_LONG) {
    auto* tag = static_cast<SDKMsgTagLongC*>(m);
    const auto value = static_cast<int32_t>(tag->m_lValue);
    if (mainIsPageTag(tag->m_wTag)) {
      ipm_->SetPageTag(tag->m_wTag, value);
      if (tag->m_wTag == TAG_COMPRESSION) compression_ = value;
      delete m;
    } else if (tag->m_wTag == kTagUncompressed) {
      uncompressed_ = true;
      delete m;
    } else {
      hold_.PutBuffer(m, 0);
    }
    return State::Tags;
  }
  if (kind == SDK_MSG_TAG_RAT) {
    auto* tag = static_cast<SDKMsgTagRatC*>(m);
    if (tag->m_wTag == TAG_XRESOLUTION || tag->m_wTag == TAG_YRESOLUTION) {
      // Packed as page memory packs a rational, so that the bridge reads
      // 300/1 back as 300/1.
      ipm_->SetPageTag(tag->m_wTag, ipm_->PackRational(tag->m_lNum, tag->m_lDen));
      delete m;
    } else {
      hold_.PutBuffer(m, 0);
    }
    return State::Tags;
  }
  if (kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_BARDATAREADY) {
    hold_.PutBuffer(m, 0);
    return State::Tags;
  }
  if (kind == SDK_MSG_DATA) {
    pending_ = m;
    pageHasData_ = true;
    return State::Data;
  }
  if (kind == SDK_MSG_ERROR) {
    SDKDebugPrint(kMainLog, " Filter Got Error\n");
    if (static_cast<SDKMsgErrorC*>(m)->m_lError != VYX_ERR_BATCHSEP) {
      current_ = m;
      ending_ = true;
      return State::Tags;
    }
    SDKDebugPrint(kMainLog, " Filter Got Batch Sep Error\n");
    Separator(m, false);
    return State::After;
  }
  if (kind == SDK_MSG_WINDOW_START || kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_SCAN_DONE) Unexpected(m);
  delete m;
  return State::Data;
}

// Data: each data message is stored in page memory, until the window ends.
MainFilterRun::State MainFilterRun::ReadPageData() {
  SDKDebugPrint(kMainLog, "FilterPages:  waiting in data state for DATA or WINDOW_DONE\n");
  if (pending_) {
    auto* data = static_cast<SDKMsgDataBaseC*>(pending_);
    const int32_t stored =
        ipm_->StorePageData(data->GetData(), static_cast<uint32_t>(data->m_lLength > 0 ? data->m_lLength : 0));
    delete pending_;
    pending_ = nullptr;
    if (stored < 0) {
      Fail(stored);
      ending_ = true;
      return State::Data;
    }
  }
  SDKMsgC* m = Read();
  const int32_t kind = m->GetType();
  if (kind == SDK_MSG_DATA) {
    pending_ = m;
    pageHasData_ = true;
    return State::Data;
  }
  if (kind == SDK_MSG_WINDOW_DONE) {
    delete m;
    return State::Output;
  }
  if (kind == SDK_MSG_TAG_LONG) {
    const uint16_t tag = static_cast<SDKMsgTagLongC*>(m)->m_wTag;
    if (tag == TAG_IMAGEWIDTH || tag == TAG_IMAGELENGTH)
      delete m;
    else
      hold_.PutBuffer(m, 0);
    return State::Data;
  }
  if (kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_TAG_RAT) {
    hold_.PutBuffer(m, 0);
    return State::Data;
  }
  if (kind == SDK_MSG_ERROR) {
    if (static_cast<SDKMsgErrorC*>(m)->m_lError != VYX_ERR_BATCHSEP) {
      current_ = m;
      ending_ = true;
      return State::Data;
    }
    Separator(m, pageHasData_);
    return State::After;
  }
  if (kind == SDK_MSG_WINDOW_START || kind == SDK_MSG_SCAN_DONE) Unexpected(m);
  delete m;
  return State::Data;
}

// Output: the page ends in page memory and is read back into the end
// filter, through the engine when it wants the page; the held tags follow
// and the window is done.
MainFilterRun::State MainFilterRun::SendPageOut() {
  const int32_t ended = ipm_->EndPage();
  if (ended < 0) {
    Fail(ended);
    ending_ = true;
    return State::Output;
  }
  const int32_t pumped =
      PumpPage(ipm_->GetPageTag(TAG_SAMPLESPERPIXEL), ipm_->GetPageTag(TAG_BITSPERSAMPLE));
  if (ending_) return State::Output;
  if (pumped < 0) {
    // The page could not be read back: its data would be lost without a
    // word.
    SDKDebugPrint(kMainLog, "FilterPages: the page's read-back failed (%d)\n", static_cast<int>(pumped));
    Fail(pumped);
    ending_ = true;
    return State::Output;
  }
  RunDetection();
  SendHold();
  Put(new SDKMsgWindowDoneC);
  return State::After;
}

int32_t MainFilterRun::PumpPage(int32_t samples, int32_t bits) {
  // Colour and gray pages go through clean-up, bitonal pages through the
  // bitonal filter set, when wanted; an engine that is not installed built
  // no pipeline and the page goes out as it is.
  IIPPipeline* const engine = cleanupWanted_ && (samples > 1 || bits > 1)    ? cleanupPipeline_.get()
                              : engineWanted_ && samples == 1 && bits == 1 ? bitonalPipeline_.get()
                                                                          : nullptr;
  if (engine) {
    IPPageImageC input;
    IPAttachPage(ipm_->GetPage(), input);
    win32::ComPtr<IIPImage> processed;
    IPCheck(engine->Run(input.image.get(), processed.out()));
    if (!processed) _com_issue_error(E_POINTER);
    VyxModuleStruct source{};
    IPCheck(processed->get_Source(&source));
    VyxdSendMessage(&source, VYX_DRV_SETNEXT, mainPtr(&end_), 0);
    unsigned char buffer[kMainBlock];
    const int32_t pumped = VyxdPump(&source, buffer, kMainBlock);
    VyxdSendMessage(&source, VYX_DRV_SETNEXT, 0, 0);
    VyxdCloseModule(&source);
    return pumped;
  }
  VyxModuleStruct bridge{};
  if (const int32_t opened = mainOpenBridge(bridge, ipm_->GetPage()); opened < 0) {
    SDKShowErrorBox(&driver_, opened);
    Fail(opened);
    ending_ = true;
    return 1;
  }
  VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_SAMPLESPERPIXEL), samples);
  VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_BITSPERSAMPLE), bits);
  VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_PHOTOMETRICINTERPRETATION),
                  ipm_->GetPageTag(TAG_PHOTOMETRICINTERPRETATION));
  // A page scanned without PlanarConfiguration (the scanner gives none for
  // chunky colour) reads 0, which no file may hold: its samples are chunky,
  // 1.
  const int32_t planar = ipm_->GetPageTag(TAG_PLANARCONFIGURATION);
  VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_PLANARCONFIGURATION), planar == 2 ? 2 : 1);
  VyxdSendMessage(&bridge, VYX_TAG_SET_LONG, VyxTagParam(TAG_COMPRESSION), uncompressed_ ? 1 : compression_);
  const int32_t pumped = mainPumpInto(bridge, end_);
  VyxdCloseModule(&bridge);
  return pumped;
}

// The bar and patch codes of the page, read by the detection engine.
void MainFilterRun::RunDetection() {
  if (!detectionWanted_ || !detectionPipeline_) return;
  IPPageImageC input;
  IPAttachPage(ipm_->GetPage(), input);
  win32::ComPtr<IIPImage> detected;
  IPCheck(detectionPipeline_->Run(input.image.get(), detected.out()));
  ipm_->ReadDetectionResults(detected.get(), end_);
}

// After: tags go straight to the end filter until the next page frees this
// one; the scan's end ends the run.
MainFilterRun::State MainFilterRun::AwaitNextPage() {
  SDKDebugPrint(kMainLog, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
  SDKMsgC* m = Read();
  const int32_t kind = m->GetType();
  if (mainIsTag(kind)) {
    mainSendTag(end_, m);
    delete m;
    return State::After;
  }
  if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
    current_ = m;
    ending_ = true;
    return State::After;
  }
  if (kind == SDK_MSG_NEXTPAGE) {
    SDKDebugPrint(kMainLog, "got NEXTPAGE message in ScanNext state (good)\n");
    VyxdSendMessage(&end_, VYX_DRV_NEXTPAGE, 0, 0);
  }
  delete m;
  ipm_->FreePage();
  pageOpen_ = false;
  return State::Start;
}

// The scan's end goes out: the error that ended it, or scan done.
void MainFilterRun::SendScanEnd() {
  if (ipm_ && ipmUsed_) ipm_->Control(2);
  if (!ending_) return;
  if (current_ && current_->GetType() == SDK_MSG_ERROR) {
    Put(current_);
  } else {
    delete current_;
    Put(new SDKMsgScanDoneC);
  }
  current_ = nullptr;
}

// Frees the open page and the end filter, tells the scan thread the filter
// is done and drops what is still held.
void MainFilterRun::CloseRun() {
  if (pageOpen_) ipm_->FreePage();
  mainCloseEndFilter(end_);
  delete pending_;
  pending_ = nullptr;
  SDKDebugPrint(kMainLog, "Returning from FilterPages.\n");
  if (driver_.m_hIPFinished) SetEvent(driver_.m_hIPFinished);
  bitonalPipeline_.reset();
  cleanupPipeline_.reset();
  detectionPipeline_.reset();
  mainDrainQueue(hold_);
}

}  // namespace

void SDKDriverBaseC::FilterPages() {
  SDKDebugPrint(kMainLog, "FilterPages called.\n");
  mainWaitForScanThreadStart(m_hScanStarted);
  MainFilterRun run(*this);
  run.OpenEndFilter();
  run.SetUpImageProcessing();
  run.CollectPages();
  run.SendScanEnd();
  run.CloseRun();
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
