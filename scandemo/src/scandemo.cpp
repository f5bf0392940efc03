// scandemo: the program entry, the dialog "Tag List", the batch loop and the
// error box.
#include "scandemo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorb/tagnames.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"

namespace {

// The driver's tag of the parent window (the runtime's tags: qorb/tagnames.h).
constexpr uint16_t HwndParent = 5955;

// Controls of "Tag List".
constexpr int IDD_TAGLIST = 101;
constexpr int IDC_SETTINGS = 1011, IDC_MORE = 1036, IDC_SCANPAGE = 1004, IDC_SCANFILTER = 1018,
              IDC_PAGELOADED = 1005, IDC_FLATBED = 1014, IDC_FEEDER = 1013, IDC_AUTOMATIC = 1016,
              IDC_DUPLEX = 1010, IDC_NONE = 1020, IDC_GROUP4 = 1021, IDC_BATCH = 1017, IDC_SCANAHEAD = 1002,
              IDC_CLEAR = 1006, IDC_AHEADPAGES = 1007, IDC_RUNZONES = 1027, IDC_MOSTLABEL = 1028,
              IDC_MOSTPAGES = 1029, IDC_BPS = 1037, IDC_SPP = 1030, IDC_DPI = 999, IDC_DITHER = 1032,
              IDC_PAGESIZE = 1033, IDC_BRIGHTNESS = 1034, IDC_CONTRAST = 1035;

// The operations of `rtdispatch2`, by ordinal.
struct Runtime {
  // A non-null start is BindRuntime's mark that the table is filled.
  int32_t (*start)();                                                              // 73
  int32_t (*end)();                                                                // 74
  // This call gets no buffer size, so the buffer must hold any name the runtime can write; both
  // calls pass g_szDriverName.
  int32_t (*driverName)(intptr_t, char*);                                          // 40
  int32_t (*selectDriver)(intptr_t, int32_t, intptr_t);                            // 161
  int32_t (*loadOpen)(intptr_t, const char*, VyxModuleStruct*, uint32_t);          // 71
  int32_t (*scanPage)(const VyxModuleStruct*, void*, int32_t);                     // 35
  int32_t (*closeModule)(VyxModuleStruct*);                                        // 30
  int32_t (*errorText)(intptr_t, const void*, int32_t, char*, int32_t);            // 28
  // Stays null when the runtime lacks ordinal 163, so it has to be tested before each call.
  int32_t (*demoFile)(int32_t, char*, int32_t);  // 163, ours: the file an error of the demo option concerns
};
// Assigned as a whole by BindRuntime once the required operations are found, so it is never half
// filled.
Runtime g_rt{};

// Program state.
char g_szDriverName[128];
// A null entry means that no driver is open. SendDriver and the closing steps of ScanDemoMain test
// it, so the record has to be emptied whenever the driver is closed.
VyxModuleStruct g_Driver{};
VyxModuleStruct g_Filter{};  // "spyqorb" while a page is scanned through it
// Shared by scans, box texts and ShowNumber, so a text put here lasts only until the next of them
// runs. Format it just before it is shown, and keep anything needed later in a variable of its
// own.
char g_Buffer[8192];          // page data while scanning, message texts otherwise
// Set while ErrorBox works: a message box handles messages while it is open, so another error can
// arrive before the first box is answered.
bool g_bInErrorBox = false;
// The owner of the error boxes: null before WM_INITDIALOG and again once the dialog has ended.
HWND g_hDialog = nullptr;
// The run's outcome: no driver could be opened, or a scan ended with an
// error (a page not kept among them).
bool g_bFailed = false;
// What the next error box concerns, when not the driver or the demo file.
const char* g_pszSubject = nullptr;

// A message to the driver. Without an open driver (the "Wait!" box answered
// otherwise than Yes, No or Cancel) every message fails instead of calling
// an empty record.
int32_t SendDriver(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (!g_Driver.entry) return VYX_ERR_BADHANDLE;
  return g_Driver.entry(g_Driver.value, message, lParam1, lParam2);
}

// Without an open driver nothing is written to value, so callers set it to a default first or test
// the result.
int32_t GetTagLong(uint16_t tag, int32_t* value) {
  return SendDriver(VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(value));
}
int32_t SetTagLong(uint16_t tag, int32_t value) { return SendDriver(VYX_TAG_SET_LONG, tag, value); }

// The type query of a tag: its type, or -1 when the query fails.
int TagType(uint16_t tag) {
  // The type has 16 bits, so as an int it lies between 0 and 65535 and cannot be mistaken for the
  // -1 of a failed query.
  uint16_t type = 0;
  if (SendDriver(VYX_TAG_GET_TYPE, tag, reinterpret_cast<intptr_t>(&type)) < 0) return -1;
  return type;
}

// Whether one of the tag's choices is `value`; -1 when the count fails.
int HasChoice(uint16_t tag, int32_t value) {
  // There are three answers, and -1 counts as true in a plain condition. Callers therefore compare
  // with > 0 or <= 0, which treats a failed count like a missing choice.
  uint16_t count = 0;
  if (SendDriver(VYX_CHOICE_GET_COUNT, tag, reinterpret_cast<intptr_t>(&count)) < 0) return -1;
  for (uint16_t i = 0; i < count; ++i) {
    int32_t choice = 0;
    // A choice whose query fails is passed over; otherwise its preset 0 would count as found when
    // value is 0.
    if (SendDriver(VYX_CHOICE_GET_LONG, VyxTagParam(tag, i), reinterpret_cast<intptr_t>(&choice)) >= 0 &&
        choice == value)
      return 1;
  }
  return 0;
}

// The page data goes into g_Buffer and overwrites any text there. A negative result is an error,
// to be handed to ScanFailed.
int32_t ScanOnePage(const VyxModuleStruct* driver) { return g_rt.scanPage(driver, g_Buffer, sizeof g_Buffer); }

// A scan that failed: its error box. The feeder running out ends a batch
// as it should; any other error fails the run.
void ScanFailed(int32_t r) {
  // The box comes up for an empty feeder too; only the run's outcome treats that case differently.
  ErrorBox(&g_Driver, r);
  if (VyxPlainError(r) != VYX_ERR_NOPAGE) g_bFailed = true;
}

int Box(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}

// ---------------------------------------------------------------------------
// The dialog.

void EnableItem(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

// Reads each setting afresh from the driver. The numbers are set to 0 before each query, so a
// failed one shows 0 and not the value read before it.
void ShowSettings(HWND dialog) {
  int32_t value = 0;
  GetTagLong(TAG_BITSPERSAMPLE, &value);
  // The last argument TRUE makes the number signed: a value of -5 passes through UINT and still
  // shows as "-5".
  SetDlgItemInt(dialog, IDC_BPS, static_cast<UINT>(value), TRUE);
  value = 0;
  GetTagLong(TAG_SAMPLESPERPIXEL, &value);
  SetDlgItemInt(dialog, IDC_SPP, static_cast<UINT>(value), TRUE);

  char text[64] = {};
  char quoted[80];
  // The tag parameter carries the room for the text, 50, which is within the 64 bytes of the
  // array. The array starts zeroed, so if nothing is written the field shows two quotes with
  // nothing between.
  SendDriver(VYX_TAG_GET_ASCII, VyxTagParam(TAG_DITHER, 50), reinterpret_cast<intptr_t>(text));
  std::snprintf(quoted, sizeof quoted, "\"%s\"", text);
  SetDlgItemTextA(dialog, IDC_DITHER, quoted);

  // A rational comes back as two 32-bit numbers: 300 and 1 show as "300/1". If the query writes
  // nothing, "0/0" is shown.
  int32_t resolution[2] = {0, 0};
  SendDriver(VYX_TAG_GET_RATIONAL, TAG_XRESOLUTION, reinterpret_cast<intptr_t>(resolution));
  std::snprintf(quoted, sizeof quoted, "%d/%d", static_cast<int>(resolution[0]), static_cast<int>(resolution[1]));
  SetDlgItemTextA(dialog, IDC_DPI, quoted);

  char size[64] = {};
  // Here the result is tested, so a driver without the tag is told apart from one whose page size
  // is an empty text.
  if (SendDriver(VYX_TAG_GET_ASCII, VyxTagParam(TAG_PAGESIZE, sizeof size), reinterpret_cast<intptr_t>(size)) < 0) {
    SetDlgItemTextA(dialog, IDC_PAGESIZE, "[Not supported]");
  } else {
    std::snprintf(quoted, sizeof quoted, "\"%s\"", size);
    SetDlgItemTextA(dialog, IDC_PAGESIZE, quoted);
  }

  value = 0;
  GetTagLong(TAG_BRIGHTNESS, &value);
  SetDlgItemInt(dialog, IDC_BRIGHTNESS, static_cast<UINT>(value), TRUE);
  value = 0;
  GetTagLong(TAG_CONTRAST, &value);
  SetDlgItemInt(dialog, IDC_CONTRAST, static_cast<UINT>(value), TRUE);
}

// The texts that follow the scan-ahead box.
void ScanAheadChecked(HWND dialog) {
  // Brings the tag and the three texts in line with the box. StartDialog calls it for the initial
  // state and Command after each click.
  const bool checked = IsDlgButtonChecked(dialog, IDC_SCANAHEAD) == BST_CHECKED;
  SetTagLong(TAG_SCANAHEAD, checked ? 1 : 0);
  for (int id : {IDC_AHEADPAGES, IDC_MOSTLABEL, IDC_MOSTPAGES}) EnableItem(dialog, id, checked);
}

// Sets the dialog to a known state: it disables what the driver does not offer, then sets
// compression 1 and scan type 0 together with the buttons that stand for them.
void StartDialog(HWND dialog, const char* driverName) {
  g_hDialog = dialog;
  std::snprintf(g_Buffer, sizeof g_Buffer, "Scan Demo - %s", driverName ? driverName : "");
  SetWindowTextA(dialog, g_Buffer);

  if (HasChoice(TAG_COMPRESSION, 4) <= 0) EnableItem(dialog, IDC_GROUP4, false);
  // CheckDlgButton sends no BN_CLICKED, so Command does not run for it. The tag has to be set here
  // as well, or button and driver could disagree.
  SetTagLong(TAG_COMPRESSION, 1);
  CheckDlgButton(dialog, IDC_NONE, BST_CHECKED);

  if (TagType(TAG_SCANAHEAD) < 0) {
    for (int id : {IDC_SCANAHEAD, IDC_AHEADPAGES, IDC_MOSTLABEL, IDC_MOSTPAGES, IDC_CLEAR}) EnableItem(dialog, id, false);
  } else {
    for (int id : {IDC_SCANAHEAD, IDC_AHEADPAGES, IDC_MOSTLABEL, IDC_MOSTPAGES, IDC_CLEAR}) EnableItem(dialog, id, true);
    if (HasChoice(TAG_SCANAHEAD, 1) > 0) CheckDlgButton(dialog, IDC_SCANAHEAD, BST_CHECKED);
  }
  // Runs after both branches and has the last word on the three texts: if the box is not checked,
  // they are disabled again even though the driver knows the tag.
  ScanAheadChecked(dialog);

  uint16_t count = 0;
  // Only the success of the count matters here. When it fails the three buttons go together,
  // otherwise each one depends on its own choice.
  if (SendDriver(VYX_CHOICE_GET_COUNT, TAG_SCANTYPE, reinterpret_cast<intptr_t>(&count)) < 0) {
    for (int id : {IDC_FEEDER, IDC_FLATBED, IDC_DUPLEX}) EnableItem(dialog, id, false);
  } else {
    if (HasChoice(TAG_SCANTYPE, 4) <= 0) EnableItem(dialog, IDC_DUPLEX, false);
    if (HasChoice(TAG_SCANTYPE, 3) <= 0) EnableItem(dialog, IDC_FEEDER, false);
    if (HasChoice(TAG_SCANTYPE, 2) <= 0) EnableItem(dialog, IDC_FLATBED, false);
  }
  SetTagLong(TAG_SCANTYPE, 0);
  CheckDlgButton(dialog, IDC_AUTOMATIC, BST_CHECKED);

  // Comes last so that the fields show what the driver reports after the tags above were set.
  ShowSettings(dialog);
}

// The driver's dialogs open over the demo's: HwndParent names it when the
// driver has the tag as a long one.
void SetParentWindow(HWND dialog) {
  // The tag takes 32 bits, so only the low half of a 64-bit handle is passed on.
  if (TagType(HwndParent) == 4)
    SetTagLong(HwndParent, static_cast<int32_t>(reinterpret_cast<uintptr_t>(dialog)));
}

// Loads the filter, makes it the driver's next module, scans one page through the driver and
// undoes both steps. Trouble with loading or linking only shows a box; a failed scan goes through
// ScanFailed and can fail the run.
void ScanPageThroughFilter(HWND dialog) {
  int32_t r = g_rt.loadOpen(0, "spyqorb", &g_Filter, 0);
  if (r < 0) {
    ErrorBox(nullptr, r);
    return;
  }
  r = SendDriver(VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&g_Filter), 0);
  if (r < 0) {
    ErrorBox(&g_Driver, r);
  } else {
    r = ScanOnePage(&g_Driver);
    if (r < 0) ScanFailed(r);
    else Box(dialog, "Done!", "Success!", MB_OK);
  }
  // The driver was given the address of g_Filter, so it is unlinked before the filter is closed
  // and its record emptied. This runs after a failed link or scan as well.
  SendDriver(VYX_DRV_SETNEXT, 0, 0);
  g_rt.closeModule(&g_Filter);
  g_Filter = VyxModuleStruct{};
}

// The first switch handles the buttons that only set a tag and returns. The second handles those
// that run an operation, after the parent window is set where it is needed.
void Command(HWND dialog, int id) {
  switch (id) {
    case IDC_NONE: SetTagLong(TAG_COMPRESSION, 1); return;
    case IDC_GROUP4: SetTagLong(TAG_COMPRESSION, 4); return;
    case IDC_FLATBED: SetTagLong(TAG_SCANTYPE, 2); return;
    case IDC_FEEDER: SetTagLong(TAG_SCANTYPE, 3); return;
    case IDC_AUTOMATIC: SetTagLong(TAG_SCANTYPE, 0); return;
    case IDC_DUPLEX: SetTagLong(TAG_SCANTYPE, 4); return;
    case IDC_SCANAHEAD: ScanAheadChecked(dialog); return;
    default: break;
  }
  // Has to come before the second switch, because the driver's dialogs open inside the calls made
  // there.
  if (id == IDC_SETTINGS || id == IDC_MORE || id == IDC_SCANPAGE || id == IDC_BATCH) SetParentWindow(dialog);
  int32_t r = 0;
  switch (id) {
    case IDC_SETTINGS:
      r = SendDriver(VYX_DRV_SET_DIALOG, static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)), 2);
      if (r < 0) ErrorBox(&g_Driver, r);
      // The fields are read again even after an error, since settings may have changed while the
      // driver's dialog was open.
      ShowSettings(dialog);
      return;
    case IDC_MORE:
      r = SendDriver(VYX_DRV_SET_MORE, static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)), 0);
      if (r < 0) ErrorBox(&g_Driver, r);
      return;
    case IDC_SCANPAGE:
      r = ScanOnePage(&g_Driver);
      if (r < 0) ScanFailed(r);
      else Box(dialog, "Done!", "Success!", MB_OK);
      return;
    case IDC_SCANFILTER:
      ScanPageThroughFilter(dialog);
      return;
    case IDC_PAGELOADED: {
      int32_t state = 0;
      r = SendDriver(VYX_DRV_STACK, 1, reinterpret_cast<intptr_t>(&state));
      if (r < 0) {
        ErrorBox(&g_Driver, r);
        return;
      }
      Box(dialog, state == VYX_DRV_STACKPAGE ? "Page detected in feeder." : "No page detected in feeder.",
          "Scan Demo", MB_OK);
      return;
    }
    case IDC_CLEAR:
      r = SendDriver(VYX_DRV_SCANAHEADCLEAR, 0, 0);
      if (r < 0) {
        ErrorBox(&g_Driver, r);
        return;
      }
      // A result of 0 or more is the number of pages cleared, so 0 is shown as a count and not as
      // an error.
      std::snprintf(g_Buffer, sizeof g_Buffer, "Pages cleared: %ld", static_cast<long>(r));
      Box(dialog, g_Buffer, "Scan Demo", MB_OK);
      return;
    case IDC_BATCH: {
      // The count is taken into a variable before the text is formatted, because BatchScan itself
      // uses g_Buffer for pages and labels.
      const int pages = BatchScan(dialog);
      std::snprintf(g_Buffer, sizeof g_Buffer, "%d pages scanned", pages);
      Box(dialog, g_Buffer, "Info!", MB_OK);
      return;
    }
    default:
      return;
  }
}

