// "Msimg32.dll": AlphaBlend exported under its plain name, for code that
// looks it up with GetProcAddress; the window system does the work.
#include "win32/ui/gdi.h"

VYX_EXPORT BOOL msimg32AlphaBlend(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                                  int srcWidth, int srcHeight, BLENDFUNCTION blend) __asm__("AlphaBlend");

BOOL msimg32AlphaBlend(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                       int srcHeight, BLENDFUNCTION blend) {
  return AlphaBlend(dc, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, blend);
}
