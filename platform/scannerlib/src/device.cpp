/*
 * Simulates a document scanner that is driven by text requests. handle() parses a request, applies
 * injected faults and the offline check, and dispatch() tests the interface, session and scan
 * state before an on...() method builds the reply. Images flow through a queue: feedSheet() turns
 * a sheet into ready_ entries, onGetOutput() takes them from the front, and deliver() renders,
 * codes and hands one out. A handed image stays in handed_ until onImageEnd() or a general
 * release. Settings and counters live in memory and in a state file shared between processes,
 * guarded by a lock on the scanner's folder.
 */
#include "device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace scannerlib {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigFile = "scanner.cfg";
constexpr const char* kStateFile = "scanner.state";
// handle() drops the oldest name beyond this number; onExport() lists the rest in the log.
constexpr size_t kRecentRequests = 64;
// The constructor builds its work folder's name from this prefix and removeAbandonedFolders()
// matches and parses by it, so both depend on the same text.
constexpr const char* kWorkPrefix = "vyxscan-scanner-";

// substr() cuts the length to what is there, so a string shorter than the prefix compares unequal
// instead of being read past its end.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, because an empty one is found
// at every position.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Takes the whole string or nothing: "12" gives 12, while "", "12a" and a number too large for 64
// bits fail. On failure v keeps its old value, so callers can preset a default.
bool parseInt(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (errno || *end) return false;
  v = x;
  return true;
}

// "300_dpi" -> 300.
int resolutionOf(const std::string& keyword) {
  // atoi() stops at the first character that is no digit and gives 0 for an empty or wordy
  // keyword. The fallback of 200 keeps the result above zero, which matters because deliver()
  // divides by it.
  int v = std::atoi(keyword.c_str());
  return v > 0 ? v : 200;
}

// An unknown or empty keyword ends at the last line, so a window without a quality setting is
// still coded.
int jpegQuality(const std::string& keyword) {
  if (keyword == "draft") return 50;
  if (keyword == "better") return 85;
  if (keyword == "best") return 92;
  if (keyword == "superior") return 97;
  return 75;  // "good"
}

}  // namespace

// Adds n to the last dot-separated level and keeps its width: "A00.000.0001" with n = 12 splits
// into "A00.000." and "0001", and gives "A00.000.0013". There is no carry into the level before:
// "9999" plus 1 becomes "10000", one digit longer.
std::string addressAfter(const std::string& start, uint32_t n) {
  size_t dot = start.rfind('.');
  std::string head = dot == std::string::npos ? std::string() : start.substr(0, dot + 1);
  std::string level = dot == std::string::npos ? start : start.substr(dot + 1);
  // A last level that is empty, not purely digits or longer than nine digits cannot be counted, so
  // the address comes back unchanged. The length limit also keeps std::stoull() from overflowing
  // and throwing.
  if (level.empty() || level.size() > 9 || level.find_first_not_of("0123456789") != std::string::npos) return start;
  std::string next = std::to_string(std::stoull(level) + n);
  if (next.size() < level.size()) next.insert(0, level.size() - next.size(), '0');
  return head + next;
}

// Serves as sort key and as validity test. Callers rely on 2 and above meaning the rear side and
// on -1 meaning an unknown tag; what follows the underscore is not checked.
int windowOrder(const std::string& tag) {
  if (startsWith(tag, "frontbitonal_")) return 0;
  if (startsWith(tag, "frontcolor_")) return 1;
  if (startsWith(tag, "rearbitonal_")) return 2;
  if (startsWith(tag, "rearcolor_")) return 3;
  return -1;
}

Device::Device(std::string folder, std::string libraryName, Platform platform)
    : folder_(std::move(folder)), libraryName_(std::move(libraryName)), platform_(std::move(platform)) {
  std::string lowerName = libraryName_;
  for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A library name starting with "driverext", in upper or lower case, switches deliver() to TIFF
  // files and makes onInterfaceOpen() report the process id.
  dem_ = startsWith(lowerName, "driverext");
  const char* tmp = std::getenv("TMPDIR");
  const std::string temp = tmp && *tmp ? tmp : "/tmp";
  // Runs before this process makes its own folder, so the sweep has no folder of this object to
  // consider.
  removeAbandonedFolders(temp);
  // The folder names its process and is locked while the device lives, so
  // that a later start can tell a folder whose process is gone.
  std::string pattern = temp + "/" + kWorkPrefix + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp() writes the final characters over the X's in place, so it needs a writable buffer
  // ending in a null character.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // If the folder cannot be made, workFolder_ stays empty; the destructor then removes nothing and
  // reportFile() gives no report.
  if (mkdtemp(buf.data())) {
    workFolder_ = buf.data();
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // hold the lock after the scanner is gone.
    workLock_ = open(workFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (workLock_ >= 0) flock(workLock_, LOCK_EX | LOCK_NB);
  }
  // load() sets the default windows and perhaps the language, and loadState() then overwrites them
  // with what was saved. The other way round the defaults would win.
  load();
  loadState();
}

// The device lock is given up first, so saveState() has to probe for it and leaves the file alone
// if another process has taken the scanner meanwhile. The work folder's lock is closed last, so
// that no other process can claim the folder while it is being removed.
Device::~Device() {
  releaseDevice();
  releaseAll();
  removeBarcodeFiles();
  saveState();
  if (platform_.closeEvent && !eventName_.empty()) platform_.closeEvent();
  if (!workFolder_.empty()) {
    std::error_code ec;
    fs::remove_all(workFolder_, ec);
  }
  if (workLock_ >= 0) close(workLock_);
}

void removeAbandonedFolders(const std::string& temp) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kWorkPrefix, 0) != 0) continue;
    // "<prefix><pid>-XXXXXX": a folder of a process that no longer exists.
    char* end = nullptr;
    // For "vyxscan-scanner-4711-a1B2c3" this reads 4711 and leaves end on the dash. Another
    // character there means the name does not have the expected form.
    const long pid = std::strtol(name.c_str() + std::strlen(kWorkPrefix), &end, 10);
    // Signal 0 sends nothing and just tests whether the process exists. ESRCH is the one error
    // that means it is gone; EPERM, for instance, comes from a living process of another user.
    // Zero and negative numbers are refused first because kill() reads them as process groups.
    if (pid <= 0 || !end || *end != '-' || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // Ours only, a real folder (never a link), and nobody's lock on it.
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A held lock shows that the folder is in use although its process number was not found, as
    // can happen between process namespaces sharing one temporary folder.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
    close(fd);
  }
}

// Reads configuration and model again. Counters, the current window and stored settings stay,
// apart from the language below, but the enabled windows go back to their defaults.
void Device::load() {
  config_ = Config();
  loadError_.clear();
  std::string why;
  if (!config_.load(folder_ + "/" + kConfigFile, &why)) loadError_ = why;
  model_ = ModelDesc();
  if (!loadModel(folder_ + "/models", config_.model, model_, &why)) {
    // This reason replaces one left by the configuration file. The T6100 description is loaded
    // instead, without a folder, so that the device still has a model to work with.
    loadError_ = why;
    model_ = ModelDesc();
    loadModel({}, "T6100", model_, nullptr);
  }
  enabledWindows_ = {"frontbitonal_00"};
  if (model_.duplex) enabledWindows_.push_back("rearbitonal_00");
  // A model that lists languages but has no enum of that name gets its first language as a stored
  // setting, where settingValue() looks before it tries the defaults.
  if (const EnumSetting* lang = model_.findEnum("language"); !lang && !model_.languages.empty())
    settings_["language"] = model_.languages.front();
}

// Without a configured number one is built from the model: "T6100" loses its first letter, giving
// the prefix followed by "0610017". The model name must not be empty, since substr(1) would throw.
std::string Device::serialNumber() const {
  if (!config_.serialNumber.empty()) return config_.serialNumber;
  return model_.serialPrefix + "0" + model_.name.substr(1) + "17";
}

