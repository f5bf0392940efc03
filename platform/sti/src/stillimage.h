// The still-image stand-in's devices: what the settings file and the test
// interface set up (README.md), and the objects of the two interfaces.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/loopback.h"
#include "sti/sti.h"

namespace sti {

// A scripted outcome of the commands a device's escape 1 runs.
struct Rule {
  enum Kind {
    Status,      // the command ends with this status word (sense bytes when not 1), moving nothing
    ShortReply,  // the reply is one byte short (packed form) or never written (record form)
  };
  int opcode = -1;  // -1: any command
  Kind kind = Status;
  uint32_t value = 0;
  uint32_t times = 0;  // 0: every time
};

struct Device {
  std::string internalName;  // UTF-8
  std::string description;
  std::string port;
  uint32_t escape2 = 0;  // the answer of escape 2
  loopback::Target target;
  std::vector<Rule> rules;
  uint32_t senseLength = 18;  // the sense bytes written after a failed command (a special request sets it)
};

class Library {
 public:
  Library();

  bool Apply(const std::string& line, std::string* error);
  bool Load(const std::string& path, std::string* error);
  void Reset();
  // The test interface's commands and queries; false when the line is none.
  bool Command(const std::string& line, std::string* answer);

  // The interfaces' requests.
  HRESULT GetDeviceList(DWORD* count, void** information);
  HRESULT GetLaunchInformation(WCHAR* deviceName, DWORD* eventCode, WCHAR* eventName);
  HRESULT CreateDevice(const std::string& name, DWORD mode);
  HRESULT Escape(const std::string& name, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                 DWORD* actual);
  void Log(const std::string& line);
  bool LibraryMissing() const { return m_bMissing; }

 private:
  Device* Find(const std::string& name);
  // Runs one command on a device: the data phase and the status block.
  // Answers false when the reply is to be cut short.
  bool Run(Device& device, uint32_t direction, const uint8_t* command, uint16_t commandLength, uint8_t* data,
           uint32_t dataLength, StiStatusBlock* status);
  std::vector<Device> Devices();

  std::recursive_mutex m_Lock;
  std::vector<Device> m_Devices;
  // The entry of the simulated scanner of platform/scannerlib: its model, or
  // empty when it is off.
  std::string m_ScannerModel;
  Device m_Scanner;
  bool m_bCreateFails = false;
  bool m_bListFails = false;
  bool m_bMissing = false;
  std::string m_Launch;
  std::vector<std::string> m_Log;
  // Locks the test interface holds, as another process would: device name
  // and file descriptor.
  std::vector<std::pair<std::string, int>> m_Held;
};

Library& TheLibrary();

// The lock file of a device: one per internal name in the temporary folder.
// An open descriptor of it takes the lock with flock, so that another object
// or process is refused.
std::string LockPath(const std::string& name);
bool TryLock(int fd);

}  // namespace sti
