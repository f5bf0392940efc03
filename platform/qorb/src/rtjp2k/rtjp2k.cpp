// `rtjp2k` on OpenJPEG: the encoder collects the rows of a whole image and
// the decoder a whole codestream (OpenJPEG codes whole images); the result
// of either leaves in pieces through the buffer the caller attaches.
#include "qorb/rtjp2k.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "win32/module.h"

namespace {

// The output of a finished image and the caller's buffer it leaves through.
struct Outbox {
  std::vector<uint8_t> bytes;
  // Counts over all buffers, while fill counts within the attached one; together they let an image
  // leave through many small buffers.
  size_t handed = 0;
  // Set once the final piece has gone out, so a further call is a state error and not a second
  // last piece.
  bool lastAnswered = false;
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  int32_t fill = 0;

  // Attaching restarts fill at 0 but leaves handed alone, so the output goes on where the previous
  // buffer stopped. Null with size 0 detaches the buffer.
  int32_t attach(uint8_t* to, int32_t n) {
    if (n < 0 || (!to && n != 0)) return VYX_JP2_ERR_PARAM;
    buffer = to;
    size = n;
    fill = 0;
    return 0;
  }

  // Fills the buffer with the next bytes: 2, or 3 for the last piece.
  int32_t next() {
    if (lastAnswered || !buffer || size <= 0) return VYX_JP2_ERR_STATE;
    // Takes the smaller of the room left and the bytes left. With 2500 bytes and buffers of 1000
    // the pieces are 1000, 1000 and 500. A full buffer has no room, so the caller must attach one
    // again, even the same one, before the next piece.
    const size_t k = std::min(static_cast<size_t>(size - fill), bytes.size() - handed);
    std::memcpy(buffer + fill, bytes.data() + handed, k);
    fill += static_cast<int32_t>(k);
    handed += k;
    // The last piece is recognised as it is copied: 2000 bytes through buffers of 1000 end with
    // the second piece, with no empty one after it.
    if (handed < bytes.size()) return VYX_JP2_OUTPUT;
    lastAnswered = true;
    return VYX_JP2_LAST_OUTPUT;
  }
};

// What a codec direction shares: the collected input, the end of input,
// the outcome of coding (0 not yet, 1 done, or the sticky error) and the
// output.
struct Coder {
  std::vector<uint8_t> input;
  bool ended = false;
  int32_t state = 0;
  Outbox out;

