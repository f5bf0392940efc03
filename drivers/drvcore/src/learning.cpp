// The measuring buttons of the settings pages: the colour-detection learning
// of the automatic colour detection page ("Learn..."), and the window copy
// of the image pages. Each is exported with (driver, button window) and runs
// on the application's thread inside the dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drvcore/commands.h"
#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "keydict/keywordnames.h"
#include "pagecallback.h"
#include "qorb/rtdispatch.h"
#include "sdklib/debug.h"
#include "sdklib/stdtags.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"

namespace {

constexpr int32_t kLearnNoPage = -4401;
constexpr int32_t kLearnNoImage = -4802;
constexpr int32_t kErrCommandFailed = -4769;

// The controls of the colour-detection page that the learning writes.
constexpr int kStatusText = 1118;
constexpr int kLearnValues[] = {1186, 1187, 1188};
constexpr int kAmountText = 1187;
constexpr int kThresholdText = 1188;

// How long a text change is given to show, and how long a scanner that has
// no image yet is asked again (every 5 ms).
constexpr uint32_t kShowLimit = 7000;
constexpr uint32_t kNoImageLimit = 5000;
constexpr uint32_t kNoImageStep = 5;

// The dialog's messages dispatched until none is waiting, for at most
// limit milliseconds, so that a changed text is painted while the scanner
// works.
void PumpMessages(uint32_t limit) {
  const uint32_t start = GetTickCount();
  MSG msg;
  while (GetTickCount() - start < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// A control's text, localised; a control the page lacks is skipped.
void ShowText(SDK_DRIVERC& d, HWND page, int id, const char* text) {
  HWND control = GetDlgItem(page, id);
  if (!control) return;
  SetWindowTextA(control, SDKLocalisedText(text, &d));
  PumpMessages(kShowLimit);
}

// The driver's string of that number (at most 1023 bytes), or "".
std::string DriverString(SDK_DRIVERC& d, uint32_t number) {
  char text[1024] = {};
  if (d.LoadString(number, text, sizeof text) <= 0) text[0] = 0;
  return text;
}

// The decimal number of the last reply's "<valuecurrent>" element (0 when
// the reply has none).
int32_t ReplyValue(SDK_DRIVERC& d) {
  const char* reply = d.GetReply();
  d.LogRequest(reply ? reply : "");
  if (!reply) return 0;
  const char* at = std::strstr(reply, "<valuecurrent>");
  if (!at) return 0;
  return static_cast<int32_t>(std::strtol(at + std::strlen("<valuecurrent>"), nullptr, 10));
}

int32_t AskValue(SDK_DRIVERC& d, uint32_t key) {
  CmdGetId get;
  get.Set_e_id(key);
  d.Send(get, 0);
  return ReplyValue(d);
}

// The learnt amount and threshold of one learning run.
struct LearntC {
  int32_t amount = 0;
  int32_t threshold = 0;
};

// One run on the stack the user inserted: both configurations with the
// learning flag, "autocolorlearn" under the wait cursor, the end of the job
// and the two values. configured tells the caller whether the batch
// configuration went out before an error.
LearntC LearnOnce(SDK_DRIVERC& d, HWND page, bool& configured) {
  ShowText(d, page, kStatusText, "Scanning...");
  for (int id : kLearnValues) ShowText(d, page, id, "0");
  d.SendSetConfig(true);
  d.ConfigureScanBatch(true);
  configured = true;
  {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    try {
      CmdAutoColorLearn learn;
      d.Send(learn, 0);
      d.EndScanJob();
    } catch (...) {
      SetCursor(previous);
      throw;
    }
    SetCursor(previous);
  }
  LearntC learnt;
  learnt.amount = AskValue(d, KW_AUTOCOLORAMOUNT);
  learnt.threshold = AskValue(d, KW_AUTOCOLORTHRESHOLD);
  return learnt;
}

// The run with its retries: -4802 after the batch was configured is asked
// again every 5 ms for 5 seconds from start, then becomes -4769, as it does
// before the batch was configured. Throws -4401 when no paper is loaded, and
// every device error.
LearntC LearnColor(SDK_DRIVERC& d, HWND page, uint32_t start) {
  for (;;) {
    if (!d.ScanPageLoaded(0)) throw kLearnNoPage;
    bool configured = false;
    try {
      return LearnOnce(d, page, configured);
    } catch (int32_t code) {
      if (code != kLearnNoImage) throw;
      if (!configured) throw kErrCommandFailed;
      d.EndScanJob();
      if (GetTickCount() - start >= kNoImageLimit) throw kErrCommandFailed;
      Sleep(kNoImageStep);
    }
  }
}

}  // namespace

// The colour-detection learning. The tags a run changes (ScanType and the
// colour-learning flag) are put back on every way out, errors included, so
// that the tag behaviour never goes on as though a learning scan ran.
// Decision: a device error shown in the status control is also the run's
// result (the button's caller ignores it; it is not thrown, so no second
// report appears); -4401, no paper, is thrown on to the caller.
VYX_EXPORT int32_t ACDLearnProc(SDKDriverBaseC* base, HWND button) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("ACDLearnProc");
  HWND page = GetParent(button);
  struct FlagC {
    SDK_DRIVERC& d;
    ~FlagC() { d.m_bColorLearning = 0; }
  } flag{*d};
  d->m_bColorLearning = 1;
  const int32_t window = d->m_Window.GetValue();

  const std::string question = DriverString(*d, 522);
  const std::string asked = SDKLocalisedText(question.c_str(), d);
  const std::string caption = SDKLocalisedText("Auto Color Detect", d);
  if (MessageBoxA(page, asked.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return 0;

  const uint32_t start = GetTickCount();
  const int32_t scanType = d->m_ScanType.GetValue();
  d->m_ScanType = 3;
  LearntC learnt;
  int32_t failure = 0;
  try {
    learnt = LearnColor(*d, page, start);
  } catch (int32_t code) {
    failure = code;
  }
  d->m_ScanType = scanType;
  if (failure == kLearnNoPage) throw kLearnNoPage;
  if (failure != 0) {
    d->EndScanJob();
    // A code the driver has no text for shows the runtime's, so that the
    // user never sees an empty status.
    std::string text = DriverString(*d, static_cast<uint32_t>(-failure));
    if (text.empty()) {
      char runtime[256] = {};
      VyxdErrorText(0, nullptr, failure, runtime, sizeof runtime);
      text = runtime;
    }
    ShowText(*d, page, kStatusText, text.c_str());
    return failure;
  }

  char format[1024] = {};
  SDKLocalisedFormat(DriverString(*d, 523).c_str(), format, d);
  char message[1024] = {};
  std::snprintf(message, sizeof message, format, learnt.amount, learnt.threshold);
  {
    const int32_t current = d->m_Window.GetValue();
    d->m_Window = window;
    d->m_ACDAmount = learnt.amount;
    d->m_ACDThreshold = learnt.threshold;
    d->m_Window = current;
  }
  ShowText(*d, page, kAmountText, std::to_string(learnt.amount).c_str());
  ShowText(*d, page, kThresholdText, std::to_string(learnt.threshold).c_str());
  // The message is already in the user's language.
  if (HWND status = GetDlgItem(page, kStatusText)) {
    SetWindowTextA(status, message);
    PumpMessages(kShowLimit);
  }
  return 0;
}

// The window copy of an image page's button: the same copy as the sheet's
// Copy button, which answers 0 also when the window has no partner of its
// depth.
VYX_EXPORT int32_t CopyWindow(SDKDriverBaseC* base, HWND button) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("CopyWindow");
  return d->OnCopyButton(button, nullptr);
}

// --- Content learning ---------------------------------------------------------------------------

namespace {

// The record of the running learning module (the module is opened by one
// content learning at a time, on the application's thread).
SDK_DRIVERC::LearnRecordC* g_pLearnRecord = nullptr;

constexpr uint16_t kTagWindow = 1690;
constexpr uint16_t kTagScanAhead = 1293;
constexpr uint16_t kTagAdfTimeout = 1701;
constexpr uint16_t kTagLastPageStatus = 5795;
constexpr uint16_t kTagLastPageAmount = 5796;
constexpr uint16_t kTagLastPageThreshold = 5797;
constexpr uint16_t kLearnBlankContent = 30586;
constexpr int32_t kLearnBlock = 8192;
constexpr uint32_t kScanEndLimit = 30000;

// The five blank-detection settings of one window as a learning run sets
// them, and as they were.
struct BlankSettingsC {
  int32_t detectPageType, blankDetection, bitonal, grayscale, color;
};

BlankSettingsC ReadBlankSettings(SDK_DRIVERC& d) {
  return {d.m_DetectPageType.GetValue(), d.m_BlankDetection.GetValue(), d.m_BlankBitonal.GetValue(),
          d.m_BlankGrayscale.GetValue(), d.m_BlankColor.GetValue()};
}

void WriteBlankSettings(SDK_DRIVERC& d, const BlankSettingsC& s) {
  d.m_DetectPageType = s.detectPageType;
  d.m_BlankDetection = s.blankDetection;
  d.m_BlankBitonal = s.bitonal;
  d.m_BlankGrayscale = s.grayscale;
  d.m_BlankColor = s.color;
}

constexpr int32_t kLearnWindows[4] = {-1, -2, 1, 2};

// A step of the restoration that must not keep the others from running.
template <class Step>
void Restore(Step step) {
  try {
    step();
  } catch (int32_t code) {
    SDKDebugTrace("ContentLearnFunc - a setting could not be put back (%d)", static_cast<int>(code));
  }
}

}  // namespace

VyxMainProc SDK_DRIVERC::s_pLearnModuleEntry = SDK_DRIVERC::LearnModuleEntry;

int32_t SDK_DRIVERC::LearnModuleEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (VyxMessageCode(message)) {
    case VYX_DRV_SDRIVER:
      g_pLearnRecord = reinterpret_cast<LearnRecordC*>(lParam2);
      if (g_pLearnRecord) *g_pLearnRecord = LearnRecordC{};
      SDKDebugTrace("ACDMiniDriver started.");
      break;
    case VYX_DRV_EDRIVER:
      SDKDebugTrace("ACDMiniDriver ended.");
      g_pLearnRecord = nullptr;
      break;
    case VYX_TAG_SET_LONG:
      if (LearnRecordC* r = g_pLearnRecord) {
        const int32_t value = VyxLong(lParam2);
        switch (VyxLow16(lParam1)) {
          case kTagWindow: r->window = value; break;
          case kTagLastPageStatus: r->status = value != 0 ? 1 : 0; break;
          case kTagLastPageAmount: r->amount = static_cast<uint8_t>(value); break;
          case kTagLastPageThreshold: r->threshold = static_cast<uint8_t>(value); break;
          case kLearnBlankContent: r->content = value; break;
          default: break;
        }
      }
      break;
    case VYX_DRV_GET_HINSTANCE:
      if (lParam2) {
        HMODULE module = s_hInstance ? s_hInstance : win32::moduleFromAddress(reinterpret_cast<const void*>(&LearnModuleEntry));
        *reinterpret_cast<HMODULE*>(lParam2) = module;
      }
      return 0;
    default:
      break;
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// Decision: the code's text comes first and the text of the module that
// raised it second, as the kit's error lines put them.
void SDK_DRIVERC::ReportQorbError(int32_t result) {
  if (result >= 0) return;
  static bool shown = false;
  if (shown) return;
  shown = true;
  const int32_t number = VyxPlainError(result);
  char text[256] = {};
  VyxdErrorText(0, m_pHandleBlock, VyxIsComposedError(result) ? result : number, text, sizeof text);
  char module[256] = {};
  char line[600] = {};
  if (VyxIsComposedError(result) &&
      VyxdErrorText(0, m_pHandleBlock, VyxModuleTextRequest(VyxErrorBase(result)), module, sizeof module) >= 0 &&
      module[0])
    std::snprintf(line, sizeof line, "%s\n%s (%d)", text, module, static_cast<int>(number));
  else
    std::snprintf(line, sizeof line, "%s (%d)", text, static_cast<int>(number));
  MessageBoxA(nullptr, line, "QORB Error", MB_OK | MB_ICONERROR);
  shown = false;
}

// The content learning. Every setting the run changes (the blank-detection
// settings of the four windows, the window and its counts, ScanType,
// ImprinterEnable, the scan-ahead and feeder time-out that go to the
// driver, the learning flag and the Learn button's enabling) is put back on
// every way out, a failed run included, and the run's result reaches the
// caller.
VYX_EXPORT int32_t ContentLearnFunc(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("ContentLearnFunc");
  d->m_BlankLearnEnabled = 0;
  d->SetContentLearning(true);
  HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));

  // What the run changes, as it was.
  const int32_t window = d->m_Window.GetValue();
  const int32_t countFront = d->m_WindowCountFront.GetValue();
  const int32_t countBack = d->m_WindowCountBack.GetValue();
  const int32_t scanType = d->m_ScanType.GetValue();
  const int32_t imprinter = d->m_ImprinterEnable.GetValue();
  const int32_t scanAhead = d->m_ScanAhead.GetValue();
  const int32_t adfTimeout = d->m_QorbADFTimeout.GetValue();
  BlankSettingsC kept[4] = {};
  bool blankChanged = false, linked = false;

  SDK_DRIVERC::LearnRecordC record;
  VyxModuleStruct module{};
  int32_t result = VyxdLoadModule(nullptr, reinterpret_cast<const void*>(SDK_DRIVERC::s_pLearnModuleEntry), &module,
                                  VYX_LOAD_ENTRY);
  if (result >= 0) result = VyxdStartModule(&module, 0, reinterpret_cast<intptr_t>(&record));
  if (result < 0) {
    char text[256] = {};
    VyxdErrorText(0, d->m_pHandleBlock, result, text, sizeof text);
    SDKDebugTrace("ContentLearnFunc - could not initialize ACDMiniDrivet: %s", text);
    if (module.entry) VyxdCloseModule(&module);
  } else {
    try {
      // The learning module behind the driver; one page at a time, and a
      // short wait for paper.
      result = d->SendUpward(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&module), 0);
      linked = result >= 0;
      if (result >= 0) result = d->SendUpward(VYX_TAG_SET_LONG, kTagScanAhead, 0);
      if (result >= 0) result = d->SendUpward(VYX_TAG_SET_LONG, kTagAdfTimeout, 3);
      if (result >= 0) {
        d->m_ImprinterEnable = 0;
        int32_t streams = countFront;
        if (scanType == 4) streams = countFront + countBack;
        else if (scanType == 6) streams = countBack;
        for (int i = 0; i < 4; ++i) {
          d->m_Window = kLearnWindows[i];
          kept[i] = ReadBlankSettings(*d);
        }
        blankChanged = true;
        for (int32_t w : kLearnWindows) {
          d->m_Window = w;
          WriteBlankSettings(*d, {0, 2, 1, 1, 1});
        }
        d->m_Window = window;
        int32_t status = 0;
        result = d->SendUpward(VYX_DRV_STACK, 0x10000, reinterpret_cast<intptr_t>(&status));
        if (result >= 0) {
          std::vector<char> block(kLearnBlock);
          for (int32_t stream = 0; stream < streams; ++stream) {
            VyxModuleStruct self{d->m_pHandleBlock->sendProc, d->m_pHandleBlock->self};
            result = VyxdPump(&self, block.data(), kLearnBlock);
            if (result < 0) break;
            d->m_Window = record.window;
            d->m_UIBlankLearnContent = record.content;
            SDKDebugTrace("ContentLearnFunc - content for stream %d = %d", static_cast<int>(record.window),
                          static_cast<int>(record.content));
          }
        }
        // The driver's scan is over before the module goes.
        if (d->m_hBatchIdle) WaitForSingleObject(d->m_hBatchIdle, kScanEndLimit);
      }
    } catch (int32_t code) {
      result = code;
    }
    if (linked) d->SendUpward(VYX_DRV_SETNEXT, 0, 0);
    VyxdCloseModule(&module);
  }

  if (blankChanged) {
    for (int i = 0; i < 4; ++i)
      Restore([&] {
        d->m_Window = kLearnWindows[i];
        WriteBlankSettings(*d, kept[i]);
      });
  }
  // One report of the run's failure (the opening's, a stream's or the
  // driver's).
  d->ReportQorbError(result);
  Restore([&] { d->m_Window = window; });
  Restore([&] { d->m_WindowCountFront = countFront; });
  Restore([&] { d->m_WindowCountBack = countBack; });
  Restore([&] { d->m_ScanType = scanType; });
  Restore([&] { d->m_ImprinterEnable = imprinter; });
  Restore([&] { d->m_ScanAhead = scanAhead; });
  Restore([&] { d->m_QorbADFTimeout = adfTimeout; });
  d->SetContentLearning(false);
  Restore([&] { d->m_BlankLearnEnabled = 1; });
  SetCursor(cursor);
  return result;
}
