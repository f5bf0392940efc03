// Building names for pages, the two validation rules, parent directories
// and the creation of a name's directories.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "qorb/vyx.h"
#include "runtime.h"
#include "win32/file.h"

namespace filenamer {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a leading "<letters>://", or 0.
size_t schemeLength(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isLetter(s[i])) ++i;
  return i > 0 && s.compare(i, 3, "://") == 0 ? i + 3 : 0;
}

bool hasDrive(const std::string& s) { return s.size() >= 2 && isLetter(s[0]) && s[1] == ':'; }

// Where the root of a path ends.
size_t rootLength(const std::string& s) {
  if (size_t n = schemeLength(s)) return n;
  if (hasDrive(s)) return s.size() > 2 && isSeparator(s[2]) ? 3 : 2;
  return !s.empty() && isSeparator(s[0]) ? 1 : 0;
}

// The characters a component may not hold: the first character, and every
// other one.
bool badFirst(char c) { return std::strchr("\"*/:<>?\\|", c) != nullptr; }
bool badOther(char c) { return std::strchr("\"*:<>?|", c) != nullptr; }

// The four barcode markers, searched for in this order: their angle brackets
// become round ones while a name is validated, so that a marker never makes
// a name invalid, and come back afterwards.
const char* const kMarkers[] = {"<barcode>", "<BARCODE>", "<bc>", "<BC>"};

bool validWithMarkers(VYXNAMECTX ctx, std::string& name) {
  std::vector<std::pair<size_t, size_t>> marked;  // position, length
  for (const char* marker : kMarkers) {
    const size_t length = std::strlen(marker);
    for (size_t at = name.find(marker); at != std::string::npos && marked.size() < 4; at = name.find(marker, at + length)) {
      name[at] = '(';
      name[at + length - 1] = ')';
      marked.emplace_back(at, length);
    }
  }
  const bool valid = VyxNameValidateNameEx(ctx, name.c_str()) == 1;
  for (const auto& [at, length] : marked) {
    name[at] = '<';
    name[at + length - 1] = '>';
  }
  return valid;
}

// Drops the last character (a whole UTF-8 sequence) of a text.
void dropLast(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty()) text.pop_back();
}

// Steps 5 to 7 of a build: check and print the format, validate (markers
// protected) and shorten the first text argument until the name is valid.
int32_t printValid(VYXNAMECTX ctx, const std::string& format, NameArgs& args, std::string& name) {
  const int32_t r = checkFormat(format);
  if (r < 0) return r;
  const bool longOnly = longNames(ctx);
  for (;;) {
    name = printFormat(format, args);
    if (validWithMarkers(ctx, name)) return 0;
    if (longOnly || args.texts.empty() || args.texts[0].empty()) return VYX_ERR_NAMEINVALID;
    dropLast(args.texts[0]);
  }
}

// Step 4: prefix (or "."), a separator unless it ends in one, the pattern
// and the suffix.
int32_t formatText(VYXNAMECTX ctx, int32_t patternTag, int32_t suffixTag, std::string& format) {
  std::string prefix, pattern, suffix;
  int32_t r;
  if ((r = readText(ctx, NamePrefix, kTextSize, prefix)) < 0) return r;
  if ((r = readText(ctx, patternTag, kTextSize, pattern)) < 0) return r;
  if ((r = readText(ctx, suffixTag, kTextSize, suffix)) < 0) return r;
  if (prefix.empty()) prefix = ".";
  if (!isSeparator(prefix.back())) {
    if (prefix.size() + 1 >= static_cast<size_t>(kTextSize)) return VYX_ERR_NAMEPREFIX;
    prefix += '\\';
  }
  format = prefix + pattern + suffix;
  return 0;
}

// Extension of a name: from the last '.' after the last separator.
std::string extensionOf(const std::string& name) {
  const size_t separator = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
  return name.substr(dot);
}

