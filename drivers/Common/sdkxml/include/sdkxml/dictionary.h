// The binding of the keyword dictionary (keydict), the error texts of the
// system, and the driver's heap strings and path joining.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "win32/types.h"

// The keyword dictionary, bound once per process: the library and its five
// lookups "DictionaryGetVersion", "DictionaryGetValue",
// "DictionaryGetValueW", "DictionaryGetKey" and "DictionaryGetKeyW", shared
// by every CDictionaryInit of the module. The reference count is the number
// of living CDictionary objects; the binding lives until the last of them is
// destroyed. One lock guards the count and the binding, so that driver
// objects may be built and destroyed on two threads at once; the lookups
// take no lock (the binding only changes while no lookup can run: before
// the first driver object's lookups and after the last one's).
class CDictionaryInit {
 public:
  virtual ~CDictionaryInit();

  // Loads the library and binds its functions; true when it is loaded (at
  // once when it is loaded already). A library without one of the four
  // lookups is freed again and counts as missing; the version may be
  // missing.
  static bool Load(const char* path);
  // While the reference count is above 0: 0. Else the library is freed
  // (FreeLibrary's result is answered), the binding forgotten.
  static int32_t Unload();

 protected:
  CDictionaryInit() = default;
};

class CDictionary : public CDictionaryInit {
 public:
  CDictionary();
  ~CDictionary() override = default;

  static bool IsLoaded();
  // The keyword's number, or -1 (not a keyword, or the library not bound).
  static int32_t GetKey(const char* text);
  // The keyword with that number, or null.
  static const char* GetValue(int32_t index);
  // The library's version text, or "unknown" without the version function.
  static const char* GetVersion();
};

// The path the drivers load the dictionary from: the Windows folder joined
// with "vyxhome\varnu\keydict.dll". Answers its length, or -1 when it does
// not fit.
int32_t DictionaryLibraryPath(char* buffer, int32_t capacity);

// Receives an error code with the system's message text for it (the empty
// text when the system has none).
using ErrorTextCallback = std::function<void(uint32_t code, const char* text)>;
void FormatWin32Error(uint32_t code, const ErrorTextCallback& callback);
void FormatLastError(const ErrorTextCallback& callback);

namespace cch {

// A heap text buffer of a capacity; the buffer, made on first use, has
// capacity + 4 bytes, all zero but the two guard bytes 0xFC at offsets
// capacity + 2 and capacity + 3.
class raii_base {
 public:
  explicit raii_base(int32_t capacity) : m_nCapacity(capacity) {}
  virtual ~raii_base();
  raii_base(const raii_base&) = delete;
  raii_base& operator=(const raii_base&) = delete;

  // The buffer, made when needed; null for capacity 0 or no memory.
  char* get();
  char* c_str() { return get(); }
  // Keeps the new capacity; an existing buffer is made anew, zero-filled.
  void resize(int32_t capacity);
  // A text: resize to its length + 1 and copy it in. Null: the buffer is
  // freed and the capacity becomes 0. Answers get().
  char* assign(const char* text);
  int32_t capacity() const { return m_nCapacity; }

 private:
  void release();
  int32_t m_nCapacity;
  char* m_pBuffer = nullptr;
};

class managed_string : public raii_base {
 public:
  // A capacity of -1 asks for 260.
  explicit managed_string(int32_t capacity = -1) : raii_base(capacity == -1 ? 260 : capacity) {}
  ~managed_string() override = default;
};

// A growable array of wide characters for path work.
class char_buffer {
 public:
  explicit char_buffer(size_t size) : m_Units(size, 0) {}
  char16_t* data() { return m_Units.data(); }
  size_t size() const { return m_Units.size(); }
  void grow(size_t size) {
    if (size > m_Units.size()) m_Units.resize(size, 0);
  }

 private:
  std::vector<char16_t> m_Units;
};

// The text's bytes widened one by one into a buffer of the capacity (at
// most capacity characters, the NUL included when it fits).
char_buffer path_buffer_from_text(const char* text, int32_t capacity);
// The text's bytes widened into a buffer of its length + 1 with the NUL.
char_buffer path_buffer_from_string(const char* text);

// Appends a name to a path as one component (one backslash between,
// "." and ".." resolved); answers the path's length, or -1 with the path
// unchanged when the result does not fit the capacity or an argument is
// null. Characters outside one byte do not survive: paths are 8-bit text.
int32_t path_append(char* destination, int32_t capacity, const char* name);
// The path helpers' status word, one for the module: every join stores its
// result there (0, 0x80070057 or 0x8007007A). Stores any value other than
// -1 and answers the stored word.
uint32_t path_status(int32_t value = -1);
// Appends a backslash to the path in place when it ends without one (a
// wide copy through PathCchAddBackslash): its new length, or -1 for a null
// buffer or a join that failed (the result code in path_status).
int32_t path_add_backslash(char* path, int32_t capacity);

inline const char* strrchr(const char* text, int character) { return __builtin_strrchr(text, character); }
inline const char* strstr(const char* text, const char* part) { return __builtin_strstr(text, part); }

}  // namespace cch
