// The filter list file "zqfilters.xml" of drvfilters: the main file in the
// filter folder, which the main driver reads at every scan, and the work
// copy the filter dialogs edit while the main driver's property sheet is
// open (copied from the main file when the sheet opens, back over it when
// the sheet is accepted, deleted when it is cancelled); the reading of the
// work copy into the filter list and the writing of the list.
//
// The work copy belongs to one driver object: its name is the hexadecimal
// form of "zqfilters.xml" followed by a suffix of its own, and it is made
// exclusively, never through a link put in its place, so that two scanners'
// sheets open at once never share it; it goes with the driver object.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "drvfilters/driver.h"
#include "drvfilters/filterfile.h"
#include "drvfilters/measure.h"
#include "sdklib/debug.h"
#include "sdklib/filterlist.h"
#include "sdklib/sax.h"
#include "win32/com.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"

namespace {

const SDKDebugCategoryC& kFileTrace = SDKDebugCategory::DRIVER;
constexpr char kMainFile[] = "zqfilters.xml";
// The most characters of a text that its hexadecimal form holds.
constexpr size_t kHexLimit = 255;

// A name in a folder: one separator between them, a backslash unless the
// folder is written with slashes (a path of the system here).
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + (folder.find('/') != std::string::npos ? '/' : '\\') + name;
}

}  // namespace

std::string ZQHexName(const char* text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; text && text[i] && i < kHexLimit; ++i) {
    const auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[i])));
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string ZQParameterValue(const std::string& name, const std::string& value) {
  std::string written;
  if (IsMeasureParameter(name) && MeasureInInches(value.c_str(), written)) return written;
  written = value;
  const size_t quote = written.find('"');
  if (quote != std::string::npos) written.replace(quote, 1, "in");
  return written;
}

// --- Reading the work file -----------------------------------------------------------------

void WorkContentHandler::OnFilter(SDKDriverBaseC* driver, uint32_t type, const ZQParameterMap& values) {
  (void)type;
  auto* owner = dynamic_cast<SDK_DRIVERC*>(driver);
  if (!owner) return;
  std::string typeName, displayName, parameters;
  for (const auto& [id, value] : values) {
    if (id == kZQType) {
      typeName = value;
    } else if (id == kZQDisplayName) {
      displayName = value;
    } else {
      if (!parameters.empty()) parameters += ';';
      parameters += id < static_cast<uint32_t>(kZQKeywordCount) ? kZQFilterKeywords[id] : "unknown";
      parameters += '=' + value;
    }
  }
  if (typeName.empty() || displayName.empty()) return;
  // Only an entry this add made takes the parameters: a file that names one
  // filter twice keeps the first.
  if (FilterEntry* entry = owner->m_FiltersSelected.Add(typeName.c_str(), displayName.c_str()))
    entry->SetParameters(owner, parameters);
}

void SDK_DRIVERC::LoadWorkFile() {
  const HRESULT com = CoInitialize(nullptr);
  m_FiltersSelected.Reset();
  WorkContentHandler handler;
  ParseFilterFile(this, m_WorkFileName.c_str(), &handler);
  if (SUCCEEDED(com)) CoUninitialize();
}

// --- Writing it -------------------------------------------------------------------------------

namespace {

// The list as the file keeps it; false when the writer cannot produce it.
bool WriteList(SDK_DRIVERC& driver, std::string& xml) {
  try {
    sdk::SAXWriterC writer;
    if (FAILED(writer.SetStandalone(true)) || FAILED(writer.SetOmitXMLDeclaration(true)) ||
        FAILED(writer.StartDocument(nullptr)))
      return false;
    std::string id = driver.m_ScannerID.GetAscii();
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sdk::SAXAttributeC attributes;
    attributes.AddAttribute("driver", id.c_str());
    attributes.AddAttribute("model", driver.m_ScannerModel.GetAscii());
    if (FAILED(writer.StartElement("zqfilters", &attributes))) return false;
    ChoiceSetOwner choices(driver.m_FiltersSelected.GetChoice());
    for (int32_t i = 0; choices && i < choices->GetCount(); ++i) {
      const FilterEntry* entry = driver.m_FiltersSelected.Find(choices->GetAscii(i));
      if (!entry) continue;
      attributes.Clear();
      attributes.AddAttribute("type", entry->GetTypeName().c_str());
      attributes.AddAttribute("displayname", entry->GetDisplayName().c_str());
      attributes.AddAttribute("status", "success");
      if (FAILED(writer.StartElement("zqfilter", &attributes))) return false;
      for (const std::string& piece : SplitFilterText(entry->GetParameters(), ';')) {
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = piece.substr(0, equals);
        const std::string value = piece.substr(equals + 1);
        // A measurement of a line direction switched off reads empty; the
        // scan-time reader would refuse the direction's settings for it and
        // leave the direction on. Without it, the direction stays off.
        if (value.empty() && IsMeasureParameter(name)) continue;
        attributes.Clear();
        attributes.AddAttribute("name", name.c_str());
        attributes.AddAttribute("value", ZQParameterValue(name, value).c_str());
        if (FAILED(writer.StartElement("param", &attributes)) || FAILED(writer.EndElement("param"))) return false;
      }
      if (FAILED(writer.EndElement("zqfilter"))) return false;
    }
    if (FAILED(writer.EndElement("zqfilters")) || FAILED(writer.EndDocument())) return false;
    return SUCCEEDED(writer.GetOutput(xml));
  } catch (const _com_error&) {
    return false;
  }
}

}  // namespace