  int32_t feed(const uint8_t* bytes, int32_t count) {
    if (ended || state != 0) return VYX_JP2_ERR_STATE;
    if (count < 0 || (!bytes && count != 0)) return VYX_JP2_ERR_PARAM;
    // A null pointer with count 0 ends the input. A count of 0 with a real pointer adds nothing
    // and leaves the input open.
    if (!bytes) {
      ended = true;
      return 0;
    }
    // Checked before inserting, so a refused block leaves the collected input as it was and the
    // coder still usable.
    if (input.size() + static_cast<size_t>(count) > VYX_JP2_MAX_SAMPLES) return VYX_JP2_ERR_PARAM;
    try {
      input.insert(input.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
      return VYX_JP2_ERR_NOMEMORY;
    }
    return 0;
  }

  // The run step around `code`, which codes the whole image into out.bytes
  // once the input has ended (0 or an error).
  template <class F>
  int32_t run(F&& code) {
    // The error check comes first so that a failed coder repeats its error on each later run and
    // never codes again.
    if (state < 0) return state;
    if (!ended) return VYX_JP2_MORE_INPUT;
    // The image is coded on the first run after the end of input; later runs skip this block and
    // hand out further pieces.
    if (state == 0) {
      int32_t r;
      try {
        r = code();
      } catch (const std::bad_alloc&) {
        r = VYX_JP2_ERR_NOMEMORY;
      }
      // The input is released whether coding worked or not. Swapping with an empty vector gives
      // the memory back, which clear() need not do.
      std::vector<uint8_t>().swap(input);
      if (r < 0) {
        state = r;
        // A failed coding may have written part of its output, which is dropped here so that none
        // of it is handed out.
        std::vector<uint8_t>().swap(out.bytes);
        return r;
      }
      // Set before the first piece is asked for: if no buffer is attached, next() fails but the
      // coded image is kept, and a run after attaching one continues.
      state = 1;
    }
    return out.next();
  }
};

// Swallows the library's messages; failures reach the caller through return values alone.
void quiet(const char*, void*) {}

void silence(opj_codec_t* codec) {
  opj_set_info_handler(codec, quiet, nullptr);
  opj_set_warning_handler(codec, quiet, nullptr);
  opj_set_error_handler(codec, quiet, nullptr);
}

// A stream over a byte vector: written to by the encoder, read by the
// decoder.
struct MemoryStream {
  std::vector<uint8_t>* bytes;
  size_t at = 0;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  const size_t k = std::min(static_cast<size_t>(n), m->bytes->size() - m->at);
  // OpenJPEG expects -1 cast to its size type at the end of the data, not 0.
  if (k == 0) return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(buffer, m->bytes->data() + m->at, k);
  m->at += k;
  return k;
}

OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  // Grows the vector just when the write passes its end. After a seek backwards the bytes are
  // replaced in place: writing 4 at position 10 of 100 leaves the size at 100 and moves the
  // position to 14.
  if (m->at + n > m->bytes->size()) m->bytes->resize(m->at + n);
  std::memcpy(m->bytes->data() + m->at, buffer, n);
  m->at += n;
  return n;
}

OPJ_BOOL seekMemory(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (to < 0) return OPJ_FALSE;
  m->at = static_cast<size_t>(to);
  return OPJ_TRUE;
}

OPJ_OFF_T skipMemory(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  // A skip may go backwards but not past the start; -1 reports the failure, otherwise the distance
  // moved is returned.
  if (n < 0 && static_cast<size_t>(-n) > m->at) return -1;
  m->at = static_cast<size_t>(static_cast<OPJ_OFF_T>(m->at) + n);
  return n;
}

opj_stream_t* memoryStream(MemoryStream* m, bool input) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  // No free function is given, so the stream does not own m: it must stay alive for as long as the
  // stream is used.
  opj_stream_set_user_data(s, m, nullptr);
  if (input) {
    opj_stream_set_read_function(s, readMemory);
    // The reading side needs the total length, from which OpenJPEG works out how many bytes are
    // left.
    opj_stream_set_user_data_length(s, m->bytes->size());
  } else {
    opj_stream_set_write_function(s, writeMemory);
  }
  opj_stream_set_seek_function(s, seekMemory);
  opj_stream_set_skip_function(s, skipMemory);
  return s;
}

// Frees the OpenJPEG objects of one coding, whichever were made.
struct OpjObjects {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  // Runs on every way out of the coding functions, so their early returns need no cleanup of their
  // own. Members not yet made are null and skipped.
  ~OpjObjects() {
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
  }
};

// A rational is numerator then denominator; requiring both above 0 rules out a division by zero
// and a ratio of 0.
bool positive(const int32_t* rational) { return rational && rational[0] > 0 && rational[1] > 0; }

}  // namespace

struct VyxJp2Encoder {
  Coder coder;
  int32_t width = 0, height = 0;
  int32_t components = 3;
  int32_t progression = 0;
  int32_t layers = 1;
  double ratio = 1;                    // of the last layer; 1 or less: lossless
  double firstRatio = 0;               // the first layer's, when set by ordinal 14
  // 0 codes the image as one tile.
  int32_t tile = 0;
  int32_t resolution[2] = {0, 1};
};

struct VyxJp2Decoder {
  Coder coder;
};

