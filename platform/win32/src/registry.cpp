// The registry: two hives kept in text files under the special-folder root.
//
// File format (UTF-8, one item a line):
//   "VYX REGISTRY 1"
//   [Software\Maker\Product]          a key, its path from the hive
//   "Name"=<type>:<hex bytes>         a value of the key above ("" = default)
// Names are written with %XX escapes for control characters, '%', '"', '['
// and ']', and '=' so that any name survives the trip.
#include "win32/registry.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "fsutil.h"
#include "handles.h"
#include "textcase.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/utf.h"
#include "narrow.h"

namespace win32 {
namespace {

struct Value {
  std::string name;  // UTF-8
  DWORD type;
  std::string data;  // as stored: texts in UTF-16LE
};

// A key with its subtree. The map is searched by fold(name), while name keeps the spelling first
// used, which is what gets written and enumerated. refresh() may rebuild the tree, so a Key* is
// good just while the lock is held and no further refresh runs.
struct Key {
  std::string name;
  std::map<std::string, Key> subkeys;  // by upper-cased name: Windows order
  std::vector<Value> values;           // in the order first set
};

// One hive in memory, with the stamp, size and inode its file had when last read or written. A
// size of -1 means no file was read; it equals no real size, so a file that appears later is
// loaded. Keys have no times of their own, so enumKey() reports written for them.
struct Hive {
  const char* fileName;
  Key root;
  bool loaded = false;
  struct timespec stamp = {};
  off_t size = -1;
  ino_t inode = 0;
  FILETIME written = {};
};

// Guards both hives. It is not recursive, so the functions that take it must not call one another.
// It is never deleted and still works while static objects are destroyed.
std::mutex& registryLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

Hive& hiveOf(int index) {
  static Hive* hives = new Hive[2]{{"HKEY_CURRENT_USER.reg", {}}, {"HKEY_LOCAL_MACHINE.reg", {}}};
  return hives[index];
}

// The form in which names are compared: "Software" becomes "SOFTWARE". Map keys and lookups must
// both pass through it.
std::string fold(std::string_view name) { return toUtf8(upperCase(toUtf16(name))); }

// The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and count as
// control characters.
bool isSpecial(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '%' || c == '"' || c == '[' || c == ']' || c == '=' ||
         c == 0x7F;
}

// '=' becomes %3D and '%' becomes %25. With quotes, brackets and line breaks escaped too,
// refresh() can find the ends of names and lines by plain search.
std::string escape(std::string_view s) {
  std::string out;
  char hex[4];
  for (char c : s) {
    if (isSpecial(c)) {
      snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes escape() in one pass: "%3D" gives 3 * 16 + 13 = 61, '='. A '%' without two hex digits
// after it is kept, and decoded text is not decoded again, so "%2541" gives "%41".
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> splitPath(std::string_view path) { return splitNames(path, '\\'); }

std::string hivePath(const Hive& h) { return folderRoot() + "/registry/" + h.fileName; }

// Writes a key before its subkeys; path is already escaped. A key without values still gets its
// line, or it would be gone after the next load. A value Size of type 4 with bytes 01 00 00 00
// becomes "Size"=4:01000000.
void writeKey(std::string& out, const Key& key, const std::string& path) {
  if (!path.empty()) {
    out += "[" + path + "]\n";
    for (const auto& v : key.values) {
      char head[32];
      snprintf(head, sizeof head, "=%u:", v.type);
      out += "\"" + escape(v.name) + "\"" + head;
      for (unsigned char b : v.data) {
        static const char digits[] = "0123456789abcdef";
        out += digits[b >> 4];
        out += digits[b & 15];
      }
      out += "\n";
    }
  }
  for (const auto& [folded, sub] : key.subkeys)
    writeKey(out, sub, path.empty() ? escape(sub.name) : path + "\\" + escape(sub.name));
}

// Notes the file's state after a load or save, so that refresh() does not take this process's own
// write for a change from outside.
void remember(Hive& h, const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) == 0) {
    h.stamp = st.st_mtim;
    h.size = st.st_size;
    h.inode = st.st_ino;
    h.written = fileTimeFromUnix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  } else {
    h.size = -1;
  }
}

// Reads the hive's file again when it changed since the last read.
void refresh(Hive& h) {
  // The file is checked on each call, which is how changes by other processes are seen. The inode
  // counts too, since a replaced file can have the same size and time.
  std::string file = hivePath(h);
  struct stat st;
  bool present = stat(file.c_str(), &st) == 0;
  if (h.loaded && present && h.size == st.st_size && h.inode == st.st_ino &&
      h.stamp.tv_sec == st.st_mtim.tv_sec && h.stamp.tv_nsec == st.st_mtim.tv_nsec)
    return;
  if (h.loaded && !present && h.size < 0) return;
  h.root = Key();
  h.loaded = true;
  std::string text;
  if (!present || !readWholeFile(file, text)) {
    // A file that exists but cannot be read leaves the hive empty and is tried again next time, as
    // -1 matches no size.
    h.size = -1;
    return;
  }
  Key* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = &h.root;
      // The path is split before its parts are unescaped. Missing parents are made on the way, so
      // the order of key lines does not matter, and a key that appears twice is merged.
      for (const auto& part : splitPath(line.substr(1, line.size() - 2))) {
        std::string name = unescape(part);
        Key& sub = current->subkeys[fold(name)];
        if (sub.name.empty()) sub.name = name;
        current = &sub;
      }
    } else if (current && !line.empty() && line[0] == '"') {
      // A quote inside a name is written as %22, so the next quote ends the name.
      size_t close = line.find('"', 1);
      if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=') continue;
      size_t colon = line.find(':', close);
      if (colon == std::string_view::npos) continue;
      Value v;
      v.name = unescape(line.substr(1, close - 1));
      // In "Size"=4:01 close is 5 and colon is 8, so the type starts at 7 and is 8 - 5 - 2 = 1
      // digit long.
      v.type = static_cast<DWORD>(strtoul(std::string(line.substr(close + 2, colon - close - 2)).c_str(), nullptr, 10));
      // The data: pairs of hex digits. A value whose data is not (a line cut
      // inside its digits, a damaged character) is left out, never taken
      // with bytes made up.
      std::string_view hex = line.substr(colon + 1);
      if (!hex.empty() && hex.back() == '\r') hex.remove_suffix(1);
      bool whole = hex.size() % 2 == 0;
      for (size_t i = 0; whole && i + 1 < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
        whole = high >= 0 && low >= 0;
        v.data += static_cast<char>(high * 16 + low);
      }
      if (whole) current->values.push_back(std::move(v));
    }
  }
  remember(h, file);
}

// Writes the whole hive, not just the changed key, so it has to follow a refresh() under the same
// lock; otherwise it could overwrite what another process saved.
LONG save(Hive& h) {
  std::string out = "VYX REGISTRY 1\n";
  writeKey(out, h.root, "");
  std::string file = hivePath(h);
  makeFolders(file.substr(0, file.rfind('/')));
  if (!writeFileAtomically(file, out)) return static_cast<LONG>(GetLastError());
  remember(h, file);
  return ERROR_SUCCESS;
}

// What a key handle stands for: a hive and a path, not a Key pointer, because refresh() may
// replace the tree between two calls.
class KeyObject : public KernelObject {
 public:
  const char* kind() const override { return "registry key"; }
  int hive = 0;
  std::vector<std::string> path;
};

// Where a handle points: its hive and key path.
bool locate(HKEY key, int& hive, std::vector<std::string>& path) {
  // The predefined roots are plain numbers with no KeyObject behind them, so they are tested
  // before the handle table is asked.
  auto v = reinterpret_cast<uintptr_t>(key);
  if (v == 0x80000001u) {
    hive = 0;
    path.clear();
    return true;
  }
  if (v == 0x80000002u) {
    hive = 1;
    path.clear();
    return true;
  }
  auto k = findHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!k) return false;
  hive = k->hive;
  path = k->path;
  return true;
}

