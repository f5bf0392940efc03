// The gamma library's dialogs of the custom-gamma page: loading a named
// table into the curves ("GAMMA_LOAD"), saving the curves under a name
// ("GAMMA_SAVE"), deleting a table, and resetting the custom-gamma tags; with
// the exports that the page's templates bind by name.
//
// The library is the first gamma control's (the files of the gamma folder);
// the names come from the tags GammaList (the table chosen) and NewGammaName
// (the name typed in the save dialog).
#include <string>

#include "sdklib/custctrl.h"
#include "sdklib/gamma.h"
#include "sdklib/handleblock.h"
#include "sdklib/tag.h"

namespace {

// Dialog flag: Cancel answers -4526, OK 0.
constexpr uint32_t kGammaDialogFlags = 4;
// The buffer of a cleaned table name.
constexpr int32_t kGammaNameSize = 1024;

std::string TextOf(SDKTagBaseC* tag) {
  const char* text = tag ? tag->GetAscii() : nullptr;
  return text ? text : "";
}

// Sets a text tag again to its own text, so that it refreshes.
void SetAgain(SDKTagBaseC* tag) {
  if (tag) tag->SetAscii(TextOf(tag).c_str());
}

CGammaControl* LibraryControl(SDKDriverBaseC* driver) {
  CGammaManager* manager = driver->GetGammaManager();
  return manager ? dynamic_cast<CGammaControl*>(manager->GetControl(0)) : nullptr;
}

}  // namespace

int32_t SDKDriverBaseC::GammaLoadDialog(HWND owner) {
  if (!m_pGammaSelectionTag) return 0;
  CGammaControl* control = LibraryControl(this);
  if (!control) return 0;
  struct Loading {
    explicit Loading(CGammaControl* c) : control(c) { control->m_bLoading = 1; }
    ~Loading() { control->m_bLoading = 0; }
    CGammaControl* control;
  } loading(control);
  if (DoModalDialog(owner, "GAMMA_LOAD", kGammaDialogFlags) != 0) return 0;
  m_pGammaManager->ClearActiveGrabber();
  char name[kGammaNameSize];
  CleanPresetName(TextOf(m_pGammaListTag).c_str(), name, sizeof name);
  control->LoadGamma(name);
  // The loaded curve keeps only its end points as grabbers.
  const int32_t channel = m_pGammaSelectionTag->GetLong(0);
  control->SetGrabber(channel, 0, control->GetCurveValue(channel, 0));
  control->SetGrabber(channel, 255, control->GetCurveValue(channel, 255));
  for (int32_t level = 1; level < 255; ++level) control->SetGrabber(channel, level, -1);
  return 0;
}

int32_t SDKDriverBaseC::GammaSaveDialog(HWND owner) {
  if (m_pNewGammaNameTag) m_pNewGammaNameTag->SetAscii(TextOf(m_pGammaListTag).c_str());
  if (DoModalDialog(owner, "GAMMA_SAVE", kGammaDialogFlags) != 0) return 0;
  CGammaControl* control = LibraryControl(this);
  if (!control) return 0;
  char name[kGammaNameSize];
  CleanPresetName(TextOf(m_pNewGammaNameTag).c_str(), name, sizeof name);
  if (control->SaveGamma(owner, name) == 0 && m_pGammaListTag) m_pGammaListTag->SetAscii(name);
  return 0;
}

// The control refuses, before asking anything, a name that would reach
// outside the gamma folder (a path separator, a drive or ".."): GammaList is
// a tag any application may set, so its text is not trusted as a file name.
int32_t SDKDriverBaseC::DeleteGamma(HWND owner) {
  if (CGammaControl* control = LibraryControl(this)) control->DeleteGamma(owner, TextOf(m_pGammaListTag).c_str());
  SetAgain(m_pGammaListTag);
  return 0;
}

int32_t SDKDriverBaseC::GammaLoadDialogStart(HWND) {
  SetAgain(m_pGammaListTag);
  if (m_pLinkGammaCurvesTag) m_pLinkGammaCurvesTag->SetLong(0, 0);
  return 0;
}

int32_t SDKDriverBaseC::ResetGammaTags() {
  SDKTagBaseC* const tags[] = {m_pGammaSelectionTag,    m_pSoftwareGammaGrayTag,  m_pSoftwareGammaRedTag,
                               m_pSoftwareGammaGreenTag, m_pSoftwareGammaBlueTag, m_pGammaGrabbersGrayTag,
                               m_pGammaGrabbersRedTag,  m_pGammaGrabbersGreenTag, m_pGammaGrabbersBlueTag,
                               m_pLinkGammaCurvesTag,   m_pActiveGrabberIndexTag};
  for (SDKTagBaseC* tag : tags)
    if (tag) tag->SetDefault();
  return 0;
}

// --- Exported functions ---------------------------------------------------------------------

namespace {

// Nothing but the answer leaves an exported function: an error is shown and
// answered.
template <class F>
int32_t GuardedGammaCall(SDKDriverBaseC* driver, F f) {
  if (!driver) return 0;
  try {
    return f();
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    SDKShowErrorBox(driver, code);
    return code;
  }
}

}  // namespace

// The start of the dialog "GAMMA_LOAD".
VYX_EXPORT int32_t GAMMA_LOAD_start(SDKDriverBaseC* driver, HWND window) {
  return GuardedGammaCall(driver, [&] { return driver->GammaLoadDialogStart(window); });
}

// The buttons of the custom-gamma page.
VYX_EXPORT int32_t GammaLoadFunc(SDKDriverBaseC* driver, HWND window) {
  return GuardedGammaCall(driver, [&] { return driver->GammaLoadDialog(window); });
}
VYX_EXPORT int32_t GammaSaveFunc(SDKDriverBaseC* driver, HWND window) {
  return GuardedGammaCall(driver, [&] { return driver->GammaSaveDialog(window); });
}
VYX_EXPORT int32_t GammaDeleteFunc(SDKDriverBaseC* driver, HWND window) {
  return GuardedGammaCall(driver, [&] { return driver->DeleteGamma(window); });
}
VYX_EXPORT int32_t SDKGammaResetFunc(SDKDriverBaseC* driver, HWND) {
  return GuardedGammaCall(driver, [&] { return driver->ResetGammaTags(); });
}