// --- persistent state --------------------------------------------------------

void Device::loadState() {
  // A missing file gives no lines and leaves memory as it is. Keys the file lacks also keep their
  // present values, so loading merges into the state rather than replacing it.
  std::ifstream in(folder_ + "/" + kStateFile);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so a value may contain further ones.
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    int64_t n = 0;
    // A number that does not parse or is negative matches none of the later branches either, so
    // the counter keeps its value.
    if (key == "feederposition" && parseInt(value, n) && n >= 0) feederPosition_ = static_cast<uint32_t>(n);
    else if (key == "sheetcount" && parseInt(value, n) && n >= 0) sheetCount_ = static_cast<uint32_t>(n);
    else if (key == "imagecount" && parseInt(value, n) && n >= 0) imageCount_ = static_cast<uint32_t>(n);
    else if (key == "window") currentWindow_ = value;
    else if (key == "enabled") {
      // The saved list replaces the defaults from load(); without the clear the default windows
      // would be enabled twice.
      enabledWindows_.clear();
      std::istringstream s(value);
      std::string w;
      while (s >> w) enabledWindows_.push_back(w);
    } else if (startsWith(key, "set.")) settings_[key.substr(4)] = value;
    else if (startsWith(key, "win.")) {
      // Only the first dot after "win." separates the tag, so an id may hold dots:
      // "win.frontbitonal_00.region.imagewidth" gives the window "frontbitonal_00" and the id
      // "region.imagewidth".
      size_t dot = key.find('.', 4);
      if (dot != std::string::npos) windows_[key.substr(4, dot - 4)][key.substr(dot + 1)] = value;
    }
  }
}

void Device::saveState() const {
  // While another process uses the scanner the state is that process's: a
  // copy that never held the scanner, or no longer holds it, leaves it.
  int probe = -1;
  // The probe is skipped while this object holds the scanner: flock() locks belong to the opened
  // descriptor, so a second one on the same folder would be refused by our own lock.
  if (deviceLock_ < 0) {
    probe = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0) {
      close(probe);
      return;
    }
  }
  // Closes the probe on each way out below, which also drops its lock, so the lock covers the
  // writing and the rename. With -1 there is nothing to close.
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) close(fd);
    }
  } unlock{probe};
  // The state is written beside the real file and renamed over it at the end, so a reader finds
  // either the old file or the new one.
  std::string path = folder_ + "/" + kStateFile, tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return;  // a read-only folder keeps the state in memory only
    out << "feederposition=" << feederPosition_ << "\n"
        << "sheetcount=" << sheetCount_ << "\n"
        << "imagecount=" << imageCount_ << "\n"
        << "window=" << currentWindow_ << "\n"
        << "enabled=";
    for (const auto& w : enabledWindows_) out << w << ' ';
    out << "\n";
    // The format has one entry to a line, so a value with a line break could not be read back and
    // is left out here and for the windows below.
    for (const auto& [k, v] : settings_)
      if (v.find('\n') == std::string::npos) out << "set." << k << "=" << v << "\n";
    for (const auto& [w, m] : windows_)
      for (const auto& [k, v] : m)
        if (v.find('\n') == std::string::npos) out << "win." << w << "." << k << "=" << v << "\n";
    if (!out) return;
  }
  // The closing brace above has closed the stream, so its buffered bytes are handed over before
  // the new file takes the old one's place.
  std::rename(tmp.c_str(), path.c_str());
}

// --- events ------------------------------------------------------------------

void Device::pushEvent(const char* name) {
  // The event is queued even when nobody can be signalled yet; a later get of "eventlist" still
  // finds it. The event name exists from the first successful onInterfaceOpen() on, if the
  // platform can create one.
  events_.push_back(name);
  if (platform_.signal && !eventName_.empty()) platform_.signal();
}

// --- the test interface --------------------------------------------------------

