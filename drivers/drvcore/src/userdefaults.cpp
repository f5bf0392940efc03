// The user defaults of the driver: "userdefaults.xml" of the work folder,
// translated into "defaults.ini" of the temporary folder and restored from
// there through the kit's tag file restore.
#include "drvcore/userdefaults.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/debug.h"
#include "sdkxml/dictionary.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"

namespace {

constexpr int kContinue = sdk::kSAXContinue;

// The temporary folder's "defaults.ini", or empty when the temporary folder
// cannot be had within size characters.
std::string DefaultsIniPath(DWORD size) {
  // The buffer is longer than any size passed in, so path_add_backslash has room after a path that
  // just fits. GetTempPathA returns the length it needs when size is too small, hence the test
  // length >= size.
  char path[MAX_PATH + 16] = {};
  const DWORD length = GetTempPathA(size, path);
  if (length == 0 || length >= size) return std::string();
  if (cch::path_add_backslash(path, sizeof path) < 0) return std::string();
  return std::string(path) + "defaults.ini";
}

// Measures with a first snprintf, then prints into a string one character longer, because snprintf
// also writes a terminator; pop_back removes it. "(%d)" with 12 measures 4, prints into 5 and
// returns 4 characters. The arguments go through C varargs, so strings must be passed as char
// pointers.
std::string Format(const char* format, auto... arguments) {
  const int length = std::snprintf(nullptr, 0, format, arguments...);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, arguments...);
  text.pop_back();
  return text;
}

// The kind goes above the low eight bits and the side into them, so a side must stay below 256.
// Kind 19 and side 12 give 0x130C.
uint16_t StreamKey(int32_t kind, int32_t side) { return static_cast<uint16_t>(kind << 8 | side); }

}  // namespace

// --- The handler -------------------------------------------------------------

CDefaultTagsHandler::CDefaultTagsHandler(SDK_DRIVERC* driver, uint16_t tag)
    : m_pDriver(driver), m_hFile(INVALID_HANDLE_VALUE) {
  if (tag != 0)
    if (SDKTagBaseC* filter = driver->FindTag(tag)) m_lFilterId = NameToId(filter->GetName());

  // The stream table of the current formats: each image window by its
  // samples per pixel times bits per sample; the first window of a kind and
  // side keeps the key.
  const int32_t saved = driver->m_Window.GetLong(0);
  // Both live outside the loop: a product other than 1, 4, 8 or 24 leaves them at the values of
  // the window before, or at 0 for the first window.
  int32_t kind = 0, stream = 0;
  for (const int32_t window : {1, 2, -1, -2}) {
    // Selecting the window makes the two reads below answer for it. The driver's own selection is
    // put back after the loop.
    driver->m_Window.SetLong(0, window);
    const int32_t side = window > 0 ? kFront : kBack;
    const int32_t product = driver->m_SamplesPerPixel.GetLong(0) * driver->m_BitsPerSample.GetLong(0);
    if (product == 1) {
      kind = kBitonal;
      stream = kBw;
    } else if (product == 4 || product == 8) {
      kind = kColor;
      stream = kGray;
    } else if (product == 24) {
      kind = kColor;
      stream = kRgb;
    }
    // The signed window sits in the upper 16 bits and the stream id in the lower 16. Window -1
    // with id 20 gives 0xFFFF0014, from which >> 16 yields -1 and & 0xFFFF yields 20. emplace
    // leaves an existing key alone, so with windows 1 and 2 both bitonal, window 1 stays.
    m_Streams.emplace(StreamKey(kind, side), window * 65536 | stream);
  }
  driver->m_Window.SetLong(0, saved);
}

// Covers a parse that stops before OnEndDocument has closed the file.
CDefaultTagsHandler::~CDefaultTagsHandler() { CloseFile(); }

// The id is the position in the table, and callers compare it with the k constants, so entries
// must keep their places; the null entries hold numbers without a word. Elements, attributes and
// attribute values share this table. The match is case-sensitive, and null or an unknown word
// gives -1.
int32_t CDefaultTagsHandler::NameToId(const char* name) {
  static const char* const kNames[] = {
      "qorb",  "driver", "bootonly", "false", "true",  "streams", "stream",  "userdefaults",
      "camera", "value", "name",     "side",  "front", nullptr,   "back",    "both",
      "primary", nullptr, "color",   "bitonal", "bw",  "rgb",     "gray",
  };
  if (!name) return -1;
  for (int32_t id = 0; id < static_cast<int32_t>(std::size(kNames)); ++id)
    if (kNames[id] && std::strcmp(kNames[id], name) == 0) return id;
  return -1;
}

