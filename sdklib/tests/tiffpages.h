// The pages of a TIFF file as libtiff reads them, for the tests that file
// pages through a chain (kept apart from the platform headers, whose types
// clash with libtiff's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TiffPageC {
  uint32_t width = 0, length = 0;
  uint16_t bits = 0, samples = 0, photometric = 0;
  float xres = 0, yres = 0;
  // The samples, rows one after another, each padded to a whole byte.
  std::vector<unsigned char> rows;
};

// Every page of the file; empty when libtiff cannot open it, and a page
// without rows when libtiff cannot read them.
std::vector<TiffPageC> ReadTiffPages(const std::string& path);
