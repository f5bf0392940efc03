// The software thresholding library "THR.DLL": turns 8-bit grey or 24-bit
// colour windows (uncompressed or JPEG) into 1-bit images.
//
// A window is written whole (ThrWrite, first piece marked SDK_THR_IO_FIRST)
// and then read out (ThrRead) as bitonal lines: 1 for black, the first pixel
// in the high bit, each line padded to a whole byte. The highest-speed
// variant compares every pixel with one threshold taken from the
// brightness; the adaptive variants compare it with the mean of the pixels
// around it, so that text on an unevenly lit page stays readable.

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "thr/thr.h"
#include "win32/types.h"

// libjpeg after the Win32 types: INT32 is theirs, as on Windows.
#include <cstdio>
#define _BASETSD_H_
#include <jpeglib.h>

namespace {

constexpr char kVersion[] = "Vyx Software Thresholder 1.0";
// Property kinds offered, by property number.
constexpr int32_t kKinds[] = {SDK_THR_KIND_ADAPTIVE, SDK_THR_KIND_HIGHEST_SPEED, SDK_THR_KIND_ADAPTIVE_FINE};
constexpr int32_t kPropertyCount = static_cast<int32_t>(sizeof kKinds / sizeof kKinds[0]);
// Half the side of the square whose mean the adaptive variants compare with.
constexpr int kAdaptiveRadius = 7;

struct Window {
  bool started = false;
  int32_t format = SDK_THR_FORMAT_RAW;
  int32_t width = 0, length = 0, samples = 1;
  int32_t xres = 0, yres = 0;
  std::vector<uint8_t> input;
  bool done = false;  // the bitonal image is made
  std::vector<uint8_t> bits;
  int32_t dstWidth = 0, dstLength = 0;
  size_t readPos = 0;
};

struct Thresholder {
  uint32_t mode = 0;
  SDKThrGenericC generic;
  Window window;
};

std::mutex lock;
int initCount = 0;
std::set<Thresholder*> opened;

// Test control: the operation named `failing` answers SDK_THR_ERR_STATE on
// its call number `failAt` (counted from 0 since it was set).
std::string failing;
int32_t failAt = 0;
int32_t calls = 0;

bool Fails(const char* operation) {
  if (failing != operation) return false;
  return calls++ == failAt;
}

bool HeaderOk(int32_t status, int32_t version, int32_t fields) {
  return status == SDK_THR_HEADER_STATUS && version == SDK_THR_HEADER_VERSION && fields == SDK_THR_HEADER_FIELDS;
}

// The open thresholder of a record, or null.
Thresholder* Find(const SDKThrRecordC* record) {
  if (!record || !HeaderOk(record->status, record->version, record->fields)) return nullptr;
  auto* t = reinterpret_cast<Thresholder*>(record->handle);
  return opened.count(t) ? t : nullptr;
}

// --- JPEG input ---------------------------------------------------------------
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Decodes JPEG data into grey samples; false for data libjpeg cannot read.
bool DecodeJpeg(const std::vector<uint8_t>& data, std::vector<uint8_t>& grey, int32_t& width, int32_t& length) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  // Everything setjmp may come back to lives outside this frame's locals
  // that change after it.
  auto* out = &grey;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    out->clear();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  const JDIMENSION w = info.output_width;
  out->assign(static_cast<size_t>(w) * info.output_height, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->data() + static_cast<size_t>(info.output_scanline) * w;
    jpeg_read_scanlines(&info, &row, 1);
  }
  width = static_cast<int32_t>(w);
  length = static_cast<int32_t>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// --- Thresholding -------------------------------------------------------------
int32_t Clamp100(int32_t v) { return std::clamp(v, 0, 100); }

// The fixed threshold: grey values below it are black. Brightness 50 gives
// 128; more brightness gives a lower threshold (a lighter image).
int FixedThreshold(int32_t brightness) { return 255 - Clamp100(brightness) * 255 / 100; }

void SetBlack(std::vector<uint8_t>& bits, size_t stride, int32_t x, int32_t y) {
  bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

void Threshold(const std::vector<uint8_t>& grey, int32_t width, int32_t length, uint32_t mode,
               const SDKThrGenericC& generic, std::vector<uint8_t>& bits) {
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  bits.assign(stride * static_cast<size_t>(length), 0);
  if (mode == SDK_THR_MODE_HIGHEST_SPEED) {
    const int t = FixedThreshold(generic.brightness);
    for (int32_t y = 0; y < length; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (grey[static_cast<size_t>(y) * width + x] < t) SetBlack(bits, stride, x, y);
    return;
  }
  // Adaptive: black where the pixel is darker than the mean of its
  // neighbourhood by more than an offset. The contrast sets the offset
  // (contrast 50: 10 grey levels; more contrast, a smaller offset and more
  // detail); the brightness moves it as it moves the fixed threshold.
  const int offset = (100 - Clamp100(generic.contrast)) / 5 + (Clamp100(generic.brightness) - 50) * 255 / 100;
  // Integral image of the grey values, one extra row and column of zeros.
  const size_t iw = static_cast<size_t>(width) + 1;
  std::vector<uint64_t> sum(iw * (static_cast<size_t>(length) + 1), 0);
  for (int32_t y = 0; y < length; ++y) {
    uint64_t row = 0;
    for (int32_t x = 0; x < width; ++x) {
      row += grey[static_cast<size_t>(y) * width + x];
      sum[(y + 1) * iw + x + 1] = sum[y * iw + x + 1] + row;
    }
  }
  for (int32_t y = 0; y < length; ++y) {
    const int32_t y0 = std::max(0, y - kAdaptiveRadius), y1 = std::min(length, y + kAdaptiveRadius + 1);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t x0 = std::max(0, x - kAdaptiveRadius), x1 = std::min(width, x + kAdaptiveRadius + 1);
      const uint64_t total = sum[y1 * iw + x1] - sum[y0 * iw + x1] - sum[y1 * iw + x0] + sum[y0 * iw + x0];
      const int64_t count = static_cast<int64_t>(y1 - y0) * (x1 - x0);
      const int64_t p = grey[static_cast<size_t>(y) * width + x];
      if ((p + offset) * count < static_cast<int64_t>(total)) SetBlack(bits, stride, x, y);
    }
  }
}

// Makes the bitonal image of a fully written window.
int32_t Finish(Thresholder& t) {
  Window& w = t.window;
  std::vector<uint8_t> grey;
  int32_t width = w.width, length = w.length;
  if (w.format == SDK_THR_FORMAT_JPEG) {
    if (!DecodeJpeg(w.input, grey, width, length)) return SDK_THR_ERR_FORMAT;
  } else {
    const size_t line = static_cast<size_t>(width) * static_cast<size_t>(w.samples);
    int32_t lines = static_cast<int32_t>(std::min<size_t>(w.input.size() / line, INT32_MAX));
    if (length > 0) lines = std::min(lines, length);
    length = lines;
    grey.resize(static_cast<size_t>(width) * static_cast<size_t>(length));
    const uint8_t* in = w.input.data();
    for (size_t i = 0; i < grey.size(); ++i) {
      if (w.samples == 1) {
        grey[i] = in[i];
      } else {
        const uint8_t* p = in + i * 3;
        grey[i] = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
      }
    }
  }
  std::vector<uint8_t>().swap(w.input);
  Threshold(grey, width, length, t.mode, t.generic, w.bits);
  w.dstWidth = width;
  w.dstLength = length;
  w.done = true;
  return 0;
}

}  // namespace

// Test control: makes the named operation fail at its call number `at`
// (0 = the next call); null clears. Answers how many ThrInit calls are not
// yet matched by ThrDeInit.
VYX_EXPORT int32_t ThrTestFailure(const char* operation, int32_t at) {
  std::lock_guard<std::mutex> hold(lock);
  failing = operation ? operation : "";
  failAt = at;
  calls = 0;
  return initCount;
}

VYX_EXPORT int32_t ThrVerLen(int32_t* length) {
  if (!length) return SDK_THR_ERR_PARAM;
  *length = static_cast<int32_t>(sizeof kVersion);
  return 0;
}

VYX_EXPORT int32_t ThrVerCopy(char* text) {
  if (!text) return SDK_THR_ERR_PARAM;
  std::memcpy(text, kVersion, sizeof kVersion);
  return 0;
}

VYX_EXPORT int32_t ThrInit() {
  std::lock_guard<std::mutex> hold(lock);
  if (Fails("ThrInit")) return SDK_THR_ERR_STATE;
  ++initCount;
  return 0;
}

VYX_EXPORT int32_t ThrDeInit() {
  std::lock_guard<std::mutex> hold(lock);
  if (initCount == 0) return SDK_THR_ERR_STATE;
  if (--initCount == 0) {
    for (Thresholder* t : opened) delete t;
    opened.clear();
  }
  return 0;
}

VYX_EXPORT int32_t ThrEnum(int32_t* count) {
  std::lock_guard<std::mutex> hold(lock);
  if (Fails("ThrEnum")) return SDK_THR_ERR_STATE;
  if (!count) return SDK_THR_ERR_PARAM;
  if (initCount == 0) return SDK_THR_ERR_STATE;
  *count = kPropertyCount;
  return 0;
}

VYX_EXPORT int32_t ThrPropNum(int32_t index, SDKThrPropertyC* property) {
  std::lock_guard<std::mutex> hold(lock);
  if (Fails("ThrPropNum")) return SDK_THR_ERR_STATE;
  if (!property || !HeaderOk(property->status, property->version, property->fields)) return SDK_THR_ERR_PARAM;
  if (initCount == 0) return SDK_THR_ERR_STATE;
  if (index < 0 || index >= kPropertyCount) return SDK_THR_ERR_PARAM;
  property->kind = kKinds[index];
  return 0;
}

VYX_EXPORT int32_t ThrPropHndl(SDKThrRecordC* record, SDKThrPropertyC* property) {
  std::lock_guard<std::mutex> hold(lock);
  if (!property || !HeaderOk(property->status, property->version, property->fields)) return SDK_THR_ERR_PARAM;
  Thresholder* t = Find(record);
  if (!t) return SDK_THR_ERR_STATE;
  property->kind = t->mode == SDK_THR_MODE_HIGHEST_SPEED ? SDK_THR_KIND_HIGHEST_SPEED : SDK_THR_KIND_ADAPTIVE;
  return 0;
}

VYX_EXPORT int32_t ThrOpen(SDKThrRecordC* record, uint32_t mode) {
  std::lock_guard<std::mutex> hold(lock);
  if (Fails("ThrOpen")) return SDK_THR_ERR_STATE;
  if (!record || !HeaderOk(record->status, record->version, record->fields)) return SDK_THR_ERR_PARAM;
  if (mode != SDK_THR_MODE_HIGHEST_SPEED && mode != SDK_THR_MODE_ADAPTIVE) return SDK_THR_ERR_PARAM;
  if (initCount == 0) return SDK_THR_ERR_STATE;
  auto* t = new (std::nothrow) Thresholder;
  if (!t) return SDK_THR_ERR_MEMORY;
  t->mode = mode;
  opened.insert(t);
  record->handle = reinterpret_cast<intptr_t>(t);
  return 0;
}

VYX_EXPORT int32_t ThrClose(SDKThrRecordC* record) {
  std::lock_guard<std::mutex> hold(lock);
  Thresholder* t = Find(record);
  if (!t) return SDK_THR_ERR_STATE;
  opened.erase(t);
  delete t;
  record->handle = 0;
  return 0;
}

VYX_EXPORT int32_t ThrSetGeneric(SDKThrRecordC* record, const SDKThrGenericC* parameters) {
  std::lock_guard<std::mutex> hold(lock);
  Thresholder* t = Find(record);
  if (!t) return SDK_THR_ERR_STATE;
  if (!parameters) return SDK_THR_ERR_PARAM;
  t->generic = *parameters;
  return 0;
}

VYX_EXPORT int32_t ThrWrite(SDKThrRecordC* record, SDKThrIORecordC* io) {
  std::lock_guard<std::mutex> hold(lock);
  Thresholder* t = Find(record);
  if (!t) return SDK_THR_ERR_STATE;
  if (!io || io->length < 0 || (io->length > 0 && !io->data)) return SDK_THR_ERR_PARAM;
  Window& w = t->window;
  if (io->kind == SDK_THR_IO_FIRST) {
    w = Window{};
    w.format = io->format;
    if (w.format == SDK_THR_FORMAT_RAW) {
      if (io->bitsPerSample != 8 || (io->samplesPerPixel != 1 && io->samplesPerPixel != 3) || io->srcWidth <= 0 ||
          io->srcLength < 0 || io->planar != 0)
        return SDK_THR_ERR_FORMAT;
      w.width = io->srcWidth;
      w.samples = io->samplesPerPixel;
    } else if (w.format != SDK_THR_FORMAT_JPEG) {
      return SDK_THR_ERR_FORMAT;
    }
    w.xres = io->xResolution;
    w.yres = io->yResolution;
    w.started = true;
  } else if (!w.started || w.done) {
    return SDK_THR_ERR_STATE;
  }
  // The caller may learn the real length while the window runs.
  if (w.format == SDK_THR_FORMAT_RAW && io->srcLength >= 0) w.length = io->srcLength;
  try {
    w.input.insert(w.input.end(), io->data, io->data + io->length);
  } catch (const std::bad_alloc&) {
    return SDK_THR_ERR_MEMORY;
  }
  return 0;
}

VYX_EXPORT int32_t ThrRead(SDKThrRecordC* record, SDKThrIORecordC* io) {
  std::lock_guard<std::mutex> hold(lock);
  Thresholder* t = Find(record);
  if (!t) return SDK_THR_ERR_STATE;
  if (!io || io->outputSize < 0 || (io->outputSize > 0 && !io->output)) return SDK_THR_ERR_PARAM;
  Window& w = t->window;
  if (!w.started) return SDK_THR_ERR_STATE;
  if (!w.done) {
    try {
      if (const int32_t failed = Finish(*t)) return failed;
    } catch (const std::bad_alloc&) {
      return SDK_THR_ERR_MEMORY;
    }
  }
  const size_t left = w.bits.size() - w.readPos;
  const size_t n = std::min(left, static_cast<size_t>(io->outputSize));
  if (n) std::memcpy(io->output, w.bits.data() + w.readPos, n);
  w.readPos += n;
  io->produced = static_cast<int32_t>(n);
  io->dstWidth = w.dstWidth;
  io->dstLength = w.dstLength;
  io->dstXResolution = w.xres;
  io->dstYResolution = w.yres;
  return 0;
}
