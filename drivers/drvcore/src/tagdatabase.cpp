// The tag database of the scanner's set-up dialog reply: every item is
// written into the driver tag its XML term is bound to in the module's tag
// register, by the setter of the tag's value type and the term.
#include "drvcore/tagdatabase.h"

#include <cstring>

#include "drvcore/driver.h"
#include "sdklib/tag.h"
#include "win32/resource.h"

namespace {

// The debug listing of the items and setters: formatted for a debug-print
// entry that writes nothing (a build that wants it traced replaces this).
void DatabaseListing(const char*, ...) {}

void ListItem(const ElementData& item) {
  DatabaseListing("+++++++++++++\n");
  DatabaseListing("name: \t%s\n", item.tag ? item.tag->GetName() : "");
  DatabaseListing("value: %s\n", item.main->text.empty() ? "(empty)" : item.main->text.c_str());
  DatabaseListing("enums:\n");
  for (const std::string& text : item.main->list) DatabaseListing("  %s\n", text.c_str());
  DatabaseListing("cameras:\n");
  for (const auto& [camera, value] : item.cameras) {
    DatabaseListing("  Camera ID: %d\n", camera);
    DatabaseListing("    value: %s\n", value->text.c_str());
    DatabaseListing("    enums:\n");
    for (const std::string& text : value->list) DatabaseListing("        %s\n", text.c_str());
  }
  DatabaseListing("-------------\n");
}

}  // namespace

// --- The base of the two handlers ---------------------------------------------------

void CWmqTagReplyHandler::Parse(const char* text) {
  // Cleared first, so that the error of an earlier reply is not thrown again for this one. The
  // error leaves only after ParseString has returned, and DatabaseHandler::Parse passes it on once
  // the bypass flag is back.
  m_bFailed = false;
  m_lError = 0;
  ParseString(text ? text : "");
  if (m_bFailed) throw m_lError;
}

void CWmqTagReplyHandler::BuildElementKeys(std::map<std::string, int32_t>& keys) {
  keys = {{"d", kDbItem},           {"i", kDbId},           {"m", kDbMain},
          {"v", kDbValue},          {"fb00", kDbFrontBitonal}, {"rb00", kDbRearBitonal},
          {"fc00", kDbFrontColor}, {"rc00", kDbRearColor},  {"enum", kDbEnum}};
}

// Answers 0 for a null name and for a name outside the table, and OnElementEnd ignores such
// elements. A constant added to the table must therefore not be 0.
int32_t CWmqTagReplyHandler::LookUpElementKey(const std::map<std::string, int32_t>& keys, const char* name) {
  if (!name) return 0;
  const auto found = keys.find(name);
  return found == keys.end() ? 0 : found->second;
}

// --- DatabaseHandler -------------------------------------------------------------------

DatabaseHandler::DatabaseHandler(SDK_DRIVERC* driver, IWindowIndex* windows)
    : CWmqTagReplyHandler(driver), m_pDriver(driver), m_pWindows(windows) {}

DatabaseHandler::~DatabaseHandler() = default;

int DatabaseHandler::OnStartDocument() {
  CWmqStatusHandler::OnStartDocument();
  BuildElementKeys(m_ElementKeys);
  m_Keys.clear();
  m_pItem.reset();
  m_pCamera.reset();
  return Guarded([&] {
    // The result is not used: with an empty register no item finds a tag, and ApplyItem then
    // passes every item over.
    LoadTagRegister(m_pDriver);
    // The old flag is saved only when it is not raised already. A second start without an end
    // between would otherwise save the raised 1 as the value to go back to.
    if (m_pDriver && !m_bBypassRaised) {
      m_bSavedBypass = m_pDriver->m_bBypassRules;
      m_pDriver->m_bBypassRules = 1;
      m_bBypassRaised = true;
    }
    return sdk::kSAXContinue;
  });
}

int DatabaseHandler::OnEndDocument() {
  CWmqStatusHandler::OnEndDocument();
  RestoreBypass();
  return sdk::kSAXContinue;
}

