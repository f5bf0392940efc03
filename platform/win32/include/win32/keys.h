// Virtual-key codes and the scripted keyboard state.
//
// There is no keyboard: a test or the window system's test driver sets which
// keys are down. GetAsyncKeyState answers the down bit 0x8000 and the bit
// 0x0001 "pressed since the last query", which that query clears; GetKeyState
// answers the down bit 0x8000 (as a negative SHORT) and the toggle bit 0x0001.
#pragma once

#include "win32/types.h"

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

W32API SHORT GetAsyncKeyState(int key);
W32API SHORT GetKeyState(int key);

namespace win32 {

// Presses (down) or releases a key. Pressing sets "pressed since the last
// query" and flips the toggle; the left and right Shift, Control and Alt keys
// also move their common key.
W32API void setKeyDown(int key, bool down);
W32API bool isKeyDown(int key);
// Releases every key and clears every pressed and toggle bit.
W32API void resetKeys();

}  // namespace win32
