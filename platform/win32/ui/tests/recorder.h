// A window class whose procedure writes every message it gets to a log, for
// tests of message orders.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "win32/ui/controls.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"

namespace uitest {

std::string messageName(UINT msg);

struct Recorder {
  std::vector<std::string> log;
  std::map<HWND, std::string> names;
  // Messages kept out of the log (painting and text queries by default).
  std::set<UINT> ignored;
  // Answers of the recorded procedure for some messages (others go to DefWindowProc).
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> answer;
  bool on = true;

  Recorder();
  void note(HWND h, UINT msg, const std::string& detail = "");
  std::string nameOf(HWND h) const;
  void clear() { log.clear(); }
};

Recorder& recorder();
// The class "Recorded" (once per process): a window named by its creation text.
void registerRecordedClass();

// Dispatches every message waiting in this thread's queue.
void pump();
// A pixel of a window's client area as painted now (0x00RRGGBB); all ones
// outside the window.
uint32_t pixel(HWND h, int x, int y);
LRESULT recordedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace uitest
