// The image address and document indexing: the set-up the batch start sends
// (the address's format text turned into field templates and a starting
// address, batch coding, the patch readers and types), the reset of the
// per-field tags after it, and the read-back at the end of a stack that
// copies the scanner's next address into the tags.
//
// The format text: a fixed field, then up to three level tokens ('%', the
// level's digits, one more character), highest level first, e.g.
// "Address%3L%2L%1L". Only the digits after the first '%' are read (the top
// level); each later token counts by its '%' alone.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/tokens.h"
#include "drvcore/replies.h"
#include "keydict/keywordnames.h"
#include "keywordtable.h"
#include "sdklib/debug.h"
#include "sdklib/tagcell.h"

namespace {

constexpr int32_t kErrFormat = -4708;
constexpr int32_t kErrTooLong = -4710;
constexpr int32_t kMaxAddressLength = 27;

constexpr KeywordC kBatchEnd[] = {{1, KW_STOPFEEDER}, {2, KW_NEWBATCH}, {3, KW_ENDOFJOB}};
constexpr KeywordC kIndexingFormats[] = {
    {1, KW_SINGLEPAGE}, {2, KW_MULTIPLEPAGE}, {3, KW_BATESSTAMP}, {4, KW_IMAGEADDRESS}};

// A level keyword, or "none" for values other than 1 to 3.
uint32_t LevelOrNone(int32_t value) {
  const uint32_t k = KeywordOf(kLevelKeywords, value);
  return k ? k : KW_NONE;
}

}  // namespace