std::string Device::control(const std::string& line) {
  // Commands are compared first; a line that is none of them is taken as a configuration line. The
  // answer is "ok" or a reason, and the interface need not be open.
  if (line == "fill") {
    // Only the position goes back to the start; the counts of sheets and images run on.
    feederPosition_ = 0;
    saveState();
    return "ok";
  }
  if (line == "unplug") {
    // The event is pushed on a real change only, so a second "unplug" in a row is answered "ok"
    // without a second event.
    if (online_) {
      online_ = false;
      pushEvent("deviceoffline");
    }
    return "ok";
  }
  if (line == "plug") {
    if (!online_) {
      online_ = true;
      pushEvent("deviceonline");
    }
    return "ok";
  }
  if (line == "reload") {
    load();
    return loadError_.empty() ? "ok" : loadError_;
  }
  if (line == "reset") {
    // The settings are cleared before load(), because load() may store the language among them,
    // and the state is saved afterwards so that the file matches.
    settings_.clear();
    windows_.clear();
    feederPosition_ = sheetCount_ = imageCount_ = 0;
    load();
    saveState();
    return "ok";
  }
  if (startsWith(line, "sessionfile ")) {
    // "sessionfile <folder> [<model key>]": writes the simulation-session
    // recording "<model key>.session.xml" (default "varnu_" and the model).
    std::istringstream in(line.substr(12));
    std::string folder, key;
    in >> folder >> key;
    // With no key given, model "T6100" leads to "varnu_t6100.session.xml". Folder and key are
    // split at blanks, so neither can contain one.
    if (key.empty()) {
      key = "varnu_" + model_.name;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A slash in the key would move the file out of the given folder.
    if (folder.empty() || key.find('/') != std::string::npos) return "sessionfile <folder> [<model key>]";
    std::ofstream out(folder + "/" + key + ".session.xml", std::ios::binary | std::ios::trunc);
    out << sessionRecording();
    return out ? "ok" : "cannot write " + folder + "/" + key + ".session.xml";
  }
  std::string why;
  if (!config_.apply(line, &why)) return why;
  if (startsWith(line, "model")) {
    // The description is loaded into a local object first, so a model that cannot be loaded leaves
    // the present one in use.
    ModelDesc m;
    if (!loadModel(folder_ + "/models", config_.model, m, &why)) return why;
    model_ = std::move(m);
  }
  return "ok";
}

// --- settings ------------------------------------------------------------------

std::string Device::settingValue(const std::string& id) const {
  if (model_.isWindowId(id)) return windowValue(currentWindow_, id);
  if (auto it = settings_.find(id); it != settings_.end()) return it->second;
  if (id == "language") return model_.languages.empty() ? "en_usa" : model_.languages.front();
  if (const EnumSetting* e = model_.findEnum(id)) return e->values.front();
  if (const RangeSetting* r = model_.findRange(id)) return std::to_string(r->def);
  return {};
}

// Unlike settingValue() this takes the window by name, so feedSheet() can read each window without
// changing the current one. An empty result means unset, and callers put their own default there.
std::string Device::windowValue(const std::string& window, const std::string& id) const {
  if (auto w = windows_.find(window); w != windows_.end())
    if (auto it = w->second.find(id); it != w->second.end()) return it->second;
  bool colour = startsWith(window, "frontcolor_") || startsWith(window, "rearcolor_");
  // The default format depends on the window and not on the model's first value; otherwise bitonal
  // and colour windows would start out alike. A model without "rgb_24" gets "gray_8" for its
  // colour windows.
  if (id == "imageformat") {
    if (!colour) return "bw";
    return model_.hasValue("imageformat", "rgb_24") ? "rgb_24" : "gray_8";
  }
  if (const EnumSetting* e = model_.findEnum(id)) return e->values.front();
  if (const RangeSetting* r = model_.findRange(id)) return std::to_string(r->def);
  return {};
}

// --- dispatch ------------------------------------------------------------------

std::string Device::handle(std::string_view text) {
  Request r;
  // The request's number is not known when parsing fails, so the reply carries 0.
  if (!parseRequest(text, r)) return statusReply(0, "fail");
  // A request is recorded before faults and state are checked, so the log also shows refused ones.
  // A get of the language appears as "get.language".
  recent_.push_back(r.body.name + (r.body.child("id") ? "." + r.body.childText("id") : std::string()));
  if (recent_.size() > kRecentRequests) recent_.pop_front();
  // Injected faults: the n-th request of a name answers the chosen status.
  for (Fault& f : config_.faults) {
    if (f.request != r.body.name) continue;
    // Requests are counted even before the fault is due. With at = 3 and times = 2 the third and
    // fourth request get the status and the fifth is handled normally. A fault that fires returns
    // at once, so later faults of the same name do not count that request.
    ++f.seen;
    if (f.seen >= f.at && f.fired < f.times) {
      ++f.fired;
      return statusReply(r.id, f.status);
    }
  }
  // These two requests pass while the device is offline: the driver learns of the disconnection
  // from the event list and can still close the interface.
  bool isEventList = r.body.name == "get" && r.body.childText("id") == "eventlist";
  if (!online_ && !isEventList && r.body.name != "interfaceclose") return statusReply(r.id, "disconnected");
  return dispatch(r);
}

// The order of the tests is the state check: requests allowed without an interface come first,
// then those needing just the interface, then those needing a session. A new request must go into
// the right group.
std::string Device::dispatch(const Request& r) {
  const std::string& name = r.body.name;
  if (name == "interfaceopen") return onInterfaceOpen(r);
  if (name == "interfaceclose") {
    // Opens are counted, so the clean-up waits for the last close. A close without an open is
    // answered with success as well.
    if (interfaceOpen_ > 0) --interfaceOpen_;
    if (interfaceOpen_ == 0) {
      // Closing the interface ends whatever the driver left open.
      scanning_ = calibrating_ = false;
      sessions_ = 0;
      ready_.clear();
      releaseAll();
      removeBarcodeFiles();
    }
    // Saved while the device lock is still held; after releaseDevice() another process could
    // already be writing its own state.
    saveState();
    if (interfaceOpen_ == 0) releaseDevice();
    return statusReply(r.id, "success");
  }
  if (name == "get" && r.body.childText("id") == "eventlist") return onGet(r);
  if (interfaceOpen_ == 0) return statusReply(r.id, "invalidstate");
  if (name == "sessionbegin") return onSessionBegin(r);
  if (name == "sessionend") {
    if (sessions_ == 0) return statusReply(r.id, "invalidstate");
    --sessions_;
    return statusReply(r.id, "success");
  }
  if (name == "get") return onGet(r);
  if (name == "set") {
    std::string status;
    return onSet(r, r.body, true, &status);
  }
  if (name == "setmany") return onSetMany(r);
  if (name == "export") return onExport(r);
  if (name == "uidialog") return onUiDialog(r);
  // Requests not in this list go on without a session: "sortmgrsend" is handled below and unknown
  // names end as "notavailable".
  if (sessions_ == 0) {
    static const char* const kSessionRequests[] = {"scanbegin", "getoutput", "imageend", "scanend",
                                                   "scanrequeststop", "calibratebegin", "calibraterun",
                                                   "calibrateend", "stampgraphicadd", "stampgraphicdelete",
                                                   "autocolorlearn"};
    for (const char* s : kSessionRequests)
      if (name == s) return statusReply(r.id, "invalidstate");
  }
  if (name == "scanbegin") return onScanBegin(r);
  if (name == "getoutput") return onGetOutput(r);
  if (name == "imageend") return onImageEnd(r);
  if (name == "scanend") return onScanEnd(r);
  if (name == "scanrequeststop") {
    // A repeated stop does nothing more, so the same sheet is not given back twice.
    if (scanning_ && !stopRequested_) {
      stopRequested_ = true;
      // The sheet being fed stops unless its images have started to come out.
      if (!ready_.empty() && sheetImages_ == 0 && ready_.front().status.empty()) {
        // feedSheet() advanced the address only for a sheet that got one, so it is taken back
        // under the same condition. Once ready_ is empty and the stop is set, feedSheet() refuses
        // and the next getoutput answers "endofoutput".
        if (!ready_.front().imageAddress.empty() && addressSheets_ > 0) --addressSheets_;
        ready_.clear();
        if (feederPosition_ > 0) --feederPosition_;
        if (batchSheet_ > 0) --batchSheet_;
        if (sheetCount_ > 0) --sheetCount_;
      }
    }
    return statusReply(r.id, "success");
  }
  if (name == "calibratebegin") {
    calibrating_ = true;
    return statusReply(r.id, "success");
  }
  if (name == "calibraterun") return statusReply(r.id, calibrating_ ? "success" : "invalidstate");
  if (name == "calibrateend") {
    // The old state is kept for the answer, since the flag is cleared in either case.
    bool was = calibrating_;
    calibrating_ = false;
    return statusReply(r.id, was ? "success" : "invalidstate");
  }
  if (name == "stampgraphicadd" || name == "stampgraphicdelete") {
    std::string file = r.body.childText("stampgraphicfilename");
    if (file.empty()) return statusReply(r.id, "fail");
    if (name == "stampgraphicadd") {
      std::error_code ec;
      if (!model_.isSupported("stamp") && !model_.isSettable("stampgraphic")) return statusReply(r.id, "notavailable");
      if (!fs::is_regular_file(file, ec)) return statusReply(r.id, "fail");
      // Adding a file that is already listed succeeds and keeps one entry, so a single delete
      // removes it.
      if (std::find(stampGraphics_.begin(), stampGraphics_.end(), file) == stampGraphics_.end())
        stampGraphics_.push_back(file);
    } else {
      auto it = std::find(stampGraphics_.begin(), stampGraphics_.end(), file);
      if (it == stampGraphics_.end()) return statusReply(r.id, "fail");
      stampGraphics_.erase(it);
    }
    return statusReply(r.id, "success");
  }
  if (name == "autocolorlearn") return onAutoColorLearn(r);
  if (name == "sortmgrsend") {
    // The sort manager of a model with sorting takes its rules; a query
    // (sortmgrget) is answered with the elements it asked for.
    if (model_.elements.empty()) return statusReply(r.id, "notavailable");
    ReplyWriter w;
    if (const Node* query = r.body.child("sortmgrget")) {
      w.open("sortmgrget");
      // An element is echoed if its name is a model element followed by "config". For names under
      // six characters the subtraction wraps round and substr() gives the whole name; the length
      // test further on then rejects them.
      for (const Node& c : query->children)
        if (std::find(model_.elements.begin(), model_.elements.end(), c.name.substr(0, c.name.size() - 6)) !=
                model_.elements.end() &&
            c.name.size() > 6 && c.name.compare(c.name.size() - 6, 6, "config") == 0)
          w.empty(c.name);
      w.close();
    }
    return w.finish(r.id, "success");
  }
  return statusReply(r.id, "notavailable");
}

// Calling it again while the lock is held does nothing and succeeds. False means that the lock was
// refused, which onInterfaceOpen() answers with "busy"; the call does not wait for the other
// process.
bool Device::takeDevice() {
  if (deviceLock_ >= 0) return true;
  const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // a folder that cannot be opened cannot be shared either
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  deviceLock_ = fd;
  return true;
}

void Device::releaseDevice() {
  if (deviceLock_ < 0) return;
  // Closing the descriptor is what drops the lock, and -1 marks it as not held for saveState() and
  // takeDevice().
  close(deviceLock_);
  deviceLock_ = -1;
}

std::string Device::onInterfaceOpen(const Request& r) {
  // Must be read before takeDevice() sets the lock. State is reloaded when the scanner is newly
  // taken; on a second open the file may be older than the counters in memory and would turn them
  // back.
  const bool held = deviceLock_ >= 0;
  if (!takeDevice()) return statusReply(r.id, "busy");
  // The feeder and settings as the last process that used the scanner left them.
  if (!held) loadState();
  ++interfaceOpen_;
  // The event is created once and kept for later opens; the destructor closes it.
  if (eventName_.empty() && platform_.createEvent) eventName_ = platform_.createEvent();
  ReplyWriter w;
  w.open("reporteventname");
  w.leaf("eventname", eventName_);
  w.close();
  w.leaf("piddriverext", dem_ ? static_cast<int64_t>(getpid()) : 0);
  // The first open queues the present connection state, so the driver's first event list tells
  // whether the device is there. Nested opens do not repeat it.
  if (interfaceOpen_ == 1) pushEvent(online_ ? "deviceonline" : "deviceoffline");
  return w.finish(r.id, "success");
}

// Describes the model's abilities without current values; those come from writeGetBody(). A range
// stands in an extra "range" element within its "reportrange".
void Device::writeSessionBody(ReplyWriter& w) const {
  w.open("string");
  w.leaf("id", "model");
  w.leaf("value", model_.name);
  w.close();
  w.open("string");
  w.leaf("id", "serialnumber");
  w.leaf("value", serialNumber());
  w.close();
  for (const EnumSetting& e : model_.enums) {
    w.open("reportenum");
    w.leaf("id", e.id);
    for (const auto& v : e.values) w.leaf("value", v);
    w.close();
  }
  for (const RangeSetting& rg : model_.ranges) {
    w.open("reportrange");
    w.open("range");
    w.leaf("id", rg.id);
    w.leaf("rangemin", rg.min);
    w.leaf("rangemax", rg.max);
    w.leaf("rangestep", rg.step);
    w.close();
    w.close();
  }
  if (!model_.supported.empty()) {
    w.open("supported");
    for (const auto& s : model_.supported) w.leaf("id", s);
    w.close();
  }
  for (const auto& e : model_.elements) w.empty(e);
}

std::string Device::onSessionBegin(const Request& r) {
  ++sessions_;
  ReplyWriter w;
  writeSessionBody(w);
  return w.finish(r.id, "success");
}

// --- get -----------------------------------------------------------------------

std::string Device::reportFile(const std::string& id) {
  // The report of the current device type when the model has one of its
  // own, else the model's report.
  auto it = model_.reports.find(id + " " + settingValue("devicetype"));
  // The first lookup uses the id, a blank and the device type. An unset type leaves just the
  // trailing blank, which normally matches nothing and leads to the plain id.
  if (it == model_.reports.end()) it = model_.reports.find(id);
  if (it == model_.reports.end() || workFolder_.empty()) return {};
  // Works on a copy, so the placeholders stay in the model's text and the next report gets fresh
  // counts.
  std::string text = it->second;
  text = replaceAll(text, "{model}", model_.name);
  text = replaceAll(text, "{serialnumber}", serialNumber());
  text = replaceAll(text, "{sheetcount}", std::to_string(sheetCount_));
  text = replaceAll(text, "{imagecount}", std::to_string(imageCount_));
  // The name depends on the id alone, so a new report overwrites the last one of its kind.
  std::string path = workFolder_ + "/" + id + (id == "loggeneralxml" ? ".xml" : ".txt");
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  out << text;
  return out ? path : std::string();
}

// Returns false before anything is written to w, so onGet() can discard it and answer
// "notavailable". Ids with special rules come first, then enums, ranges and plain strings.
bool Device::writeGetBody(const std::string& id, ReplyWriter& w) {
  if (id == "paperdetected") {
    w.open("reportenum");
    w.leaf("id", id);
    w.leaf("valuecurrent", feederPosition_ < config_.sheets ? "true" : "false");
    w.leaf("value", "true");
    w.leaf("value", "false");
    w.close();
    return true;
  }
  if (id == "language") {
    w.open("reportenum");
    w.leaf("id", id);
    w.leaf("valuecurrent", settingValue("language"));
    for (const auto& l : model_.languages) w.leaf("value", l);
    w.close();
    return true;
  }
  if (id == "imagecroppingregion") {
    const RangeSetting* width = model_.findRange("sheetwidth");
    const RangeSetting* height = model_.findRange("sheetheight");
    // The unit is 1/1200 inch, the same in which deliver() reports sizes: 10200 by 13200 is 8.5 by
    // 11 inches. These values are used when the model has no sheet ranges.
    int64_t maxW = width ? width->max : 10200, maxH = height ? height->max : 13200;
    if (model_.hasValue("papersource", "flatbed")) {
      maxW = 10200;  // the flatbed's glass
      maxH = 14040;
      if (model_.hasValue("flatbedtype", "a3")) {
        maxW = 14040;
        maxH = 19860;
      }
    }
    w.open("reportregion");
    w.leaf("id", id);
    const std::pair<const char*, int64_t> fields[] = {
        {"imageoffsetx", maxW}, {"imageoffsety", maxH}, {"imagewidth", maxW}, {"imageheight", maxH}};
    for (const auto& [name, max] : fields) {
      // Reads the keys that onSet() stores for the current window. Without a stored value the
      // offsets read as 0 and the sizes as their maximum, so an untouched region covers the whole
      // area.
      std::string cur = windowValue(currentWindow_, std::string("region.") + name);
      w.leaf(name, cur.empty() ? (std::string_view(name) == "imagewidth" || std::string_view(name) == "imageheight"
                                      ? std::to_string(max)
                                      : std::string("0"))
                               : cur);
      w.leaf("rangemin", 0);
      w.leaf("rangemax", max);
      w.leaf("rangestep", 12);
    }
    w.close();
    return true;
  }
  if (id == "ecdoenum") {
    if (!model_.isSupported("ecdoenum")) return false;
    std::string format = windowValue(currentWindow_, "imageformat");
    bool colour = format == "gray_8" || format == "rgb_24";
    w.open("reportenum");
    w.leaf("id", id);
    for (const EcdoEntry& e : model_.ecdo) {
      // Entries of the context "$color" belong to grey and colour windows, all others to bitonal
      // ones, so the answer changes with the current window's format.
      if ((e.context == "$color") != colour) continue;
      w.leaf("context", e.context);
      w.leaf("value", e.value);
      w.leaf("text", e.text);
    }
    w.close();
    return true;
  }
  if (id == "iascanner") {
    if (!model_.hasValue("indexingformat", "imageaddress")) return false;
    w.open("reportstring");
    w.leaf("id", id);
    // This is the address the next fed sheet will get: after five numbered sheets from the default
    // start it reads "A00.000.0006".
    w.leaf("valuecurrent", addressAfter(settingValue("iastarting").empty() ? "A00.000.0001" : settingValue("iastarting"),
                                        addressSheets_));
    w.close();
    return true;
  }
  if (id == "loggeneralxml" || id == "logmeter" || id == "logoperator") {
    std::string path = reportFile(id);
    if (path.empty()) return false;
    w.open("reportstring");
    w.leaf("id", id);
    w.cdata("filename", path);
    w.close();
    return true;
  }
  if (const EnumSetting* e = model_.findEnum(id)) {
    w.open("reportenum");
    w.leaf("id", id);
    w.leaf("valuecurrent", settingValue(id));
    for (const auto& v : e->values) w.leaf("value", v);
    w.close();
    return true;
  }
  if (const RangeSetting* rg = model_.findRange(id)) {
    // This form reports the model's default as the current value, not a stored setting, and has no
    // inner "range" element.
    if (rg->form == "rangedefault") {
      w.open("reportrangedefault");
      w.leaf("id", id);
      w.leaf("rangemin", rg->min);
      w.leaf("rangemax", rg->max);
      w.leaf("rangestep", rg->step);
      w.leaf("valuecurrent", rg->def);
      w.close();
    } else {
      w.open("reportrange");
      w.open("range");
      w.leaf("id", id);
      w.leaf("rangemin", rg->min);
      w.leaf("rangemax", rg->max);
      w.leaf("rangestep", rg->step);
      w.leaf("valuecurrent", settingValue(id));
      w.close();
      w.close();
    }
    return true;
  }
  // Reached for ids that are neither enum nor range. A supported one without a value reads "true",
  // while one that can be set but is still empty counts as not available.
  if (model_.isSupported(id) || (model_.isSettable(id) && !settingValue(id).empty())) {
    std::string v = settingValue(id);
    w.open("reportstring");
    w.leaf("id", id);
    w.leaf("valuecurrent", v.empty() ? "true" : v);
    w.close();
    return true;
  }
  return false;
}

std::string Device::onGet(const Request& r) {
  std::string id = r.body.childText("id");
  ReplyWriter w;
  if (id == "eventlist") {
    // A reply stays under 16384 characters: entries that do not fit wait
    // for the next get, and the event is signalled again for them.
    constexpr size_t kRoom = 15000;
    w.open("eventlist");
    // The size is tested before an entry is added, so the last one may pass 15000; the 1384
    // characters up to the limit take it and the closing elements.
    size_t taken = 0;
    while (taken < events_.size() && w.bodySize() < kRoom) w.leaf("event", events_[taken++]);
    w.close();
    // Events are removed as they are reported, so each is delivered once and the rest keep their
    // order.
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!events_.empty() && platform_.signal && !eventName_.empty()) platform_.signal();
    return w.finish(r.id, "success");
  }
  if (id.empty()) return statusReply(r.id, "fail");
  if (!writeGetBody(id, w)) return statusReply(r.id, "notavailable");
  return w.finish(r.id, "success");
}

