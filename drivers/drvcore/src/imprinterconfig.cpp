// The imprinter set-up of the batch start: "set_imprinter" built from the
// imprinter tags and sent as one set-many, with the printer write sequence
// that the token parser makes of the imprinter's template.
//
// The printer write sequence is four slots of 40 characters, padded with
// "Z": one slot per image-address level (levels 1 to 3, then a slot of "Z")
// while the image address is active and ImprinterLevel is set, else the
// single text in the fourth slot (in the first, ended after 40 characters,
// on a scanner without image address). Literal text of a template travels
// as messages: the sequence holds their numbers, and the texts go in the six
// message fields, numbered across all levels in the order first met.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/tokens.h"
#include "keydict/keywordnames.h"
#include "keywordtable.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/sax.h"
#include "tagkeeper.h"
#include "win32/com.h"

// The window system's headers, which a neighbour may include first, rename
// GetMessage to GetMessageA: the message handler's GetMessage is meant here.
#pragma push_macro("GetMessage")
#undef GetMessage

// Helpers of this file only (a namespace of their own: the driver's sources
// are compiled together in unity builds).
namespace impconfig {
namespace {

constexpr int32_t kErrFormatString = -4814;  // "Error in format string."
constexpr size_t kSlot = 40;
constexpr size_t kSequence = 4 * kSlot;
constexpr int32_t kStampBit = 0x10;
constexpr uint32_t kScratchSize = 255;

// The font keyword of ImprinterOrientation x 256 + the font (0 normal, 1
// large, 2 bold); any other key sends no font.
constexpr KeywordC kFonts[] = {
    {0x100, KW_SMALLCINE},    {0x101, KW_LARGECINE},    {0x102, KW_EXTRABOLDCINE},
    {0x200, KW_SMALLCOMIC},   {0x201, KW_LARGECOMIC},   {0x202, KW_EXTRABOLDCOMIC},
    {0x300, KW_SMALLCINE180}, {0x301, KW_LARGECINE180}, {0x302, KW_EXTRABOLDCINE180},
    {0x400, KW_SMALLCOMIC180}, {0x401, KW_LARGECOMIC180}, {0x402, KW_EXTRABOLDCOMIC180},
};

// Releases COM on this thread once for every initialisation counted, on
// every way out of the printer write sequence.
class ComRelease {
 public:
  explicit ComRelease(int32_t& count) : m_Count(count) {}
  ~ComRelease() {
    for (; m_Count > 0; --m_Count) CoUninitialize();
  }
  ComRelease(const ComRelease&) = delete;
  ComRelease& operator=(const ComRelease&) = delete;

 private:
  int32_t& m_Count;
};

}  // namespace
}  // namespace impconfig

void SDK_DRIVERC::BuildEndorserString(EndorserStringRequest& request) {
  using namespace impconfig;
  request.sText.clear();
  request.sText.reserve(128);
  if (SUCCEEDED(CoInitialize(nullptr))) ++request.nComInits;
  std::string display, xml;
  display.reserve(1024);
  xml.reserve(2048);
  const char* templ = request.pTemplate ? request.pTemplate : "";

  m_pTokenParser->ProcessTemplate(templ, display, request.pCallback);
  if (DisplayLength(display) > kSlot) m_pTokenParser->Throw(30, static_cast<int32_t>(kSlot));
  m_pTokenParser->ParseFormat(templ, xml, request.pCallback);

  // The template's messages, by message id, join the list of the whole
  // set-up; the XML then names the list's texts, so that the numbers the
  // conversion writes count across the levels.
  std::vector<std::pair<std::string, char>> pieces(request.pCallback->m_MessagePieces.begin(),
                                                   request.pCallback->m_MessagePieces.end());
  std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& piece : pieces)
    if (std::find(request.Messages.begin(), request.Messages.end(), piece.first) == request.Messages.end())
      request.Messages.push_back(piece.first);
  if (!request.Messages.empty()) {
    std::string list;
    for (const std::string& text : request.Messages)
      list += "\n    <message>\n      <![CDATA[" + text + "]]>\n    </message>";
    const size_t open = xml.find("<messages>");
    const size_t close = open == std::string::npos ? open : xml.find("</messages>", open);
    if (close != std::string::npos) {
      const size_t start = open + std::strlen("<messages>");
      xml.replace(start, close - start, list);
    }
  }
  SDKDebugPrint(SDKDBG_XML_STRM, "%s", xml.c_str());
  if (request.pHandler) request.pHandler->ParseString(xml.c_str());
  m_pTokenParser->Convert(xml.c_str(), request.sText, request.pCallback);
  // The length test reads the display text; a converted text longer than
  // its slot keeps its first 40 characters, so that it never reaches the
  // next slot or past the buffer.
  if (request.sText.size() > kSlot) request.sText.resize(kSlot);

  if (!request.pOutput || request.dwOutputSize == 0) return;
  const size_t capacity = request.dwOutputSize - 1;
  const size_t filled = std::min(kSequence, capacity);
  std::memset(request.pOutput, 'Z', filled);
  request.pOutput[filled] = 0;
  int32_t slot = request.lLevel - 1;
  if (slot < 0) slot = 3;
  if (!request.bImageAddress) slot = 0;
  const size_t at = static_cast<size_t>(slot) * kSlot;
  if (at < capacity)
    std::memcpy(request.pOutput + at, request.sText.data(), std::min(request.sText.size(), capacity - at));
  if (!request.bImageAddress && kSlot <= capacity) request.pOutput[kSlot] = 0;
}