void SDK_DRIVERC::SendImageAddressSetup(int32_t) {
  const char* formatValue = m_IAFormat.GetValue();
  const std::string format = formatValue ? formatValue : "";
  const int32_t mode = m_IAEnable.GetValue();

  if (mode == 4 && !format.empty()) {
    m_bImageAddressMode = 1;
    m_bIndexingMode = 0;
    ImageAddressCmd cmd;
    cmd.Set_e_iatemplate(KW_NONE);
    cmd.Set_e_indexingformat(KW_IMAGEADDRESS);

    // The top level: the digits after the first '%'. A level that does not
    // fit 32 bits fails as any other format error would.
    int32_t top = 0;
    const size_t percent = format.find('%');
    if (percent != std::string::npos) {
      size_t at = percent + 1;
      if (at >= format.size() || format[at] < '0' || format[at] > '9') throw kErrFormat;
      int64_t level = 0;
      for (; at < format.size() && format[at] >= '0' && format[at] <= '9'; ++at) {
        level = level * 10 + (format[at] - '0');
        if (level > INT32_MAX) throw kErrFormat;
      }
      top = static_cast<int32_t>(level);
    }
    int32_t tokens = 0;
    for (char c : format) tokens += c == '%';
    std::string address = format.substr(0, percent);
    if (tokens > 3 || (top == 3 && tokens == 1)) throw kErrFormat;

    int32_t length = 0;
    std::string templateA;
    if (address.empty()) {
      templateA = "F";
      length = 1;
    } else {
      templateA.assign(address.size(), 'F');
      length = static_cast<int32_t>(address.size());
    }
    PutFieldText(cmd.Place_iatemplatea(), ImageAddressCmd::Size_iatemplatea(), templateA);

    // A counter field: its template is the level digit once per position of
    // the level's width (a width below 0 counts as 0), and its starting
    // value follows a dot in the starting address.
    SDKTagLongC* widths[] = {&m_IACounterWidth1, &m_IACounterWidth2, &m_IACounterWidth3};
    SDKTagLongC* values[] = {&m_IACounterLevel1, &m_IACounterLevel2, &m_IACounterLevel3};
    auto counter = [&](int32_t level, unsigned char* place, uint32_t size) {
      const int32_t width = std::max(0, widths[level - 1]->GetValue());
      // The address length check below refuses anything this long; the
      // template is kept within its field meanwhile.
      const int32_t shown = std::min<int32_t>(width, static_cast<int32_t>(size));
      PutFieldText(place, size, std::string(static_cast<size_t>(shown), static_cast<char>('0' + level)));
      length += std::min(width, INT32_MAX - length);
      address += "." + std::to_string(values[level - 1]->GetValue());
    };
    if (top > 0) {
      counter(top == 2 || top == 3 ? top : 1, cmd.Place_iatemplateb(), ImageAddressCmd::Size_iatemplateb());
      if (top >= 2 && tokens >= 2)
        counter(top == 3 ? 2 : 1, cmd.Place_iatemplatec(), ImageAddressCmd::Size_iatemplatec());
      if (top == 3 && tokens == 3) counter(1, cmd.Place_iatemplated(), ImageAddressCmd::Size_iatemplated());
    }

    if (const uint32_t k = KeywordOf(kLevelKeywords, m_IALevelToFollow1.GetValue())) cmd.Set_e_ialeveltofollow1(k);
    if (const uint32_t k = KeywordOf(kLevelKeywords, m_IALevelToFollow2.GetValue())) cmd.Set_e_ialeveltofollow2(k);
    if (const uint32_t k = KeywordOf(kLevelKeywords, m_IALevelToFollow3.GetValue())) cmd.Set_e_ialeveltofollow3(k);
    const int32_t display = m_IADisplayFormat.GetValue();
    cmd.Set_e_iapadding(display == 1   ? KW_DISPLAYLEADINGZEROS
                        : display == 2 ? KW_COMPRESSLEADINGZEROS
                                       : KW_SUPPRESSLEADINGZEROS);
    if (length > kMaxAddressLength) throw kErrTooLong;
    PutFieldText(cmd.Place_iastarting(), ImageAddressCmd::Size_iastarting(), address);

    if (HasCapability(SDKCap::kIaCheckDigit)) cmd.Set_e_iacheckdigit(KeywordOfBool(m_IACheckDigit.GetValue() != 0));

    if (m_BatchCodeEnable.GetValue() != 0) {
      // The scanner's batch count is one byte: the count modulo 256.
      cmd.Set_i_batchcount(static_cast<uint32_t>(m_QorbBatchCount.GetValue()) & 0xFF);
      cmd.Set_e_batchlevel(LevelOrNone(m_BatchCodeLevel.GetValue()));
      cmd.Set_e_batchstartfunction(LevelOrNone(m_BatchCodeAtStart.GetValue()));
      const uint32_t end = KeywordOf(kBatchEnd, m_BatchCodeAtEnd.GetValue());
      cmd.Set_e_batchendfunction(end ? end : KW_NONE);
      cmd.Set_e_batchcountenabled(KW_TRUE);
    }

    // Every reader on first; a scanner that refuses the request keeps its own.
    PatchHeadsCmd heads;
    try {
      SendSetMany(heads);
    } catch (int32_t e) {
      SDKDebugTrace("SendImageAddressSetup: set_patchheads failed (%d), ignored", static_cast<int>(e));
    }

    const bool level2 = m_IACounterWidth2.GetValue() > 0;
    const bool level3 = m_IACounterWidth3.GetValue() > 0;
    cmd.Set_e_patchtype1(KeywordOfBool(m_PatchCode1.GetValue() != 0));
    cmd.Set_e_patchtype2(KeywordOfBool(level2 && m_PatchCode2.GetValue() != 0));
    cmd.Set_e_patchtype3(KeywordOfBool(level3 && m_PatchCode3.GetValue() != 0));
    cmd.Set_e_patchtype4(KeywordOfBool(m_PatchCode4.GetValue() != 0));
    cmd.Set_e_patchtype6(KeywordOfBool(m_PatchCode6.GetValue() != 0));

    // Readers whose bit is clear are switched off; the others stay on.
    const int32_t readers = m_PatchReader.GetValue();
    if (!(readers & 1)) cmd.Set_e_patchhead1(KW_FALSE);
    if (!(readers & 2)) cmd.Set_e_patchhead2(KW_FALSE);
    if (!(readers & 4)) cmd.Set_e_patchhead3(KW_FALSE);
    if (!(readers & 8)) cmd.Set_e_patchhead4(KW_FALSE);

    const int32_t transfer = m_PatchCodeTransferDefinition.GetValue();
    cmd.Set_e_patchtransfer(transfer == 2 && level2   ? KW_TREATASLEVEL2
                            : transfer == 3 && level3 ? KW_TREATASLEVEL3
                                                      : KW_FALSE);
    SendSetMany(cmd);
    StoreIAFormatStr(format.c_str());
    return;
  }

  if (mode >= 1 && mode <= 3) {
    m_bIndexingMode = 1;
    m_bImageAddressMode = 0;
    IndexingCmd cmd;
    cmd.Set_e_indexingformat(KeywordOf(kIndexingFormats, mode));
    cmd.Set_i_indexingdocument(static_cast<uint32_t>(m_IndexDocCounter.GetValue()));
    if (mode == 2) cmd.Set_i_indexingsheet(static_cast<uint32_t>(m_IndexPageCounter.GetValue()));
    if (mode == 3) cmd.Set_i_indexingsheet(m_NewJob.GetValue() != 0 ? 0 : 1);
    if (mode >= 2) cmd.Set_e_indexingprintonpatch(KeywordOfBool(m_PrintOnPatch.GetValue() != 0));
    SendSetMany(cmd);
    return;
  }

  m_bImageAddressMode = 0;
  m_bIndexingMode = 0;
  IndexingOffCmd off;
  off.Set_e_indexingformat(KW_NONE);
  SendSetMany(off);
}

