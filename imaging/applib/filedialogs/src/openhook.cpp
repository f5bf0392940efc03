/*
 * Routes the commands of an open dialog to the OpenActions object that its hook supplies.
 * startOpenDialog sets the buttons to match an empty selection, and openCommand then keeps Select
 * and Remove in step with the two lists. TRUE means the command is dealt with; FALSE passes it on
 * to the common dialog.
 */
#include "openhook.h"

#include "common.h"
#include "ids.h"
#include "registry.h"
#include "win32/ui/all.h"

namespace filedialogs {

bool startOpenDialog(HWND dialog, void* block, const char* title, int32_t& result, int32_t& selectedCount) {
  // Nothing else is touched when registration fails.
  if (!startDialog(dialog, block, title, result)) return false;
  enable(dialog, ctl::kSelect, false);
  enable(dialog, ctl::kRemove, false);
  enable(dialog, ctl::kOurOk, false);
  enable(dialog, ctl::kSelectAll, true);
  // Only hidden: the IDOK command that Enter sends is still routed by openCommand.
  ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
  selectedCount = 0;
  return true;
}

UINT_PTR openCommand(HWND dialog, WPARAM wParam, OpenActions& actions) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case IDOK: {
      // Enter acts on the control that has the focus.
      const int focus = GetDlgCtrlID(GetFocus());
      if (focus == ctl::kFileList || focus == ctl::kSelect) {
        actions.select(false);
      } else if (focus == ctl::kOurOk) {
        actions.finish();
      } else if (focus == ctl::kRemove) {
        actions.remove();
      } else if (focus == ctl::kSelectAll) {
        actions.select(true);
      } else if (focus != ctl::kSelected) {
        return actions.enterIn(focus);
      }
      // Also reached with the focus in "Selected Files", where Enter does nothing; TRUE keeps the
      // common dialog from acting on its own OK.
      return TRUE;
    }
    case ctl::kFileList: {
      HWND files = GetDlgItem(dialog, ctl::kFileList);
      if (code == LBN_SELCHANGE) {
        const bool any = SendMessageA(files, LB_GETSELCOUNT, 0, 0) > 0;
        enable(dialog, ctl::kSelect, any);
        if (!any) SetFocus(GetDlgItem(dialog, ctl::kOurOk));
        return TRUE;
      }
      if (code == LBN_DBLCLK) {
        actions.select(false);
        return TRUE;
      }
      if (code == LBN_SETFOCUS && SendMessageA(files, LB_GETCOUNT, 0, 0) > 0 &&
          SendMessageA(files, LB_GETSELCOUNT, 0, 0) <= 0) {
        // Entering the list by keyboard picks the first item, so Enter has something to select. No
        // LBN_SELCHANGE follows, hence Select is enabled by hand.
        SendMessageA(files, LB_SETSEL, TRUE, 0);
        enable(dialog, ctl::kSelect, true);
      }
      return FALSE;
    }
    case ctl::kSelected:
      if (code == LBN_SELCHANGE) enable(dialog, ctl::kRemove, actions.removable());
      return TRUE;
    case ctl::kSelect: actions.select(false); return TRUE;
    case ctl::kSelectAll: actions.select(true); return TRUE;
    case ctl::kRemove: actions.remove(); return TRUE;
    case ctl::kOurOk: actions.finish(); return TRUE;
    // IDCANCEL and IDABORT must pass through here, since the finish actions use them to close the
    // dialog.
    default: return FALSE;
  }
}

}  // namespace filedialogs
