// The start-up queries (the scanner's colour-dropout enumerations, read in
// "en_usa"), the session end, and the colour-dropout choices they feed.
#include <vector>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/replies.h"
#include "keywordkeys.h"
#include "sdklib/choice.h"
#include "sdkxml/devicecommands.h"

namespace {
using drvkeys::kLanguage, drvkeys::kNotSet;
constexpr int32_t kEnglish = 275, kFrontBitonal = 344, kFrontColor = 355, kGray8 = 367, kEcdoEnum = 494;
}  // namespace

// A pass that fails after the scanner was switched to "en_usa" sets the
// scanner back to its own language (an error of that set is dropped)
// before the error ends the passes, so that a failed query never leaves
// the user's scanner in another language.
void SDK_DRIVERC::SendStartupQueries() {
  CmdEcdoData data;
  CmdSetEnum set;
  const int32_t own = m_lScannerLanguage;
  const int32_t languages[2] = {own, kEnglish};
  const int passes = own == kEnglish ? 1 : 2;
  int count = 0;
  try {
    for (int pass = 0; pass < passes; ++pass) {
      const uint32_t language = static_cast<uint32_t>(languages[pass]);
      try {
        data.Set_e_windowtag(kFrontBitonal);
        data.Set_e_imageformat(kNotSet);
        SendSetMany(data);
        SendGetKey(kEcdoEnum);
        ParseEcdoList(GetReply() ? GetReply() : "", language);
        data.Set_e_windowtag(kFrontColor);
        data.Set_e_imageformat(kGray8);
        SendSetMany(data);
        SendGetKey(kEcdoEnum);
        ParseEcdoList(GetReply() ? GetReply() : "", language);
      } catch (int32_t) {
        if (count == 1 && own != kEnglish) {
          try {
            set.Set_e_id(kLanguage);
            set.Set_e_valuecurrent(static_cast<uint32_t>(own) & 0xFFFF);
            Send(set, 0);
          } catch (int32_t) {
          }
        }
        throw;
      }
      ++count;
      set.Set_e_id(kLanguage);
      set.Set_e_valuecurrent(static_cast<uint32_t>(count == 1 ? kEnglish : own) & 0xFFFF);
      Send(set, 0);
    }
  } catch (int32_t) {
  }

  SDKBypassScopeC bypass(this);
  SDKChoiceBaseC* choices = m_ColorDropout.GetChoice();
  SetCapBit(65, 26, choices && choices->GetCount() > 3);
  delete choices;
}

void SDK_DRIVERC::SendSessionEnd() {
  if (m_lSessionCount < 1) return;
  CmdSessionEnd end;
  try {
    Send(end, EXEC_CMD_SESSIONEND);
    --m_lSessionCount;
  } catch (int32_t) {
  }
}

const char* SDK_DRIVERC::FindColorDropoutText(int32_t id, int32_t bitsPerSample) const {
  for (const ColorDropoutNode* node = m_pColorDropoutList; node; node = node->next)
    if (node->id == id && (node->mask & static_cast<uint32_t>(bitsPerSample)) != 0) return node->text;
  return nullptr;
}

// The colour-dropout choices: 0, the default colours (ids 1, 2, 3) and then
// the scanner's other colours that the list offers at the current bit depth,
// every one that passes, in an array of the set's own.
SDKChoiceBaseC* SDK_DRIVERC::ColorDropoutC::GetChoice() {
  SDK_DRIVERC& driver = *m_pOwner;
  if (!driver.m_pColorDropoutList) return new SDKChoiceOneLongC(0);
  const int32_t bits = driver.m_BitsPerSample.GetValue();
  std::vector<int32_t> values{0};
  for (int32_t id = 1; id <= 3; ++id)
    if (driver.FindColorDropoutText(id, bits)) values.push_back(id);
  for (const ColorDropoutNode* node = driver.m_pColorDropoutList; node; node = node->next)
    if (node->id > 3 && (node->mask & static_cast<uint32_t>(bits)) != 0) values.push_back(node->id);
  return SDKNewLongList(static_cast<int32_t>(values.size()), values.data(), 0, nullptr);
}