// Decision: the table of the temporary suffix has 39 characters; a code
// whose remainder modulo 40 is 39 becomes '_'.
std::string tempSuffixFor(const std::string& extension) {
  static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$#-";
  std::string out;
  for (char c : extension) {
    const uint32_t code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    const uint32_t index = code % 40u;
    out += index < 39 ? kTable[index] : '_';
  }
  if (!out.empty()) out[0] = '.';
  return out;
}

int32_t makeName(VYXNAMECTX ctx, int32_t batch, const char* rootArg, int32_t page) {
  if (!ctx) return VYX_ERR_BADTAG;
  int32_t r;
  // 1. The page and its side.
  if (page == 0) {
    intptr_t value = 0;
    if ((r = readNumber(ctx, NamePage, value)) < 0) return r;
    page = static_cast<int32_t>(value);
  }
  const bool back = page < 0;
  const int32_t p = page == INT32_MIN ? INT32_MAX : (back ? -page : page);
  // 2. The root.
  std::string root = rootArg ? std::string(rootArg).substr(0, kNameMax) : textOrEmpty(ctx, NameFileRoot);
  // 3. The arguments, through the variable callback first.
  std::string list;
  if ((r = readText(ctx, back ? NameVariableBack : NameVariableFront, kListSize, list)) < 0) return r;
  intptr_t callback = 0, user = 0;
  if (readNumber(ctx, NameVarCallback, callback) >= 0 && callback) {
    readNumber(ctx, NameVarUser, user);
    std::vector<char> buffer(kSchemaSize, '\0');
    auto proc = reinterpret_cast<VyxNameVarProc>(callback);
    const int32_t before = static_cast<int32_t>(static_cast<uint32_t>(page) - 1u);
    if (proc(list.c_str(), buffer.data(), kSchemaSize, before, batch, 0, user)) {
      buffer[kSchemaSize - 1] = '\0';
      list = buffer.data();
    }
  }
  NameArgs args;
  if ((r = parseArguments(list, root, p, batch, args)) < 0) return r;
  // 4 to 7. The file name.
  const int32_t patternTag = back ? NamePatternBack : NamePatternFront;
  std::string format, name;
  if ((r = formatText(ctx, patternTag, NameSuffix, format)) < 0) return r;
  if ((r = printValid(ctx, format, args, name)) < 0) return r;
  if ((r = writeText(ctx, FileName, name)) < 0) return r;
  // 8. The temporary suffix.
  const std::string extension = extensionOf(name);
  std::string suffix;
  if ((r = readText(ctx, NameSuffix, kTextSize, suffix)) < 0) return r;
  if (extension != suffix && (r = writeText(ctx, NameTempSuffix, tempSuffixFor(extension))) < 0) return r;
  // 9. The temporary name.
  if ((r = formatText(ctx, patternTag, NameTempSuffix, format)) < 0) return r;
  std::string temp;
  if ((r = printValid(ctx, format, args, temp)) < 0) return r;
  if ((r = writeText(ctx, TempName, temp)) < 0) return r;
  // 10. The directory.
  std::string stored, parent;
  if ((r = readText(ctx, FileName, kTextSize, stored)) < 0) return r;
  if (!parentDirectory(stored, parent)) parent = ".";
  return writeText(ctx, DirName, parent);
}

// A root of a path: a single separator, a drive, or a drive and a separator.
bool isRoot(const std::string& path) {
  if (path.size() == 1 && isSeparator(path[0])) return true;
  if (hasDrive(path)) return path.size() == 2 || (path.size() == 3 && isSeparator(path[2]));
  return false;
}

bool isDirectory(const Runtime* rt, const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  VyxFindRecord record{};
  if (rt->findFirst(path.c_str(), VYX_ATTR_DIRECTORY, &record) != 0) return false;
  rt->findEnd(&record);
  return (record.attributes & VYX_ATTR_DIRECTORY) != 0;
}

}  // namespace