namespace {

// Resolution levels: 6, fewer so that the smallest side of the image and of
// every tile keeps one sample at the lowest level.
int resolutionsFor(int32_t width, int32_t height, int32_t tile) {
  int32_t side = std::min(width, height);
  if (tile > 0) {
    side = std::min(side, tile);
    // The last column and row of tiles may be narrower than the rest, and they set the limit. For
    // 1030 x 1030 with tiles of 256 the remainder is 6, so side is 6; 6 >> 1 and 6 >> 2 are above
    // 0, 6 >> 3 is 0, and the result is 3 levels.
    if (width % tile) side = std::min(side, width % tile);
    if (height % tile) side = std::min(side, height % tile);
  }
  int levels = 1;
  while (levels < 6 && (side >> levels) > 0) ++levels;
  return levels;
}

// The layers' ratios, first to last, strictly falling; 0 marks a lossless
// last layer.
void layerRatios(const VyxJp2Encoder& e, opj_cparameters_t& p) {
  // 100 is the size of OpenJPEG's tcp_rates array, so the loop below must not go past it.
  const int n = std::min(e.layers, 100);
  p.tcp_numlayers = n;
  const bool lossless = e.ratio <= 1;
  const double last = lossless ? 1 : e.ratio;
  // Without a larger first ratio each layer has half the ratio of the one before. A first ratio
  // equal to the last also ends up here, since it would give equal layers.
  double first = e.firstRatio > last ? e.firstRatio : last * std::pow(2.0, n - 1);
  for (int i = 0; i < n; ++i) {
    // t runs from 0 to 1, so the ratios fall geometrically from first to last: ratio 10 with 3
    // layers gives 40, 20, 10, and a first ratio of 80 with a last of 20 gives 80, 40, 20. A
    // single layer takes t = 1 and so the last ratio.
    const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 1;
    p.tcp_rates[i] = static_cast<float>(first * std::pow(last / first, t));
  }
  if (lossless) p.tcp_rates[n - 1] = 0;
  // Makes OpenJPEG fill the layers by the rates in tcp_rates.
  p.cp_disto_alloc = 1;
  // Lossless coding needs the reversible wavelet; the irreversible one rounds.
  p.irreversible = lossless ? 0 : 1;
}

int32_t encodeImage(VyxJp2Encoder& e) {
  const int32_t w = e.width, h = e.height, c = e.components;
  if (w <= 0 || h <= 0) return VYX_JP2_ERR_COMPRESS;
  // Widened to 64 bits before multiplying: two 31-bit sides and at most 3 components stay below
  // 2^64.
  const uint64_t samples = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * static_cast<uint64_t>(c);
  // The input must match the image exactly, with no padding at the row ends. Too few or too many
  // bytes fail, as does a bit depth that does not fit what was fed.
  if (samples > VYX_JP2_MAX_SAMPLES || samples != e.coder.input.size()) return VYX_JP2_ERR_COMPRESS;

  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  layerRatios(e, p);
  p.prog_order = static_cast<OPJ_PROG_ORDER>(e.progression);
  p.numresolution = resolutionsFor(w, h, e.tile);
  if (e.tile > 0) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tdx = e.tile;
    p.cp_tdy = e.tile;
  }
  // The colour transform works across three components, so gray must leave it off.
  p.tcp_mct = c == 3 ? 1 : 0;

