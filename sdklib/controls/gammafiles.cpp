// Gamma table files of the gamma curve graph: the folder, the file of a
// channel, and saving, loading and deleting tables of one or three channels.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdklib/driverbase.h"
#include "sdklib/gamma.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/format.h"
#include "win32/msgbox.h"
#include "win32/path.h"

namespace {

constexpr int32_t kMissingGamma = -4546;
constexpr size_t kPathLimit = 230;
const char* const kSuffixes[4] = {"_gray.yqg", "_red.yqg", "_green.yqg", "_blue.yqg"};

void Copy(const std::string& text, char* buffer, int32_t capacity) {
  if (!buffer || capacity < 1) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// A line that holds one decimal number within 32 bits and nothing else but
// its line end.
bool ReadNumber(const char* line, int32_t& value) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  if (*end == '\r') ++end;
  if (*end == '\n') ++end;
  if (*end != 0) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Runs step on each channel a table of the driver's current image has (red,
// green and blue for colour images, else gray); the first error ends it.
template <class Step>
int32_t EachChannel(SDKDriverBaseC* driver, Step step) {
  const bool colour = driver->IsImageClass(2);
  const int32_t first = colour ? SDK_GAMMA_RED : SDK_GAMMA_GRAY, last = colour ? SDK_GAMMA_BLUE : SDK_GAMMA_GRAY;
  for (int32_t channel = first; channel <= last; ++channel) {
    const int32_t rc = step(channel);
    if (rc != 0) return rc;
  }
  return 0;
}

// A table's name names a file in the gamma folder, never a path: no path
// separator of either system, no drive, no "..".
bool NameStaysInFolder(const char* name) {
  const std::string text = name ? name : "";
  return text.find_first_of("/\\:") == std::string::npos && text.find("..") == std::string::npos;
}

// The file of a path opened for reading or (truncated) writing, never
// through a link; null when it cannot be opened.
FILE* OpenGammaFile(const char* path, bool writing) {
  const int fd = open(win32::hostPath(path).c_str(),
                      (writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, writing ? "wb" : "rb");
  if (!file) close(fd);
  return file;
}

// Asks a Yes/No question with No as the default; true for Yes.
bool AskYes(HWND window, const char* question) {
  std::string text = SDKLocalisedText(question);
  return MessageBoxA(window, text.c_str(), SDKLocalisedText("Custom Gamma"),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

int32_t CGridControl::GetGammaFolder(char* path, int32_t capacity) {
  char base[MAX_PATH] = {};
  std::string folder;
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, base))) {
    folder = base;
  } else {
    GetWindowsDirectoryA(base, sizeof base);
    folder = std::string(base) + "\\vyxhome";
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  SDKDriverBaseC* driver = m_pManager->GetDriver();
  char module[256] = {};
  SDKGetModuleBaseName(module, sizeof module);
  SDKTagBaseC* modelTag = driver->FindTag(1290);
  std::string model = modelTag ? modelTag->GetAscii() : "";
  if (model.empty()) model = win32::format("Model %ld", driver->m_lModelSection);
  for (const std::string& level : {std::string("QORB Drivers"), std::string("Gamma"), std::string(module), model}) {
    folder += "\\" + level;
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  Copy(folder, path, capacity);
  return 0;
}

int32_t CGammaControl::GetGammaFilePath(char* path, int32_t capacity, int32_t channel, const char* name) {
  if (!NameStaysInFolder(name)) {
    Copy("", path, capacity);
    return VYX_ERR_PARAM;
  }
  char folder[MAX_PATH * 2] = {};
  GetGammaFolder(folder, sizeof folder);
  std::string file = std::string(folder) + "\\" + (name ? name : "");
  if (file.size() > kPathLimit) file.resize(kPathLimit);
  if (channel >= SDK_GAMMA_GRAY && channel <= SDK_GAMMA_BLUE) file += kSuffixes[channel];
  Copy(file, path, capacity);
  return 0;
}

int32_t CGammaControl::SaveChannel(int32_t channel, const char* name) {
  char path[MAX_PATH * 2];
  if (const int32_t r = GetGammaFilePath(path, sizeof path, channel, name); r < 0) return r;
  FILE* file = OpenGammaFile(path, true);
  if (!file) return -4512;
  // Lines end with CR LF, as text mode writes them.
  std::string text = std::string(name ? name : "") + "\r\n256\r\n";
  for (int32_t level = 0; level < 256; ++level) text += win32::format("%ld\r\n", GetCurveValue(channel, level));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return -4512;
  return 0;
}

int32_t CGammaControl::SaveGamma(HWND window, const char* name) {
  const char* text = name ? name : "";
  if (strcasecmp(text, "None") == 0 || strcasecmp(text, SDKLocalisedText("None")) == 0) return -4526;
  if (!NameStaysInFolder(text)) return VYX_ERR_PARAM;
  SDKDriverBaseC* driver = m_pManager->GetDriver();
  if (!driver->m_pGammaSelectionTag) return -4433;
  bool exists = false;
  EachChannel(driver, [&](int32_t channel) {
    char path[MAX_PATH * 2];
    GetGammaFilePath(path, sizeof path, channel, text);
    exists = exists || GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    return 0;
  });
  if (exists && !AskYes(window, "Do you want to overwrite this gamma table?")) return -4526;
  return EachChannel(driver, [&](int32_t channel) { return SaveChannel(channel, text); });
}

int32_t CGammaControl::LoadChannel(int32_t channel, const char* name) {
  char path[MAX_PATH * 2];
  if (const int32_t r = GetGammaFilePath(path, sizeof path, channel, name); r < 0) return r;
  FILE* file = OpenGammaFile(path, false);
  if (!file) return kMissingGamma;
  // Every value is read and checked before any is written: a value that is
  // not a level (0 to 255) makes the whole file malformed, so that nothing
  // from outside reaches the curve unchecked.
  int32_t values[256];
  bool ok = true;
  {
    char nameLine[1025];
    ReadLine(file, nameLine, 1024);
    char line[33];
    int32_t count = 0;
    ok = ReadLine(file, line, 32) > 0 && ReadNumber(line, count) && count == 256;
    for (int32_t level = 0; ok && level < 256; ++level)
      ok = ReadLine(file, line, 32) > 0 && ReadNumber(line, values[level]) && values[level] >= 0 &&
           values[level] <= 255;
  }
  std::fclose(file);
  if (!ok) return kMissingGamma;
  for (int32_t level = 0; level < 256; ++level) m_pManager->SetCurveValue(channel, level, values[level]);
  return 0;
}

int32_t CGammaControl::LoadGamma(const char* name) {
  SDKDriverBaseC* driver = m_pManager->GetDriver();
  if (!driver->m_pGammaSelectionTag) return -4433;
  return EachChannel(driver, [&](int32_t channel) { return LoadChannel(channel, name); });
}

int32_t CGammaControl::DeleteChannel(int32_t channel, const char* name) {
  char path[MAX_PATH * 2];
  if (const int32_t r = GetGammaFilePath(path, sizeof path, channel, name); r < 0) return r;
  return DeleteFileA(path) ? 0 : -4505;
}

int32_t CGammaControl::DeleteGamma(HWND window, const char* name) {
  if (!NameStaysInFolder(name)) return VYX_ERR_PARAM;
  if (!AskYes(window, "Do you want to delete this gamma table?")) return -4526;
  return EachChannel(m_pManager->GetDriver(), [&](int32_t channel) { return DeleteChannel(channel, name); });
}
