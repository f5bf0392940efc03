// The JPEG decoder `jpgend32` on libjpeg-turbo (qorb/jpgend32.h): a
// suspending source takes the stream in the pieces the caller has, so that
// reading the head, starting the decompression and reading lines all stop
// where the data ends and go on when the next piece arrives.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// After the C headers it needs; win32/types.h is left out, as jpeglib.h
// declares an INT32 of its own.
#include <jpeglib.h>
#include <jerror.h>

#include "qorb/jpgend32.h"

#define JPG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct JpgError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

enum class JpgPhase { Head, Known, Ready, Decoding, Done, Failed };

void jpgFailExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpgError*>(c->err)->jump, 1); }
void jpgQuiet(j_common_ptr, int) {}

}  // namespace

struct JpgDecoder {
  jpeg_decompress_struct d{};
  JpgError err{};
  jpeg_source_mgr src{};
  std::vector<uint8_t> input;  // bytes not yet taken by libjpeg, and the new piece
  size_t skip = 0;             // bytes libjpeg asked to skip beyond the data it had
  JpgPhase phase = JpgPhase::Head;
  int32_t status = 0;
  int32_t libraryCode = 0;
  std::vector<JpgParm> parms;
  std::vector<uint8_t> row;
};

namespace {

void srcInit(j_decompress_ptr) {}
boolean srcFill(j_decompress_ptr) { return FALSE; }  // suspend: the caller brings more
void srcSkip(j_decompress_ptr d, long count) {
  if (count <= 0) return;
  auto* s = static_cast<JpgDecoder*>(d->client_data);
  const size_t n = static_cast<size_t>(count);
  if (n <= d->src->bytes_in_buffer) {
    d->src->next_input_byte += n;
    d->src->bytes_in_buffer -= n;
  } else {
    s->skip += n - d->src->bytes_in_buffer;
    d->src->next_input_byte += d->src->bytes_in_buffer;
    d->src->bytes_in_buffer = 0;
  }
}
void srcTerm(j_decompress_ptr) {}

int32_t jpgFail(JpgDecoder* s, int32_t status) {
  s->status = JPG_FAILED | status;
  s->phase = JpgPhase::Failed;
  return s->status;
}

// The failure libjpeg reported: memory, or the data.
int32_t jpgLibraryFailure(JpgDecoder* s) {
  s->libraryCode = s->err.mgr.msg_code;
  return jpgFail(s, s->err.mgr.msg_code == JERR_OUT_OF_MEMORY ? JPG_MEMORY : 0);
}

// Drops what libjpeg has taken, appends the piece and skips what is owed.
void feed(JpgDecoder* s, const uint8_t* data, size_t length) {
  const size_t taken = s->input.size() - s->d.src->bytes_in_buffer;
  s->input.erase(s->input.begin(), s->input.begin() + static_cast<std::ptrdiff_t>(taken));
  size_t from = std::min(s->skip, length);
  s->skip -= from;
  s->input.insert(s->input.end(), data + from, data + length);
  s->d.src->next_input_byte = s->input.data();
  s->d.src->bytes_in_buffer = s->input.size();
}

bool validHandle(JpgDecoder* s) { return s && s->phase != JpgPhase::Failed; }

// Reads the head; the phase tells where it stands. Called under the error jump.
int32_t readHead(JpgDecoder* s) {
  if (jpeg_read_header(&s->d, TRUE) == JPEG_SUSPENDED) return JPG_NEED_DATA;
  s->phase = JpgPhase::Known;
  return JPG_HEADER;
}

// Copies libjpeg's row into line `at` of the output buffer, each component
// to its own byte of a pixel.
void placeRow(JpgDecoder* s, int32_t at) {
  const int n = s->d.output_components;
  const JDIMENSION width = s->d.output_width;
  for (int c = 0; c < n; ++c) {
    const JpgParm& p = s->parms[static_cast<size_t>(c)];
    uint8_t* out = p.output + static_cast<size_t>(at) * static_cast<size_t>(p.lineBytes) + p.index;
    const uint8_t* in = s->row.data() + c;
    for (JDIMENSION x = 0; x < width; ++x) out[static_cast<size_t>(x) * static_cast<size_t>(p.components)] = in[x * n];
  }
}

int32_t decode(JpgDecoder* s, int32_t* lines) {
  if (s->phase == JpgPhase::Head) {
    const int32_t r = readHead(s);
    if (r == JPG_NEED_DATA || s->parms.empty()) return r;
  }
  if (s->phase == JpgPhase::Known) return jpgFail(s, JPG_PARAM);  // the output is not described yet
  if (s->phase == JpgPhase::Ready) {
    if (!jpeg_start_decompress(&s->d)) return JPG_NEED_DATA;
    if (s->d.output_components != s->d.num_components) return jpgFail(s, JPG_PARAM);
    s->row.resize(static_cast<size_t>(s->d.output_width) * static_cast<size_t>(s->d.output_components));
    s->phase = JpgPhase::Decoding;
  }
  if (s->phase == JpgPhase::Done) return JPG_DONE;
  const int32_t room = s->parms[0].lines;
  int32_t filled = 0;
  while (filled < room && s->d.output_scanline < s->d.output_height) {
    JSAMPROW row = s->row.data();
    if (jpeg_read_scanlines(&s->d, &row, 1) != 1) break;
    placeRow(s, filled++);
  }
  if (filled > 0) {
    *lines = filled;
    return JPG_LINES;
  }
  if (s->d.output_scanline < s->d.output_height) return JPG_NEED_DATA;
  // Every line is out; what follows the last scan is of no use here.
  jpeg_abort_decompress(&s->d);
  s->phase = JpgPhase::Done;
  return JPG_DONE;
}

// The records must describe every component of the stream, in the stream's
// order, each at its own byte of a pixel of one buffer that holds a line.
bool parmsFit(const JpgDecoder* s, const JpgParm* table, int32_t count) {
  const jpeg_decompress_struct& d = s->d;
  if (count != d.num_components || count < 1 || count > 4) return false;
  uint32_t used = 0;
  for (int32_t k = 0; k < count; ++k) {
    const JpgParm& p = table[k];
    const jpeg_component_info& c = d.comp_info[k];
    if (p.output != table[0].output || !p.output || p.lines < 1 || p.lines != table[0].lines) return false;
    if (p.components != count || p.index < 0 || p.index >= count || (used & (1u << p.index))) return false;
    if (p.lineBytes != table[0].lineBytes || int64_t{p.lineBytes} < int64_t{d.image_width} * count) return false;
    if (p.id != c.component_id) return false;
    if (p.sampling != 0 && p.sampling != c.h_samp_factor * 16 + c.v_samp_factor) return false;
    used |= 1u << p.index;
  }
  return true;
}

}  // namespace

