// Decoders of S1's compressed pages for the tests (see pagedecode.h).
// vyx-unity: alone (libjpeg's INT32 type clashes with the platform's INT32 of the other tests)
#include "pagedecode.h"

#include <stdio.h>

#include <jpeglib.h>
#include <tiffio.h>

// Group 4 data carries no size of its own, so it is wrapped in a one-strip TIFF at path, which is
// then reopened for libtiff to decode row by row.
std::vector<uint8_t> DecodeGroup4(const std::vector<uint8_t>& g4, uint32_t width, uint32_t height,
                                  const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // A single strip holds the whole page, so the one raw strip written below covers every row.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  // The raw write stores the bytes as they are; a normal write would code them a second time.
  TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(g4.data()), static_cast<tmsize_t>(g4.size()));
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  const size_t stride = (width + 7) / 8;
  std::vector<uint8_t> rows(stride * height);
  for (uint32_t y = 0; y < height; ++y)
    if (TIFFReadScanline(tif, rows.data() + stride * y, y, 0) != 1) {
      // One unreadable row drops the whole page, so a caller never gets part of one.
      rows.clear();
      break;
    }
  TIFFClose(tif);
  // The coded rows had 0 for white, and the flip brings back 1 for white. It turns the padding
  // bits at each row's end as well.
  for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);
  return rows;
}

std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, int& components) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  // libjpeg reads straight from this buffer, which must stay unchanged until decoding ends.
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  std::vector<uint8_t> out;
  if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
    // The output sizes read below are set by this call.
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    components = info.output_components;
    const size_t stride = static_cast<size_t>(width) * components;
    out.resize(stride * height);
    // Each read moves output_scanline on by one, so it both places the row and ends the loop.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.data() + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return out;
}


std::vector<uint8_t> DecodeBilevelTiff(const std::vector<uint8_t>& file, const std::string& path, uint32_t& width,
                                       uint32_t& height) {
  // Zeroed first, so a file that cannot be opened reports 0 x 0.
  width = height = 0;
  if (FILE* out = fopen(path.c_str(), "wb")) {
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
  } else {
    return {};
  }
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  uint16_t bits = 0, photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // A file may leave this tag out; the default is then 1 bit.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint8_t> rows;
  // The row size also tells samples apart: 2550 pixels take 319 bytes with one sample, but 957
  // with three interleaved. A refused page returns no rows, yet keeps its width and height.
  if (bits == 1 && static_cast<tmsize_t>((width + 7) / 8) == TIFFScanlineSize(tif)) {
    const size_t stride = (width + 7) / 8;
    rows.resize(stride * height);
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(tif, rows.data() + stride * y, y, 0) != 1) {
        rows.clear();
        break;
      }
  }
  TIFFClose(tif);
  // Only this form stores white as 0; other rows stay as read.
  if (photometric == PHOTOMETRIC_MINISWHITE)
    for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);
  return rows;
}

std::vector<std::pair<uint32_t, uint32_t>> TiffPageSizes(const std::string& path) {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return sizes;
  // Opening already loads the first page's directory, so its size is taken before moving on.
  do {
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    sizes.emplace_back(width, height);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return sizes;
}
