// The JPEG codec `rtpic` (and `rtpicx20`, the same codec without
// VyxPicInit) on libjpeg-turbo, driven through the parameter block of
// qorb/rtpic.h, which describes the requests, the queues and the streams.
// libjpeg writes into a chunk of the codec's own; what it produced waits in
// `pending` until the filter's output queue has room.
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

#include "qorb/rtpic.h"
#include "qorb/tagnames.h"

namespace {

constexpr size_t kChunk = 16384;
constexpr int32_t kInputSize = 65536;

struct PicError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

enum class Phase { Initialised, Compressing, Finished, Failed };

struct PicState {
  jpeg_compress_struct c{};
  PicError err{};
  jpeg_destination_mgr dest{};
  bool created = false;
  Phase phase = Phase::Initialised;
  uint8_t chunk[kChunk];
  std::vector<uint8_t> pending;
  size_t pendingAt = 0;
  uint32_t width = 0, height = 0;
  int bits = 0;
  bool gray = false, keepRgb = false, topDown = true;
  size_t lineBytes = 0;
  std::vector<uint8_t> line;  // the input line being assembled
  size_t lineFill = 0;
  std::vector<uint8_t> row;   // the line as libjpeg takes it
  std::vector<uint8_t> held;  // bottom-first images: every row until the end
  uint32_t lines = 0;
  jpeg_scan_info scans[16]{};
  int scanCount = 0;
  // Describing a stream: its bytes so far, and once the header is read, the
  // tag records to hand out.
  bool describing = false;
  bool described = false;
  std::vector<uint8_t> head;
  std::vector<uint8_t> records;
};

void picFail(j_common_ptr c) { std::longjmp(reinterpret_cast<PicError*>(c->err)->jump, 1); }
void picSilent(j_common_ptr, int) {}

void destInit(j_compress_ptr c) {
  auto* s = static_cast<PicState*>(c->client_data);
  c->dest->next_output_byte = s->chunk;
  c->dest->free_in_buffer = kChunk;
}
boolean destEmpty(j_compress_ptr c) {
  auto* s = static_cast<PicState*>(c->client_data);
  s->pending.insert(s->pending.end(), s->chunk, s->chunk + kChunk);
  c->dest->next_output_byte = s->chunk;
  c->dest->free_in_buffer = kChunk;
  return TRUE;
}
// Moves what libjpeg wrote into the chunk so far to the pending bytes.
void takeChunk(PicState& s) {
  const size_t used = kChunk - s.c.dest->free_in_buffer;
  s.pending.insert(s.pending.end(), s.chunk, s.chunk + used);
  s.c.dest->next_output_byte = s.chunk;
  s.c.dest->free_in_buffer = kChunk;
}
void destTerm(j_compress_ptr c) { takeChunk(*static_cast<PicState*>(c->client_data)); }

int32_t fail(VyxPicParams* p, PicState* s, int32_t status) {
  p->status = status;
  if (s) s->phase = Phase::Failed;
  return VYX_PIC_ERROR;
}

int32_t libraryStatus(const PicState& s) { return VYX_PIC_STATUS_LIBRARY + s.err.mgr.msg_code; }

// Copies pending bytes into the output queue; true when none are left.
bool drain(VyxPicParams* p, PicState& s) {
  VyxPicQueue& q = p->output;
  const size_t left = s.pending.size() - s.pendingAt;
  if (left == 0) return true;
  const size_t room = q.rear && q.end > q.rear ? static_cast<size_t>(q.end - q.rear) : 0;
  const size_t n = std::min(left, room);
  if (n) {
    std::memcpy(q.rear, s.pending.data() + s.pendingAt, n);
    q.rear += n;
    s.pendingAt += n;
  }
  if (s.pendingAt < s.pending.size()) return false;
  s.pending.clear();
  s.pendingAt = 0;
  return true;
}

// The script's scans for the image's components (see qorb/rtpic.h).
bool buildScript(const VyxPicParams* p, PicState& s, int components) {
  if (!p->scanScript || p->scans <= 0 || p->scans > 16) return false;
  s.scanCount = 0;
  for (int32_t i = 0; i < p->scans; ++i) {
    const int32_t* w = p->scanScript + 5 * i;
    jpeg_scan_info& scan = s.scans[s.scanCount];
    if (w[0] == 3) {
      scan.comps_in_scan = components;
      for (int c = 0; c < components; ++c) scan.component_index[c] = c;
    } else if (w[0] >= 0 && w[0] < components) {
      scan.comps_in_scan = 1;
      scan.component_index[0] = w[0];
    } else {
      continue;
    }
    scan.Ss = w[1];
    scan.Se = w[2];
    scan.Ah = 0;
    scan.Al = w[3];
    ++s.scanCount;
  }
  return s.scanCount > 0;
}

int32_t initialise(VyxPicParams* p) {
  if (p->size != sizeof(VyxPicParams) || p->version != VYX_PIC_VERSION) return fail(p, nullptr, VYX_PIC_STATUS_BLOCK);
  const VyxPicBitmapHeader& b = p->bitmap;
  const bool gray = (p->flags & VYX_PIC_FLAG_GRAY) != 0;
  const bool known = gray ? b.bitCount == 8 : (b.bitCount == 4 || b.bitCount == 8 || b.bitCount == 24);
  const int64_t height = b.height < 0 ? -static_cast<int64_t>(b.height) : b.height;
  if (!known || b.width <= 0 || height <= 0 || b.width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return fail(p, nullptr, VYX_PIC_STATUS_IMAGE);
  if (p->operation != VYX_PIC_SEQUENTIAL && p->operation != VYX_PIC_MULTISCAN)
    return fail(p, nullptr, VYX_PIC_STATUS_BLOCK);
  delete static_cast<PicState*>(p->codec);
  auto* s = new (std::nothrow) PicState;
  p->codec = s;
  if (!s) return fail(p, nullptr, VYX_PIC_STATUS_MEMORY);
  s->width = static_cast<uint32_t>(b.width);
  s->height = static_cast<uint32_t>(height);
  s->bits = b.bitCount;
  s->gray = gray;
  s->keepRgb = (p->rgbFlag & VYX_PIC_KEEP_RGB) != 0;
  s->topDown = p->topDown != 0;
  s->lineBytes = (static_cast<size_t>(s->width) * static_cast<size_t>(s->bits) + 7) / 8;
  p->inputSize = kInputSize;
  p->status = 0;
  return VYX_PIC_DONE;
}

// Creates the compressor and writes the stream's head; false on a failure.
bool startCompressor(VyxPicParams* p, PicState& s) {
  jpeg_compress_struct& c = s.c;
  const int components = s.gray ? 1 : 3;
  c.err = jpeg_std_error(&s.err.mgr);
  s.err.mgr.error_exit = picFail;
  s.err.mgr.emit_message = picSilent;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&c);
  s.created = true;
  c.client_data = &s;
  s.dest.init_destination = destInit;
  s.dest.empty_output_buffer = destEmpty;
  s.dest.term_destination = destTerm;
  c.dest = &s.dest;
  c.image_width = s.width;
  c.image_height = s.height;
  c.input_components = components;
  c.in_color_space = s.gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (!s.gray) {
    if (s.keepRgb) {
      jpeg_set_colorspace(&c, JCS_RGB);
    } else {
      int h = 1, v = 1;
      VyxPicSampling(p->subsampling, &h, &v);
      c.comp_info[0].h_samp_factor = h;
      c.comp_info[0].v_samp_factor = v;
    }
  }
  uint16_t table[DCTSIZE2];
  unsigned int basic[DCTSIZE2];
  for (int which = 0; which < 2; ++which) {
    VyxPicQuantTable(which ? p->chromFactor : p->lumFactor, which == 1, table);
    std::copy(table, table + DCTSIZE2, basic);
    jpeg_add_quant_table(&c, which, basic, 100, TRUE);
  }
  if (p->operation == VYX_PIC_MULTISCAN) {
    c.scan_info = s.scans;
    c.num_scans = s.scanCount;
  }
  jpeg_start_compress(&c, TRUE);
  takeChunk(s);
  return true;
}

int32_t start(VyxPicParams* p) {
  auto* s = static_cast<PicState*>(p->codec);
  if (!s || s->phase != Phase::Initialised) return fail(p, s, VYX_PIC_STATUS_ORDER);
  if (!p->output.start || !p->input.start) return fail(p, s, VYX_PIC_STATUS_BLOCK);
  if (p->operation == VYX_PIC_MULTISCAN && !buildScript(p, *s, s->gray ? 1 : 3))
    return fail(p, s, VYX_PIC_STATUS_BLOCK);
  s->line.assign(s->lineBytes, 0);
  s->row.assign(static_cast<size_t>(s->width) * (s->gray ? 1 : 3), 0);
  if (!startCompressor(p, *s)) return fail(p, s, libraryStatus(*s));
  s->phase = Phase::Compressing;
  return drain(p, *s) ? VYX_PIC_INPUT_EMPTY : VYX_PIC_OUTPUT_FULL;
}

// A palette line expanded through the colour table into `row`.
void expandLine(const VyxPicParams* p, PicState& s, const uint8_t* in) {
  uint8_t* out = s.row.data();
  for (uint32_t x = 0; x < s.width; ++x) {
    const uint8_t index = s.bits == 8 ? in[x] : static_cast<uint8_t>(x % 2 ? in[x / 2] & 0x0F : in[x / 2] >> 4);
    const uint8_t* entry = p->colours[index];  // blue, green, red, 0
    out[3 * x] = entry[2];
    out[3 * x + 1] = entry[1];
    out[3 * x + 2] = entry[0];
  }
}

// Compresses one row; false on a failure.
bool writeRow(PicState& s, JSAMPROW row) {
  if (setjmp(s.err.jump)) return false;
  jpeg_write_scanlines(&s.c, &row, 1);
  takeChunk(s);
  return true;
}

// Compresses or holds one input line (gray and 24-bit lines go to libjpeg
// as they are); false on a failure.
bool takeLine(const VyxPicParams* p, PicState& s, const uint8_t* in) {
  s.lineFill = 0;
  if (s.lines >= s.height) return true;
  ++s.lines;
  const uint8_t* row = in;
  if (!s.gray && s.bits != 24) {
    expandLine(p, s, in);
    row = s.row.data();
  }
  if (!s.topDown) {
    s.held.insert(s.held.end(), row, row + s.row.size());
    return true;
  }
  return writeRow(s, const_cast<uint8_t*>(row));
}

// Finishes the image (a bottom-first image's rows written top first).
bool finishImage(PicState& s) {
  if (setjmp(s.err.jump)) return false;
  const size_t stride = s.row.size();
  for (size_t y = s.held.size() / stride; y-- > 0;) {
    JSAMPROW row = s.held.data() + y * stride;
    jpeg_write_scanlines(&s.c, &row, 1);
  }
  s.held.clear();
  jpeg_finish_compress(&s.c);
  return true;
}

int32_t describe(VyxPicParams* p, PicState& s);

int32_t proceed(VyxPicParams* p) {
  auto* s = static_cast<PicState*>(p->codec);
  if (!s) return fail(p, s, VYX_PIC_STATUS_ORDER);
  if (s->describing && s->phase == Phase::Initialised) return describe(p, *s);
  switch (s->phase) {
    case Phase::Initialised:
      return VYX_PIC_DONE;
    case Phase::Failed:
      return VYX_PIC_ERROR;
    case Phase::Finished:
      return drain(p, *s) ? VYX_PIC_DONE : VYX_PIC_OUTPUT_FULL;
    case Phase::Compressing:
      break;
  }
  if (!drain(p, *s)) return VYX_PIC_OUTPUT_FULL;
  VyxPicQueue& in = p->input;
  while (in.front != in.rear) {
    if (in.front == in.end) {  // the writer has wrapped to the start
      in.front = in.start;
      continue;
    }
    const uint8_t* limit = in.front < in.rear ? in.rear : in.end;
    const size_t there = static_cast<size_t>(limit - in.front);
    const uint8_t* line = in.front;  // a whole line in the queue is taken from there
    if (s->lineFill > 0 || there < s->lineBytes) {
      const size_t n = std::min(there, s->lineBytes - s->lineFill);
      std::memcpy(s->line.data() + s->lineFill, in.front, n);
      in.front += n;
      s->lineFill += n;
      if (s->lineFill < s->lineBytes) continue;
      line = s->line.data();
    } else {
      in.front += s->lineBytes;
    }
    if (!takeLine(p, *s, line)) return fail(p, s, libraryStatus(*s));
    if (!drain(p, *s)) return VYX_PIC_OUTPUT_FULL;
  }
  if (!(p->inputFlags & 1)) return VYX_PIC_INPUT_EMPTY;
  if (s->lineFill > 0) {
    std::fill(s->line.begin() + static_cast<std::ptrdiff_t>(s->lineFill), s->line.end(), 0);
    if (!takeLine(p, *s, s->line.data())) return fail(p, s, libraryStatus(*s));
  }
  if (s->lines < s->height) return fail(p, s, VYX_PIC_STATUS_SHORT);
  if (!finishImage(*s)) return fail(p, s, libraryStatus(*s));
  s->phase = Phase::Finished;
  return VYX_PIC_CALL_AGAIN;
}

int32_t end(VyxPicParams* p) {
  auto* s = static_cast<PicState*>(p->codec);
  if (s && s->created) jpeg_destroy_compress(&s->c);
  delete s;
  p->codec = nullptr;
  return VYX_PIC_DONE;
}

// --- describing a stream --------------------------------------------------------

uint32_t be16(const uint8_t* b) { return uint32_t{b[0]} << 8 | b[1]; }

// What the markers of a stream's first bytes tell: the first frame header
// and, once the header has ended, where its first scan's header ends.
struct HeadWalk {
  bool broken = false;  // no JPEG stream, or a segment that cannot be
  int frame = 0;        // the first frame marker's code, once its header is complete
  int precision = 0, components = 0;
  uint32_t width = 0, height = 0;
  size_t headEnd = 0;   // the bytes through the first scan's header, once they are in
  size_t exifAt = 0, exifBytes = 0;  // the first complete Exif APP1 segment's contents
};

bool isFrameMarker(int code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// The frames the codec decodes: 8-bit sequential Huffman-coded ones.
bool describable(const HeadWalk& w) {
  return (w.frame == 0xC0 || w.frame == 0xC1) && w.precision == 8 &&
         (w.components == 1 || w.components == 3 || w.components == 4) && w.width > 0 && w.height > 0;
}

HeadWalk walkHead(const uint8_t* b, size_t n) {
  HeadWalk w;
  if (n < 2) return w;
  if (b[0] != 0xFF || b[1] != 0xD8) {
    w.broken = true;
    return w;
  }
  size_t i = 2;
  while (i + 2 <= n) {
    if (b[i] != 0xFF) {  // bytes between segments: a damaged stream
      w.broken = true;
      return w;
    }
    const int code = b[i + 1];
    if (code == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      i += 2;
      continue;
    }
    if (code == 0xD9 || code == 0x00) {  // the image ends before a scan
      w.broken = true;
      return w;
    }
    if (i + 4 > n) return w;
    const size_t length = be16(b + i + 2);
    if (length < 2) {
      w.broken = true;
      return w;
    }
    if (i + 2 + length > n) return w;  // the segment is not all in yet
    const uint8_t* body = b + i + 4;
    const size_t bodyBytes = length - 2;
    if (isFrameMarker(code) && w.frame == 0) {
      if (bodyBytes < 6) {
        w.broken = true;
        return w;
      }
      w.frame = code;
      w.precision = body[0];
      w.height = be16(body + 1);
      w.width = be16(body + 3);
      w.components = body[5];
    } else if (code == 0xE1 && w.exifBytes == 0 && bodyBytes >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
      w.exifAt = static_cast<size_t>(body - b) + 6;
      w.exifBytes = bodyBytes - 6;
    } else if (code == 0xDA) {
      w.headEnd = i + 2 + length;
      return w;
    }
    i += 2 + length;
  }
  return w;
}

// Reads the TIFF structure of an Exif segment, every access checked against
// the segment's `n` bytes.
struct ExifReader {
  const uint8_t* t;
  size_t n;
  bool little;
  bool has(uint64_t at, uint64_t bytes) const { return at <= n && bytes <= n - at; }
  uint32_t u16(size_t at) const { return little ? uint32_t{t[at]} | uint32_t{t[at + 1]} << 8 : be16(t + at); }
  uint32_t u32(size_t at) const {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  }
};

void putRecord(std::vector<uint8_t>& out, uint32_t tag, uint32_t type, uint32_t value, uint32_t denominator) {
  uint8_t r[VYX_PIC_RECORD_BYTES] = {VYX_PIC_RECORD_KIND, VYX_PIC_RECORD_BYTES - 5};
  const auto put = [&r](size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) r[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put(6, tag, 2);
  put(8, type, 2);
  put(10, 1, 4);
  put(14, value, 4);
  put(18, denominator, 4);
  out.insert(out.end(), r, r + sizeof r);
}

// The records of the resolutions, their unit and the orientation in the
// first directory of an Exif segment.
std::vector<uint8_t> exifRecords(const uint8_t* t, size_t n) {
  std::vector<uint8_t> out;
  if (n < 8) return out;
  ExifReader r{t, n, t[0] == 'I' && t[1] == 'I'};
  if (!r.little && !(t[0] == 'M' && t[1] == 'M')) return out;
  const uint32_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return out;
  const uint32_t entries = r.u16(ifd);
  for (uint32_t k = 0; k < entries; ++k) {
    const uint64_t e = uint64_t{ifd} + 2 + 12 * uint64_t{k};
    if (!r.has(e, 12)) break;
    const size_t at = static_cast<size_t>(e);
    const uint32_t tag = r.u16(at), type = r.u16(at + 2), count = r.u32(at + 4);
    if (count < 1) continue;
    if ((tag == TAG_ORIENTATION || tag == TAG_RESOLUTIONUNIT) && (type == 3 || type == 4)) {
      putRecord(out, tag, type, type == 3 ? r.u16(at + 8) : r.u32(at + 8), 1);
    } else if ((tag == TAG_XRESOLUTION || tag == TAG_YRESOLUTION) && type == 5) {
      const uint32_t where = r.u32(at + 8);
      if (!r.has(where, 8)) continue;
      const uint32_t numerator = r.u32(where), denominator = r.u32(where + 4);
      if (denominator == 0) continue;  // no resolution at all
      putRecord(out, tag, type, numerator, denominator);
    }
  }
  return out;
}

// The header up to the first scan through libjpeg: 0, -1101 for a kind of
// stream it reads but the codec does not decode, or libjpeg's status.
int32_t readHeader(VyxPicParams* p, const uint8_t* b, size_t n) {
  jpeg_decompress_struct d{};
  PicError err{};
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = picFail;
  err.mgr.emit_message = picSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return VYX_PIC_STATUS_LIBRARY + err.mgr.msg_code;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, b, static_cast<unsigned long>(n));
  jpeg_read_header(&d, TRUE);
  int32_t status = 0;
  if (d.progressive_mode || d.arith_code || d.data_precision != 8) {
    status = VYX_PIC_STATUS_UNSUPPORTED;
  } else {
    p->bitmap.size = 40;
    p->bitmap.width = static_cast<int32_t>(d.image_width);
    p->bitmap.height = static_cast<int32_t>(d.image_height);
    p->bitmap.planes = 1;
    p->bitmap.bitCount = static_cast<uint16_t>(8 * d.num_components);
  }
  jpeg_destroy_decompress(&d);
  return status;
}

// Takes the bytes between the input queue's front and rear.
void takeInput(VyxPicParams* p, PicState& s) {
  VyxPicQueue& in = p->input;
  if (in.front && in.rear > in.front) s.head.insert(s.head.end(), in.front, in.rear);
  in.front = in.rear;
}

int32_t describe(VyxPicParams* p, PicState& s) {
  if (!s.described) {
    takeInput(p, s);
    const HeadWalk w = walkHead(s.head.data(), s.head.size());
    if (w.broken) return fail(p, &s, VYX_PIC_STATUS_IMAGE);
    if (w.frame && !describable(w)) {
      const bool otherKind = (w.frame != 0xC0 && w.frame != 0xC1) || w.precision != 8;
      return fail(p, &s, otherKind ? VYX_PIC_STATUS_UNSUPPORTED : VYX_PIC_STATUS_IMAGE);
    }
    if (!w.headEnd) {
      if (p->inputFlags & 1) return fail(p, &s, VYX_PIC_STATUS_SHORT);
      return VYX_PIC_INPUT_EMPTY;
    }
    if (const int32_t status = readHeader(p, s.head.data(), w.headEnd)) return fail(p, &s, status);
    if (w.exifBytes) s.records = exifRecords(s.head.data() + w.exifAt, w.exifBytes);
    s.head.clear();
    s.head.shrink_to_fit();
    s.described = true;
  }
  if (!s.records.empty() && (!p->tagData || p->tagDataSize < s.records.size())) {
    p->tagDataSize = static_cast<uint32_t>(s.records.size());
    return VYX_PIC_TAG_BUFFER;
  }
  if (!s.records.empty()) std::memcpy(p->tagData, s.records.data(), s.records.size());
  p->tagDataSize = static_cast<uint32_t>(s.records.size());
  s.phase = Phase::Finished;
  return VYX_PIC_DONE;
}

int32_t startDescribing(VyxPicParams* p) {
  if (p->size != sizeof(VyxPicParams) || p->version != VYX_PIC_VERSION) return fail(p, nullptr, VYX_PIC_STATUS_BLOCK);
  delete static_cast<PicState*>(p->codec);
  auto* s = new (std::nothrow) PicState;
  p->codec = s;
  if (!s) return fail(p, nullptr, VYX_PIC_STATUS_MEMORY);
  s->describing = true;
  p->status = 0;
  p->tagDataSize = 0;
  return describe(p, *s);
}

int32_t query(VyxPicParams* p, const uint8_t* bytes, int32_t count) {
  if (!bytes || count <= 0) return 0;
  const HeadWalk w = walkHead(bytes, static_cast<size_t>(count));
  if (w.broken || !describable(w)) return 0;
  if (p) {
    p->bitmap.width = static_cast<int32_t>(w.width);
    p->bitmap.height = static_cast<int32_t>(w.height);
    p->bitmap.bitCount = static_cast<uint16_t>(8 * w.components);
  }
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PegasusQuery(VyxPicParams* params, const uint8_t* bytes,
                                                                       int32_t count) {
  return query(params, bytes, count);
}

extern "C" __attribute__((visibility("default"))) int32_t Pegasus(VyxPicParams* params, int32_t request) {
  if (!params) return VYX_PIC_ERROR;
  switch (request) {
    case VYX_PIC_INIT:
      return params->operation == VYX_PIC_DESCRIBE ? startDescribing(params) : initialise(params);
    case VYX_PIC_START:
      return start(params);
    case VYX_PIC_CONTINUE:
      return proceed(params);
    case VYX_PIC_END:
      return end(params);
    default:
      return fail(params, static_cast<PicState*>(params->codec), VYX_PIC_STATUS_ORDER);
  }
}

#ifdef VYX_PIC_WITH_INIT
// Tells a caller that probes for the codec that this one is ready.
extern "C" __attribute__((visibility("default"))) int32_t VyxPicInit() { return 0; }
#endif