// --- set -----------------------------------------------------------------------

std::string Device::onSet(const Request& r, const Node& set, bool single, std::string* status) {
  // Records the status for onSetMany() and builds a reply only for a single set, where the caller
  // returns it.
  auto answer = [&](const char* s) {
    *status = s;
    return single ? statusReply(r.id, s) : std::string();
  };
  std::string id = set.childText("id");
  if (id.empty()) return answer("fail");
  const Node* valueNode = set.child("valuecurrent");
  std::string value = valueNode ? valueNode->text : std::string();

  if (id == "windowtag") {
    // Selects the window that later window settings apply to. It need not be one of the enabled
    // windows.
    if (windowOrder(value) < 0) return answer("notavailable");
    if (!model_.duplex && windowOrder(value) >= 2) return answer("notavailable");
    currentWindow_ = value;
    return answer("success");
  }
  if (id == "windowenabledlist") {
    const Node* list = set.child("list");
    // The tags are collected first and stored at the end, so an unknown tag or a rear one on a
    // one-sided model leaves the enabled windows as they were.
    std::vector<std::string> windows;
    if (list)
      for (const Node& v : list->children)
        if (v.name == "value") {
          if (windowOrder(v.text) < 0 || (!model_.duplex && windowOrder(v.text) >= 2)) return answer("notavailable");
          windows.push_back(v.text);
        }
    if (windows.empty()) return answer("fail");
    enabledWindows_ = windows;
    return answer("success");
  }
  if (id == "imagecroppingregion" || id == "barcodesearchregion") {
    const Node* region = set.child("region");
    if (!region) return answer("fail");
    auto& win = windows_[currentWindow_];
    std::string prefix = id == "imagecroppingregion" ? "region." : "barcoderegion.";
    for (const char* f : {"imageoffsetx", "imageoffsety", "imagewidth", "imageheight", "imageskewangle"}) {
      if (const Node* n = region->child(f)) {
        int64_t v = 0;
        // The upper limit keeps a stored number within 32 bits, to which feedSheet() narrows it.
        // Fields absent from the request keep their earlier values.
        if (!parseInt(n->text, v) || v < 0 || v > 10000000) return answer("fail");
        win[prefix + f] = n->text;
      }
    }
    return answer("success");
  }
  if (!model_.isSettable(id) && id != "language") return answer("notavailable");
  if (id == "language") {
    if (std::find(model_.languages.begin(), model_.languages.end(), value) == model_.languages.end())
      return answer("notavailable");
  } else if (const EnumSetting* e = model_.findEnum(id)) {
    // A setting may take several values at once. Each must be known to the model, and they are
    // stored joined with blanks, so "a" and "b" become "a b". A "valuecurrent" in the same request
    // takes precedence.
    if (const Node* list = set.child("enum")) {
      std::string all;
      for (const Node& v : list->children)
        if (v.name == "value") {
          if (!model_.hasValue(id, v.text)) return answer("notavailable");
          all += (all.empty() ? "" : " ") + v.text;
        }
      if (!valueNode) value = all;
    }
    if (!set.child("enum") && !model_.hasValue(id, value)) return answer("notavailable");
    if (single) {
      // The reply shows the value the setting had before, so that the caller can put it back.
      ReplyWriter w;
      w.open("reportenumdefault");
      w.leaf("id", id);
      w.leaf("valuecurrent", settingValue(id));
      for (const auto& v : e->values) w.leaf("value", v);
      w.close();
      // Stored after the reply took the old value; in the other order the caller would get its own
      // value back.
      if (model_.isWindowId(id)) windows_[currentWindow_][id] = value;
      else settings_[id] = value;
      *status = "success";
      return w.finish(r.id, "success");
    }
  } else if (const RangeSetting* rg = model_.findRange(id)) {
    int64_t v = 0;
    // A value outside the range is refused, not cut to the limit. The step is not enforced.
    if (!parseInt(value, v) || v < rg->min || v > rg->max) return answer("fail");
  } else if (!valueNode && set.children.size() <= 1) {
    return answer("fail");
  }
  if (model_.isWindowId(id)) windows_[currentWindow_][id] = value;
  else settings_[id] = value;
  // The count starts again, so the next sheet gets the new start address itself.
  if (id == "iastarting") addressSheets_ = 0;
  return answer("success");
}

