/*
 * Answers Win32 questions about language, computer name, user name and system version from POSIX
 * calls, environment variables and fixed values, and computes MulDiv. The language calls share one
 * path: an environment variable gives a locale name, languageFromLocale looks it up in kLocales,
 * and the LCID calls wrap the result. The A and W forms of the name and version calls meet in
 * templates that pick the character type at compile time. The two name templates both report the
 * size they need, but differ in error code and in the size returned on success.
 */
#include "win32/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "fsutil.h"
#include "win32/errors.h"
#include "win32/path.h"
#include "win32/utf.h"

namespace win32 {
namespace {

struct Locale {
  const char* name;  // language, or language_REGION
  // The low 10 bits hold the primary language and the high 6 the sub-language: 0x0809 is language
  // 0x09 with sub-language 2.
  LANGID id;
};

// Regions first; a bare language gives its primary id with the default
// sub-language.
const Locale kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"de_DE", 0x0407}, {"de_CH", 0x0807},
    {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"es_US", 0x540A}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"ja_JP", 0x0411}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"ko_KR", 0x0412}, {"ru_RU", 0x0419}, {"pl_PL", 0x0415},
    {"cs_CZ", 0x0405}, {"sk_SK", 0x041B}, {"hu_HU", 0x040E}, {"sv_SE", 0x041D}, {"sv_FI", 0x081D},
    {"da_DK", 0x0406}, {"nb_NO", 0x0414}, {"nn_NO", 0x0814}, {"fi_FI", 0x040B}, {"tr_TR", 0x041F},
    {"el_GR", 0x0408}, {"he_IL", 0x040D}, {"ar_SA", 0x0401}, {"th_TH", 0x041E}, {"uk_UA", 0x0422},
    {"ro_RO", 0x0418}, {"hr_HR", 0x041A}, {"sl_SI", 0x0424}, {"bg_BG", 0x0402}, {"ca_ES", 0x0403},
    {"en", 0x0409}, {"de", 0x0407}, {"fr", 0x040C}, {"it", 0x0410}, {"es", 0x0C0A}, {"pt", 0x0416},
    {"nl", 0x0413}, {"ja", 0x0411}, {"zh", 0x0804}, {"ko", 0x0412}, {"ru", 0x0419}, {"pl", 0x0415},
    {"cs", 0x0405}, {"sk", 0x041B}, {"hu", 0x040E}, {"sv", 0x041D}, {"da", 0x0406}, {"nb", 0x0414},
    {"no", 0x0414}, {"nn", 0x0814}, {"fi", 0x040B}, {"tr", 0x041F}, {"el", 0x0408}, {"he", 0x040D},
    {"ar", 0x0401}, {"th", 0x041E}, {"uk", 0x0422}, {"ro", 0x0418}, {"hr", 0x041A}, {"sl", 0x0424},
    {"bg", 0x0402}, {"ca", 0x0403},
};

const LANGID kEnglishUS = 0x0409;

// Takes the first variable that is set and not empty, in the POSIX order of precedence. With none,
// the empty result makes languageFromLocale answer kEnglishUS.
std::string localeOfEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = getenv(name); v && *v) return v;
  return std::string();
}

}  // namespace

LANGID languageFromLocale(std::string_view locale) {
  // "de_DE.UTF-8@euro" -> "de_DE"
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string lang, region;
  // Both "de_DE" and "de-de" are accepted; the case changes below bring them to the table's
  // spelling.
  size_t sep = locale.find_first_of("_-");
  for (char c : locale.substr(0, sep)) lang += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (sep != std::string_view::npos)
    for (char c : locale.substr(sep + 1)) region += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // "C.UTF-8" has been cut to "C" and lowered by now, so it ends here as US English.
  if (lang.empty() || lang == "c" || lang == "posix") return kEnglishUS;
  std::string full = region.empty() ? lang : lang + "_" + region;
  // The full name must be tried before the bare language, or "de_CH" would get 0x0407 instead of
  // 0x0807. A region not in the table, as in "de_LI", falls through to the second loop and gets
  // 0x0407 from "de".
  for (const auto& l : kLocales)
    if (full == l.name) return l.id;
  for (const auto& l : kLocales)
    if (lang == l.name) return l.id;
  return kEnglishUS;
}

}  // namespace win32

LANGID GetUserDefaultLangID() { return win32::languageFromLocale(win32::localeOfEnvironment()); }
LANGID GetUserDefaultUILanguage() { return GetUserDefaultLangID(); }
LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }
LANGID GetSystemDefaultUILanguage() { return GetUserDefaultLangID(); }
LCID GetUserDefaultLCID() { return MAKELCID(GetUserDefaultLangID(), SORT_DEFAULT); }
LCID GetSystemDefaultLCID() { return MAKELCID(GetSystemDefaultLangID(), SORT_DEFAULT); }

