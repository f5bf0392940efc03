// CCITT fax through libtiff (a TIFF made in memory around the data) and JPEG
// through libjpeg, for the pages and readers of page memory.
#include "codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qorb/rtpagemem.h"
#include "qorb/rtpic.h"
// The Win32 layer's INT32 is the one in use; libjpeg's own is not declared.
#define XMD_H
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

namespace pagemem {
namespace {

// ---------------------------------------------------------------------------
// A TIFF file in memory.

struct MemFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const size_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
  const size_t k = std::min(left, static_cast<size_t>(n));
  std::memcpy(buf, f->bytes.data() + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + n > f->bytes.size()) f->bytes.resize(f->pos + n);
  std::memcpy(f->bytes.data() + f->pos, buf, n);
  f->pos += n;
  return n;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                                             : static_cast<int64_t>(f->bytes.size());
  int64_t to = base + static_cast<int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  f->pos = static_cast<size_t>(to);
  return static_cast<toff_t>(to);
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages are not shown; where a counter is given they are
// counted: the fax decoder reports damage (data that end before the last
// line, bad code words, lines of the wrong length) only this way.
int quiet(TIFF*, void* counter, const char*, const char*, va_list) {
  if (counter) *static_cast<int*>(counter) += 1;
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openMem(MemFile& file, const char* mode, int* messages = nullptr) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, messages);
  file.pos = 0;
  TIFF* t = TIFFClientOpenExt("pagemem", mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap,
                              memUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return TiffPtr(t);
}

void bilevelTags(TIFF* t, int32_t width, int32_t length, uint16_t compression) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(length));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(length));
}

// ---------------------------------------------------------------------------
// libjpeg with its errors turned into a jump back.

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Messages are not shown; the warnings that mean the data ended early or
// broke off inside a segment are counted (a complete stream gives none).
void jpegSilent(j_common_ptr c, int level) {
  const int code = c->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) c->err->num_warnings += 1;
}

}  // namespace

int32_t faxDecode(const std::vector<uint8_t>& data, int32_t compression, int32_t t4Options, bool reversed,
                  int32_t width, int32_t length, std::vector<uint8_t>& out) {
  if (length <= 0) return VYXP_ERR_TAG;
  if (width <= 0) return VYXP_ERR_VALUE;
  if (data.empty()) return VYXP_ERR_END;
  // Every coded line takes at least one bit: a page that claims more lines
  // than its data can hold is damaged, whatever it would cost to find out.
  if (static_cast<uint64_t>(length) > static_cast<uint64_t>(data.size()) * 8 + 1) return VYXP_ERR_DATA;
  // The raster must fit the 32-bit sizes of a page.
  const uint64_t stride = (static_cast<uint64_t>(width) + 7) / 8;
  if (stride * static_cast<uint64_t>(length) > 0x7FFFFFFFu) return VYXP_ERR_MEMORY;
  MemFile file;
  {
    TiffPtr t = openMem(file, "w");
    if (!t) return VYXP_ERR_DATA;
    bilevelTags(t.get(), width, length, static_cast<uint16_t>(compression));
    if (compression == 3) TIFFSetField(t.get(), TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(t4Options));
    if (reversed) TIFFSetField(t.get(), TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    if (TIFFWriteRawStrip(t.get(), 0, const_cast<uint8_t*>(data.data()), static_cast<tmsize_t>(data.size())) < 0)
      return VYXP_ERR_DATA;
  }
  int messages = 0;
  TiffPtr t = openMem(file, "r", &messages);
  if (!t) return VYXP_ERR_DATA;
  // The raster grows a line at a time as lines decode, so that a header
  // claiming far more than its data holds costs no more than the lines the
  // data really gives. Damaged data decode with the lines that could not be
  // read filled in: that is no success.
  out.clear();
  try {
    out.reserve(static_cast<size_t>(std::min<uint64_t>(stride * static_cast<uint64_t>(length), uint64_t{1} << 24)));
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  messages = 0;
  for (int32_t y = 0; y < length; ++y) {
    try {
      out.resize(out.size() + stride);
    } catch (const std::bad_alloc&) {
      out.clear();
      return VYXP_ERR_MEMORY;
    }
    if (TIFFReadScanline(t.get(), out.data() + out.size() - stride, static_cast<uint32_t>(y), 0) < 0 || messages > 0) {
      out.clear();
      return VYXP_ERR_DATA;
    }
  }
  return length;
}

int32_t faxEncodeG4(const uint8_t* lines, int32_t width, int32_t length, std::vector<uint8_t>& out) {
  out.clear();
  if (length == 0 || width == 0) return 0;
  MemFile file;
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  {
    TiffPtr t = openMem(file, "w");
    if (!t) return VYXP_ERR_MEMORY;
    bilevelTags(t.get(), width, length, COMPRESSION_CCITTFAX4);
    if (TIFFWriteEncodedStrip(t.get(), 0, const_cast<uint8_t*>(lines), static_cast<tmsize_t>(stride * length)) < 0)
      return VYXP_ERR_MEMORY;
  }
  TiffPtr t = openMem(file, "r");
  if (!t) return VYXP_ERR_MEMORY;
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  if (!TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts))
    return VYXP_ERR_MEMORY;
  if (offsets[0] + counts[0] > file.bytes.size()) return VYXP_ERR_MEMORY;
  out.assign(file.bytes.begin() + static_cast<ptrdiff_t>(offsets[0]),
             file.bytes.begin() + static_cast<ptrdiff_t>(offsets[0] + counts[0]));
  return 0;
}

int32_t jpegEncode(const uint8_t* pixels, int32_t width, int32_t length, const JpegOptions& o, JpegOutput& out) {
  out.tables.clear();
  out.strips.clear();
  if (width <= 0 || length <= 0) return 0;
  if (width > 65500 || length > 65500) return VYXP_ERR_UNSUPPORTED;
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegSilent;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return VYXP_ERR_MEMORY;
  }
  jpeg_create_compress(&c);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(length);
  c.input_components = o.components;
  c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (o.components == 3) {
    if (!o.ycbcr) jpeg_set_colorspace(&c, JCS_RGB);
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = (o.ycbcr && o.subsample) ? 2 : 1;
  }
  // Luminance and chrominance tables from their factors, by the mapping
  // that the JPEG codec modules share (qorb/rtpic.h).
  uint16_t table[DCTSIZE2];
  unsigned int basic[DCTSIZE2];
  for (int which = 0; which < 2; ++which) {
    VyxPicQuantTable(which ? o.chromFactor : o.lumFactor, which == 1, table);
    std::copy(table, table + DCTSIZE2, basic);
    jpeg_add_quant_table(&c, which, basic, 100, TRUE);
  }

  const size_t stride = static_cast<size_t>(width) * o.components;
  auto writeLines = [&](int32_t from, int32_t count, bool tables) {
    c.image_height = static_cast<JDIMENSION>(count);
    jpeg_mem_dest(&c, &mem, &memSize);
    jpeg_start_compress(&c, tables ? TRUE : FALSE);
    for (int32_t y = 0; y < count; ++y) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * (from + y));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    out.strips.emplace_back(mem, mem + memSize);
    std::free(mem);
    mem = nullptr;
    memSize = 0;
  };
  if (o.rowsPerStrip <= 0) {
    writeLines(0, length, true);
  } else {
    jpeg_mem_dest(&c, &mem, &memSize);
    jpeg_write_tables(&c);
    out.tables.assign(mem, mem + memSize);
    std::free(mem);
    mem = nullptr;
    memSize = 0;
    jpeg_suppress_tables(&c, TRUE);
    for (int32_t y = 0; y < length; y += o.rowsPerStrip) writeLines(y, std::min(o.rowsPerStrip, length - y), false);
  }
  jpeg_destroy_compress(&c);
  return 0;
}

