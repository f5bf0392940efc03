/*
 * Answers message boxes from a callback or a script and keeps a record of each box and sound asked
 * for. MessageBoxW converts its strings to UTF-8 and meets MessageBoxA in showBox, which takes the
 * answer from the presenter, then from the queue of scripted answers, then from the box's default
 * button. Scripted answers have to be queued before the box that should take them. The answers,
 * the transcript, the presenter and the sounds are shared by all threads under one lock.
 */
#include "win32/msgbox.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "win32/utf.h"

namespace {

// Guards the four globals below. It is not recursive, so a function holding it must not call
// another one here that locks it.
std::mutex g_boxLock;
std::deque<int> g_answers;
std::vector<win32::MessageBoxRecord> g_transcript;
win32::MessageBoxPresenter g_presenter;
std::vector<win32::SoundRecord> g_sounds;

bool contains(const std::vector<int>& list, int value) {
  for (int v : list)
    if (v == value) return true;
  return false;
}

}  // namespace

namespace win32 {

// Lists the button ids in the order that messageBoxDefault indexes them, so reordering a list
// changes which button is the default. An unknown type gets the single OK button, so the result is
// never empty.
std::vector<int> messageBoxButtons(UINT type) {
  std::vector<int> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: buttons = {IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    default: buttons = {IDOK}; break;
  }
  // Help comes last and can itself be the default: MB_OK with MB_HELP and MB_DEFBUTTON2 gives
  // IDHELP.
  if (type & MB_HELP) buttons.push_back(IDHELP);
  return buttons;
}

int messageBoxDefault(UINT type) {
  std::vector<int> buttons = messageBoxButtons(type);
  // The default-button bits hold a zero-based index once shifted. MB_YESNO with MB_DEFBUTTON2
  // (0x100) gives 1, so IDNO; with MB_DEFBUTTON3 it gives 2, past the end, so IDYES.
  size_t index = (type & MB_DEFMASK) >> 8;
  // A default past the last button falls back to the first, as the system does.
  return index < buttons.size() ? buttons[index] : buttons[0];
}

void queueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> guard(g_boxLock);
  g_answers.push_back(answer);
}

size_t pendingMessageBoxAnswers() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  return g_answers.size();
}

std::vector<MessageBoxRecord> messageBoxTranscript() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  return g_transcript;
}

namespace {

// A caption or text on one line: a line break as "\n" (and "\r"), a
// backslash as "\\", so that the line can be read back.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

}  // namespace

std::string messageBoxTranscriptText() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  std::string out;
  for (const MessageBoxRecord& r : g_transcript) {
    // Holds the longest tail: 8 hex digits, an 11-character number and the note come to 50
    // characters and the terminator. Caption and text have no such bound, so they are appended as
    // strings.
    char tail[64];
    std::snprintf(tail, sizeof tail, " | 0x%x | %d%s\n", r.type, r.answer,
                  r.badAnswer ? " (bad scripted answer)" : "");
    out += oneLine(r.caption) + " | " + oneLine(r.text) + tail;
  }
  return out;
}

// The presenter and the sound record stay as they are; sounds have their own reset.
void resetMessageBoxes() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  g_answers.clear();
  g_transcript.clear();
}

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> guard(g_boxLock);
  // After the swap the parameter holds the previous presenter, which the caller can put back
  // later.
  std::swap(g_presenter, presenter);
  return presenter;
}

std::vector<SoundRecord> soundRecord() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  return g_sounds;
}

void resetSoundRecord() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  g_sounds.clear();
}

}  // namespace win32

namespace {

int showBox(HWND owner, std::string text, std::string caption, UINT type) {
  win32::MessageBoxRecord record;
  record.owner = owner;
  record.text = std::move(text);
  record.caption = std::move(caption);
  record.type = type;
  record.answer = 0;
  win32::MessageBoxPresenter presenter;
  {
    // The presenter is copied under the lock but called without it, so it may queue answers or
    // read the transcript without deadlocking.
    std::lock_guard<std::mutex> guard(g_boxLock);
    presenter = g_presenter;
  }
  if (presenter) presenter(record);
  std::lock_guard<std::mutex> guard(g_boxLock);
  std::vector<int> buttons = win32::messageBoxButtons(type);
  // Zero means not answered yet. A scripted answer is used up only when the presenter gave none.
  if (record.answer == 0 && !g_answers.empty()) {
    record.answer = g_answers.front();
    g_answers.pop_front();
  }
  // An answer for a button the box lacks, such as IDYES on an OK box, is flagged and replaced by
  // the default. If it came from the queue it is already consumed and does not reach the next box.
  if (record.answer != 0 && !contains(buttons, record.answer)) {
    record.badAnswer = true;
    record.answer = 0;
  }
  if (record.answer == 0) record.answer = win32::messageBoxDefault(type);
  g_transcript.push_back(record);
  return record.answer;
}

}  // namespace

// A box without a caption shows "Error", as the system's boxes do.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return showBox(owner, text ? text : "", caption ? caption : "Error", type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return showBox(owner, win32::toUtf8(win32::wideView(text)),
                 caption ? win32::toUtf8(win32::wideView(caption)) : std::string("Error"), type);
}

BOOL MessageBeep(UINT type) {
  std::lock_guard<std::mutex> guard(g_boxLock);
  win32::SoundRecord sound;
  sound.beep = true;
  sound.type = type;
  g_sounds.push_back(sound);
  return TRUE;
}

// Records the request and reports success without playing anything. The number test has to come
// before the name is read as a string, because such a pointer holds an id and not an address:
// resource 101 becomes "#101".
BOOL PlaySoundA(LPCSTR name, HMODULE, DWORD flags) {
  std::lock_guard<std::mutex> guard(g_boxLock);
  win32::SoundRecord sound;
  // A resource named by number is recorded as "#<number>".
  if (name && IS_INTRESOURCE(name))
    sound.name = "#" + std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
  else if (name)
    sound.name = name;
  sound.flags = flags;
  g_sounds.push_back(sound);
  return TRUE;
}
