// Common dialogs' shared state (answer queues, transcript, the extended
// error of the calling thread) and the colour dialog, which shows no window.
#include <cstring>
#include <deque>
#include <mutex>

#include "commdlg_internal.h"
#include "win32/format.h"

namespace win32::ui {

namespace {

// Process-wide state behind one mutex: answers are queued at the back and taken from the front,
// and finished dialogs are added to the transcript. chooseColor takes the next colour answer in
// place of a window, writes it into the caller's structure and leaves a record whether it
// succeeded or not.
struct State {
  std::mutex m;
  std::deque<FileDialogAnswer> files;
  std::deque<ColorDialogAnswer> colors;
  std::vector<CommonDialogRecord> transcript;
};

State& state() {
  static State s;
  return s;
}

// One per thread, so a dialog on one thread does not disturb the error another thread reads
// through CommDlgExtendedError.
thread_local DWORD t_error = 0;

constexpr int kCustomColors = 16;

}  // namespace

void setCommonDialogError(DWORD error) { t_error = error; }

void addCommonDialogRecord(const CommonDialogRecord& record) {
  std::lock_guard<std::mutex> g(state().m);
  state().transcript.push_back(record);
}

bool takeFileDialogAnswer(FileDialogAnswer& answer) {
  std::lock_guard<std::mutex> g(state().m);
  if (state().files.empty()) return false;
  answer = state().files.front();
  state().files.pop_front();
  return true;
}

size_t pendingFileDialogAnswers() {
  std::lock_guard<std::mutex> g(state().m);
  return state().files.size();
}

void queueFileDialogAnswer(const FileDialogAnswer& answer) {
  std::lock_guard<std::mutex> g(state().m);
  state().files.push_back(answer);
}

void queueColorDialogAnswer(const ColorDialogAnswer& answer) {
  std::lock_guard<std::mutex> g(state().m);
  state().colors.push_back(answer);
}

// Returns a copy made under the lock, so the caller can walk it while dialogs go on adding
// records.
std::vector<CommonDialogRecord> commonDialogTranscript() {
  std::lock_guard<std::mutex> g(state().m);
  return state().transcript;
}

void resetCommonDialogs() {
  std::lock_guard<std::mutex> g(state().m);
  state().files.clear();
  state().colors.clear();
  state().transcript.clear();
}

namespace {

BOOL chooseColor(LPCHOOSECOLORA cc) {
  CommonDialogRecord rec;
  rec.kind = "color";
  DWORD error = 0;
  // The null test comes first because the others read through cc. A call that fails here takes no
  // answer, so the queue stays in step with the calls that get through.
  if (!cc || cc->lStructSize != sizeof(CHOOSECOLORA))
    error = CDERR_STRUCTSIZE;
  else if (!cc->lpCustColors)
    error = CDERR_INITIALIZATION;
  else if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook)
    error = CDERR_NOHOOK;
  if (error) {
    t_error = error;
    rec.error = error;
    addCommonDialogRecord(rec);
    return FALSE;
  }
  rec.owner = cc->hwndOwner;
  rec.flags = cc->Flags;
  rec.title = "Color";
  rec.color = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
  // Copied before the answer is applied, so the record shows the custom colours the caller passed
  // in.
  rec.custom.assign(cc->lpCustColors, cc->lpCustColors + kCustomColors);

  ColorDialogAnswer a;
  bool answered = false;
  {
    std::lock_guard<std::mutex> g(state().m);
    if (!state().colors.empty()) {
      a = state().colors.front();
      state().colors.pop_front();
      answered = true;
    }
  }
  // A cancelled or unanswered dialog returns FALSE with error 0, which is how a caller tells it
  // from a failure.
  t_error = 0;
  BOOL result = FALSE;
  if (answered && !a.cancel) {
    cc->rgbResult = a.color & 0x00FFFFFFu;
    // Custom colours are defined in the full dialog, which
    // CC_PREVENTFULLOPEN keeps closed.
    if (!(cc->Flags & CC_PREVENTFULLOPEN)) {
      size_t n = std::min<size_t>(a.custom.size(), kCustomColors);
      for (size_t i = 0; i < n; ++i) cc->lpCustColors[i] = a.custom[i] & 0x00FFFFFFu;
    }
    result = TRUE;
    COLORREF c = cc->rgbResult;
    // A COLORREF holds red in its low byte, so the bytes are read from the bottom up: 0x00FF8040
    // becomes #4080ff.
    rec.file = format("#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  rec.result = result;
  addCommonDialogRecord(rec);
  return result;
}

}  // namespace

}  // namespace win32::ui

BOOL ChooseColorA(LPCHOOSECOLORA cc) { return win32::ui::chooseColor(cc); }
DWORD CommDlgExtendedError() { return win32::ui::t_error; }
