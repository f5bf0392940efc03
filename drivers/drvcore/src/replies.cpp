// The report replies of the start-up (drvcore/replies.h) and the driver's
// colour-dropout list.
#include "drvcore/replies.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "drvcore/driver.h"
#include "keywordkeys.h"
#include "sdkxml/cch.h"

namespace {
// Keyword keys of the reports.
using drvkeys::kId, drvkeys::kRangeMax, drvkeys::kRangeMin, drvkeys::kRangeStep, drvkeys::kReportEnum,
    drvkeys::kValue;
// kColor and kEnUsa are not matched against elements here: the first is compared with the key of a
// context's text, the second with the language given to the handler.
constexpr int32_t kRange = 86, kReportRange = 107, kReportRangeDefault = 108, kContext = 153, kEcdo = 159,
                  kReadOnly = 211, kStringMaxLength = 219, kText = 222, kValueCurrent = 229, kColor = 237,
                  kEnUsa = 275;

// A report number: a decimal text read as C's atol reads it, kept to 32
// bits; a text that is no number gives 0.
int32_t ReportNumber(const char* text) { return static_cast<int32_t>(std::strtoll(text, nullptr, 10)); }

// The id of a colour-dropout value: the scanner's default colours by name
// or number, any other entry the next custom id.
int32_t ColorDropoutId(const char* value, int32_t& nextCustomId) {
  // The names match in any letter case. The ids do not follow the scanner's numbers: "1" gives 3
  // and "2" gives 2, while 0 is kept for no dropout.
  if (strcasecmp(value, "(none)") == 0) return 0;
  if (strcasecmp(value, "0") == 0 || strcasecmp(value, "RedDefault") == 0) return 1;
  if (strcasecmp(value, "1") == 0 || strcasecmp(value, "BlueDefault") == 0) return 3;
  if (strcasecmp(value, "2") == 0 || strcasecmp(value, "GreenDefault") == 0) return 2;
  // Each call that gets here uses up an id, even for a text met before.
  return nextCustomId++;
}
}  // namespace

// Builds a list of NUL-terminated strings closed by one more NUL. The position moves on to that
// closing NUL, so the next append overwrites it and the list stays closed after each success.
// Appending "ab" at 0 to 8 bytes writes a, b, NUL, NUL and returns 3. A refusal returns -1,
// empties the list by its first byte and leaves the position as it was.
int32_t MultiStringAppend(char* buffer, int32_t size, int32_t* position, const char* text) {
  const auto refuse = [&] {
    cch::status(static_cast<int32_t>(cch::kStatusInvalidArg));
    if (buffer) buffer[0] = 0;
    return -1;
  };
  if (!buffer || !text || !position || size < 0 || size > 0x7FFFFFFE || *position < 0) return refuse();
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  // The sum is taken in 64 bits, so a large position cannot wrap round. A text that passes here
  // can still fail below: "abc" in 4 bytes fits with its own NUL, but the next position 4 leaves
  // no room for the closing one.
  if (*position + length > size) return refuse();
  if (cch::strcpy(buffer + *position, size - *position, text) < 0) return -1;
  const int64_t next = *position + length + 1;
  // The closing NUL needs a byte of its own.
  if (next >= size) return refuse();
  buffer[next] = 0;
  *position = static_cast<int32_t>(next);
  return *position;
}

// --- Language --------------------------------------------------------------------

CWmqLanguageHandler::CWmqLanguageHandler(SDK_DRIVERC* driver) : CWmqStatusHandler(driver), m_pDriver(driver) {}

CWmqLanguageHandler::~CWmqLanguageHandler() = default;

// The base handler runs first, and the key and text are read after it. The language is kept as the
// keyword key of the text, not as the text itself; without a driver it is dropped.
int CWmqLanguageHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (StackEmpty() || GetElementKey() != kValueCurrent) return sdk::kSAXContinue;
  if (m_pDriver) m_pDriver->m_lScannerLanguage = KeyOf(GetText());
  return 0;
}

// --- A single setting's value ----------------------------------------------------------

CWmqIAHandler::CWmqIAHandler(SDKXmlDeviceC* device) : CWmqStatusHandler(device), m_pDevice(device) {}

