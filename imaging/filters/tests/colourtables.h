// The tags and colour tables that the colour filter tests share: the tag
// numbers they send and read, the 16 colours of the palette filter's "4"
// output and the reduction of an RGB pixel to them.
#pragma once

#include <cstdint>

inline constexpr uint16_t kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
                          kSamples = 277, kPlanar = 284, kColorMap = 320;

inline constexpr int kColours16[16][3] = {{0, 0, 0},       {0, 0, 128},     {128, 0, 0},     {128, 0, 128},
                                          {0, 128, 0},     {0, 128, 128},   {128, 128, 0},   {192, 192, 192},
                                          {128, 128, 128}, {0, 0, 255},     {255, 0, 0},     {255, 0, 255},
                                          {0, 255, 0},     {0, 255, 255},   {255, 255, 0},   {255, 255, 255}};
inline constexpr int kReduction[27] = {0,  1,  9,  2,  3,  9,  10, 10, 11, 4,  5,  9,  6, 8,
                                       7,  10, 7,  15, 12, 12, 13, 12, 7,  15, 14, 15, 15};

// The third (0, 1 or 2) a sample value falls in, and the colour of the 16
// that a pixel reduces to.
inline int third(int v) { return v < 85 ? 0 : v < 170 ? 1 : 2; }
inline int colour16(int a, int b, int c) { return kReduction[third(a) + 3 * third(b) + 9 * third(c)]; }
