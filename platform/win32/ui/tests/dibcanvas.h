// A memory device context of the window system over a 32-bit top-down DIB
// section, for tests that check drawn pixels: the pixels are read straight
// from the bitmap's memory, which the window system keeps up to date after
// every drawing call.
#pragma once

#include <cstdint>

#include "win32/ui/gdi.h"

struct DibCanvas {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  int w, h;
  // Filled with fill.
  DibCanvas(int width, int height, COLORREF fill) : w(width), h(height) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
    RECT all{0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  ~DibCanvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;
  // The pixel as a colour (the memory holds 0x00RRGGBB).
  COLORREF at(int x, int y) const {
    const uint32_t p = static_cast<const uint32_t*>(bits)[y * w + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};