int32_t SDK_DRIVERC::StoreIAFormatStr(const char* format) {
  SDKDebugTrace("StoreIAFormatStr(%s)", format ? format : "");
  SDKTagAsciiC* texts[] = {&m_IAStartingStringA, &m_IAStartingStringB, &m_IAStartingStringC, &m_IAStartingStringD};
  SDKTagLongC* levels[] = {&m_IAFieldALevel, &m_IAFieldBLevel, &m_IAFieldCLevel, &m_IAFieldDLevel};
  SDKTagLongC* widths[] = {&m_IAFieldAWidth, &m_IAFieldBWidth, &m_IAFieldCWidth, &m_IAFieldDWidth};
  for (SDKTagAsciiC* text : texts) SDKTagCellC(text, -1).SetAscii("");
  for (SDKTagLongC* level : levels) level->Cell().SetLong(0);
  static const char* const kFormats[] = {"StoreIAFormatStr(A) %s, %d, %d", "StoreIAFormatStr(B) %s, %d, %d",
                                         "StoreIAFormatStr(C) %s, %d, %d", "StoreIAFormatStr(D) %s, %d, %d"};
  for (int i = 0; i < 4; ++i) {
    const char* text = texts[i]->GetValue();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    SDKDebugTrace(kFormats[i], text ? text : "", static_cast<int>(widths[i]->GetValue()),
                  static_cast<int>(levels[i]->GetValue()));
#pragma GCC diagnostic pop
  }
  SDKDebugTrace("StoreIAFormatStr exit");
  return 0;
}

// --- The read-back at the end of a stack ------------------------------------------------

namespace {

// The get of one setting, its reply traced and parsed by the handler.
template <class Handler>
void AskSetting(SDK_DRIVERC& d, uint32_t key, Handler& handler) {
  d.SendGetKey(static_cast<int32_t>(key));
  const char* reply = d.GetReply();
  d.LogRequest(reply ? reply : "");
  handler.ParseString(reply ? reply : "");
}

}  // namespace

