// libtiff as the tests' oracle: writing and reading pages, in files or in
// memory, and its Group 3/4 codecs through one-strip pages.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "vyxtest/oracles.h"

namespace oracle {

// The header's numbers are libtiff's.
static_assert(kNoCompression == COMPRESSION_NONE && kHuffman == COMPRESSION_CCITTRLE && kGroup3 == COMPRESSION_CCITTFAX3 &&
              kGroup4 == COMPRESSION_CCITTFAX4 && kLzw == COMPRESSION_LZW && kJpeg == COMPRESSION_JPEG &&
              kPackBits == COMPRESSION_PACKBITS);
static_assert(kMinIsWhite == PHOTOMETRIC_MINISWHITE && kMinIsBlack == PHOTOMETRIC_MINISBLACK && kRgb == PHOTOMETRIC_RGB &&
              kPalette == PHOTOMETRIC_PALETTE && kYCbCr == PHOTOMETRIC_YCBCR);
static_assert(kMsbFirst == FILLORDER_MSB2LSB && kLsbFirst == FILLORDER_LSB2MSB);
static_assert(kT4TwoD == GROUP3OPT_2DENCODING && kT4FillBits == GROUP3OPT_FILLBITS);
static_assert(kFaxModeClassic == FAXMODE_CLASSIC && kFaxModeNoRtc == FAXMODE_NORTC);

namespace {

// A TIFF file in memory for TIFFClientOpen.
struct MemoryFile {
  // The whole file; it grows as libtiff writes past its end.
  Bytes data;
  // Where the next read or write starts; it may lie beyond the end after a seek.
  toff_t position = 0;
};

// Gives fewer bytes than asked for near the end and 0 at or past it, which libtiff takes as a
// short read.
tmsize_t MemRead(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->position >= f->data.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(size), static_cast<size_t>(f->data.size() - f->position));
  std::memcpy(buffer, f->data.data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const size_t end = static_cast<size_t>(f->position) + static_cast<size_t>(size);
  // Only ever grows, since libtiff goes back to patch offsets in the middle of the file. A gap
  // left by a seek past the end is filled with zeros.
  if (end > f->data.size()) f->data.resize(end);
  std::memcpy(f->data.data() + f->position, buffer, static_cast<size_t>(size));
  f->position = end;
  return size;
}

toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  // SEEK_SET keeps the base at 0, so the offset is then the absolute position.
  toff_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = f->data.size();
  f->position = base + offset;
  return f->position;
}

// Nothing to release: the MemoryFile belongs to the caller, and WriteTiffBytes still reads its
// data after the close.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through MemRead instead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// The handle keeps a pointer to `file`, which must therefore outlive it. The name serves only
// libtiff's messages.
TIFF* OpenMemory(MemoryFile& file, const char* mode) {
  return TIFFClientOpen("memory", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// Sets the tags first, then writes the strips, then the directory, because libtiff derives line
// and strip sizes from the tags. The result depends on the strip and directory writes; what
// TIFFSetField returns is not looked at.
bool WritePage(TIFF* t, const TiffWritePage& p) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.length);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
  // Must come before the Group 3 options, FAXMODE, the predictor and the JPEG tables: libtiff
  // knows those tags only once their codec is chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
  if (p.group3Options >= 0) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(p.group3Options));
  if (p.faxMode >= 0) TIFFSetField(t, TIFFTAG_FAXMODE, p.faxMode);
  if (p.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor);
  if (!p.extraSamples.empty())
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extraSamples.size()), p.extraSamples.data());
  if (p.planar) TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.planar);
  if (p.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, p.fillOrder);
  if (p.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
  const uint32_t perStrip = p.rowsPerStrip ? p.rowsPerStrip : p.length;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, perStrip);
  if (p.xres > 0) TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
  if (p.yres > 0) TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yres);
  if (p.resolutionUnit) TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
  if (p.subfileType >= 0) TIFFSetField(t, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(p.subfileType));
  if (p.pageIndex >= 0)
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p.pageIndex), static_cast<uint16_t>(p.pageCount));
  // libtiff takes three separate arrays of 2^bits entries each. For 8 bits the map holds 768
  // values, with green starting at 256 and blue at 512.
  if (!p.colourMap.empty()) {
    const size_t n = p.colourMap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, p.colourMap.data(), p.colourMap.data() + n, p.colourMap.data() + 2 * n);
  }
  if (!p.description.empty()) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, p.description.c_str());
  if (!p.software.empty()) TIFFSetField(t, TIFFTAG_SOFTWARE, p.software.c_str());
  if (!p.artist.empty()) TIFFSetField(t, TIFFTAG_ARTIST, p.artist.c_str());
  if (!p.jpegTables.empty())
    TIFFSetField(t, TIFFTAG_JPEGTABLES, static_cast<uint32_t>(p.jpegTables.size()), p.jpegTables.data());
  if (p.ycbcrSubsampling[0]) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, p.ycbcrSubsampling[0], p.ycbcrSubsampling[1]);
  // Stored strips go in by index without any coding, so their number and contents must suit the
  // tags; `raster` is then ignored.
  if (!p.rawStrips.empty()) {
    for (size_t s = 0; s < p.rawStrips.size(); ++s)
      if (TIFFWriteRawStrip(t, static_cast<uint32_t>(s), const_cast<uint8_t*>(p.rawStrips[s].data()),
                            static_cast<tmsize_t>(p.rawStrips[s].size())) < 0)
        return false;
  } else if (p.length > 0) {
    // For separate planes this is the line of a single sample, so the offsets below count lines of
    // one plane.
    const size_t line = static_cast<size_t>(TIFFScanlineSize64(t));
    const uint32_t planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
    // Rounds up so that a short last strip counts: 10 lines at 4 per strip make 3 strips.
    const uint32_t perPlane = (p.length + perStrip - 1) / perStrip;
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < p.length; y += perStrip) {
        const size_t offset = line * (static_cast<size_t>(plane) * p.length + y);
        const size_t size = line * std::min(perStrip, p.length - y);
        if (offset + size > p.raster.size()) return false;
        if (TIFFWriteEncodedStrip(t, plane * perPlane + y / perStrip, const_cast<uint8_t*>(p.raster.data()) + offset,
                                  static_cast<tmsize_t>(size)) < 0)
          return false;
      }
  }
  // Ends the page and leaves the handle with a fresh directory, so the next page inherits no tags
  // from this one.
  return TIFFWriteDirectory(t) == 1;
}

