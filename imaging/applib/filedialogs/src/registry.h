// The dialog registry: one tag set of the tag library per loaded library
// maps a dialog window to the request it serves. The tag number is the
// window handle (a 32-bit window id); the value, the request's address, is
// an address item. The set is made with the first entry and freed with the
// last. Every hook message looks its window up here first.
#pragma once

#include <cstdint>

#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

namespace filedialogs {

// 0, or the tag library's error (VYX_ERR_NOMEMORY when an item cannot be made).
int32_t registerDialog(HWND dialog, void* request);
// The request of a registered window, or null.
void* registeredRequest(HWND dialog);
void unregisterDialog(HWND dialog);

// What every hook does first at WM_INITDIALOG: localises the dialog's texts,
// sets its caption (when a title is given), sets the result to
// VYX_ERR_CANCEL and registers the window. When the window cannot be
// registered the result becomes VYX_ERR_CREATE, the dialog ends (command
// IDABORT) and the answer is false.
bool startDialog(HWND dialog, void* request, const char* title, int32_t& result);
// The request of any later hook message's window (null: default
// processing); WM_DESTROY also removes the window's entry.
void* hookRequest(HWND dialog, UINT message);

}  // namespace filedialogs