std::string Device::onSetMany(const Request& r) {
  // Every set is applied; a setting the model lacks is skipped, as the driver
  // skips it when it sends the same fields one by one. The first other
  // failure is the answer.
  std::string first = "success";
  // The sets run in order on the same device state, so a "windowtag" in the list decides which
  // window the following ones change.
  for (const Node& set : r.body.children) {
    if (set.name != "set") {
      if (first == "success") first = "fail";
      continue;
    }
    std::string status;
    onSet(r, set, false, &status);
    if (status != "success" && status != "notavailable" && first == "success") first = status;
  }
  return statusReply(r.id, first);
}

// --- scanning ------------------------------------------------------------------

std::vector<std::string> Device::sheetWindows() const {
  // Gives the order in which a sheet's images come out: front before rear, bitonal before colour.
  // Enabled "rearbitonal_00 frontcolor_00" yields "frontcolor_00", "rearbitonal_00". Rear windows
  // are dropped again here because a saved list can come from a two-sided model.
  std::vector<std::string> out;
  for (int kind = 0; kind < 4; ++kind)
    for (const auto& w : enabledWindows_)
      if (windowOrder(w) == kind && (model_.duplex || kind < 2)) out.push_back(w);
  return out;
}

// False means that no sheet moved. True does not promise an image: the device may have gone
// offline with nothing queued, or a fault marker may stand in the queue, so onGetOutput() checks
// both.
bool Device::feedSheet() {
  if (stopRequested_ || feederPosition_ >= config_.sheets) return false;
  ++feederPosition_;
  ++batchSheet_;
  ++sheetCount_;
  // Zero here marks a sheet none of whose images has been delivered; a stop or scan end uses that
  // to decide whether it can go back to the feeder.
  sheetImages_ = 0;
  if (config_.unplugAtSheet != 0 && config_.unplugAtSheet == batchSheet_) {
    online_ = false;
    pushEvent("deviceoffline");
    return true;
  }
  for (Fault& f : config_.faults) {
    if (f.request == "sheet" && f.at == batchSheet_ && f.fired < f.times) {
      ++f.fired;
      // The marker takes the place of the sheet's images, and its status becomes the answer to a
      // getoutput. The sheet still counts as fed.
      ReadyImage marker;
      marker.sheet = batchSheet_;
      marker.status = f.status;
      ready_.push_back(marker);
      pushEvent("imageavailable");
      return true;
    }
  }
  std::string address;
  if (settingValue("indexingformat") == "imageaddress" && model_.hasValue("indexingformat", "imageaddress")) {
    std::string start = settingValue("iastarting").empty() ? "A00.000.0001" : settingValue("iastarting");
    // The first sheet gets the start address itself, because the counter is raised after use. All
    // images of the sheet share the address.
    address = addressAfter(start, addressSheets_++);
  }
  auto windows = sheetWindows();
  for (size_t i = 0; i < windows.size(); ++i) {
    ReadyImage img;
    img.window = windows[i];
    img.rear = windowOrder(img.window) >= 2;
    img.format = windowValue(img.window, "imageformat");
    if (img.format.empty()) img.format = "bw";
    img.compression = windowValue(img.window, "compressionmode");
    if (img.compression.empty()) img.compression = "none";
    // Bitonal images are plain or Group 4, grey and colour plain or JPEG.
    if (img.format == "bw" && img.compression == "jpeg") img.compression = "none";
    if (img.format != "bw" && img.compression == "group4") img.compression = "none";
    img.area.resolution = resolutionOf(windowValue(img.window, "imageresolutionx"));
    // The region is in the scanner's coordinates; without one the window
    // is the sheet.
    const SheetPlace sheet = feederSheet(model_, onGlass());
    // A field that is unset or not a number takes the sheet's own value, so a region may be given
    // in part.
    auto num = [&](const char* f, int32_t def) {
      int64_t v = 0;
      return parseInt(windowValue(img.window, std::string("region.") + f), v) ? static_cast<int32_t>(v) : def;
    };
    img.area.x = num("imageoffsetx", sheet.left);
    img.area.y = num("imageoffsety", 0);
    img.area.width = num("imagewidth", sheet.width);
    img.area.height = num("imageheight", sheet.height);
    // A region too small for a single pixel, such as a stored width of 0, would give an empty
    // image, so the sheet's width and height are used.
    if (img.area.pixelWidth() < 1 || img.area.pixelHeight() < 1) {
      img.area.x = sheet.left;
      img.area.width = sheet.width;
      img.area.height = sheet.height;
    }
    img.sheet = batchSheet_;
    img.lastOfSheet = i + 1 == windows.size();
    // The bar code is on the front only, the patch on both sides.
    img.barcode = !img.rear && config_.barcodeSheets.count(batchSheet_) != 0;
    img.patch = config_.patchSheets.count(batchSheet_) != 0;
    char text[16];
    // Sheet 2 carries the text "00000002". The buffer has room for the ten digits a 32-bit number
    // can need.
    std::snprintf(text, sizeof text, "%08u", batchSheet_);
    img.barcodeText = text;
    img.imageAddress = address;
    ready_.push_back(img);
    pushEvent("imageavailable");
  }
  slowLeft_ = config_.slow;
  return true;
}

