// Stamp graphics for the tests: PNG files written by libpng (the reference
// implementation of the format) and read back by it, and a stamps folder of
// the test's own.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A picture as libpng reads and writes it: 8-bit samples, rows one after
// another, channels 1 (gray) or 3 (RGB).
struct StampPicture {
  int32_t width = 0, length = 0, channels = 1;
  std::vector<uint8_t> pixels;
};

// A picture whose samples differ from pixel to pixel and channel to channel.
inline StampPicture PatternPicture(int32_t width, int32_t length, int32_t channels) {
  StampPicture p{width, length, channels, {}};
  p.pixels.resize(static_cast<size_t>(width) * length * channels);
  for (int32_t y = 0; y < length; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < channels; ++c)
        p.pixels[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 61);
  return p;
}

inline bool WritePng(const std::string& path, const StampPicture& p) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.length), 8,
               p.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < p.length; ++y)
    png_write_row(png, p.pixels.data() + static_cast<size_t>(y) * p.width * p.channels);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

inline bool ReadPng(const std::string& path, StampPicture* p) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  p->width = static_cast<int32_t>(png_get_image_width(png, info));
  p->length = static_cast<int32_t>(png_get_image_height(png, info));
  p->channels = png_get_channels(png, info);
  p->pixels.resize(static_cast<size_t>(p->width) * p->length * p->channels);
  for (int32_t y = 0; y < p->length; ++y)
    png_read_row(png, p->pixels.data() + static_cast<size_t>(y) * p->width * p->channels, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}
