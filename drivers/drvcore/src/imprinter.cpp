// The imprinter's example text, the texts of the token errors and the
// printing switches.
#include <algorithm>
#include <cstdio>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/tokens.h"
#include "pagecallback.h"
#include "sdklib/debug.h"
#include "win32/msgbox.h"
#include "win32/ui/user.h"

namespace {

// The string of each token error code that has one of its own.
constexpr struct {
  uint32_t code, id;
} kTokenErrorStrings[] = {
    {1, 526},  {2, 527},  {3, 528},  {4, 529},  {5, 530},  {8, 531},   {9, 532},  {14, 539}, {20, 535}, {26, 533},
    {28, 534}, {29, 536}, {30, 525}, {31, 540}, {32, 541}, {33, 4710}, {34, 542}, {35, 4709}, {36, 537}, {37, 538},
};
constexpr uint32_t kOtherTokenError = 524;

// The longest example the imprinter prints, line feeds not counted.
constexpr size_t kMaxExample = 40;

}  // namespace

uint32_t SDK_DRIVERC::TokenErrorStringId(uint32_t code) {
  for (const auto& entry : kTokenErrorStrings)
    if (entry.code == code) return entry.id;
  return kOtherTokenError;
}

int32_t SDK_DRIVERC::ReplacePercentN(std::string& text, const std::string& replacement) {
  if (replacement == "%N") return 0;
  int32_t count = 0;
  for (size_t at = text.find("%N"); at != std::string::npos; at = text.find("%N", at + 1)) {
    text.replace(at, 2, replacement);
    ++count;
  }
  return count;
}

bool SDK_DRIVERC::IsPrintingEnabled() {
  return m_ImprinterEnable.GetValue() != 0 || m_PrintOnImageFront.GetValue() != 0 ||
         m_PrintOnImageRear.GetValue() != 0;
}

void SDK_DRIVERC::UpdateImprinterExample() {
  if (!m_pTokenParser || !IsPrintingEnabled()) return;
  std::string text = m_ImprinterFormat.GetValue();
  if (m_ImprinterMethod.GetValue() == 0) ReplacePercentN(text, " ");
  uint32_t used = 0;
  if (text.empty()) {
    m_ImprinterExample = "";
  } else {
    TokenCallbackEx callback(this);
    if (m_bStampTextPageActive) callback.m_lMode = 1;
    std::string display;
    bool tooLong = false;
    try {
      m_pTokenParser->ProcessTemplate(text.c_str(), display, &callback);
      used = callback.m_dwUsedTokens;
      if (static_cast<size_t>(display.size() - std::count(display.begin(), display.end(), '\n')) > kMaxExample) {
        tooLong = true;
        m_pTokenParser->Throw(30, static_cast<int32_t>(kMaxExample));
      }
      m_ImprinterExample.m_dwError = 0;
      m_ImprinterExample = display.c_str();
    } catch (const qorb_token_parser_exception& e) {
      // The text, a caret under the position of the error, and the error.
      m_ImprinterExample.m_dwError = 1;
      const std::string example = (tooLong ? display : text) + "\n" +
                                  std::string(static_cast<size_t>(std::max(e.value, 0)), ' ') + "^\n" + e.what();
      m_ImprinterExample = example.c_str();
    }
  }
  // The settings the template does not use are not the template's.
  const uint32_t method = static_cast<uint32_t>(m_ImprinterMethod.GetValue()) % 32;
  auto clear = [](SDKBitFlagsC& mask, uint32_t bit) { mask.Clear(1u << bit); };
  if (!(used & (1u << TokenCallbackEx::kCounter)))
    clear(m_ImprinterCounterDigits.m_DisabledMask, IsPrintingEnabled() ? 1 : 0);
  if (!(used & (1u << TokenCallbackEx::kDate))) clear(m_ImprinterDateFormat.m_DisabledMask, method);
  if (!(used & (1u << TokenCallbackEx::kTime))) clear(m_ImprinterTimeFormat.m_DisabledMask, method);
}

// --- The template checks of the imprinter and image-address pages --------------------------------

int32_t SDK_DRIVERC::CheckPageTemplate(HWND page, const std::string& format) {
  const int32_t answer = ValidateTemplate(page, format);
  if (answer != 0) m_bDialogStateFlag = 1;
  return answer;
}

int32_t SDK_DRIVERC::ValidateTemplate(HWND page, const std::string& format) {
  if (!m_pTokenParser) return 0;
  try {
    TokenCallbackEx callback(this);
    std::string display;
    m_pTokenParser->ProcessTemplate(format.c_str(), display, &callback);
    if (static_cast<size_t>(display.size() - std::count(display.begin(), display.end(), '\n')) > kMaxExample)
      m_pTokenParser->Throw(30, static_cast<int32_t>(kMaxExample));
    return 0;
  } catch (const qorb_token_parser_exception& e) {
    // The driver's text of the error; the length error names the limit.
    const uint32_t id = TokenErrorStringId(static_cast<uint32_t>(e.code));
    char text[512] = {};
    if (LoadString(id, text, sizeof text) <= 0) std::snprintf(text, sizeof text, "%s", e.what());
    if (id == 525) {
      char formatted[512];
      std::snprintf(formatted, sizeof formatted, text, static_cast<int>(e.value));
      std::snprintf(text, sizeof text, "%s", formatted);
    }
    std::string message = SDKLocalisedText(text, this);
    std::string caption = SDKLocalisedText("Configuration Error", this);
    MessageBoxA(page, message.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return -4526;
  }
}

// Leaving the imprinter page: a template that does not expand, or expands
// past what the imprinter prints, keeps the user on the page; otherwise the
// page is no longer shown (its flag cleared).
VYX_EXPORT int32_t PPG_IMPRINTER_killactive(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_IMPRINTER_killactive");
  if (HWND edit = GetDlgItem(page, 1259); edit && GetFocus() == edit)
    if (HWND box = GetDlgItem(page, 1316)) SetFocus(box);
  const char* format = d->m_ImprinterFormat.GetValue();
  if (d->IsPrintingEnabled() && format && format[0] && d->CheckPageTemplate(page, format) != 0) return -4526;
  d->m_bIAPending[0] = 0;
  return 0;
}

// Leaving the image-address page: the page's template is checked and
// becomes the image address; an empty one ends the addressing it alone
// asked for (IAEnable 4).
VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_killactive(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_IMGADDWITHINDEX_killactive");
  if (d->m_IAEnable.GetValue() != 0) {
    const std::string format = d->m_UIAFormat.GetValue() ? d->m_UIAFormat.GetValue() : "";
    if (d->CheckPageTemplate(page, format) != 0) return -4526;
    d->m_IAFormat = format.c_str();
    if (format.empty() && d->m_IAEnable.GetValue() == 4) d->m_IAEnable = 0;
  }
  d->m_bImageAddressPageActive = 0;
  return 0;
}