CWmqIAHandler::~CWmqIAHandler() = default;

int CWmqIAHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (StackEmpty() || GetElementKey() != kValueCurrent) return sdk::kSAXContinue;
  m_Value = GetText();
  return 0;
}

std::string CWmqIAHandler::GetValue() { return m_Value; }

// --- The parts of an image address ----------------------------------------------------

IAAddressPartsC SplitImageAddress(const char* address) {
  // Spaces are dropped throughout, so ". 1 .2" splits like ".1.2". A null address counts as an
  // empty one.
  std::string text;
  for (const char* c = address ? address : ""; *c; ++c)
    if (*c != ' ') text += *c;
  IAAddressPartsC out;
  const size_t firstDot = text.find('.');
  // Only a leading dot makes this false. Without any dot the search gives npos, which also differs
  // from 0, so "A" has a fixed field but no parts, and so has an empty address.
  out.fixedField = firstDot != 0;
  if (firstDot == std::string::npos) return out;
  size_t start = 0;
  for (size_t dot = firstDot; dot != std::string::npos; dot = text.find('.', start)) {
    // Empty stretches between dots add no part: "A..1" gives "A" and "1", and ".12.3" gives "12"
    // and "3".
    if (dot > start) out.parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  // What follows the last dot has no dot to end it, so it is added here; an address ending in a
  // dot adds nothing.
  if (start < text.size()) out.parts.push_back(text.substr(start));
  return out;
}

// Accepts decimal digits only, with no sign or space, from 0 to INT32_MAX; leading zeros are
// allowed, so "007" gives 7. On failure the caller's value is left unchanged.
bool ParseIACounterPart(const std::string& part, int32_t& value) {
  if (part.empty()) return false;
  int64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Testing after each digit keeps the 64-bit sum far from overflow, however long the text is.
    if (n > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(n);
  return true;
}

// --- Enumeration reports -------------------------------------------------------------

CWmqReportEnumHandler::CWmqReportEnumHandler(SDK_DRIVERC* driver) : CWmqStatusHandler(driver), m_pDriver(driver) {}

CWmqReportEnumHandler::~CWmqReportEnumHandler() = default;

// The callback is stored before parsing because it is called while ParseString runs. It replaces
// an earlier one and stays stored afterwards.
HRESULT CWmqReportEnumHandler::ParseWithCallback(const char* text, Callback callback) {
  m_Callback = std::move(callback);
  return ParseString(text);
}

// An id's end records the id and, from its parent, the kind of report; the values that follow are
// handed to the callback with both. The order in the document matters: a current value that comes
// after the values reaches the callback only with later ones, and a new id does not reset it.
int CWmqReportEnumHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (StackEmpty()) return sdk::kSAXContinue;
  switch (GetElementKey()) {
    case kId:
      m_nId = KeyOf(GetText());
      m_nReport = ParentKey();
      break;
    case kValue:
      // The callback's answer is passed back as this handler's own, so the callback has a say in
      // how parsing goes on.
      if (m_Callback) return m_Callback(m_nReport, m_nId, kValue, KeyOf(GetText()), m_nValueCurrent);
      break;
    case kValueCurrent:
      m_nValueCurrent = KeyOf(GetText());
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

// --- Range reports -----------------------------------------------------------------

CWmqReportRangeHandler::CWmqReportRangeHandler(SDK_DRIVERC* driver) : CWmqStatusHandler(driver), m_pDriver(driver) {}

CWmqReportRangeHandler::~CWmqReportRangeHandler() = default;

HRESULT CWmqReportRangeHandler::ParseWithCallback(const char* text, Callback callback) {
  m_Callback = std::move(callback);
  return ParseString(text);
}

int CWmqReportRangeHandler::OnElementStart(const char* name) {
  const int answer = CWmqStatusHandler::OnElementStart(name);
  if (GetElementKey() == kReportRange) m_bInReport = 1;
  return answer;
}

// The numbers are gathered as their elements end and handed on together when the range element
// ends. They are not reset between ranges, so a range without a step is reported with the step
// read before it.
int CWmqReportRangeHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (StackEmpty()) return sdk::kSAXContinue;
  switch (GetElementKey()) {
    case kRange:
      // A range outside a range report is not handed on, although its id and numbers are still
      // recorded.
      if (m_bInReport && m_Callback) return m_Callback(m_nId, m_nMinimum, m_nMaximum, m_nStep);
      break;
    case kReportRange:
      m_bInReport = 0;
      break;
    case kId:
      m_nId = KeyOf(GetText());
      break;
    case kRangeMax:
      m_nMaximum = ReportNumber(GetText());
      break;
    case kRangeMin:
      m_nMinimum = ReportNumber(GetText());
      break;
    case kRangeStep:
      m_nStep = ReportNumber(GetText());
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

// --- One report element ------------------------------------------------------------

CWmqReportHandler::CWmqReportHandler(SDKXmlDeviceC* device, int32_t reportKey)
    : CWmqStatusHandler(device), m_nReportKey(reportKey) {}

CWmqReportHandler::~CWmqReportHandler() = default;

int CWmqReportHandler::OnStartDocument() {
  // A value from an earlier document is freed, so that a null pointer means this one had no
  // current value.
  m_pValue.reset();
  return CWmqStatusHandler::OnStartDocument();
}

int CWmqReportHandler::OnElementStart(const char* name) {
  const int answer = CWmqStatusHandler::OnElementStart(name);
  if (answer == sdk::kSAXContinue && GetElementKey() == m_nReportKey) m_bInReport = true;
  return answer;
}

// Only elements inside the wanted report are kept. The report's own end is looked at last and
// closes the report, so whatever follows it is ignored.
int CWmqReportHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (m_bInReport) {
    switch (GetElementKey()) {
      case kReadOnly:
        // Only the exact lower-case "true" sets the mark; any other text clears it.
        m_bReadOnly = std::strcmp(GetText(), "true") == 0;
        break;
      case kStringMaxLength:
        m_nStringMaxLength = ReportNumber(GetText());
        break;
      case kValueCurrent: {
        const size_t length = std::strlen(GetText());
        // The extra byte takes the NUL, so an empty value is an array of one byte and stays
        // distinct from no value at all.
        m_pValue = std::make_unique<char[]>(length + 1);
        std::memcpy(m_pValue.get(), GetText(), length + 1);
        break;
      }
      default:
        break;
    }
    if (GetElementKey() == m_nReportKey) m_bInReport = false;
  }
  return sdk::kSAXContinue;
}

// --- A range with its default --------------------------------------------------------

CWmqReportRangeDefaultHandler::CWmqReportRangeDefaultHandler(SDKXmlDeviceC* device, int32_t wantedId)
    : CWmqReportHandler(device, kReportRangeDefault), m_nWantedId(wantedId) {}

CWmqReportRangeDefaultHandler::~CWmqReportRangeDefaultHandler() = default;

int CWmqReportRangeDefaultHandler::OnElementStart(const char* name) {
  const int answer = CWmqReportHandler::OnElementStart(name);
  // An element named by the wanted keyword matches as an "id" naming it does.
  if (answer == sdk::kSAXContinue && GetElementKey() == m_nWantedId) m_bMatched = 1;
  return answer;
}

// The numbers count only after a match, so the wanted id has to come before them. Once matched,
// later ids are no longer compared.
int CWmqReportRangeDefaultHandler::OnElementEnd(const char* name) {
  CWmqReportHandler::OnElementEnd(name);
  // The base has already closed the report when its own element ends, so that end returns here
  // too.
  if (!m_bInReport) return sdk::kSAXContinue;
  const int32_t key = GetElementKey();
  if (m_bMatched) {
    // The number is narrowed to 16 bits, which holds -32768 to 32767; a text that is no number
    // gives 0.
    const auto value = static_cast<int16_t>(ReportNumber(GetText()));
    switch (key) {
      case kRangeMax:
        m_nMaximum = value;
        break;
      case kRangeMin:
        m_nMinimum = value;
        break;
      case kRangeStep:
        m_nStep = value;
        break;
      case kValueCurrent:
        m_nDefault = value;
        break;
      default:
        break;
    }
  } else if (key == kId) {
    m_bMatched = KeyOf(GetText()) == m_nWantedId ? 1 : 0;
  }
  return sdk::kSAXContinue;
}

// --- Colour dropout ------------------------------------------------------------------

CWmqECDOListHandler::CWmqECDOListHandler(SDK_DRIVERC* driver) : CWmqStatusHandler(driver), m_pDriver(driver) {}

CWmqECDOListHandler::~CWmqECDOListHandler() = default;

int CWmqECDOListHandler::OnElementStart(const char* name) {
  const int answer = CWmqStatusHandler::OnElementStart(name);
  if (GetElementKey() == kReportEnum) m_bInEnum = 1;
  return answer;
}

int CWmqECDOListHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (StackEmpty()) return sdk::kSAXContinue;
  switch (GetElementKey()) {
    case kReportEnum:
      m_bInEnum = 0;
      break;
    case kContext:
      // The mask stays in force for the entries that follow until another context ends. A context
      // other than the colour one gives 1.
      m_nContextMask = KeyOf(GetText()) == kColor ? 8 : 1;
      break;
    case kEcdo:
    case kValue:
      // A text of 128 characters or more leaves the field empty.
      cch::strcpy(m_szValue, sizeof m_szValue, GetText());
      break;
    case kText:
      // A text outside an enumeration makes no entry. Inside one, it is paired with the value read
      // last, so the value has to come before its text.
      if (!m_bInEnum) break;
      cch::strcpy(m_szEntry, sizeof m_szEntry, GetText());
      // In any other language the text is copied but no entry is made.
      if (m_nLanguage == kEnUsa) AddEntry();
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

void CWmqECDOListHandler::AddEntry() {
  auto* node = new ColorDropoutNode{m_nContextMask, ColorDropoutId(m_szValue, m_nNextCustomId), nullptr, nullptr};
  // The two strings need their own NULs and the closing one, 3 bytes, and one is spare. "Red" with
  // "RedDefault" gives 3 + 10 + 4 = 17 bytes, with the closing NUL at 15.
  const auto size = static_cast<int32_t>(std::strlen(m_szValue) + std::strlen(m_szEntry) + 4);
  node->text = new char[static_cast<size_t>(size)]();
  int32_t position = 0;
  if (MultiStringAppend(node->text, size, &position, m_szEntry) >= 0)
    MultiStringAppend(node->text, size, &position, m_szValue);
  // The node passes to the driver here; without a driver nobody else would free it.
  if (m_pDriver)
    m_pDriver->AddColorDropoutNode(node);
  else
    FreeColorDropoutNode(node);
}

// --- The driver's list ----------------------------------------------------------------

void FreeColorDropoutNode(ColorDropoutNode* node) {
  if (!node) return;
  delete[] node->text;
  delete node;
}

// Takes over the node, which must not be null: it is either linked at the end or freed after
// merging, so the caller must not use it afterwards.
void SDK_DRIVERC::AddColorDropoutNode(ColorDropoutNode* node) {
  // The link points at the pointer to be filled, the list head or the last node's next, so an
  // empty list needs no case of its own and the order of arrival is kept.
  ColorDropoutNode** link = &m_pColorDropoutList;
  for (ColorDropoutNode* n = m_pColorDropoutList; n; n = n->next) {
    if (n->id == node->id) {
      // The same id from another context only adds its bit: mask 1 and then 8 gives 9. The text of
      // the first node stays.
      n->mask |= node->mask;
      FreeColorDropoutNode(node);
      return;
    }
    link = &n->next;
  }
  node->next = nullptr;
  *link = node;
}

void SDK_DRIVERC::FreeColorDropoutList() {
  while (ColorDropoutNode* node = m_pColorDropoutList) {
    // The head moves on before its node is freed, since next cannot be read afterwards. The list
    // ends up null, so a second call does nothing.
    m_pColorDropoutList = node->next;
    FreeColorDropoutNode(node);
  }
}

// The handler lives only for this parse, but its nodes stay in the driver's list. That list is not
// emptied first, so new entries join or merge with those already there.
void SDK_DRIVERC::ParseEcdoList(const char* text, uint32_t language) {
  CWmqECDOListHandler handler(this);
  handler.SetLanguage(language);
  // Parse errors only reach the trace.
  handler.ParseString(text);
}