Key* find(Key& root, const std::vector<std::string>& path) {
  Key* k = &root;
  for (const auto& part : path) {
    auto it = k->subkeys.find(fold(part));
    if (it == k->subkeys.end()) return nullptr;
    k = &it->second;
  }
  return k;
}

// Resolves a handle to its key under the lock; answers an error code.
LONG keyOf(HKEY handle, Hive*& hive, Key*& key, std::vector<std::string>* path = nullptr) {
  // The caller holds registryLock(). The pointers given back live until the hive's tree is next
  // rebuilt. A valid handle whose key has gone, deleted here or by another process, gives
  // ERROR_KEY_DELETED.
  int index;
  std::vector<std::string> p;
  if (!locate(handle, index, p)) return ERROR_INVALID_HANDLE;
  hive = &hiveOf(index);
  refresh(*hive);
  key = find(hive->root, p);
  if (!key) return ERROR_KEY_DELETED;
  if (path) *path = std::move(p);
  return ERROR_SUCCESS;
}

HKEY newHandle(int hive, std::vector<std::string> path) {
  auto k = std::make_shared<KeyObject>();
  k->hive = hive;
  k->path = std::move(path);
  return reinterpret_cast<HKEY>(addHandle(k));
}

int hiveIndex(Hive* h) { return h == &hiveOf(0) ? 0 : 1; }