int32_t jpegDecode(const std::vector<uint8_t>& tables, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                   int32_t& width, int32_t& length) {
  out.clear();
  width = length = 0;
  jpeg_decompress_struct d;
  JpegError err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegSilent;
  int32_t components = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return VYXP_ERR_DATA;
  }
  jpeg_create_decompress(&d);
  if (!tables.empty()) {
    jpeg_mem_src(&d, tables.data(), static_cast<unsigned long>(tables.size()));
    jpeg_read_header(&d, FALSE);
  }
  // The data may be several streams (strips) one after another.
  size_t at = 0;
  while (at + 2 <= size && data[at] == 0xFF && data[at + 1] == 0xD8) {
    jpeg_mem_src(&d, data + at, static_cast<unsigned long>(size - at));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) break;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    if (width == 0) {
      width = static_cast<int32_t>(d.output_width);
      components = d.output_components;
    } else if (width != static_cast<int32_t>(d.output_width) || components != d.output_components) {
      break;
    }
    const size_t stride = static_cast<size_t>(width) * components;
    // The raster must fit the 32-bit sizes of a page: a damaged header may
    // claim 65500 x 65500 lines of colour in a few bytes.
    if (stride * (static_cast<uint64_t>(length) + d.output_height) > 0x7FFFFFFFu) {
      jpeg_destroy_decompress(&d);
      return VYXP_ERR_MEMORY;
    }
    while (d.output_scanline < d.output_height) {
      try {
        out.resize(out.size() + stride);
      } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&d);
        return VYXP_ERR_MEMORY;
      }
      JSAMPROW row = out.data() + out.size() - stride;
      jpeg_read_scanlines(&d, &row, 1);
      ++length;
      // A stream that ended early or broke off decodes with gray in place
      // of the missing data: that is no success, and the lines still
      // claimed are not made.
      if (d.err->num_warnings > 0) {
        jpeg_destroy_decompress(&d);
        return VYXP_ERR_DATA;
      }
    }
    jpeg_finish_decompress(&d);
    if (d.err->num_warnings > 0) {
      jpeg_destroy_decompress(&d);
      return VYXP_ERR_DATA;
    }
    at = size - static_cast<size_t>(d.src->bytes_in_buffer);
    while (at < size && data[at] != 0xFF) ++at;  // fill between strips
  }
  jpeg_destroy_decompress(&d);
  return width > 0 ? components : VYXP_ERR_DATA;
}

}  // namespace pagemem
