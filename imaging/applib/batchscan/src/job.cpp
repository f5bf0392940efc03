// The job record, its options, the driver conversation and the page flow.
#include <cstring>

#include "batchscan/batchscan.h"
#include "driver.h"
#include "qorb/tagnames.h"
#include "win32/memory.h"
#include "win32/time.h"
#include "win32/ui/user.h"

namespace batchscan {

namespace {

// Common path to the driver for the helpers below. A job without a driver or entry point gets
// VYX_ERR_PARAM here, so the callers can ask without testing for a driver first.
int32_t send(const VyxslJob* job, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (!job->driver || !job->driver->entry) return VYX_ERR_PARAM;
  return job->driver->entry(job->driver->value, message, lParam1, lParam2);
}

}  // namespace

// The driver writes into a local cell that is copied only on success, so after a failure *value
// keeps what it held. VyxslPagePrepare relies on this when it passes a job field directly.
int32_t getLong(const VyxslJob* job, uint16_t tag, int32_t* value) {
  int32_t cell = 0;
  const int32_t r = send(job, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&cell));
  if (r >= 0) *value = cell;
  return r;
}

int32_t setLong(const VyxslJob* job, uint16_t tag, int32_t value) {
  return send(job, VYX_TAG_SET_LONG, VyxTagParam(tag), value);
}

int32_t choiceCount(const VyxslJob* job, uint16_t tag, uint16_t* count) {
  uint16_t cell = 0;
  const int32_t r = send(job, VYX_CHOICE_GET_COUNT, VyxTagParam(tag), reinterpret_cast<intptr_t>(&cell));
  if (r >= 0) *count = cell;
  return r;
}

int32_t choiceLong(const VyxslJob* job, uint16_t tag, uint16_t index, int32_t* value) {
  int32_t cell = 0;
  const int32_t r = send(job, VYX_CHOICE_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&cell));
  if (r >= 0) *value = cell;
  return r;
}

int32_t driverString(const VyxslJob* job, int32_t code, char* buffer) {
  return send(job, VYX_DRV_GET_STRING, code, reinterpret_cast<intptr_t>(buffer));
}

// Folds a failed read into the fallback, for settings where failure need not stop the job. Callers
// that must tell the two apart use getLong.
int32_t readOr(const VyxslJob* job, uint16_t tag, int32_t fallback) {
  int32_t value = fallback;
  if (getLong(job, tag, &value) < 0) return fallback;
  return value;
}

// Compares the low byte of autoStart, as a number, with a level built from the scanner's
// abilities: 1, plus 2 when front-back scanning is offered, plus 4 when the kFeederNoFlatbedSwitch
// bit is set. With front-back offered and that bit clear the level is 3, so autoStart 2 is refused
// and 3 or 4 passes. An autoStart of 0 is refused at every level.
bool autoStartAllowed(VyxslJob* job) {
  bool frontBack = false;
  uint16_t count = 0;
  if (choiceCount(job, TAG_SCANTYPE, &count) >= 0) {
    // The index is a signed int so that a count of 0 starts at -1 and the loop body never runs.
    for (int i = count - 1; i >= 0 && !frontBack; --i) {
      int32_t value = 0;
      if (choiceLong(job, TAG_SCANTYPE, static_cast<uint16_t>(i), &value) >= 0 && value == kScanFrontBack)
        frontBack = true;
    }
  }
  const int32_t feeder = readOr(job, TAG_FEEDER, 0);
  const unsigned level = 1u + (frontBack ? 2u : 0u) + ((feeder & kFeederNoFlatbedSwitch) ? 4u : 0u);
  return (static_cast<uint32_t>(job->autoStart) & 0xFFu) >= level;
}

