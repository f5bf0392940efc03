// What the file dialog tests share besides applib/dialogtest.h: starting
// from empty records of the window system, and where pictures go.
#pragma once

#include <cstdlib>
#include <string>

#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/shell.h"

// Empties the transcripts of common dialogs, help calls and message boxes.
inline void resetDialogRecords() {
  win32::ui::resetCommonDialogs();
  win32::ui::resetHelpShellRecord();
  win32::resetMessageBoxes();
}

// A PNG file in the test's own folder.
inline std::string picturePath(const std::string& name) { return std::string(std::getenv("VYX_ROOT")) + "/" + name + ".png"; }
