// The default error function: the error dialog "VYXSLERRORDLG", which turns
// the job's status into a message with Retry or Rescan, Ignore and Cancel.
#include <cstring>
#include <string>

#include "batchscan/batchscan.h"
#include "runtime.h"
#include "win32/ui/all.h"

namespace batchscan {
namespace {

// Turns a job's status into a modal dialog and the user's button into an answer code.
// VyxslErrorDlg passes the job to the dialog as its init parameter; on WM_INITDIALOG the status is
// taken and cleared, and it picks the message and buttons. Later commands close the dialog with 4,
// 5 or IDCANCEL, and VyxslErrorDlg replaces IDCANCEL with the status it read before opening.
constexpr int kRetryRescan = 202;
constexpr int kIgnore = 203;
constexpr int kCancel = 204;
constexpr int kMessage = 205;
constexpr int kAnswerRetry = 4;
constexpr int kAnswerContinue = 5;

// Bits, so a row can combine them: Rescan with Ignore is 2 | 4 = 6.
enum Buttons { kNone = 0, kWithRetry = 1, kWithRescan = 2, kWithIgnore = 4 };

struct ErrorRow {
  int status;
  int message;
  int buttons;
};

// Status, message and the buttons offered besides Cancel.
const ErrorRow kErrorRows[] = {
    {-11, 1025, kWithIgnore},  {-10, 1024, kWithIgnore}, {-9, 1018, kNone},
    {-8, 1017, kNone},         {-6, 1016, kWithRetry},   {-5, 1015, kWithRescan | kWithIgnore},
    {-4, 1014, kWithRescan | kWithIgnore},               {-2, 1012, kNone},
    {-1, 1011, kWithRetry},
};

// The cancel code counts either as the whole value or in the upper 16 bits, read there as a signed
// number.
bool isCancel(int32_t code) {
  return code == VYX_ERR_CANCEL || static_cast<int16_t>(static_cast<uint32_t>(code) >> 16) == VYX_ERR_CANCEL;
}

// Copies a text into the job's 256-byte buffer and answers it.
const char* intoBuffer(VyxslJob* job, const std::string& text) {
  // Keeps at most 255 bytes, leaving room for the terminator.
  const size_t n = std::min(text.size(), sizeof job->textBuffer - 1);
  std::memcpy(job->textBuffer, text.data(), n);
  job->textBuffer[n] = '\0';
  return job->textBuffer;
}

void setButton(HWND dialog, int id, bool shown, int text, VyxslJob* job) {
  HWND button = GetDlgItem(dialog, id);
  if (!shown) {
    ShowWindow(button, SW_HIDE);
    return;
  }
  // Each label overwrites the previous one in the job's text buffer.
  SetWindowTextA(button, intoBuffer(job, loadString(text, sizeof job->textBuffer)));
}

INT_PTR initErrorDialog(HWND dialog, VyxslJob* job) {
  if (const Runtime* rt = runtime()) rt->localiseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)));
  const int32_t status = job->status;
  job->status = 0;
  // These statuses need no question: the dialog ends at once with the continue answer.
  if (status == -7 || status == 0 || status == 2) {
    EndDialog(dialog, kAnswerContinue);
    return TRUE;
  }
  // A status without a row in the table keeps this Retry button and message 1022.
  int buttons = kWithRetry;
  std::string text;
  if (status == -3) {
    text = loadString(1013, 256);
    // After a cancel in the driver only the Cancel button remains; other driver errors can be
    // ignored.
    buttons = isCancel(job->driverError) ? kNone : kWithIgnore;
    if (job->driverError < 0) {
      char error[320] = {};
      if (const Runtime* rt = runtime()) rt->errorText(0, job->driver, job->driverError, error, sizeof error);
      text += "\n";
      text += error;
    }
    if (text.size() > 319) text.resize(319);
  } else {
    int message = 1022;
    for (const ErrorRow& row : kErrorRows)
      if (row.status == status) {
        message = row.message;
        buttons = row.buttons;
      }
    text = loadString(message, 256);
  }
  SetDlgItemTextA(dialog, kMessage, text.c_str());
  // Retry and Rescan share one button. Status -5 gives 6, so it shows with label 2009; -6 gives 1,
  // label 2010; -2 gives 0 and hides it.
  setButton(dialog, kRetryRescan, buttons & (kWithRetry | kWithRescan), buttons & kWithRescan ? 2009 : 2010, job);
  setButton(dialog, kIgnore, buttons & kWithIgnore, 2008, job);
  setButton(dialog, kCancel, true, 2007, job);
  SetWindowTextA(dialog, job->title ? job->title : "");
  return TRUE;
}

}  // namespace
}  // namespace batchscan

VYX_EXPORT INT_PTR VyxslErrorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return batchscan::initErrorDialog(dialog, reinterpret_cast<VyxslJob*>(lParam));
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case batchscan::kRetryRescan:
    case IDRETRY:
      EndDialog(dialog, batchscan::kAnswerRetry);
      return TRUE;
    case batchscan::kIgnore:
    case IDOK:
    case IDIGNORE:
      EndDialog(dialog, batchscan::kAnswerContinue);
      return TRUE;
    case batchscan::kCancel:
    case IDCANCEL:
      // IDCANCEL is 2, so it can't be confused with answers 4 and 5.
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

VYX_EXPORT int32_t VyxslErrorDlg(VyxslJob* job) {
  if (!job) return -2;
  // Must be read before the dialog runs, since its initialisation sets job->status to 0.
  const int32_t status = job->status;
  const batchscan::Runtime* rt = batchscan::runtime();
  if (!rt) return -1;
  const intptr_t result =
      rt->dialogBox(batchscan::ownModule(), "VYXSLERRORDLG", static_cast<intptr_t>(reinterpret_cast<uintptr_t>(job->parent)),
                    reinterpret_cast<intptr_t>(&VyxslErrorDlgProc), reinterpret_cast<intptr_t>(job));
  // Cancelling status -5 returns -5, a negative code that ends the call in progress.
  if (result == IDCANCEL) return status;
  return static_cast<int32_t>(result);
}
