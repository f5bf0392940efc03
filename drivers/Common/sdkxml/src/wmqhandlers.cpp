// The reply handler bases and the XML device's own reply handlers.
#include "sdkxml/wmqhandlers.h"

#include <cstdlib>

#include "sdklib/debug.h"
#include "sdkxml/dictionary.h"
#include "sdkxml/xmldevice.h"
#include "win32/com.h"
#include "win32/utf.h"

namespace {
// Keyword keys of the replies read here.
constexpr int32_t kModel = 29, kReportEventName = 100, kEventName = 163, kId = 167, kStatus = 218, kValue = 228,
                  kSuccess = 446, kString = 751, kSerialNumber = 601, kPidDriverExt = 1248;
}  // namespace

// The owner may be null; KeyOf then asks the dictionary directly. The parser belongs to the
// handler and reports back to it.
CWmqTaskHandler::CWmqTaskHandler(SDKXmlDeviceC* owner)
    : m_pOwner(owner), m_pParser(std::make_unique<sdk::SAXParserC>(sdk::SAXFlavour::Kit)) {
  SetParser(m_pParser.get());
}

CWmqTaskHandler::~CWmqTaskHandler() { Cleanup(); }

void CWmqTaskHandler::Cleanup() {
  m_Keys.clear();
  m_Text.clear();
}

int CWmqTaskHandler::OnStartDocument() {
  // A parse stopped halfway leaves its open elements on the stack; they must not become parents in
  // the next reply.
  m_Keys.clear();
  return sdk::kSAXContinue;
}

// Each element starts without text: an empty element ("<value></value>")
// reads as empty, not as the text of the element before it.
int CWmqTaskHandler::OnElementStart(const char* name) {
  m_Text.clear();
  m_nKey = KeyOf(name);
  Push(m_nKey);
  return sdk::kSAXContinue;
}

// Each call replaces the text, so GetText gives the last piece reported for the element.
int CWmqTaskHandler::OnCharacters(const char* text) {
  m_Text = text ? text : "";
  return sdk::kSAXContinue;
}

int CWmqTaskHandler::OnElementEnd(const char* name) {
  // The key is looked up again because child elements have changed it since the start tag. After
  // the Pop, ParentKey names the enclosing element, which the derived handlers depend on.
  m_nKey = KeyOf(name);
  Pop();
  return sdk::kSAXContinue;
}

int32_t CWmqTaskHandler::KeyOf(const char* name) {
  return m_pOwner ? m_pOwner->GetDictionary().GetKey(name) : CDictionary::GetKey(name);
}

int32_t CWmqTaskHandler::ParentKey() { return m_Keys.empty() ? -1 : m_Keys.back(); }

// Leading zeros are skipped: "007" gives 7, while "000" leaves an empty rest and gives 0, as does
// null.
int32_t CWmqTaskHandler::ParseNumber(const char* text) {
  if (!text) return 0;
  while (*text == '0') ++text;
  return *text ? std::atoi(text) : 0;
}

// Only the end of a status element is of interest; its text is turned into a key. The handlers
// derived from this one call it for that effect, ignore its result and return kSAXContinue
// themselves.
int CWmqStatusHandler::OnElementEnd(const char* name) {
  CWmqTaskHandler::OnElementEnd(name);
  if (GetElementKey() != kStatus) return sdk::kSAXContinue;
  m_nStatus = KeyOf(GetText());
  return 0;
}

// --- Errors -------------------------------------------------------------------

HRESULT CWmqErrorhandler::OnError(ISAXLocator* locator, const WCHAR* message, HRESULT code) {
  return Report("OnError", locator, message, code);
}
HRESULT CWmqErrorhandler::OnFatalError(ISAXLocator* locator, const WCHAR* message, HRESULT code) {
  return Report("OnFatalError", locator, message, code);
}
HRESULT CWmqErrorhandler::OnIgnorableWarning(ISAXLocator* locator, const WCHAR* message, HRESULT code) {
  return Report("OnIgnorableWarning", locator, message, code);
}

// Shared by the three callbacks, it only traces. An E_ABORT is the mark of a handler that ended
// the parse on purpose, so it is not traced as an error.
HRESULT CWmqErrorhandler::Report(const char* callback, ISAXLocator* locator, const WCHAR* message, HRESULT code) {
  if (code == E_ABORT) {
    SDKDebugTrace("%s msg: parsing has been stopped by the handler.", GetName());
    return 0;
  }
  int line = 0, column = 0;
  const WCHAR* systemId = nullptr;
  const WCHAR* publicId = nullptr;
  // Without a locator the line and column are traced as 0 and the identifiers are left out.
  if (locator) {
    locator->getLineNumber(&line);
    locator->getColumnNumber(&column);
    locator->getSystemId(&systemId);
    locator->getPublicId(&publicId);
  }
  const std::string text = message ? win32::toUtf8(win32::wideView(message)) : std::string();
  SDKDebugTrace("%s::%s : l:%d, c:%d e:0x%08x msg: %s", GetName(), callback, line, column,
                static_cast<unsigned>(code), text.c_str());
  if (systemId && *systemId)
    SDKDebugTrace("%s::%s : %s", GetName(), callback, win32::toUtf8(win32::wideView(systemId)).c_str());
  if (publicId && *publicId)
    SDKDebugTrace("%s::%s : %s", GetName(), callback, win32::toUtf8(win32::wideView(publicId)).c_str());
  return 0;
}

// --- Model and interface-open replies -------------------------------------------------

int CWmqGetModelHandler::OnStartDocument() {
  // A reply that has no status element so counts as a success.
  m_nStatusCopy = kSuccess;
  return CWmqStatusHandler::OnStartDocument();
}

// In a string element, the id comes first and its value after it. An id whose text has key 29
// pushes 29 on top of the string's 751; when the value ends, the base has popped the value's own
// key, 29 is on top, and the text is the model. A serial number takes the same way, but its text
// is not kept.
int CWmqGetModelHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  if (StackEmpty()) return sdk::kSAXContinue;
  const int32_t key = GetElementKey();
  if (key == kId) {
    // The keyword marks the string's kind until its value arrives.
    const int32_t kind = KeyOf(GetText());
    if (ParentKey() == kString && (kind == kModel || kind == kSerialNumber)) Push(kind);
  } else if (key == kValue && (ParentKey() == kModel || ParentKey() == kSerialNumber)) {
    if (ParentKey() == kModel) m_Model = GetText();
    // Removes the mark pushed for the id, so that the end of the string element pops the string's
    // own key again.
    Pop();
  } else if (key == kStatus) {
    m_nStatusCopy = KeyOf(GetText());
  }
  return sdk::kSAXContinue;
}

// Takes two things from the reply: the event name, only directly inside its report element, and
// the process id, wherever it stands. Both go to the owner, if there is one.
int CWmqInterfaceOpenReportHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  const int32_t key = KeyOf(name);
  if (key == -1) return sdk::kSAXContinue;
  if (key == kEventName && ParentKey() == kReportEventName) {
    if (m_pOwner) m_pOwner->SetEventName(GetText());
  } else if (key == kPidDriverExt) {
    if (m_pOwner) m_pOwner->SetDriverExtPid(std::atoi(GetText()));
  }
  return sdk::kSAXContinue;
}
