// QorbPresetManager: preset files (the INI section "Preset") kept in memory
// as ordered keys with values, addressed by handles.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objects.h"
#include "win32/errors.h"
#include "win32/profile.h"

namespace {

const char kSection[] = "Preset";
const char kPresetDriver[] = "Preset Driver";
const char kEmpty[] = "";

// One open preset: its keys in file order (then the keys merged in), their
// values (keys are case-sensitive here), and the path it was opened from.
class QorbPresetFile {
 public:
  virtual ~QorbPresetFile() = default;
  std::list<std::string> order;
  std::map<std::string, std::string> values;
  std::string path;
};

class QorbPresetManager final : public QorbPresetManagerInterface {
 public:
  QorbPresetManager() : next_(static_cast<uint32_t>(::time(nullptr)) & ~0xFFu) {}

  const char* GetVersion() override { return "1.0.12001.24001"; }

  uint32_t Open(const std::string& path) override {
    auto file = std::make_shared<QorbPresetFile>();
    file->path = path;
    // The section is read whole: a buffer that was filled is enlarged and
    // the section read again.
    std::vector<char> buffer(8192);
    DWORD got;
    for (;;) {
      std::fill(buffer.begin(), buffer.end(), '\0');
      got = GetPrivateProfileSectionA(kSection, buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
      if (got != buffer.size() - 2) break;
      buffer.resize(buffer.size() + 4096);
    }
    if (got == 0) return 0;
    for (const char* line = buffer.data(); *line; line += strlen(line) + 1) {
      const char* eq = strchr(line, '=');
      if (!eq) continue;
      std::string key(line, eq);
      file->order.push_back(key);
      file->values[key] = eq + 1;
    }
    uint32_t handle = next_;
    next_ += 16;
    if (next_ == 0) next_ = 16;  // 0 means "no file"
    files_[handle] = std::move(file);
    return handle;
  }

  int Close(uint32_t handle) override {
    files_.erase(handle);
    return 0;
  }

  bool SaveAs(uint32_t handle, const std::string& path) override { return write(handle, &path); }
  bool Save(uint32_t handle) override { return write(handle, nullptr); }

  const char* GetValue(uint32_t handle, const std::string& key) override {
    QorbPresetFile* file = find(handle);
    if (!file) return kEmpty;
    auto it = file->values.find(key);
    return it == file->values.end() ? kEmpty : it->second.c_str();
  }

  void SetDefault(uint32_t handle) override { default_ = handle; }

  bool SyncWithDefault(uint32_t handle) override { return Merge(default_, handle); }

  std::map<std::string, std::string> Compare(uint32_t first, uint32_t second) override {
    std::map<std::string, std::string> result;
    QorbPresetFile* a = find(first);
    QorbPresetFile* b = find(second);
    if (!a || !b) return result;
    for (const std::string& key : a->order) {
      if (key == kPresetDriver) continue;
      auto theirs = b->values.find(key);
      if (theirs == b->values.end()) continue;
      if (theirs->second != a->values[key]) result[key] = theirs->second;
    }
    return result;
  }

  bool Merge(uint32_t source, uint32_t target) override {
    QorbPresetFile* from = find(source);
    QorbPresetFile* to = find(target);
    if (!from || !to) return false;
    // Missing keys, in ascending byte order of the keys.
    std::map<std::string, std::string> missing;
    for (const std::string& key : from->order)
      if (!to->values.count(key)) missing[key] = from->values[key];
    for (const auto& [key, value] : missing) {
      to->order.push_back(key);
      to->values[key] = value;
    }
    return !missing.empty();
  }

 private:
  QorbPresetFile* find(uint32_t handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : it->second.get();
  }

  // Writes the file's keys as the whole "Preset" section of `path` (null:
  // the file's own path); the other sections stay as they are.
  bool write(uint32_t handle, const std::string* path) {
    auto it = files_.find(handle);
    if (it == files_.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    std::shared_ptr<QorbPresetFile> file = it->second;
    std::string entries;
    for (const std::string& key : file->order) {
      entries += key;
      entries += '=';
      entries += file->values[key];
      entries += '\0';
    }
    entries += '\0';
    return WritePrivateProfileSectionA(kSection, entries.c_str(), (path ? *path : file->path).c_str()) != FALSE;
  }

  uint32_t next_;
  uint32_t default_ = 0;
  std::map<uint32_t, std::shared_ptr<QorbPresetFile>> files_;
};

}  // namespace

QorbPresetManagerInterface* utilkit::newPresetManager() { return new QorbPresetManager; }
