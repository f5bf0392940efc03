// What the four LZW and GIF filters (lzwtoras, rastolzw, giftoras,
// rastogif) share: the `rtlzw` library loaded at VYX_DRV_LOADED and released
// when the last driver instance ends, the zone block around the coder's
// state, the output tags and the 259 rewrite, the decoders' answers for 258
// and 277, the coder set-up, the coding loop, the strip ends and the final
// flush. A module is one LzwFilter with its LzwKind.
#pragma once

#include <cstdint>

#include "filter.h"
#include "qorb/rtlzw.h"
#include "zonefilter.h"

// The fifteen entries of `rtlzw`, bound by name.
struct LzwEntries {
  VyxLzwProc decode;
  VyxLzwProc decodeDone;
  VyxLzwModeProc decodeInit;
  VyxLzwProc decodeInitNoMalloc;
  VyxLzwProc decodeFlush;
  VyxLzwInputProc decodeInitInputData;
  VyxLzwOutputProc decodeInitOutputData;
  VyxLzwModeProc decodeSetBitsPerSample;
  VyxLzwModeProc decodeSetSamplesPerPixel;
  VyxLzwProc encode;
  VyxLzwProc encodeDone;
  VyxLzwModeProc encodeInit;
  VyxLzwProc encodeInitNoMalloc;
  VyxLzwModeProc encodeSetBitsPerSample;
  VyxLzwModeProc encodeSetSamplesPerPixel;
};

// What a module is: direction, GIF or TIFF LZW, line by line (lzwtoras),
// and the Compression it outputs.
struct LzwKind {
  bool decoder;
  bool gif;
  bool lines;
  int32_t output;
};

// The zone block: the coder's state with its areas, then the filter's own
// fields.
struct LzwZone {
  VyxLzwState lzw;
  const LzwEntries* entries;  // bound when the zone was set up
  int32_t decoder;            // the coder is a decoder
  uint8_t* output;            // the output buffer (rtdispatch ordinal 2)
  int32_t outputSize;         // 4096, or one line (lzwtoras)
  int32_t active;             // from the set-up to the zone end
  int64_t total;              // decoded bytes (decoders) or input bytes (encoders)
  int32_t bits;               // bits per sample: recorded upstream (decoders) or read
  int32_t samples;            // samples per pixel, likewise
  int32_t recorded16;         // a decoder recorded 16 bits per sample from upstream
  int32_t recorded4;          // a decoder recorded 4 samples per pixel from upstream
  int32_t predictor;          // TIFF Predictor (317)
  int32_t lineSize;
  int32_t lineFill;           // lzwtoras: bytes of the current line decoded so far
  int64_t stripBytes;         // lzwtoras: bytes of the current strip sent
  int64_t stripBudget;        // lzwtoras: rows of a strip x line size
  int32_t rowsPerStrip;       // lzwtoras: RowsPerStrip as it came from upstream, 0 none
};

// VYX_DRV_LOADED: the load count goes up; the library is loaded unless it is
// loaded. kPassOn, or VYX_ERR_LIBRARY when it or one of its entries is
// missing. The count, the load and the release share one lock, so that
// chains that start and end on different threads never release the library
// under each other.
int32_t LzwLoaded();
// VYX_DRV_EDRIVER: the count goes down; the library is released when the
// count falls to 0 (or is 0 already).
void LzwDriverEnd();

void LzwZoneStart(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind);
int32_t LzwTagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2,
                  const LzwKind& kind);
int32_t LzwSetUp(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind);
int32_t LzwData(VyxInstanceStruct* inst, LzwZone* zone, const uint8_t* bytes, size_t n, const LzwKind& kind);
int32_t LzwEndZone(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind);
void LzwRelease(LzwZone* zone);

template <class M>
struct LzwFilter : ZoneFilter<M, LzwZone> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static int32_t loaded() { return LzwLoaded(); }
  static void driverEnd(VyxInstanceStruct*) { LzwDriverEnd(); }
  // A chain that fails to open ends its modules without records.
  static int32_t noRecord(uint32_t code) {
    if (code == VYX_DRV_EDRIVER) LzwDriverEnd();
    return kPassOn;
  }
  static void zoneStart(VyxInstanceStruct* inst, LzwZone* zone) { LzwZoneStart(inst, zone, M::kKind); }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return LzwTagSet(inst, code, message, lParam1, lParam2, M::kKind);
  }
  static bool ready(const LzwZone* zone) { return zone->active != 0; }
  static int32_t setUp(VyxInstanceStruct* inst, LzwZone* zone) { return LzwSetUp(inst, zone, M::kKind); }
  static int32_t data(VyxInstanceStruct* inst, LzwZone* zone, const uint8_t* bytes, size_t n) {
    return LzwData(inst, zone, bytes, n, M::kKind);
  }
  static int32_t endZone(VyxInstanceStruct* inst, LzwZone* zone) { return LzwEndZone(inst, zone, M::kKind); }
  static void release(LzwZone* zone) { LzwRelease(zone); }
};
