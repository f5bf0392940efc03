// Loading the JPEG codec module as its users do: "rtpic.dll" when its entry
// VyxPicInit answers 0 or more; else "PICN20.DLL" where "PICN1120.DLL" is
// present (loaded and freed again only to test that), else "RTPICX20.DLL".
#pragma once

#include "qorb/rtpic.h"
#include "win32/module.h"

// The loaded codec library, or null when none loads.
inline HMODULE VyxPicLoadLibrary() {
  const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA("rtpic.dll");
  if (library) {
    auto init = reinterpret_cast<VyxPicInitProc>(GetProcAddress(library, "VyxPicInit"));
    if (!init || init() < 0) {
      FreeLibrary(library);
      library = nullptr;
    }
  }
  if (!library) {
    if (HMODULE probe = LoadLibraryA("PICN1120.DLL")) {
      FreeLibrary(probe);
      library = LoadLibraryA("PICN20.DLL");
    } else {
      library = LoadLibraryA("RTPICX20.DLL");
    }
  }
  SetErrorMode(mode);
  return library;
}