void SDK_DRIVERC::ScanImprinterConfigure(int32_t shortOnly) {
  using namespace impconfig;
  // ImprinterLevel and ImprinterIndex are changed for a while below; a
  // refused template or a failed send must not leave them changed.
  LongKeeper level(m_ImprinterLevel);
  ImprinterCmd cmd;
  m_Window = 0;
  sdk::SAXParserC parser;
  MessageHandler handler(&parser);
  TokenCallbackEx callback(this);

  LongKeeper index(m_ImprinterIndex);
  m_ImprinterIndex = 0;
  const int32_t printer = m_ImprinterIndex.GetIndexMask(0);

  bool full = false;
  if (printer != kStampBit || m_PrintOnImageFront.GetValue() + m_PrintOnImageRear.GetValue() > 0) {
    m_lPrinterIndex = m_SequentialCounter.GetValue();
    m_ImprinterLevel = level.Value();
    const char* templ = m_ImprinterStringTag.GetValue();
    full = templ && *templ && !shortOnly;
  }

  bool sent = false;
  if (full) {
    if (HasImprinter()) {
      const bool enabled = m_ImprinterEnable.GetValue() != 0;
      cmd.Set_b_printerenabled(enabled ? 1 : 0);
      if (enabled)
        cmd.Set_printerposition(static_cast<uint32_t>((int64_t{m_ImprinterYOffsetPixel.GetValue()} + 11) / 12 * 12) &
                                0xFFFF);
    }
    if (SupportsPrintOnImage()) {
      const uint32_t s =
          ((static_cast<uint32_t>(m_PrintOnImageRear.GetValue()) << 1) | static_cast<uint32_t>(m_PrintOnImageFront.GetValue())) & 3;
      const bool front = s == 1 || s == 3, rear = s == 2 || s == 3;
      cmd.Set_e_printonimagefront(KeywordOfBool(front));
      cmd.Set_e_printonimagerear(KeywordOfBool(rear));
      if (front || rear) {
        cmd.Set_printonimagepositiony(static_cast<uint32_t>(m_PrintOnImageTop.GetValue()) & 0xFFFF);
        cmd.Set_printonimagepositionx(static_cast<uint32_t>(m_PrintOnImageLeft.GetValue()) & 0xFFFF);
      }
    }

    // The printer write sequence.
    bool refused = false;
    EndorserStringRequest request;
    {
      ComRelease release(request.nComInits);
      try {
        const char* stored = m_ImprinterStringTag.GetValue();
        std::string text = stored ? stored : "";
        ReplacePercentN(text, " ");
        if (m_pTokenParser && !text.empty()) {
          request.pHandler = &handler;
          request.pCallback = &callback;
          request.bImageAddress = SupportsImageAddress();
          if (m_bImageAddressMode && m_ImprinterLevel.GetValue() != 0) {
            ChoiceSetOwner choice(m_ImprinterLevel.GetChoice());
            const int32_t levels = choice ? std::min(choice->GetCount(), 4) : 0;
            const int32_t remembered = m_ImprinterLevel.GetValue();
            std::string sequence;
            char scratch[kScratchSize];
            for (int32_t i = 1; i < levels; ++i) {
              m_ImprinterLevel = i;
              const char* levelText = m_ImprinterStringTag.GetValue();
              const std::string levelTemplate = levelText ? levelText : "";
              request.pTemplate = levelTemplate.c_str();
              request.lLevel = i;
              request.pOutput = scratch;
              request.dwOutputSize = kScratchSize;
              BuildEndorserString(request);
              sequence += request.sText + std::string(kSlot - request.sText.size(), 'Z');
            }
            m_ImprinterLevel = remembered;
            sequence += std::string(kSlot, 'Z');
            if (sequence.size() > kSequence) {
              SDKDebugTrace("ScanImprinterConfigure: printerwritesequencestring is too long. trimming to 160 chars");
              sequence.resize(kSequence);
            }
            PutFieldText(cmd.Place_cdata_printerwritesequencestring(), ImprinterCmd::Size_cdata_printerwritesequencestring(),
                    sequence);
            const uint32_t k = KeywordOf(kLevelKeywords, m_ImprinterLevel.GetValue());
            cmd.Set_e_printerimageaddresslevel(k ? k : KW_ALLLEVELS);
          } else {
            const std::string single = stored ? stored : "";
            request.pTemplate = single.c_str();
            request.lLevel = 0;
            request.pOutput = reinterpret_cast<char*>(cmd.Place_cdata_printerwritesequencestring());
            request.dwOutputSize = ImprinterCmd::Size_cdata_printerwritesequencestring();
            BuildEndorserString(request);
            if (SupportsImageAddress()) cmd.Set_e_printerimageaddresslevel(KW_ALLLEVELS);
          }
        }
      } catch (const qorb_token_parser_exception& e) {
        SDKDebugTrace("ScanImprinterConfigure: the template was refused (%d, %d)", static_cast<int>(e.code),
                      static_cast<int>(e.value));
        refused = true;
      }
    }
    if (refused) throw kErrFormatString;

    cmd.Set_i_printerfontresize(static_cast<uint32_t>(m_PrinterFontResize.GetValue()) & 0xFFFF);
    // The font by its place among Normal, Large and Bold (the value of the
    // choice holding the current text), whichever of them the scanner offers.
    intptr_t unused = 0;
    ChoiceSetOwner fonts(m_ImprinterFont.GetChoice());
    const int32_t font = fonts ? fonts->FindAscii(m_ImprinterFont.GetValue(), &unused) : 0;
    if (const uint32_t k = KeywordOf(kFonts, m_ImprinterOrientation.GetValue() * 256 + font))
      cmd.Set_e_printerfont(k);

    cmd.Set_e_printerdateformat(PrintKeywordsC::DateFormat(m_ImprinterDateFormat.GetValue()));
    cmd.Set_e_printerdatedelimiter(PrintKeywordsC::DateDelimiter(m_ImprinterDateDelim.GetValue()));
    PutFieldText(cmd.Place_cdata_printerdate(), ImprinterCmd::Size_cdata_printerdate(),
            m_StampSpecificDateActive.GetValue() != 0 ? DateTimeDatePart(m_StampSpecificDate.GetValue()) : "!@");

    cmd.Set_printerindexdigits(static_cast<uint32_t>(m_ImprinterCounterDigits.GetValue()));
    cmd.Set_printerindex(static_cast<uint32_t>(m_lPrinterIndex));
    if (const uint32_t k = KeywordOf(PrintKeywordsC::kIndexFormat, m_ImprinterLeadingZeroes.GetValue()))
      cmd.Set_e_printerindexformat(k);

    if (const uint32_t k = KeywordOf(PrintKeywordsC::kTimeFormat, m_ImprinterTimeFormat.GetValue()))
      cmd.Set_e_printertimeformat(k);
    PutFieldText(cmd.Place_cdata_printertime(), ImprinterCmd::Size_cdata_printertime(),
            m_StampSpecificTimeActive.GetValue() != 0 ? DateTimeTimePart(m_StampSpecificTime.GetValue()) : "!@");

    if (HasCapability(SDKCap::kPrinterIndexIncrementEverySheet))
      if (const uint32_t k = KeywordOf(PrintKeywordsC::kIndexIncrement, m_ImpCounterIncrement.GetValue()))
        cmd.Set_e_printerindexincrement(k);
    if (HasCapability(SDKCap::kPrinterIndexResetNever)) {
      if (const uint32_t k = KeywordOf(PrintKeywordsC::kIndexReset, m_ImpCounterReset.GetValue()))
        cmd.Set_e_printerindexreset(k);
      cmd.Set_printerindexresetvalue(static_cast<uint32_t>(m_ImpCounterResetValue.GetValue()) & 0xFFFF);
    }

    const std::string first = handler.GetMessage(0);
    SDKDebugTrace("dbg::EndorserString[%d] = %s", 0, first.c_str());
    PutFieldText(cmd.Place_cdata_printerwritesequencemessage1(), ImprinterCmd::Size_cdata_printerwritesequencemessage1(),
            handler.GetMessageOr(0, "111"));
    if (HasCapability(SDKCap::kPrinterMessage2)) {
      PutFieldText(cmd.Place_cdata_printerwritesequencemessage2(), ImprinterCmd::Size_cdata_printerwritesequencemessage2(),
              handler.GetMessageOr(1, "222"));
      PutFieldText(cmd.Place_cdata_printerwritesequencemessage3(), ImprinterCmd::Size_cdata_printerwritesequencemessage3(),
              handler.GetMessageOr(2, "333"));
      PutFieldText(cmd.Place_cdata_printerwritesequencemessage4(), ImprinterCmd::Size_cdata_printerwritesequencemessage4(),
              handler.GetMessageOr(3, "444"));
      PutFieldText(cmd.Place_cdata_printerwritesequencemessage5(), ImprinterCmd::Size_cdata_printerwritesequencemessage5(),
              handler.GetMessageOr(4, "555"));
      PutFieldText(cmd.Place_cdata_printerwritesequencemessage6(), ImprinterCmd::Size_cdata_printerwritesequencemessage6(),
              handler.GetMessageOr(5, "666"));
    }
    SendSetMany(cmd);
    sent = true;
  }

  if (!sent) {
    ImprinterShortCmd shortForm;
    shortForm.Set_printerindex(static_cast<uint32_t>(m_lPrinterIndex));
    if (HasImprinter()) shortForm.Set_b_printerenabled(0);
    if (SupportsPrintOnImage()) {
      shortForm.Set_e_printonimagefront(KW_FALSE);
      shortForm.Set_e_printonimagerear(KW_FALSE);
    }
    SendSetMany(shortForm);
  }
}

#pragma pop_macro("GetMessage")
