// Binding and unloading the software thresholding library.
#include "sdklib/thresholder.h"

#include "win32/module.h"

// Resolves the twelve entry points of an already loaded thresholding library and forgets them when
// it is unloaded. Bind gathers the addresses in a local array first, so a missing export returns
// false with the members unchanged. Unload may be called without a library.
bool SDKThresholderC::Bind() {
  if (!library) return false;
  FARPROC found[12];
  for (int i = 0; i < 12; ++i) {
    // The order of the two name tables must match the casts below: 0 to 8 are start names, 9 to 11
    // scan names.
    found[i] = GetProcAddress(library, i < 9 ? SDK_THR_START_NAMES[i] : SDK_THR_SCAN_NAMES[i - 9]);
    if (!found[i]) return false;
  }
  verLen = reinterpret_cast<SDKThrVerLenProc>(found[0]);
  verCopy = reinterpret_cast<SDKThrVerCopyProc>(found[1]);
  enumerate = reinterpret_cast<SDKThrEnumProc>(found[2]);
  propNum = reinterpret_cast<SDKThrPropNumProc>(found[3]);
  propHndl = reinterpret_cast<SDKThrPropHndlProc>(found[4]);
  open = reinterpret_cast<SDKThrOpenProc>(found[5]);
  close = reinterpret_cast<SDKThrCloseProc>(found[6]);
  init = reinterpret_cast<SDKThrInitProc>(found[7]);
  deInit = reinterpret_cast<SDKThrDeInitProc>(found[8]);
  setGeneric = reinterpret_cast<SDKThrSetGenericProc>(found[9]);
  write = reinterpret_cast<SDKThrWriteProc>(found[10]);
  read = reinterpret_cast<SDKThrReadProc>(found[11]);
  return true;
}

void SDKThresholderC::Unload() {
  if (library) FreeLibrary(library);
  library = nullptr;
  // Once the library is freed these pointers may lead to unmapped code.
  verLen = nullptr;
  verCopy = nullptr;
  enumerate = nullptr;
  propNum = nullptr;
  propHndl = nullptr;
  open = nullptr;
  close = nullptr;
  init = nullptr;
  deInit = nullptr;
  setGeneric = nullptr;
  write = nullptr;
  read = nullptr;
}