// Takes over the handle and closes it even after a failure; a null handle gives false. Once a page
// fails, the ones after it are skipped.
bool WritePages(TIFF* t, const std::vector<TiffWritePage>& pages) {
  bool good = t != nullptr;
  for (const TiffWritePage& p : pages)
    if (good) good = WritePage(t, p);
  if (t) TIFFClose(t);
  return good;
}

// Reads the current directory. A tag that is missing and has no default leaves its field at the
// initial value, so the has... flags tell a stored 0 from an absent tag.
TiffPage ReadTags(TIFF* t) {
  TiffPage p;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.length);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  p.hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric) == 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
  // The first call tells whether the tag is set, the second fills in libtiff's default where it is
  // not.
  p.hasPlanar = TIFFGetField(t, TIFFTAG_PLANARCONFIG, &p.planar) == 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &p.fillOrder);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &p.orientation);
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &p.resolutionUnit);
  // In libtiff this tag belongs to the codecs that use it, so for other compressions the predictor
  // stays 0.
  if (p.compression == COMPRESSION_LZW || p.compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &p.predictor);
  if (p.compression == COMPRESSION_CCITTFAX3) TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &p.group3Options);
  const bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xres) == 1;
  const bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yres) == 1;
  p.hasResolution = hasX && hasY;
  TIFFGetFieldDefaulted(t, TIFFTAG_SUBFILETYPE, &p.subfileType);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
  uint16_t index = 0, count = 0;
  if (TIFFGetField(t, TIFFTAG_PAGENUMBER, &index, &count)) {
    p.pageIndex = index;
    p.pageCount = count;
  }
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // The array belongs to libtiff, as do the colour map and the strings below, so the contents are
  // copied before the handle moves on or closes.
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extra) p.extraSamples.assign(extra, extra + extraCount);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // Each colour has 2^bits entries, 256 for 8 bits, and the bound on bits keeps that shift and the
  // copies within what a TIFF palette can have.
  if (p.photometric == PHOTOMETRIC_PALETTE && p.bits <= 16 && TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    const size_t n = size_t{1} << p.bits;
    p.colourMap.assign(red, red + n);
    p.colourMap.insert(p.colourMap.end(), green, green + n);
    p.colourMap.insert(p.colourMap.end(), blue, blue + n);
  }
  char* text = nullptr;
  if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) && text) p.description = text;
  text = nullptr;
  if (TIFFGetField(t, TIFFTAG_SOFTWARE, &text) && text) p.software = text;
  text = nullptr;
  if (TIFFGetField(t, TIFFTAG_ARTIST, &text) && text) p.artist = text;
  const tmsize_t line = TIFFScanlineSize(t);
  // A size libtiff cannot compute becomes 0, which makes ReadLines skip the page.
  p.lineBytes = line > 0 ? static_cast<size_t>(line) : 0;
  return p;
}