JPG_EXPORT int32_t JPEGInit(JpgDecoder** state, int32_t version, const void* data, int32_t length,
                            const int32_t* reserved) {
  if (!state) return JPG_FAILED | JPG_PARAM;
  *state = nullptr;
  if (version != JPG_VERSION || length < 0 || (length > 0 && !data)) return JPG_FAILED | JPG_PARAM;
  if (reserved)
    for (int k = 0; k < 9; ++k)
      if (reserved[k] != 0) return JPG_FAILED | JPG_PARAM;
  auto* s = new (std::nothrow) JpgDecoder;
  if (!s) return JPG_FAILED | JPG_MEMORY;
  s->d.err = jpeg_std_error(&s->err.mgr);
  s->err.mgr.error_exit = jpgFailExit;
  s->err.mgr.emit_message = jpgQuiet;
  *state = s;
  if (setjmp(s->err.jump)) return jpgLibraryFailure(s);
  jpeg_create_decompress(&s->d);
  s->d.client_data = s;
  s->src.init_source = srcInit;
  s->src.fill_input_buffer = srcFill;
  s->src.skip_input_data = srcSkip;
  s->src.resync_to_restart = jpeg_resync_to_restart;
  s->src.term_source = srcTerm;
  s->d.src = &s->src;
  feed(s, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
  return readHead(s);
}

JPG_EXPORT int32_t JPEGQuery(JpgDecoder* state, int32_t kind, int32_t* out, int32_t count) {
  if (!validHandle(state) || !out) return JPG_FAILED | JPG_PARAM;
  if (state->phase == JpgPhase::Head) return JPG_NEED_DATA;
  const jpeg_decompress_struct& d = state->d;
  switch (kind) {
    case JPG_QUERY_WIDTH:
      *out = static_cast<int32_t>(d.image_width);
      return JPG_OK;
    case JPG_QUERY_HEIGHT:
      *out = static_cast<int32_t>(d.image_height);
      return JPG_OK;
    case JPG_QUERY_COMPONENTS:
      *out = d.num_components;
      return JPG_OK;
    case JPG_QUERY_IDS:
      for (int k = 0; k < d.num_components && k < count; ++k) {
        out[3 * k] = d.comp_info[k].component_id;
        out[3 * k + 1] = d.comp_info[k].h_samp_factor;
        out[3 * k + 2] = d.comp_info[k].v_samp_factor;
      }
      return JPG_OK;
    default:
      return JPG_FAILED | JPG_PARAM;
  }
}

JPG_EXPORT int32_t JPEGSetParms(JpgDecoder* state, int32_t kind, const JpgParm* table, int32_t bytes) {
  if (!validHandle(state)) return JPG_FAILED | JPG_PARAM;
  if (kind != JPG_PARMS_OUTPUT || !table || bytes <= 0 || bytes % static_cast<int32_t>(sizeof(JpgParm)) != 0)
    return jpgFail(state, JPG_PARAM);
  if (state->phase != JpgPhase::Known) return jpgFail(state, JPG_PARAM);
  const int32_t count = bytes / static_cast<int32_t>(sizeof(JpgParm));
  if (!parmsFit(state, table, count)) return jpgFail(state, JPG_PARAM);
  state->parms.assign(table, table + count);
  // The components as stored: no colour transform.
  state->d.out_color_space = state->d.jpeg_color_space;
  state->phase = JpgPhase::Ready;
  return JPG_OK;
}

JPG_EXPORT int32_t JPEGRun(JpgDecoder* state, const void* data, int32_t length, int32_t* lines) {
  if (!validHandle(state) || !lines || length < 0 || (length > 0 && !data)) return JPG_FAILED | JPG_PARAM;
  *lines = 0;
  if (setjmp(state->err.jump)) return jpgLibraryFailure(state);
  if (state->phase != JpgPhase::Done) feed(state, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
  return decode(state, lines);
}

JPG_EXPORT int32_t JPEGGetErr(JpgDecoder* state, int32_t* libraryCode) {
  if (!state) return JPG_FAILED | JPG_PARAM;
  if (libraryCode) *libraryCode = state->libraryCode;
  return state->status;
}

JPG_EXPORT int32_t JPEGFree(JpgDecoder* state) {
  if (!state) return JPG_FAILED | JPG_PARAM;
  jpeg_destroy_decompress(&state->d);
  delete state;
  return JPG_OK;
}

// The JFIF transform from Y, Cb, Cr to R, G, B in 16-bit fixed point,
// rounded to the nearest and limited to 0..255.
JPG_EXPORT void rgbToYCrCb(uint8_t* line, int32_t pixels) {
  if (!line) return;
  constexpr int32_t kHalf = 1 << 15;
  constexpr int32_t kCrR = 91881;   // 1.40200 x 65536
  constexpr int32_t kCbB = 116130;  // 1.77200 x 65536
  constexpr int32_t kCrG = 46802;   // 0.71414 x 65536
  constexpr int32_t kCbG = 22554;   // 0.34414 x 65536
  auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int32_t i = 0; i < pixels; ++i) {
    uint8_t* p = line + static_cast<size_t>(i) * 3;
    const int32_t y = p[0], cb = p[1] - 128, cr = p[2] - 128;
    p[0] = clamp(y + ((kCrR * cr + kHalf) >> 16));
    p[1] = clamp(y + ((-kCbG * cb - kCrG * cr + kHalf) >> 16));
    p[2] = clamp(y + ((kCbB * cb + kHalf) >> 16));
  }
}

#undef JPG_EXPORT
