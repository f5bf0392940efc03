// Reading a page: its fields up to the end-page field, the first image's
// descriptor and self-defining fields as page tags, then its data field
// after field, as stored or decoded through the JPEG decoder; a page
// without an image is a blank bilevel page.
#include <algorithm>
#include <cstring>
#include <new>

#include "modca.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtmodca {

using vyxfmt::VyxException;

namespace {

// A self-defining field of IOCA image data: a code and a one-byte length,
// or 0xFE, a second code byte and a two-byte length (code 0xFExx).
struct Sdf {
  uint32_t code = 0;
  uint32_t at = 0;     // its value in the field's data
  uint32_t bytes = 0;  // its value's length
  uint32_t next = 0;   // the field after it
};

Sdf sdfAt(const uint8_t* p, uint32_t n, uint32_t c) {
  Sdf s;
  if (p[c] == 0xFE) {
    if (n - c < 4) throw VyxException(VYX_ERR_BADFORMAT);
    s.code = 0xFE00 | p[c + 1];
    s.bytes = be16(p + c + 2);
    s.at = c + 4;
  } else {
    if (n - c < 2) throw VyxException(VYX_ERR_BADFORMAT);
    s.code = p[c];
    s.bytes = p[c + 1];
    s.at = c + 2;
  }
  if (s.bytes > n - s.at) throw VyxException(VYX_ERR_BADFORMAT);  // runs past its field
  s.next = s.at + s.bytes;
  return s;
}

bool isImageData(uint32_t code) { return code == 0x92 || code == 0xFE92; }
bool isBand(uint32_t code) { return code == 0x98 || code == 0x9C || code == 0xFE9C; }

// The page's own size and resolution from its descriptor.
struct PageSize {
  int32_t width = 848, height = 1100, xres = 100, yres = 100;
};

}  // namespace

ModcaPage::~ModcaPage() { endJpeg(); }

int32_t ModcaPage::open(int32_t index, int32_t openMode) {
  vyxfmt::PutRational(tags, TAG_XRESOLUTION, 300, 1);
  vyxfmt::PutRational(tags, TAG_YRESOLUTION, 300, 1);
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, 2544);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, 3300);
  vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 4);
  vyxfmt::PutValue(tags, TAG_FILLORDER, VYXT_SHORT, 1);
  if (openMode & 7) {
    openWrite(index);
    return 0;
  }
  ModcaDoc* md = d();
  if (index > md->pageCount()) throw VyxException(VYX_ERR_SEEK);
  pageStart = md->directory[static_cast<size_t>(index - 1)];
  try {
    scanPage();
  } catch (...) {
    notes.clear();
    throw;
  }
  vyxfmt::ClearChanged(tags);
  rewindImage();
  return 0;
}