// The lines are read before the strips: on a file libtiff maps, reading an
// uncompressed strip whole leaves its line reader believing the strip is
// loaded with no bytes, and every line of that strip then fails. Strips are
// read by number, whatever was read before.
void ReadLines(TIFF* t, TiffPage& p) {
  if (p.lineBytes == 0 || TIFFIsTiled(t)) return;
  const uint32_t planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
  p.rows.resize(p.lineBytes * p.length * planes);
  // Planes form the outer loop so that lines are asked for in rising order within a plane;
  // compressed strips can only be decoded forwards.
  for (uint32_t plane = 0; plane < planes; ++plane)
    for (uint32_t y = 0; y < p.length; ++y)
      if (TIFFReadScanline(t, p.rows.data() + p.lineBytes * (static_cast<size_t>(plane) * p.length + y), y,
                           static_cast<uint16_t>(plane)) != 1) {
        // One bad line drops them all, so a caller never sees a partly read page in `rows`.
        p.rows.clear();
        return;
      }
}

// Adds one entry per strip to both lists even when reading fails, so an index means the same strip
// in each.
void ReadStrips(TIFF* t, TiffPage& p) {
  // A tiled page counts as having no strips, and both flags then stay true with empty lists.
  const tstrip_t count = TIFFIsTiled(t) ? 0 : TIFFNumberOfStrips(t);
  p.stripsDecode = true;
  p.rawStripsWhole = true;
  const tmsize_t stripSize = TIFFStripSize(t);
  for (tstrip_t s = 0; s < count; ++s) {
    const uint64_t size = TIFFGetStrileByteCount(t, s);
    Bytes raw(static_cast<size_t>(size));
    const tmsize_t got = raw.empty() ? 0 : TIFFReadRawStrip(t, s, raw.data(), static_cast<tmsize_t>(raw.size()));
    // A strip with a byte count of 0 is whole by this test, but has nothing to decode in most
    // codecs.
    if (got != static_cast<tmsize_t>(raw.size())) p.rawStripsWhole = false;
    raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
    p.rawStrips.push_back(std::move(raw));
    // Sized for a full strip; a shorter last strip returns fewer bytes and is cut to them below.
    Bytes decoded(stripSize > 0 ? static_cast<size_t>(stripSize) : 0);
    const tmsize_t n =
        decoded.empty() ? -1 : TIFFReadEncodedStrip(t, s, decoded.data(), static_cast<tmsize_t>(decoded.size()));
    if (n <= 0) {
      decoded.clear();
      p.stripsDecode = false;
    } else {
      decoded.resize(static_cast<size_t>(n));
    }
    p.strips.push_back(std::move(decoded));
  }
}

void ReadPixels(TIFF* t, TiffPage& p) {
  ReadLines(t, p);
  ReadStrips(t, p);
}

// Takes over the handle and closes it at the end; a null handle gives no pages.
std::vector<TiffPage> ReadPages(TIFF* t, const TiffReading& how) {
  std::vector<TiffPage> pages;
  if (!t) return pages;
  // Opening the file has already loaded the first directory, so the loop moves on only after
  // reading a page.
  do {
    TiffPage p = ReadTags(t);
    if (how.jpegAsRgb && p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR) {
      // Needs the tags read above and must come before any pixels are read. It changes the size of
      // a decoded line, so lineBytes is computed again, while `photometric` keeps the stored
      // YCbCr.
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      p.lineBytes = static_cast<size_t>(std::max<tmsize_t>(TIFFScanlineSize(t), 0));
    }
    ReadPixels(t, p);
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return pages;
}

// One sample of one bit comes from the defaults of TiffWritePage, and MinIsWhite makes a 1 in the
// raster mean black.
TiffWritePage FaxPage(uint32_t width, uint32_t length, const FaxCoding& how) {
  TiffWritePage p;
  p.width = width;
  p.length = length;
  p.photometric = kMinIsWhite;
  p.compression = how.compression;
  // Left unset for the other codings, whose codecs do not take this tag.
  if (how.compression == kGroup3) p.group3Options = how.group3Options;
  p.faxMode = how.faxMode;
  p.fillOrder = how.fillOrder;
  p.rowsPerStrip = how.rowsPerStrip;
  return p;
}

}  // namespace

void SilenceTiffWarnings() {
  TIFFSetWarningHandler([](const char*, const char*, va_list) {});
}