std::string Device::onScanBegin(const Request& r) {
  if (scanning_) return statusReply(r.id, "invalidstate");
  scanning_ = true;
  stopRequested_ = false;
  // These counters belong to one scan and restart at 0; sheetCount_ and imageCount_ run on over
  // all scans.
  batchSheet_ = batchImages_ = 0;
  ready_.clear();
  removeBarcodeFiles();
  if (!feedSheet()) pushEvent("imageavailable");  // nothing to feed: wake the driver for the end of output
  saveState();
  return statusReply(r.id, "success");
}

std::string Device::onGetOutput(const Request& r) {
  if (!scanning_) return statusReply(r.id, "invalidstate");
  if (ready_.empty()) {
    // Feeds here when no sheet was waiting, for example after a fault marker was taken or the
    // feeder was refilled.
    if (!feedSheet()) return statusReply(r.id, "endofoutput");
    // feedSheet() reports success when the device goes offline on this sheet, but queues nothing,
    // so ready_ must not be read.
    if (!online_) return statusReply(r.id, "disconnected");
  }
  // The feeder position and counters a batch moves are saved when it ends
  // (scan end, interface close, unload), not for every image: replacing the
  // state file makes the file system free the old one's blocks, which on a
  // disk mounted with discard waits for the device once a page.
  ReadyImage img = ready_.front();
  if (!img.status.empty()) {
    // The marker is removed, so the next getoutput goes on with the following entry or sheet.
    ready_.pop_front();
    return statusReply(r.id, img.status);
  }
  // The image stays at the front meanwhile: with slow = 2 the driver hears "noimageready" twice
  // and then gets it.
  if (slowLeft_ > 0) {
    --slowLeft_;
    return statusReply(r.id, "noimageready");
  }
  // Removed before delivery, so an image whose delivery fails is not offered again.
  ready_.pop_front();
  std::string reply = deliver(r.id, img);
  if (img.lastOfSheet && ready_.empty()) {
    // The next sheet is fed while the driver takes this one's images.
    feedSheet();
  } else {
    slowLeft_ = config_.slow;
  }
  return reply;
}

std::string Device::onImageEnd(const Request& r) {
  std::string name = r.body.childText("imagefilename");
  // Images are found by the name deliver() gave out. Generated ones of equal size share a name,
  // and then the first match goes, which makes no difference as they own neither file nor mapping.
  auto it = std::find_if(handed_.begin(), handed_.end(), [&](const HandedImage& h) { return h.name == name; });
  if (name.empty() || it == handed_.end()) return statusReply(r.id, "fail");
  releaseHanded(*it);
  handed_.erase(it);
  return statusReply(r.id, "success");
}

std::string Device::onScanEnd(const Request& r) {
  scanning_ = false;
  stopRequested_ = false;
  // A sheet fed ahead and not started goes back to the feeder.
  if (!ready_.empty() && sheetImages_ == 0 && ready_.front().status.empty()) {
    if (!ready_.front().imageAddress.empty() && addressSheets_ > 0) --addressSheets_;
    if (feederPosition_ > 0) --feederPosition_;
    if (sheetCount_ > 0) --sheetCount_;
  }
  ready_.clear();
  releaseAll();
  removeBarcodeFiles();
  saveState();
  return statusReply(r.id, "success");
}

void Device::releaseHanded(HandedImage& h) {
  // Reusable files are kept for writeImageFile() to write over; other files are deleted at once.
  if (h.reusable)
    spareFiles_.push_back(h.path);
  else if (!h.path.empty())
    std::remove(h.path.c_str());
  if (h.mapping && platform_.releaseShared) platform_.releaseShared(h.mapping, h.view, h.viewSize);
  // Cleared so that another call cannot release the same mapping twice.
  h.mapping = 0;
  h.view = nullptr;
}

// The handed images go first, because releasing them adds their files to the spares, which are
// then deleted.
void Device::releaseAll() {
  for (auto& h : handed_) releaseHanded(h);
  handed_.clear();
  removeSpareFiles();
}

void Device::removeSpareFiles() {
  for (const auto& f : spareFiles_) std::remove(f.c_str());
  spareFiles_.clear();
}

