// The gamma manager of a driver and its graph controls: the gamma curves
// shaped by grabbers (control points), the curve and histogram graphs drawn
// over a gray ramp, and the gamma tables kept as files.
//
// StartDriver creates the manager; EndDriver destroys it. The manager owns
// three controls: 0 the interactive gamma curve, 1 a display-only gamma
// curve, 2 the display-only histogram. The driver's graph window procedures
// route a graph window's messages to the control of its index.
//
// Channels: 0 gray, 1 red, 2 green, 3 blue. The grabbers of a channel are
// the 256 elements of its GammaGrabbers* tag (the output level of the
// grabber at that input level, -1 where there is none); its curve is the 256
// elements of its SoftwareGamma* tag. A tag the driver lacks reads as -1 and
// takes no writes.
//
// Gamma table files, one per channel: "<folder>\<name>" cut to 230
// characters, then "_gray.yqg", "_red.yqg", "_green.yqg" or "_blue.yqg".
// Line 1 the name, line 2 "256", then the 256 curve values in decimal. Lines
// end with CR LF on disk, as the files written in text mode on the original
// platform do (the driver's own table reader ends a line at the CR); the
// reader takes LF alone as well. The folder: the common application-data
// folder (else the Windows folder and "vyxhome"), "QORB Drivers", "Gamma",
// the driver module's base name and the model name (tag 1290, else
// "Model %ld" with the driver's model string id), each level created.
//
// Results: 0, or -4433 (no grid page, no GammaSelection tag), -4505 (a file
// that cannot be deleted), -4512 (a file that cannot be written), -4526 (a
// refused name, or the user answered No), -4546 (a gamma file that is
// missing or malformed: a second line other than 256, a value that is not a
// decimal number from 0 to 255, fewer than 256 values).
#pragma once

#include <cstdint>
#include <cstdio>

#include "win32/types.h"

class SDKDriverBaseC;
class SDKTagBaseC;
class CGammaManager;
typedef struct HDC__* HDC;
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

// Channels and their file suffixes.
enum : int32_t { SDK_GAMMA_GRAY = 0, SDK_GAMMA_RED = 1, SDK_GAMMA_GREEN = 2, SDK_GAMMA_BLUE = 3 };

// The levels of a point of a graph window of width x height pixels: the
// input level (x) and output level (y). A graph of 5 pixels or less in a
// direction has no drawing area there: its points map to input level 0 and
// output level 255 in that direction.
void GridPointToLevels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* input, int32_t* output);

// The base of the graph controls: a 256 x 256 gray ramp page drawn into the
// graph's inner rectangle through a display object of page memory.
class CGridControl {
 public:
  explicit CGridControl(CGammaManager* manager) : m_pManager(manager) {}
  virtual ~CGridControl();
  CGridControl(const CGridControl&) = delete;
  CGridControl& operator=(const CGridControl&) = delete;

  // The gamma folder (created), without a final backslash, cut to
  // capacity - 1 characters. Answers 0.
  virtual int32_t GetGammaFolder(char* path, int32_t capacity);
  // Creates the ramp page and its display object (a display object that
  // cannot be made is left out). Answers 0.
  virtual int32_t CreateGridPage();
  virtual void FreeGridPage();
  // Frames the client rectangle black, then gray, and draws the ramp into
  // what is inside (the gray brush when the drawing fails); -4433 without
  // the page or the display object.
  virtual int32_t Paint(HWND window, HDC dc, const RECT* client, const RECT* clip);
  virtual void SetGrabber(int32_t channel, int32_t level, int32_t value);
  virtual int32_t GetCurveValue(int32_t channel, int32_t level);
  virtual int32_t FindNearestGrabber(int32_t level);
  virtual int32_t SetSelectedGrabber(int32_t level, int32_t value);
  // Reads characters until a line feed (kept), the end of the file or
  // capacity characters; buffer holds capacity + 1 bytes. Answers the
  // number read (0 and an empty text for a capacity below 1).
  virtual int32_t ReadLine(FILE* file, char* buffer, int32_t capacity);

  CGammaManager* m_pManager;
  int32_t m_lGridPage = 0;     // page-memory page, 0 when none
  int32_t m_lGridDisplay = 0;  // display object (a page-memory view), 0 when none
  uint8_t m_bDisplayOnly = 0;
  int32_t m_lOrientation = 1;  // display value 274 of the ramp
};

// A gamma curve graph: the curves, their grabbers, and the gamma files.
class CGammaControl : public CGridControl {
 public:
  explicit CGammaControl(CGammaManager* manager) : CGridControl(manager) {}

  int32_t Paint(HWND window, HDC dc, const RECT* client, const RECT* clip) override;
  void SetGrabber(int32_t channel, int32_t level, int32_t value) override;
  int32_t GetCurveValue(int32_t channel, int32_t level) override;
  int32_t FindNearestGrabber(int32_t level) override;
  int32_t SetSelectedGrabber(int32_t level, int32_t value) override;