// Answers 1 for the messages it handles and 0 to leave the rest to the dialog manager. The lParam
// of WM_INITDIALOG is the driver name that ScanDemoMain gave to DialogBoxParamA.
INT_PTR CALLBACK TagListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      StartDialog(dialog, reinterpret_cast<const char*>(lParam));
      return 1;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) Command(dialog, LOWORD(wParam));
      return 1;
    case WM_CLOSE:
      // The only way out of the dialog: the IDCANCEL command that the Esc key sends matches no
      // case in Command and is ignored.
      EndDialog(dialog, 0);
      return 1;
    default:
      return 0;
  }
}

// Paper in the feeder: the state of the stack message, or -1 when it fails.
int StackState() {
  int32_t state = 0;
  if (SendDriver(VYX_DRV_STACK, 1, reinterpret_cast<intptr_t>(&state)) < 0) return -1;
  return state;
}

// Overwrites the start of g_Buffer, so a page just scanned is no longer whole once a label has
// been shown.
void ShowNumber(HWND dialog, int id, const char* label, int number) {
  std::snprintf(g_Buffer, sizeof g_Buffer, "%s%d", label, number);
  SetDlgItemTextA(dialog, id, g_Buffer);
}

}  // namespace

namespace {

// The standard error's line of an error box.
void ReportError(int32_t code, const char* text) {
  // The subject is the first that applies: the one set by the caller, the demo option's file if
  // the runtime names one for this code, the driver's name, or "no driver".
  std::string subject;
  char file[512] = {};
  if (g_pszSubject) subject = g_pszSubject;
  else if (g_rt.demoFile && g_rt.demoFile(code, file, sizeof file) > 0) subject = std::string("file ") + file;
  else if (g_szDriverName[0]) subject = std::string("driver ") + g_szDriverName;
  else subject = "no driver";
  std::string line = text;
  // Keeps the report on one line: "A\nB (-10)" becomes "A; B (-10)". The replacement holds no line
  // break, so the loop ends.
  for (size_t at; (at = line.find('\n')) != std::string::npos;) line.replace(at, 1, "; ");
  std::fprintf(stderr, "scandemo: %s: %s\n", subject.c_str(), line.c_str());
  std::fflush(stderr);
}

}  // namespace

