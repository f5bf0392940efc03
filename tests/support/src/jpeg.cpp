// libjpeg as the tests' oracle: its coding of 8-bit pixels, its decoding of
// streams (an error ends the decoding instead of the process) and its
// standard tables.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "vyxtest/oracles.h"

namespace oracle {
namespace {

// Codes pixels into JPEG streams in memory and decodes streams back, turning libjpeg's fatal
// errors into an empty or failed result. JpegEncode and JpegDecode each give their libjpeg object
// a Failure as its error manager; OnError jumps back to the setjmp in that method, which then
// destroys the object. JpegDecode holds the state and the jump target while Decode makes the calls
// that may jump. JpegStandardTable sets up a compressor just far enough to read its quantisation
// table.
struct Failure {
  // Must stay the first member: libjpeg holds a pointer to this alone, and OnError casts it back
  // to the whole Failure.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg expects error_exit not to return. The frames skipped by the jump must hold no objects
// with destructors.
void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); }

J_COLOR_SPACE Space(JpegColour c, J_COLOR_SPACE otherwise) {
  switch (c) {
    case JpegColour::Grey: return JCS_GRAYSCALE;
    case JpegColour::Rgb: return JCS_RGB;
    case JpegColour::YCbCr: return JCS_YCbCr;
    case JpegColour::Default: break;
  }
  return otherwise;
}

// Other spaces, such as CMYK, come out as Default.
JpegColour Colour(J_COLOR_SPACE s) {
  switch (s) {
    case JCS_GRAYSCALE: return JpegColour::Grey;
    case JCS_RGB: return JpegColour::Rgb;
    case JCS_YCbCr: return JpegColour::YCbCr;
    default: return JpegColour::Default;
  }
}

}  // namespace

Bytes JpegEncode(const Bytes& pixels, int width, int height, int components, const JpegCoding& how) {
  jpeg_compress_struct c{};
  Failure err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Set before the create call, which can fail too; `c` starts zeroed, so destroying it is valid
  // even then.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  // Resets the sampling factors of the components, so the factors below must be set after it.
  if (how.stored != JpegColour::Default) jpeg_set_colorspace(&c, Space(how.stored, JCS_YCbCr));
  if (components == 3 && how.hSampling > 0) {
    c.comp_info[0].h_samp_factor = how.hSampling;
    c.comp_info[0].v_samp_factor = how.vSampling;
  }
  if (how.linearQuality) jpeg_set_linear_quality(&c, how.quality, TRUE);
  else jpeg_set_quality(&c, how.quality, TRUE);
  if (how.progressive) jpeg_simple_progression(&c);
  c.restart_interval = static_cast<unsigned>(how.restart);
  if (how.jfif >= 0) c.write_JFIF_header = how.jfif ? TRUE : FALSE;
  if (how.arithmetic) c.arith_code = TRUE;
  jpeg_start_compress(&c, TRUE);
  if (!how.app1.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, how.app1.data(), static_cast<unsigned>(how.app1.size()));
  const size_t line = static_cast<size_t>(width) * static_cast<size_t>(components);
  // libjpeg advances next_scanline itself. With 10 pixels of 3 components a line has 30 bytes, so
  // row 2 starts at byte 60.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + c.next_scanline * line;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  // The buffer from jpeg_mem_dest belongs to the caller; destroying the compressor does not free
  // it.
  std::free(mem);
  return out;
}

namespace {

// Reads the stream into `out` (which lives in memory the error jump leaves
// intact); libjpeg's errors jump out of it.
void Decode(jpeg_decompress_struct& d, const uint8_t* data, size_t size, const JpegDecoding& how, JpegImage& out) {
  jpeg_create_decompress(&d);
  // The same object reads both streams, so the tables stay loaded for the image. FALSE accepts a
  // stream without an image here.
  if (how.tables) {
    jpeg_mem_src(&d, how.tables->data(), static_cast<unsigned long>(how.tables->size()));
    out.tablesOnly = jpeg_read_header(&d, FALSE) == JPEG_HEADER_TABLES_ONLY;
  }
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return;
  out.imageWidth = static_cast<int>(d.image_width);
  out.imageHeight = static_cast<int>(d.image_height);
  out.storedComponents = d.num_components;
  out.stored = Colour(d.jpeg_color_space);
  out.jfif = d.saw_JFIF_marker;
  out.adobe = d.saw_Adobe_marker;
  out.progressive = d.progressive_mode;
  out.densityUnit = d.density_unit;
  out.xDensity = d.X_density;
  out.yDensity = d.Y_density;
  out.hSample = d.comp_info[0].h_samp_factor;
  out.vSample = d.comp_info[0].v_samp_factor;
  if (how.headerOnly) {
    out.ok = true;
    return;
  }
  // Takes effect only between reading the header and starting the decompression, which also
  // computes the output size used below.
  d.out_color_space = Space(how.out, d.out_color_space);
  jpeg_start_decompress(&d);
  out.width = static_cast<int>(d.output_width);
  out.height = static_cast<int>(d.output_height);
  out.components = d.output_components;
  const size_t line = static_cast<size_t>(out.width) * static_cast<size_t>(out.components);
  out.pixels.resize(line * static_cast<size_t>(out.height));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.pixels.data() + d.output_scanline * line;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  out.ok = true;
}

}  // namespace

JpegImage JpegDecode(const uint8_t* data, size_t size, const JpegDecoding& how) {
  JpegImage out;
  jpeg_decompress_struct d{};
  Failure err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  // After an error the header fields already filled in stay; only the pixels are dropped.
  if (setjmp(err.jump)) {
    out.ok = false;
    out.pixels.clear();
  } else {
    Decode(d, data, size, how, out);
  }
  jpeg_destroy_decompress(&d);
  return out;
}

const int kJpegErrorNoSoi = JERR_NO_SOI;

std::vector<uint16_t> JpegStandardTable(int which, int percent) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  jpeg_set_defaults(&c);
  // Percent scales directly: at 50 an entry of 16 becomes (16 * 50 + 50) / 100 = 8. TRUE caps
  // entries at 255.
  jpeg_set_linear_quality(&c, percent, TRUE);
  std::vector<uint16_t> out(c.quant_tbl_ptrs[which]->quantval, c.quant_tbl_ptrs[which]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&c);
  return out;
}

}  // namespace oracle
