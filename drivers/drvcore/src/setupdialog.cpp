// The scanner's own set-up dialog: the "uidialog" request, and its reply
// read first for the windows (cameras) the user enabled, then for the tag
// database (tagdatabase.cpp).
#include <cstring>
#include <string>

#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "drvcore/tagdatabase.h"
#include "sdklib/settings.h"
#include "sdkxml/cch.h"
#include "win32/file.h"
#include "win32/msgbox.h"
#include "win32/ui/user.h"

namespace {

// The image format of a camera: samples per pixel and bits per sample.
struct ImageFormatRow {
  const char* keyword;
  int32_t samples;
  int32_t bits;
};
// ApplyCamera looks the reported format up here by key; rgb_24 gives 3 samples of 8 bits, 24 bits
// a pixel. A format no row matches keeps 1 sample of 1 bit.
const ImageFormatRow kImageFormatRows[] = {
    {"bw", 1, 1},        {"gray_8", 1, 8},           {"rgb_24", 3, 8},
    {"rgb_24_raster", 3, 8}, {"rgb_24_staggered", 3, 8},
};

struct CameraRow {
  const char* keyword;
  int32_t camera;
  bool front;
};
const CameraRow kCameraRows[] = {
    {"frontbitonal_00", kDbFrontBitonal, true},
    {"frontcolor_00", kDbFrontColor, true},
    {"rearbitonal_00", kDbRearBitonal, false},
    {"rearcolor_00", kDbRearColor, false},
};

// The stored reply that stands in for the scanner while the test switch is
// on; empty when the file cannot be read.
std::string ReadStoredDialogReply() {
  const std::string path = QorbDriversFile("drvbase\\Logs\\uidialog.xml");
  if (path.empty()) return std::string();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  // Seeking to the end yields the size, so the pointer must go back to 0 before the read. An empty
  // file or a failed seek leaves the text empty.
  const DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
  if (size != INVALID_SET_FILE_POINTER && size > 0 && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0) {
    text.resize(size);
    DWORD read = 0;
    // A failed read counts as zero bytes, and the second resize cuts the text to what really
    // arrived.
    if (!ReadFile(file, text.data(), size, &read, nullptr)) read = 0;
    text.resize(read);
  }
  CloseHandle(file);
  return text;
}

// A window handle as the 32-bit value a request carries.
uint32_t HandleValue(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }

}  // namespace

// --- WindowConfigurationHandler ------------------------------------------------------

WindowConfigurationHandler::WindowConfigurationHandler(SDK_DRIVERC* driver)
    : CWmqTagReplyHandler(driver), m_pDriver(driver) {}

WindowConfigurationHandler::~WindowConfigurationHandler() = default;

int WindowConfigurationHandler::OnStartDocument() {
  CWmqStatusHandler::OnStartDocument();
  // Must be ready before the first element, since OnElementStart looks its name up here.
  BuildElementKeys(m_ElementKeys);
  m_Keys.clear();
  m_Enabled[kDbFrontBitonal] = false;
  m_Enabled[kDbRearBitonal] = false;
  m_Enabled[kDbFrontColor] = false;
  return sdk::kSAXContinue;
}

// The attribute's value, whatever the attribute's name, becomes the current item, which decides in
// OnElementEnd how the text that follows is taken.
int WindowConfigurationHandler::OnAttribute(const char* name, const char* value) {
  CWmqStatusHandler::OnAttribute(name, value);
  m_lCurrentItem = KeyOf(value);
  // A further windowtag item starts the list over, so the last one in the reply counts. The -1
  // test keeps a value without a key from matching a term that has none either.
  if (m_lCurrentItem != -1 && m_lCurrentItem == KeyOf("windowtag")) m_CameraList.clear();
  return sdk::kSAXContinue;
}

int WindowConfigurationHandler::OnElementStart(const char* name) {
  CWmqStatusHandler::OnElementStart(name);
  // Pushed for every element, known or not, so that each end tag pops the key of its own start.
  m_Keys.push_back(LookUpElementKey(m_ElementKeys, name));
  return sdk::kSAXContinue;
}

int WindowConfigurationHandler::OnElementEnd(const char* name) {
  CWmqStatusHandler::OnElementEnd(name);
  // An end without a matching start is handled as key 0.
  int32_t key = 0;
  if (!m_Keys.empty()) {
    key = m_Keys.back();
    m_Keys.pop_back();
  }
  const auto isItem = [&](const char* term) { return m_lCurrentItem != -1 && m_lCurrentItem == KeyOf(term); };
  if (key == kDbValue) {
    if (isItem("windowtag")) m_CameraList.push_back(KeyOf(GetText()));
    // Cleared after every value, used or not, so that the next one does not begin with this one's
    // text.
    ClearText();
  } else if (IsCameraKey(key)) {
    if (isItem("imageformat")) m_ImageFormat[key] = KeyOf(GetText());
    else if (isItem("windowenabled")) m_Enabled[key] = KeyOf(GetText()) != -1 && KeyOf(GetText()) == KeyOf("true");
  }
  return sdk::kSAXContinue;
}

int WindowConfigurationHandler::OnEndDocument() {
  CWmqStatusHandler::OnEndDocument();
  return Guarded([&] {
    // Applied only now because the window list, the image formats and the enabled flags may come
    // in any order, and ApplyCamera needs all three.
    ApplyWindows();
    return sdk::kSAXContinue;
  });
}

