// The still-image library "STI.DLL" as the driver kit calls it: the instance
// export, the two interfaces, the device-information record and the escape
// calls through which a scanner's still-image driver runs SCSI commands. The
// module of this folder (sti.so) serves them from devices set up by a
// settings file (README.md).
//
// The records live only inside the calling process: their address fields
// are pointer-sized here, every other field keeps its order. The packed
// command form is the one exception: it crosses to the driver as bytes and
// keeps them exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/com.h"
#include "win32/types.h"

// The interface version StiCreateInstanceW takes.
inline constexpr DWORD STI_VERSION = 2;
// CreateDevice's mode: status and data.
inline constexpr DWORD STI_DEVICE_CREATE_BOTH = 3;

// A still-image device as GetDeviceList lists it. The texts are UTF-16 and
// live in the same block as the records (one LocalFree frees everything).
struct STI_DEVICE_INFORMATIONW {
  DWORD dwSize;
  DWORD DeviceType;                  // 1: scanner
  WCHAR szDeviceInternalName[128];   // names the device to CreateDevice
  DWORD DeviceCapabilities;
  DWORD dwHardwareConfiguration;
  LPWSTR pszVendorDescription;
  LPWSTR pszDeviceDescription;       // the model, as the device describes itself
  LPWSTR pszPortName;
  LPWSTR pszPropProvider;
  LPWSTR pszLocalName;
};
static_assert(offsetof(STI_DEVICE_INFORMATIONW, szDeviceInternalName) == 8);
static_assert(offsetof(STI_DEVICE_INFORMATIONW, pszVendorDescription) == 272);

// --- The escape calls of a scanner's still-image driver ----------------------------
// Escape 1 runs one SCSI command; escape 2 answers 1 when the device wants
// every command block as 10 bytes.
inline constexpr DWORD STI_ESCAPE_COMMAND = 1;
inline constexpr DWORD STI_ESCAPE_FIXED_LENGTH = 2;

// Directions of a command.
inline constexpr uint32_t STI_DIRECTION_NONE = 0;
inline constexpr uint32_t STI_DIRECTION_IN = 1;
inline constexpr uint32_t STI_DIRECTION_OUT = 2;
// A special request: command bytes 0-1 hold the sense length the driver
// fetches after a failed command (16-bit little-endian).
inline constexpr uint32_t STI_DIRECTION_SPECIAL = 3;

// What the driver writes after a command: the status word (1: good) and the
// sense bytes of a failed command.
struct StiStatusBlock {
  uint32_t status;
  uint8_t sense[64];
};
static_assert(sizeof(StiStatusBlock) == 68, "the status block is a 68-byte record");

// A command with pointers, for a driver in the caller's process (escape 1
// with this record as its input, sizeof of it as the input length, no
// output). The driver moves the data through `data` and writes the status
// block through `status`.
struct StiCommandRecord {
  uint32_t direction;
  uint8_t command[10];
  uint16_t commandLength;
  uint32_t dataLength;
  void* data;
  StiStatusBlock* status;
  uint32_t timeout;  // ms; 0: the driver's default
};
static_assert(offsetof(StiCommandRecord, commandLength) == 14);
static_assert(offsetof(StiCommandRecord, dataLength) == 16);

// The same command without pointers, as bytes (escape 1 with an output):
// the 24-byte header, little-endian. A data-in command sends the header in a
// 28-byte request and gets back the status block followed by the data
// (data length + 68 bytes); any other sends the header followed by its data
// (data length + 24 bytes) and gets back 72 bytes, the status block first.
struct StiPackedHeader {
  uint32_t direction;
  uint8_t command[10];
  uint16_t commandLength;
  uint32_t timeout;
  uint32_t dataLength;
};
static_assert(sizeof(StiPackedHeader) == 24);
static_assert(offsetof(StiPackedHeader, timeout) == 16);
static_assert(offsetof(StiPackedHeader, dataLength) == 20);
inline constexpr DWORD STI_PACKED_IN_REQUEST = 28;
inline constexpr DWORD STI_PACKED_OUT_REPLY = 72;

// --- The interfaces ----------------------------------------------------------------

struct IStiDevice : IUnknown {
  // Reserves the device for this object, waiting at most `timeout` ms; fails
  // while another object or process holds it.
  virtual HRESULT LockDevice(DWORD timeout) = 0;
  virtual HRESULT UnLockDevice() = 0;
  // A call of the device's still-image driver; *actual (when given) gets
  // the bytes written to the output.
  virtual HRESULT Escape(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                         DWORD* actual) = 0;

 protected:
  ~IStiDevice() = default;
};

struct IStillImageW : IUnknown {
  // The still-image devices: *count records in one block from LocalAlloc.
  virtual HRESULT GetDeviceList(DWORD type, DWORD flags, DWORD* count, void** information) = 0;
  // The device whose event started the application (each buffer holds 128
  // UTF-16 units); fails when the application was not started by one.
  virtual HRESULT GetSTILaunchInformation(WCHAR* deviceName, DWORD* eventCode, WCHAR* eventName) = 0;
  virtual HRESULT CreateDevice(LPWSTR internalName, DWORD mode, IStiDevice** device, IUnknown* outer) = 0;

 protected:
  ~IStillImageW() = default;
};

// The export, as the caller binds it by name.
typedef HRESULT (*StiCreateInstanceWProc)(HINSTANCE instance, DWORD version, IStillImageW** object,
                                          IUnknown* outer);
