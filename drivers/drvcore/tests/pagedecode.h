// Decoders of S1's compressed pages for the tests, on the reference
// libraries (kept apart: libjpeg's types clash with the Win32 stand-in's).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Group 4 data of S1 (coded from the complemented rows, 1 for white) back to
// its rows, decoded by libtiff; path is a scratch file. Empty on failure.
std::vector<uint8_t> DecodeGroup4(const std::vector<uint8_t>& g4, uint32_t width, uint32_t height,
                                  const std::string& path);
// A JPEG file decoded by libjpeg; empty on failure.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, int& components);
// A TIFF file of one bilevel page read by libtiff into rows of S1's raw form
// (1 for white, rows padded to whole bytes); path is a scratch file. Empty
// when libtiff cannot read it; width and height are the file's.
std::vector<uint8_t> DecodeBilevelTiff(const std::vector<uint8_t>& file, const std::string& path, uint32_t& width,
                                       uint32_t& height);
// The width and length of each page of a TIFF file as libtiff reads them;
// empty when libtiff cannot open it.
std::vector<std::pair<uint32_t, uint32_t>> TiffPageSizes(const std::string& path);