// Serves both create and open. The walk starts at the parent and follows subKey part by part:
// create adds missing parts, so one call can make several levels, and open stops at the first
// missing one. The hive is saved just when a part was added.
LONG openOrCreate(HKEY parent, const char* subKey, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (create && !subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  std::vector<std::string> path;
  if (LONG err = keyOf(parent, hive, key, &path)) return err;
  bool created = false;
  for (const auto& part : splitPath(subKey ? subKey : "")) {
    auto it = key->subkeys.find(fold(part));
    if (it == key->subkeys.end()) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      Key& sub = key->subkeys[fold(part)];
      sub.name = part;
      key = &sub;
      created = true;
    } else {
      key = &it->second;
    }
    // The stored spelling, not the caller's, goes into the handle's path.
    path.push_back(key->name);
  }
  // Saving comes before the handle is made, so a failed save answers its error with result still
  // null.
  if (created)
    if (LONG err = save(*hive)) return err;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = newHandle(hiveIndex(hive), std::move(path));
  return ERROR_SUCCESS;
}

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Stored UTF-16LE text as the narrow functions answer it (UTF-8).
std::string narrowData(const Value& v) {
  if (!isText(v.type)) return v.data;
  std::u16string wide;
  // Bytes are joined low byte first, as wideData() splits them: 41 00 gives U+0041. An odd last
  // byte is dropped.
  for (size_t i = 0; i + 1 < v.data.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(v.data[i]) | (static_cast<unsigned char>(v.data[i + 1]) << 8));
  return toUtf8(wide);
}

// The reverse of narrowData(), for the narrow set function. Texts are stored as UTF-16LE, so "A"
// is kept as 41 00 and both query forms can read it; other types go in byte for byte.
std::string wideData(DWORD type, const BYTE* data, DWORD size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!isText(type)) return bytes;
  std::string out;
  for (char16_t c : toUtf16(bytes)) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// With data null just the size is reported; with too small a buffer the needed size is set and
// nothing is copied. Sizes are in bytes, for wide text too, and type is set even when the buffer
// is too small.
LONG giveData(const std::string& bytes, DWORD valueType, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = valueType;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  memcpy(data, bytes.data(), bytes.size());
  *size = needed;
  return ERROR_SUCCESS;
}

Value* findValue(Key& key, std::string_view name) {
  for (auto& v : key.values)
    if (fold(v.name) == fold(name)) return &v;
  return nullptr;
}