const char* CDefaultTagsHandler::GetName() { return "CDefaultTagsHandler"; }

// Gives -1 for an empty stack and also inside an element whose name has no id, since
// OnElementStart pushes that -1 too.
int32_t CDefaultTagsHandler::Peek() const {
  const int32_t id = m_Stack.empty() ? -1 : m_Stack.back();
  SDKDebugTrace("stack::peek(%d)", static_cast<int>(id));
  return id;
}

int32_t CDefaultTagsHandler::Pop() {
  if (m_Stack.empty()) return -1;
  const int32_t id = m_Stack.back();
  m_Stack.pop_back();
  return id;
}

void CDefaultTagsHandler::Push(int32_t id) { m_Stack.push_back(id); }

// Without an open file the line is dropped, so parsing can run on after a failed creation.
void CDefaultTagsHandler::Write(const std::string& line) {
  if (m_hFile == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(m_hFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Resetting the handle makes a second call harmless, as when the destructor follows OnEndDocument.
void CDefaultTagsHandler::CloseFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

// CREATE_ALWAYS empties a file left by an earlier run. m_bCreated is not cleared by CloseFile, so
// the outcome can still be asked for after the document has ended.
bool CDefaultTagsHandler::CreateDefaultsIni() {
  CloseFile();
  m_bCreated = false;
  const std::string path = DefaultsIniPath(MAX_PATH - 1);
  if (!path.empty())
    m_hFile = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) {
    SDKDebugTrace("Creating UserDefaults failed with %d:", static_cast<int>(GetLastError()));
  } else {
    m_bCreated = true;
  }
  // The section name is kept even when no file could be made, because OnAttribute compares it with
  // the name of each driver element.
  char section[128] = {};
  m_pDriver->GetSettingsSectionName(section, sizeof section);
  m_Section = section;
  DWORD written = 0;
  const std::string line = Format("%s%s%s\r\n", "[", section, "]");
  if (m_hFile == INVALID_HANDLE_VALUE ||
      !WriteFile(m_hFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written == 0)
    SDKDebugTrace("WriteFile failed to create UserDefaults.");
  return m_bCreated;
}

int CDefaultTagsHandler::OnStartDocument() {
  m_Stack.clear();
  m_pTag = nullptr;
  m_TagName.clear();
  CreateDefaultsIni();
  return kContinue;
}

int CDefaultTagsHandler::OnEndDocument() {
  CloseFile();
  return kContinue;
}

int CDefaultTagsHandler::OnUnused(int32_t) { return kContinue; }

// A call replaces the text of the one before instead of adding to it. Null, or text longer than
// 1023 characters, becomes empty.
int CDefaultTagsHandler::OnCharacters(const char* text) {
  m_Text = text && std::strlen(text) <= 1023 ? text : "";
  return kContinue;
}

// Relies on the parser reporting an element's start before its attributes: Peek must see the
// element that the attribute belongs to. An unknown side or stream word is refused with 0, while
// an unknown attribute is passed over.
int CDefaultTagsHandler::OnAttribute(const char* name, const char* value) {
  if (!value) value = "";
  switch (NameToId(name)) {
    case kName: {
      const int32_t element = Peek();
      if (element == kDriver) {
        // Selects the block: what follows takes effect only under the driver element whose name
        // equals m_Section.
        m_bInBlock = m_Section == value;
      } else if (element == kStream) {
        const int32_t id = NameToId(value);
        // An unknown word leaves the kBitonal that OnElementStart has set for the stream.
        if (id != -1) m_lStreamKind = id;
      }
      break;
    }
    case kSide: {
      const int32_t id = NameToId(value);
      if (id != kFront && id != kBack && id != kBoth) return 0;
      m_lSide = id;
      break;
    }
    case kStream: {
      const int32_t id = NameToId(value);
      if (id != kBitonal && id != kColor) return 0;
      m_lStream = id;
      break;
    }
    case kValue:
      m_Text = value;
      // Tells OnElementEnd that the value came with the tag's own element, as in <Tag value="5"/>,
      // and no value element need follow.
      m_bValueAttribute = true;
      break;
    default:
      break;
  }
  return kContinue;
}

// A refused element is marked on the stack with kRefused, so that its end
// pops its own mark and not the enclosing element's id (the elements inside
// it then see no known parent).
namespace {
constexpr int32_t kRefused = -2;
}

int CDefaultTagsHandler::OnElementStart(const char* name) {
  const int32_t id = NameToId(name);
  // Side and stream hold for one element only. For a value element they must stand on that element
  // itself, because its start clears what the enclosing tag's element had set.
  m_lSide = kBoth;
  m_lStream = kNoStream;
  m_bValueAttribute = false;
  if (id == -1) {
    // A name without an id counts as a driver tag only directly below userdefaults. Its -1 is
    // pushed in either case, so that its end pops the right entry.
    if (Peek() == kUserDefaults && (m_pTag = m_pDriver->FindTagByName(name)) != nullptr) {
      m_TagName = name;
    } else {
      SDKDebugTrace("unknown element <%s>", name);
      m_TagName.clear();
    }
  } else {
    bool refused = false;
    switch (id) {
      case kQorb:
        // Accepted only as the outermost element. It opens the block, and the name of a driver
        // element then decides whether the block stays open.
        refused = m_bInBlock || !m_Stack.empty();
        if (!refused) m_bInBlock = true;
        break;
      case kDriver:
        refused = Peek() != kQorb;
        break;
      case kStreams:
      case kUserDefaults:
        refused = m_bInBlock && Peek() != kDriver;
        break;
      case kFront:
      case kBack:
        refused = m_bInBlock && Peek() != kStreams;
        // Window numbers start again for each side: the first stream below front becomes window 1,
        // the second window 2, and below back they become -1 and -2.
        if (!refused) m_lStreamCounter = 1;
        break;
      case kStream: {
        const int32_t parent = Peek();
        refused = m_bInBlock && parent != kFront && parent != kBack;
        if (!refused) m_lStreamKind = kBitonal;
        break;
      }
      default:
        break;
    }
    if (refused) {
      Push(kRefused);
      return 0;
    }
  }
  // A value element leaves the name alone, since its end writes the line under the enclosing tag's
  // name.
  if (m_bInBlock && id != kValue && (m_lFilterId == -1 || m_lFilterId == id)) m_TagName = name;
  Push(id);
  return kContinue;
}

int CDefaultTagsHandler::OnElementEnd(const char*) {
  // Pops before the block test, so that the stack also stays balanced inside another driver's
  // block.
  const int32_t id = Pop();
  if (!m_bInBlock) return kContinue;
  switch (id) {
    case -1:
      // The end of a tag's element writes a value given as an attribute; one given by a value
      // element was already written at that element's end.
      if (m_bValueAttribute && !m_TagName.empty()) WriteTagLine(m_TagName.c_str());
      m_pTag = nullptr;
      m_TagName.clear();
      break;
    case kBootOnly:
      // Goes straight into the driver and not into the file. Text other than "true" means 0.
      m_pDriver->m_bBootOnly = m_Text == "true" ? 1 : 0;
      break;
    case kStreams:
      // Waits for the end of streams, when the entries named there have replaced those of the
      // constructor. Tag lines written earlier would still look up the old windows.
      WriteStreamFormats();
      break;
    case kStream:
      AddStream(m_Text.c_str());
      break;
    case kValue:
      if (m_hFile == INVALID_HANDLE_VALUE)
        SDKDebugTrace("UserDefaults File does not exist.");
      else if (!m_TagName.empty())
        WriteTagLine(m_TagName.c_str());
      else
        SDKDebugTrace("User Defaults could not be created, missing Tag Name");
      break;
    default:
      break;
  }
  return kContinue;
}

// --- The helpers -------------------------------------------------------------

int32_t CDefaultTagsHandler::StreamWindow(uint16_t key) const {
  const auto found = m_Streams.find(key);
  // A kind and side without an entry gives window 0, and WriteTagLine then writes its line for
  // index 0.
  return found == m_Streams.end() ? 0 : found->second >> 16;
}

std::string CDefaultTagsHandler::IndexSuffix(SDKTagBaseC* tag) {
  std::string suffix;
  // Starts at 1 because the caller writes index 0 itself; each further index gets its first value.
  // A tag with a single index has an empty suffix.
  for (int32_t i = 1; i < tag->GetIndexCount(); ++i) suffix += Format("(%d)", static_cast<int>(tag->GetIndexFirst(i)));
  return suffix;
}

void CDefaultTagsHandler::AddStream(const char* text) {
  const int32_t stream = NameToId(text);
  // A side has two windows, so a third stream is ignored. An unknown word is ignored too and uses
  // up no window number.
  if (m_lStreamCounter > 2 || stream == -1) return;
  // OnElementEnd has already popped the stream, so the top of the stack is its side.
  const int32_t side = Peek();
  const uint16_t key = StreamKey(m_lStreamKind, side);
  // emplace would keep the constructor's entry, so that goes first. A second stream below back, of
  // kind color and text rgb, is stored as window -2 with the rgb id.
  m_Streams.erase(key);
  const int32_t window = side == kBack ? -m_lStreamCounter : m_lStreamCounter;
  ++m_lStreamCounter;
  m_Streams.emplace(key, window * 65536 | stream);
}

// Writes the sample counts of the windows first, then their depths. An rgb stream in window 1
// gives SamplesPerPixel(1)=3 and BitsPerSample(1)=8, gray gives 1 and 8, and bw gives 1 and 1.
void CDefaultTagsHandler::WriteStreamFormats() {
  static const uint16_t kOrder[] = {StreamKey(kBitonal, kFront), StreamKey(kColor, kFront), StreamKey(kBitonal, kBack),
                                    StreamKey(kColor, kBack)};
  for (const uint16_t key : kOrder) {
    const auto found = m_Streams.find(key);
    if (found == m_Streams.end()) continue;
    Write(Format("SamplesPerPixel(%d)=%d\r\n", found->second >> 16, (found->second & 0xFFFF) == kRgb ? 3 : 1));
  }
  for (const uint16_t key : kOrder) {
    const auto found = m_Streams.find(key);
    if (found == m_Streams.end()) continue;
    Write(Format("BitsPerSample(%d)=%d\r\n", found->second >> 16, (found->second & 0xFFFF) == kBw ? 1 : 8));
  }
}

// Turns one value into as many lines as the tag's first index asks for. A name the driver does not
// know writes nothing, which also drops structural names left in m_TagName.
void CDefaultTagsHandler::WriteTagLine(const char* name) {
  SDKTagBaseC* tag = m_pDriver->FindTagByName(name);
  if (!tag) return;
  const char* value = m_Text.c_str();
  if (tag->GetIndexCount() == 0) {
    Write(Format("%s=%s\r\n", name, value));
    return;
  }
  if (tag->GetIndexTag(0)->GetTagId() == SDK_TAG_WINDOW) {
    const std::string suffix = IndexSuffix(tag);
    std::vector<int32_t> windows;
    // Without a stream the value goes to both windows of the side: front writes Name(1) and
    // Name(2). With no side either, window 0 is written as well.
    if (m_lStream == kNoStream) {
      if (m_lSide == kFront)
        windows = {1, 2};
      else if (m_lSide == kBack)
        windows = {-1, -2};
      else
        windows = {2, 1, 0, -1, -2};
    } else if (m_lSide == kBoth) {
      // The stream table tells which window carries the kind on each side, so a color value may go
      // to 2 and -2.
      windows = {StreamWindow(StreamKey(m_lStream, kFront)), StreamWindow(StreamKey(m_lStream, kBack))};
    } else {
      windows = {StreamWindow(StreamKey(m_lStream, m_lSide))};
    }
    for (const int32_t window : windows)
      Write(Format("%s(%d)%s=%s\r\n", name, static_cast<int>(window), suffix.c_str(), value));
    return;
  }
  // A first index other than the window counts sides, 0 for front and 1 for back. kBoth passes
  // both tests and writes two lines.
  if (m_lSide != kBack) Write(Format("%s(%d)=%s\r\n", name, 0, value));
  if (m_lSide != kFront) Write(Format("%s(%d)=%s\r\n", name, 1, value));
}

// --- The driver --------------------------------------------------------------

bool SDK_DRIVERC::LoadUserDefaults(uint16_t tag) {
  std::string path = GetWorkFolder();
  char folder[MAX_PATH + 64] = {};
  std::snprintf(folder, sizeof folder, "%s", path.c_str());
  cch::path_add_backslash(folder, sizeof folder);
  path = std::string(folder) + "userdefaults.xml";
  // Opened only to see that the file exists. Returning here keeps the handler from emptying
  // "defaults.ini" when there is nothing to translate.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);

  sdk::SAXParserC parser;
  CDefaultTagsHandler handler(this, tag);
  handler.SetParser(&parser);
  const HRESULT result = handler.ParseURL(path.c_str());
  if (result != 0) {
    SDKDebugTrace("XML parser Failed: 0x%x, %s", static_cast<unsigned>(result), path.c_str());
    return false;
  }
  // A "defaults.ini" that could not be made must not be restored: the
  // temporary folder may still hold one from an earlier translation, of
  // other defaults or of another driver.
  return handler.CreatedFile();
}

// Restores whatever "defaults.ini" the temporary folder holds, so it belongs after a
// LoadUserDefaults that returned true.
void SDK_DRIVERC::RestoreDefaultsIni() {
  const std::string path = DefaultsIniPath(MAX_PATH);
  if (path.empty()) return;
  TagRestoreFile(nullptr, path.c_str());
}
