// The application's record of a modeless dialog or property sheet of a
// driver (the extended and WIA-style dialogs, VYX_DRV_EXTENDED_DIALOG and
// VYX_DRV_WIA_DIALOG: lParam2 points to it). The application owns it and
// keeps it alive while the dialog is open.
//
// The driver writes the dialog's window into the first field when it
// creates the dialog and clears it when the dialog goes. The apply
// notification runs when the user presses OK: a negative answer undoes the
// dialog's changes. The close notification runs when the user presses
// Cancel: 0 lets the dialog close, -4526 keeps it open silently, any other
// value keeps it open and shows that value's error text.
//
// Window handles are 32-bit ids here, so the window keeps its 32-bit field
// at +0; the notifications are pointer-sized and follow the flags (+16 and
// +24).
#pragma once

#include <cstddef>
#include <cstdint>

struct SDKModelessRecordC;
typedef int32_t (*SDKModelessNotify)(SDKModelessRecordC* record);

struct SDKModelessRecordC {
  uint32_t window;          // the dialog's window handle (32-bit id), 0 while none
  uint32_t destroyAfterOk;  // a sheet is destroyed after OK when not 0
  uint32_t flags;           // dialog flags of the sheet
  SDKModelessNotify apply;  // OK pressed
  SDKModelessNotify close;  // Cancel pressed
};

static_assert(offsetof(SDKModelessRecordC, window) == 0);
static_assert(offsetof(SDKModelessRecordC, destroyAfterOk) == 4);
static_assert(offsetof(SDKModelessRecordC, flags) == 8);
static_assert(offsetof(SDKModelessRecordC, apply) == 16);
static_assert(offsetof(SDKModelessRecordC, close) == 24);
