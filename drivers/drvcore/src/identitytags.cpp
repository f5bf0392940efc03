// The values of the identity tags (maker, model, copyright notice), the
// calibration message, the operator-log and profile tags, the multifeed
// alarm sound with its chooser, and the help pages the help buttons open.
#include <cctype>
#include <cstring>
#include <regex>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/readonce.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdkxml/cch.h"
#include "win32/errors.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/commdlg.h"

namespace {

// The maker's name as the copyright notice writes it.
constexpr char kMaker[] = "Quellon";

// The user-interface languages whose notices keep their blanks (Korean,
// Japanese, Traditional Chinese, Chinese (Macao), Portuguese (Portugal),
// Simplified Chinese, Chinese (Singapore)).
bool KeepsBlanks(int32_t language) {
  for (int32_t kept : {1042, 1041, 1028, 5124, 3076, 2052, 4100}) {
    if (language == kept) return true;
  }
  return false;
}

}  // namespace

// --- Identity ---------------------------------------------------------------------------

// The maker is always "Varnu", whatever was stored.
const char* SDK_DRIVERC::ManufacturerC::GetAscii() {
  static char maker[6];
  std::memcpy(maker, "Varnu", sizeof maker);
  return maker;
}

// The model is the scanner's identification.
const char* SDK_DRIVERC::ScannerModelC::GetAscii() { return m_pOwner->m_ScannerID.GetAscii(); }

// The first notice read fixes the one shown: every year written before the
// maker's name becomes 2025 and, except in the East Asian and Portuguese user
// interfaces, the blanks inside the maker's name become no-break spaces (so
// a line break never splits it; "Quellon" has none, so that step changes
// nothing today). Narrow texts are UTF-8 here, in which the no-break space
// takes two bytes: rather than copy the notice over the text passed in
// within its old length, the notice becomes CopyrightInfo's value and is
// answered. An empty text answers itself and leaves the notice unmade.
const char* SDK_DRIVERC::UpdateCopyrightText(const char* text) {
  // Both kept for the process (and forgotten by tests, drvcore/readonce.h).
  static DrvcoreReadOnceC<int32_t> language;
  static DrvcoreReadOnceC<std::string> notice;
  if (!text || !*text) return text;
  const std::string shown = notice.Get([&] {
    std::string made = std::regex_replace(std::string(text), std::regex("\\d{4} Quellon"), "2025 Quellon");
    // The user-interface language the driver's texts are shown in.
    const int32_t ui = language.Get([this] {
      SDKLocaleScopeC scope(this);
      return static_cast<int32_t>(SDKLocaleLanguage());
    });
    // Each blank found inside an occurrence of the name is replaced and the
    // search starts again, until no occurrence holds a blank.
    const size_t length = std::strlen(kMaker);
    for (bool replaced = !KeepsBlanks(ui); replaced;) {
      replaced = false;
      for (size_t at = made.find(kMaker); at != std::string::npos && !replaced; at = made.find(kMaker, at + 1)) {
        const size_t blank = made.find(' ', at);
        if (blank != std::string::npos && blank < at + length) {
          made.replace(blank, 1, "\xC2\xA0");
          replaced = true;
        }
      }
    }
    return made;
  });
  const char* stored = m_CopyrightInfo.SDKTagAsciiC::GetAscii();
  if (!stored || shown != stored) m_CopyrightInfo.SDKTagAsciiC::SetAscii(shown.c_str());
  return m_CopyrightInfo.SDKTagAsciiC::GetAscii();
}

const char* SDK_DRIVERC::CopyrightInfoC::GetAscii() {
  const char* stored = SDKTagCopyrightInfoC::GetAscii();
  if (!stored || !*stored) return "";
  return m_pOwner->UpdateCopyrightText(stored);
}

const char* SDK_DRIVERC::CopyrightInfoC::GetValueText(int32_t element, uint32_t mask) {
  const std::string text = SDKTagCopyrightInfoC::GetValueText(element, mask);
  return m_pOwner->UpdateCopyrightText(text.c_str());
}

// --- Calibration message ---------------------------------------------------------------------

// What the calibration mode asks of the user: strings 517 (no mode chosen),
// 518 (the image chain's calibration sheet) and 543 (the ultrasonic
// sensors' paper), localised. The mode is read as stored: its one choice
// would turn every mode into 2. A mode other than 0, 1 and 2 has no message
// (the empty text).
const char* SDK_DRIVERC::CalModeMsgC::GetAscii() {
  static char message[256];
  const int32_t mode = m_pOwner->m_CalMode.UserGetLong(0);
  static constexpr uint32_t kStrings[] = {517, 518, 543};
  message[0] = 0;
  if (mode >= 0 && mode <= 2 && m_pOwner->LoadString(kStrings[mode], message, sizeof message) <= 0) message[0] = 0;
  return SDKLocalisedText(message, m_pOwner);
}

// --- Profiles ---------------------------------------------------------------------------------

// The description shown in the user's language.
const char* SDK_DRIVERC::ProfileNewDescriptionC::GetAscii() {
  const char* stored = SDKTagProfileNewDescriptionC::GetAscii();
  return SDKLocalisedText(stored ? stored : "", m_pOwner);
}

