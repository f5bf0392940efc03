// The exports of the still-image stand-in "STI": StiCreateInstanceW with the
// objects of IStillImageW and IStiDevice, the process attach that reads the
// settings file, and the test interface VyxStiControl.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "stillimage.h"
#include "win32/debug.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/utf.h"

namespace {

constexpr const char* kSettingsFile = "sti.cfg";

std::string SettingsPath() {
  char folder[MAX_PATH] = {};
  if (!GetSystemDirectoryA(folder, sizeof folder)) return kSettingsFile;
  return std::string(folder) + "/" + kSettingsFile;
}

// A reference count, as every object of the interfaces has.
class Counted {
 protected:
  ULONG Add() { return ++m_nRefs; }
  ULONG Drop() { return --m_nRefs; }

 private:
  std::atomic<ULONG> m_nRefs{1};
};

class Device final : public IStiDevice, Counted {
 public:
  explicit Device(std::string name) : m_Name(std::move(name)) {}
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override {
    const ULONG left = Drop();
    if (left == 0) {
      sti::TheLibrary().Log("release " + m_Name);
      Unlock();
      delete this;
    }
    return left;
  }

  // Polls the device's lock file until the time-out has passed.
  HRESULT LockDevice(DWORD timeout) override {
    if (m_nLock >= 0) {
      sti::TheLibrary().Log("lock " + m_Name + " " + std::to_string(timeout) + " -> ok (held)");
      return S_OK;
    }
    const int fd = ::open(sti::LockPath(m_Name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    const DWORD started = GetTickCount();
    for (;;) {
      if (sti::TryLock(fd)) {
        m_nLock = fd;
        sti::TheLibrary().Log("lock " + m_Name + " " + std::to_string(timeout) + " -> ok");
        return S_OK;
      }
      if (GetTickCount() - started >= timeout) break;
      Sleep(10);
    }
    ::close(fd);
    sti::TheLibrary().Log("lock " + m_Name + " " + std::to_string(timeout) + " -> refused");
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  HRESULT UnLockDevice() override {
    sti::TheLibrary().Log("unlock " + m_Name);
    Unlock();
    return S_OK;
  }
  HRESULT Escape(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* actual) override {
    return sti::TheLibrary().Escape(m_Name, code, input, inputSize, output, outputSize, actual);
  }

 private:
  ~Device() = default;
  void Unlock() {
    if (m_nLock < 0) return;
    ::close(m_nLock);  // closing the descriptor ends its lock
    m_nLock = -1;
  }

  std::string m_Name;
  int m_nLock = -1;
};

class StillImage final : public IStillImageW, Counted {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return Add(); }
  ULONG Release() override {
    const ULONG left = Drop();
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetDeviceList(DWORD, DWORD, DWORD* count, void** information) override {
    return sti::TheLibrary().GetDeviceList(count, information);
  }
  HRESULT GetSTILaunchInformation(WCHAR* deviceName, DWORD* eventCode, WCHAR* eventName) override {
    return sti::TheLibrary().GetLaunchInformation(deviceName, eventCode, eventName);
  }
  HRESULT CreateDevice(LPWSTR internalName, DWORD mode, IStiDevice** device, IUnknown* outer) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    const std::string name = win32::toUtf8(win32::wideView(internalName));
    const HRESULT result = sti::TheLibrary().CreateDevice(name, mode);
    if (SUCCEEDED(result)) *device = new Device(name);
    return result;
  }

 private:
  ~StillImage() = default;
};

}  // namespace

VYX_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  std::string error;
  if (!sti::TheLibrary().Load(SettingsPath(), &error)) OutputDebugStringA(("STI: " + error + "\n").c_str());
  // "library = missing" makes the load fail, as when STI is not installed.
  return sti::TheLibrary().LibraryMissing() ? FALSE : TRUE;
}

VYX_EXPORT HRESULT StiCreateInstanceW(HINSTANCE, DWORD version, IStillImageW** object, IUnknown* outer) {
  sti::TheLibrary().Log("instance " + std::to_string(version));
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (version != STI_VERSION) return E_INVALIDARG;
  *object = new StillImage;
  return S_OK;
}

// The test interface: a settings line, or one of the commands "reset" (no
// devices), "reload" (the devices of the settings file), "log" (the calls
// since the last "log", one a line), "hold <device>" and "release <device>"
// (the lock of a device held as another process holds it) and "get data
// <device>" (a device's data in hexadecimal). Answers "ok", the answer asked
// for, or why a line was refused. The text stays valid until the next call.
VYX_EXPORT const char* VyxStiControl(const char* line) {
  static std::mutex lock;
  static std::string answer;
  std::lock_guard<std::mutex> held(lock);
  const std::string text = line ? line : "";
  sti::Library& library = sti::TheLibrary();
  answer = "ok";
  if (text == "reset") {
    library.Reset();
  } else if (text == "reload") {
    library.Reset();
    std::string error;
    if (!library.Load(SettingsPath(), &error)) answer = error;
  } else if (!library.Command(text, &answer)) {
    std::string error;
    if (!library.Apply(text, &error)) answer = error;
  }
  return answer.c_str();
}