  opj_image_cmptparm_t parts[3];
  std::memset(parts, 0, sizeof parts);
  for (int32_t k = 0; k < c; ++k) {
    parts[k].dx = parts[k].dy = 1;
    parts[k].w = static_cast<OPJ_UINT32>(w);
    parts[k].h = static_cast<OPJ_UINT32>(h);
    parts[k].prec = 8;
    parts[k].sgnd = 0;
  }
  OpjObjects o;
  o.image = opj_image_create(static_cast<OPJ_UINT32>(c), parts, c == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  if (!o.image) return VYX_JP2_ERR_NOMEMORY;
  o.image->x0 = o.image->y0 = 0;
  o.image->x1 = static_cast<OPJ_UINT32>(w);
  o.image->y1 = static_cast<OPJ_UINT32>(h);
  const uint8_t* in = e.coder.input.data();
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (int32_t k = 0; k < c; ++k) {
    OPJ_INT32* plane = o.image->comps[k].data;
    // The input is interleaved by pixel and OpenJPEG wants one plane per component: component 1 of
    // pixel 2 comes from byte 2 * 3 + 1 = 7.
    for (size_t i = 0; i < pixels; ++i) plane[i] = in[i * static_cast<size_t>(c) + static_cast<size_t>(k)];
  }
  // The samples now live in the planes, so the copy is freed before coding to hold down peak
  // memory. The pointer in is dead from here on.
  std::vector<uint8_t>().swap(e.coder.input);

  // Writes a bare codestream, without the JP2 file boxes.
  o.codec = opj_create_compress(OPJ_CODEC_J2K);
  if (!o.codec) return VYX_JP2_ERR_NOMEMORY;
  silence(o.codec);
  if (!opj_setup_encoder(o.codec, &p, o.image)) return VYX_JP2_ERR_COMPRESS;
  MemoryStream m{&e.coder.out.bytes};
  o.stream = memoryStream(&m, false);
  if (!o.stream) return VYX_JP2_ERR_NOMEMORY;
  if (!opj_start_compress(o.codec, o.image, o.stream) || !opj_encode(o.codec, o.stream) ||
      !opj_end_compress(o.codec, o.stream))
    return VYX_JP2_ERR_COMPRESS;
  return 0;
}

// The decoded image as padded rows, blue-green-red for three components.
int32_t decodeImage(VyxJp2Decoder& d) {
  std::vector<uint8_t>& in = d.coder.input;
  static constexpr uint8_t kJp2Signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
  // The input may be a JP2 file or a bare codestream; without the full signature box start it is
  // taken as a codestream.
  const bool jp2 = in.size() >= sizeof kJp2Signature && std::memcmp(in.data(), kJp2Signature, sizeof kJp2Signature) == 0;
  OpjObjects o;
  o.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!o.codec) return VYX_JP2_ERR_NOMEMORY;
  silence(o.codec);
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  if (!opj_setup_decoder(o.codec, &p)) return VYX_JP2_ERR_DECOMPRESS;
  // A codestream that ends early is an error, not a partial image.
  opj_decoder_set_strict_mode(o.codec, OPJ_TRUE);
  MemoryStream m{&in};
  o.stream = memoryStream(&m, true);
  if (!o.stream) return VYX_JP2_ERR_NOMEMORY;
  if (!opj_read_header(o.stream, o.codec, &o.image) || !o.image) return VYX_JP2_ERR_DECOMPRESS;

  // These checks use the header alone and come before opj_decode, so an unsuitable or too large
  // image is refused before its samples are decoded.
  const opj_image_t& im = *o.image;
  const uint32_t c = im.numcomps;
  if (c != 1 && c != 3) return VYX_JP2_ERR_DECOMPRESS;
  if (im.x1 <= im.x0 || im.y1 <= im.y0) return VYX_JP2_ERR_DECOMPRESS;
  const uint64_t w = im.x1 - im.x0, h = im.y1 - im.y0;
  if (w * h * c > VYX_JP2_MAX_SAMPLES) return VYX_JP2_ERR_DECOMPRESS;
  for (uint32_t k = 0; k < c; ++k) {
    const opj_image_comp_t& part = im.comps[k];
    // The row loop below writes one byte per sample at full size, so subsampled, signed or other
    // than 8-bit components are refused.
    if (part.dx != 1 || part.dy != 1 || part.prec != 8 || part.sgnd) return VYX_JP2_ERR_DECOMPRESS;
  }
  if (!opj_decode(o.codec, o.stream, o.image) || !opj_end_decompress(o.codec, o.stream)) return VYX_JP2_ERR_DECOMPRESS;
  for (uint32_t k = 0; k < c; ++k) {
    const opj_image_comp_t& part = o.image->comps[k];
    // Checked again after decoding, because the loop below indexes each plane by w and h taken
    // from the header.
    if (!part.data || part.w != w || part.h != h) return VYX_JP2_ERR_DECOMPRESS;
  }
  // The stream reads from this vector, so it can be emptied only after opj_end_decompress; doing
  // it before the output is allocated lowers peak memory.
  std::vector<uint8_t>().swap(in);

  // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 3 components take 15 bytes and a
  // stride of 16. The padding stays 0 from the assign below.
  const size_t stride = (static_cast<size_t>(w) * c + 3) / 4 * 4;
  std::vector<uint8_t>& out = d.coder.out.bytes;
  out.assign(stride * static_cast<size_t>(h), 0);
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = out.data() + y * stride;
    for (uint32_t k = 0; k < c; ++k) {
      const OPJ_INT32* from = o.image->comps[k].data + y * w;
      // Blue first: the components red, green, blue go to bytes 2, 1, 0.
      const size_t at = c == 3 ? 2 - k : 0;
      // Decoded values can fall slightly outside the 8-bit range after lossy coding; clamping
      // keeps the cast from wrapping them round.
      for (size_t x = 0; x < w; ++x) row[x * c + at] = static_cast<uint8_t>(std::clamp<OPJ_INT32>(from[x], 0, 255));
    }
  }
  return 0;
}

}  // namespace

// --- encoder ---------------------------------------------------------------------

VYX_EXPORT int32_t VyxJp2EncodeCreate(VyxJp2Encoder** encoder) {
  if (!encoder) return VYX_JP2_ERR_PARAM;
  *encoder = new (std::nothrow) VyxJp2Encoder;
  return *encoder ? 0 : VYX_JP2_ERR_NOMEMORY;
}