// The fields from the begin-page field to the end-page field. Only the
// first image outside overlays counts; its data starts at the first image
// data self-defining field, whose place is kept.
void ModcaPage::scanPage() {
  Field f;
  if (!reader.next(pageStart, f) || f.category != CAT_PAGE || f.type != TYPE_BEGIN) throw VyxException(VYX_ERR_SEEK);
  uint32_t at = f.start + f.length;
  image = ImageInfo{};
  PageSize pageSize;
  int32_t images = 0, overlays = 0;
  bool inFirstImage = false;
  notes.startPass(false);
  for (;;) {
    if (!reader.next(at, f)) throw VyxException(ERR_UNREADABLE);  // the file ends inside the page
    at = f.start + f.length;
    if (f.category == CAT_PAGE && f.type == TYPE_END) break;
    notes.field(f);
    if (f.category == CAT_OVERLAY) {
      if (f.type == TYPE_BEGIN) ++overlays;
      if (f.type == TYPE_END && overlays > 0) --overlays;
      continue;
    }
    if (overlays > 0) continue;  // images inside overlays are not the page's
    if (f.category == CAT_PAGE && f.type == TYPE_DESCRIPTOR) {
      reader.readData(f);
      if (f.dataBytes < 15) continue;
      const uint8_t* p = reader.data(f);
      const uint8_t base = p[0] == 0 || p[1] == 0 ? 0 : 1;
      pageSize.xres = ResolutionOf(base, be16(p + 2));
      pageSize.yres = ResolutionOf(base, be16(p + 4));
      pageSize.width = static_cast<int32_t>(be16(p + 7));
      pageSize.height = static_cast<int32_t>(be16(p + 10));
    } else if (f.category == CAT_IMAGE && f.type == TYPE_BEGIN) {
      inFirstImage = ++images == 1;
    } else if (f.category == CAT_IMAGE && f.type == TYPE_END) {
      inFirstImage = false;
    } else if (f.category == CAT_IMAGE && f.type == TYPE_DESCRIPTOR && inFirstImage) {
      reader.readData(f);
      if (f.dataBytes < 9) throw VyxException(VYX_ERR_BADFORMAT);
      const uint8_t* p = reader.data(f);
      image.xres = ResolutionOf(p[0], be16(p + 1));
      image.yres = ResolutionOf(p[0], be16(p + 3));
      image.width = static_cast<int32_t>(be16(p + 5));
      image.height = static_cast<int32_t>(be16(p + 7));
    } else if (f.category == CAT_IMAGE && f.type == TYPE_DATA && inFirstImage && !image.found) {
      reader.readData(f);
      const uint8_t* p = reader.data(f);
      for (uint32_t c = 0; c < f.dataBytes && !image.found;) {
        const Sdf s = sdfAt(p, f.dataBytes, c);
        const uint8_t* v = p + s.at;
        if (isImageData(s.code) || s.code == 0x71) {
          image.found = true;  // the data starts here (or the image ends without any)
          dataField = f.start;
          dataOffset = c;
        } else if (isBand(s.code)) {
          throw VyxException(ERR_UNREADABLE);
        } else if (s.code == 0x94 && s.bytes >= 9) {
          image.xres = ResolutionOf(v[0], be16(v + 1));
          image.yres = ResolutionOf(v[0], be16(v + 3));
          image.width = static_cast<int32_t>(be16(v + 5));
          image.height = static_cast<int32_t>(be16(v + 7));
        } else if (s.code == 0x95 && s.bytes >= 1) {
          switch (v[0]) {
            case 0x01: image.compression = kMmr; break;
            case 0x80:
            case 0x81: image.compression = 3; break;
            case 0x82: image.compression = 4; break;
            case 0x83: image.compression = 6; break;
            case 0x03: image.compression = 1; break;
            default: throw VyxException(VYX_ERR_UNSUPPORTED);
          }
          image.fillOrder = s.bytes == 3 && v[2] == 1 ? 2 : 1;
        } else if (s.code == 0x96 && s.bytes >= 1) {
          const int32_t bits = v[0];
          image.samples = bits > 8 ? 3 : 1;
          image.bits = bits > 8 ? bits / 3 : bits;
          image.photometric = bits > 8 ? 2 : bits == 1 ? 0 : 1;
        } else if (s.code == 0x9B && s.bytes >= 6) {
          // Flags, format, three reserved bytes, then the component sizes; a
          // structure cut short at its field's end has its missing sizes 0.
          const uint8_t c2 = s.bytes >= 7 ? v[6] : 0, c3 = s.bytes >= 8 ? v[7] : 0;
          image.ideFormat = v[1];
          if (s.bytes >= 8 && c2 != 0 && c3 != 0) {
            image.samples = 3;
            image.photometric = 2;
            image.bits = std::max({v[5], c2, c3});
          } else {
            image.samples = 1;
            image.bits = v[5];
            image.photometric = (v[0] & 0x80) ? 0 : 1;
          }
        }
        c = s.next;
      }
    }
  }
  blank = !image.found;
  if (blank) {
    vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, static_cast<uint32_t>(pageSize.width));
    vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, static_cast<uint32_t>(pageSize.height));
    vyxfmt::PutRational(tags, TAG_XRESOLUTION, static_cast<uint32_t>(pageSize.xres), 1);
    vyxfmt::PutRational(tags, TAG_YRESOLUTION, static_cast<uint32_t>(pageSize.yres), 1);
    vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 1);
    // A blank page whose overlays gave nothing: its own text and graphics.
    if (notes.active() && notes.wantsPagePass()) {
      notes.startPass(true);
      notesPass();
    }
    notes.finish();
    return;
  }
  image.jpeg = image.compression == 6 && d()->codec.init;
  if (image.width >= 0) vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, static_cast<uint32_t>(image.width));
  if (image.height >= 0) vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, static_cast<uint32_t>(image.height));
  if (image.xres >= 0) vyxfmt::PutRational(tags, TAG_XRESOLUTION, static_cast<uint32_t>(image.xres), 1);
  if (image.yres >= 0) vyxfmt::PutRational(tags, TAG_YRESOLUTION, static_cast<uint32_t>(image.yres), 1);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, static_cast<uint32_t>(image.jpeg ? 1 : image.compression));
  vyxfmt::PutValue(tags, TAG_FILLORDER, VYXT_SHORT, static_cast<uint32_t>(image.fillOrder));
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, static_cast<uint32_t>(image.bits));
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, static_cast<uint32_t>(image.samples));
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, static_cast<uint32_t>(image.photometric));
  notes.finish();
}