void DatabaseHandler::Parse(const char* text) {
  // Decision: the bypass flag is put back however the parse ends, also when
  // a tag's setter threw or the reply broke off before its end.
  try {
    CWmqTagReplyHandler::Parse(text);
  } catch (...) {
    RestoreBypass();
    throw;
  }
  RestoreBypass();
}

// Runs at the end of the document and again when Parse finishes. m_bBypassRaised makes the second
// call do nothing, so the saved value is written back once for each raise.
void DatabaseHandler::RestoreBypass() {
  if (!m_bBypassRaised) return;
  m_bBypassRaised = false;
  if (m_pDriver) m_pDriver->m_bBypassRules = m_bSavedBypass;
}

// Fills the map from XML term to driver tag out of a text resource with one "term:tag name" per
// line. Lines that start with ';' and lines without a colon are skipped, and a later line for the
// same term replaces the earlier one. The map holds plain pointers to tags found through the
// driver and is rebuilt at each document start.
bool DatabaseHandler::LoadTagRegister(SDK_DRIVERC* driver) {
  m_TagRegister.clear();
  if (!driver) return false;
  HMODULE module = driver->GetResourceInstance();
  HRSRC resource = FindResourceA(module, "TagRegister", "TAGREG");
  if (!resource) return false;
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  const DWORD size = SizeofResource(module, resource);
  if (!data) return false;
  // The resource is copied by its size, since its data need not end with a null character.
  const std::string text(data, size);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line[0] == ';') continue;
    while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Splits at the first colon, so the tag name may itself contain one. Only the end of the line
    // was trimmed: blanks around the colon become part of the term or of the name.
    m_TagRegister[line.substr(0, colon)] = driver->FindTagByName(line.substr(colon + 1).c_str());
  }
  return !m_TagRegister.empty();
}

int DatabaseHandler::OnElementStart(const char* name) {
  CWmqStatusHandler::OnElementStart(name);
  const int32_t key = ElementKey(name);
  // Unknown elements are pushed too, as 0, so that each end tag in OnElementEnd takes off the key
  // of its own start tag.
  m_Keys.push_back(key);
  if (key == kDbItem) {
    m_pItem.reset();
    m_pCamera.reset();
  } else if (IsCameraKey(key)) {
    // Decision: a camera element before its item's "i" belongs to no item
    // and is passed over (and so are its "v" values).
    m_pCamera.reset();
    if (m_pItem) {
      m_pCamera = std::make_shared<ElementValue>();
      m_pItem->cameras[key] = m_pCamera;
    }
  }
  return sdk::kSAXContinue;
}

int DatabaseHandler::OnAttribute(const char* name, const char* value) {
  CWmqStatusHandler::OnAttribute(name, value);
  DatabaseListing("OnAttribute(%s, %s);\n", name, value);
  // An item begins here and not at its start tag, because only the "i" attribute tells which term
  // it is. The tag and the setter are bound at once; the values follow with the child elements and
  // are written when the item ends.
  if (ElementKey(name) != kDbId) return sdk::kSAXContinue;
  return Guarded([&] {
    auto item = std::make_shared<ElementData>();
    item->key = KeyOf(value);
    const auto bound = m_TagRegister.find(value ? value : "");
    item->tag = bound == m_TagRegister.end() ? nullptr : bound->second;
    BindSetter(item.get());
    m_pItem = std::move(item);
    m_pCamera.reset();
    return sdk::kSAXContinue;
  });
}

int DatabaseHandler::OnCharacters(const char* text) { return CWmqStatusHandler::OnCharacters(text); }

int DatabaseHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  int32_t key = 0;
  if (!m_Keys.empty()) {
    key = m_Keys.back();
    m_Keys.pop_back();
  }
  return Guarded([&] {
    switch (key) {
      // The tag is written only at the item's end, when its main value and all its camera values
      // have been collected.
      case kDbItem:
        if (m_pItem) ApplyItem(m_pItem.get());
        break;
      case kDbMain:
        // Decision: an "m" before the item's "i" is passed over.
        if (m_pItem) m_pItem->main->text = GetText();
        break;
      case kDbValue:
        // Decision: a "v" outside a camera element is passed over.
        if (m_pCamera) m_pCamera->list.push_back(GetText());
        // Without this the last list value would still be the current text when the camera element
        // ends and would be taken for the camera's own value.
        ClearText();
        break;
      case kDbFrontBitonal:
      case kDbRearBitonal:
      case kDbFrontColor:
      case kDbRearColor:
        // An empty text leaves the value as it was. The value stays alive in the item's camera map
        // after the reset, which only closes the camera for further "v" elements.
        if (m_pCamera && *GetText()) m_pCamera->text = GetText();
        m_pCamera.reset();
        break;
      default:
        break;
    }
    return sdk::kSAXContinue;
  });
}

// The tag's value type chooses the table and the item's key the row in it. An item without a tag,
// or with a type not listed here, keeps no setter, and CallSetter then writes nothing.
void DatabaseHandler::BindSetter(ElementData* item) {
  if (!item || !item->tag) return;
  switch (item->tag->GetType()) {
    case 2:
      item->setter = TextSetterFor(item->key);
      break;
    case 5:
      item->setter = RationalSetterFor(item->key);
      break;
    case 1:
    case 3:
    case 4:
      item->setter = LongSetterFor(item->key);
      break;
    default:
      item->setter = nullptr;
      break;
  }
}

// Camera values take precedence: when there are any, the main text is not written at all. An item
// without cameras is written once, with its main text even if that is empty. A camera with a list
// calls the setter with an empty text, since the list setters read the lists from the item itself.
void DatabaseHandler::ApplyItem(ElementData* item) {
  if (!item || !item->tag) return;
  ListItem(*item);
  if (!item->cameras.empty()) {
    for (const auto& [camera, value] : item->cameras) {
      const int32_t window = m_pWindows ? m_pWindows->GetWindow(camera) : 1;
      if (!value->list.empty())
        ApplyListInWindow(item, window);
      else
        ApplyValueInWindow(item, window, value->text.c_str());
    }
    return;
  }
  if (item->main->list.empty()) CallSetter(item, item->main->text.c_str());
}

// Writes one camera's value with the driver's current window moved to that camera's window. For a
// tag that is not indexed by window no move is made, so each camera writes the same value and the
// last one stands.
void DatabaseHandler::ApplyValueInWindow(ElementData* item, int32_t window, const char* text) {
  if (!item || !item->tag || !IsWindowIndexed(item->tag) || !m_pDriver) {
    CallSetter(item, text);
    return;
  }
  // The window as it was, put back also when the setter throws.
  const int32_t previous = m_pDriver->m_Window.GetValue();
  // A window that is already current is neither set nor put back, which spares the tag two
  // needless writes.
  const bool changed = previous != window;
  if (changed) m_pDriver->m_Window = window;
  try {
    CallSetter(item, text);
  } catch (...) {
    if (changed) m_pDriver->m_Window = previous;
    throw;
  }
  if (changed) m_pDriver->m_Window = previous;
}

void DatabaseHandler::ApplyListInWindow(ElementData* item, int32_t window) { ApplyValueInWindow(item, window, ""); }

void DatabaseHandler::CallSetter(ElementData* item, const char* text) {
  if (!item || !item->tag || !item->setter) return;
  item->setter(m_pDriver, this, item, text ? text : "");
}

// Searches the index tag's name within "WindowSideIndex" and not the other way round: "Window"
// matches, a longer name does not. The test for an empty name is needed because strstr finds an
// empty text in any other.
bool DatabaseHandler::IsWindowIndexed(SDKTagBaseC* tag) {
  if (!tag) return false;
  int32_t count = 0;
  const SDKIndexTagC* table = tag->GetIndexTags(count);
  for (int32_t i = 0; table && i < count; ++i)
    if (table[i].name && *table[i].name && std::strstr("WindowSideIndex", table[i].name)) return true;
  return false;
}
