// The driver's device test by model name and the update of one logging
// switch of "configsettings.xml" in place.
#include <cstdio>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/settings.h"
#include "sdkxml/configsettings.h"
#include "sdkxml/domdocument.h"
#include "win32/path.h"

// The answer rests on FindModelLibrary alone: an empty result means that no library is known for
// the model.
bool SDK_DRIVERC::IsSupportedDevice(const char* device) { return !FindModelLibrary(device).empty(); }

namespace {
// Tag values 1 write "true"; any other value "false".
const char* SwitchText(int32_t value) { return value == 1 ? "true" : "false"; }
}  // namespace

// The values come from the tags, not from the caller, so a tag must hold its new value before this
// call. An empty path or an unknown switch returns before the file is touched.
void SDK_DRIVERC::ConfigSettingsXml(int32_t which) {
  char module[64] = {};
  SDKGetModuleBaseName(module, sizeof module);
  const std::string path = ConfigSettingsPath();
  if (path.empty()) return;

  const char* element;
  switch (which) {
    case kCfgLogging: element = "logging"; break;
    case kCfgLogimagefromscanner: element = "logimagefromscanner"; break;
    case kCfgLogimagetoapp: element = "logmagetoapp"; break;
    default: return;
  }
  // The driver attribute keeps the update within this module's own section. For a module "abc" and
  // kCfgLogging the query is //config//settings[@driver="abc"]/logging.
  char query[256];
  std::snprintf(query, sizeof query, "//config//settings[@driver=\"%.128s\"]/%s", module, element);

  // All three texts are needed even for one switch, since a branch that adds elements writes the
  // whole set.
  const char* logging = SwitchText(m_TurnOnLogging.GetValue());
  const char* fromScanner = SwitchText(m_LogImageFromScanner.GetValue());
  const char* toApp = SwitchText(m_LogImageToApp.GetValue());
  const char* value = which == kCfgLogging ? logging : which == kCfgLogimagefromscanner ? fromScanner : toApp;

  SDKDOMDocument dom;
  // Any result but S_OK starts a new document, which holds only this module's section.
  if (dom.Load(path.c_str()) != S_OK) {
    dom.AddProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\"");
    dom.CreateRoot("config", nullptr);
    IXMLDOMElement* root = dom.GetRoot();
    IXMLDOMElement* settings = dom.OpenElement("settings", root, 1, true);
    dom.SetAttribute(settings, "driver", module);
    dom.AddTextElement("logging", logging, settings, 2, true);
    dom.AddTextElement("logimagefromscanner", fromScanner, settings, 2, true);
    dom.AddTextElement("logmagetoapp", toApp, settings, 2, true);
    dom.CloseElement(settings, 1);
    dom.AddIndent(root, 0, true, nullptr, true);
    dom.Save(path.c_str());
    return;
  }
  if (IXMLDOMNode* node = dom.SelectNode(query, nullptr)) {
    dom.SetText(node, value);
    node->Release();
  } else {
    // Cutting at the last slash drops the element name and leaves the query for the section
    // itself.
    std::string parent = query;
    parent.erase(parent.rfind('/'));
    if (IXMLDOMNode* settings = dom.SelectNode(parent.c_str(), nullptr)) {
      IXMLDOMElement* element = nullptr;
      // AddTextElement is handed the element interface. QueryInterface adds a reference of its
      // own, so element and node are each released.
      settings->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
      if (element) {
        dom.AddTextElement("logging", logging, element, 2, true);
        dom.AddTextElement("logimagefromscanner", fromScanner, element, 2, true);
        dom.AddTextElement("logmagetoapp", toApp, element, 2, true);
        dom.AddIndent(element, 1, true, nullptr, true);
        element->Release();
      }
      settings->Release();
    }
  }
  // Changes to the loaded document reach the file only here.
  dom.Save(path.c_str());
}
