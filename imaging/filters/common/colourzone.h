// What the colour conversion filters (topalette, grayconv, to24bit) share:
// one private block at every level, the chain entry's argument kept at the
// driver level and copied into each zone, the acceptance table, the line
// engine that collects input lines across messages and hands converted lines
// on, the zone-end ImageLength and, for the palette makers, the colour-map
// traffic of tag 320.
//
// A module is a struct M deriving from ColourFilter<M> with
//   kRows                    its acceptance rows (acceptance.h)
//   kPiece                   the largest piece of output it hands on
//   kZoneTags                the tags declared and announced at a zone start
//   kMapTraffic              whether it answers the colour-map traffic
//   takes(block, tag, value, output)  the upstream value as the module takes
//                            it (value may change) and the output of the
//                            matching row (kRowOutput keeps the row's)
//   startZone(inst, block)   at the zone start, after the announcements:
//                            0 or an error (by default nothing)
//   prepare(inst, block)     at the data start, after the acceptance check:
//                            the mode, the line sizes, the tables; 0 or an
//                            error (composed)
//   convert(inst, block, in, out)  one input line of inLine bytes to an
//                            output line of outLine bytes (block->lines is
//                            the line's number)
// and, with kMapTraffic, mapSize(block) (the 16-bit values of its colour
// map: red, green and blue rows of a third of them each) and
// mapEntry(inst, block, i) (value i).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "acceptance.h"
#include "linecodec.h"
#include "qorb/tagnames.h"
#include "zonefilter.h"


// The private block of every level. The argument and the slots are copied
// down at each level start; everything else belongs to the level.
struct ColourPrivate {
  char argument[9];   // the text behind the chain entry's first ',' (8 at most)
  uint8_t wide;       // the upstream BitsPerSample was 16 (taken as 8)
  AcceptSlots slots;
  // The colour map handed out by message 896 at this level.
  uint16_t* handed;
  int32_t handedSize;
  // The colour map that came from upstream (an array set of 320): red,
  // green and blue rows of `upstreamRoom` entries, of which `upstreamCount`
  // were set.
  uint8_t* upstream;
  int32_t upstreamRoom;
  int32_t upstreamCount;
  // The zone, from its data start on.
  int32_t mode;
  int32_t width, length;
  int32_t inLine, outLine;  // bytes of an input and of an output line
  int32_t fill;             // bytes of the current input line collected
  int32_t lines;            // input lines converted
  int64_t total;            // bytes handed on
  uint8_t ready;
  uint8_t passThrough;      // the data goes on as it came
  uint8_t odd;              // with 16-bit samples: the next byte is a high byte
  uint8_t* in;
  uint8_t* out;
  uint8_t* tables;          // the module's lookup tables (from the zone start)
  uint8_t* table;           // a lookup table of the data start
  HGLOBAL planes;           // to24bit: the red and green planes of the image
  int64_t planeRoom, planeFill;
};

// The level starts: the block cleared, the argument of the chain entry
// stored (driver), or the argument and the slots copied from the parent
// block (the others).
void ColourDriverStart(VyxInstanceStruct* inst, const char* entry);
void ColourLevelStart(VyxInstanceStruct* inst);
// Frees what the level's block holds (the zone's buffers and tables, the
// handed and the upstream colour maps).
void ColourRelease(ColourPrivate* block);
// Frees what a data start allocates (line buffers, table, planes).
void ColourDropLines(ColourPrivate* block);
// The mode of topalette (to24bit false) and to24bit from the upstream
// photometric, bits, planar configuration and samples in the slots; -1 when
// the combination has none.
int32_t PaletteMode(const AcceptSlots& slots, bool to24bit);
// A line size of the zone, or -1 when it is beyond what the module handles.
int32_t LineSize(int64_t bytes);
// The upstream colour map entry `index`, component k (0 red, 1 green, 2
// blue), from the nearest level that holds one; 0 beyond it.
uint8_t UpstreamEntry(VyxInstanceStruct* inst, int32_t index, int k);

// The colour-map traffic: VYX_TAG_GET_LONG 320 and VYX_TAG_GET_ARRAY 320
// answered from the map, VYX_TAG_SET_LONG 320 swallowed, VYX_TAG_SET_LENGTH
// 320 reserving room for the upstream map, an array set storing it. kPassOn
// for anything else.
using MapEntry = uint16_t (*)(VyxInstanceStruct* inst, const ColourPrivate* block, int32_t index);
int32_t ColourMapTraffic(VyxInstanceStruct* inst, uint32_t code, intptr_t lParam1, intptr_t lParam2, int32_t size,
                         MapEntry entry);
