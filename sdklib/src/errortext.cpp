// The kit's error texts (the runtime's text of a code, with the module's
// name for a composed one) and its out-of-memory handler.
#include <cstdio>

#include "qorb/rtdispatch.h"
#include "qorb/rtlocale.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "win32/msgbox.h"

// Builds a line such as "text [module] (-5)" for a negative code and returns the signed number;
// the buffer is optional.
int32_t SDKFormatErrorText(SDKDriverBaseC* driver, int32_t code, char* buffer, int32_t size) {
  if (code >= 0) return 0;
  // Without a driver there is no handle block to ask for a module's name, so the code is reduced
  // to its plain form.
  if (!driver) code = VyxPlainError(code);
  const bool composed = VyxIsComposedError(code);
  // A composed code holds its number in the high half, a plain one in the low: 0xFFFB0030 and
  // 0xFFFFFFFB both give -5.
  const int32_t number = composed ? static_cast<int16_t>(static_cast<uint32_t>(code) >> 16)
                                  : static_cast<int16_t>(static_cast<uint32_t>(code) & 0xFFFF);
  // The runtime's error-text operation may lead back here; a second call
  // answers the number without composing.
  static bool busy = false;
  if (busy) return number;
  busy = true;
  char first[132] = {};
  char line[512] = {};
  if (composed && driver) {
    const VyxHandleBlock* block = driver->m_pHandleBlock;
    VyxdErrorText(0, block, code, first, sizeof first);
    char second[256] = {};
    // Asks for the module's text by the code's error base; if that fails, the line goes without
    // the bracketed part.
    const int32_t got = VyxdErrorText(0, block, VyxModuleTextRequest(VyxErrorBase(code)), second, sizeof second);
    if (got >= 0)
      std::snprintf(line, sizeof line, "%s [%s] (%d)", first, second, static_cast<int>(number));
    else
      std::snprintf(line, sizeof line, "%s (%d)", first, static_cast<int>(number));
  } else {
    VyxdErrorText(0, nullptr, code, first, sizeof first);
    std::snprintf(line, sizeof line, "%s (%d)", first, static_cast<int>(number));
  }
  if (buffer && size > 0) SDKCopyString(buffer, line, size);
  busy = false;
  return number;
}

int32_t SDKShowErrorBox(SDKDriverBaseC* driver, int32_t code) {
  if (code >= 0) return 0;
  // Opened before the texts are built, so it covers both the message and the caption.
  SDKLocaleScopeC scope(driver);
  char line[256];
  const int32_t number = SDKFormatErrorText(driver, code, line, sizeof line);
  char caption[128];
  SDKLocalise("Scanner Error", caption, sizeof caption);
  MessageBoxA(driver ? driver->m_hDialogOwner : nullptr, line, caption, MB_OK | MB_ICONINFORMATION);
  return number;
}

// For a Visual C++ new handler, 0 means that the allocation is not tried again and fails.
int SDKOutOfMemoryHandler(size_t size) {
  SDKDebugPrint(SDKDBG_SCAN_THRD, "QDDK: Out of Memory (allocation size %d)", static_cast<int>(size));
  return 0;
}
