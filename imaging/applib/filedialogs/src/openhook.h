// The command routing the two open hooks share: Enter by the focused
// control, the file list, "Selected Files" and the buttons Select, Select
// All, Remove and our OK. Each hook supplies what its buttons do.
#pragma once

#include <cstdint>

#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

namespace filedialogs {

class OpenActions {
 public:
  virtual ~OpenActions() = default;
  // Select (all: Select All) appends names to "Selected Files".
  virtual void select(bool all) = 0;
  virtual void remove() = 0;
  virtual void finish() = 0;
  // Whether "Selected Files" has an item Remove can take.
  virtual bool removable() = 0;
  // Enter while a control other than ours has the focus: FALSE leaves it to
  // the common dialog (the folder and drive lists keep working).
  virtual UINT_PTR enterIn(int focus) {
    (void)focus;
    return FALSE;
  }
};

// What both open hooks do at WM_INITDIALOG: the start every hook makes
// (startDialog), then Select, Remove and our OK disabled, Select All
// enabled, the common dialog's OK hidden and no name selected yet. False
// when the dialog could not be registered (and ends).
bool startOpenDialog(HWND dialog, void* block, const char* title, int32_t& result, int32_t& selectedCount);

// The hook's answer to a WM_COMMAND.
UINT_PTR openCommand(HWND dialog, WPARAM wParam, OpenActions& actions);

}  // namespace filedialogs
