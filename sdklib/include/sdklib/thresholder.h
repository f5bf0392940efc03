// The software thresholder: the outside library "THR.DLL" that turns grey or
// colour scans into bitonal images, and the interface record through which
// the driver uses it.
//
// The library offers twelve operations, bound by name. StartDriver binds the
// first nine and opens the library; the thresholding level of the scan queue
// binds the last three (ThrSetGeneric, ThrWrite, ThrRead) and feeds the
// library one window at a time:
//   open(record, mode) -> setGeneric(record, parameters) -> write(record, io)
//   for the first data (io.kind = SDK_THR_IO_FIRST) and for each later piece,
//   then read(record, io) until a read fills less than its whole output.
// Every operation answers 0 on success and a negative code on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "thr/thr.h"
#include "win32/types.h"

// The driver's software-thresholder interface: the library, its entry
// points, the thresholder record, the variant the record is open with, the
// modes the library offers and its version text. The driver object holds
// one (SDKDriverBaseC::m_Thresholder); the scan queue receives its address
// with the private tag TAG_PRIV_THRESHOLDER.
struct SDKThresholderC {
  HMODULE library = nullptr;
  SDKThrVerLenProc verLen = nullptr;
  SDKThrVerCopyProc verCopy = nullptr;
  SDKThrEnumProc enumerate = nullptr;
  SDKThrPropNumProc propNum = nullptr;
  SDKThrPropHndlProc propHndl = nullptr;
  SDKThrOpenProc open = nullptr;
  SDKThrCloseProc close = nullptr;
  SDKThrInitProc init = nullptr;
  SDKThrDeInitProc deInit = nullptr;
  SDKThrSetGenericProc setGeneric = nullptr;
  SDKThrWriteProc write = nullptr;
  SDKThrReadProc read = nullptr;
  SDKThrRecordC record;
  // The variant the record is open with (the word after the record).
  int32_t current = 0;
  int32_t modeCount = 0;
  int32_t modes[10] = {};
  char version[512] = {};

  bool Loaded() const { return library != nullptr; }
  // Binds the twelve entry points of a loaded library; false (nothing
  // bound) when one is missing.
  bool Bind();
  // Unloads the library and forgets its entry points; the record, modes and
  // version stay as they are.
  void Unload();
};
