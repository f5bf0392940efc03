// vyx-unity: alone (libtiff's types beside the platform's)
#include "tiffpages.h"

#include <tiffio.h>

// Reads the pages in file order: TIFFOpen leaves the first directory current, so the loop takes
// its fields and scanlines before TIFFReadDirectory moves to the next.
std::vector<TiffPageC> ReadTiffPages(const std::string& path) {
  std::vector<TiffPageC> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return pages;
  do {
    TiffPageC page;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
    // Absent, these two tags give libtiff's default of 1; the plain lookups leave the member's
    // zero.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yres);
    const tmsize_t line = TIFFScanlineSize(tif);
    if (line > 0) {
      page.rows.resize(static_cast<size_t>(line) * page.length);
      for (uint32_t y = 0; y < page.length; ++y)
        if (TIFFReadScanline(tif, page.rows.data() + static_cast<size_t>(line) * y, y, 0) != 1) {
          // A half-read page must not pass for a whole one; its fields are still kept.
          page.rows.clear();
          break;
        }
    }
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}
