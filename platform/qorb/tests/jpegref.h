// libjpeg as the reference of the JPEG decoder's tests: streams it makes of
// 8-bit lines and its own decoding of streams.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "win32/types.h"

// libjpeg after the Win32 types: INT32 is theirs, as on Windows.
#define _BASETSD_H_
#include <jpeglib.h>
#include <jerror.h>
#undef _BASETSD_H_

namespace jpegref {

struct Coding {
  J_COLOR_SPACE stored = JCS_YCbCr;  // JCS_GRAYSCALE, JCS_YCbCr, or JCS_RGB (Adobe, no transform)
  int hSampling = 2, vSampling = 2;  // of the first of three components
  bool progressive = false;
  int restart = 0;  // MCU rows between restart markers
};

// The stream of `lines` (1 or 3 components of 8 bits, packed).
inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& lines, int width, int height, int components,
                                   const Coding& how) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, how.stored);
  if (components == 3) {
    c.comp_info[0].h_samp_factor = how.hSampling;
    c.comp_info[0].v_samp_factor = how.vSampling;
  }
  jpeg_set_quality(&c, 80, TRUE);
  if (how.progressive) jpeg_simple_progression(&c);
  c.restart_interval = static_cast<unsigned>(how.restart);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(lines.data()) + c.next_scanline * static_cast<size_t>(width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// libjpeg's decoding of a stream into the colour space asked for.
inline std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, J_COLOR_SPACE space) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), stream.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = space;
  jpeg_start_decompress(&d);
  const size_t line = d.output_width * static_cast<size_t>(d.output_components);
  std::vector<uint8_t> out(line * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + d.output_scanline * line;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

}  // namespace jpegref
