// The preview control ("SDKPreview"), which hosts the preview image window
// and its two rulers, and the update control ("SDKUpdate"), which hosts the
// update image window ("SDKUpdateImg"). Both size themselves and their
// dialog to the page's proportions and pass the keys of their own window on
// to the image window's area operations.
#pragma once

#include <cstdint>
#include <vector>

#include "sdklib/custctrl.h"
#include "sdklib/previmg.h"
#include "sdklib/ruler.h"

// The update image window: the preview page through the paint callback, a
// selection rectangle dragged with the left button that the right button
// magnifies to, and scrolling; no areas are drawn or edited with the mouse.
class SDKUpdateImgC : public SDKPrevImgC {
 public:
  SDKUpdateImgC(SDKPreviewDataC* host, int32_t clientWidth, int32_t clientHeight);
  ~SDKUpdateImgC() override;
  // The view without selection (Update takes it, as for the preview).
  void UpdateView() override { UpdateView(false); }
  // The magnified view: from the zoom level 5780, or from the selection
  // (the view magnified by the window width over the selection width).
  // The magnification is held at 16384.
  void UpdateView(bool fromSelection);
  // Insert and Shift+Insert: nothing.
  int32_t AddSubWindow() { return 0; }

  int32_t m_lSelStartX = 0, m_lSelStartY = 0, m_lSelEndX = 0, m_lSelEndY = 0;
  uint8_t m_bSelection = 0;
  uint8_t m_bDragging = 0;
  int32_t m_lZoomRecord = 10000;
  HGDIOBJ m_hFramePen = nullptr;

 protected:
  // The window procedure of "SDKUpdateImg" (SDKPrevImgC::WndProc) hands
  // the messages here.
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The geometry the preview's change test compares.
struct SDKPreviewSnapshotC {
  int32_t window = 0, subWindow = 0, front = 0, back = 0;
  std::vector<RECT> frontAreas, backAreas;
  SDKRatC xres, yres;
  int32_t maxWidth = 0, maxLength = 0;
  RECT dialog = {};
  int32_t displayMode = 0;
  int32_t units = 0, snap = 0;
  bool operator==(const SDKPreviewSnapshotC& other) const;
};

class SDKPreviewC : public SDKCustCtrlC {
 public:
  // update: the update control (no rulers, the update image window).
  explicit SDKPreviewC(bool update = false);
  ~SDKPreviewC() override;
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  bool IsPreview() override { return !m_bUpdate; }
  virtual void EnterColorPick();
  virtual void LeaveColorPick(bool keep);

  // Sizes the image to the page's proportions (at creation, or while the
  // dialog follows the page) and places the image and the rulers.
  void FitToPage(bool creation);
  // The page extent in page pixels at the current resolutions: the
  // selected page size, or for the update control the largest scan area.
  void ReadPageExtent();
  SDKPreviewSnapshotC TakeSnapshot();

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK UpdateWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The key subclass of the control window.
  static LRESULT CALLBACK KeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Creation after the common steps (the object stored, the window text read).
  void Create(HWND hwnd, SDKDriverBaseC* dialogDriver);

  // Fields in order.
  HWND m_hHRuler = nullptr, m_hVRuler = nullptr;
  SDKPrevImgC* m_pImage = nullptr;
  SDKPreviewDataC m_Data;  // the image window's and the rulers' view of the host
  RECT m_rcControl = {}, m_rcClient = {}, m_rcImage = {}, m_rcVRuler = {}, m_rcHRuler = {};
  RECT m_rcDialog = {}, m_rcDialogAtCreation = {};
  int32_t m_bFitDialog = 0;
  int32_t m_bForceFit = 0;
  int32_t m_lRulerThickness = 24;
  WNDPROC m_pPrevProc = nullptr;
  SDKPreviewSnapshotC m_Snapshot;
  bool m_bUpdate;
  // The image exists: Update may fit and compare.
  bool m_bReady = false;

 protected:
  void PlaceChild(HWND child, const RECT& now, RECT& was);
};

// The state of the key subclasses: Shift, Ctrl and Alt held.
struct SDKPreviewKeysC {
  bool shift = false, control = false, alt = false;
};
SDKPreviewKeysC& SDKPreviewKeys();
