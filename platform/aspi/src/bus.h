// The loopback bus of the ASPI stand-in: host adapters, the devices on their
// targets and LUNs, the scripted outcomes of commands, the buffer service
// and the request log. The settings file and the test interface change it
// with the same lines (README.md); the exported entry points run requests
// on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/loopback.h"
#include "aspi/wnaspi32.h"

namespace aspi {

// A scripted outcome of the commands a device receives.
struct Outcome {
  enum Kind {
    Target,   // completes with this target status (and the sense bytes when 2)
    Request,  // completes with this request status
    Adapter,  // completes with this host adapter status (request status SS_ERR)
    Partial,  // moves only `value` bytes of its data phase, then fails as an overrun
    Hang,     // never completes until an abort request ends it
    Stuck,    // never completes; abort requests are answered but change nothing
  };
  int opcode = -1;  // -1: any command
  Kind kind = Target;
  uint32_t value = 0;
  uint32_t times = 0;  // 0: every time; else this many times, then the rule is spent
};

struct Device {
  loopback::Target target;
  std::vector<Outcome> outcomes;
  std::string sgPath;            // a Linux SCSI generic device that serves this LUN instead
  uint32_t timeoutSeconds = 0;   // the time-out last set for the target
};

struct Adapter {
  bool defined = false;  // an adapter number below a defined one answers as unusable
  uint8_t scsiId = 7;
  std::string identifier = "VYX LOOPBACK";
  uint16_t alignMask = 0;
  uint32_t transferWord = 0;
  std::map<uint16_t, Device> devices;  // key: target << 8 | LUN
};

class Bus {
 public:
  Bus();

  // Applies one settings line; false with the reason for a bad line.
  bool Apply(const std::string& line, std::string* error);
  // Reads a settings file; a missing file changes nothing.
  bool Load(const std::string& path, std::string* error);
  // The state without any settings: one adapter, no devices.
  void Reset();

  // The entry points.
  DWORD SupportInfo();
  DWORD Send(void* request);
  BOOL GetBuffer(ASPI32BUFF* buffer);
  BOOL FreeBuffer(ASPI32BUFF* buffer);

  // The test interface's queries.
  std::string TakeLog();
  std::string DeviceData(uint8_t adapter, uint8_t target, uint8_t lun);
  size_t PendingCount();
  // Completes the oldest pending execute request with a request status.
  bool CompletePending(uint8_t status);

  // Settings the module reads.
  uint16_t VersionMajor() const { return m_VersionMajor; }
  uint16_t VersionMinor() const { return m_VersionMinor; }
  bool LibraryMissing() const { return m_bLibraryMissing; }

 private:
  DWORD Inquire(SRB_HAInquiry& request);
  DWORD Execute(SRB_ExecSCSICmd& request);
  DWORD Abort(SRB_Abort& request);
  DWORD Rescan(SRB_RescanPort& request);
  DWORD Timeouts(SRB_GetSetTimeouts& request);
  // Runs a command on a loopback device; the request's status fields are set.
  void RunLoopback(loopback::Target& target, SRB_ExecSCSICmd& request);
  void Complete(SRB_ExecSCSICmd& request, uint8_t status);
  Adapter* FindAdapter(uint8_t number);
  Device* FindDevice(uint8_t adapter, uint8_t target, uint8_t lun);
  void Log(const std::string& line);

  std::recursive_mutex m_Lock;
  std::vector<Adapter> m_Adapters;
  uint8_t m_SupportStatus = SS_COMP;
  uint16_t m_VersionMajor = 4;
  uint16_t m_VersionMinor = 60;
  bool m_bLibraryMissing = false;
  uint32_t m_dwBufferLimit = 0x80000;
  std::vector<std::string> m_Log;
  // Execute requests that have not completed: the caller's blocks, written
  // only when an abort or the test interface completes them.
  struct PendingRequest {
    SRB_ExecSCSICmd* request;
    bool abortable;
  };
  std::vector<PendingRequest> m_Pending;
  std::map<uint8_t*, std::unique_ptr<uint8_t[]>> m_Buffers;
};

// The parse of "<adapter>-<target>[:<LUN>]"; false for any other text.
bool ParseAddress(const std::string& text, uint8_t* adapter, uint8_t* target, uint8_t* lun);

// Runs a command on a Linux SCSI generic device (sg.cpp): sets the host
// adapter and target status (and the sense bytes of a check condition) and
// answers the request status.
uint8_t RunSg(const std::string& path, uint32_t timeoutSeconds, SRB_ExecSCSICmd& request);

}  // namespace aspi
