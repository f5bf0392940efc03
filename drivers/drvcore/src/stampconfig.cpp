// The digital-stamp set-up of the batch start: "set_stampconfig" built from
// the stamp tags and the imprinter tags of the stamp's printer position, and
// sent as one set-many.
//
// The stamp's text settings are the imprinter tags at the ImprinterIndex of
// the digital stamp (the stamp bit's place in the printer-position mask):
// the set-up selects that index while it reads them and puts the user's
// index back afterwards. The stamp text is the template of the stamp's
// ImprinterStringTag expanded by the token parser (the image-address tokens
// refused), its literal text sent as up to six messages.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/tokens.h"
#include "keydict/keywordnames.h"
#include "keywordtable.h"
#include "sdklib/debug.h"
#include "sdklib/sax.h"
#include "tagkeeper.h"
#include "win32/com.h"
#include "win32/path.h"

// The window system's headers, which a neighbour may include first, rename
// GetMessage to GetMessageA: the message handler's GetMessage is meant here.
#pragma push_macro("GetMessage")
#undef GetMessage

// Helpers of this file only (a namespace of their own: the driver's sources
// are compiled together in unity builds).
namespace stampconfig {
namespace {

constexpr int32_t kErrFormatString = -4814;  // "Error in format string."
constexpr int32_t kErrNoImage = -4802;       // "noimageready": the batch goes on
constexpr uint32_t kStampBit = 0x10;
constexpr size_t kTextLength = 40;
// The stamp units of the farthest position, and the largest position the
// 16-bit position fields carry: the largest multiple of 12 below 65536.
constexpr uint32_t kMaxStampUnits = 144000;
constexpr uint32_t kMaxPositionField = 65532;

constexpr KeywordC kSides[] = {{0, KW_FRONT}, {1, KW_REAR}, {2, KW_BOTHSIDES}};
constexpr KeywordC kOrientations[] = {
    {1, KW_0_DEGREES}, {2, KW_90_DEGREES}, {3, KW_180_DEGREES}, {4, KW_270_DEGREES}};

uint32_t OnOff(bool on) { return on ? KW_ON : KW_OFF; }

// A Windows colour (red in the low byte, blue in the third) with red and
// blue exchanged, so that its hexadecimal digits read red, green, blue; the
// high byte is dropped.
uint32_t SwapRedBlue(int32_t colour) {
  const uint32_t c = static_cast<uint32_t>(colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Sets an "e_" field to the keyword of the value; a value the table lacks
// leaves the field not set (the tags' lists offer no such value).
template <size_t N, typename Setter>
void SetKeyword(const KeywordC (&table)[N], int32_t value, Setter set) {
  if (const uint32_t k = KeywordOf(table, value)) set(k);
}

// Initialises COM on this thread for the parser's XML work and releases it
// on every way out.
class ComScope {
 public:
  ComScope() : m_bInitialised(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (m_bInitialised) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool m_bInitialised;
};

}  // namespace
}  // namespace stampconfig

// The single-precision quotient times 1200 (so 13/1200 inch gives 13 and
// not 12.99...), rounded up to a multiple of 12, at most 144000. A zero
// denominator counts as 1. A negative offset has no stamp position: it
// gives 0 (and the float is never converted to an unsigned number it does
// not fit).
uint32_t SDK_DRIVERC::InchesToStampUnits(const SDKRatC& inches) {
  using namespace stampconfig;
  const int32_t d = inches.den == 0 ? 1 : inches.den;
  const float units = static_cast<float>(inches.num) / static_cast<float>(d) * 1200.0f;
  if (!(units > 0.0f)) return 0;
  if (units >= static_cast<float>(kMaxStampUnits)) return kMaxStampUnits;
  const uint32_t v = static_cast<uint32_t>(units);
  return std::min((v + 11) / 12 * 12, kMaxStampUnits);
}

void SDK_DRIVERC::SendStampConfig() {
  using namespace stampconfig;
  StampConfigCmd cmd;
  {
    // ImprinterIndex selects the stamp's imprinter tags below, and Units
    // is inches while the positions are read: both read as before on every
    // way out, a refused template or a failing tag too.
    LongKeeper index(m_ImprinterIndex);
    sdk::SAXParserC parser;
    MessageHandler handler(&parser);
    const int32_t position = StampCountIndex(kStampBit);

    bool text = false;
    if (position >= 0) {
      m_ImprinterIndex = position;
      text = m_ImprinterEnable.GetValue() == 1;
    }
    if (!text) {
      cmd.Set_e_stamptext(KW_OFF);
    } else {
      cmd.Set_e_stamptext(KW_ON);
      cmd.Set_stamptextsize(static_cast<uint32_t>(m_StampTextSize.GetValue()) & 0xFFFF);
      cmd.Set_x_w6_stamptextcolorhex(SwapRedBlue(m_StampTextColor.GetValue()));
      const std::string filler(kTextLength, 'Z');
      PutFieldText(cmd.Place_cdata_stamptexttemplate(), StampConfigCmd::Size_cdata_stamptexttemplate(), filler);

      const char* stored = m_ImprinterStringTag.GetValue();
      const std::string templ = stored ? stored : "";
      if (m_pTokenParser && !templ.empty()) {
        bool refused = false;
        {
          ComScope com;
          try {
            TokenCallbackEx callback(this);
            callback.m_lMode = 1;  // no image-address fields on the stamp
            std::string display, xml, converted;
            display.reserve(1024);
            xml.reserve(2048);
            converted.reserve(128);
            m_pTokenParser->ProcessTemplate(templ.c_str(), display, &callback);
            if (DisplayLength(display) > kTextLength) m_pTokenParser->Throw(30, static_cast<int32_t>(kTextLength));
            m_pTokenParser->ParseFormat(templ.c_str(), xml, &callback);
            SDKDebugPrint(SDKDBG_XML_STRM, "%s", xml.c_str());
            handler.ParseString(xml.c_str());
            m_pTokenParser->Convert(xml.c_str(), converted, &callback);
            // The field holds 40 characters: a longer converted text keeps
            // its first 40 (the length test above reads the display text).
            // A template with "%E" leaves the field all "Z".
            if (templ.find("%E") == std::string::npos) {
              unsigned char* field = cmd.Place_cdata_stamptexttemplate();
              std::memcpy(field, converted.data(), std::min(converted.size(), kTextLength));
            }
          } catch (const qorb_token_parser_exception& e) {
            SDKDebugTrace("SendStampConfig: the template was refused (%d, %d)", static_cast<int>(e.code),
                          static_cast<int>(e.value));
            refused = true;
          }
        }
        if (refused) throw kErrFormatString;
      }

      PutFieldText(cmd.Place_cdata_stamptextdate(), StampConfigCmd::Size_cdata_stamptextdate(),
              m_StampSpecificDateActive.GetValue() != 0 ? DateTimeDatePart(m_StampSpecificDate.GetValue()) : "!@");
      SetKeyword(PrintKeywordsC::kDateDelimiter, m_ImprinterDateDelim.GetValue(),
                 [&](uint32_t k) { cmd.Set_e_stamptextdatedelimiter(k); });
      SetKeyword(PrintKeywordsC::kDateFormat, m_ImprinterDateFormat.GetValue(),
                 [&](uint32_t k) { cmd.Set_e_stamptextdateformat(k); });

      PutFieldText(cmd.Place_cdata_stamptexttime(), StampConfigCmd::Size_cdata_stamptexttime(),
              m_StampSpecificTimeActive.GetValue() != 0 ? DateTimeTimePart(m_StampSpecificTime.GetValue()) : "!@");
      SetKeyword(PrintKeywordsC::kTimeFormat, m_ImprinterTimeFormat.GetValue(),
                 [&](uint32_t k) { cmd.Set_e_stamptexttimeformat(k); });

      if (HasCapability(SDKCap::kStampCount)) cmd.Set_i_stampcount(static_cast<uint32_t>(m_lPrinterIndex));
      cmd.Set_stamptextindexdigits(static_cast<uint32_t>(m_ImprinterCounterDigits.GetValue()) & 0xFFFF);
      SetKeyword(PrintKeywordsC::kIndexFormat, m_ImprinterLeadingZeroes.GetValue(),
                 [&](uint32_t k) { cmd.Set_e_stamptextindexformat(k); });
      if (handler.GetMessageCount() > 0) {
        unsigned char* const places[] = {
            cmd.Place_cdata_stamptextmessage1(), cmd.Place_cdata_stamptextmessage2(),
            cmd.Place_cdata_stamptextmessage3(), cmd.Place_cdata_stamptextmessage4(),
            cmd.Place_cdata_stamptextmessage5(), cmd.Place_cdata_stamptextmessage6()};
        for (uint32_t i = 0; i < 6; ++i)
          PutFieldText(places[i], StampConfigCmd::Size_cdata_stamptextmessage1(), handler.GetMessage(i));
      }
    }

    const bool graphic = m_StampGraphic.GetValue() == 1;
    if (graphic) {
      cmd.Set_e_stampgraphic(KW_ON);
      const char* chosen = m_StampGraphicFilename.GetValue();
      std::string name = chosen ? chosen : "";
      // The scanner's library takes the host's names of files: the path
      // goes in its host form, as the graphic buttons hand it over.
      if (!name.empty() && m_pStampGraphics) name = win32::hostPath(m_pStampGraphics->GetFolder() + name);
      PutFieldText(cmd.Place_stampgraphicfilename(), StampConfigCmd::Size_stampgraphicfilename(), name);
      cmd.Set_e_stampgraphicalignment(m_StampGraphicAlignment.GetValue() == 0 ? KW_LEFTOFTEXT : KW_RIGHTOFTEXT);
    } else {
      cmd.Set_e_stampgraphic(KW_OFF);
    }

    if (text || graphic) {
      if (m_StampBorder.GetValue() > 0) {
        cmd.Set_e_stampborder(KW_ON);
        cmd.Set_x_w6_stampbordercolorhex(SwapRedBlue(m_StampBorderColor.GetValue()));
        cmd.Set_stampborderthickness(static_cast<uint32_t>(m_StampBorderThickness.GetValue() * 12) & 0xFFFF);
      } else {
        cmd.Set_e_stampborder(KW_OFF);
      }
      cmd.Set_stampopacity(static_cast<uint32_t>(m_StampOpacity.GetValue()) & 0xFFFF);
      SetKeyword(kSides, m_StampLayoutSide.GetValue(), [&](uint32_t k) { cmd.Set_e_stampside(k); });
      cmd.Set_e_stampfirstpageonly(OnOff(m_StampFirstPage.GetValue() == 1));
      {
        LongKeeper units(m_Units);
        m_Units = 1;
        const SDKRatC x = m_ImprinterXOffsetInch.GetValue();
        const SDKRatC y = m_ImprinterYOffsetInch.GetValue();
        // The position fields are 16 bits wide: a farther position is sent
        // as the farthest they carry.
        cmd.Set_stamppositionx(std::min(InchesToStampUnits(x), kMaxPositionField));
        cmd.Set_stamppositiony(std::min(InchesToStampUnits(y), kMaxPositionField));
      }
      SetKeyword(kOrientations, m_StampOrientation.GetValue(), [&](uint32_t k) { cmd.Set_e_stamporientation(k); });
    } else {
      cmd.Set_e_stampborder(KW_OFF);
    }
  }

  try {
    SendSetMany(cmd);
  } catch (int32_t error) {
    if (error != kErrNoImage) throw;
    SDKDebugTrace("SendStampConfig: the scanner answered %d; the batch goes on", static_cast<int>(error));
  }
}

#pragma pop_macro("GetMessage")