namespace win32 {
namespace {

// Gives the host name up to its first dot, cut to the Win32 limit and in upper case:
// "build.example.org" becomes "BUILD".
std::string computerName() {
  char host[256] = {0};
  // The size passed is one less than the array, so the zeroed last byte still ends a name that
  // gethostname cut short.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) strcpy(host, "localhost");
  std::string name = host;
  name = name.substr(0, name.find('.'));
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return name;
}

// On entry *size is the capacity in characters, terminator included. On success it becomes the
// length without the terminator, on a short buffer the size needed with it: "BUILD" gives 5 or 6.
template <class C>
BOOL giveComputerName(C* buffer, LPDWORD size) {
  if (!size) return failWith(ERROR_INVALID_PARAMETER);
  std::basic_string<C> name;
  // The branch must be chosen at compile time, since the other one assigns a string of the wrong
  // character type.
  if constexpr (sizeof(C) == 1) name = computerName();
  else name = toUtf16(computerName());
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return failWith(ERROR_BUFFER_OVERFLOW);
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

}  // namespace
}  // namespace win32

namespace win32 {

// Looks up the effective user, then USER, then settles for a fixed name, so the result is not
// empty when the user has no password entry. Returning a std::string copies the name out of
// getpwuid's storage, which later calls may overwrite.
std::string userName() {
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* u = getenv("USER"); u && *u) return u;
  return "user";
}

}  // namespace win32

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) { return win32::giveComputerName(buffer, size); }
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) { return win32::giveComputerName(buffer, size); }

namespace {

template <class C>
BOOL userNameInto(C* buffer, LPDWORD size) {
  if (!size) return win32::failWith(ERROR_INVALID_PARAMETER);
  std::basic_string<C> name;
  if constexpr (sizeof(C) == 1) name = win32::userName();
  else name = win32::toUtf16(win32::userName());
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    return win32::failWith(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *size = needed;
  return TRUE;
}

// The caller's dwOSVersionInfoSize selects the plain or the extended structure, and a size
// matching neither is refused before anything is written. The version reported is fixed, whatever
// the host runs.
template <class Info>
BOOL versionInto(Info* info) {
  if (!info) return win32::failWith(ERROR_INVALID_PARAMETER);
  DWORD size = info->dwOSVersionInfoSize;
  constexpr bool wide = sizeof(info->szCSDVersion[0]) == 2;
  DWORD plain = wide ? sizeof(OSVERSIONINFOW) : sizeof(OSVERSIONINFOA);
  DWORD extended = wide ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOEXA);
  if (size != plain && size != extended) return win32::failWith(ERROR_INSUFFICIENT_BUFFER);
  // Clears everything after the size member, which the caller set and must find unchanged. The
  // zeros also end the service pack text, which the loop below copies without its terminator.
  memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  const char* sp = "Service Pack 1";
  for (size_t i = 0; sp[i]; ++i) info->szCSDVersion[i] = static_cast<std::remove_reference_t<decltype(info->szCSDVersion[0])>>(sp[i]);
  if (size == extended) {
    using Ex = std::conditional_t<wide, OSVERSIONINFOEXW, OSVERSIONINFOEXA>;
    // The extended structure starts with the plain one's members, and the size check showed that
    // the caller claims room for it.
    Ex* ex = reinterpret_cast<Ex*>(info);
    ex->wServicePackMajor = 1;
    ex->wProductType = VER_NT_WORKSTATION;
  }
  return TRUE;
}

}  // namespace

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) { return userNameInto(buffer, size); }
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) { return userNameInto(buffer, size); }
BOOL GetVersionExA(LPOSVERSIONINFOA info) { return versionInto(info); }
BOOL GetVersionExW(LPOSVERSIONINFOW info) { return versionInto(info); }

// Computes number * numerator / denominator, rounding halves away from zero. A zero denominator or
// a result outside int gives -1, which can also be a genuine result.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t d = denominator;
  bool negative = (product < 0) != (d < 0);
  uint64_t p = product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
  uint64_t q = d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
  // Working on magnitudes makes rounding symmetric: for -7 * 1 / 2, (7 + 1) / 2 is 4 and the
  // result -4.
  uint64_t r = (p + q / 2) / q;
  // The negative side reaches one further, so that INT_MIN can be returned.
  if (r > (negative ? uint64_t{0x80000000} : uint64_t{0x7FFFFFFF})) return -1;
  return negative ? static_cast<int>(-static_cast<int64_t>(r)) : static_cast<int>(r);
}
