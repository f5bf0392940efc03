// A stand-in for drvcore that records what it is sent: each message after
// its open as a line ("<code> <lParam1>"), the hand-over's sub-codes with
// what they carry, the device description whole. What it answers is set by
// the test: the open (VYX_DRV_NDRIVER), the start (VYX_DRV_SDRIVER), a long
// tag read (the value written) and a text request (the text written).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "qorb/vyx.h"
#include "win32/types.h"
#include "win32/ui/picture.h"
#include "win32/ui/user.h"

namespace {

std::mutex g_Lock;
std::string g_Log;
std::string g_DeviceXml;
intptr_t g_Device = 0;
int32_t g_OpenAnswer = 0;
int32_t g_StartAnswer = 0;
std::string g_Window;
std::string g_Picture;

// The connecting window of drvbase, as it is while drvbase loads drvcore:
// "<left>,<top>,<right>,<bottom> <title>", or "none"; saved as a picture
// when the test asks.
void NoteWindow() {
  HWND window = FindWindowA("CMessageWindow", nullptr);
  if (!window) {
    g_Window = "none";
    return;
  }
  RECT r{};
  GetWindowRect(window, &r);
  char title[128] = {};
  GetWindowTextA(window, title, sizeof title);
  char text[256];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d %s", static_cast<int>(r.left), static_cast<int>(r.top),
                static_cast<int>(r.right), static_cast<int>(r.bottom), title);
  g_Window = text;
  if (!g_Picture.empty()) win32::ui::saveWindowPicture(window, g_Picture);
}

void Line(const std::string& line) {
  std::lock_guard<std::mutex> held(g_Lock);
  g_Log += line + "\n";
}

std::string Number(long long value) { return std::to_string(value); }

}  // namespace

VYX_EXPORT int32_t VyxMain(void*, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  switch (code) {
    case VYX_DRV_NDRIVER:
      NoteWindow();
      Line("open");
      return g_OpenAnswer;
    case VYX_DRV_SDRIVER:
      Line("start");
      return g_StartAnswer;
    case VYX_DRV_EDRIVER:
      Line("close");
      return 0;
    case VYX_DRV_CORE_MSG: {
      std::string line = "core " + Number(lParam1);
      if (lParam1 == CORE_MSG_CONNECTION) line += " " + std::string(reinterpret_cast<const char*>(lParam2));
      if (lParam1 == CORE_MSG_DEVICEXML) g_DeviceXml = reinterpret_cast<const char*>(lParam2);
      if (lParam1 == CORE_MSG_DEVICE) g_Device = lParam2;
      if (lParam1 == CORE_MSG_SECTION) {
        // The whole 64-byte buffer: the name, then zeros only.
        const char* section = reinterpret_cast<const char*>(lParam2);
        const size_t length = strnlen(section, 64);
        bool zeros = true;
        for (size_t i = length; i < 64; ++i) zeros = zeros && section[i] == 0;
        line += " " + std::string(section, length) + (zeros ? " zero-filled" : " not-zero-filled");
      }
      if (lParam1 == CORE_MSG_NETWORKCLIENT) line += " " + Number(lParam2);
      Line(line);
      return 0;
    }
    case VYX_TAG_GET_LONG:
      Line(Number(code) + " " + Number(lParam1));
      if (lParam2) *reinterpret_cast<int32_t*>(lParam2) = 4242;
      return 0;
    case VYX_DRV_GET_STRING:
      Line(Number(code) + " " + Number(static_cast<uint32_t>(lParam1)));
      if (lParam2) std::strcpy(reinterpret_cast<char*>(lParam2), "drvcore's text");
      return 0;
    case VYX_DRV_LOADED:
    case VYX_DRV_EXTRADRIVER:
    case VYX_DRV_EXTRASTACK:
    case VYX_DRV_EXTRAPAGE:
    case VYX_DRV_EXTRAZONE:
    case VYX_DRV_SET_ERROR:
      return 0;
    default:
      Line(Number(code) + " " + Number(lParam1));
      return 0;
  }
}

VYX_EXPORT const char* RecorderLog() { return g_Log.c_str(); }
VYX_EXPORT const char* RecorderDeviceXml() { return g_DeviceXml.c_str(); }
VYX_EXPORT intptr_t RecorderDevice() { return g_Device; }
VYX_EXPORT void RecorderSetAnswers(int32_t open, int32_t start) {
  g_OpenAnswer = open;
  g_StartAnswer = start;
}
VYX_EXPORT const char* RecorderWindow() { return g_Window.c_str(); }
VYX_EXPORT void RecorderSavePicture(const char* path) { g_Picture = path ? path : ""; }
