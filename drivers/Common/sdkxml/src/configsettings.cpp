// The driver settings file: its reader, its writer and the reset before a
// read.
#include "sdkxml/configsettings.h"

#include <strings.h>

#include <cstring>

#include "sdkxml/domdocument.h"
#include "win32/file.h"
#include "win32/com.h"
#include "win32/handle.h"
#include "win32/utf.h"

namespace {

// Reads the driver settings from XML and writes them back. Reading is event driven: the handler
// keeps a stack of open element ids and the latest text, and stores a value when an element ends.
// Writing first tries to edit the existing file as a DOM tree, which keeps foreign content; if
// that file cannot be used, a new text is built and replaces it. Both ways of writing take their
// elements, order and values from one switch table.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The switches the writer writes, in their order: the eight of the
// original file, then the four that only the reader knew before (so that a
// write keeps them).
struct Switch {
  const char* element;
  // A pointer to member, so one loop can serve any record and can still recognise basic and
  // presets by comparing pointers.
  uint8_t ConfigSettings::*field;
};
// Both writing paths loop over this table, and FillSettings also uses its names to find old
// elements to remove. A new entry needs its name in the handler's m_Names and a case in
// OnElementEnd too, or it would be written but not read back.
constexpr Switch kSwitches[] = {
    {"showlog", &ConfigSettings::showlog},
    {"logging", &ConfigSettings::logging},
    {"presets", &ConfigSettings::presets},
    {"rollup", &ConfigSettings::rollup},
    {"poweroff", &ConfigSettings::poweroff},
    {"fullreport", &ConfigSettings::fullreport},
    {"setmanyblock", &ConfigSettings::setmanyblock},
    {"properties", &ConfigSettings::basic},
    {"driverevents", &ConfigSettings::driverevents},
    {"logimagefromscanner", &ConfigSettings::logimagefromscanner},
    {"logmagetoapp", &ConfigSettings::logimagetoapp},
    {"usedem", &ConfigSettings::usedem},
};

// The basic field is written as a word, not as true or false. The reader compares that word
// without regard to case, so "Basic" comes back as 1 and "Advanced" as 0.
const char* SwitchText(const ConfigSettings& settings, const Switch& s) {
  if (s.field == &ConfigSettings::basic) return settings.basic ? "Basic" : "Advanced";
  return settings.*s.field ? "true" : "false";
}

bool IsSwitchName(const std::string& name) {
  for (const Switch& s : kSwitches)
    if (name == s.element) return true;
  return false;
}

// For " image " the first kept index is 1 and the last is 5, so 5 - 1 + 1 = 5 characters remain. A
// text of blanks only gives the empty text.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string DriverName(const ConfigSettings& settings) {
  // The length is bounded by the array, so a name that fills it without a terminator is still read
  // within its limits.
  return std::string(settings.driver, strnlen(settings.driver, sizeof settings.driver));
}

std::string NodeName(IXMLDOMNode* node) {
  BSTR name = nullptr;
  node->get_nodeName(&name);
  std::string text = name ? win32::toUtf8(win32::wideView(name)) : "";
  SysFreeString(name);
  return text;
}

DOMNodeType NodeType(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  node->get_nodeType(&type);
  return type;
}

// An empty text node counts as blank too. Line ends are included in the set because the
// indentation between elements consists of them.
bool IsBlankText(IXMLDOMNode* node) {
  if (NodeType(node) != NODE_TEXT) return false;
  BSTR text = nullptr;
  node->get_text(&text);
  const std::string value = text ? win32::toUtf8(win32::wideView(text)) : "";
  SysFreeString(text);
  return value.find_first_not_of(" \t\r\n") == std::string::npos;
}

