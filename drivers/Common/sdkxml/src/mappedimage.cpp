// Mapped image files: image files, "<osmem>" shared-memory blocks and
// generated blank images.
#include "sdkxml/mappedimage.h"

#include <cstring>

#include "sdklib/debug.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/format.h"
#include "win32/handle.h"
#include "win32/memory.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace {

constexpr char kGenerated[] = "{genimage@";
constexpr char kDescriptor[] = "<osmem>";

// A decimal number as the C library's atoi reads it (leading blanks, a
// sign), kept to 32 bits.
uint32_t ParseDecimal(const char* text, bool signs) {
  if (signs)
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (signs && (*text == '+' || *text == '-')) negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
  return negative ? 0u - value : value;
}

// The text after the first occurrence of the key, with an optional "0x"
// skipped; null when the key is absent.
const char* ValueOf(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return nullptr;
  const char* value = text.c_str() + at + std::strlen(key);
  if (value[0] == '0' && value[1] == 'x') value += 2;
  return value;
}

}  // namespace

std::string SystemErrorText(uint32_t code) {
  char* message = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                     nullptr, code, 1033, reinterpret_cast<LPSTR>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message) text = win32::format("(0x%x) %s", code, message);
  if (message) LocalFree(message);
  return text;
}

CMappedImageFile::CMappedImageFile() { m_hReleased = CreateEventA(nullptr, FALSE, FALSE, nullptr); }

CMappedImageFile::~CMappedImageFile() {
  Close();
  if (m_hReleased) CloseHandle(m_hReleased);
}

uint32_t CMappedImageFile::ParseHex(const char* text) {
  uint32_t value = 0;
  if (!text) return 0;
  for (;; ++text) {
    const char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      break;
    value = (value << 4) | digit;
  }
  return value;
}

void CMappedImageFile::Close() {
  if (m_pView) UnmapViewOfFile(m_pView);
  if (m_hMapping) CloseHandle(m_hMapping);
  if (m_hFile) CloseHandle(m_hFile);
  m_pView = nullptr;
  m_hMapping = nullptr;
  m_hFile = nullptr;
  m_dwFileOffset = 0;
  m_pPosition = nullptr;
  m_dwRemaining = 0;
  // Nothing is left to start: a Read answers 0 until the next Create.
  m_bStarted = true;
}

void CMappedImageFile::Release() {
  if (m_hReleased) SetEvent(m_hReleased);
  Close();
}

bool CMappedImageFile::Create(const char* name) {
  SDKDebugPrint(SDKDBG_IO_CMD, "CMappedImageFile::Create filename: %s", name ? name : "");
  Close();
  if (m_hReleased) ResetEvent(m_hReleased);
  m_bGenerated = false;
  if (!name) return false;

  if (std::strncmp(name, kGenerated, sizeof kGenerated - 1) == 0) {
    m_bGenerated = true;
    m_dwSize = ParseDecimal(name + sizeof kGenerated - 1, true);
    m_bStarted = false;
    return true;
  }

  const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (units <= 0) return false;
  if (m_WideName.size() < static_cast<size_t>(units)) m_WideName.resize(static_cast<size_t>(units));
  if (MultiByteToWideChar(CP_UTF8, 0, name, -1, m_WideName.data(), units) <= 0) return false;

  HANDLE file = CreateFileW(m_WideName.data(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_NO_BUFFERING, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SDKDebugPrint(SDKDBG_IO_CMD, "CMappedImageFile::Create failed: %s", SystemErrorText(GetLastError()).c_str());
    return false;
  }
  const DWORD size = GetFileSize(file, nullptr);
  // Only a descriptor is mapped: an image file is read from the file itself
  // (see the header), its mark told by its first bytes. An image file so
  // needs no mapping object (which opens the file once more); an empty
  // file, which no mapping takes, is refused as the mapping refuses it.
  char head[sizeof kDescriptor - 1] = {};
  DWORD got = 0;
  OVERLAPPED start{};
  const bool marked = size >= sizeof head && ReadFile(file, head, sizeof head, &got, &start) && got == sizeof head &&
                      std::memcmp(head, kDescriptor, sizeof head) == 0;
  if (!marked && size > 0) {
    m_hFile = file;
    m_dwSize = size;
    m_bStarted = false;
    return true;
  }
  m_hMapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, size, nullptr);
  if (!m_hMapping) {
    SDKDebugPrint(SDKDBG_IO_CMD, "CMappedImageFile:: CreateFileMapping failed: %s", SystemErrorText(GetLastError()).c_str());
    CloseHandle(file);
    return false;
  }
  if (!marked) {
    // The file is the image; the handle stays open for the reads.
    CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    m_hFile = file;
    m_dwSize = size;
    m_bStarted = false;
    return true;
  }
  m_pView = static_cast<unsigned char*>(MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, size));
  if (!m_pView) {
    CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    CloseHandle(file);
    return false;
  }
  const bool opened = OpenDescriptor(file);
  if (opened) m_bStarted = false;
  return opened;
}

