// The default sheet dialog function: the dialog "VYXSLSHEETDLG", through
// which the user prepares each stack (paper source, front or back of the
// sheets, page count, batch separators, scan-ahead) and continues or stops
// the batch.
#include <algorithm>
#include <cstring>
#include <string>

#include "batchscan/batchscan.h"
#include "driver.h"
#include "qorb/tagnames.h"
#include "runtime.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/time.h"
#include "win32/ui/all.h"
#include "win32/ui/shell.h"

namespace batchscan {
namespace {

// Controls.
constexpr int kFront = 103, kBack = 104, kDriverName = 108, kSourceLabel = 109, kSource = 110, kContinue = 111,
              kAllSheets = 112, kCount = 113, kBatchLabel = 114, kBatch = 115, kScanAhead = 116, kStop = 117,
              kPages = 119, kHelp = 120, kBatchNumber = 121, kRecord = 122, kStopAlt = 123, kOptions = 124,
              kLastRate = 126, kOverallRate = 128;
constexpr int kOptionsGroup = 102;
constexpr UINT_PTR kTimer = 1965;
constexpr UINT kAbout = 206;
// The driver's name text (VYX_DRV_GET_STRING code -129).
constexpr intptr_t kDriverNameCode = static_cast<int32_t>(0xFF7F0000u);

// Ties a text of the paper source list to the scan type it stands for and to whether the feeder is
// used.
struct PaperSource {
  int text;
  int32_t scanType;
  bool feeder;
};
// onSource takes the first row whose text matches. Texts 2016 and 2015 both mean front-only
// scanning, since feederText names the feeder by one or the other.
const PaperSource kPaperSources[] = {
    {2014, kScanFlatbed, false},  {2016, kScanFrontOnly, true}, {2015, kScanFrontOnly, true},
    {2017, kScanFrontBack, true}, {2019, 0, true},              {2018, kScanTransparency, false},
};

// The hook that sees key presses and mouse moves for the sheet dialogs
// running on this thread (they restart the auto-done countdown): one for
// all of them, installed with the first and removed with the last, so a
// sheet dialog opened inside another neither replaces nor loses it.
thread_local HHOOK t_inputHook = nullptr;
// Raised at WM_INITDIALOG and lowered at WM_DESTROY; the two must stay paired, or the hook would
// go too early or stay behind.
thread_local int t_hookUsers = 0;

HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
void enable(HWND dialog, int id, bool on) { EnableWindow(item(dialog, id), on ? TRUE : FALSE); }
intptr_t handleValue(HWND window) { return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(window)); }

// The record's address back from control 122: blanks, any number of '-' (an
// odd count negates), decimal digits.
VyxslSheetState* recordOf(HWND dialog) {
  char text[129] = {};
  if (!GetDlgItemTextA(dialog, kRecord, text, sizeof text)) return nullptr;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  int minus = 0;
  for (; *p == '-'; ++p) ++minus;
  uintptr_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uintptr_t>(*p - '0');
  // initSheetDialog writes the address as a signed number, so a high address appears with a minus.
  // Subtracting from 0 in unsigned arithmetic wraps back to the same address. Text without digits
  // gives null, which the callers take as no record.
  if (minus % 2) value = 0u - value;
  return reinterpret_cast<VyxslSheetState*>(value);
}

// Recognises the dialog by its procedure, so that the hook does not read control 122 of some other
// window as an address.
bool isSheetDialog(HWND window) {
  return window && GetWindowLongPtrA(window, DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(&VyxslSheetDlgProc);
}

LRESULT inputHook(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (code >= 0 && msg &&
      (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN || msg->message == WM_MOUSEMOVE)) {
    // The message usually belongs to a control, so the search goes up to the top-level window,
    // which is where the record is kept.
    HWND root = GetAncestor(msg->hwnd, GA_ROOT);
    if (isSheetDialog(root))
      if (VyxslSheetState* s = recordOf(root)) s->countdown = s->autoDoneTicks;
  }
  return CallNextHookEx(t_inputHook, code, wParam, lParam);
}

// Ends the dialog with -3, which becomes the result of VyxslSheetDlg; the driver's own code stays
// in the job for the error function.
void failDriver(HWND dialog, VyxslJob* job, int32_t code) {
  job->status = -3;
  job->driverError = code;
  EndDialog(dialog, -3);
}

// The number of the first front in the current stack: 1 for stopNumber 0, and 4 for stopNumber -3
// after three sheets.
int firstOfStack(const VyxslSheetState* s) { return 1 - s->stopNumber; }

// Used both for filling the list and for selecting in it; the texts have to be equal, as
// selectText looks for an exact match.
std::string feederText(const VyxslSheetState* s) { return loadString(s->frontBackOffered ? 2015 : 2016, 80); }

void setNumber(HWND dialog, int id, int32_t value) { SetDlgItemTextA(dialog, id, numberText(value).c_str()); }

std::string comboText(HWND combo, int index) {
  const int n = static_cast<int>(SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
  if (n < 0) return {};
  // The length given by the list leaves out the terminator, hence the extra byte; returning
  // through c_str drops it again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return text.c_str();
}

std::string selectedText(HWND combo) {
  const int index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  return index < 0 ? std::string() : comboText(combo, index);
}

// The search starts at the top of the list. A text that is not there gives -1, and setting that
// index clears the selection.
void selectText(HWND combo, const std::string& text) {
  const LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void addText(HWND combo, const std::string& text) {
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The paper source list: the scanner's flatbed and feeder, then the
// scan types it offers besides; "Automatic" when it tells nothing.
void fillPaperSources(HWND dialog, VyxslSheetState* s) {
  HWND combo = item(dialog, kSource);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  const int32_t feeder = readOr(s->job, TAG_FEEDER, 0);
  bool added = false;
  if (feeder & kFeederHasFlatbed) {
    addText(combo, loadString(2014, 80));
    added = true;
  }
  if (feeder & kFeederHasFeeder) {
    addText(combo, feederText(s));
    added = true;
  }
  uint16_t count = 0;
  if (choiceCount(s->job, TAG_SCANTYPE, &count) >= 0) {
    for (int i = count - 1; i >= 0; --i) {
      int32_t value = 0;
      if (choiceLong(s->job, TAG_SCANTYPE, static_cast<uint16_t>(i), &value) < 0) continue;
      if (value == kScanTransparency) {
        addText(combo, loadString(2018, 80));
        added = true;
      } else if (value == kScanFrontBack) {
        addText(combo, loadString(2017, 80));
        added = true;
      } else if (value == kScanFlatbed) {
        // The flatbed entry comes from the feeder bits above, so the choice is only noted here.
        // continueCheck uses it to decide whether the feeder must be empty.
        s->flatbedChoice = 1;
      }
    }
  }
  if (!added) addText(combo, loadString(2019, 80));
  std::string selected;
  switch (s->scanType) {
    case kScanTransparency: selected = loadString(2018, 80); break;
    case kScanFlatbed: selected = loadString(2014, 80); break;
    case kScanFrontOnly: selected = feederText(s); break;
    case kScanFrontBack: selected = loadString(2017, 80); break;
    // For a scan type without an entry of its own, the source in use decides between feeder and
    // flatbed.
    default: selected = s->feederInUse ? feederText(s) : loadString(2014, 80); break;
  }
  selectText(combo, selected);
}

// The batch detection list: the separator settings the driver offers.
void fillBatchList(HWND dialog, VyxslSheetState* s) {
  HWND combo = item(dialog, kBatch);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  uint16_t count = 0;
  // A driver that cannot list its separator settings gets one entry, the text of value 0.
  if (choiceCount(s->job, TAG_DETECTJOBSEP, &count) < 0) {
    addText(combo, loadString(2030, 80));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    return;
  }
  const int32_t current = readOr(s->job, TAG_DETECTJOBSEP, 0);
  for (int i = 0; i < count; ++i) {
    int32_t value = 0;
    // Values 0 to 6 have the texts 2030 to 2036, and batchValue turns the text back into the
    // value. Other values have no text and are left out.
    if (choiceLong(s->job, TAG_DETECTJOBSEP, static_cast<uint16_t>(i), &value) >= 0 && value >= 0 && value <= 6)
      addText(combo, loadString(2030 + value, 80));
  }
  // The choice is remembered separately for feeder and flatbed, so changing the source and back
  // restores it. -1 means nothing was chosen yet, and then the driver's current setting is shown.
  const int32_t remembered = s->feederInUse ? s->batchIndexFeeder : s->batchIndexFlatbed;
  if (remembered != -1)
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(remembered), 0);
  else if (current >= 0 && current <= 6)
    selectText(combo, loadString(2030 + current, 80));
}

// The value whose text the batch detection list shows (the first value with
// that text), 0 when none.
int32_t batchValue(HWND dialog) {
  // Goes by the text, because a list index is not the value: if the driver offers only 0 and 3,
  // the entry at index 1 stands for 3.
  const std::string text = selectedText(item(dialog, kBatch));
  for (int32_t value = 0; value <= 6; ++value)
    if (loadString(2030 + value, 80) == text) return value;
  return 0;
}

// "All sheets" can be shown only for fronts from the feeder; in the other cases the count button
// is marked, whatever allSheets holds.
void checkCountChoice(HWND dialog, const VyxslSheetState* s) {
  CheckRadioButton(dialog, kAllSheets, kCount, s->feederInUse && s->frontSide && s->allSheets ? kAllSheets : kCount);
}

void enablePages(HWND dialog, const VyxslSheetState* s) {
  enable(dialog, kPages, !s->allSheets && s->frontSide && s->feederInUse);
}

// The front and back radio buttons as at initialisation.
void updateSides(HWND dialog, VyxslSheetState* s) {
  VyxslJob* job = s->job;
  const bool detect = readOr(job, TAG_DETECTJOBSEP, 0) != 0;
  const std::string front =
      detect ? formatString(1999, 80, s->nextFront, job->batchNumber) : formatString(2002, 80, s->nextFront);
  SetDlgItemTextA(dialog, kFront, front.c_str());
  // Fronts are closed once the backs have begun. With nextFront 4 and page -3, 1 + 3 equals 4, so
  // no back is scanned yet and the user may still go back to fronts; at -2 the result is 3 and the
  // button is disabled. In any mode but 0 it is also disabled when nextFront has reached
  // frontNumber.
  enable(dialog, kFront,
         !((s->pageNumber <= 0 && 1 - s->pageNumber != s->nextFront) ||
           (s->nextFront == s->frontNumber && s->mode != 0)));
  int32_t n = 0;
  // The number shown for the backs: page -3 means back 3, and page 4 within a stack also gives 3,
  // since a turned stack begins with its last sheet. At the start of a stack it stays 0.
  if (s->pageNumber < 0)
    n = -s->pageNumber;
  else if (s->pageNumber != 1 && s->pageNumber != firstOfStack(s))
    n = s->pageNumber - 1;
  const std::string back = detect ? formatString(1998, 80, n, job->batchNumber) : formatString(2003, 80, n);
  SetDlgItemTextA(dialog, kBack, back.c_str());
  ShowWindow(item(dialog, kBack), job->backSides ? SW_SHOW : SW_HIDE);
  // Backs make no sense before a front of this stack is scanned, in mode 1, or when the scanner
  // offers front-back scanning.
  enable(dialog, kBack, !(s->nextFront == firstOfStack(s) || s->mode == 1 || s->frontBackOffered));
}

// The backs still to scan, shown in the number box.
void backCount(HWND dialog, VyxslSheetState* s) {
  // Both forms give the same count around the turnover: with stopNumber 0, page 4 gives 0 - 1 + 4
  // = 3 and page -3 gives 0 + 3 = 3. Without the feeder the count is 1, as sheets are laid down
  // one at a time.
  int32_t count = s->pageNumber > 0 ? s->stopNumber - 1 + s->pageNumber : s->stopNumber - s->pageNumber;
  if (count < 1 || !s->feederInUse) count = 1;
  s->pageCount = count;
  setNumber(dialog, kPages, count);
}

// A single choice leaves nothing to switch, so the box is then shown but disabled.
bool scanAheadSwitchable(const VyxslSheetState* s) {
  uint16_t count = 0;
  return choiceCount(s->job, TAG_SCANAHEAD, &count) >= 0 && count != 1;
}

// Brings back the full height that layout stored and enables the controls it had disabled. It is
// called for the first page, by the Options button, and when the user cancels a paper message.
void openOptions(HWND dialog, VyxslSheetState* s) {
  enable(dialog, kOptions, false);
  RECT r;
  GetWindowRect(dialog, &r);
  SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, s->fullHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id : {kSourceLabel, kSource, kBatchLabel, kBatch}) enable(dialog, id, true);
  enable(dialog, kScanAhead, scanAheadSwitchable(s));
  CheckDlgButton(dialog, kScanAhead, s->scanAheadTicked ? BST_CHECKED : BST_UNCHECKED);
  // The Options button has just been disabled and may have held the focus, so the focus moves to a
  // control that can take keys.
  SetFocus(item(dialog, kContinue));
}

void layout(HWND dialog, VyxslSheetState* s) {
  SetWindowTextA(dialog, s->job->title ? s->job->title : "");
  RECT w, over;
  GetWindowRect(dialog, &w);
  const int width = w.right - w.left, height = w.bottom - w.top;
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  // Without a usable parent rectangle the dialog is centred on the screen.
  if (!s->job->parent || !GetWindowRect(s->job->parent, &over)) over = RECT{0, 0, screenW, screenH};
  int x = over.left + ((over.right - over.left) - width) / 2;
  int y = over.top + ((over.bottom - over.top) - height) / 2;
  // The lower limit is applied last, so a dialog larger than the screen starts at 0 and keeps its
  // title bar reachable.
  x = std::max(0, std::min(x, screenW - width));
  y = std::max(0, std::min(y, screenH - height));
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (HMENU menu = GetSystemMenu(dialog, FALSE)) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kAbout, localised("About...").c_str());
  }
  // Has to be stored before the dialog is shortened below, because openOptions restores this
  // height.
  s->fullHeight = height;
  if (s->pageNumber == 1) {
    openOptions(dialog, s);
    return;
  }
  // Cut off the options section: the space under the Options button becomes
  // the space that was under the options group.
  RECT client, options, group;
  GetClientRect(dialog, &client);
  GetWindowRect(item(dialog, kOptions), &options);
  GetWindowRect(item(dialog, kOptionsGroup), &group);
  // A rectangle is mapped as two points, from screen to client coordinates, to be comparable with
  // the client area.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&options), 2);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&group), 2);
  const int below = client.bottom - group.bottom;
  // With a client bottom of 300, a group bottom of 290 and a button bottom of 180, `below` is 10
  // and 300 - 190 = 110 pixels are cut off.
  const int cut = client.bottom - (options.bottom + below);
  SetWindowPos(dialog, nullptr, 0, 0, width, height - cut, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The controls in the cut-off part still exist, so they are disabled to keep the Tab key from
  // reaching them.
  for (int id : {kSourceLabel, kSource, kBatchLabel, kBatch, kScanAhead}) enable(dialog, id, false);
}

// Images per minute with two decimals: pages x 6,000,000 / ms, computed in
// 64 bits so that large counts do not overflow.
std::string rateText(uint32_t pages, uint32_t ms) {
  // The value is in hundredths: 1 page in 59,000 ms gives 101, shown as "1.01" with the cents
  // padded to two digits. A time of 0 gives a rate of 0 instead of a division by zero.
  const uint64_t value = ms ? static_cast<uint64_t>(pages) * 6000000u / ms : 0;
  const unsigned whole = static_cast<uint16_t>(value / 100);
  const unsigned cents = static_cast<unsigned>(value % 100);
  return std::to_string(whole) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

void showOverallRate(HWND dialog, const VyxslSheetState* s) {
  // The unsigned difference stays right when the tick counter wraps around between the two
  // readings.
  SetDlgItemTextA(dialog, kOverallRate, rateText(s->pagesTotal, GetTickCount() - s->batchStartTime).c_str());
}

void showRates(HWND dialog, const VyxslSheetState* s) {
  SetDlgItemTextA(dialog, kLastRate, rateText(s->pagesSinceDialog, s->lastStackTime).c_str());
  showOverallRate(dialog, s);
}

// Fills the controls from the record VyxslSheetDlg prepared. The steps depend on each other: the
// buttons and lists read frontSide, feederInUse and scanType, and layout comes after the controls
// are set.
INT_PTR initSheetDialog(HWND dialog, VyxslSheetState* s) {
  const Runtime* rt = runtime();
  VyxslJob* job = s->job;
  rt->localiseDialog(handleValue(dialog));
  // Written before the controls are filled, because the messages they raise reach the record
  // through this control.
  SetDlgItemTextA(dialog, kRecord, std::to_string(reinterpret_cast<intptr_t>(s)).c_str());
  s->batchIndexFlatbed = s->batchIndexFeeder = -1;
  char name[128] = {};
  // Without the driver's name the dialog ends before it is shown, and its result is -3.
  if (const int32_t r = driverString(job, kDriverNameCode, name); r < 0) {
    failDriver(dialog, job, r);
    return TRUE;
  }
  name[sizeof name - 1] = '\0';
  SetDlgItemTextA(dialog, kDriverName, name);
  updateSides(dialog, s);
  CheckRadioButton(dialog, kFront, kBack, s->frontSide ? kFront : kBack);
  enable(dialog, kAllSheets, s->frontSide && s->paperDetection && s->feederInUse);
  uint16_t count = 0;
  if (choiceCount(job, TAG_SCANAHEADMAXPAGES, &count) >= 0) {
    int32_t value = 0;
    if (count == 1) {
      // If 0 is the only limit the driver offers, a page count cannot be chosen and its button is
      // disabled.
      if (readOr(job, TAG_SCANAHEADMAXPAGES, -1) == 0) enable(dialog, kCount, false);
    } else if (choiceLong(job, TAG_SCANAHEADMAXPAGES, 0xFFFF, &value) >= 0 && value != 0) {
      enable(dialog, kAllSheets, false);
    }
  }
  enablePages(dialog, s);
  setNumber(dialog, kPages, s->pageCount);
  checkCountChoice(dialog, s);
  fillPaperSources(dialog, s);
  fillBatchList(dialog, s);
  setNumber(dialog, kBatchNumber, job->batchNumber);
  // A saved value means that VyxslCheckForPage switched scan-ahead off for a last page, so the box
  // still shows it as on. The saved value is then dropped, because continueCheck sets scan-ahead
  // from the box.
  s->scanAheadTicked = readOr(job, TAG_SCANAHEAD, 0) != 0 || job->savedScanAhead > 0;
  job->savedScanAhead = -1;
  CheckDlgButton(dialog, kScanAhead, s->scanAheadTicked ? BST_CHECKED : BST_UNCHECKED);
  enable(dialog, kScanAhead, scanAheadSwitchable(s));
  if (s->pageNumber == 1 || s->pageNumber == firstOfStack(s))
    SetDlgItemTextA(dialog, kContinue, loadString(2005, 80).c_str());
  ShowWindow(item(dialog, kHelp), job->helpFile && *job->helpFile ? SW_SHOW : SW_HIDE);
  s->polling = job->startPoll > 0;
  s->period = job->startPoll > 0 ? job->startPoll * 100 : 1000;
  // The waiting time is rounded up to whole timer periods. With startPoll 5 the period is 500 ms,
  // and autoDone 12 means 1200 ms, which gives 3 ticks. Without polling the period is 1000 ms. An
  // autoDone of 0 or less gives 0 ticks, which switches the countdown off.
  s->autoDoneTicks = job->autoDone > 0 ? (job->autoDone * 100 + s->period - 1) / s->period : 0;
  s->countdown = s->autoDoneTicks;
  SetTimer(dialog, kTimer, static_cast<UINT>(s->period), nullptr);
  layout(dialog, s);
  showRates(dialog, s);
  return TRUE;
}

void pageCountError(HWND dialog, int message) {
  MessageBoxA(dialog, loadString(message, 256).c_str(), loadString(2001, 40).c_str(), MB_OK | MB_ICONERROR);
  SetFocus(item(dialog, kPages));
}

// The number box as a signed number; false when it holds no number.
bool readCount(HWND dialog, int32_t* count) {
  char text[32] = {};
  GetDlgItemTextA(dialog, kPages, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t value = 0;
  // Held at INT32_MAX so that a long row of digits cannot overflow; the result still fails the
  // caller's limit of 9999.
  for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
  while (*p == ' ') ++p;
  if (*p) return false;
  *count = static_cast<int32_t>(negative ? -value : value);
  return true;
}

// The dialog's paper checks ask the scanner itself (ask-first 0): the user
// is waiting for its answer, so the early "no page" of feeder bit 18 does
// not apply.
// Asks for paper until `wanted` holds; false when the check failed (the
// dialog then ends) or the user chose to change the settings.
enum class Paper { Empty, Loaded };
bool waitForPaper(HWND dialog, VyxslSheetState* s, Paper wanted, int message) {
  for (;;) {
    const int32_t r = VyxslCheckForPage(s->job, 0);
    if (r < 0) {
      failDriver(dialog, s->job, r);
      return false;
    }
    // An answer of 0, from a scanner without a paper sensor, counts as not loaded. Waiting for
    // Empty then succeeds at once, but waiting for Loaded never would, so continueCheck waits for
    // it only with paperDetection set.
    const bool loaded = (r & kPagePresent) != 0;
    if (loaded == (wanted == Paper::Loaded)) return true;
    if (MessageBoxA(dialog, loadString(message, 256).c_str(), loadString(2006, 40).c_str(),
                    MB_OKCANCEL | MB_ICONERROR) != IDOK) {
      // The dialog stays open with its options visible, so that the user can pick another paper
      // source.
      openOptions(dialog, s);
      SetFocus(item(dialog, kSource));
      return false;
    }
  }
}

// Checks the entries, gives the settings to the driver and then looks for paper. The settings go
// first because VyxslCheckForPage reads the scan type and the page count. A false result leaves
// the dialog open, unless failDriver has ended it.
bool continueCheck(HWND dialog, VyxslSheetState* s) {
  VyxslJob* job = s->job;
  if (s->allSheets) {
    job->pagesLeft = -1;
    setLong(job, TAG_SCANAHEADMAXPAGES, 0);
  } else {
    int32_t count = 0;
    if (!readCount(dialog, &count)) {
      pageCountError(dialog, 1019);
      return false;
    }
    if (count < 1 || count > 9999) {
      pageCountError(dialog, 1020);
      return false;
    }
    // Front-back scanning yields two pages for each sheet, so an odd count cannot come out even.
    if (count % 2 && s->scanType == kScanFrontBack) {
      pageCountError(dialog, 1026);
      return false;
    }
    job->pagesLeft = count;
    setLong(job, TAG_SCANAHEADMAXPAGES, count > 1 ? count : 0);
  }
  setLong(job, TAG_SCANAHEAD, IsDlgButtonChecked(dialog, kScanAhead) == BST_CHECKED ? 1 : 0);
  setLong(job, TAG_SCANTYPE, s->scanType);
  s->batchValue = batchValue(dialog);
  setLong(job, TAG_DETECTJOBSEP, s->batchValue);
  // When the feeder is not to be used it must be empty, except when the driver lists the flatbed
  // as a scan type of its own and that type is selected.
  if (!s->feederInUse && !(s->scanType == kScanFlatbed && s->flatbedChoice)) {
    if (!waitForPaper(dialog, s, Paper::Empty, 1021)) return false;
  } else if (s->feederInUse && s->paperDetection) {
    if (!waitForPaper(dialog, s, Paper::Loaded, 1023)) return false;
  } else if (const int32_t r = VyxslCheckForPage(job, 0); r < 0) {
    // No particular paper state is required in the remaining cases; the check is made for its
    // driver error and its effects on the job.
    failDriver(dialog, job, r);
    return false;
  }
  if (job->status < 0) return false;
  job->feederInUse = s->feederInUse;
  // Fronts go on at nextFront. A change to the backs turns page 4 into -3, while a page number
  // that is already 0 or below stays, so a half-scanned stack of backs continues where it was.
  if (s->frontSide)
    s->pageNumber = s->nextFront;
  else if (s->pageNumber > 0)
    s->pageNumber = 1 - s->pageNumber;
  // The job gets its new page number only here, after the checks have passed; a stopped dialog
  // leaves it as it was.
  job->pageNumber = s->pageNumber;
  return true;
}

void onSource(HWND dialog, VyxslSheetState* s) {
  const std::string text = selectedText(item(dialog, kSource));
  const PaperSource* found = nullptr;
  for (const PaperSource& source : kPaperSources)
    if (loadString(source.text, 64) == text) {
      found = &source;
      break;
    }
  s->scanType = found ? found->scanType : 0;
  // Set at once, before fillBatchList asks the driver for its separator choices. The stop button
  // puts the earlier type back.
  setLong(s->job, TAG_SCANTYPE, s->scanType);
  // Read before the list is refilled, which clears the selection. It is stored under the old
  // source, so feederInUse must change only afterwards.
  const int32_t batchIndex = static_cast<int32_t>(SendMessageA(item(dialog, kBatch), CB_GETCURSEL, 0, 0));
  if (!found || found->feeder) {
    (s->feederInUse ? s->batchIndexFeeder : s->batchIndexFlatbed) = batchIndex;
    s->feederInUse = 1;
    fillBatchList(dialog, s);
    if (s->paperDetection) s->allSheets = 1;
  } else {
    (s->feederInUse ? s->batchIndexFeeder : s->batchIndexFlatbed) = batchIndex;
    s->feederInUse = 0;
    fillBatchList(dialog, s);
    s->allSheets = 0;
  }
  enablePages(dialog, s);
  enable(dialog, kAllSheets, s->frontSide && s->paperDetection && s->feederInUse);
  // The number of backs depends on the source: the flatbed takes one at a time, the feeder the
  // rest of the stack.
  if (!s->frontSide) backCount(dialog, s);
  checkCountChoice(dialog, s);
  updateSides(dialog, s);
}

void showAbout(HWND dialog) {
  const Runtime* rt = runtime();
  char line[128];
  std::string text;
  // A version that cannot be read leaves its line empty, while the line breaks are added either
  // way and the other lines keep their places.
  if (rt->versionText(ownModule(), -128, line, sizeof line) >= 0) text += line;
  text += "\n";
  if (HMODULE dispatch = GetModuleHandleA("rtdispatch"))
    if (rt->versionText(dispatch, -128, line, sizeof line) >= 0) text += line;
  text += "\n";
  if (rt->versionText(ownModule(), -130, line, sizeof line) >= 0) text += line;
  MessageBoxA(dialog, text.c_str(), localised("About").c_str(), MB_OK | MB_ICONINFORMATION);
}

void onTimer(HWND dialog, VyxslSheetState* s) {
  showOverallRate(dialog, s);
  // A command may be showing a message box, which keeps timer messages coming. Polling and
  // countdown pause meanwhile, so the dialog does not continue or stop underneath it; the rate
  // above is still refreshed.
  if (s->busy) return;
  if (s->polling && !s->pollInProgress) {
    // Marks the check as running, so that a timer message arriving during the driver call does not
    // start a second one.
    s->pollInProgress = 1;
    const int32_t r = VyxslCheckForPage(s->job, 0);
    s->pollInProgress = 0;
    if (r < 0) {
      failDriver(dialog, s->job, r);
      return;
    }
    if (r & kPagePresent) {
      // Paper found on two ticks in a row: continue with the feeder.
      if (++s->pollHits >= 2) {
        s->pollHits = 0;
        s->feederInUse = 1;
        s->allSheets = 1;
        // Paper in the feeder rules out types such as the flatbed, so front-only takes their
        // place; 0 and the two feeder types are kept.
        if (s->scanType != 0 && s->scanType != kScanFrontOnly && s->scanType != kScanFrontBack)
          s->scanType = kScanFrontOnly;
        // Posted rather than called, so it goes through the same command handling as a press of
        // the button, with its checks and the busy mark.
        PostMessageA(dialog, WM_COMMAND, kContinue, 0);
      }
    } else {
      s->pollHits = 0;
    }
  }
  if (!s->polling) s->pollHits = 0;
  // Stop is posted on the step from 1 to 0 and the countdown then rests at 0, so it is not posted
  // on each later tick. Keys and mouse moves set it back to autoDoneTicks through the hook.
  if (s->autoDoneTicks > 0 && s->countdown > 0 && --s->countdown == 0) PostMessageA(dialog, WM_COMMAND, kStop, 0);
}

void onCommand(HWND dialog, VyxslSheetState* s, int id, int code) {
  VyxslJob* job = s->job;
  switch (id) {
    case IDOK:
    case kContinue:
      // Disabled while the checks run, since they can show messages and wait for paper; it is
      // enabled again only if the dialog goes on.
      enable(dialog, kContinue, false);
      if (continueCheck(dialog, s))
        EndDialog(dialog, 1);
      else
        enable(dialog, kContinue, true);
      break;
    case IDCANCEL:
    case kStop:
    case kStopAlt:
      // onSource may already have changed the driver's scan type, so a stop restores the one found
      // when the dialog function was called.
      setLong(job, TAG_SCANTYPE, s->startScanType);
      EndDialog(dialog, 2);
      break;
    case kFront:
      s->frontSide = 1;
      if (s->paperDetection) {
        s->allSheets = 1;
        enable(dialog, kAllSheets, s->feederInUse != 0);
      }
      CheckRadioButton(dialog, kFront, kBack, kFront);
      enablePages(dialog, s);
      checkCountChoice(dialog, s);
      break;
    case kBack:
      s->frontSide = 0;
      // Backs are counted against the fronts already scanned, so "all sheets" is not offered for
      // them and backCount supplies the number.
      s->allSheets = 0;
      CheckRadioButton(dialog, kFront, kBack, kBack);
      enable(dialog, kAllSheets, false);
      enable(dialog, kPages, false);
      CheckRadioButton(dialog, kAllSheets, kCount, kCount);
      backCount(dialog, s);
      break;
    case kSource:
      // The list sends other notifications under the same id; only a new choice by the user
      // matters here.
      if (code == CBN_SELCHANGE) onSource(dialog, s);
      break;
    case kAllSheets:
      s->allSheets = 1;
      CheckRadioButton(dialog, kAllSheets, kCount, kAllSheets);
      enable(dialog, kPages, false);
      break;
    case kCount:
      s->allSheets = 0;
      CheckRadioButton(dialog, kAllSheets, kCount, kCount);
      enable(dialog, kAllSheets, s->frontSide && s->paperDetection && s->feederInUse);
      enablePages(dialog, s);
      // Selects the old number so that typing replaces it.
      SendMessageA(item(dialog, kPages), EM_SETSEL, 0, -1);
      SetFocus(item(dialog, kPages));
      break;
    case kScanAhead:
      s->scanAheadTicked = IsDlgButtonChecked(dialog, kScanAhead) == BST_CHECKED;
      break;
    case kHelp:
      WinHelpA(job->parent, job->helpFile, HELP_CONTEXT, static_cast<ULONG_PTR>(job->helpContext));
      break;
    case kOptions:
      openOptions(dialog, s);
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace batchscan

// WM_INITDIALOG and WM_DESTROY are handled before the record is looked up: the first one stores
// it, and the second must take down the timer and the hook even without it.
VYX_EXPORT INT_PTR VyxslSheetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  namespace bs = batchscan;
  if (message == WM_INITDIALOG) {
    if (bs::t_hookUsers++ == 0) bs::t_inputHook = SetWindowsHookExA(WH_GETMESSAGE, bs::inputHook, nullptr, 0);
    return bs::initSheetDialog(dialog, reinterpret_cast<VyxslSheetState*>(lParam));
  }
  if (message == WM_DESTROY) {
    KillTimer(dialog, bs::kTimer);
    if (bs::t_hookUsers > 0 && --bs::t_hookUsers == 0) {
      if (bs::t_inputHook) UnhookWindowsHookEx(bs::t_inputHook);
      bs::t_inputHook = nullptr;
    }
    return FALSE;
  }
  // Messages that arrive before the record is stored get the default handling.
  VyxslSheetState* s = bs::recordOf(dialog);
  if (!s) return FALSE;
  switch (message) {
    case WM_TIMER:
      if (wParam == bs::kTimer) bs::onTimer(dialog, s);
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == bs::kAbout || wParam == bs::kAbout) {
        bs::showAbout(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND: {
      // Commands can nest, for instance while a message box is open. Restoring the earlier value
      // instead of 0 keeps the outer command marked as busy when the inner one returns.
      const int previous = s->busy;
      s->busy = 1;
      bs::onCommand(dialog, s, LOWORD(wParam), HIWORD(wParam));
      s->busy = previous;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Answers 1 to scan, 2 to stop, or a negative error, as VyxslPagePrepare expects. It copies the
// job's numbers into a record for the dialog, works out the starting choices, and can answer 1
// without showing anything when paper is ready.
VYX_EXPORT int32_t VyxslSheetDlg(VyxslJob* job) {
  namespace bs = batchscan;
  if (!job) return -2;
  if (!job->parent) return -8;
  const bs::Runtime* rt = bs::runtime();
  if (!rt) return -1;
  auto* s = static_cast<VyxslSheetState*>(rt->alloc(sizeof(VyxslSheetState), 1));
  if (!s) {
    job->status = -3;
    job->driverError = VYX_ERR_NOMEMORY;
    return -3;
  }
  // For the early returns below, so that each of them releases the record.
  auto finish = [&](int32_t result) {
    rt->release(s);
    return result;
  };
  s->job = job;
  s->driver = job->driver;
  s->pageNumber = job->pageNumber;
  s->nextFront = job->nextFront;
  s->stopNumber = job->stopNumber;
  s->frontNumber = job->frontNumber;
  s->mode = job->mode;
  if (bs::getLong(job, TAG_SCANTYPE, &s->scanType) < 0) s->scanType = 0;
  // Taken before the source selection below can change the driver's scan type, as this is the
  // value a stop restores.
  s->startScanType = s->scanType;
  s->wasFrontBack = s->scanType == bs::kScanFrontBack;
  uint16_t count = 0;
  if (bs::choiceCount(job, TAG_SCANTYPE, &count) >= 0) {
    for (int i = count - 1; i >= 0; --i) {
      int32_t value = 0;
      if (bs::choiceLong(job, TAG_SCANTYPE, static_cast<uint16_t>(i), &value) < 0) continue;
      if (value == bs::kScanFrontBack) s->frontBackOffered = 1;
      if (value == bs::kScanFrontOnly) s->frontOnlyOffered = 1;
      if (value == bs::kScanFlatbed) s->flatbedOffered = 1;
    }
  }
  int32_t feeder = 0;
  if (const int32_t r = bs::getLong(job, TAG_FEEDER, &feeder); r < 0) {
    job->status = -3;
    job->driverError = r;
    return finish(-3);
  }
  s->paperDetection = (feeder & bs::kFeederPaperSensor) ? 1 : 0;
  // A scan type that names its source settles the question. For other types the feeder bits and
  // the source used last decide, and the driver is set to match where it offers the type.
  if (s->scanType >= bs::kScanFrontOnly && s->scanType <= 6) {
    s->feederInUse = 1;
  } else if (s->scanType == bs::kScanTransparency || s->scanType == bs::kScanFlatbed) {
    s->feederInUse = 0;
  } else {
    const int32_t bits = bs::readOr(job, TAG_FEEDER, 0);
    if ((bits & bs::kFeederHasFeeder) && job->feederInUse) {
      if (s->frontOnlyOffered) {
        bs::setLong(job, TAG_SCANTYPE, bs::kScanFrontOnly);
        s->scanType = bs::kScanFrontOnly;
      }
      s->feederInUse = 1;
    } else if (bits & bs::kFeederHasFeeder) {
      if (s->flatbedOffered) {
        bs::setLong(job, TAG_SCANTYPE, bs::kScanFlatbed);
        s->scanType = bs::kScanFlatbed;
      }
      s->feederInUse = 0;
    } else {
      // No feeder is reported, so the job's own choice is corrected as well.
      job->feederInUse = 0;
      s->feederInUse = 0;
    }
  }
  const int32_t first = 1 - s->stopNumber;
  // True when the backs are next and fronts of this stack exist. With stopNumber 0, nextFront 4
  // and page -3 there are 3 backs to scan.
  if (s->pageNumber <= 0 && s->nextFront != first) {
    s->frontSide = 0;
    s->allSheets = 0;
    s->pageCount = s->feederInUse ? s->stopNumber - s->pageNumber : 1;
  } else {
    s->frontSide = 1;
    if (s->feederInUse && s->paperDetection) {
      // A count left in the job is offered again; otherwise the paper sensor can find the end of
      // the stack, and "all sheets" is the default.
      s->allSheets = job->pagesLeft > 0 ? 0 : 1;
      s->pageCount = job->pagesLeft > 0 ? job->pagesLeft : 1;
    } else {
      s->allSheets = 0;
      s->pageCount = job->pagesLeft > 0 && s->feederInUse ? job->pagesLeft : 1;
    }
  }
  // Paper already loaded for a new stack: continue without asking.
  if (s->feederInUse && s->paperDetection && job->pagePresent && job->pagesLeft == -1 &&
      job->pageNumber == first && bs::autoStartAllowed(job)) {
    // pagePresent dates from an earlier check, so the scanner is asked again; if the paper has
    // gone, the dialog is shown after all.
    const int32_t r = VyxslCheckForPage(job, 0);
    if (r < 0) {
      job->status = -3;
      job->driverError = r;
    }
    if (r < 0 || (r & bs::kPagePresent)) {
      if (job->status < 0) return finish(job->status);
      job->pagesLeft = job->pageNumber < 0 ? job->stopNumber - job->pageNumber : -1;
      return finish(1);
    }
  }
  if (job->status < 0) return finish(job->status);
  const uint32_t now = GetTickCount();
  // Measured from the last closing of the dialog, so the time the user spent in it does not lower
  // the rate of the last stack.
  job->lastStackTime = now - job->dialogClosedTime;
  s->batchStartTime = job->batchStartTime;
  s->lastStackTime = job->lastStackTime;
  s->pagesSinceDialog = job->pagesSinceDialog;
  s->pagesTotal = job->pagesTotal;
  const intptr_t result = rt->dialogBox(bs::ownModule(), "VYXSLSHEETDLG", bs::handleValue(job->parent),
                                        reinterpret_cast<intptr_t>(&VyxslSheetDlgProc), reinterpret_cast<intptr_t>(s));
  rt->release(s);
  // Starts the clock and the page count of the next stack.
  job->dialogClosedTime = GetTickCount();
  job->pagesSinceDialog = 0;
  return static_cast<int32_t>(result);
}
