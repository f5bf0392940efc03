// QorbLogManager: cleans a folder of ".log" files. A sorting operation scans
// the folder and its subfolders and splits the files into a keep list and a
// deletion list; deleteFiles deletes the files of the deletion list. Each
// step is described in a small XML report.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "objects.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/format.h"
#include "win32/path.h"
#include "win32/system.h"
#include "win32/time.h"

namespace {

// 100-ns intervals per second, and seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kPerSecond = 10000000u;
constexpr int64_t kEpochSeconds = 11644473600;

// The time of a file's last write, or of now.
class QorbLogEntryTime {
 public:
  QorbLogEntryTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    set(now);
  }
  explicit QorbLogEntryTime(const FILETIME& written) { set(written); }
  virtual ~QorbLogEntryTime() = default;

  uint64_t fileTime = 0;
  int64_t seconds = 0;

 private:
  void set(const FILETIME& t) {
    fileTime = win32::fileTimeValue(t);
    seconds = static_cast<int64_t>(fileTime / kPerSecond) - kEpochSeconds;
  }
};

// One log file found by a scan. Sizes are 64-bit: logs of 4 GB and more
// count whole.
class QorbLogEntry {
 public:
  QorbLogEntry(int32_t id, std::string path, uint64_t size, const FILETIME& written)
      : id(id), path(std::move(path)), size(size), time(written) {}
  virtual ~QorbLogEntry() = default;

  int32_t id;
  std::string path;
  uint64_t size;
  QorbLogEntryTime time;
  uint32_t code = 0;
  std::string message;
};

using Entries = std::vector<QorbLogEntry>;

// The separator that joins a folder and a name: '\' for a folder written
// with backslashes only (or a bare drive), '/' otherwise, as the path
// functions of the system layer join them.
char separatorFor(const std::string& folder) {
  const bool back = folder.find('\\') != std::string::npos;
  const bool forward = folder.find('/') != std::string::npos;
  if (back && !forward) return '\\';
  if (!back && !forward && folder.size() == 2 && folder[1] == ':') return '\\';
  return '/';
}

bool endsWithLog(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".log";
}