namespace {

// The copy belongs to the job and comes from LocalAlloc, to match the LocalFree in freeText. Null
// comes back both for a null text and for a failed allocation, so VyxslTagSet tests for a null
// text before calling.
char* copyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void freeText(char*& text) {
  if (text) LocalFree(text);
  text = nullptr;
}

// Hands the job's status to the error function.
int32_t reportError(VyxslJob* job, int32_t status) {
  // The status is stored before the call because the error function receives only the job. Without
  // an error function the status itself is the answer, so a negative status makes the callers give
  // up.
  job->status = status;
  return job->errorFunction ? job->errorFunction(job) : status;
}

// Runs one callback of the page-delete protocol through its steps; `call`
// answers true when the step succeeded.
template <typename Call>
bool deleteSteps(Call call, bool haveA, int32_t firstA, int32_t lastA, bool haveB, int32_t firstB, int32_t lastB) {
  // With two ranges both are begun before either is deleted, so a refused begin leaves the pages
  // of both untouched. Each range whose begin succeeded also gets an end call on the failure
  // paths: if the begin of B fails, only A is ended.
  enum { kBegin = 1, kDelete = 2, kEnd = 3 };
  if (haveA && haveB) {
    if (!call(kBegin, firstA, lastA)) return false;
    if (!call(kBegin, firstB, lastB)) {
      call(kEnd, firstA, lastA);
      return false;
    }
    // The second delete is skipped when the first fails, yet both ranges are ended, since both
    // were begun.
    if (!call(kDelete, firstA, lastA) || !call(kDelete, firstB, lastB)) {
      call(kEnd, firstA, lastA);
      call(kEnd, firstB, lastB);
      return false;
    }
    if (!call(kEnd, firstA, lastA)) {
      call(kEnd, firstB, lastB);
      return false;
    }
    return call(kEnd, firstB, lastB);
  }
  // One range (a range takes part when both its numbers are nonzero). With
  // none there is nothing to delete, and no callback is called.
  if (!haveA && !haveB) return true;
  const int32_t first = haveA ? firstA : firstB, last = haveA ? lastA : lastB;
  if (!call(kBegin, first, last)) return false;
  if (!call(kDelete, first, last)) {
    call(kEnd, first, last);
    return false;
  }
  return call(kEnd, first, last);
}

// A 0 in either number marks a range as absent. The plain callback runs first and the job callback
// only after it succeeded. With neither installed the answer is true, and the callers go on to
// reset their page numbers.
bool deletePages(VyxslJob* job, int32_t firstA, int32_t lastA, int32_t firstB, int32_t lastB) {
  const bool haveA = firstA != 0 && lastA != 0, haveB = firstB != 0 && lastB != 0;
  if (job->deleteCallback) {
    VyxslDeleteProc proc = job->deleteCallback;
    auto call = [proc](int32_t step, int32_t first, int32_t last) { return proc(step, first, last) == 0; };
    if (!deleteSteps(call, haveA, firstA, lastA, haveB, firstB, lastB)) return false;
  }
  if (job->jobDeleteCallback) {
    VyxslJobDeleteProc proc = job->jobDeleteCallback;
    auto call = [proc, job](int32_t step, int32_t first, int32_t last) { return proc(job, step, first, last) == 0; };
    if (!deleteSteps(call, haveA, firstA, lastA, haveB, firstB, lastB)) return false;
  }
  return true;
}

// The paper check, repeated while it fails and the error function asks to
// retry; a negative answer of the error function is answered as it is.
int32_t checkWithRetry(VyxslJob* job, int32_t askFirst) {
  for (;;) {
    const int32_t r = VyxslCheckForPage(job, askFirst);
    if (r >= 0) return r;
    // Kept on the job before reporting, so that the error function can find the driver's own code
    // beside the general status -3.
    job->driverError = r;
    const int32_t answer = reportError(job, -3);
    if (answer < 0) return answer;
  }
}

bool isOption(int32_t option) { return option >= 1 && option <= 33 && option != 18; }

// The 32-bit field of an option, or null for the options of other kinds.
int32_t* longField(VyxslJob* job, int32_t option) {
  switch (option) {
    case VYXSL_STATE: return &job->state;
    case VYXSL_PAGESLEFT: return &job->pagesLeft;
    case VYXSL_FEEDER: return &job->feederInUse;
    case VYXSL_PAGENUMBER: return &job->pageNumber;
    case VYXSL_STOPNUMBER: return &job->stopNumber;
    case VYXSL_NEXTFRONT: return &job->nextFront;
    case VYXSL_DRIVERERROR: return &job->driverError;
    case VYXSL_STATUS: return &job->status;
    case VYXSL_AUTODONE: return &job->autoDone;
    case VYXSL_AUTOSTART: return &job->autoStart;
    case VYXSL_STARTPOLL: return &job->startPoll;
    case VYXSL_FRONTNUMBER: return &job->frontNumber;
    case VYXSL_MODE: return &job->mode;
    case VYXSL_HELPCONTEXT: return &job->helpContext;
    case VYXSL_BACKSIDES: return &job->backSides;
    case VYXSL_PAGEPRESENTFLATBED: return &job->pagePresentFlatbed;
    case VYXSL_SCANNING: return &job->scanningStarted;
    case VYXSL_SAVEDSCANAHEAD: return &job->savedScanAhead;
    case VYXSL_BATCHNUMBER: return &job->batchNumber;
    case VYXSL_PAGEPRESENT: return &job->pagePresent;
    case VYXSL_NUMBERING: return &job->numberingOptions;
    case VYXSL_FLATBEDSWITCH: return &job->flatbedSwitchOptions;
    case VYXSL_APPVALUE: return &job->applicationValue;
    case VYXSL_SEPARATORS: return &job->separatorHandling;
    default: return nullptr;
  }
}

}  // namespace
}  // namespace batchscan