// Strips that failed are empty here, so the bytes after them move forward; use `strips` where
// places matter.
Bytes TiffPage::Decoded() const {
  Bytes out;
  for (const Bytes& s : strips) out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes TiffPage::Raw() const {
  Bytes out;
  for (const Bytes& s : rawStrips) out.insert(out.end(), s.begin(), s.end());
  return out;
}

bool WriteTiff(const std::string& path, const std::vector<TiffWritePage>& pages, const char* mode) {
  return WritePages(TIFFOpen(path.c_str(), mode), pages);
}

Bytes WriteTiffBytes(const std::vector<TiffWritePage>& pages, const char* mode) {
  MemoryFile file;
  if (!WritePages(OpenMemory(file, mode), pages)) return {};
  // Complete only because WritePages has closed the handle, which flushes what libtiff still
  // buffered.
  return file.data;
}

std::vector<TiffPage> ReadTiff(const std::string& path, const TiffReading& how) {
  return ReadPages(TIFFOpen(path.c_str(), "r"), how);
}

std::vector<TiffPage> ReadTiff(const Bytes& bytes, const TiffReading& how) {
  // Works on a copy, since the callbacks need a MemoryFile that owns its bytes.
  MemoryFile file{bytes, 0};
  return ReadPages(OpenMemory(file, "r"), how);
}

bool ReadTiffTags(const std::string& path, TiffPage& page) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  page = ReadTags(t);
  TIFFClose(t);
  return true;
}

// Has libtiff code the raster into a file in memory, then reads that file back and takes the
// strips as stored. A refused write gives empty bytes, which do not open as a TIFF, so no page
// comes back and the result is empty.
std::vector<Bytes> FaxEncodeStrips(const Bytes& raster, uint32_t width, uint32_t length, const FaxCoding& how) {
  TiffWritePage p = FaxPage(width, length, how);
  p.raster = raster;
  const std::vector<TiffPage> pages = ReadTiff(WriteTiffBytes({p}));
  if (pages.size() != 1) return {};
  return pages[0].rawStrips;
}

Bytes FaxEncode(const Bytes& raster, uint32_t width, uint32_t length, const FaxCoding& how) {
  std::vector<Bytes> strips = FaxEncodeStrips(raster, width, length, how);
  // A rowsPerStrip that splits the page gives several strips and so an empty result.
  return strips.size() == 1 ? strips[0] : Bytes{};
}

// Stores the coded strips untouched in a file in memory and lets libtiff decode them while reading
// it back.
Bytes FaxDecodeStrips(const std::vector<Bytes>& coded, uint32_t width, uint32_t length, const FaxCoding& how,
                      bool* ok) {
  // Cleared first so that the early return below reports a failure.
  if (ok) *ok = false;
  TiffWritePage p = FaxPage(width, length, how);
  p.rawStrips = coded;
  const std::vector<TiffPage> pages = ReadTiff(WriteTiffBytes({p}));
  if (pages.size() != 1) return {};
  // Each strip in its place; a strip that fails leaves its lines 0.
  const size_t line = (static_cast<size_t>(width) + 7) / 8;
  const uint32_t perStrip = how.rowsPerStrip ? how.rowsPerStrip : length;
  Bytes raster(line * length);
  // libtiff works out the number of strips from the page length, so a wrong number of strips
  // passed in shows up here.
  bool good = pages[0].strips.size() == coded.size();
  for (size_t s = 0; s < pages[0].strips.size(); ++s) {
    const size_t first = s * perStrip;
    const size_t size = line * std::min<size_t>(perStrip, length - first);
    const Bytes& strip = pages[0].strips[s];
    // A strip of the wrong size counts as a failure, yet the bytes it did give are still copied.
    if (strip.size() != size) good = false;
    std::copy_n(strip.begin(), std::min(size, strip.size()), raster.begin() + static_cast<ptrdiff_t>(line * first));
  }
  if (ok) *ok = good;
  return raster;
}

// Stricter than FaxDecodeStrips: a partly decoded raster is thrown away.
Bytes FaxDecode(const Bytes& coded, uint32_t width, uint32_t length, const FaxCoding& how) {
  bool ok = false;
  Bytes raster = FaxDecodeStrips({coded}, width, length, how, &ok);
  return ok ? raster : Bytes{};
}

Bytes WhiteIsOne(const TiffPage& page) {
  if (page.bits != 1 || page.samples != 1 || page.lineBytes != (static_cast<size_t>(page.width) + 7) / 8) return {};
  return page.photometric == PHOTOMETRIC_MINISWHITE ? Complement(page.rows) : page.rows;
}

Bytes Complement(Bytes bytes) {
  // The operator works on an int, so the cast keeps the low byte: 0x0F becomes 0xF0.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

}  // namespace oracle