// Writes the bytes into a spare file of the same extension or into a new one and returns its path,
// or an empty string on failure. A reused file keeps its old name, so the caller must use the
// returned path and not the stem.
std::string Device::writeImageFile(const std::string& stem, const char* extension, const std::vector<uint8_t>& bytes) {
  std::string path;
  int fd = -1;
  for (auto it = spareFiles_.begin(); it != spareFiles_.end(); ++it) {
    if (fs::path(*it).extension() != extension) continue;
    path = std::move(*it);
    spareFiles_.erase(it);
    // Written over where it stands: its pages are reused, none freed.
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    break;
  }
  if (fd < 0) {
    // A spare that could not be opened is deleted and a new file made in its stead.
    if (!path.empty()) std::remove(path.c_str());
    path = workFolder_ + stem + extension;
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {};
  }
  size_t done = 0;
  // pwrite() may write less than asked, so the loop goes on from where it stopped. An interrupted
  // call is repeated; another error ends the loop and shows as a short count.
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A spare longer than this image is cut to it.
  const bool written = done == bytes.size() && ftruncate(fd, static_cast<off_t>(done)) == 0;
  // close() stands first in the test, so the descriptor is closed whether or not the writing
  // succeeded. An incomplete file is removed rather than handed out.
  if (close(fd) != 0 || !written) {
    std::remove(path.c_str());
    return {};
  }
  return path;
}

void Device::removeBarcodeFiles() {
  for (const auto& f : barcodeFiles_) std::remove(f.c_str());
  barcodeFiles_.clear();
}

bool Device::onGlass() const { return settingValue("papersource") == "flatbed"; }

// Makes the pixels, codes them, stores them in the chosen way and describes the result. The
// failure replies come before the counters move and before the image joins handed_, so a failed
// image is neither counted nor awaited back.
std::string Device::deliver(uint32_t id, const ReadyImage& img) {
  SheetPlace sheet = feederSheet(model_, onGlass());
  int channels = img.format == "rgb_24" ? 3 : 1;
  // In this mode no pixels are made at all; the driver gets a name carrying the size. Coded images
  // and the driver extension need real bytes and take the normal way.
  bool generated = config_.delivery == "genimage" && img.compression == "none" && !dem_;
  Raster raster;
  // A member is used so that its memory is kept from image to image; clear() empties it without
  // giving the memory back.
  std::vector<uint8_t>& plain = plain_;
  plain.clear();
  std::string why;
  if (!generated) {
    if (!config_.pageFolder.empty()) {
      std::vector<fs::path> files;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(config_.pageFolder, ec)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".tif" || ext == ".tiff" || ext == ".png") files.push_back(e.path());
      }
      // A directory is listed in no particular order; sorting fixes which file belongs to which
      // sheet.
      std::sort(files.begin(), files.end());
      size_t perSheet = model_.duplex ? 2 : 1;
      // Sheets count from 1. On a two-sided model the rear of sheet 3 is index 5, and with four
      // files 5 % 4 = 1 picks the second file, so the files repeat when they run out.
      size_t index = (img.sheet - 1) * perSheet + (img.rear ? 1 : 0);
      Raster pageRaster;
      int dpi = 200;
      if (files.empty()) return statusReply(id, "nomedia");
      if (!readImageFile(files[index % files.size()].string(), pageRaster, dpi, &why))
        return statusReply(id, "fail");
      // The file's page is the sheet, placed as a generated one is.
      sheet = placeSheet(pathWidth(model_), static_cast<int32_t>(int64_t(pageRaster.width) * 1200 / dpi),
                         static_cast<int32_t>(int64_t(pageRaster.height) * 1200 / dpi), !onGlass());
      // The page's pixels were converted to 1/1200 inch for its place: 1700 pixels at 200 dpi make
      // 10200. The window is then cut out in the page's own coordinates.
      raster = sampleWindow(pageRaster, dpi, sheet.onSheet(img.area), channels);
    } else {
      SideContent side{img.sheet, img.rear, img.barcode, img.patch, img.barcodeText};
      // A bitonal window needs no 8-bit raster (JPEG is never bitonal).
      if (img.format == "bw")
        renderBitonal(side, sheet.width, sheet.height, sheet.onSheet(img.area), plain);
      else
        raster = renderSide(side, sheet.width, sheet.height, sheet.onSheet(img.area), channels);
    }
    // Still empty when the image came from a page file or is not bitonal; renderBitonal() fills it
    // directly and leaves the raster unused.
    if (plain.empty())
      plain = img.format == "bw" ? toBitonal(raster) : img.format == "rgb_24" ? toRgb(raster) : toGray(raster);
  }
  int width = img.area.pixelWidth(), height = img.area.pixelHeight();
  // Bitonal rows are padded to whole bytes: 1700 pixels take 213 bytes, so 2200 rows take 468600.
  size_t plainSize = img.format == "bw"       ? ((static_cast<size_t>(width) + 7) / 8) * height
                     : img.format == "rgb_24" ? static_cast<size_t>(width) * height * 3
                                              : static_cast<size_t>(width) * height;
  // The bytes handed out: the plain image itself when it is not coded.
  std::vector<uint8_t> coded;
  // Pointing at the chosen buffer spares a copy of an uncoded image.
  const std::vector<uint8_t>* image = &plain;
  std::string compression = img.compression, fileExt;
  if (!generated) {
    // Tested before the window's compression: for the driver extension coding is left to the TIFF
    // writer and reported separately in "compressionmodeforeign".
    if (dem_) {
      compression = "none";
      fileExt = "tif";
    } else if (compression == "group4") {
      if (!encodeGroup4(plain, width, height, workFolder_, coded, &why)) return statusReply(id, "fail");
      image = &coded;
    } else if (compression == "jpeg") {
      Raster forJpeg = raster;
      if (channels == 1) forJpeg.channels = 1;
      if (!encodeJpeg(forJpeg, jpegQuality(windowValue(img.window, "compressionjpegquality")), coded, &why))
        return statusReply(id, "fail");
      image = &coded;
    }
  }
  const std::vector<uint8_t>& bytes = *image;

  HandedImage handed;
  char stem[96];
  // The counter makes the name unique even when a sheet gives several images or a later scan
  // starts again at sheet 1.
  std::snprintf(stem, sizeof stem, "/image-%04u-%u", img.sheet, ++fileCounter_);
  size_t size = bytes.size();
  if (generated) {
    handed.name = "{genimage@" + std::to_string(plainSize);
    size = plainSize;
  } else if (dem_) {
    handed.path = workFolder_ + stem + ".tif";
    if (!writeTiff(handed.path, bytes, width, height, img.format, config_.demCompression == "lzw",
                   img.area.resolution, &why))
      return statusReply(id, "fail");
    std::error_code ec;
    // The size reported is that of the whole TIFF file, not of the pixels in it.
    size = static_cast<size_t>(fs::file_size(handed.path, ec));
    handed.name = handed.path;
  } else if (config_.delivery == "osmem" && platform_.shareBytes) {
    handed.mapping = platform_.shareBytes(bytes, handed.view, handed.viewSize);
    if (!handed.mapping) return statusReply(id, "fail");
    // The file handed out holds no pixels; it names the process, the mapping and the size, with
    // the first two in hexadecimal.
    handed.path = workFolder_ + stem + ".osmem";
    std::ofstream out(handed.path, std::ios::binary | std::ios::trunc);
    char desc[160];
    std::snprintf(desc, sizeof desc, "<osmem><pid>%x</pid><maphandle>%x</maphandle><maxsize>%zu</maxsize></osmem>",
                  static_cast<unsigned>(getpid()), handed.mapping, bytes.size());
    out << desc;
    if (!out) {
      // The image is not in handed_ yet, so no later clean-up would give the mapping back.
      releaseHanded(handed);
      return statusReply(id, "fail");
    }
    handed.name = handed.path;
  } else {
    handed.path = writeImageFile(stem, compression == "jpeg" ? ".jpg" : ".raw", bytes);
    if (handed.path.empty()) return statusReply(id, "fail");
    handed.reusable = true;
    handed.name = handed.path;
  }

  ++imageCount_;
  ++batchImages_;
  // From the first delivered image on the sheet counts as started and can no longer go back to the
  // feeder.
  ++sheetImages_;
  ReplyWriter w;
  w.open("reportimage");
  w.leaf("cameraid", img.rear ? "rear" : "front");
  w.leaf("cameratype", img.rear ? "rear" : "front");
  w.leaf("windowid", img.window);
  w.leaf("imageid", batchImages_);
  w.leaf("imageformat", img.format);
  w.leaf("compressionmode", compression);
  if (!fileExt.empty()) {
    w.leaf("imagefileext", fileExt);
    w.leaf("compressionmodeforeign", config_.demCompression);
  }
  w.leaf("imageoffsetx", img.area.x);
  w.leaf("imageoffsety", img.area.y);
  // Worked out from the pixels delivered, so it can differ slightly from the region asked for:
  // 2550 pixels at 300 dpi give 10200.
  w.leaf("imagewidth", int64_t(width) * 1200 / img.area.resolution);
  w.leaf("imageheight", int64_t(height) * 1200 / img.area.resolution);
  w.leaf("imageresolutionx", img.area.resolution);
  w.leaf("imageskewangle", 0);
  w.leaf("imagesize", static_cast<int64_t>(size));
  w.leaf("blankimagecontent", generated ? 0 : 35);
  w.leaf("autocolordetected", img.format == "rgb_24" && !img.rear ? "true" : "false");
  w.leaf("autocoloramount", img.rear ? 0 : 12);
  w.leaf("autocolorthreshold", settingValue("autocolorthreshold").empty() ? "20" : settingValue("autocolorthreshold"));
  w.leaf("indexingdocument", img.sheet);
  w.leaf("indexingsheet", img.sheet);
  // onGetOutput() feeds the next sheet after this reply is built, so the position still belongs to
  // this sheet.
  w.leaf("printerindex", feederPosition_);
  w.leaf("outputimagecount", batchImages_);
  w.leaf("outputsheetcount", img.sheet);
  w.leaf("outputsheetimagecount", sheetImages_);
  if (img.patch && !generated) w.leaf("patchdetected", "true");
  if (!img.imageAddress.empty()) {
    w.leaf("iascanner", img.imageAddress);
    w.leaf("ialevel", "level1");
  }
  if (img.barcode && !generated) {
    std::string file = workFolder_ + "/barcode-" + std::to_string(img.sheet) + "-" + std::to_string(fileCounter_) + ".dat";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << img.barcodeText;
    // The bar code is reported only if its file could be written. The file outlives the image's
    // release and is removed at the next scan begin, at scan end or at the last interface close.
    if (out) {
      barcodeFiles_.push_back(file);
      // Where the bar code lies in the image.
      const BarcodePlace place = barcodePlace(sheet.height);
      const Window onSheet = sheet.onSheet(img.area);
      w.open("barcode");
      // Both places are in sheet coordinates and the difference is in the image's: a code at 3000
      // in a window starting at 600 lies at 2400. It can be negative if the window starts beyond
      // the code.
      w.leaf("imageoffsetx", place.x - onSheet.x);
      w.leaf("imageoffsety", place.y - onSheet.y);
      w.leaf("barcodetype", "interleaved2of5");
      w.leaf("barcodeorientation", "horizontal");
      w.cdata("filename", file);
      w.leaf("datasize", static_cast<int64_t>(img.barcodeText.size()));
      w.close();
    }
  }
  w.leaf("endofsheet", img.lastOfSheet ? "true" : "false");
  w.close();
  w.cdata("imagefilename", handed.name);
  // Moved last because the reply above still needed the name; from here on onImageEnd() can find
  // the image.
  handed_.push_back(std::move(handed));
  return w.finish(id, "success");
}