bool BindRuntime() {
  if (g_rt.start) return true;
  HMODULE module = LoadLibraryA("RTDISPATCH2");
  if (!module) return false;
  auto bind = [module](int ordinal, auto& slot) {
    // slot is a reference, so decltype names a reference type; removing the reference gives the
    // function pointer type the cast needs.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    return slot != nullptr;
  };
  // Filled locally first: if an operation is missing, g_rt stays empty, its start stays null and a
  // later call tries again.
  Runtime rt{};
  if (!bind(73, rt.start) || !bind(74, rt.end) || !bind(40, rt.driverName) || !bind(161, rt.selectDriver) ||
      !bind(71, rt.loadOpen) || !bind(35, rt.scanPage) || !bind(30, rt.closeModule) || !bind(28, rt.errorText)) {
    FreeLibrary(module);
    return false;
  }
  bind(163, rt.demoFile);  // optional: a runtime without it names no file
  // The library stays loaded from here on, because the pointers in g_rt lead into it.
  g_rt = rt;
  return true;
}

// A plain code has 0xFFFF in its high half and its number in the low half; a composed one has its
// number in the high half. Without a module a composed code is reduced to a plain one: 0xFFF60003
// becomes 0xFFFFFFF6, and the answer is -10.
int ErrorBox(const VyxModuleStruct* module, int32_t result) {
  if (result >= 0) return 0;
  uint32_t code = static_cast<uint32_t>(result);
  // Without a module the error's number is taken from the high half.
  if (!module && (code >> 16) != 0xFFFF) code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(code >> 16)));
  const bool plain = (code >> 16) == 0xFFFF;
  // A plain code does not depend on a module, so its text is asked for without one and no module
  // text is added.
  const VyxModuleStruct* texts = plain ? nullptr : module;
  // An error that arrives while a box is open gets neither a box nor a line on the standard error,
  // but the caller still receives its number.
  if (!g_bInErrorBox && g_rt.errorText) {
    g_bInErrorBox = true;
    char text[132] = {};
    g_rt.errorText(0, texts, static_cast<int32_t>(code), text, sizeof text);
    char moduleText[256] = {};
    const bool withModule =
        texts && g_rt.errorText(0, texts, static_cast<int32_t>(VYX_MODULE_TEXT_REQUEST | (code & 0xFFFF)), moduleText,
                                sizeof moduleText) >= 0;
    const int number = static_cast<int16_t>(code >> 16);
    if (withModule) std::snprintf(g_Buffer, sizeof g_Buffer, "%s\n%s (%d)", text, moduleText, number);
    else std::snprintf(g_Buffer, sizeof g_Buffer, "%s (%d)", text, number);
    // Passes the result as it came in and not the reduced code, so the demo file lookup sees the
    // original value.
    ReportError(result, g_Buffer);
    Box(g_hDialog, g_Buffer, "ScanDemo", MB_OK);
    g_bInErrorBox = false;
  }
  return plain ? static_cast<int16_t>(code & 0xFFFF) : static_cast<int16_t>(code >> 16);
}