// Sets the module's whole colour map at its output, so that what follows
// reads it from the chain's tags.
void PublishColourMap(VyxInstanceStruct* inst, int32_t size, MapEntry entry);

// Allocates the zone's line buffers (zero-filled); false on failure.
bool AllocLines(ColourPrivate* block);

// The data of a message through the line engine (or on as it came); 0 or
// the first downstream error.
using LineConverter = void (*)(VyxInstanceStruct* inst, ColourPrivate* block, const uint8_t* in, uint8_t* out);
int32_t ConvertLines(VyxInstanceStruct* inst, ColourPrivate* block, const uint8_t* bytes, size_t n, size_t piece,
                     LineConverter convert);

template <class M>
struct ColourFilter : ZoneFilter<M, ColourPrivate> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr bool kMapTraffic = false;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static void driverStart(VyxInstanceStruct* inst, const char* entry) { ColourDriverStart(inst, entry); }
  static void driverEnd(VyxInstanceStruct* inst) { ColourRelease(PrivateOf<ColourPrivate>(inst)); }
  static int32_t zoneStart(VyxInstanceStruct* inst, ColourPrivate* zone) {
    if (!zone) return kPassOn;
    ColourLevelStart(inst);
    if (int32_t r = M::startZone(inst, zone); r < 0) return r;
    DeclareAll(inst, M::kZoneTags);
    if constexpr (M::kMapTraffic) {
      // The module's colour map: declared, set to 0 and sized.
      Declare(inst, TAG_COLORMAP, kTypeShort);
      PassOn(inst, VYX_TAG_SET_LONG, VyxTagParam(TAG_COLORMAP), 0);
      PassOn(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_COLORMAP), M::mapSize(zone));
    }
    return kPassOn;
  }
  static int32_t startZone(VyxInstanceStruct*, ColourPrivate*) { return 0; }
  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t, intptr_t lParam1, intptr_t lParam2) {
    auto* block = PrivateOf<ColourPrivate>(inst);
    if (code == VYX_DRV_SSTACK || code == VYX_DRV_SPAGE) ColourLevelStart(inst);
    if (code == VYX_DRV_ESTACK || code == VYX_DRV_EPAGE) ColourRelease(block);
    if constexpr (M::kMapTraffic) {
      if (code == VYX_TAG_GET_LONG || code == VYX_TAG_GET_ARRAY)
        return ColourMapTraffic(inst, code, lParam1, lParam2, M::mapSize(block), M::mapEntry);
    }
    return kPassOn;
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    auto* block = PrivateOf<ColourPrivate>(inst);
    if constexpr (M::kMapTraffic) {
      if (VyxLow16(lParam1) == TAG_COLORMAP)
        return ColourMapTraffic(inst, code, lParam1, lParam2, M::mapSize(block), M::mapEntry);
    }
    if (code != VYX_TAG_SET_LONG) return kPassOn;
    int32_t value = VyxLong(lParam2);
    int32_t output = kRowOutput;
    M::takes(block, VyxLow16(lParam1), value, output);
    return AcceptSet(inst, M::kRows, block->slots, message, lParam1, lParam2, value, output);
  }

  static bool ready(const ColourPrivate* zone) { return zone->ready; }
  static int32_t setUp(VyxInstanceStruct* inst, ColourPrivate* zone) {
    ColourDropLines(zone);
    zone->ready = 0;
    zone->fill = zone->lines = 0;
    zone->total = 0;
    zone->odd = 0;
    zone->passThrough = 0;
    if (int32_t r = RefusedAtDataStart(inst, zone->slots, ReadLong(inst, TAG_SAMPLESPERPIXEL)); r < 0) return r;
    zone->width = ReadLong(inst, TAG_IMAGEWIDTH);
    zone->length = ReadLong(inst, TAG_IMAGELENGTH);
    if (int32_t r = M::prepare(inst, zone); r < 0) {
      ColourDropLines(zone);
      return r;
    }
    if constexpr (M::kMapTraffic) PublishColourMap(inst, M::mapSize(zone), M::mapEntry);
    zone->ready = 1;
    return 0;
  }
  static int32_t data(VyxInstanceStruct* inst, ColourPrivate* zone, const uint8_t* bytes, size_t n) {
    return ConvertLines(inst, zone, bytes, n, M::kPiece, M::convert);
  }
  static int32_t endZone(VyxInstanceStruct* inst, ColourPrivate* zone) {
    // The lines handed on: the bytes sent by the output line's size.
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->total, zone->outLine));
    return 0;
  }
  static void release(ColourPrivate* zone) {
    ColourRelease(zone);
    zone->ready = 0;
  }
};
