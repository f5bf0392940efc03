// The window system in one include: windows and messages, dialogs, the
// standard controls and the drawing handles.
#pragma once

#include "win32/ui/clipboard.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"
#include "win32/ui/gdi.h"
#include "win32/ui/picture.h"
#include "win32/ui/user.h"