int32_t SDK_DRIVERC::ReadImageAddressState(int32_t, int32_t) {
  try {
    CWmqIAHandler handler(this);
    ValueSetCmd mode;
    if (const uint32_t k = KeywordOf(kIndexingFormats, m_IAEnable.GetValue())) mode.Set_e_valuecurrent(k);
    ValueGetCmd get;
    get.Set_e_id(KW_IASCANNER);
    Send(mode, 0);
    Send(get, 0);
    const char* reply = GetReply();
    LogRequest(reply ? reply : "");
    handler.ParseString(reply ? reply : "");
    const std::string value = handler.GetValue();
    // An empty address changes nothing.
    if (value.empty()) return 0;
    const IAAddressPartsC split = SplitImageAddress(value.c_str());
    const std::vector<std::string>& parts = split.parts;

    // A counter part that is no 32-bit decimal number ends the read-back
    // there: what was set before it stays.
    auto number = [&](size_t i, int32_t& n) {
      if (ParseIACounterPart(parts[i], n)) return true;
      SDKDebugTrace("ReadImageAddressState: field %d of the address, \"%s\", is not a counter value; read-back ended",
                    static_cast<int>(i + 1), parts[i].c_str());
      return false;
    };

    if (m_bIndexingMode) {
      SDKTagLongC* counters[] = {&m_IndexDocCounter, &m_IndexPageCounter};
      SDKTagAsciiC* texts[] = {&m_IAStartingStringE, &m_IAStartingStringF};
      for (size_t i = 0; i < parts.size() && i < 2; ++i) {
        if (parts[i].find_first_not_of("0123456789") != std::string::npos) continue;
        int32_t n = 0;
        if (!number(i, n)) return 0;
        counters[i]->SetLong(0, n);
        texts[i]->SetAscii(parts[i].c_str());
      }
      return 0;
    }

    SDKTagLongC* widths[] = {&m_IACounterWidth1, &m_IACounterWidth2, &m_IACounterWidth3};
    SDKTagLongC* levels[] = {&m_IACounterLevel1, &m_IACounterLevel2, &m_IACounterLevel3};
    // The counter of a level (1 to 3) from its part and template.
    auto setCounter = [&](int32_t level, int32_t n, const std::string& templ) {
      widths[level - 1]->SetLong(0, static_cast<int32_t>(templ.size()));
      levels[level - 1]->SetLong(0, n);
    };
    size_t i = 0;
    if (split.fixedField && !parts.empty()) m_IAStartingStringA.SetAscii(parts[i++].c_str());
    if (i < parts.size()) {
      int32_t n = 0;
      if (!number(i, n)) return 0;
      m_IAStartingStringB.SetAscii(parts[i].c_str());
      AskSetting(*this, KW_IATEMPLATEB, handler);
      const std::string templ = handler.GetValue();
      if (m_IAFieldBLevel.GetValue() > 0 && !templ.empty() && templ[0] >= '1' && templ[0] <= '3')
        setCounter(templ[0] - '0', n, templ);
      ++i;
    }
    if (i < parts.size()) {
      int32_t n = 0;
      if (!number(i, n)) return 0;
      m_IAStartingStringC.SetAscii(parts[i].c_str());
      AskSetting(*this, KW_IATEMPLATEC, handler);
      const std::string templ = handler.GetValue();
      if (m_IAFieldCLevel.GetValue() > 0 && !templ.empty()) setCounter(templ[0] == '2' ? 2 : 1, n, templ);
      ++i;
    }
    if (i < parts.size()) {
      int32_t n = 0;
      if (!number(i, n)) return 0;
      m_IAStartingStringD.SetAscii(parts[i].c_str());
      AskSetting(*this, KW_IATEMPLATED, handler);
      setCounter(1, n, handler.GetValue());
    }

    CWmqReportHandler report(this, static_cast<int32_t>(KW_REPORTENUM));
    SDKTagLongC* follow[] = {&m_IALevelToFollow1, &m_IALevelToFollow2, &m_IALevelToFollow3};
    const uint32_t keys[] = {KW_IALEVELTOFOLLOW1, KW_IALEVELTOFOLLOW2, KW_IALEVELTOFOLLOW3};
    for (int k = 0; k < 3; ++k) {
      AskSetting(*this, keys[k], report);
      const int32_t key = report.m_pValue ? report.KeyOf(report.m_pValue.get()) : -1;
      follow[k]->SetLong(0, key == static_cast<int32_t>(KW_LEVEL2) ? 2 : key == static_cast<int32_t>(KW_LEVEL3) ? 3 : 1);
    }
  } catch (int32_t e) {
    SDKDebugTrace("ReadImageAddressState: ended by error %d", static_cast<int>(e));
  }
  return 0;
}