// The page's fields once more, for its annotations only.
void ModcaPage::notesPass() {
  Field f;
  if (!reader.next(pageStart, f)) throw VyxException(VYX_ERR_SEEK);
  for (uint32_t at = f.start + f.length;;) {
    if (!reader.next(at, f)) throw VyxException(ERR_UNREADABLE);
    at = f.start + f.length;
    if (f.category == CAT_PAGE && f.type == TYPE_END) return;
    notes.field(f);
  }
}

// Back to the image's first data: a blank page's zero bytes counted anew,
// the decoder's state ended.
void ModcaPage::rewindImage() {
  endJpeg();
  jpegDone = false;
  linesFill = linesAt = 0;
  segmentLeft = 0;
  imageEnded = false;
  if (blank) {
    const uint64_t width = static_cast<uint64_t>(vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0));
    const uint64_t height = static_cast<uint64_t>(vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0));
    blankLeft = (width + 7) / 8 * height;
    return;
  }
  if (!reader.next(dataField, field)) throw VyxException(ERR_SHORT);
  reader.readData(field);
  cursor = dataOffset;
}

// Makes the current image data non-empty: the next self-defining fields of
// this field, then the next image data fields. False once the image ended
// (end segment or end image).
bool ModcaPage::nextData(const uint8_t** data, uint32_t* bytes) {
  while (segmentLeft == 0) {
    if (imageEnded) return false;
    if (cursor >= field.dataBytes) {
      uint32_t at = field.start + field.length;
      for (;;) {
        if (!reader.next(at, field)) throw VyxException(ERR_ENDPAGE);
        at = field.start + field.length;
        if (field.category == CAT_PAGE && field.type == TYPE_END) throw VyxException(ERR_ENDPAGE);
        if (field.category == CAT_IMAGE && field.type == TYPE_END) {
          imageEnded = true;
          return false;
        }
        if (field.category == CAT_IMAGE && field.type == TYPE_DATA) break;
      }
      reader.readData(field);
      cursor = 0;
      continue;
    }
    const Sdf s = sdfAt(reader.data(field), field.dataBytes, cursor);
    cursor = s.next;
    if (isImageData(s.code)) {
      segmentAt = s.at;
      segmentLeft = s.bytes;
    } else if (s.code == 0x71) {
      imageEnded = true;
    } else if (isBand(s.code)) {
      throw VyxException(ERR_UNREADABLE);
    }
  }
  *data = reader.data(field) + segmentAt;
  *bytes = segmentLeft;
  return true;
}