bool parentDirectory(const std::string& path, std::string& parent) {
  const size_t root = rootLength(path);
  for (size_t i = path.size(); i-- > 1;) {
    const char c = path[i];
    if (c == ':') return false;
    if (!isSeparator(c) || i == 1) continue;
    if (path[i - 1] == ':' || i < root)
      parent = path.substr(0, i + 1);
    else
      parent = path.substr(0, i);
    return true;
  }
  return false;
}

bool validName(const std::string& name, bool longNames, bool extended) {
  size_t i = 0;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
    if (!extended) return true;
    i = 2;
  } else if (size_t n = schemeLength(name)) {
    i = n;
  } else if (hasDrive(name)) {
    i = 2;
  }
  if (i < name.size() && isSeparator(name[i])) ++i;  // one leading separator
  while (i < name.size()) {
    // "./" and "../" (or with a backslash) when more text follows.
    if (name[i] == '.') {
      const size_t dots = name.compare(i, 2, "..") == 0 ? 2 : 1;
      if (i + dots < name.size() && isSeparator(name[i + dots]) && i + dots + 1 < name.size()) {
        i += dots + 1;
        continue;
      }
      return false;
    }
    if (badFirst(name[i])) return false;
    size_t before = 0, after = 0;
    bool dot = false;
    for (; i < name.size() && !isSeparator(name[i]); ++i) {
      const char c = name[i];
      if (badOther(c)) return false;
      if (c == '.') {
        if (dot && !longNames) return false;
        dot = true;
      } else if (dot) {
        ++after;
      } else {
        ++before;
      }
    }
    if (!longNames && (before > 8 || after > 3)) return false;
    if (i < name.size()) ++i;  // the separator
  }
  return true;
}

}  // namespace filenamer

using namespace filenamer;

VYX_EXPORT int32_t VyxNameMakeNameEx(VYXNAMECTX ctx, int32_t batch, const char* root, int32_t page) {
  return makeName(ctx, batch, root, page);
}

VYX_EXPORT int32_t VyxNameMakeName(VYXNAMECTX ctx, int32_t batch, const char* root, int32_t page) {
  return makeName(ctx, batch, root, page);
}

VYX_EXPORT int32_t VyxNameFile(VYXNAMECTX ctx, int32_t page) { return makeName(ctx, 0, nullptr, page); }

VYX_EXPORT int32_t VyxNameFileEx(VYXNAMECTX ctx, int32_t page) { return makeName(ctx, 0, nullptr, page); }

VYX_EXPORT uint8_t VyxNameValidateName(const char* name) { return validName(name ? name : "", false, false) ? 1 : 0; }

VYX_EXPORT int32_t VyxNameValidateNameEx(VYXNAMECTX ctx, const char* name) {
  return validName(name ? name : "", longNames(ctx), true) ? 1 : 0;
}

// Decision: a relative directory whose absolute form cannot be made is
// created as it is given.
VYX_EXPORT int32_t VyxNameMakeDir(VYXNAMECTX ctx) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  std::string target;
  int32_t r = readText(ctx, DirName, kTextSize, target);
  if (r < 0) return r;
  if (target.empty()) return VYX_ERR_NAMEMKDIR;
  if (target.find("://") == std::string::npos && target.compare(0, 2, "\\\\") != 0) {
    char full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameA(target.c_str(), sizeof full, full, nullptr);
    if (n > 0 && n < sizeof full) target = full;
  }
  if (isDirectory(rt, target)) return 0;
  int previous = -1;
  for (;;) {
    std::string path = target;
    int levels = 0;
    while (rt->createDirectory(path.c_str(), 0) != 0) {
      std::string parent;
      if (isRoot(path) || !parentDirectory(path, parent)) return VYX_ERR_NAMEMKDIR;
      path = parent;
      ++levels;
    }
    if (levels == 0) return 0;
    if (levels == previous) return VYX_ERR_NAMEMKDIR;
    previous = levels;
  }
}