// --- export, dialog, colour learning ---------------------------------------------

std::string Device::onExport(const Request& r) {
  std::string id = r.body.childText("id");
  if (id != "yvlog") return statusReply(r.id, "notavailable");
  std::string file = r.body.childText("filename");
  if (file.empty()) return statusReply(r.id, "fail");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return statusReply(r.id, "fail");
  out << "VARNU " << model_.name << " scanner log\n"
      << "Serial number: " << serialNumber() << "\n"
      << "Sheets fed: " << sheetCount_ << "\nImages delivered: " << imageCount_ << "\n"
      << "Images saved: " << (r.body.childText("saveimages") == "true" ? "yes" : "no") << "\n"
      << "Note: " << r.body.childText("text") << "\n"
      << "Recent requests:\n";
  // Oldest first. The list ends with this export itself, since handle() records a request before
  // it is dispatched.
  for (const auto& q : recent_) out << "  " << q << "\n";
  return statusReply(r.id, out ? "success" : "fail");
}

std::string Device::onUiDialog(const Request& r) {
  if (model_.dialog.empty()) return statusReply(r.id, "notavailable");
  ReplyWriter w;
  w.open("database");
  // Items of one term are grouped into one "d" element.
  std::vector<std::string> terms;
  // Terms keep the order of their first appearance, even when the items of one term are scattered
  // over the model's list.
  for (const auto& d : model_.dialog)
    if (std::find(terms.begin(), terms.end(), d.term) == terms.end()) terms.push_back(d.term);
  std::string lines;
  for (const auto& term : terms) {
    lines += "\t\t<d i=\"" + escapeText(term) + "\">\n";
    for (const auto& d : model_.dialog) {
      if (d.term != term) continue;
      // A list puts each value into its own "v" element; otherwise they are joined with blanks, so
      // "a" and "b" become "a b".
      if (d.list) {
        lines += "\t\t\t<" + d.element + ">\n";
        for (const auto& v : d.values) lines += "\t\t\t\t<v>" + escapeText(v) + "</v>\n";
        lines += "\t\t\t</" + d.element + ">\n";
      } else {
        std::string text;
        for (const auto& v : d.values) text += (text.empty() ? "" : " ") + v;
        lines += "\t\t\t<" + d.element + ">" + escapeText(text) + "</" + d.element + ">\n";
      }
    }
    lines += "\t\t</d>\n";
  }
  // The text is already marked up and its values escaped, so it must go in raw; escaping it again
  // would turn the elements into text.
  w.raw(lines);
  w.close();
  return w.finish(r.id, "success");
}

std::string Device::onAutoColorLearn(const Request& r) {
  if (!model_.findRange("autocoloramount")) return statusReply(r.id, "notavailable");
  if (feederPosition_ >= config_.sheets) return statusReply(r.id, "endofoutput");
  // Learning uses up a sheet and counts it, but touches neither the batch counters nor the image
  // queue.
  ++feederPosition_;
  ++sheetCount_;
  // The learnt amount and threshold follow the sheet that was fed.
  for (const auto& [id, value] : {std::pair<std::string, uint32_t>{"autocoloramount", 30 + feederPosition_ % 17},
                                  {"autocolorthreshold", 15 + feederPosition_ % 11}}) {
    // At feeder position 20 the amount is 30 + 3 = 33 and the threshold 15 + 9 = 24. The
    // remainders keep them within 30 to 46 and 15 to 25.
    if (model_.isWindowId(id)) windows_[currentWindow_][id] = std::to_string(value);
    else settings_[id] = std::to_string(value);
  }
  // Saved at once, because learning is not part of a batch whose end would save it.
  saveState();
  return statusReply(r.id, "success");
}

}  // namespace scannerlib