// A symbolic link (to a folder): never descended into, so that a scan stays
// inside its folder and cannot loop.
bool isLink(const std::string& path) {
  struct stat st;
  return lstat(win32::hostPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Appends every ".log" file of `folder` and of its subfolders (except those
// whose name begins with '.') to `list`, numbering them from `id` on.
void scanFolder(const std::string& folder, Entries& list, int32_t& id) {
  const char sep = separatorFor(folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + sep + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    const std::string path = folder + sep + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!name.empty() && name[0] != '.' && !isLink(path)) scanFolder(path, list, id);
    } else if (endsWithLog(name)) {
      const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      list.emplace_back(id++, path, size, found.ftLastWriteTime);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

enum class Since { Today, ThisWeek, ThisMonth };

// The start of the local day of a time (Today), of the most recent Sunday
// (ThisWeek) or of the first day of its month (ThisMonth).
int64_t dayStart(int64_t seconds, Since since = Since::Today) {
  time_t t = static_cast<time_t>(seconds);
  tm local;
  if (!localtime_r(&t, &local)) return seconds;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  if (since == Since::ThisWeek) local.tm_mday -= local.tm_wday;
  if (since == Since::ThisMonth) local.tm_mday = 1;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// The standard 24-character text of a local time ("Sun Dec 13 22:33:46 2026").
std::string localTimeText(int64_t seconds) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(seconds);
  tm local;
  if (!localtime_r(&t, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11)
    return std::string();
  char text[64];
  snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday], kMonths[local.tm_mon],
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
  return text;
}

// An attribute value: '&', '<' and '"' in a path would break the report.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A CDATA section's text: a "]]>" inside is split over two sections.
std::string cdata(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find("]]>", from)) != std::string::npos; from = at + 2)
    out += text.substr(from, at + 2 - from) + "]]><![CDATA[";
  return out + text.substr(from);
}

// The system's text for an error code, without its line break; "" when none.
std::string messageFor(uint32_t code) {
  char text[1024];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  return message;
}

class QorbLogManager final : public QorbLogManagerInterface {
 public:
  std::string GetVersion() override { return "1.0.12001.24001"; }
  void SetFolder(const std::string& folder) override { folder_ = folder; }

  int removeAll() override {
    scan(deletion_);
    writeReport("removeAll");
    return static_cast<int>(deletion_.size());
  }

  int keepLatest() override {
    scan(deletion_);
    if (!deletion_.empty()) {
      std::stable_sort(deletion_.begin(), deletion_.end(), [](const QorbLogEntry& a, const QorbLogEntry& b) {
        return a.time.fileTime > b.time.fileTime;
      });
      const int64_t newest = deletion_.front().time.seconds;
      keepWhere([newest](const QorbLogEntry& e) { return e.time.seconds == newest; });
    }
    writeReport("keepLatest");
    return 0;
  }

  int keepToday() override { return keepSince(Since::Today, "m_pimpl->m_keepToday"); }
  int keepThisWeek() override { return keepSince(Since::ThisWeek, "m_pimpl->m_keepThisWeek"); }
  int keepThisMonth() override { return keepSince(Since::ThisMonth, "m_pimpl->m_keepThisMonth"); }

  int removeByThreshold(uint32_t megabytes, int32_t order) override {
    scan(keep_);
    if (!keep_.empty()) {
      if (order == 0)
        std::stable_sort(keep_.begin(), keep_.end(), [](const QorbLogEntry& a, const QorbLogEntry& b) {
          return a.time.fileTime > b.time.fileTime;
        });
      else if (order == 1)
        std::stable_sort(keep_.begin(), keep_.end(),
                         [](const QorbLogEntry& a, const QorbLogEntry& b) { return a.size > b.size; });
    }
    // In 64 bits: folders of 2 GB and more, and limits of 2048 MB and more,
    // compare correctly.
    uint64_t total = 0;
    for (const QorbLogEntry& e : keep_) total += e.size;
    size_t count = keep_.size();
    const uint64_t limit = static_cast<uint64_t>(megabytes) << 20;
    // From the end of the order: the oldest (or smallest) files go first; the
    // file at the head of the order always stays.
    std::vector<bool> marked(keep_.size(), false);
    for (size_t i = keep_.size(); i-- > 0;) {
      if (total <= limit || count <= 1) break;
      total -= keep_[i].size;
      --count;
      deletion_.push_back(keep_[i]);
      marked[i] = true;
    }
    Entries kept;
    for (size_t i = 0; i < keep_.size(); ++i)
      if (!marked[i]) kept.push_back(std::move(keep_[i]));
    keep_ = std::move(kept);
    writeReport("removeByThreshold");
    return 0;
  }

  const std::string& GetReport() override { return report_; }
  const std::string& GetDeleteFilesReport() override { return deleteReport_; }

  int deleteFiles(std::function<bool(const std::string&)> filter) override {
    deleted_.clear();
    for (const QorbLogEntry& entry : deletion_) {
      QorbLogEntry done = entry;
      if (!filter || filter(entry.path))
        done.code = DeleteFileA(entry.path.c_str()) ? ERROR_SUCCESS : GetLastError();
      else
        done.code = ERROR_CANCELLED;
      // Every attempt carries the text of its own code.
      done.message = messageFor(done.code);
      deleted_.push_back(done);
      if (callback_) callback_("deleting: " + done.path + ", " + "status: " + done.message);
    }
    writeDeleteReport();
    return 0;
  }
  int deleteFiles() override { return deleteFiles(nullptr); }

  void SetFilter(std::function<void(const std::string&)> callback) override { callback_ = std::move(callback); }

 private:
  // Refills `list` from the folder; with no folder the lists stay as they are.
  void scan(Entries& list) {
    if (folder_.empty()) return;
    list.clear();
    int32_t id = 0;
    scanFolder(folder_, list, id);
  }

  // Moves the entries of the deletion list that `keep` selects to the end of
  // the keep list, in order.
  template <class Pred>
  void keepWhere(Pred keep) {
    Entries rest;
    for (QorbLogEntry& e : deletion_) {
      if (keep(e)) keep_.push_back(std::move(e));
      else rest.push_back(std::move(e));
    }
    deletion_ = std::move(rest);
  }

  // Keeps the files whose local day is not earlier than the boundary; files
  // dated in the future count as recent.
  int keepSince(Since since, const char* title) {
    scan(deletion_);
    if (!deletion_.empty()) {
      const int64_t boundary = dayStart(QorbLogEntryTime().seconds, since);
      keepWhere([boundary](const QorbLogEntry& e) { return dayStart(e.time.seconds) >= boundary; });
    }
    writeReport(title);
    return 0;
  }

  static void entryLine(std::string& out, const QorbLogEntry& e) {
    char numbers[128];
    out += "      <logfile id=\"" + std::to_string(e.id) + "\" name=\"" + escaped(e.path) + "\"";
    snprintf(numbers, sizeof numbers, " size=\"%" PRIu64 "\" time_t=\"%" PRId64 "\"", e.size, e.time.seconds);
    out += numbers;
    out += " timestamp=\"" + localTimeText(e.time.seconds) + "\" />\n";
  }

  void writeReport(const std::string& title) {
    std::string r = "<qorblogmanager>\n";
    r += "   <report title=\"" + escaped(title) + "\" path=\"" + escaped(folder_) + "\">\n";
    r += "        <keep>\n";
    for (const QorbLogEntry& e : keep_) entryLine(r, e);
    r += "        </keep>\n";
    r += "        <delete>\n";
    for (const QorbLogEntry& e : deletion_) entryLine(r, e);
    r += "        </delete>\n";
    r += "   </report>\n";
    r += "</qorblogmanager>\n";
    report_ = std::move(r);
  }

  void writeDeleteReport() {
    std::string r = "<qorblogmanager>\n";
    r += "   <report title=\"deleteFiles\" path=\"" + escaped(folder_) + "\">\n";
    for (const QorbLogEntry& e : deleted_) {
      r += "     <file name=\"" + escaped(e.path) + "\" >\n";
      r += "       <code>" + std::to_string(e.code) + "</code>\n";
      r += "       <message><![CDATA[" + cdata(e.message) + "]]></message>\n";
      r += "     </file>\n";
    }
    r += "   </report>\n";
    r += "</qorblogmanager>\n";
    deleteReport_ = std::move(r);
  }

  std::string folder_;
  std::string report_;
  std::string deleteReport_;
  Entries keep_;
  Entries deletion_;
  Entries deleted_;
  std::function<void(const std::string&)> callback_;
};

}  // namespace

QorbLogManagerInterface* utilkit::newLogManager() { return new QorbLogManager; }