// The memory must come zeroed (LPTR), because VyxslSetDefault first frees the title and help file
// pointers it finds in the record.
VYX_EXPORT int32_t VyxslNewJob(VyxslJob** job) {
  if (!job) return -2;
  *job = static_cast<VyxslJob*>(LocalAlloc(LPTR, sizeof(VyxslJob)));
  if (!*job) return -6;
  VyxslSetDefault(*job);
  return 0;
}

// The given parent replaces the focus window that VyxslSetDefault stored, even when it is null,
// and VyxslSheetDlg answers -8 for a job without a parent. The driver is only referenced;
// VyxslFreeJob does not release it.
VYX_EXPORT VyxslJob* VyxslCreateJob(VyxModuleStruct* driver, HWND parent) {
  VyxslJob* job = nullptr;
  if (VyxslNewJob(&job) != 0) return nullptr;
  job->driver = driver;
  job->parent = parent;
  return job;
}

VYX_EXPORT int32_t VyxslFreeJob(VyxslJob* job) {
  if (!job) return 0;
  batchscan::freeText(job->title);
  batchscan::freeText(job->helpFile);
  LocalFree(job);
  return 0;
}

// Works on a new zeroed record as well as on one in use. The texts are freed before the memset,
// which would otherwise lose their pointers. The driver and the delete callbacks are cleared too,
// so they have to be set again afterwards.
VYX_EXPORT int32_t VyxslSetDefault(VyxslJob* job) {
  if (!job) return -2;
  batchscan::freeText(job->title);
  batchscan::freeText(job->helpFile);
  std::memset(static_cast<void*>(job), 0, sizeof *job);
  // -1 means a run without a page count, which VyxslPagePrepare continues for as long as paper is
  // found; 0 makes it ask through the sheet dialog.
  job->pagesLeft = -1;
  job->feederInUse = 1;
  job->pageNumber = 1;
  job->nextFront = 1;
  job->batchNumber = 1;
  job->sheetDialog = VyxslSheetDlg;
  job->errorFunction = VyxslErrorDlg;
  job->parent = GetFocus();
  // -1 means that no scan-ahead setting is waiting to be restored by VyxslCheckForPage.
  job->savedScanAhead = -1;
  job->backSides = 1;
  // -1 means not read yet; VyxslPageFinish then asks the driver itself.
  job->scanTypeSeen = -1;
  job->separatorHandling = 1;
  return 0;
}

// State 1 is the precondition of VyxslPagePrepare, which answers -7 in any other state.
VYX_EXPORT int32_t VyxslStartJob(VyxslJob* job) {
  if (!job) return -2;
  job->state = 1;
  return 0;
}

// One routine with VyxslStartJob: an aborted page leaves the job running.
VYX_EXPORT int32_t VyxslPageAbort(VyxslJob* job) { return VyxslStartJob(job); }