int32_t ModcaPage::readStored(uint8_t* out, int32_t size) {
  int32_t done = 0;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  while (done < size && nextData(&data, &bytes)) {
    const uint32_t n = std::min(bytes, static_cast<uint32_t>(size - done));
    std::memcpy(out + done, data, n);
    segmentAt += n;
    segmentLeft -= n;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t ModcaPage::read(void* buffer, int32_t size) {
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  if (size == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done;
  if (blank) {
    done = static_cast<int32_t>(std::min<uint64_t>(blankLeft, static_cast<uint64_t>(size)));
    std::memset(out, 0, static_cast<size_t>(done));
    blankLeft -= static_cast<uint64_t>(done);
  } else {
    done = image.jpeg ? readDecoded(out, size) : readStored(out, size);
  }
  if (done == 0) throw VyxException(VYX_ERR_ENDZONE);
  return done;
}

// A decoder status as the library's error: a parameter fault -4501, no
// memory -4500, both or any other failure -4456. The state is ended.
int32_t ModcaPage::jpegFailure(int32_t status) {
  endJpeg();
  const bool param = (status & JPG_PARAM) != 0, memory = (status & JPG_MEMORY) != 0;
  if (param && !memory) return VYX_ERR_PARAM;
  if (memory && !param) return VYX_ERR_NOMEMORY;
  return VYX_ERR_UNSUPPORTED;
}

void ModcaPage::endJpeg() {
  if (jpeg && d()->codec.free) d()->codec.free(jpeg);
  jpeg = nullptr;
}

// The decoder made on the first data, its head read (more data given while
// it asks), the image checked against the page tags, and its output table:
// whole lines of all components into one buffer.
void ModcaPage::startJpeg() {
  const JpegCodec& codec = d()->codec;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  if (!nextData(&data, &bytes)) throw VyxException(VYX_ERR_UNSUPPORTED);
  const int32_t zeros[9] = {};
  segmentLeft = 0;
  int32_t status = codec.init(&jpeg, JPG_VERSION, data, static_cast<int32_t>(bytes), zeros);
  int32_t lineCount = 0;
  while (status == JPG_NEED_DATA) {
    if (!nextData(&data, &bytes)) throw VyxException(jpegFailure(JPG_FAILED));
    segmentLeft = 0;
    status = codec.run(jpeg, data, static_cast<int32_t>(bytes), &lineCount);
  }
  if (status != JPG_HEADER) throw VyxException(jpegFailure(status));
  int32_t width = 0, height = 0, components = 0, ids[12] = {};
  if ((status = codec.query(jpeg, JPG_QUERY_WIDTH, &width, 1)) != JPG_OK ||
      (status = codec.query(jpeg, JPG_QUERY_COMPONENTS, &components, 1)) != JPG_OK ||
      (status = codec.query(jpeg, JPG_QUERY_HEIGHT, &height, 1)) != JPG_OK)
    throw VyxException(jpegFailure(status));
  if (components < 1 || components > 4 || (status = codec.query(jpeg, JPG_QUERY_IDS, ids, components)) != JPG_OK)
    throw VyxException(jpegFailure(components < 1 || components > 4 ? JPG_FAILED : status));
  // The lines handed out are what the page tags describe.
  if (width != vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, -1) || height != vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, -1) ||
      components != image.samples)
    throw VyxException(jpegFailure(JPG_FAILED));
  const int64_t line = int64_t{width} * components;
  if (line > 8180) {
    endJpeg();
    throw VyxException(ERR_JPEGLINE);
  }
  lineBytes = static_cast<uint32_t>(line);
  const int32_t bufferLines = 8 * (8180 / static_cast<int32_t>(lineBytes));
  try {
    lines.assign(static_cast<size_t>(bufferLines) * lineBytes, 0);
  } catch (const std::bad_alloc&) {
    endJpeg();
    throw VyxException(VYX_ERR_NOMEMORY);
  }
  JpgParm table[4];
  for (int32_t k = 0; k < components; ++k) {
    const int32_t sampling = image.ideFormat == 0x12 && k < 2 ? ids[3 * k + 1] * 16 + ids[3 * k + 2] : 0;
    table[k] = {ids[3 * k], sampling, static_cast<int32_t>(lineBytes), bufferLines, components,
                components == 1 ? 0 : k, lines.data()};
  }
  status = codec.setParms(jpeg, JPG_PARMS_OUTPUT, table, static_cast<int32_t>(sizeof(JpgParm)) * components);
  if (status != JPG_OK) throw VyxException(jpegFailure(status));
}

// Decoded lines: the decoder is fed image data while it asks for more;
// three components not stored as red, green, blue become so.
int32_t ModcaPage::readDecoded(uint8_t* out, int32_t size) {
  const JpegCodec& codec = d()->codec;
  if (!jpeg && !jpegDone) startJpeg();
  int32_t done = 0;
  while (done < size) {
    if (linesAt < linesFill) {
      const uint32_t n = std::min(linesFill - linesAt, static_cast<uint32_t>(size - done));
      std::memcpy(out + done, lines.data() + linesAt, n);
      linesAt += n;
      done += static_cast<int32_t>(n);
      continue;
    }
    if (jpegDone) break;
    int32_t count = 0;
    int32_t status = codec.run(jpeg, nullptr, 0, &count);
    while (status == JPG_NEED_DATA) {
      const uint8_t* data = nullptr;
      uint32_t bytes = 0;
      if (!nextData(&data, &bytes)) throw VyxException(jpegFailure(JPG_FAILED));  // the data ends early
      segmentLeft = 0;
      status = codec.run(jpeg, data, static_cast<int32_t>(bytes), &count);
    }
    if (status == JPG_LINES) {
      linesAt = 0;
      linesFill = static_cast<uint32_t>(count) * lineBytes;
      if (image.samples == 3 && image.ideFormat != 1 && codec.rgb)
        codec.rgb(lines.data(), static_cast<int32_t>(linesFill / 3));
    } else if (status == JPG_DONE) {
      jpegDone = true;
      endJpeg();
    } else {
      throw VyxException(jpegFailure(status));
    }
  }
  return done;
}

int32_t ModcaPage::reset() {
  if (mode & 7) {
    headerWritten = false;
    return 0;
  }
  rewindImage();
  return 0;
}

// Tag data kept in the file is read at its position plus the offset.
int32_t ModcaPage::getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) {
  const int32_t flags = VyxtItemFlags(item);
  if (flags < 0) return flags;
  if (!(flags & VYXT_INFILE)) return VyxtItemRead(item, first, type, count, buffer);
  intptr_t offset = 0;
  const int32_t r = VyxtItemGetAddress(item, &offset);
  if (r < 0) return r;
  if (first < 0 || count < 0 || !buffer) return VYX_ERR_PARAM;
  d()->seekTo(static_cast<uint32_t>(offset) + static_cast<uint32_t>(first));
  return d()->readUpTo(buffer, count) == count ? 0 : VYX_ERR_SEEK;
}

}  // namespace fmtmodca
