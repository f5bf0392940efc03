// CreateProcessA for the build's own programs, TerminateProcess and
// GetExitCodeProcess (win32/handle.h).
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "waitable.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/sync.h"

extern char** environ;

namespace win32 {
namespace {

// A started program: signalled once it has ended (its process and its main
// thread alike). The state is guarded by waitLock().
class ProcessObject : public Waitable {
 public:
  explicit ProcessObject(pid_t pid) : pid(pid) {}
  const char* kind() const override { return "process"; }
  bool tryAcquire(DWORD, bool& abandoned) override {
    abandoned = false;
    return ended;
  }
  void undo(DWORD, bool) override {}

  const pid_t pid;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
};

// The word at `at` of a command line (double quotes keep blanks and are
// dropped); `at` moves past it and the blanks after it.
std::string NextWord(const std::string& line, size_t& at) {
  std::string word;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      quoted = !quoted;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      break;
    } else {
      word.push_back(c);
    }
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return word;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// The build's program for a Windows program name, or empty.
std::string BuildProgram(const std::string& name) {
  char windows[MAX_PATH] = {};
  if (!GetWindowsDirectoryA(windows, sizeof windows)) return "";
  std::string folder = Lower(windows);
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  folder += "vyxhome\\";
  const std::string given = Lower(name);
  if (given.size() <= folder.size() || given.compare(0, folder.size(), folder) != 0) return "";
  std::string base = given.substr(folder.size());
  if (base.find('\\') != std::string::npos) return "";
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
  if (base.empty()) return "";
  const std::string program = moduleDirectory() + "/../bin/" + base;
  struct stat st;
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
    return "";
  return program;
}

}  // namespace
}  // namespace win32

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  if (!startupInfo || startupInfo->cb != sizeof(STARTUPINFOA) || !processInformation ||
      (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string line = commandLine ? commandLine : "";
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::string first = win32::NextWord(line, at);
  const std::string name = applicationName ? std::string(applicationName) : first;
  const std::string program = win32::BuildProgram(name);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::string> words{program};
  // With an application name the command line's first word is still the
  // program's own name (argv[0]), as on Windows.
  while (at < line.size()) words.push_back(win32::NextWord(line, at));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string folder;
  if (currentDirectory && *currentDirectory) {
    folder = win32::hostPath(currentDirectory);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  // The program joins this process's set of named objects, as a Windows
  // program joins its session: a process with a set of its own
  // (VYX_SESSION=process) hands it on by its id.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) {
    if (std::strcmp(*variable, "VYX_SESSION=process") == 0)
      variables.push_back("VYX_SESSION=p" + std::to_string(::getpid()));
    else
      variables.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    SetLastError(failed == ENOENT ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto process = std::make_shared<win32::ProcessObject>(pid);
  std::thread([process] {
    int status = 0;
    while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> held(win32::waitLock());
      process->ended = true;
      if (process->exitCode == STILL_ACTIVE)
        process->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1u;
    }
    win32::notifyWaiters(process.get());
  }).detach();
  processInformation->hProcess = win32::addHandle(process);
  processInformation->hThread = win32::addHandle(process);
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
  auto process = win32::findHandleAs<win32::ProcessObject>(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> held(win32::waitLock());
    if (process->ended) return TRUE;
    process->exitCode = exitCode;
  }
  ::kill(process->pid, SIGKILL);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  auto process = win32::findHandleAs<win32::ProcessObject>(handle);
  if (!process || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> held(win32::waitLock());
  *exitCode = process->exitCode;
  return TRUE;
}
