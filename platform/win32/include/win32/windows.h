// The kernel services of the Win32 stand-in in one include. Prefer the family
// headers in code that uses only a few of them.
#pragma once

#include "win32/types.h"
#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/memory.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/file.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/folders.h"
#include "win32/system.h"
#include "win32/text.h"
#include "win32/format.h"
#include "win32/debug.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/msgbox.h"
#include "win32/keys.h"
#include "win32/dib.h"
