// Writing a page: where it goes, its fixed sequence of fields from the
// begin-page field to the end of the image's head, the data in image data
// fields of at most 4,096 bytes, and the closing fields.
#include <algorithm>

#include "modca.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtmodca {

using vyxfmt::VyxException;

namespace {

const char kModcaSoftware[] = "FMTMODCA Version 1.0.0.1";

// Pixels per ten inches of a resolution: rounded to whole dots per inch; a
// resolution of 0, or one whose denominator is 0, counts as 300.
uint32_t perTenInches(uint32_t numerator, uint32_t denominator) {
  const uint64_t rounded = denominator ? (uint64_t{numerator} + denominator / 2) / denominator : 0;
  return static_cast<uint32_t>((rounded ? rounded : 300) * 10);
}

// A length in pixels as 1/1440 inch at the resolution.
uint32_t twips(uint64_t pixels, uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return static_cast<uint32_t>(pixels * 1440);
  return static_cast<uint32_t>(pixels * 14400 * denominator / numerator / 10);
}

void appendAll(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

}  // namespace

// A new page goes where the end-document field stands, else behind the
// last byte written. An existing page is not written over: its bytes would
// run into the page after it.
void ModcaPage::openWrite(int32_t index) {
  ModcaDoc* md = d();
  if (index <= md->pageCount()) throw VyxException(VYX_ERR_NOFUNCTION);
  pageStart = md->endDocument >= 0 ? static_cast<uint32_t>(md->endDocument) : md->highest;
  md->directory.push_back(pageStart);
  md->publishDirectory();
  VyxtItem* software = vyxfmt::PutItem(tags, 305, VYXT_ASCII);
  VyxtItemWrite(software, 0, VYXT_ASCII, sizeof kModcaSoftware, kModcaSoftware);
  writePos = pageStart;
  headerWritten = false;
}

void ModcaPage::writeAtPage(const std::vector<uint8_t>& bytes) {
  ModcaDoc* md = d();
  // Writing over the end-document field: it is written again at the close.
  if (md->endDocument >= 0 && uint64_t{writePos} + bytes.size() > static_cast<uint64_t>(md->endDocument))
    md->endDocument = -1;
  if (md->position != writePos) md->seekTo(writePos);
  md->written = true;
  md->writeBytes(bytes.data(), bytes.size());
  writePos = md->position;
}

// The page's fields up to its first image data field, from its tags.
void ModcaPage::writeHeader() {
  const int64_t width = vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0),
                height = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
  if (width > 65535) throw VyxException(ERR_WIDTH);
  if (height > 65535) throw VyxException(ERR_HEIGHT);
  if (width < 0 || height < 0) throw VyxException(VYX_ERR_PARAM);
  const int64_t bits = vyxfmt::TagNumber(tags, TAG_BITSPERSAMPLE, 1),
                samples = vyxfmt::TagNumber(tags, TAG_SAMPLESPERPIXEL, 1);
  if ((samples != 1 && samples != 3) || bits < 1 || bits * samples > 255) throw VyxException(VYX_ERR_UNSUPPORTED);
  const int64_t compression = vyxfmt::TagNumber(tags, TAG_COMPRESSION, 1);
  uint8_t id;
  switch (compression) {
    case 1: id = 0x03; break;
    case 4: id = 0x82; break;
    case 6: id = 0x83; break;
    default: throw VyxException(VYX_ERR_UNSUPPORTED);
  }
  const bool lsbFirst = vyxfmt::TagNumber(tags, TAG_FILLORDER, 1) != 1;
  uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
  if (!vyxfmt::TagRational(tags, TAG_XRESOLUTION, &xn, &xd)) xn = xd = 0;
  if (!vyxfmt::TagRational(tags, TAG_YRESOLUTION, &yn, &yd)) yn = yd = 0;
  const uint32_t xppt = perTenInches(xn, xd), yppt = perTenInches(yn, yd);
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  const uint32_t wTwips = twips(w, xn, xd), hTwips = twips(h, yn, yd);