// The value carries a number or a pointer, depending on the option. Texts are copied, while the
// driver, the window and the callbacks are stored as given and must stay valid as long as the job
// uses them.
VYX_EXPORT int32_t VyxslTagSet(VyxslJob* job, int32_t option, intptr_t value) {
  if (!job) return -2;
  switch (option) {
    case VYXSL_STATE:
      if (value != 0 && value != 1 && value != 2) return -2;
      job->state = static_cast<int32_t>(value);
      return 0;
    case VYXSL_TITLE:
    case VYXSL_HELPFILE: {
      char*& field = option == VYXSL_TITLE ? job->title : job->helpFile;
      // The old text goes first, so a null value simply clears the field, and a failed copy leaves
      // it null and reports -6.
      batchscan::freeText(field);
      const char* text = reinterpret_cast<const char*>(value);
      if (!text) return 0;
      field = batchscan::copyText(text);
      return field ? 0 : batchscan::reportError(job, -6);
    }
    case VYXSL_DRIVER: job->driver = reinterpret_cast<VyxModuleStruct*>(value); return 0;
    case VYXSL_SHEETDLG: job->sheetDialog = reinterpret_cast<VyxslSheetProc>(value); return 0;
    case VYXSL_ERRORDLG: job->errorFunction = reinterpret_cast<VyxslErrorProc>(value); return 0;
    case VYXSL_DELETEPROC: job->deleteCallback = reinterpret_cast<VyxslDeleteProc>(value); return 0;
    case VYXSL_JOBDELETEPROC: job->jobDeleteCallback = reinterpret_cast<VyxslJobDeleteProc>(value); return 0;
    case VYXSL_PARENT: job->parent = reinterpret_cast<HWND>(value); return 0;
    default:
      break;
  }
  int32_t* field = batchscan::isOption(option) ? batchscan::longField(job, option) : nullptr;
  if (!field) return batchscan::reportError(job, -9);
  *field = VyxLong(value);
  return 0;
}

// For the two texts, out is a character buffer that must have room for the whole text and its
// terminator, as no size is passed. For the other options it must point to a full intptr_t, even
// where the job's field has only 32 bits.
VYX_EXPORT int32_t VyxslTagGet(VyxslJob* job, int32_t option, void* out) {
  if (!job || !out) return -2;
  auto* cell = static_cast<intptr_t*>(out);
  switch (option) {
    case VYXSL_TITLE:
    case VYXSL_HELPFILE: {
      const char* text = option == VYXSL_TITLE ? job->title : job->helpFile;
      if (!text) text = "";
      std::memcpy(out, text, std::strlen(text) + 1);
      return 0;
    }
    case VYXSL_TEXTBUFFER: *cell = reinterpret_cast<intptr_t>(job->textBuffer); return 0;
    case VYXSL_DRIVER: *cell = reinterpret_cast<intptr_t>(job->driver); return 0;
    case VYXSL_SHEETDLG: *cell = reinterpret_cast<intptr_t>(job->sheetDialog); return 0;
    case VYXSL_ERRORDLG: *cell = reinterpret_cast<intptr_t>(job->errorFunction); return 0;
    case VYXSL_DELETEPROC: *cell = reinterpret_cast<intptr_t>(job->deleteCallback); return 0;
    case VYXSL_JOBDELETEPROC: *cell = reinterpret_cast<intptr_t>(job->jobDeleteCallback); return 0;
    case VYXSL_PARENT: *cell = reinterpret_cast<intptr_t>(job->parent); return 0;
    default:
      break;
  }
  const int32_t* field = batchscan::longField(job, option);
  // The cell is zeroed before the error is reported, so the caller does not read a stale value for
  // an unknown option.
  if (!field) {
    *cell = 0;
    return batchscan::reportError(job, -9);
  }
  *cell = *field;
  return 0;
}

