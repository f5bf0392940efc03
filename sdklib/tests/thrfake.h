// A thresholding library of the tests (SDKThresholderC entries of the test
// program itself), shared by the fix-up tests and the main filter's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdklib/thresholder.h"

// A thresholding library in the test: every source byte becomes one bit (set
// for bytes below 128); the bits of a window are read out after its data.
struct FakeThr {
  std::vector<uint32_t> opens;
  int closes = 0;
  std::vector<int32_t> generic;
  std::vector<unsigned char> input, output;
  size_t readPos = 0;
  int32_t firstFormat = -1, firstWidth = 0, firstSamples = 0;
  bool failOpen = false, failRead = false;
};
inline FakeThr g_thr;

inline int32_t FakeOpen(SDKThrRecordC*, uint32_t mode) {
  g_thr.opens.push_back(mode);
  return g_thr.failOpen ? SDK_THR_ERR_STATE : 0;
}
inline int32_t FakeClose(SDKThrRecordC*) {
  g_thr.closes++;
  return 0;
}
inline int32_t FakeSetGeneric(SDKThrRecordC*, const SDKThrGenericC* p) {
  g_thr.generic = {p->brightness, p->contrast, p->method};
  return 0;
}
inline int32_t FakeWrite(SDKThrRecordC*, SDKThrIORecordC* io) {
  if (io->kind == SDK_THR_IO_FIRST) {
    g_thr.input.clear();
    g_thr.output.clear();
    g_thr.readPos = 0;
    g_thr.firstFormat = io->format;
    g_thr.firstWidth = io->srcWidth;
    g_thr.firstSamples = io->samplesPerPixel;
  }
  g_thr.input.insert(g_thr.input.end(), io->data, io->data + io->length);
  return 0;
}
inline int32_t FakeRead(SDKThrRecordC*, SDKThrIORecordC* io) {
  if (g_thr.failRead) return SDK_THR_ERR_FORMAT;
  if (g_thr.output.empty() && !g_thr.input.empty()) {
    g_thr.output.assign((g_thr.input.size() + 7) / 8, 0);
    for (size_t i = 0; i < g_thr.input.size(); i++)
      if (g_thr.input[i] < 128) g_thr.output[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(io->outputSize), g_thr.output.size() - g_thr.readPos);
  std::memcpy(io->output, g_thr.output.data() + g_thr.readPos, n);
  g_thr.readPos += n;
  io->produced = static_cast<int32_t>(n);
  io->dstWidth = io->srcWidth;
  io->dstLength = io->srcLength;
  io->dstXResolution = io->xResolution;
  io->dstYResolution = io->yResolution;
  return 0;
}

struct ThrFixture {
  SDKThresholderC thr;
  ThrFixture() {
    g_thr = FakeThr{};
    thr.library = reinterpret_cast<HMODULE>(&g_thr);  // any value but null: loaded
    thr.open = FakeOpen;
    thr.close = FakeClose;
    thr.setGeneric = FakeSetGeneric;
    thr.write = FakeWrite;
    thr.read = FakeRead;
    thr.current = SDK_THR_VARIANT_HIGHEST_SPEED;
  }
  intptr_t Address() { return reinterpret_cast<intptr_t>(&thr); }
};
