/*
 * Tracks which virtual keys are down, newly pressed or toggled, in a table of 256 entries behind
 * one mutex, and answers the Win32 key queries from it. Changes enter through setKeyDown, which
 * also updates the side-neutral Shift, Control or Alt entry. GetAsyncKeyState uses up the pressed
 * mark it reports, while GetKeyState only reads.
 */
#include "win32/keys.h"

#include <mutex>

namespace {

std::mutex g_lock;
struct KeyState {
  bool down = false;
  bool pressed = false;  // pressed since the last GetAsyncKeyState
  bool toggled = false;
};
KeyState g_keys[256];

int commonKey(int key) {
  switch (key) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return 0;
  }
}

void press(int key, bool down) {
  KeyState& k = g_keys[key];
  // Only the change from up to down counts, so a repeated down does not flip the toggle back.
  if (down && !k.down) {
    k.pressed = true;
    k.toggled = !k.toggled;
  }
  k.down = down;
}

}  // namespace

namespace win32 {

void setKeyDown(int key, bool down) {
  if (key < 0 || key > 255) return;
  std::lock_guard<std::mutex> guard(g_lock);
  press(key, down);
  if (int common = commonKey(key)) {
    int left = common == VK_SHIFT ? VK_LSHIFT : common == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    // The right key's code follows the left one's: releasing VK_LSHIFT while VK_RSHIFT is held
    // keeps VK_SHIFT down.
    press(common, g_keys[left].down || g_keys[left + 1].down);
  }
}

bool isKeyDown(int key) {
  if (key < 0 || key > 255) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  return g_keys[key].down;
}

void resetKeys() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (KeyState& k : g_keys) k = KeyState();
}

}  // namespace win32

SHORT GetAsyncKeyState(int key) {
  if (key < 0 || key > 255) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  KeyState& k = g_keys[key];
  int value = (k.down ? 0x8000 : 0) | (k.pressed ? 0x0001 : 0);
  k.pressed = false;
  return static_cast<SHORT>(value);
}

SHORT GetKeyState(int key) {
  if (key < 0 || key > 255) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  const KeyState& k = g_keys[key];
  return static_cast<SHORT>((k.down ? 0x8000 : 0) | (k.toggled ? 0x0001 : 0));
}