VYX_EXPORT int32_t VyxJp2EncodeSetWidth(VyxJp2Encoder* e, int32_t width) {
  if (!e || width <= 0) return VYX_JP2_ERR_PARAM;
  // The width is fixed by the end of input, while the height may follow later.
  if (e->coder.ended) return VYX_JP2_ERR_STATE;
  e->width = width;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetHeight(VyxJp2Encoder* e, int32_t height) {
  if (!e || height < 0) return VYX_JP2_ERR_PARAM;
  // The height can still be set after the end of input, until the image is coded, so a caller may
  // count the rows first. 0 is accepted here, but coding fails if it is still 0 by then.
  if (e->coder.state != 0) return VYX_JP2_ERR_STATE;
  e->height = height;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetResolution(VyxJp2Encoder* e, const int32_t* rational) {
  if (!e || !rational) return VYX_JP2_ERR_PARAM;
  e->resolution[0] = rational[0];
  e->resolution[1] = rational[1];
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetOutput(VyxJp2Encoder* e, uint8_t* buffer, int32_t size) {
  return e ? e->coder.out.attach(buffer, size) : VYX_JP2_ERR_PARAM;
}

VYX_EXPORT int32_t VyxJp2EncodeSetProgression(VyxJp2Encoder* e, int32_t order) {
  if (!e || order < OPJ_LRCP || order > OPJ_CPRL) return VYX_JP2_ERR_PARAM;
  e->progression = order;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetLayers(VyxJp2Encoder* e, int32_t layers) {
  if (!e || layers < 1 || layers > 100) return VYX_JP2_ERR_PARAM;
  e->layers = layers;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetRatio(VyxJp2Encoder* e, const int32_t* rational) {
  if (!e || !positive(rational)) return VYX_JP2_ERR_PARAM;
  e->ratio = static_cast<double>(rational[0]) / rational[1];
  // Drops a first ratio left by VyxJp2EncodeSetLayerRatios, so the layers go back to halving.
  e->firstRatio = 0;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetLayerRatios(VyxJp2Encoder* e, int32_t layers, const int32_t* first,
                                              const int32_t* second) {
  if (!e || layers < 1 || layers > 100 || !positive(first) || !positive(second)) return VYX_JP2_ERR_PARAM;
  const double a = static_cast<double>(first[0]) / first[1], b = static_cast<double>(second[0]) / second[1];
  e->layers = layers;
  // The two ratios may come in either order: the smaller, the better quality, goes to the last
  // layer. If it is 1 or less the last layer is lossless.
  e->ratio = std::min(a, b);
  e->firstRatio = std::max(a, b);
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetTileSize(VyxJp2Encoder* e, int32_t size) {
  if (!e || size < 0) return VYX_JP2_ERR_PARAM;
  e->tile = size;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeSetBitDepth(VyxJp2Encoder* e, int32_t bits) {
  if (!e || (bits != 8 && bits != 24)) return VYX_JP2_ERR_PARAM;
  // The depth decides how fed bytes are split into components, so it cannot change once any have
  // arrived.
  if (!e->coder.input.empty() || e->coder.ended) return VYX_JP2_ERR_STATE;
  // 8 bits give one gray component, 24 bits give three.
  e->components = bits / 8;
  return 0;
}

VYX_EXPORT int32_t VyxJp2EncodeFeed(VyxJp2Encoder* e, const uint8_t* bytes, int32_t count) {
  return e ? e->coder.feed(bytes, count) : VYX_JP2_ERR_PARAM;
}

// Called repeatedly once the input has ended: attach a buffer, run, take the number of bytes
// filled, and attach again until the last piece is reported.
VYX_EXPORT int32_t VyxJp2EncodeRun(VyxJp2Encoder* e) {
  return e ? e->coder.run([e] { return encodeImage(*e); }) : VYX_JP2_ERR_PARAM;
}

// Counts the bytes in the attached buffer, not the total, and attaching resets it, so it must be
// read before the next buffer is set.
VYX_EXPORT int32_t VyxJp2EncodeOutputBytes(VyxJp2Encoder* e) { return e ? e->coder.out.fill : VYX_JP2_ERR_PARAM; }

VYX_EXPORT int32_t VyxJp2EncodeFinish(VyxJp2Encoder* e) {
  if (!e) return VYX_JP2_ERR_PARAM;
  delete e;
  return 0;
}

// --- decoder ---------------------------------------------------------------------

VYX_EXPORT int32_t VyxJp2DecodeCreate(VyxJp2Decoder** decoder) {
  if (!decoder) return VYX_JP2_ERR_PARAM;
  *decoder = new (std::nothrow) VyxJp2Decoder;
  return *decoder ? 0 : VYX_JP2_ERR_NOMEMORY;
}

VYX_EXPORT int32_t VyxJp2DecodeSetOutput(VyxJp2Decoder* d, uint8_t* buffer, int32_t size) {
  return d ? d->coder.out.attach(buffer, size) : VYX_JP2_ERR_PARAM;
}

VYX_EXPORT int32_t VyxJp2DecodeFeed(VyxJp2Decoder* d, const uint8_t* bytes, int32_t count) {
  return d ? d->coder.feed(bytes, count) : VYX_JP2_ERR_PARAM;
}

// Takes the same steps as the encoder's run. What leaves in pieces is the padded rows from the top
// down, and a piece may end in the middle of a row.
VYX_EXPORT int32_t VyxJp2DecodeRun(VyxJp2Decoder* d) {
  return d ? d->coder.run([d] { return decodeImage(*d); }) : VYX_JP2_ERR_PARAM;
}

VYX_EXPORT int32_t VyxJp2DecodeOutputBytes(VyxJp2Decoder* d) { return d ? d->coder.out.fill : VYX_JP2_ERR_PARAM; }

VYX_EXPORT int32_t VyxJp2DecodeFinish(VyxJp2Decoder* d) {
  if (!d) return VYX_JP2_ERR_PARAM;
  delete d;
  return 0;
}

// The ordinals are not contiguous; callers that look up by number depend on each one staying with
// its function.
VYX_ORDINAL_TABLE({5, "VyxJp2EncodeCreate"}, {6, "VyxJp2EncodeSetWidth"}, {7, "VyxJp2EncodeSetHeight"},
                  {8, "VyxJp2EncodeFeed"}, {9, "VyxJp2EncodeRun"}, {10, "VyxJp2EncodeSetOutput"},
                  {11, "VyxJp2EncodeFinish"}, {12, "VyxJp2EncodeOutputBytes"}, {13, "VyxJp2EncodeSetRatio"},
                  {14, "VyxJp2EncodeSetLayerRatios"}, {15, "VyxJp2EncodeSetResolution"},
                  {16, "VyxJp2EncodeSetTileSize"}, {17, "VyxJp2EncodeSetLayers"}, {18, "VyxJp2DecodeCreate"},
                  {19, "VyxJp2DecodeFeed"}, {20, "VyxJp2DecodeSetOutput"}, {21, "VyxJp2DecodeRun"},
                  {22, "VyxJp2DecodeFinish"}, {23, "VyxJp2DecodeOutputBytes"}, {26, "VyxJp2EncodeSetProgression"});