// Answers a negative driver error, 0 when the feeder has no paper sensor, or else the driver's
// stack bits. It is more than a query: it can change the scan type and the scan-ahead setting, and
// it updates the page-present fields that the sheet dialog reads.
VYX_EXPORT int32_t VyxslCheckForPage(VyxslJob* job, int32_t askFirst) {
  if (!job) return -2;
  int32_t feeder = 0;
  if (const int32_t r = batchscan::getLong(job, TAG_FEEDER, &feeder); r < 0) return r;
  const bool noSwitch = (feeder & batchscan::kFeederNoFlatbedSwitch) != 0;
  // Paper loaded while the flatbed is chosen switches to the feeder.
  if ((job->flatbedSwitchOptions & 1) && !job->scanningStarted && !noSwitch &&
      batchscan::readOr(job, TAG_SCANTYPE, 0) == batchscan::kScanFlatbed) {
    int32_t stack = 0;
    if (batchscan::send(job, VYX_DRV_STACK, 1, reinterpret_cast<intptr_t>(&stack)) == 0 && (stack & batchscan::kPagePresent))
      batchscan::setLong(job, TAG_SCANTYPE, batchscan::kScanFrontOnly);
  }
  // Reports no page without asking the scanner. VyxslPagePrepare passes askFirst 1 and can end
  // here, which leads it to the sheet dialog; the dialog's own checks pass 0 and go on.
  if (!(job->autoStart & 4) && noSwitch && askFirst && !job->scanningStarted) return batchscan::kNoPage;
  if (!(feeder & batchscan::kFeederPaperSensor)) {
    job->pagePresent = 0;
    return 0;
  }
  // Scan-ahead goes off for the last page of a counted run (the last sheet
  // of a duplex run, the last back of a stack) and comes back afterwards.
  const int32_t scanType = batchscan::readOr(job, TAG_SCANTYPE, 0);
  int32_t scanAhead = 0;
  if (job->pagesLeft == 1 || (job->pagesLeft == 2 && (scanType == batchscan::kScanFrontBack || scanType == batchscan::kScanBackFront)) ||
      job->pageNumber == job->stopNumber) {
    // Only a nonzero setting is saved. A repeated check finds scan-ahead already 0 and so does not
    // overwrite the saved value.
    if (batchscan::getLong(job, TAG_SCANAHEAD, &scanAhead) >= 0 && scanAhead != 0) {
      job->savedScanAhead = scanAhead;
      batchscan::setLong(job, TAG_SCANAHEAD, 0);
    }
  } else if (batchscan::getLong(job, TAG_SCANAHEAD, &scanAhead) >= 0 && scanAhead == 0 && job->savedScanAhead != -1) {
    batchscan::setLong(job, TAG_SCANAHEAD, job->savedScanAhead);
    job->savedScanAhead = -1;
  }
  int32_t result = 0;
  if (const int32_t r = batchscan::send(job, VYX_DRV_STACK, 1, reinterpret_cast<intptr_t>(&result)); r < 0) return r;
  // An empty answer becomes kNoPage, so that 0 keeps its one meaning of no paper sensor.
  if (result == 0) result = batchscan::kNoPage;
  job->pagePresent = (result & batchscan::kPagePresent) ? 1 : 0;
  job->pagePresentFlatbed = job->pagePresent && noSwitch ? 1 : 0;
  return result;
}

