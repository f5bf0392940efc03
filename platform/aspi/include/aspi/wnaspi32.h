// The SCSI pass-through library "wnaspi32.dll" as the driver kit calls it:
// its four entry points, the request blocks it takes and the codes it
// answers. The module of this folder (wnaspi32.so) serves them from a
// loopback bus (README.md).
//
// The request blocks live only inside the calling process. The fields that
// hold an address (the data pointer, the completion event, the request to
// abort, the buffer of the buffer service) are pointer-sized here; every
// other field keeps its place in the order of the fields, and callers pass
// blocks of sizeof of these declarations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

// --- Commands (SRB_Cmd) ----------------------------------------------------------
inline constexpr uint8_t SC_HA_INQUIRY = 0x00;       // host adapter inquiry
inline constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;    // execute a SCSI command
inline constexpr uint8_t SC_ABORT_SRB = 0x03;        // abort a pending execute request
inline constexpr uint8_t SC_RESCAN_SCSI_BUS = 0x07;  // rescan the adapter's bus
inline constexpr uint8_t SC_GETSET_TIMEOUTS = 0x08;  // get or set a target's time-out

// --- Request status (SRB_Status, and the answer of SendASPI32Command) -------------
inline constexpr uint8_t SS_PENDING = 0x00;      // accepted, not complete yet
inline constexpr uint8_t SS_COMP = 0x01;         // completed
inline constexpr uint8_t SS_ABORTED = 0x02;      // aborted by an abort request
inline constexpr uint8_t SS_ERR = 0x04;          // completed with an error
inline constexpr uint8_t SS_INVALID_CMD = 0x80;  // unknown command code
inline constexpr uint8_t SS_INVALID_HA = 0x81;   // no such host adapter
inline constexpr uint8_t SS_NO_DEVICE = 0x82;    // no device at that target and LUN
// Status byte of GetASPI32SupportInfo when the library has no adapter.
inline constexpr uint8_t SS_NO_ADAPTERS = 0xE8;

// --- Host adapter status (SRB_HaStat) -------------------------------------------
inline constexpr uint8_t HASTAT_OK = 0x00;
inline constexpr uint8_t HASTAT_TIMEOUT = 0x09;         // the command timed out in the adapter
inline constexpr uint8_t HASTAT_SEL_TO = 0x11;          // selection time-out
inline constexpr uint8_t HASTAT_DO_DU = 0x12;           // data overrun or underrun
inline constexpr uint8_t HASTAT_BUS_FREE = 0x13;        // unexpected bus free
inline constexpr uint8_t HASTAT_PHASE_ERR = 0x14;       // bus phase sequence failure

// --- Target status (SRB_TargStat): the SCSI status byte ---------------------------
inline constexpr uint8_t STATUS_GOOD = 0x00;
inline constexpr uint8_t STATUS_CHKCOND = 0x02;  // check condition: sense data follows
inline constexpr uint8_t STATUS_BUSY = 0x08;
inline constexpr uint8_t STATUS_RESCONF = 0x18;  // reservation conflict

// --- Request flags (SRB_Flags) ---------------------------------------------------
inline constexpr uint8_t SRB_DIR_IN = 0x08;        // data phase from the device
inline constexpr uint8_t SRB_DIR_OUT = 0x10;       // data phase to the device
inline constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;  // SRB_PostProc is an event to signal

// The eight bytes every request block starts with.
struct SRB_Header {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};

// SC_HA_INQUIRY: what a host adapter says of itself.
struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;            // host adapters of the library
  uint8_t HA_SCSI_ID;          // the adapter's own SCSI id; 0xFF: the adapter is not usable
  uint8_t HA_ManagerId[16];    // the library's name
  uint8_t HA_Identifier[16];   // the adapter's name, not necessarily terminated
  // Bytes 0-1: the buffer alignment mask (16-bit little-endian; mask + 1 is
  // the alignment). Bytes 8-11: the transfer word (32-bit little-endian), of
  // which the largest data phase is word x 4096 - 4096 bytes.
  uint8_t HA_Unique[16];
  uint16_t HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26);
static_assert(offsetof(SRB_HAInquiry, HA_Unique) == 42);

// SC_EXEC_SCSI_CMD: one command with its optional data phase. With
// SRB_EVENT_NOTIFY the library answers SS_PENDING and signals SRB_PostProc
// (an event of the caller) when SRB_Status has its final value. A command
// that ends in check condition (target status 2) has its sense bytes in
// SenseArea, at most SRB_SenseLen of them.
struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;         // bytes of the data phase
  uint8_t* SRB_BufPointer;     // the caller's data
  uint8_t SRB_SenseLen;        // sense bytes wanted (SenseArea holds 32)
  uint8_t SRB_CDBLen;          // command bytes (1 to 16)
  uint8_t SRB_HaStat;          // host adapter status
  uint8_t SRB_TargStat;        // target status
  void* SRB_PostProc;          // the completion event (HANDLE)
  uint8_t SRB_Rsvd2[20];
  uint8_t CDBByte[16];
  uint8_t SenseArea[32];
};
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 24);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 32);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 60);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 76);
static_assert(sizeof(SRB_ExecSCSICmd) == 112);

// SC_ABORT_SRB: asks the library to end a pending execute request, which
// then completes with SS_ABORTED.
struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;  // the execute request to abort
};

// SC_RESCAN_SCSI_BUS.
struct SRB_RescanPort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};

// SC_GETSET_TIMEOUTS: with SRB_DIR_OUT sets the time-out of a target's
// commands, in whole seconds; with SRB_DIR_IN reads it back.
struct SRB_GetSetTimeouts {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_Timeout;
};
static_assert(offsetof(SRB_GetSetTimeouts, SRB_Timeout) == 12);

// The buffer service: the caller sets AB_BufLen (and AB_ZeroFill to have
// the buffer cleared); a granted buffer's address comes back in
// AB_BufPointer.
struct ASPI32BUFF {
  uint8_t* AB_BufPointer;
  uint32_t AB_BufLen;
  uint32_t AB_ZeroFill;
  uint32_t AB_Reserved;
};

// The entry points, as the caller binds them by name.
// SendASPI32Command: the request's status as it is when the call returns.
typedef DWORD (*SendASPI32CommandProc)(void* request);
// GetASPI32SupportInfo: bits 8-15 the status (SS_COMP when the library
// works), bits 0-7 the number of host adapters.
typedef DWORD (*GetASPI32SupportInfoProc)();
// GetASPI32Buffer and FreeASPI32Buffer: TRUE when granted or returned.
typedef BOOL (*GetASPI32BufferProc)(ASPI32BUFF* buffer);
typedef BOOL (*FreeASPI32BufferProc)(ASPI32BUFF* buffer);