// A null name means the value with the empty name. Conversion comes before measuring, so a narrow
// caller is told the size of the UTF-8 text, not of the stored bytes.
LONG query(HKEY handle, const char* name, bool wide, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  if (LONG err = keyOf(handle, hive, key)) return err;
  Value* v = findValue(*key, name ? name : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  return giveData(wide ? v->data : narrowData(*v), v->type, type, data, size);
}

// bytes must already be in stored form. An existing value keeps its place in the order and its
// first spelling; just its type and data change.
LONG setValue(HKEY handle, const char* name, DWORD type, std::string bytes) {
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  if (LONG err = keyOf(handle, hive, key)) return err;
  std::string n = name ? name : "";
  if (Value* v = findValue(*key, n)) {
    v->type = type;
    v->data = std::move(bytes);
  } else {
    key->values.push_back({n, type, std::move(bytes)});
  }
  return save(*hive);
}

LONG deleteValue(HKEY handle, const char* name) {
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  if (LONG err = keyOf(handle, hive, key)) return err;
  std::string f = fold(name ? name : "");
  for (auto it = key->values.begin(); it != key->values.end(); ++it) {
    if (fold(it->name) != f) continue;
    key->values.erase(it);
    return save(*hive);
  }
  return ERROR_FILE_NOT_FOUND;
}

// Deletes a single key with its values, never a tree: a key that still has subkeys is refused. If
// subKey adds no parts to the path, the handle's own key is the target.
LONG deleteKey(HKEY handle, const char* subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  std::vector<std::string> path;
  if (LONG err = keyOf(handle, hive, key, &path)) return err;
  for (const auto& part : splitPath(subKey)) path.push_back(part);
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
  // A key is removed through its parent's map, so the last part is split off and the parent looked
  // up.
  std::string last = path.back();
  path.pop_back();
  Key* parent = find(hive->root, path);
  if (!parent) return ERROR_FILE_NOT_FOUND;
  auto it = parent->subkeys.find(fold(last));
  if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
  if (!it->second.subkeys.empty()) return ERROR_ACCESS_DENIED;
  parent->subkeys.erase(it);
  return save(*hive);
}

// size counts characters, with the closing zero on the way in and without it on the way out: "Run"
// needs at least 4 and comes back as 3. When the buffer is too short, size is left as it was.
template <class C>
LONG giveName(const std::string& name, C* buffer, LPDWORD size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  std::basic_string<C> text;
  if constexpr (sizeof(C) == 1) text = name;
  else text = toUtf16(name);
  if (*size < text.size() + 1) return ERROR_MORE_DATA;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  *size = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

// index counts in the folded order of the map, so adding or deleting a subkey between calls can
// shift the others.
template <class C>
LONG enumKey(HKEY handle, DWORD index, C* name, LPDWORD nameSize, C* keyClass, LPDWORD classSize,
             PFILETIME lastWrite) {
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  if (LONG err = keyOf(handle, hive, key)) return err;
  if (index >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = key->subkeys.begin();
  std::advance(it, index);
  if (LONG err = giveName(it->second.name, name, nameSize)) return err;
  if (keyClass && classSize && *classSize > 0) keyClass[0] = 0;
  if (classSize) *classSize = 0;
  if (lastWrite) *lastWrite = hive->written;
  return ERROR_SUCCESS;
}

// Values come in the order first set. The name is given before the data, so a short data buffer
// still gets the name filled in. C selects the form of both.
template <class C>
LONG enumValue(HKEY handle, DWORD index, C* name, LPDWORD nameSize, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  std::lock_guard<std::mutex> guard(registryLock());
  Hive* hive;
  Key* key;
  if (LONG err = keyOf(handle, hive, key)) return err;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = key->values[index];
  if (LONG err = giveName(v.name, name, nameSize)) return err;
  return giveData(sizeof(C) == 1 ? narrowData(v) : v.data, v.type, type, data, dataSize);
}

}  // namespace
}  // namespace win32

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  return win32::openOrCreate(key, subKey, true, result, disposition);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  // s.c_str() is never null, so a null subKey is passed on as null for openOrCreate() to refuse.
  std::string s = win32::narrow(subKey);
  return win32::openOrCreate(key, subKey ? s.c_str() : nullptr, true, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  return win32::openOrCreate(key, subKey, false, result, nullptr);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  std::string s = win32::narrow(subKey);
  return win32::openOrCreate(key, subKey ? s.c_str() : nullptr, false, result, nullptr);
}

// Closing a predefined root succeeds and does nothing. The lookup comes first so that a handle of
// another kind is not removed here.
LONG RegCloseKey(HKEY key) {
  auto v = reinterpret_cast<uintptr_t>(key);
  if (v == 0x80000001u || v == 0x80000002u) return ERROR_SUCCESS;
  if (!win32::findHandleAs<win32::KeyObject>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  win32::removeHandle(reinterpret_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return win32::query(key, name, false, type, data, size);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return win32::query(key, win32::narrow(name).c_str(), true, type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return win32::setValue(key, name, type, win32::wideData(type, data, data ? size : 0));
}

// A wide caller's texts are already in stored form, so the bytes go in unchanged. Null data with
// size 0 stores an empty value.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  return win32::setValue(key, win32::narrow(name).c_str(), type, bytes);
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) { return win32::deleteValue(key, name); }
LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return win32::deleteValue(key, win32::narrow(name).c_str()); }
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return win32::deleteKey(key, subKey); }

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  std::string s = win32::narrow(subKey);
  return win32::deleteKey(key, subKey ? s.c_str() : nullptr);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass, LPDWORD classSize,
                   PFILETIME lastWrite) {
  return win32::enumKey(key, index, name, nameSize, keyClass, classSize, lastWrite);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                   LPDWORD classSize, PFILETIME lastWrite) {
  return win32::enumKey(key, index, name, nameSize, keyClass, classSize, lastWrite);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
  return win32::enumValue(key, index, name, nameSize, type, data, dataSize);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
  return win32::enumValue(key, index, name, nameSize, type, data, dataSize);
}
