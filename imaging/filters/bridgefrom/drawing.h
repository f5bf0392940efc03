// bridgefrom: drawing into a band of rendered lines, before they are
// delivered: the page's annotations (the annotation library "rtnotes.dll")
// and the application's overlay object (qorb/overlay.h).
#pragma once

#include <cstdint>

#include "qorb/overlay.h"
#include "qorb/rtnotes.h"
#include "win32/types.h"

// A band of lines in the line buffer, in the chain's format.
struct BandLines {
  uint8_t* data = nullptr;
  int32_t width = 0;      // pixels
  int32_t lines = 0;
  int32_t line = 0;       // bytes from one line to the next (one plane's with planes)
  int32_t bits = 1;       // the chain's BitsPerSample, SamplesPerPixel and PhotometricInterpretation
  int32_t samples = 1;
  int32_t photometric = 0;
  uint32_t mode = 0;      // the render mode word the lines were made with
  bool planes = false;    // each line is its three planes
  bool setIsBlack = true; // 1-bit lines: a set bit is black
  const uint16_t* colourMap = nullptr;  // 3 x 2^bits values of a palette chain
};

// The annotation library when it is loaded with both drawing entries: the
// library and its entries, or all null (the library freed again) when it is
// missing or lacks an entry. The system's file-error box is suppressed.
struct NoteLibrary {
  HMODULE module = nullptr;
  VyxNoteDrawProc draw = nullptr;
  VyxNoteScaleProc scale = nullptr;
};
NoteLibrary LoadNoteLibrary();

// Whether the desktop's colours (bits per pixel times planes) hold the
// chain's bits per pixel, as annotation drawing needs.
bool DesktopCovers(int32_t bitsPerPixel);

// Draws the page's annotations into the band, which shows the output pixels
// of `window`; `what` is TAG_DRAWNOTES. The lines not drawn on come back
// unchanged.
void DrawNotes(const BandLines& band, const RECT& window, const NoteLibrary& notes, int16_t what, int32_t page,
               int32_t view);

// Lets the application's overlay object draw into the band. A section whose
// line length differs from the band's shows the box "bmp BPL != Data BPL"
// (when *boxShown is false; it becomes true) and leaves the lines as they
// are. Answers whether the overlay was called.
bool DrawOverlay(const BandLines& band, const RECT& window, IVyxOverlay* overlay, int32_t page, int32_t view,
                 bool* boxShown);