// A help button keeps 0; pressed (1) in a driver dialog it opens its page.
void SDK_DRIVERC::ProfileHelpButtonC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, 0);
  if (value == 1 && m_pOwner->IsDialogActive()) m_pOwner->ShowSetDialogHelp();
}

// --- Operator log -----------------------------------------------------------------------------

// A reset to defaults after the start keeps the logging switch as the user
// left it.
void SDK_DRIVERC::TurnOnLoggingC::SetDefaultOne() {
  if (m_pOwner->m_bStarted) return;
  SDKTagLongC::SetDefaultOne();
}

namespace {
// The copy of the last text set that a log or sound tag keeps in its own
// buffer: empty when the text does not fit.
template <size_t N>
void KeepCopy(char (&buffer)[N], const char* text) {
  if (cch::strcpy(buffer, static_cast<int32_t>(N), text ? text : "") < 0) buffer[0] = 0;
}
}  // namespace

void SDK_DRIVERC::LogDescriptionC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(text);
  KeepCopy(m_szText, text);
}

void SDK_DRIVERC::LogDescriptionC::SetDefaultOne() { SetAscii(""); }

void SDK_DRIVERC::LogFileNameStrC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(text);
  KeepCopy(m_szText, text);
}

// "<work folder>\<module base name>.yvlog", composed in the tag's path
// buffer.
void SDK_DRIVERC::LogFileNameStrC::SetDefaultOne() {
  char module[MAX_PATH] = {};
  SDKGetModuleBaseName(module, sizeof module);
  if (cch::strcpy(m_szText, sizeof m_szText, m_pOwner->GetWorkFolder().c_str()) < 0) m_szText[0] = 0;
  PathAppendA(m_szText, module);
  PathAddExtensionA(m_szText, ".yvlog");
  const std::string name = m_szText;
  SetAscii(name.c_str());
}

// --- Multifeed alarm sound -------------------------------------------------------------------

// The chosen path follows the text set.
void SDK_DRIVERC::SoundFileC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(text);
  KeepCopy(m_szSoundFile, text);
}

// The default: "ding.wav", or its full path where the Windows folder's
// media folder held it when the tag was made.
void SDK_DRIVERC::SoundFileC::SetDefaultOne() {
  const std::string work = m_szWork;
  SetAscii(work.c_str());
}

// On the multifeed page the file's name alone, its first letter upper-cased;
// elsewhere the whole path.
const char* SDK_DRIVERC::SoundFileC::GetValueText(int32_t element, uint32_t mask) {
  (void)element;
  (void)mask;
  static char text[260];
  if (cch::strcpy(text, sizeof text, m_pOwner->m_SoundFile.GetAscii()) < 0) text[0] = 0;
  if (!m_pOwner->m_bMultifeedPageActive) return text;
  char* name = std::strrchr(text, '\\');
  name = name ? name + 1 : text;
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// The sound button keeps 0; pressed (1) in a driver dialog it opens the
// chooser.
void SDK_DRIVERC::SoundFileButtonC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, 0);
  if (value == 1 && m_pOwner->IsDialogActive()) m_pOwner->ChooseSoundFile();
}

// Asks for a wave file over the multifeed page; a file chosen becomes
// SoundFile and is played once, to its end. The page mark is down while the
// tag is set and the sound plays, and is put back after. A cancel changes
// nothing.
void SDK_DRIVERC::ChooseSoundFile() {
  char path[261];
  if (cch::strcpy(path, sizeof path, m_SoundFile.GetAscii()) < 0) path[0] = 0;
  static const char kFilter[] = "Wave Files\0*.wav\0All Files\0*.*\0";
  OPENFILENAMEA open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = m_hMultifeedPage;
  open.lpstrFilter = kFilter;
  open.nFilterIndex = 1;
  open.lpstrFile = path;
  open.nMaxFile = sizeof path;
  open.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&open)) {
    (void)CommDlgExtendedError();
    (void)GetLastError();
    return;
  }
  const uint8_t mark = m_bMultifeedPageActive;
  m_bMultifeedPageActive = 0;
  m_SoundFile.SetAscii(path);
  PlaySoundA(m_SoundFile.GetAscii(), nullptr, SND_FILENAME);
  m_bMultifeedPageActive = mark;
}

// --- Help pages -------------------------------------------------------------------------------

bool SDK_DRIVERC::ShowImprinterFormatHelp() {
  ShowHelp(nullptr, "ImprinterFormat");
  return true;
}

// Only from the settings sheet itself, not from a sheet opened over it.
bool SDK_DRIVERC::ShowSetDialogHelp() {
  if (m_lDialogCount == 1) ShowHelp(nullptr, "SETDIALOG");
  return true;
}

bool SDK_DRIVERC::ShowSortingPatchHelp() {
  ShowHelp(nullptr, "PPG_SORTINGPATCH");
  return true;
}

bool SDK_DRIVERC::ShowSortingGeneralHelp() {
  ShowHelp(nullptr, "PPG_SORTINGGENERAL");
  return true;
}