// Chooses how the batch is paced from the feeder tag and the scan type, gets the first page ready,
// then scans until an error, an empty feeder or the user ends it. Only pages scanned without an
// error are counted.
int BatchScan(HWND dialog) {
  enum Mode { kAtOnce, kPrompt, kPaperCheck };
  int32_t scanType = 0;
  if (GetTagLong(TAG_SCANTYPE, &scanType) < 0) scanType = 0;
  int32_t feeder = 0;
  GetTagLong(TAG_FEEDER, &feeder);
  Mode mode = kPrompt;
  // Only the two low bits and bit 16 count. For example 0x10003 with scan type 3 gives
  // kPaperCheck, with scan type 2 kPrompt. A feeder value left at 0 by a failed query falls to the
  // default, kPrompt.
  switch (static_cast<uint32_t>(feeder) & 0x10003) {
    case 1: mode = kAtOnce; break;
    case 2: mode = kPrompt; break;
    case 0x10001: mode = kPaperCheck; break;
    case 3:
    case 0x10003: {
      const bool paperSensor = (feeder & 0x10000) != 0;
      if (scanType == 2) {
        mode = kPrompt;
      } else if (scanType != 0) {
        mode = paperSensor ? kPaperCheck : kAtOnce;
      } else if (paperSensor) {
        // With scan type 0 the tags do not settle the matter, so the paper in the feeder decides:
        // none detected means that the user is asked.
        const int state = StackState();
        mode = (state < 0 || state == VYX_DRV_STACKPAGE) ? kPaperCheck : kPrompt;
      } else {
        mode = kPrompt;
      }
      break;
    }
    default: mode = kPrompt; break;
  }

  if (mode == kPrompt) {
    if (Box(dialog, "Prepare the page to be scanned and click OK", "Wait!", MB_OKCANCEL) == IDCANCEL) return 0;
  } else if (mode == kPaperCheck) {
    for (;;) {
      const int state = StackState();
      // A failed query ends the batch with 0 pages; the box below could not help, and the loop
      // would go on asking.
      if (state < 0) return 0;
      if (state == VYX_DRV_STACKPAGE) break;
      if (Box(dialog, "No paper was found in the feeder.  Add paper and press OK, or hit cancel.", "Error!",
              MB_OKCANCEL) == IDCANCEL)
        return 0;
    }
  }

  int count = 0;
  int most = 0;
  for (;;) {
    // In mode kAtOnce this is the only way out of the loop: pages are scanned until one fails,
    // normally because the feeder has run out.
    const int32_t r = ScanOnePage(&g_Driver);
    if (r < 0) {
      ScanFailed(r);
      return count;
    }
    int32_t ahead = 0;
    GetTagLong(TAG_SCANAHEADPAGES, &ahead);
    ShowNumber(dialog, IDC_AHEADPAGES, "ScanAhead Pages = ", ahead);
    // Keeps the highest number seen in this batch: 2, 5 and 3 pages ahead show as 2, 5 and 5.
    if (ahead > most) most = ahead;
    ShowNumber(dialog, IDC_MOSTPAGES, "this batch run = ", most);
    ++count;
    ShowNumber(dialog, IDC_RUNZONES, "Pages (RunZones) = ", count);
    if (mode == kPaperCheck) {
      // A failed query gives -1 and ends the batch like an empty feeder, with the pages so far
      // counted.
      if (StackState() != VYX_DRV_STACKPAGE) return count;
    } else if (mode == kPrompt) {
      // Anything but OK stops, including the 0 of a box that could not be shown, so no page is
      // scanned unasked.
      if (Box(dialog, "Click OK to scan the next page, click Cancel otherwise.", "Wait!", MB_OKCANCEL) != IDOK)
        return count;
    }
  }
}

