// Shared state of the common dialogs: answer queues, transcript, last error.
#pragma once

#include "win32/ui/commdlg.h"

namespace win32::ui {

void setCommonDialogError(DWORD error);
void addCommonDialogRecord(const CommonDialogRecord& record);
bool takeFileDialogAnswer(FileDialogAnswer& answer);
size_t pendingFileDialogAnswers();

}  // namespace win32::ui
