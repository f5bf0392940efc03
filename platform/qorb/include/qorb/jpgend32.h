// The JPEG decoder module `jpgend32` ("JPGEND32.DLL" to its callers) on
// libjpeg-turbo, as the MO:DCA library drives it: a decoder state is fed the
// compressed stream in pieces and delivers whole decoded lines into a buffer
// of the caller's.
//
//   JPEGInit(&state, JPG_VERSION, data, length, reserved)
//       makes a decoder state and takes the first piece of the stream; it
//       reads the stream's head as far as the piece goes: JPG_HEADER when the
//       head is complete, JPG_NEED_DATA when it needs more (given with
//       JPEGRun). `reserved` is null or nine zero words.
//   JPEGQuery(state, kind, out, count)
//       1 width, 2 height, 3 component count into out[0]; 4 the components:
//       for each of them three words (identifier, horizontal and vertical
//       sampling factor), at most `count` components. JPG_NEED_DATA while
//       the head is not known.
//   JPEGSetParms(state, JPG_PARMS_OUTPUT, table, bytes)
//       one JpgParm record per component of the stream, `bytes` =
//       sizeof(JpgParm) x components: where each component's bytes go. All
//       records name one output buffer of `lines` lines of `lineBytes`
//       bytes, each pixel `components` bytes, component k at byte `index`.
//       A record with a non-zero `sampling` (horizontal x 16 + vertical)
//       must match the stream.
//   JPEGRun(state, data, length, &lines)
//       appends the piece (length may be 0) and decodes: JPG_LINES with the
//       number of lines now in the output buffer (the buffer is the
//       caller's again at the next call), JPG_NEED_DATA when the stream
//       needs more bytes, JPG_DONE once every line was delivered.
//   JPEGGetErr(state)
//       the status of the last failure (0 when none), and libjpeg's message
//       code through the second argument when given.
//   JPEGFree(state)
//       releases the state.
//   rgbToYCrCb(line, pixels)
//       turns `pixels` pixels of luminance and colour difference (Y, Cb, Cr,
//       as a three-component JFIF stream stores them and this decoder hands
//       them out) into red, green, blue in place, with the JFIF transform.
//
// Components are delivered as stored: a three-component JFIF stream gives
// Y, Cb, Cr; an Adobe stream without transform gives R, G, B; one component
// gives gray. A failure answers a status with JPG_FAILED set, plus
// JPG_PARAM for a bad argument or call order, JPG_MEMORY when memory ran
// out; the state is then failed and only JPEGGetErr and JPEGFree serve it.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpgDecoder;  // the decoder state, the module's own

inline constexpr int32_t JPG_VERSION = 37;
inline constexpr int32_t JPG_PARMS_OUTPUT = 7;

inline constexpr int32_t JPG_QUERY_WIDTH = 1;
inline constexpr int32_t JPG_QUERY_HEIGHT = 2;
inline constexpr int32_t JPG_QUERY_COMPONENTS = 3;
inline constexpr int32_t JPG_QUERY_IDS = 4;

// Statuses.
inline constexpr int32_t JPG_OK = 0;
inline constexpr int32_t JPG_NEED_DATA = 0x1;
inline constexpr int32_t JPG_LINES = 0x2;
inline constexpr int32_t JPG_DONE = 0x4;
inline constexpr int32_t JPG_HEADER = 0x8;
inline constexpr int32_t JPG_FAILED = 0x400;
inline constexpr int32_t JPG_PARAM = 0x800;
inline constexpr int32_t JPG_MEMORY = 0x1000;

// One component's place in the output buffer. In-process only; the buffer's
// address is pointer-sized.
struct JpgParm {
  int32_t id;          // the component's identifier (query 4)
  int32_t sampling;    // 0, or horizontal x 16 + vertical sampling factor
  int32_t lineBytes;   // bytes of one output line
  int32_t lines;       // whole lines the output buffer holds
  int32_t components;  // bytes of one pixel
  int32_t index;       // this component's byte in a pixel
  uint8_t* output;     // the output buffer
};
static_assert(sizeof(JpgParm) == 32, "JpgParm: six words and the buffer's address");
static_assert(offsetof(JpgParm, index) == 20 && offsetof(JpgParm, output) == 24, "JpgParm layout");

typedef int32_t (*JpgInitProc)(JpgDecoder** state, int32_t version, const void* data, int32_t length,
                               const int32_t* reserved);
typedef int32_t (*JpgQueryProc)(JpgDecoder* state, int32_t kind, int32_t* out, int32_t count);
typedef int32_t (*JpgSetParmsProc)(JpgDecoder* state, int32_t kind, const JpgParm* table, int32_t bytes);
typedef int32_t (*JpgRunProc)(JpgDecoder* state, const void* data, int32_t length, int32_t* lines);
typedef int32_t (*JpgGetErrProc)(JpgDecoder* state, int32_t* libraryCode);
typedef int32_t (*JpgFreeProc)(JpgDecoder* state);
typedef void (*JpgRgbProc)(uint8_t* line, int32_t pixels);

// The decoder's entries, bound by name through `lookup` (a function from an
// entry's name to its address); false when a required one is missing
// (rgbToYCrCb is optional).
struct JpgEntries {
  JpgInitProc init = nullptr;
  JpgQueryProc query = nullptr;
  JpgSetParmsProc setParms = nullptr;
  JpgRunProc run = nullptr;
  JpgGetErrProc getErr = nullptr;
  JpgFreeProc free = nullptr;
  JpgRgbProc rgb = nullptr;
};
template <typename Lookup>
bool JpgBindEntries(Lookup lookup, JpgEntries* e) {
  e->init = reinterpret_cast<JpgInitProc>(lookup("JPEGInit"));
  e->query = reinterpret_cast<JpgQueryProc>(lookup("JPEGQuery"));
  e->setParms = reinterpret_cast<JpgSetParmsProc>(lookup("JPEGSetParms"));
  e->run = reinterpret_cast<JpgRunProc>(lookup("JPEGRun"));
  e->getErr = reinterpret_cast<JpgGetErrProc>(lookup("JPEGGetErr"));
  e->free = reinterpret_cast<JpgFreeProc>(lookup("JPEGFree"));
  e->rgb = reinterpret_cast<JpgRgbProc>(lookup("rgbToYCrCb"));
  return e->init && e->query && e->setParms && e->run && e->getErr && e->free;
}