int ScanDemoMain(HINSTANCE instance, const char*, int) {
  g_bFailed = false;
  // Until the runtime has given a name, ReportError must not name a driver left from an earlier
  // call.
  g_szDriverName[0] = '\0';
  if (!BindRuntime()) {
    const char* text = "The runtime RTDISPATCH2 cannot be loaded.";
    std::fprintf(stderr, "scandemo: %s\n", text);
    Box(nullptr, text, "ScanDemo", MB_OK);
    return 1;
  }
  // From here on every return has to call g_rt.end first.
  g_rt.start();
  int32_t r = g_rt.driverName(0, g_szDriverName);
  bool load = true;
  bool select = r < 0;
  if (r >= 0) {
    std::snprintf(g_Buffer, sizeof g_Buffer,
                  "Driver: '%s' selected.  Continue=Yes, Select_Another_Scanner=No, Exit=Cancel", g_szDriverName);
    const int answer = Box(nullptr, g_Buffer, "Wait!", MB_YESNOCANCEL);
    if (answer == IDCANCEL) {
      g_rt.end();
      return 0;
    }
    // No selects another driver and then loads it; Yes loads the current one. Any other answer
    // leaves both false, and the dialog opens without a driver.
    select = answer == IDNO;
    load = answer == IDYES || answer == IDNO;
  }
  if (select) {
    r = g_rt.selectDriver(0, -1, 0);
    // The selection changes the current driver, so its name is read again; loadOpen below opens
    // the driver by that name.
    if (r >= 0) r = g_rt.driverName(0, g_szDriverName);
    if (r < 0) {
      // Without a window system the runtime selects the driver VYX_DRIVER
      // names.
      const char* wanted = std::getenv("VYX_DRIVER");
      std::string subject = wanted && *wanted ? std::string("no driver named \"") + wanted + "\" was found"
                                              : std::string("no driver is selected (VYX_DRIVER names none)");
      // Points into a local string, so it is set back to null before that string goes out of
      // scope.
      g_pszSubject = subject.c_str();
      ErrorBox(nullptr, r);
      g_pszSubject = nullptr;
      g_bFailed = true;
      g_rt.end();
      return 1;
    }
  }
  if (load) {
    r = g_rt.loadOpen(0, g_szDriverName, &g_Driver, 0);
    if (r < 0) {
      ErrorBox(nullptr, r);
      // Emptied whatever the failed call left in it, since a set entry would count as an open
      // driver.
      g_Driver = VyxModuleStruct{};
      g_rt.end();
      return 1;
    }
  }
  // The driver's settings as the user left them last time: its own section
  // of its settings file (a driver without saved settings keeps its
  // defaults).
  if (g_Driver.entry) SendDriver(VYX_TAG_RESTORE_FILE, 0, 0);
  // Returns only when the dialog has ended. The name is passed as a pointer, which stays valid
  // because the array is global.
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_TAGLIST), nullptr, TagListProc,
                  reinterpret_cast<LPARAM>(g_szDriverName));
  g_hDialog = nullptr;
  if (g_Driver.entry) {
    // These messages need the open driver, so they come before closeModule, and the runtime is
    // ended last.
    SendDriver(VYX_DRV_SCANAHEADCLEAR, 0, 0);
    // What the user chose in the driver's dialogs, for the next run.
    SendDriver(VYX_TAG_SAVE_FILE, 0, 0);
    g_rt.closeModule(&g_Driver);
    g_Driver = VyxModuleStruct{};
  }
  g_rt.end();
  return g_bFailed ? 1 : 0;
}