int32_t SDK_DRIVERC::WriteWorkFile() {
  std::string xml;
  if (!WriteList(*this, xml)) {
    SDKDebugPrintCategory(kFileTrace, "Could not produce the filter list; the work file is left as it was.");
    return -1;
  }
  if (m_WorkFileName.empty()) MakeWorkFileName(m_FilterFolder.GetAscii());
  // A new file in place of the old one (a link put there is removed, never
  // followed).
  DeleteFileA(m_WorkFileName.c_str());
  HANDLE file = CreateFileA(m_WorkFileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SDKDebugPrintCategory(kFileTrace, "Could not create the work file %s. [GLE(%d)]", m_WorkFileName.c_str(),
                          static_cast<int>(GetLastError()));
    return -1;
  }
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != xml.size()) {
    SDKDebugPrintCategory(kFileTrace, "Could not write the work file %s. [GLE(%d)]", m_WorkFileName.c_str(),
                          static_cast<int>(GetLastError()));
    return -1;
  }
  return 0;
}

// --- The file names and the property sheet ---------------------------------------------------------

void SDK_DRIVERC::MakeWorkFileName(const char* folder) {
  // The folder's path with one separator after it, the hexadecimal name, and
  // a suffix of this process and driver object; made anew while a file of
  // that name exists.
  const std::string base = InFolder(folder ? folder : "", ZQHexName(kMainFile));
  static std::atomic<uint32_t> s_lSerial{0};
  for (int tries = 0; tries < 1000; ++tries) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%u.%u", static_cast<unsigned>(GetCurrentProcessId()),
                  static_cast<unsigned>(++s_lSerial));
    const std::string name = base + suffix;
    HANDLE file =
        CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      m_WorkFileName = name;
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_CANT_RESOLVE_FILENAME) break;
  }
  // The folder takes no file: keep the name, so that what follows fails and
  // says so.
  m_WorkFileName = base + ".0";
}

void SDK_DRIVERC::DeleteWorkFile() {
  if (DeleteFileA(m_WorkFileName.c_str()))
    SDKDebugPrintCategory(kFileTrace, "Deleted work file.");
  else
    SDKDebugPrintCategory(kFileTrace, "Could not delete work file. [GLE(%d)]", static_cast<int>(GetLastError()));
}

void SDK_DRIVERC::OnPropertySheetEvent(intptr_t event) {
  SDKDebugCategoryScopeC scope(kFileTrace, "SDK_DRIVERC::OnPropertySheetEvent");
  if (m_MainFileName.empty()) {
    m_MainFileName = InFolder(m_FilterFolder.GetAscii(), kMainFile);
    SDKDebugPrintCategory(kFileTrace, "Created main file name: %s", m_MainFileName.c_str());
  }
  if (m_WorkFileName.empty()) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    MakeWorkFileName(temp);
    SDKDebugPrintCategory(kFileTrace, "Created work file name: %s", m_WorkFileName.c_str());
  }
  switch (event) {
    case kSheetAccepted:
      SDKDebugPrintCategory(kFileTrace, "IDOK. User accepted the property sheet.");
      if (CopyFileA(m_WorkFileName.c_str(), m_MainFileName.c_str(), FALSE))
        SDKDebugPrintCategory(kFileTrace, "Successfully updated the main file.");
      else
        SDKDebugPrintCategory(kFileTrace, "Could not update the main file. [GLE(%d)]", static_cast<int>(GetLastError()));
      break;
    case kSheetCancelled:
      SDKDebugPrintCategory(kFileTrace, "IDCANCEL. User cancelled the property sheet.");
      DeleteWorkFile();
      break;
    case kSheetOpened:
      SDKDebugPrintCategory(kFileTrace, "WM_INITDIALOG. User opened a property sheet.");
      if (CopyFileA(m_MainFileName.c_str(), m_WorkFileName.c_str(), FALSE)) {
        SDKDebugPrintCategory(kFileTrace, "Successfully copy main file to work file.");
      } else {
        SDKDebugPrintCategory(kFileTrace, "Could not copy main xml file. [GLE(%d)]", static_cast<int>(GetLastError()));
        DeleteWorkFile();
      }
      LoadWorkFile();
      break;
    default:
      break;
  }
}