  std::vector<uint8_t> out;
  auto field = [&](uint8_t category, uint8_t type, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> f = FieldBytes(category, type, data);
    out.insert(out.end(), f.begin(), f.end());
  };
  std::vector<uint8_t> d;
  field(CAT_PAGE, TYPE_BEGIN, {});
  field(CAT_ACTIVE_ENV, TYPE_BEGIN, {});
  d = {0x00, 0x00, 0x38, 0x40, 0x38, 0x40};
  put24(d, wTwips);
  put24(d, hTwips);
  appendAll(d, {0x00, 0x00, 0x00});
  field(CAT_PAGE, TYPE_DESCRIPTOR, d);
  field(CAT_ACTIVE_ENV, TYPE_END, {});
  field(CAT_IMAGE, TYPE_BEGIN, {});
  field(CAT_OBJECT_ENV, TYPE_BEGIN, {});
  d = {0x03, 0x43, 0x01, 0x08, 0x4B, 0x00, 0x00, 0x38, 0x40, 0x38, 0x40, 0x09, 0x4C, 0x02};
  put24(d, wTwips);
  put24(d, hTwips);
  field(CAT_OBJECT_AREA, TYPE_DESCRIPTOR, d);
  field(CAT_OBJECT_AREA, TYPE_POSITION, {0x01, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x01});
  d = {0x00};
  put16(d, xppt);
  put16(d, yppt);
  put16(d, w);
  put16(d, h);
  appendAll(d, {0xF7, 0x02, 0x01, 0x0B});
  field(CAT_IMAGE, TYPE_DESCRIPTOR, d);
  field(CAT_OBJECT_ENV, TYPE_END, {});
  // The image's head: segment, content, size, encoding, (JPEG's external
  // algorithm), IDE size and, above one bit, the IDE structure. A gray
  // structure holds its size and two zero sizes, so that the field is as
  // long as it says.
  d = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  put16(d, xppt);
  put16(d, yppt);
  put16(d, w);
  put16(d, h);
  appendAll(d, {0x95, 0x03, id, 0x01, static_cast<uint8_t>(lsbFirst ? 0x01 : 0x00)});
  if (compression == 6) appendAll(d, {0x9F, 0x0A, 0x10, 0x00, 0x83, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00});
  appendAll(d, {0x96, 0x01, static_cast<uint8_t>(bits * samples)});
  if (bits != 1) {
    const auto b = static_cast<uint8_t>(bits);
    appendAll(d, {0x9B, 0x08, 0x00, static_cast<uint8_t>(samples == 3 && compression == 1 ? 0x01 : 0x12), 0x00,
                  0x00, 0x00, b});
    if (samples == 3)
      appendAll(d, {b, b});
    else
      appendAll(d, {0x00, 0x00});
  }
  field(CAT_IMAGE, TYPE_DATA, d);
  writeAtPage(out);
  headerWritten = true;
}

// The data in image data fields of at most 4,096 bytes each.
int32_t ModcaPage::write(const void* buffer, int32_t size) {
  if (!headerWritten) writeHeader();
  const auto* in = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> out;
  for (int32_t done = 0; done < size;) {
    const uint32_t n = std::min<uint32_t>(kImagePiece, static_cast<uint32_t>(size - done));
    out.assign({0xFE, 0x92, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), in + done, in + done + n);
    writeAtPage(FieldBytes(CAT_IMAGE, TYPE_DATA, out));
    done += static_cast<int32_t>(n);
  }
  return 0;
}

// A written page ends its image and the page: the end of the image content
// and of the segment, end image, end page.
int32_t ModcaPage::finish() {
  if (!(mode & 7)) {
    endJpeg();
    return 0;
  }
  if (!headerWritten) writeHeader();
  std::vector<uint8_t> out = FieldBytes(CAT_IMAGE, TYPE_DATA, {0x93, 0x00, 0x71, 0x00});
  for (const uint8_t category : {CAT_IMAGE, CAT_PAGE}) {
    const std::vector<uint8_t> f = FieldBytes(category, TYPE_END, {});
    out.insert(out.end(), f.begin(), f.end());
  }
  writeAtPage(out);
  return 0;
}

}  // namespace fmtmodca
