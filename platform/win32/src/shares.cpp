// This computer's shares (win32/shares.h): a file of name and folder lines
// under the folder root. One lock serialises the changes of this process;
// each change rewrites the file atomically.
#include "win32/shares.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "fsutil.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/path.h"

namespace win32 {
namespace {

using Share = std::pair<std::string, std::string>;

// The lock covers refused and each read-change-write of the table file. The refused names live in
// memory only and are not written to that file.
struct ShareState {
  std::mutex lock;
  std::vector<std::string> refused;
};

ShareState& state() {
  static ShareState* s = new ShareState;  // outlives every static destructor
  return *s;
}

std::string tableFile() { return folderRoot() + "/shares"; }

// Splits each line at its first tab, so a folder may itself hold a tab. A file that cannot be read
// gives an empty list, the same as no shares. A last line without a newline still counts.
std::vector<Share> readTable() {
  std::vector<Share> shares;
  std::string bytes;
  if (!readWholeFile(tableFile(), bytes)) return shares;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    // Lines with no tab or an empty name are skipped here, so the next rewrite of the table drops
    // them.
    if (tab == std::string::npos || tab == 0) continue;
    shares.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return shares;
}

bool writeTable(const std::vector<Share>& shares) {
  std::string bytes;
  for (const Share& s : shares) bytes += s.first + "\t" + s.second + "\n";
  return writeFileAtomically(tableFile(), bytes);
}

// The limit of 80 counts bytes, not characters. Refusing control bytes also keeps tab and newline,
// the separators of the table, out of names. A name of dots alone, such as "..", fails, while
// "a.b" passes.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > 80) return false;
  if (name.find_first_not_of('.') == std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|[]+=;,", c)) return false;
  return true;
}

// An existing folder of this computer: a drive or root-relative name, or a
// host path (as the special folders are answered), never a share, which
// could name itself.
bool localFolder(const std::string& folder) {
  const bool drive = folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
  // "\Data" passes; "\\server\x" fails because its second character is a separator too.
  const bool rooted = !folder.empty() && folder[0] == '\\' && (folder.size() < 2 || (folder[1] != '\\' && folder[1] != '/'));
  const bool host = !folder.empty() && folder[0] == '/';
  if (!drive && !rooted && !host) return false;
  struct stat st;
  return ::stat(hostPath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The duplicate check and the rewrite stay under one hold of the lock; otherwise two threads could
// both miss a name and one would overwrite the other's entry. Answers 0 on success.
DWORD addShare(const std::string& name, const std::string& folder) {
  if (!validName(name)) return ERROR_INVALID_NAME;
  ShareState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (const std::string& refused : s.refused)
    if (sameName(refused, name)) return ERROR_ACCESS_DENIED;
  if (!localFolder(folder)) return NERR_UnknownDevDir;
  std::vector<Share> shares = readTable();
  for (const Share& share : shares)
    if (sameName(share.first, name)) return NERR_DuplicateShare;
  shares.emplace_back(name, folder);
  return writeTable(shares) ? 0 : GetLastError();
}

DWORD deleteShare(const std::string& name) {
  ShareState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Share> shares = readTable();
  auto it = std::find_if(shares.begin(), shares.end(), [&](const Share& share) { return sameName(share.first, name); });
  if (it == shares.end()) return NERR_NetNameNotFound;
  shares.erase(it);
  return writeTable(shares) ? 0 : GetLastError();
}

// Takes no lock: changes replace the file atomically, so a reader gets the table from before or
// after a change. An unknown name gives an empty string.
std::string shareFolder(const std::string& name) {
  for (const Share& share : readTable())
    if (sameName(share.first, name)) return share.second;
  return {};
}

std::vector<std::pair<std::string, std::string>> shareList() { return readTable(); }

// Replaces the previous list whole. Only addShare consults it, so a share already in the table
// under such a name stays listed.
void refuseShareNames(const std::vector<std::string>& names) {
  ShareState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.refused = names;
}

}  // namespace win32
