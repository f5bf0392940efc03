// Windows as pictures: any window tree painted now and read back as pixels
// or written as a PNG file, so that every dialog can be looked at.
#pragma once

#include <string>
#include <vector>

#include "win32/ui/user.h"

namespace win32::ui {

// Paints a visible window and its children now: frames and captions, then
// WM_ERASEBKGND and WM_PAINT of each window, parents before children.
W32API bool paintWindow(HWND hwnd);
// The pixels of a window's rectangle as last painted (0x00RRGGBB, rows from the top).
W32API bool windowPixels(HWND hwnd, std::vector<uint32_t>* out, int* width, int* height);
// Paints the window and writes its rectangle as a PNG file.
W32API bool saveWindowPicture(HWND hwnd, const std::string& path);

}  // namespace win32::ui