// Decides what happens before the next page: 1 means scan it, 2 means the batch is over, a
// negative value is an error. The rules run in order and the first that applies sets `decided`, so
// the paper check is made only when none of them did.
VYX_EXPORT int32_t VyxslPagePrepare(VyxslJob* job) {
  if (!job) return -2;
  // The clocks start with the first page of a batch; the end branch below clears the flag so that
  // the next batch starts them again.
  if (!job->timingStarted) {
    job->timingStarted = 1;
    job->batchStartTime = job->dialogClosedTime = GetTickCount();
  }
  if (job->state != 1) return -7;
  enum class Next { Scan, Sheet, End };
  Next next = Next::Scan;
  bool decided = false;
  // End rules.
  if ((job->mode == 1 && job->pageNumber == job->frontNumber) ||
      (job->mode == 2 && job->pageNumber == job->stopNumber)) {
    next = Next::End;
    decided = true;
  } else if (job->mode == 3 && job->pageNumber == job->frontNumber) {
    // Mode 3 reaches frontNumber twice. With frontNumber 4 and stopNumber 0, the first time 1 - 0
    // is not 4, so the page number becomes -3 and the dialog asks for the backs. When they are
    // done VyxslPageFinish has set stopNumber to -3 and the page number to 4; now 1 + 3 equals 4
    // and the batch ends.
    if (job->pageNumber == 1 - job->stopNumber) {
      next = Next::End;
    } else {
      job->pageNumber = 1 - job->pageNumber;
      next = Next::Sheet;
    }
    decided = true;
  }
  if (!decided && job->pagesLeft < 0) {
    if (!job->scanningStarted && !batchscan::autoStartAllowed(job)) {
      next = Next::Sheet;
      decided = true;
    } else if (!job->feederInUse) {
      // Without a feeder nothing tells when an uncounted run is over, so the count is set to 0 and
      // the next rule asks the user for each page.
      job->pagesLeft = 0;
    }
  }
  if (!decided && job->pagesLeft == 0) {
    next = Next::Sheet;
    decided = true;
  }
  if (!decided && !job->feederInUse) decided = true;  // scan from the flatbed
  if (!decided) {
    const int32_t r = batchscan::checkWithRetry(job, 1);
    if (r < 0) return r;
    // An r of 0 means that there is no paper sensor, so an uncounted run cannot tell whether
    // sheets remain and has to ask.
    if (job->pagesLeft < 0 && (r == 0 || (!job->scanningStarted && !batchscan::autoStartAllowed(job)))) {
      next = Next::Sheet;
    } else if (!job->scanningStarted && job->pageNumber != 1 - job->stopNumber && batchscan::autoStartAllowed(job)) {
      // A batch starts by itself only on the first page of a stack, number 1 - stopNumber; in the
      // middle of a stack the user confirms first.
      next = Next::Sheet;
    } else if (!(r & batchscan::kNoPage)) {
      next = Next::Scan;
    } else if (job->pagesLeft > 0 && job->pageNumber < 0) {
      // Backs still missing after a turnover: a double feed of the backs.
      const int32_t answer = batchscan::reportError(job, -5);
      // Answer 4 deletes the backs and, if that worked, returns to the first one: with nextFront 4
      // the page number is -3 again. Answer 5 changes nothing. Both lead to the sheet dialog,
      // while other answers go back to the caller.
      if (answer == 4) {
        if (batchscan::deletePages(job, 0, 0, 1 - job->nextFront, job->pageNumber)) {
          job->pagesLeft = 0;
          job->pageNumber = 1 - job->nextFront;
        }
      } else if (answer != 5) {
        return answer;
      }
      next = Next::Sheet;
    } else {
      next = Next::Sheet;
    }
  }
  // Repeats the dialog until it answers 1 (scan) or 2 (stop), or until the error function gives a
  // negative answer. A missing dialog function counts as error -2.
  while (next == Next::Sheet) {
    const int32_t r = job->sheetDialog ? job->sheetDialog(job) : -2;
    if (r == 1) {
      next = Next::Scan;
    } else if (r == 2) {
      // A stop by the user also leaves state 1, so VyxslStartJob is needed before another page; an
      // end by page number keeps the state.
      job->state = 0;
      next = Next::End;
    } else {
      const int32_t answer = batchscan::reportError(job, r);
      if (answer < 0) return answer;
    }
  }
  if (next == Next::End) {
    job->pagesLeft = -1;
    job->scanningStarted = 0;
    job->timingStarted = 0;
    return 2;
  }
  job->scanningStarted = 1;
  // The driver may scan ahead no further than the counted pages: 10 pages left gives 10, while 1
  // page or an uncounted run gives 0.
  batchscan::setLong(job, TAG_SCANAHEADMAXPAGES, job->pagesLeft > 1 ? job->pagesLeft : 0);
  // Remembered for VyxslPageFinish, which numbers the page by the type it was prepared with.
  batchscan::getLong(job, TAG_SCANTYPE, &job->scanTypeSeen);
  return 1;
}

// Passes the status through unchanged and only notes a batch separator, so that VyxslPageFinish
// does not give the separator a page number.
VYX_EXPORT int32_t VyxslPageCheck(VyxslJob* job, int32_t status) {
  if (job && status == VYX_ERR_BATCHSEP) job->separatorSeen = 1;
  return status;
}

