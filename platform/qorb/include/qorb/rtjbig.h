// `rtjbig`: the JBIG (ITU-T T.82) encoder that the JBIG filters link and
// bind by ordinal (the module publishes its ordinal table; our own code calls
// the names). It takes the image header record below, the lines of each bit
// plane as run lists (the run-list format of the filters: x0, positions,
// W, -1) and hands its output back in pieces. Built on jbigkit.
//
// Output is held until the image ends: jbigkit encodes whole bit planes, so
// the lines of each plane are collected (drawn from their run lists) and
// the image is encoded at VyxJbigEnd; until then VyxJbigFetch answers a
// count of 0.
//
// The written image header takes P, XD, L0, MX, MY, the order and the
// options from the record; YD is the number of lines encoded (the most lines
// any plane received; a plane that received fewer is white below its last
// line), and an L0 of 0 is written as 1. The options bits that need tables of
// their own (DPPRIV 0x02, DPLAST 0x01) are not written. DL and D are always 0
// (no resolution reduction).
//
// Planes: plane 0 is the most significant bit of a pixel's value, as jbigkit
// merges them. The planes are plain binary, not Gray-coded: a decoder merges
// them without Gray decoding (jbg_dec_merge_planes with use_graycode 0).
//
// Operations, by ordinal:
//   2  VyxJbigCreate(&encoder, &header)  a new encoder and the address of its
//                                        header record, which the caller fills
//   3  VyxJbigStart(encoder)             takes the header as filled (P 1 to 8,
//                                        XD 1 or more) and starts the image
//   17 VyxJbigSplitGray(line, map, width, planes, buffers)
//                                        maps each of `width` 8-bit pixels
//                                        through the 256-byte map and writes
//                                        the top `planes` bits of the mapped
//                                        value as one run list per plane into
//                                        buffers[0..planes-1] (plane 0 the
//                                        most significant bit), each holding
//                                        VyxJbigPlaneElements(width) elements
//   6  VyxJbigEncodeLine(encoder, plane, runs, count)
//                                        the next line of a plane, from a run
//                                        list of `count` elements at any
//                                        address, read up to its first -1;
//                                        positions are clamped to
//                                        [previous position, XD]
//   7  VyxJbigFetch(encoder, &data, &count)
//                                        the next piece of encoded output (at
//                                        most VYX_JBIG_PIECE bytes), valid
//                                        until the next call; count 0 when
//                                        nothing is pending
//   4  VyxJbigEnd(encoder)               encodes the image; its bytes are then
//                                        fetched
//   5  VyxJbigRelease(encoder)           frees the encoder and its output
// Results: 0, or a negative VYX_JBIG_ERR_*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

// The image header record, in the field order of the T.82 image header.
struct VyxJbigHeader {
  uint8_t DL;  // lowest resolution layer
  uint8_t D;   // number of differential layers
  uint8_t P;   // bit planes
  uint8_t fill;
  uint32_t XD;  // width
  uint32_t YD;  // height as announced (the written YD is the lines encoded)
  uint32_t L0;  // lines per stripe
  uint8_t MX;   // adaptive template's largest horizontal offset
  uint8_t MY;
  uint8_t order;    // VYX_JBIG_ORDER_*
  uint8_t options;  // VYX_JBIG_OPT_*
};

inline constexpr uint8_t VYX_JBIG_ORDER_SMID = 0x01;
inline constexpr uint8_t VYX_JBIG_ORDER_ILEAVE = 0x02;
inline constexpr uint8_t VYX_JBIG_OPT_LRLTWO = 0x40;  // two-line template

inline constexpr size_t VYX_JBIG_PIECE = 65536;
inline constexpr int32_t VYX_JBIG_MAX_PLANES = 8;

inline constexpr int32_t VYX_JBIG_ERR_PARAM = -1;     // bad argument or header
inline constexpr int32_t VYX_JBIG_ERR_STATE = -2;     // not started, or ended
inline constexpr int32_t VYX_JBIG_ERR_NOMEMORY = -3;  // allocation failed

// Elements a plane's run list of a line of `width` pixels can need.
inline constexpr size_t VyxJbigPlaneElements(int32_t width) {
  return width > 0 ? static_cast<size_t>(width) + 3 : 3;
}

struct VyxJbigEncoder;

VYX_EXPORT int32_t VyxJbigCreate(VyxJbigEncoder** encoder, VyxJbigHeader** header);
VYX_EXPORT int32_t VyxJbigStart(VyxJbigEncoder* encoder);
VYX_EXPORT int32_t VyxJbigEnd(VyxJbigEncoder* encoder);
VYX_EXPORT int32_t VyxJbigRelease(VyxJbigEncoder* encoder);
VYX_EXPORT int32_t VyxJbigEncodeLine(VyxJbigEncoder* encoder, int32_t plane, const void* runs, size_t count);
VYX_EXPORT int32_t VyxJbigFetch(VyxJbigEncoder* encoder, const uint8_t** data, int32_t* count);
VYX_EXPORT int32_t VyxJbigSplitGray(const uint8_t* line, const uint8_t* map, int32_t width, int32_t planes,
                                    int32_t* const* buffers);