  // The file of a channel (no suffix for a channel outside 0 to 3). A
  // table's name is a file name in the gamma folder and nothing else: a name
  // with a path separator, a drive or ".." is refused (VYX_ERR_PARAM) by
  // this and by every save, load and delete, and a file that is a link is
  // neither read nor written.
  virtual int32_t GetGammaFilePath(char* path, int32_t capacity, int32_t channel, const char* name);
  virtual int32_t SaveChannel(int32_t channel, const char* name);
  virtual int32_t SaveGamma(HWND window, const char* name);
  virtual int32_t LoadChannel(int32_t channel, const char* name);
  virtual int32_t LoadGamma(const char* name);
  virtual int32_t DeleteChannel(int32_t channel, const char* name);
  virtual int32_t DeleteGamma(HWND window, const char* name);
  virtual int32_t GetActiveGrabber() { return m_lActiveGrabber; }
  virtual void SetActiveGrabber(int32_t level) { m_lActiveGrabber = level; }
  // Every pixel closer than radius to (x, y) in colour, each component
  // times 1.8 x (distance / radius)^2 + 0.5, at most 255.
  virtual void DrawGlow(HDC dc, int32_t x, int32_t y, COLORREF colour, int32_t radius);
  // Invalidates the 12 x 12 box around (x, y) without erasing.
  virtual void InvalidateGlow(HWND window, int32_t x, int32_t y);
  // The colours of the curves and grabbers (0x00BBGGRR).
  virtual COLORREF GetRedCurveColor() { return 0x2020C0; }
  virtual COLORREF GetRedCurveSelectedColor() { return 0x2020FF; }
  virtual COLORREF GetRedGrabberColor() { return 0x4040C0; }
  virtual COLORREF GetRedActiveGrabberColor() { return 0x40C0C0; }
  virtual COLORREF GetGreenCurveColor() { return 0x20C020; }
  virtual COLORREF GetGreenCurveSelectedColor() { return 0x20FF20; }
  virtual COLORREF GetGreenGrabberColor() { return 0x40C040; }
  virtual COLORREF GetGreenActiveGrabberColor() { return 0x40C0C0; }
  virtual COLORREF GetBlueCurveColor() { return 0xC02020; }
  virtual COLORREF GetBlueCurveSelectedColor() { return 0xFF2020; }
  virtual COLORREF GetBlueGrabberColor() { return 0xC04040; }
  virtual COLORREF GetBlueActiveGrabberColor() { return 0x40C0C0; }
  virtual COLORREF GetGrayCurveColor() { return 0xFFFF80; }
  virtual COLORREF GetGrayGrabberColor() { return 0xC0C040; }
  virtual COLORREF GetGrayActiveGrabberColor() { return 0x40C0C0; }
  virtual COLORREF GetLinkedCurveColor() { return 0xFFFF80; }
  virtual COLORREF GetLinkedGrabberColor() { return 0xC0C040; }
  virtual COLORREF GetLinkedActiveGrabberColor() { return 0x40C0C0; }
  virtual COLORREF GetIndexedGrabberColor() { return 0x40C0C0; }

  int32_t m_lActiveGrabber = -1;  // input level of the grabber being edited
  uint8_t m_bLoading = 0;         // set while the load dialog of the gamma library runs

 private:
  // The colours of one channel: curve, selected curve, grabber, active grabber.
  void ChannelColours(int32_t channel, COLORREF colours[4]);
};

// The histogram graph: bars of the manager's counts over the ramp.
class CHistogramControl : public CGridControl {
 public:
  // Throws -4433 when the manager hands out no count array.
  explicit CHistogramControl(CGammaManager* manager);
  int32_t Paint(HWND window, HDC dc, const RECT* client, const RECT* clip) override;

  int32_t* m_pGray;
  int32_t* m_pRed;
  int32_t* m_pGreen;
  int32_t* m_pBlue;
};

class CGammaManager {
 public:
  explicit CGammaManager(SDKDriverBaseC* driver);
  virtual ~CGammaManager();
  CGammaManager(const CGammaManager&) = delete;
  CGammaManager& operator=(const CGammaManager&) = delete;

  virtual int32_t* GetHistogramGray() { return m_Histogram[SDK_GAMMA_GRAY]; }
  virtual int32_t* GetHistogramRed() { return m_Histogram[SDK_GAMMA_RED]; }
  virtual int32_t* GetHistogramGreen() { return m_Histogram[SDK_GAMMA_GREEN]; }
  virtual int32_t* GetHistogramBlue() { return m_Histogram[SDK_GAMMA_BLUE]; }
  // The control of an index 0 to 2 (not checked).
  virtual CGridControl* GetControl(int32_t index) { return m_pControls[index]; }
  virtual SDKDriverBaseC* GetDriver() { return m_pDriver; }
  // The grabber of a channel at an input level; -1 for none, a channel
  // outside 0 to 3 or a level outside 0 to 255.
  virtual int32_t GetGrabber(int32_t channel, int32_t level);
  // Writes a curve value; nothing for another channel or level.
  virtual void SetCurveValue(int32_t channel, int32_t level, int32_t value);
  // The curve of the selected channel from its grabbers (two: a line, more:
  // a piecewise cubic), written to the selected channel or, with the curves
  // linked, to red, green and blue. A nested call returns at once.
  virtual void RecomputeCurve();
  // Every channel keeps its end grabbers at its curve's end values and
  // loses the others; the histogram is zeroed.
  virtual void ResetGrabbers();
  // ActiveGrabberIndex and ActiveGrabberValue := -1; the controls refreshed.
  virtual void ClearActiveGrabber();

  // The tags of a channel (null for a channel outside 0 to 3 or a tag the
  // driver lacks), the selected channel (-1 without GammaSelection), and
  // whether a long tag reads non-zero.
  SDKTagBaseC* GrabberTag(int32_t channel);
  SDKTagBaseC* CurveTag(int32_t channel);
  int32_t GetSelectedChannel();
  static bool IsOn(SDKTagBaseC* tag);

 private:
  SDKDriverBaseC* m_pDriver;
  int32_t m_Histogram[4][256] = {};
  CGridControl* m_pControls[3] = {};
};