// Moves the numbers on after a page. Fronts count up from 1 and backs are negative: after fronts 1
// to 3 a turned stack gives -3, -2, -1. nextFront keeps the next front number meanwhile, and
// stopNumber is the value the page number reaches when the backs are done.
VYX_EXPORT int32_t VyxslPageFinish(VyxslJob* job) {
  if (!job) return -2;
  ++job->pagesTotal;
  ++job->pagesSinceDialog;
  job->state = 1;
  bool restarted = false;
  int32_t separator = 0, detected = 0;
  if (batchscan::getLong(job, TAG_DETECTJOBSEP, &separator) >= 0 &&
      batchscan::getLong(job, TAG_JOBSEPDETECTED, &detected) >= 0 && job->separatorHandling && detected) {
    const int32_t kind = separator & 0xFFFF;
    if (kind >= 1 && kind <= 6) {
      ++job->batchNumber;
      // Bit 1 of the numbering options keeps the page numbers running across batches; otherwise
      // they go back to the values of a new job.
      if (!(job->numberingOptions & 1)) {
        job->pageNumber = 1;
        job->stopNumber = 0;
        job->nextFront = 1;
        restarted = true;
      }
      // A count of 0 makes the next VyxslPagePrepare open the sheet dialog.
      if (kind == 3 || kind == 4 || kind == 6) job->pagesLeft = 0;
      // Cleared in the driver so that the same separator is not counted again after the next page.
      batchscan::setLong(job, TAG_JOBSEPDETECTED, 0);
      if (restarted && kind != 2) {
        job->separatorSeen = 0;
        return 0;
      }
    } else {
      batchscan::setLong(job, TAG_JOBSEPDETECTED, 0);
    }
  }
  if (job->separatorSeen) {
    job->separatorSeen = 0;
    return 0;
  }
  if (job->scanTypeSeen == -1) batchscan::getLong(job, TAG_SCANTYPE, &job->scanTypeSeen);
  if (!restarted) {
    int32_t fresh = 0;
    if (batchscan::getLong(job, TAG_SCANTYPE, &fresh) >= 0 &&
        (job->scanTypeSeen == batchscan::kScanFrontBack || job->scanTypeSeen == batchscan::kScanBackFront) && job->backSides) {
      // The scanner turns the sheet itself: n, -n, n + 1, ...
      if (job->pageNumber > 0) {
        job->pageNumber = -job->pageNumber;
      } else {
        // After back -1, n is 1 and the next front is 2. A stopNumber in use moves along to -1, so
        // that 1 - stopNumber still names the next front.
        const int32_t n = -job->pageNumber;
        job->pageNumber = n + 1;
        if (job->stopNumber != 0) job->stopNumber = -n;
      }
    } else {
      ++job->pageNumber;
    }
  }
  if (job->pagesLeft > 0) --job->pagesLeft;
  // A positive number is the next front. While backs are scanned nextFront stays put, because the
  // deletion ranges and the next stack are worked out from it.
  if (job->pageNumber > 0) {
    job->nextFront = job->pageNumber;
    return 0;
  }
  if (job->pageNumber != job->stopNumber) return 0;
  // The backs of the stack are complete: paper still in the feeder means
  // more sheets went through than fronts were scanned (a double feed).
  if (job->feederInUse) {
    int32_t r = VyxslCheckForPage(job, 0);
    if (r < 0) {
      job->driverError = r;
      const int32_t answer = batchscan::reportError(job, -3);
      if (answer < 0) return answer;
      // Retried or ignored: the failed check counts as no page present.
      r = 0;
    }
    if (r & batchscan::kPagePresent) {
      const int32_t answer = batchscan::reportError(job, -4);
      batchscan::send(job, VYX_DRV_SCANAHEADCLEAR, 0, 0);
      if (answer == 4) {
        // With stopNumber 0, nextFront 4 and page number 0 the ranges are fronts 1 to 3 and backs
        // -3 to -1. If the deletion fails, the numbers stay as they are.
        if (!batchscan::deletePages(job, 1 - job->stopNumber, job->nextFront - 1, 1 - job->nextFront, job->pageNumber - 1))
          return 0;
        job->pagesLeft = 0;
        // Back to the first front of this stack, so the same sheets are scanned again under the
        // same numbers once the dialog has been answered.
        job->pageNumber = job->nextFront = 1 - job->stopNumber;
        return 0;
      }
      if (answer != 5) return answer;
    }
  }
  if (job->mode != 2) {
    // Sets up the next stack: with nextFront 4, stopNumber becomes -3 and the page number 4, so
    // its backs will run up to -4 and stop at -3. Mode 2 keeps the numbers equal, which is the end
    // rule VyxslPagePrepare tests.
    job->stopNumber = 1 - job->nextFront;
    job->pageNumber = job->nextFront;
  }
  return 0;
}
