// Message boxes and sounds, available to code with or without windows.
//
// Nobody sits in front of these boxes: each box is answered from a scripted
// answer queue (or, when the queue is empty, by its default button) and
// written to a transcript that tests and scripts read. The window system
// installs a presenter so that a box shows as a window while it is open; code
// without windows gets the same answers and the same transcript.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win32/types.h"

// Window handles are 32-bit ids kept in a pointer type, as on the original
// platform where 32-bit fields hold them.
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// PlaySound flags.
#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_MEMORY 0x0004u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_PURGE 0x0040u
#define SND_APPLICATION 0x0080u
#define SND_NOWAIT 0x00002000u
#define SND_ALIAS 0x00010000u
#define SND_FILENAME 0x00020000u
#define SND_RESOURCE 0x00040004u

W32API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
W32API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#define MessageBox MessageBoxA
W32API BOOL MessageBeep(UINT type);
W32API BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
#define PlaySound PlaySoundA

namespace win32 {

// One box as it was asked and answered.
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  UINT type = 0;
  int answer = 0;
  // The queued answer was not one of the box's buttons: the box answered its
  // default button instead, and the script is wrong.
  bool badAnswer = false;
};

// The buttons of a box type in their order (IDOK, IDCANCEL ...); MB_HELP adds IDHELP.
W32API std::vector<int> messageBoxButtons(UINT type);
// The answer of the default button of a box type (MB_DEFBUTTONn).
W32API int messageBoxDefault(UINT type);

// Queues the answer of a coming box; boxes take answers in order.
W32API void queueMessageBoxAnswer(int answer);
W32API size_t pendingMessageBoxAnswers();
W32API std::vector<MessageBoxRecord> messageBoxTranscript();
// The transcript as text, one box a line: caption | text | type in hex |
// answer; a line break of a caption or text is written "\n" ("\r" a
// carriage return, "\\" a backslash).
W32API std::string messageBoxTranscriptText();
// Empties the transcript and the answer queue.
W32API void resetMessageBoxes();

// The window system shows an open box as a window: it is called with the
// record before the answer is taken and may change the answer (a test that
// clicks a button of the box). Null removes it. Returns the presenter it
// replaces (the window system installs one when it loads), which a caller
// that sets its own for a while puts back: ScopedMessageBoxPresenter does.
using MessageBoxPresenter = std::function<void(MessageBoxRecord&)>;
W32API MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter);

// A presenter for the life of the object; the one it replaced comes back
// at its end, also when a test leaves early.
class ScopedMessageBoxPresenter {
 public:
  explicit ScopedMessageBoxPresenter(MessageBoxPresenter presenter)
      : previous_(setMessageBoxPresenter(std::move(presenter))) {}
  ~ScopedMessageBoxPresenter() { setMessageBoxPresenter(std::move(previous_)); }
  ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
  ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

 private:
  MessageBoxPresenter previous_;
};

// The record of sounds: MessageBeep and PlaySound calls, in order.
struct SoundRecord {
  bool beep = false;   // MessageBeep (type) or PlaySound (name, flags)
  UINT type = 0;
  std::string name;
  DWORD flags = 0;
};
W32API std::vector<SoundRecord> soundRecord();
W32API void resetSoundRecord();

}  // namespace win32