// An absent attribute and an empty one both give the empty text, so callers cannot tell them
// apart.
std::string AttributeText(IXMLDOMElement* element, const char* name) {
  VARIANT value;
  VariantInit(&value);
  BSTR key = SysAllocString(win32::toUtf16(name).c_str());
  std::string text;
  if (element->getAttribute(key, &value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
    text = win32::toUtf8(win32::wideView(value.bstrVal));
  SysFreeString(key);
  VariantClear(&value);
  return text;
}

// The returned element carries its own reference, which the caller releases separately from the
// node's. Null, or a node that is not an element, gives null.
IXMLDOMElement* AsElement(IXMLDOMNode* node) {
  IXMLDOMElement* element = nullptr;
  if (node && NodeType(node) == NODE_ELEMENT)
    node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
  return element;
}

// The first "settings" element whose "driver" attribute is the driver's.
IXMLDOMElement* FindDriverSettings(IXMLDOMDocument* document, const std::string& driver) {
  IXMLDOMNodeList* list = nullptr;
  BSTR query = SysAllocString(u"//settings");
  const HRESULT hr = document->selectNodes(query, &list);
  SysFreeString(query);
  if (FAILED(hr) || !list) return nullptr;
  IXMLDOMElement* found = nullptr;
  LONG count = 0;
  list->get_length(&count);
  for (LONG i = 0; i < count && !found; ++i) {
    IXMLDOMNode* node = nullptr;
    if (list->get_item(i, &node) != S_OK || !node) continue;
    IXMLDOMElement* element = AsElement(node);
    // The element obtained above has its own reference, so the list's node can go at once. A
    // matching element leaves the loop unreleased and belongs to the caller.
    node->Release();
    if (!element) continue;
    if (AttributeText(element, "driver") == driver)
      found = element;
    else
      element->Release();
  }
  list->Release();
  return found;
}

// Counts the element ancestors and stops at the document node: a settings element directly below
// the root has depth 1. Each parent is released only after its own parent was fetched.
int32_t DepthOf(IXMLDOMNode* node) {
  int32_t depth = 0;
  IXMLDOMNode* parent = nullptr;
  node->get_parentNode(&parent);
  while (parent && NodeType(parent) == NODE_ELEMENT) {
    ++depth;
    IXMLDOMNode* next = nullptr;
    parent->get_parentNode(&next);
    parent->Release();
    parent = next;
  }
  if (parent) parent->Release();
  return depth;
}

// Puts the record's switches into the settings element at `depth`: the
// switch elements and blank texts it holds go, anything else stays.
void FillSettings(SDKDOMDocument& dom, IXMLDOMElement* settings, const ConfigSettings& record, int32_t depth) {
  // Nodes are collected first and removed afterwards, because get_nextSibling needs the child to
  // be still in the tree.
  std::vector<IXMLDOMNode*> gone;
  IXMLDOMNode* child = nullptr;
  settings->get_firstChild(&child);
  while (child) {
    if (IsBlankText(child) || (NodeType(child) == NODE_ELEMENT && IsSwitchName(NodeName(child))))
      gone.push_back(child);
    IXMLDOMNode* next = nullptr;
    child->get_nextSibling(&next);
    // A collected child keeps its reference until the removal loop below; the others give it back
    // here.
    if (gone.empty() || gone.back() != child) child->Release();
    child = next;
  }
  for (IXMLDOMNode* node : gone) {
    IXMLDOMNode* removed = nullptr;
    settings->removeChild(node, &removed);
    if (removed) removed->Release();
    node->Release();
  }
  // The new elements go to the end, after whatever stayed. At depth 1 each one starts on a new
  // line with four blanks, and the last indent puts the closing tag on its own line with two.
  for (const Switch& s : kSwitches) {
    IXMLDOMElement* element = dom.CreateChild(s.element, SwitchText(record, s), settings, depth + 1, true);
    if (!element) continue;
    if (s.field == &ConfigSettings::presets)
      dom.SetAttribute(element, "pages", ConfigSettingsWriter::PagesText(record.pages).c_str());
    element->Release();
  }
  dom.AddIndent(settings, depth, true, nullptr, true);
}

// Brings the record into a well-formed file whose document element is
// "config"; false when the file is not such a file.
bool UpdateFile(const ConfigSettings& record, const char* path) {
  SDKDOMDocument dom;
  IXMLDOMDocument* document = dom.GetDocument();
  if (!document) return false;
  // Has to be set before the load; otherwise the blank text nodes are dropped, and the layout of
  // the untouched parts is lost on saving.
  document->put_preserveWhiteSpace(VARIANT_TRUE);
  // The load result is compared with S_OK and not tested with FAILED, since a file that does not
  // parse gives S_FALSE, which is a success code.
  if (dom.Load(path) != S_OK || !dom.GetRoot() || NodeName(dom.GetRoot()) != "config") return false;
  IXMLDOMElement* root = dom.GetRoot();
  const std::string driver = DriverName(record);
  IXMLDOMElement* settings = FindDriverSettings(document, driver);
  if (settings) {
    FillSettings(dom, settings, record, DepthOf(settings));
  } else {
    settings = dom.CreateElement("settings");
    if (!settings) return false;
    dom.SetAttribute(settings, "driver", driver.c_str());
    IXMLDOMNode* last = nullptr;
    root->get_lastChild(&last);
    // A blank last text is the line break before the root's closing tag. The indent and the new
    // element go in front of it, so it keeps that role; without one, the other branch adds a break
    // on both sides.
    if (last && IsBlankText(last)) {
      dom.AddIndent(last, 1, false, root, true);
      dom.InsertBefore(settings, last, root);
    } else {
      dom.AddIndent(root, 1, true, nullptr, true);
      dom.AppendChild(root, settings);
      dom.AddIndent(root, 0, true, nullptr, true);
    }
    if (last) last->Release();
    FillSettings(dom, settings, record, 1);
  }
  settings->Release();
  dom.Save(path);
  return true;
}

}  // namespace

// Call this before ConfigSettingsReader::Read, which does not reset anything itself. Elements
// missing from the file keep the values set here, so presets, driverevents and usedem default to
// on. Pages must start at 0 because ReadPages adds bits to it. The driver name is cleared as well.
void ResetConfigSettingsForRead(ConfigSettings& settings) {
  std::memset(&settings, 0, sizeof settings);
  settings.presets = 1;
  settings.driverevents = 1;
  settings.setmanyblock = 0;
  settings.usedem = 1;
}

// --- Reader ------------------------------------------------------------------

CSettingsHandler::CSettingsHandler(ConfigSettings& settings)
    : m_Settings(settings), m_pParser(std::make_unique<sdk::SAXParserC>(sdk::SAXFlavour::Kit)) {
  // Element names and the words of the pages attribute share this table. The numbers are matched
  // against the kCfg constants, so both must change together. The spelling "logmagetoapp" has to
  // equal the one in kSwitches.
  m_Names = {{"config", 0},         {"settings", 1},  {"showlog", 2},
             {"logging", 3},        {"presets", 4},   {"rollup", 5},
             {"setmanyblock", 6},   {"driverevents", 7}, {"fullreport", 8},
             {"logimagefromscanner", 9}, {"logmagetoapp", 10}, {"poweroff", 11},
             {"properties", 12},    {"basic", 13},    {"advanced", 14},
             {"pages", 15},         {"image", 16},    {"device", 17},
             {"stamp", 18},         {"usedem", 19},   {"all", 20}};
  SetParser(m_pParser.get());
}

CSettingsHandler::~CSettingsHandler() = default;

int32_t CSettingsHandler::IdOf(const std::string& name) const {
  for (const auto& [text, id] : m_Names)
    if (text == name) return id;
  return -1;
}

int CSettingsHandler::OnStartDocument() {
  m_Ids.clear();
  return sdk::kSAXContinue;
}

int CSettingsHandler::OnElementStart(const char* name) {
  // Unknown names are pushed too, as -1, so that each end event pops the id of its own element.
  m_Ids.push_back(IdOf(name ? name : ""));
  // Without this an empty element would take over the text of the one before it. As it is, an
  // empty presets element stores 0 and overrides the default of 1.
  m_Text.clear();
  return sdk::kSAXContinue;
}

int CSettingsHandler::OnCharacters(const char* text) {
  m_Text = text ? text : "";
  return sdk::kSAXContinue;
}

int CSettingsHandler::OnElementEnd(const char*) {
  if (m_Ids.empty()) return sdk::kSAXContinue;
  const int32_t id = m_Ids.back();
  m_Ids.pop_back();
  // Only the exact text "true" gives 1; "TRUE", "1", a padded value or no text at all gives 0.
  const uint8_t flag = m_Text == "true" ? 1 : 0;
  switch (id) {
    case kCfgShowlog: m_Settings.showlog = flag; break;
    case kCfgLogging: m_Settings.logging = flag; break;
    case kCfgPresets: m_Settings.presets = flag; break;
    case kCfgRollup: m_Settings.rollup = flag; break;
    case kCfgSetmanyblock: m_Settings.setmanyblock = flag; break;
    case kCfgDriverevents: m_Settings.driverevents = flag; break;
    case kCfgFullreport: m_Settings.fullreport = flag; break;
    case kCfgLogimagefromscanner: m_Settings.logimagefromscanner = flag; break;
    case kCfgLogimagetoapp: m_Settings.logimagetoapp = flag; break;
    case kCfgPoweroff: m_Settings.poweroff = flag; break;
    case kCfgUsedem: m_Settings.usedem = flag; break;
    case kCfgProperties: m_Settings.basic = strcasecmp(m_Text.c_str(), "basic") == 0 ? 1 : 0; break;
    default: break;
  }
  return sdk::kSAXContinue;
}

int CSettingsHandler::OnAttribute(const char* name, const char* value) {
  // Depends on the start event coming before the attribute events, so that the top of the stack is
  // the element that owns the attribute.
  if (!m_Ids.empty() && m_Ids.back() == kCfgPresets && name && std::strcmp(name, "pages") == 0) ReadPages(value);
  return sdk::kSAXContinue;
}

// An empty value selects all three pages. Otherwise the words add bits to what is already there:
// from 0, "image, stamp" gives 1 | 4 = 5. A word that is not in the table selects everything, so
// "image,other" ends at 7. Empty tokens are skipped, so a lone comma changes nothing.
void CSettingsHandler::ReadPages(const char* value) {
  const std::string text = value ? value : "";
  if (text.empty()) {
    m_Settings.pages = 7;
    return;
  }
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    // After the last comma the count is npos, which takes the rest of the text. For "image,stamp"
    // the tokens start at 0 and 6.
    const std::string token = Trimmed(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (!token.empty()) {
      switch (IdOf(token)) {
        case kCfgImage: m_Settings.pages |= 1; break;
        case kCfgDevice: m_Settings.pages |= 2; break;
        case kCfgStamp: m_Settings.pages |= 4; break;
        case kCfgAll: m_Settings.pages = 7; break;
        case -1: m_Settings.pages = 7; break;
        default: break;  // another name of the table
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void ConfigSettingsReader::Read(ConfigSettings& settings, const char* path) {
  CSettingsHandler handler(settings);
  handler.ParseURL(path, &handler.Errors());
}

// --- Writer ------------------------------------------------------------------

std::string ConfigSettingsWriter::PagesText(uint32_t pages) {
  const uint32_t bits = pages & 7;
  if (bits == 0 || bits == 7) return "all";
  std::string text;
  const char* const words[] = {"image", "device", "stamp"};
  for (int i = 0; i < 3; ++i) {
    if (!(bits & (1u << i))) continue;
    if (!text.empty()) text += ',';
    text += words[i];
  }
  return text;
}

std::string ConfigSettingsWriter::Text(const ConfigSettings& settings) {
  // The writer is a COM object: COM is initialised for its life.
  CoInitialize(nullptr);
  // Declared before the writer and therefore destroyed after it, so COM is still initialised while
  // the writer goes away.
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } com;
  sdk::SAXWriterC writer;
  writer.StartDocument(nullptr);
  writer.StartElement("config", nullptr);
  sdk::SAXAttributeC driver;
  driver.AddAttribute("driver", DriverName(settings).c_str());
  writer.StartElement("settings", &driver);
  for (const Switch& s : kSwitches) {
    sdk::SAXAttributeC pages;
    if (s.field == &ConfigSettings::presets) pages.AddAttribute("pages", PagesText(settings.pages).c_str());
    writer.WriteElement(s.element, SwitchText(settings, s), false, pages.Count() ? &pages : nullptr);
  }
  writer.EndElement("settings");
  writer.EndElement("config");
  writer.EndDocument();
  std::string body;
  writer.GetOutput(body);
  return std::string(kDeclaration) + "\n" + body;
}

void ConfigSettingsWriter::Write(const ConfigSettings& settings, const char* path) {
  // A null path writes nothing. An update in place keeps the settings of other drivers and unknown
  // elements; the code below replaces the whole file.
  if (!path || UpdateFile(settings, path)) return;
  // The text is complete before the file is opened, because CREATE_ALWAYS empties an existing file
  // at once.
  const std::string text = Text(settings);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}