// The view holds a descriptor: maps the block it announces instead.
bool CMappedImageFile::OpenDescriptor(HANDLE file) {
  // The descriptor as text up to its first NUL, never past the file's end.
  const DWORD fileSize = GetFileSize(file, nullptr);
  const void* nul = std::memchr(m_pView, 0, fileSize);
  const std::string text(reinterpret_cast<const char*>(m_pView),
                         nul ? static_cast<const unsigned char*>(nul) - m_pView : fileSize);
  SDKDebugTrace("%s", text.c_str());
  const uint32_t pid = ParseHex(ValueOf(text, "<pid>"));
  const uint32_t handle = ParseHex(ValueOf(text, "<maphandle>"));
  const char* maxsize = ValueOf(text, "<maxsize>");
  if (maxsize) m_dwSize = ParseDecimal(maxsize, false);

  UnmapViewOfFile(m_pView);
  m_pView = nullptr;
  CloseHandle(m_hMapping);
  m_hMapping = nullptr;

  if (!maxsize) {
    SDKDebugPrint(SDKDBG_IO_CMD, "CMappedImageFile:: descriptor without <maxsize>");
  } else if (HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, TRUE, pid); !process) {
    SDKDebugPrint(SDKDBG_IO_CMD, "CMappedImageFile:: OpenProcess failed: %s", SystemErrorText(GetLastError()).c_str());
  } else {
    const BOOL duplicated = DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)),
                                            GetCurrentProcess(), &m_hMapping, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const DWORD error = GetLastError();
    CloseHandle(process);
    if (!duplicated) {
      m_hMapping = nullptr;
      SDKDebugPrint(SDKDBG_IO_CMD, "CMappedImageFile:: DuplicateHandle failed: %s", SystemErrorText(error).c_str());
    } else {
      m_pView = static_cast<unsigned char*>(MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, m_dwSize));
      if (!m_pView) {
        // Nothing stays open after a failure.
        CloseHandle(m_hMapping);
        m_hMapping = nullptr;
      }
    }
  }
  CloseHandle(file);
  return m_pView != nullptr;
}

uint32_t CMappedImageFile::Read(void* destination, uint32_t wanted, uint32_t* count) {
  if (!m_bStarted) {
    m_bStarted = true;
    m_pPosition = m_pView;
    m_dwFileOffset = 0;
    m_dwRemaining = m_pView || m_hFile || m_bGenerated ? m_dwSize : 0;
  }
  if (m_dwRemaining == 0) return 0;
  if (!destination || !count) return m_dwRemaining;
  const uint32_t n = wanted < m_dwRemaining ? wanted : m_dwRemaining;
  *count = n;
  if (m_bGenerated) {
    if (m_Fill.size() < n) m_Fill.resize(n, 0xFF);
    std::memcpy(destination, m_Fill.data(), n);
  } else if (m_hFile) {
    // A file cut short since its size was taken hands out what it still
    // holds: count says how much.
    OVERLAPPED at{};
    at.Offset = m_dwFileOffset;
    DWORD got = 0;
    if (!ReadFile(m_hFile, destination, n, &got, &at)) got = 0;
    *count = got;
    m_dwFileOffset += n;
  } else {
    std::memcpy(destination, m_pPosition, n);
    m_pPosition += n;
  }
  m_dwRemaining -= n;
  return m_dwRemaining;
}
