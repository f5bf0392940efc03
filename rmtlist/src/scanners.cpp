// The built-in driver table and the enumeration of this computer's scanners.
#include "scanners.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "win32/errors.h"
#include "win32/registry.h"

const RmtDriverRow g_RmtDriverTable[] = {
#define RMT_DRIVER(id, file) {id, file},
#include "drivertable.def"
#undef RMT_DRIVER
};
const size_t g_RmtDriverTableSize = sizeof g_RmtDriverTable / sizeof g_RmtDriverTable[0];

namespace {

// Registry texts are read into buffers of this size; a longer value counts
// as missing.
constexpr DWORD kValueSize = 1024;

constexpr const char* kServiceKeys[] = {"SYSTEM\\ControlSet001\\Services\\usbscan\\Enum",
                                        "SYSTEM\\ControlSet001\\Services\\scsiscan\\Enum"};
// The still-image device class.
constexpr const char* kImageClass = "SYSTEM\\ControlSet001\\Control\\Class\\{72C05133-9B03-4C07-9D4D-F6CBED674BDA}";

// A key opened for reading, closed with the object.
class Key {
 public:
  Key(HKEY parent, const std::string& path) {
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &m_hKey) != ERROR_SUCCESS) m_hKey = nullptr;
  }
  ~Key() {
    if (m_hKey) RegCloseKey(m_hKey);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return m_hKey != nullptr; }
  HKEY get() const { return m_hKey; }

  // The text value into a buffer of kValueSize bytes; false when it is
  // missing, is no text or does not fit.
  bool Text(const char* name, char (&value)[kValueSize]) const {
    DWORD type = 0, size = kValueSize;
    if (!m_hKey || RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
      return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    value[kValueSize - 1] = 0;
    return true;
  }
  bool Number(const char* name, DWORD& value) const {
    DWORD type = 0, size = sizeof value;
    return m_hKey &&
           RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
  }

 private:
  HKEY m_hKey = nullptr;
};

// The text cut to the field's size less its terminating zero.
template <size_t N>
void CopyCut(char (&field)[N], const char* text) {
  const size_t length = strnlen(text, N - 1);
  std::memcpy(field, text, length);
  field[length] = 0;
}

// A node of the two texts (each cut to 255 characters) at the head of the
// list; false when it cannot be allocated.
bool PutAtHead(TNameNode*& list, const char* driver, const char* friendly) {
  auto* node = new (std::nothrow) TNameNode();
  if (!node) return false;
  CopyCut(node->driverName, driver);
  CopyCut(node->friendlyName, friendly);
  node->next = list;
  list = node;
  return true;
}

// The USB way: every subkey of the still-image class whose matching device
// id is the instance path without its instance part. False when a node
// could not be allocated.
bool AddUsbDevice(TNameNode*& list, const char* instancePath) {
  std::string cut = instancePath;
  if (const size_t last = cut.rfind('\\'); last != std::string::npos) cut.resize(last);
  char hardwareId[kValueSize];
  RmtUsbHardwareId(instancePath, hardwareId, sizeof hardwareId);
  const Key imageClass(HKEY_LOCAL_MACHINE, kImageClass);
  if (!imageClass) return true;
  for (DWORD index = 0;; ++index) {
    char name[kValueSize];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(imageClass.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    const Key device(imageClass.get(), name);
    char matching[kValueSize], friendly[kValueSize], driver[kValueSize];
    if (!device.Text("MatchingDeviceId", matching) || strcasecmp(matching, cut.c_str()) != 0) continue;
    const Key data(device.get(), "DeviceData");
    if (!data || !device.Text("FriendlyName", friendly)) continue;
    const char* file = data.Text("QorbDriverName", driver) ? driver : hardwareId[0] ? RmtLookUpDriver(hardwareId) : nullptr;
    if (!file) continue;
    if (!PutAtHead(list, file, friendly)) return false;
  }
  return true;
}

// The SCSI way: the device's instance key names its class subkey, which
// holds the friendly name and perhaps the driver file.
bool AddScsiDevice(TNameNode*& list, const char* instancePath) {
  char hardwareId[kValueSize], classPath[kValueSize], friendly[kValueSize], driver[kValueSize];
  RmtScsiHardwareId(instancePath, hardwareId, sizeof hardwareId);
  const Key instance(HKEY_LOCAL_MACHINE, std::string("SYSTEM\\ControlSet001\\Enum\\") + instancePath);
  if (!instance.Text("Driver", classPath)) return true;
  const std::string deviceClass = std::string("SYSTEM\\ControlSet001\\Control\\Class\\") + classPath;
  if (!Key(HKEY_LOCAL_MACHINE, deviceClass).Text("FriendlyName", friendly)) return true;
  const char* file = Key(HKEY_LOCAL_MACHINE, deviceClass + "\\DeviceData").Text("QorbDriverName", driver)
                         ? driver
                         : hardwareId[0] ? RmtLookUpDriver(hardwareId) : nullptr;
  if (!file) return true;
  return PutAtHead(list, file, friendly);
}

// The part of text from `from` up to the first `to` (or its end).
const char* CopyUntil(const char* from, const char* to, char* out, size_t size) {
  const char* end = std::strstr(from, to);
  const size_t length = end ? static_cast<size_t>(end - from) : std::strlen(from);
  std::snprintf(out, size, "%.*s", static_cast<int>(length), from);
  return out;
}

}  // namespace

const char* RmtLookUpDriver(const char* hardwareId) {
  for (const RmtDriverRow& row : g_RmtDriverTable)
    if (strcasecmp(row.hardwareId, hardwareId) == 0) return row.driverFile;
  return nullptr;
}

const char* RmtUsbHardwareId(const char* instancePath, char* out, size_t size) {
  out[0] = 0;
  const char* first = std::strchr(instancePath, '\\');
  const char* last = std::strrchr(instancePath, '\\');
  if (first && last != first) std::snprintf(out, size, "%.*s", static_cast<int>(last - first - 1), first + 1);
  return out;
}

const char* RmtScsiHardwareId(const char* instancePath, char* out, size_t size) {
  out[0] = 0;
  if (strncasecmp(instancePath, "SCSI", 4) == 0) {
    if (const char* ven = std::strstr(instancePath, "&Ven")) return CopyUntil(ven + 1, "&Rev", out, size);
  } else if (strncasecmp(instancePath, "SBP2", 4) == 0) {
    if (const char* slash = std::strchr(instancePath, '\\')) return CopyUntil(slash + 1, "&LUN", out, size);
  }
  return out;
}

TNameNode* RmtEnumerateScanners() {
  TNameNode* list = nullptr;
  bool usb = true;
  for (const char* path : kServiceKeys) {
    const Key service(HKEY_LOCAL_MACHINE, path);
    DWORD count = 0;
    if (service && service.Number("Count", count)) {
      for (DWORD n = count; n-- > 0;) {
        char instancePath[kValueSize];
        if (!service.Text(std::to_string(n).c_str(), instancePath)) continue;
        if (!(usb ? AddUsbDevice(list, instancePath) : AddScsiDevice(list, instancePath))) return list;
      }
    }
    usb = false;
  }
  return list;
}

void RmtFreeNodes(TNameNode* list) {
  while (list) {
    TNameNode* next = list->next;
    delete list;
    list = next;
  }
}
