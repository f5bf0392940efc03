// vyx-unity: alone: built on its own, so that adding it leaves the other files of drvcore in the batches they compile in
// The image-address example: the address the first sheet will carry,
// expanded from the dialog's format (UIAFormat) through the tools library's
// extended token parser, and its fields A to D as the starting strings that
// the imprinter and stamp texts print (%A to %D); with document indexing,
// the document and sheet numbers as the starting strings E and F.
#include <cstdio>
#include <iomanip>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/iatags.h"
#include "sdklib/debug.h"

namespace {

// A counter as "%lu" writes it: the 32-bit value unsigned.
std::string UnsignedText(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(value));
  return text;
}

}  // namespace

// --- The callback -----------------------------------------------------------------------------

IATokenCallbackEx::IATokenCallbackEx(SDK_DRIVERC* driver) : m_pDriver(driver), m_Tokens{{'M', kMessage}, {'L', kLevel}} {}

IATokenCallbackEx::~IATokenCallbackEx() = default;

bool IATokenCallbackEx::IsTokenAllowed(char specifier, char, char) { return m_Tokens.count(specifier) != 0; }

int IATokenCallbackEx::WriteToken(const std::string& specifier, const std::string& modifier, const std::string&,
                                  const std::string& text, std::ostream& out) {
  const auto kind = m_Tokens.find(specifier.empty() ? '\0' : specifier[0]);
  if (kind == m_Tokens.end()) return -1;
  if (out.tellp() > 0) out << '.';
  if (kind->second == kMessage) {
    out << text;
    return 0;
  }
  SDK_DRIVERC& d = *m_pDriver;
  // The level's decimal number (a number past 3 names no level).
  int32_t level = 0;
  for (size_t i = 0; i < modifier.size() && modifier[i] >= '0' && modifier[i] <= '9'; ++i) {
    level = level * 10 + (modifier[i] - '0');
    if (level > 3) {
      level = 0;
      break;
    }
  }
  int32_t value = 0, width = 0;
  switch (level) {
    case 1:
      value = d.m_IACounterLevel1.GetValue();
      width = d.m_IACounterWidth1.GetValue();
      break;
    case 2:
      value = d.m_IACounterLevel2.GetValue();
      width = d.m_IACounterWidth2.GetValue();
      break;
    case 3:
      value = d.m_IACounterLevel3.GetValue();
      width = d.m_IACounterWidth3.GetValue();
      break;
    default:
      break;
  }
  switch (d.m_IADisplayFormat.GetValue()) {
    case 0:
      out << std::setw(width) << value;
      break;
    case 1: {
      const char fill = out.fill('0');
      out << std::setw(width) << value;
      out.fill(fill);
      break;
    }
    case 2:
      out << value;
      break;
    default:
      break;
  }
  return 0;
}

// --- The starting strings ---------------------------------------------------------------------

void SDK_DRIVERC::UpdateIAStartingStrings() {
  if (!SupportsImageAddress() && !SupportsDocumentIndexing()) return;
  const char* uiFormat = m_UIAFormat.GetValue();
  const std::string format = uiFormat ? uiFormat : "";
  if (format.empty()) {
    const int32_t mode = m_IAEnable.GetValue();
    if (mode >= 1 && mode <= 3) {
      m_IAStartingStringE = UnsignedText(m_IndexDocCounter.GetValue()).c_str();
      if (mode == 2) m_IAStartingStringF = UnsignedText(m_IndexPageCounter.GetValue()).c_str();
    }
    return;
  }
  // Without the tools library there is no expansion.
  if (!m_pTokenParser) return;
  std::string example;
  {
    IATokenCallbackEx callback(this);
    try {
      m_pTokenParser->ProcessTemplate(format.c_str(), example, &callback);
    } catch (const qorb_token_parser_exception&) {
      // The page reports the format's error when it is left; the example
      // and the starting strings stay as they were.
      return;
    }
  }
  m_ImageAddressExample.m_dwError = 0;
  m_ImageAddressExample = example.c_str();
  SDKDebugTrace("%s", example.c_str());
  // The fields at the dots, the last keeping any further dots. Field A is
  // the fixed text: a format that begins with a counter has none, and its
  // first counter is field B, as the scanner numbers the fields and as the
  // read-back at the end of the stack stores them.
  std::string fields[4];
  std::string rest = example;
  size_t field = format[0] == '%' ? 1 : 0;
  for (; field < 3; ++field) {
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) break;
    fields[field] = rest.substr(0, dot);
    rest.erase(0, dot + 1);
  }
  fields[field] = rest;
  m_IAStartingStringA = fields[0].c_str();
  m_IAStartingStringB = fields[1].c_str();
  m_IAStartingStringC = fields[2].c_str();
  m_IAStartingStringD = fields[3].c_str();
}