int32_t WindowConfigurationHandler::GetWindow(int32_t camera) {
  const auto found = m_Windows.find(camera);
  // A camera that was given no window falls back to window 1.
  return found == m_Windows.end() ? 1 : found->second;
}

int32_t WindowConfigurationHandler::CameraKeyOf(int32_t keyword) {
  // Without this test, a row whose own keyword has no key would match an unknown keyword.
  if (keyword == -1) return 0;
  for (const CameraRow& row : kCameraRows)
    if (KeyOf(row.keyword) == keyword) return row.camera;
  return 0;
}

void WindowConfigurationHandler::ApplyWindows() {
  // Front windows count from 1 and rear ones from -1, in the order listed: frontcolor_00,
  // rearcolor_00, frontbitonal_00 get 1, -1 and 2.
  int32_t front = 1, rear = -1, frontCount = 0, rearCount = 0;
  for (const int32_t keyword : m_CameraList) {
    const int32_t camera = CameraKeyOf(keyword);
    if (camera == kDbFrontBitonal || camera == kDbFrontColor)
      front = ApplyCamera(front, keyword, frontCount);
    else if (camera == kDbRearBitonal || camera == kDbRearColor)
      rear = ApplyCamera(rear, keyword, rearCount);
  }
  if (!m_pDriver) return;
  // A side with no enabled camera still reports one window.
  m_pDriver->m_WindowCountFront = frontCount ? frontCount : 1;
  m_pDriver->m_WindowCountBack = rearCount ? rearCount : 1;
}

// Gives the camera its window, sets the window's image format and returns the window for the next
// camera on the same side. A camera that is not enabled still takes a window; it is only left out
// of the count.
int32_t WindowConfigurationHandler::ApplyCamera(int32_t window, int32_t keyword, int32_t& count) {
  const int32_t camera = CameraKeyOf(keyword);
  m_Windows[camera] = window;
  int32_t samples = 1, bits = 1;
  const auto format = m_ImageFormat.find(camera);
  if (format != m_ImageFormat.end() && format->second != -1) {
    for (const ImageFormatRow& row : kImageFormatRows) {
      if (KeyOf(row.keyword) == format->second) {
        samples = row.samples;
        bits = row.bits;
        break;
      }
    }
  }
  if (m_pDriver) {
    // The window goes first, because the two assignments below land in the current window.
    m_pDriver->m_Window = window;
    m_pDriver->m_SamplesPerPixel = samples;
    m_pDriver->m_BitsPerSample = bits;
  }
  const auto enabled = m_Enabled.find(camera);
  if (enabled != m_Enabled.end() && enabled->second) ++count;
  // Steps 1 to 2 and -1 to -2; further cameras on a side stay at 2 or -2.
  if (window == -1) return -2;
  if (window == 1) return 2;
  return window;
}

// --- RunScannerDialog ---------------------------------------------------------------------

int32_t SDK_DRIVERC::RunScannerDialog(HWND window, intptr_t) {
  // The test switch: a stored reply stands in for the scanner (bit 0 the
  // window configuration, bit 1 the tag database); nothing is caught here.
  const int32_t test = SDKGetSettingInt("Simulate", ModuleKey("uidialogtest"), 0);
  if (test != 0) {
    const std::string text = ReadStoredDialogReply();
    if (!text.empty()) {
      WindowConfigurationHandler windows(this);
      if (test & 1) windows.Parse(text.c_str());
      if (test & 2) {
        // With test value 2 the windows were not parsed, so GetWindow answers 1 for every camera;
        // 3 runs both in the order of the live path.
        DatabaseHandler database(this, &windows);
        database.Parse(text.c_str());
      }
    }
    return 0;
  }

  if (GetSimulate()) {
    char text[256] = {};
    LoadString(548, text, sizeof text);
    MessageBoxA(window, text, "Simulation Mode", MB_OKCANCEL);
    return 0;
  }

  CmdDatabase database;
  CmdUiDialog dialog;
  dialog.Set_b_modal(static_cast<uint32_t>(SDKGetSettingInt("drvcore", "uidialog.modal", 1)));
  const int32_t parent = SDKGetSettingInt("drvcore", "uidialog.parenthandle", 1);
  if (parent & 1) {
    // Bit 2 is tested before bit 1: 1 passes the caller's window, 3 a null handle, 5 or 7 the
    // desktop. With bit 0 clear no parent is set.
    HWND handle = (parent & 4) ? GetDesktopWindow() : (parent & 2) ? nullptr : window;
    dialog.Set_x_w16_parenthandle(HandleValue(handle));
  }
  cch::strcpy(reinterpret_cast<char*>(dialog.Place_uimode()), static_cast<int32_t>(dialog.Size_uimode()),
              "setupservice");
  dialog.Set_c_database(&database);
  try {
    Send(dialog, 0);
    // Copied, with a null reply as empty text, so that both parses read the same text whatever
    // happens to the driver's buffer.
    const std::string reply = GetReply() ? GetReply() : "";
    LogRequest(reply.c_str());
    WindowConfigurationHandler windows(this);
    windows.Parse(reply.c_str());
    // Parsed second, because the tag handler is given the window handler, whose camera windows are
    // complete only after its own parse.
    DatabaseHandler tags(this, &windows);
    tags.Parse(reply.c_str());
  } catch (int32_t) {
    // The exchange or a tag refused a value: what was set before stays.
  }
  // Also reached after a caught error, so the result does not tell the caller whether the settings
  // were taken.
  return 0;
}
