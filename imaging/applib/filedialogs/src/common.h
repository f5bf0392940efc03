// Small helpers every dialog of the library shares: control texts, bounded
// copies into the caller's buffers, the current folder and the Help button.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/ui/commdlg.h"

namespace filedialogs {

// The room of the directory buffers the requests carry (MAX_PATH + 1).
inline constexpr size_t kDirectorySize = 261;

// The record of a common dialog of this library: its template and hook
// (OFN_ENABLETEMPLATE and OFN_ENABLEHOOK with `flags`), the block the hook
// finds in lCustData, the initial folder and the caption.
OPENFILENAMEA dialogRecord(HWND owner, const char* templateName, LPOFNHOOKPROC hook, void* block,
                           const char* folder, const char* title, DWORD flags);

void enable(HWND dialog, int id, bool on);
// The whole text of a control ("" when the dialog has no such control).
std::string dialogText(HWND dialog, int id);
// Copies text into a buffer of `size` bytes, cut to fit with its terminator.
void copyBounded(char* to, const std::string& text, size_t size);
// The process's current folder in Windows form, which the file dialogs move
// as the user moves.
std::string currentDirectory();

// The Help button: a help file ending exactly in ".hlp" opens with WinHelp,
// any other with HTML help (command 15) when `html` allows it, else with
// WinHelp too; without a file the localised "VYXHOME.HLP" opens at context 0.
void showHelp(HWND dialog, const char* file, int32_t context, bool html);

}  // namespace filedialogs
