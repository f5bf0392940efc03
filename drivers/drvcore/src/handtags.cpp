// The hand-written answers of catalogue tags (the "hand" entries of
// catalogue.tags).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/tagcell.h"

// The cropping mode the user picks is no setting of its own: it reads what
// the three device tags hold (automatic page-size detection, aggressive
// cropping, the cropping type) and setting it writes them. Its own element
// only keeps the last value set.
//
//   Cropping   DetectPageSize  AggressiveCropping  CroppingType
//   0          1               0                   unchanged
//   1          1               1                   unchanged
//   2 .. 6     0               0                   0, 1, 3, 4, 2
int32_t SDK_DRIVERC::CroppingC::GetLong(int32_t element) {
  (void)element;
  if (m_pOwner->m_DetectPageSize.GetValue() != 0) return m_pOwner->m_AggressiveCropping.GetValue() != 0 ? 1 : 0;
  static constexpr int32_t kFromType[] = {2, 3, 6, 4, 5};
  const int32_t type = m_pOwner->m_CroppingType.GetValue();
  return type >= 0 && type <= 4 ? kFromType[type] : type;
}

void SDK_DRIVERC::CroppingC::SetLong(int32_t element, int32_t value) {
  static constexpr int32_t kToType[] = {0, 1, 3, 4, 2};  // for the values 2 to 6
  if (value == 0 || value == 1) {
    m_pOwner->m_DetectPageSize.SetLongAllElements(1);
    m_pOwner->m_AggressiveCropping.SetLongAllElements(value);
  } else if (value >= 2 && value <= 6) {
    m_pOwner->m_DetectPageSize.SetLongAllElements(0);
    m_pOwner->m_AggressiveCropping.SetLongAllElements(0);
    m_pOwner->m_CroppingType.SetLongAllElements(kToType[value - 2]);
  }
  SDKTagLongC::SetLong(element, value);
}

// Deskewing is off while the cropping mode is 2 or 6.
int32_t SDK_DRIVERC::AutoDeskewC::GetDisabledValue() {
  const int32_t cropping = m_pOwner->m_Cropping.GetValue();
  return cropping == 2 || cropping == 6 ? 0 : 1;
}

// The split-document lengths report the scanner's minimum length.
int32_t SDK_DRIVERC::SplitDocumentLengthMinC::GetDisabledValue() {
  return static_cast<int32_t>(m_pOwner->_capabilitydata[SDKCap::kSplitDocumentLengthMinWord]);
}
int32_t SDK_DRIVERC::SplitDocumentLengthMaxC::GetDisabledValue() {
  return static_cast<int32_t>(m_pOwner->_capabilitydata[SDKCap::kSplitDocumentLengthMinWord]);
}

// SoundFile starts with the sound played on a multifeed when the Windows
// folder's "media" folder holds it: "ding.wav" goes into the work buffer,
// which FindSoundFile turns into its full path when the file exists; that
// path becomes the chosen one. Otherwise the chosen path stays empty. Both
// buffers are cleared first (their members start as zero bytes).
void SDK_DRIVERC::SoundFileC::Construct() {
  std::memset(m_szSoundFile, 0, sizeof m_szSoundFile);
  std::memset(m_szWork, 0, sizeof m_szWork);
  std::strncpy(m_szWork, "ding.wav", sizeof m_szWork - 1);
  // The work buffer is as long as the chosen one and stays terminated
  // (FindSoundFile writes only a path that fits): a whole copy is exact.
  static_assert(sizeof m_szSoundFile == sizeof m_szWork, "the chosen path is a copy of the work buffer");
  if (FindSoundFile(m_szWork)) std::memcpy(m_szSoundFile, m_szWork, sizeof m_szSoundFile);
}

// The levels to follow keep their own stored value (read past the gate, so
// a level that does not apply keeps answering what it last held).
int32_t SDK_DRIVERC::IALevelToFollow1C::GetDisabledValue() { return UserGetLong(0); }
int32_t SDK_DRIVERC::IALevelToFollow2C::GetDisabledValue() { return UserGetLong(0); }
int32_t SDK_DRIVERC::IALevelToFollow3C::GetDisabledValue() { return UserGetLong(0); }

// The third counter width keeps its stored value while the second is set.
int32_t SDK_DRIVERC::IACounterWidth3C::GetDisabledValue() {
  return m_pOwner->m_IACounterWidth2.GetValue() != 0 ? UserGetLong(0) : 0;
}

// The imprinter example shows red while its template does not expand, the
// stamp text colour while the stamp text page is active, else black.
uint32_t SDK_DRIVERC::ImprinterExampleC::GetTextColor() {
  if (m_dwError) return 255;
  if (m_pOwner->m_bStampTextPageActive) return static_cast<uint32_t>(m_pOwner->m_StampTextColor.GetValue());
  return 0;
}

// "0x" or "0X" and hexadecimal digits (other characters skipped, the value
// wrapping at 32 bits), or a decimal text read as atol reads it.
int32_t ParseHexOrDecimal(const char* text) {
  if (!text) return 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    static const char kDigits[] = "0123456789abcdef";
    uint32_t value = 0;
    for (const char* p = text + 2; *p; ++p) {
      const char* digit = std::strchr(kDigits, std::tolower(static_cast<unsigned char>(*p)));
      if (digit && *digit) value = value * 16 + static_cast<uint32_t>(digit - kDigits);
    }
    return static_cast<int32_t>(value);
  }
  return static_cast<int32_t>(std::atol(text));
}

// The window selector and the current resolutions take one value into
// every element of every combination of their index tags, so a read in any
// window finds it.
SDK_DRIVERC::WindowC& SDK_DRIVERC::WindowC::operator=(int32_t value) {
  SDKTagCellC(this, -1).SetLong(value);
  return *this;
}
// Decision: the page-size detection is the user's setting of each window
// (Cropping reads it), so its assignment writes every element of the
// current window's cell and leaves the other windows' cells alone. The batch
// set-up writes a window's own value back after sizing its region; taking
// it into every window would give a back window scanning the whole paper
// path the front window's page size.
SDK_DRIVERC::DetectPageSizeC& SDK_DRIVERC::DetectPageSizeC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}
SDK_DRIVERC::CurrentBinaryResC& SDK_DRIVERC::CurrentBinaryResC::operator=(SDKRatC value) {
  SDKTagCellC(this, -1).SetRational(value.num, value.den);
  return *this;
}
SDK_DRIVERC::CurrentColorResC& SDK_DRIVERC::CurrentColorResC::operator=(SDKRatC value) {
  SDKTagCellC(this, -1).SetRational(value.num, value.den);
  return *this;
}
