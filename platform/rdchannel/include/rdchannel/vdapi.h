// The virtual-driver interface of the remote-session client: how the client
// loads a virtual-channel driver, calls its seven entry operations, lets it
// find its channel and register its data-arrival hook, and hands it the
// functions of its output buffer. The client is the stand-in's harness
// (rdchannel/rdchannel.h); its layouts are ours, as README.md beside this
// folder says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

struct VyxVirtualDriver;

// ---- the client's side: calls into the WinStation driver ---------------------

// wdCall operations and their information classes.
inline constexpr uint16_t VD_WD_QUERY_INFORMATION = 1;
inline constexpr uint16_t VD_WD_SET_INFORMATION = 2;
// Query: the number of the channel of a name (VyxWdChannelQuery).
inline constexpr uint16_t VD_WD_CLASS_CHANNEL = 33;
// Set: the channel's data-arrival hook, answered with the output buffer's
// functions and the largest write (VyxWdWriteHook).
inline constexpr uint16_t VD_WD_CLASS_WRITE_HOOK = 10;

struct VyxWdInformation {
  uint16_t informationClass;
  void* information;
  uint16_t length;
  uint16_t returnLength;
};

struct VyxWdChannelQuery {
  char name[8];      // the channel's name with its NUL
  uint16_t channel;  // out
};

// Each piece the host writes arrives through the hook, whole.
typedef void (*VyxVdDataArrivalProc)(void* vdData, uint16_t channel, const uint8_t* bytes, uint16_t length);
// The output buffer: reserve room for a piece (with its 4-byte header),
// append the header and the bytes, write. 0 on success.
typedef int32_t (*VyxOutBufReserveProc)(void* wdData, uint16_t bytes);
typedef int32_t (*VyxOutBufAppendProc)(void* wdData, const uint8_t* bytes, uint16_t length);
typedef int32_t (*VyxOutBufWriteProc)(void* wdData);
typedef int32_t (*VyxAppendVdHeaderProc)(void* wdData, uint16_t channel, uint16_t length);

struct VyxWdWriteHook {
  uint16_t channel;
  void* vdData;
  VyxVdDataArrivalProc arrival;
  // Answered by the client:
  void* wdData;
  VyxOutBufReserveProc reserve;
  VyxOutBufAppendProc append;
  VyxOutBufWriteProc write;
  VyxAppendVdHeaderProc appendVdHeader;
  uint16_t maximumWriteSize;
};

// ---- the driver record and the entry operations ----------------------------------

// The record the client keeps for a virtual driver and passes to each entry
// operation.
struct VyxVirtualDriver {
  void* wdLink;  // the client's context for wdCall
  int32_t (*wdCall)(VyxVirtualDriver* driver, uint16_t operation, void* parameters);
  uint32_t channelMask;  // copied from the open record after DriverOpen
  int32_t lastError;     // what DriverGetLastError reports
};

struct VyxVdOpen {
  uint32_t channelMask;  // out: 1 << the driver's channel
};

struct VyxVdInfo {
  void* buffer;
  uint16_t byteCount;  // in: the buffer's size; out: the bytes needed
};

struct VyxVdInformation {
  uint16_t informationClass;
  void* information;
  uint16_t length;
};

struct VyxVdLastError {
  int32_t error;
  char message[128];
};

// The header a virtual driver answers DriverInfo with, which the host reads
// as the channel's client data: 50 bytes, little-endian.
#pragma pack(push, 1)
struct VyxVdModuleHeader {
  uint16_t byteCount;        // 50
  uint8_t moduleCount;
  uint8_t moduleClass;       // 3: a virtual driver
  uint8_t versionLow;        // 1
  uint8_t versionHigh;       // 1
  char hostModuleName[14];   // "ICA"
  uint32_t channelMask;
  uint32_t reserved;         // 0
  uint8_t flow[20];
  uint16_t usMaxDataSize;    // the largest piece the host may write
};
#pragma pack(pop)
static_assert(sizeof(VyxVdModuleHeader) == 50, "the module header is 50 bytes");
static_assert(offsetof(VyxVdModuleHeader, usMaxDataSize) == 48, "usMaxDataSize is at byte 48");
inline constexpr uint8_t VD_MODULE_CLASS_VIRTUAL_DRIVER = 3;

// Results of the entry operations.
inline constexpr int32_t VD_STATUS_SUCCESS = 0;
inline constexpr int32_t VD_STATUS_NO_DATA = 21;           // poll: nothing to send
inline constexpr int32_t VD_ERROR_NO_OUTBUF = 30;          // poll: the output buffer is full
inline constexpr int32_t VD_ERROR_BUFFER_TOO_SMALL = 1004; // info
inline constexpr int32_t VD_ERROR_NULL_POINTER = 1011;     // info

typedef int32_t (*VyxVdOpenProc)(VyxVirtualDriver* driver, VyxVdOpen* open, uint16_t* size);
typedef int32_t (*VyxVdCloseProc)(VyxVirtualDriver* driver, void* close, uint16_t* size);
typedef int32_t (*VyxVdInfoProc)(VyxVirtualDriver* driver, VyxVdInfo* info, uint16_t* size);
typedef int32_t (*VyxVdPollProc)(VyxVirtualDriver* driver, void* poll, uint16_t* size);
typedef int32_t (*VyxVdQueryInformationProc)(VyxVirtualDriver* driver, VyxVdInformation* information,
                                             uint16_t* size);
typedef int32_t (*VyxVdSetInformationProc)(VyxVirtualDriver* driver, VyxVdInformation* information,
                                           uint16_t* size);
typedef int32_t (*VyxVdGetLastErrorProc)(VyxVirtualDriver* driver, VyxVdLastError* error);

// The entry operations of a virtual driver, in this order. A driver module
// exports them under the names of its operations (DriverOpen, ...) or
// answers the table from its export Load.
struct VyxVdEntryTable {
  VyxVdOpenProc open;
  VyxVdCloseProc close;
  VyxVdInfoProc info;
  VyxVdPollProc poll;
  VyxVdQueryInformationProc queryInformation;
  VyxVdSetInformationProc setInformation;
  VyxVdGetLastErrorProc getLastError;
};
typedef const VyxVdEntryTable* (*VyxVdLoadProc)(VyxVirtualDriver* driver);
