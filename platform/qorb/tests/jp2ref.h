// Test helpers around JPEG 2000: test images, OpenJPEG's own decoder and
// tools as the reference, PNM files for the tools, and the raster form the
// codec and `jp2toras` hand out (rows padded to 4 bytes, blue-green-red).
// Shared by the codec's tests and the filters' tests.
#pragma once

#include <openjpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jp2ref {

using Bytes = std::vector<uint8_t>;

struct Image {
  int32_t width = 0, height = 0, samples = 1;  // samples: 1 gray, 3 red-green-blue
  Bytes pixels;                                // packed rows, top row first
  size_t rowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(samples); }
};

// A scanned-looking picture: soft gradients with some detail, different in
// each component.
inline Image makeImage(int32_t width, int32_t height, int32_t samples, int seed = 0) {
  Image im{width, height, samples, {}};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < samples; ++k) {
        const double v = 128 + 70 * std::sin((x + 5 * k + seed) / 9.0) * std::cos((y + 3 * k) / 7.0) +
                         ((x * 7 + y * 13 + k * 29 + seed) % 23);
        im.pixels.push_back(static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v)))));
      }
  return im;
}

// The raster form of an image: rows padded with zeros to 4 bytes, three
// samples in blue-green-red order.
inline Bytes padded(const Image& im) {
  const size_t stride = (im.rowBytes() + 3) / 4 * 4;
  Bytes out(stride * static_cast<size_t>(im.height), 0);
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x)
      for (int32_t k = 0; k < im.samples; ++k) {
        const int32_t to = im.samples == 3 ? 2 - k : k;
        out[static_cast<size_t>(y) * stride + static_cast<size_t>(x * im.samples + to)] =
            im.pixels[static_cast<size_t>(y) * im.rowBytes() + static_cast<size_t>(x * im.samples + k)];
      }
  return out;
}

// The image back from its raster form (padding dropped, red and blue swapped
// back).
inline Image unpadded(const Bytes& raster, int32_t width, int32_t height, int32_t samples) {
  Image im{width, height, samples, {}};
  const size_t stride = (im.rowBytes() + 3) / 4 * 4;
  if (raster.size() != stride * static_cast<size_t>(height)) return im;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < samples; ++k) {
        const int32_t from = samples == 3 ? 2 - k : k;
        im.pixels.push_back(raster[static_cast<size_t>(y) * stride + static_cast<size_t>(x * samples + from)]);
      }
  return im;
}

// OpenJPEG's own decoding of a codestream (or JP2 file) from memory; an image
// with no pixels when it refuses it.
struct Reader {
  const Bytes* bytes;
  size_t at = 0;
};
inline OPJ_SIZE_T readBytes(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* r = static_cast<Reader*>(user);
  const size_t k = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
  if (k == 0) return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(buffer, r->bytes->data() + r->at, k);
  r->at += k;
  return k;
}
inline OPJ_OFF_T skipBytes(OPJ_OFF_T n, void* user) {
  auto* r = static_cast<Reader*>(user);
  r->at = static_cast<size_t>(static_cast<OPJ_OFF_T>(r->at) + n);
  return n;
}
inline OPJ_BOOL seekBytes(OPJ_OFF_T to, void* user) {
  static_cast<Reader*>(user)->at = static_cast<size_t>(to);
  return OPJ_TRUE;
}
inline Image openjpegDecode(const Bytes& stream) {
  Image out;
  const bool jp2 = stream.size() > 8 && std::memcmp(stream.data() + 4, "jP  ", 4) == 0;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_setup_decoder(codec, &p);
  opj_decoder_set_strict_mode(codec, OPJ_TRUE);
  Reader r{&stream};
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_stream_set_user_data(s, &r, nullptr);
  opj_stream_set_user_data_length(s, stream.size());
  opj_stream_set_read_function(s, readBytes);
  opj_stream_set_skip_function(s, skipBytes);
  opj_stream_set_seek_function(s, seekBytes);
  opj_image_t* image = nullptr;
  if (opj_read_header(s, codec, &image) && opj_decode(codec, s, image) && opj_end_decompress(codec, s)) {
    out.width = static_cast<int32_t>(image->comps[0].w);
    out.height = static_cast<int32_t>(image->comps[0].h);
    out.samples = static_cast<int32_t>(image->numcomps);
    for (size_t i = 0; i < static_cast<size_t>(out.width) * static_cast<size_t>(out.height); ++i)
      for (uint32_t k = 0; k < image->numcomps; ++k) out.pixels.push_back(static_cast<uint8_t>(image->comps[k].data[i]));
  }
  if (image) opj_image_destroy(image);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  return out;
}

// PNM files (P5 gray, P6 colour, maxval 255) for OpenJPEG's tools.
inline bool writePnm(const std::string& path, const Image& im) {
  std::ofstream out(path, std::ios::binary);
  out << (im.samples == 3 ? "P6" : "P5") << "\n" << im.width << " " << im.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(im.pixels.data()), static_cast<std::streamsize>(im.pixels.size()));
  return static_cast<bool>(out);
}
inline Image readPnm(const std::string& path) {
  Image im;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int fields[3] = {0, 0, 0};  // width, height, maxval; "#" comments between
  in >> magic;
  for (int& f : fields) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> f;
  }
  in.get();
  im.width = fields[0];
  im.height = fields[1];
  const int maxval = fields[2];
  if (!in || (magic != "P5" && magic != "P6") || maxval != 255) return Image{};
  im.samples = magic == "P6" ? 3 : 1;
  im.pixels.resize(im.rowBytes() * static_cast<size_t>(im.height));
  in.read(reinterpret_cast<char*>(im.pixels.data()), static_cast<std::streamsize>(im.pixels.size()));
  return in ? im : Image{};
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Runs a command quietly; true when it succeeded.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The marker segments of a codestream's main header: the segment's offset
// (its marker's first byte) for a marker code, or 0 when absent.
inline size_t findSegment(const Bytes& s, uint8_t code) {
  size_t at = 2;  // behind SOC
  while (at + 4 <= s.size() && s[at] == 0xFF) {
    if (s[at + 1] == code) return at;
    if (s[at + 1] == 0x90) return 0;  // the first tile: the main header ended
    at += 2 + (static_cast<size_t>(s[at + 2]) << 8 | s[at + 3]);
  }
  return 0;
}
inline uint32_t be32(const Bytes& s, size_t at) {
  return static_cast<uint32_t>(s[at]) << 24 | static_cast<uint32_t>(s[at + 1]) << 16 |
         static_cast<uint32_t>(s[at + 2]) << 8 | s[at + 3];
}

// Peak signal-to-noise ratio of b against a, in dB (0 when sizes differ).
inline double psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

}  // namespace jp2ref
