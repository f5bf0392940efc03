// The driver base object's message handler: the dispatch table, the module
// chain with its nesting levels, error composition and error texts.
#include "sdklib/driverbase.h"

#include <cstring>
#include <new>

#include "qorb/rtdispatch.h"
#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/time.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagUseOldAffects;

struct MessageNameC {
  uint16_t code;
  const char* name;
};

// The # operator takes the argument unexpanded, so each entry's text is the constant's own
// spelling even where the constant is itself a macro.
#define N(x) {x, #x}
// HandleMessage uses these names in its traces, and the table has no effect on dispatch. A code
// that Dispatch handles but that is absent here, such as VYX_DRV_GETNEXT, shows up in the trace as
// four hex digits.
const MessageNameC kMessageNames[] = {
    N(VYX_DRV_SET_HERROR), N(VYX_DRV_LOADED), N(VYX_DRV_SET_ERROR), N(VYX_DRV_SETNEXT), N(VYX_DRV_SET_DIALOG),
    N(VYX_DRV_CONFIGURE), N(VYX_DRV_SET_MORE), N(VYX_DRV_SWAP_WINDOWS), N(VYX_DRV_GET_STRING),
    N(VYX_DRV_GET_EXTENDED_ERROR_LENGTH), N(VYX_DRV_GET_EXTENDED_ERROR), N(VYX_TAG_GET_LONG),
    N(VYX_TAG_GET_RATIONAL), N(VYX_TAG_GET_ASCII), N(VYX_TAG_GET_LENGTH), N(VYX_TAG_SET_ASCII),
    N(VYX_TAG_SET_LONG), N(VYX_TAG_SET_RATIONAL), N(VYX_TAG_SET_LENGTH), N(VYX_TAG_GET_LONG_DEF),
    N(VYX_TAG_GET_RATIONAL_DEF), N(VYX_TAG_GET_ASCII_DEF), N(VYX_TAG_GET_LENGTH_DEF), N(VYX_TAG_SET_DEFAULT),
    N(VYX_TAG_GET_FLAGS), N(VYX_TAG_GET_TYPE), N(VYX_TAG_SAVE_VALUE), N(VYX_TAG_FLUSH_VALUE),
    N(VYX_TAG_RESTORE_VALUE), N(VYX_TAG_SAVE_FILE), N(VYX_TAG_RESTORE_FILE), N(VYX_TAG_SAVE_FILEEX),
    N(VYX_TAG_RESTORE_FILEEX), N(VYX_CHOICE_GET_COUNT), N(VYX_CHOICE_GET_LONG), N(VYX_CHOICE_GET_RATIONAL),
    N(VYX_CHOICE_GET_ASCII), N(VYX_CHOICE_GET_ASCII_LEN), N(VYX_CHOICE_GET_FLAGS), N(VYX_CHOICE_SET_LONG),
    N(VYX_CHOICE_SET_RATIONAL), N(VYX_CHOICE_SET_ASCII), N(VYX_CHOICE_SET_NEXT), N(VYX_CHOICE_MODIFY_LONG),
    N(VYX_CHOICE_MODIFY_RATIONAL), N(VYX_CHOICE_MODIFY_ASCII), N(VYX_DRV_EXTRADRIVER), N(VYX_DRV_EXTRASTACK),
    N(VYX_DRV_EXTRAPAGE), N(VYX_DRV_EXTRAZONE), N(VYX_DRV_NDRIVER), N(VYX_DRV_NSTACK), N(VYX_DRV_NPAGE),
    N(VYX_DRV_NZONE), N(VYX_DRV_SDRIVER), N(VYX_DRV_SSTACK), N(VYX_DRV_SPAGE), N(VYX_DRV_SZONE),
    N(VYX_DRV_EDRIVER), N(VYX_DRV_ESTACK), N(VYX_DRV_EPAGE), N(VYX_DRV_EZONE), N(VYX_DRV_NEXTPAGE),
    N(VYX_DRV_GET_TYPE), N(VYX_DRV_NDATA), N(VYX_DRV_SDATA), N(VYX_DRV_DATA), N(VYX_DRV_FORWARD),
    N(VYX_DRV_STACK), N(VYX_DRV_STRIP), N(VYX_DRV_SCANAHEADCLEAR), N(VYX_DRV_SENDGAMMA), N(VYX_DRV_SENDDITHER),
    N(VYX_DRV_READGAMMAFILE), N(VYX_DRV_READDITHERFILE), N(VYX_DRV_GETREGIONS), N(VYX_DRV_NETWORK_RESPOND),
    N(VYX_DRV_NETWORK_OPEN), N(VYX_DRV_NETWORK_OPENDIALOG),
};
#undef N
// Adding or dropping an entry must change this number too, or the build stops.
static_assert(sizeof kMessageNames / sizeof kMessageNames[0] == 79);

// Tags set by message in this range are the driver's own and go no further.
constexpr uint16_t kOwnTagFirst = 1792;
// Both ends belong to the range: 1898 stays with the driver, 1899 goes on to the KeptFromChain
// test.
constexpr uint16_t kOwnTagLast = 1898;

// Does a set of the driver's own tag stay on the driver's side? It does when
// the chain linked behind the driver has the same number as a tag of another
// type (asked with VYX_TAG_GET_TYPE; integer types are one kind, texts one):
// a module that uses the number for something else keeps its own value, and
// the driver's setting does not fail on it. A chain without the tag gets the
// set as before.
bool KeptFromChain(const VyxModuleEntry& next, SDKTagBaseC* tag, uint16_t number) {
  // Without an own tag or a linked module there is nothing to clash with, so the set takes the
  // normal way down the chain.
  if (!tag || !next.handle || !next.entry) return false;
  // Starts at 0 so that a module which answers without filling in a type is treated below like one
  // that does not have the tag.
  uint16_t chainType = 0;
  if (next.entry(next.handle, VYX_TAG_GET_TYPE, number, reinterpret_cast<intptr_t>(&chainType)) < 0) return false;
  // Folds types that hold the same kind of value into one number. An own type 4 against a chain
  // type 3 gives 4 and 4, so the set is passed on; an own type 4 against a chain type 2 gives 4
  // and 2, so it stays here.
  const auto kind = [](int32_t type) {
    switch (type) {
      case 1: case 3: case 4: return 4;  // BYTE, SHORT, LONG
      case 2: case 7: return 2;          // text, wide text
      default: return type;
    }
  };
  const int32_t ownType = tag->GetType();
  if (chainType == 0 || kind(chainType) == kind(ownType)) return false;
  SDKDebugTrace("Tag %d (type %d) stays with the driver: the chain has it as type %d\n", static_cast<int>(number),
                static_cast<int>(ownType), static_cast<int>(chainType));
  return true;
}

// The code a message is passed on with: its low 16 bits, without the rewrite
// bit when they lie in 0x1000 to 0x1FFF; codes of 0x2000 and more keep it.
uint32_t PassOnCode(uint32_t message) { return VyxStripRewrite(VyxMessageCode(message)); }

// Turns a null message parameter into an empty string, so that the %s traces and SetCounterTags
// get a real string.
const char* Text(intptr_t p) { return p ? reinterpret_cast<const char*>(p) : ""; }

}  // namespace

// Searches the table from the front and falls back to the code in hex. The fallback text sits in
// one static buffer, so it holds only until the next lookup of an unlisted code; a caller that
// needs it longer must copy it or look it up again.
const char* SDKMessageName(uint32_t code) {
  // Bits above the low 16 are no part of the code and would keep a listed message from matching.
  code &= 0xFFFF;
  for (const auto& entry : kMessageNames)
    if (entry.code == code) return entry.name;
  static char unknown[32];
  std::snprintf(unknown, sizeof unknown, "%04x", static_cast<unsigned>(code));
  return unknown;
}

// The boundary between the message interface and the C++ code below it: Dispatch and its helpers
// may throw plain int codes, and here they become answers composed with m_wErrorBase. Helpers can
// therefore throw a bare code without knowing the error base.
int32_t SDKDriverBaseC::HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1,
                                      intptr_t lParam2) {
  // Stamped before the dispatch, so it counts messages that fail as well.
  m_dwMessageTime = GetTickCount();
  const char* name = SDKMessageName(message);
  SDKDebugPrint(SDKDBG_QORB_MSG, "in handlemessage %08lx, %s, %08x, %08x",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)), name,
                static_cast<unsigned>(lParam1), static_cast<unsigned>(lParam2));
  int32_t answer;
  // An int is an error code thrown on purpose and keeps its number. Failed allocations and all
  // other exceptions get one fixed code each, so that no C++ exception from Dispatch reaches the
  // caller.
  try {
    answer = Dispatch(instance, message, lParam1, lParam2);
  } catch (int code) {
    answer = VyxComposeError(code, m_wErrorBase);
  } catch (const std::bad_alloc&) {
    answer = VyxComposeError(VYX_ERR_NOMEMORY, m_wErrorBase);
  } catch (...) {
    answer = VyxComposeError(VYX_ERR_SOFTWARE, m_wErrorBase);
  }
  // Only negative answers are errors; zero and positive ones go back to the caller without a text
  // being built.
  if (answer < 0) {
    char text[256];
    const int32_t number = SDKFormatErrorText(this, answer, text, sizeof text);
    SDKDebugPrint(SDKDBG_QORB_MSG | SDKDebugLevel(3), "Returning Error 0x%x (%d): \"%s\"\n",
                  static_cast<unsigned>(answer), static_cast<int>(number), text);
  } else {
    SDKDebugPrint(SDKDBG_QORB_MSG, "Returning SUCCESS\n");
  }
  // The name is looked up again instead of reusing the one from the entry trace: a nested message
  // with an unlisted code may have overwritten the shared hex buffer in the meantime.
  SDKDebugPrint(SDKDBG_QORB_MSG, "out of handlemessage %08lx, %s, %08x, %08x",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)), SDKMessageName(message),
                static_cast<unsigned>(lParam1), static_cast<unsigned>(lParam2));
  return answer;
}

// Hands a message to the module linked at the current nesting level and returns its answer. With
// nothing linked the answer is 0, so a message nobody knows counts as success at the end of the
// chain.
int32_t SDKDriverBaseC::PassOn(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  SDKDebugPrint(SDKDBG_QORB_MSG, "HandleMessage(iMessage=0x%04x lParam1=0x%08x lParam2=0x%08x)\n",
                static_cast<unsigned>(VyxMessageCode(message)), static_cast<unsigned>(lParam1),
                static_cast<unsigned>(lParam2));
  // The level picks the link: after NewStackPageZone has raised m_iLevel, the same message goes to
  // the entry filled for the stack, page or zone instead of the driver's.
  const VyxModuleEntry& next = m_Modules[m_iLevel];
  if (!next.handle || !next.entry) return 0;
  return next.entry(next.handle, PassOnCode(message), lParam1, lParam2);
}

// Chooses the operation by the message code alone. A case in the switch either answers here or
// passes the message on itself; codes without a case are looked up in kBracketed, and what is left
// goes down the chain through PassOn.
int32_t SDKDriverBaseC::Dispatch(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  switch (code) {
    case VYX_DRV_SETNEXT:
      SetNext(reinterpret_cast<const VyxModuleEntry*>(lParam1));
      return 0;
    // The descriptor arrives in lParam2 here, whereas VYX_DRV_SETNEXT takes it from lParam1.
    case VYX_DRV_GETNEXT:
      GetNext(reinterpret_cast<VyxModuleEntry*>(lParam2));
      return 0;
    // The one dialog that passes true for clearPaint: a paint callback set beforehand serves this
    // dialog and is forgotten when it ends.
    case VYX_DRV_SET_DIALOG:
      SDKDebugTrace("VYX_DRV_SET_DIALOG\n");
      return DialogBracket([](SDKDriverBaseC* d, intptr_t a, intptr_t b) { return d->SetDialog(a, b); }, lParam1,
                           lParam2, true);
    case VYX_DRV_ABOUT_DIALOG:
      SDKDebugTrace("About Dialog\n");
      AboutDialog(lParam1);
      return 0;
    case VYX_DRV_CONFIGURE:
      Configure(lParam1);
      return 0;
    // The dialog's result is dropped, so the caller sees a failure only if something throws.
    case VYX_DRV_SET_MORE:
      SDKDebugTrace("VYX_DRV_SET_MORE\n");
      DialogBracket([](SDKDriverBaseC* d, intptr_t a, intptr_t) { d->MoreDialog(a); return 0; }, lParam1, lParam2,
                    false);
      return 0;
    case VYX_DRV_AREA_DIALOG:
      SDKDebugTrace("Area Dialog\n");
      AreaDialog(lParam1, lParam2);
      return 0;
    case VYX_DRV_EXTENDED_DIALOG:
      SDKDebugTrace("VYX_DRV_EXTENDED_DIALOG\n");
      return DialogBracket([](SDKDriverBaseC* d, intptr_t a, intptr_t b) { return d->ExtendedDialog(a, b); },
                           lParam1, lParam2, false);
    case VYX_DRV_SET_PAINT_CALLBACK:
      SDKDebugTrace("VYX_DRV_SET_PAINT_CALLBACK\n");
      SetPaintCallback(lParam1, lParam2);
      return 0;
    case VYX_DRV_WIA_DIALOG:
      SDKDebugTrace("VYX_DRV_WIA_DIALOG\n");
      return DialogBracket([](SDKDriverBaseC* d, intptr_t a, intptr_t b) { return d->WiaDialog(a, b); }, lParam1,
                           lParam2, false);
    case VYX_DRV_SET_ERROR:
      SDKDebugTrace("VYX_DRV_SET_ERROR (Err=%d (0x%x)\n", static_cast<int>(VyxLong(lParam1)),
                    static_cast<unsigned>(VyxLong(lParam1)));
      // Errors thrown from now on are composed with this base, and GetString uses it to tell the
      // driver's own codes from those of other modules.
      m_wErrorBase = VyxLow16(lParam1);
      return 0;
    case VYX_DRV_GET_STRING:
      // The message carries no buffer size, so the caller has to provide 128 bytes.
      GetString(VyxLong(lParam1), reinterpret_cast<char*>(lParam2), 128);
      return 0;
    case VYX_DRV_GET_EXTENDED_ERROR_LENGTH:
      return GetExtendedErrorLength();
    case VYX_DRV_GET_EXTENDED_ERROR:
      return GetExtendedErrorText(VyxLong(lParam1), reinterpret_cast<char*>(lParam2));
    case VYX_TAG_SET_ASCII:
    case VYX_TAG_SET_LONG:
    case VYX_TAG_SET_RATIONAL:
    case VYX_TAG_SET_LENGTH: {
      // The driver's own tag takes the value before the chain is asked. The answer is then the
      // chain's, or 0 where the set stops here.
      TagMessage(code, lParam1, lParam2);
      const uint16_t tag = VyxLow16(lParam1);
      if (tag >= kOwnTagFirst && tag <= kOwnTagLast) return 0;
      if (KeptFromChain(m_Modules[m_iLevel], FindTag(tag), tag)) return 0;
      return PassOn(message, lParam1, lParam2);
    }
    // These are answered from the driver's own tags alone and, unlike the sets above, are not
    // passed on from here.
    case VYX_TAG_GET_LONG:
    case VYX_TAG_GET_RATIONAL:
    case VYX_TAG_GET_ASCII:
    case VYX_TAG_GET_LENGTH:
    case VYX_TAG_GET_TWAIN_INFO:
    case VYX_TAG_GET_LONG_DEF:
    case VYX_TAG_GET_RATIONAL_DEF:
    case VYX_TAG_GET_ASCII_DEF:
    case VYX_TAG_GET_LENGTH_DEF:
    case VYX_TAG_SET_DEFAULT:
    case VYX_TAG_GET_TYPE:
    case VYX_TAG_SAVE_VALUE:
    case VYX_TAG_FLUSH_VALUE:
    case VYX_TAG_RESTORE_VALUE:
    case VYX_TAG_GET_AFFECT_COUNT:
    case VYX_TAG_GET_AFFECT:
    case VYX_CHOICE_GET_COUNT:
    case VYX_CHOICE_GET_LONG:
    case VYX_CHOICE_GET_RATIONAL:
    case VYX_CHOICE_GET_ASCII:
    case VYX_CHOICE_GET_ASCII_LEN:
    case VYX_CHOICE_GET_FLAGS:
    case VYX_CHOICE_MODIFY_LONG:
    case VYX_CHOICE_MODIFY_RATIONAL:
    case VYX_CHOICE_MODIFY_ASCII:
      return TagMessage(code, lParam1, lParam2);
    case VYX_TAG_SAVE_FILE:
    case VYX_TAG_RESTORE_FILE:
    case VYX_TAG_SAVE_FILEEX:
    case VYX_TAG_RESTORE_FILEEX:
      // While m_bScanBusy is set no tag file is saved or restored, yet the answer is still 0, so
      // the caller cannot tell that the request was skipped.
      if (m_bScanBusy) return 0;
      TagFileMessage(code, lParam1, lParam2);
      return 0;
    case VYX_DRV_NDRIVER:
      NewDriver();
      return 0;
    case VYX_DRV_NSTACK:
    case VYX_DRV_NPAGE:
    case VYX_DRV_NZONE: {
      // Indexed by the distance from VYX_DRV_NSTACK, which needs the stack, page and zone codes to
      // be consecutive and the texts in that same order.
      static const char* const kFormats[] = {"New Stack (lParam1=%d)\n", "New Page (lParam1=%d)\n",
                                             "New Zone (lParam1=%d)\n"};
      SDKDebugTrace(kFormats[code - VYX_DRV_NSTACK], static_cast<int>(VyxLong(lParam1)));
      return NewStackPageZone(instance, message, lParam1, lParam2);
    }
    case VYX_DRV_SDRIVER:
      StartDriver();
      SDKDebugTrace("SDriver fixing up tag IDs");
      FixupTagIds();
      return 0;
    case VYX_DRV_SSTACK:
      SDKDebugTrace("VYX_DRV_SSTACK\n");
      return 0;
    case VYX_DRV_SPAGE:
      // A detected job separator is kept for the new page only in scan state 2; in the other
      // states the tag is cleared before StartPage runs.
      if (m_iScanState != 2) SetTagLong(TAG_JOBSEPDETECTED, 0);
      StartPage(true);
      return 0;
    case VYX_DRV_SZONE:
      SDKDebugTrace("VYX_DRV_SZONE\n");
      return 0;
    case VYX_DRV_EDRIVER:
      EndDriver();
      return 0;
    case VYX_DRV_ESTACK:
    case VYX_DRV_EPAGE:
    case VYX_DRV_EZONE: {
      // Like the formats above, this relies on the three end codes following one another from
      // VYX_DRV_ESTACK.
      static const char* const kTexts[] = {"End Stack\n", "End Page\n", "End Zone\n"};
      SDKDebugTrace("%s", kTexts[code - VYX_DRV_ESTACK]);
      return EndStackPageZone(instance, message, lParam1, lParam2);
    }
    case VYX_DRV_NDATA:
      return NewData(instance, message, lParam1, lParam2);
    case VYX_DRV_DATA:
      // One parameter carries two 16-bit values: an lParam1 of 0x00020100 passes 0x0100 and then
      // 0x0002.
      return PutData(reinterpret_cast<void*>(lParam2), VyxLow16(lParam1), VyxHigh16(lParam1));
    // Differs from PassOn in two ways: the message goes on with all its bits, and the next
    // module's answer is ignored, so the result is 0.
    case VYX_DRV_FORWARD: {
      Forward(lParam1);
      const VyxModuleEntry& next = m_Modules[m_iLevel];
      if (next.handle && next.entry) next.entry(next.handle, message, lParam1, lParam2);
      return 0;
    }
    case VYX_DRV_STACK:
      return PageStatus(instance, message, lParam1, lParam2);
    case VYX_DRV_SCANAHEADCLEAR:
      // The default handling runs first and its answer is dropped; the caller gets that of
      // ScanAheadClear.
      VyxdDefault(instance, message, lParam1, lParam2);
      return ScanAheadClear();
    case VYX_DRV_SENDGAMMA:
      SDKDebugTrace("SendGamma\n");
      return SendGamma(lParam1);
    case VYX_DRV_SENDDITHER:
      SDKDebugTrace("SendDither\n");
      return SendDither(lParam1);
    case VYX_DRV_READGAMMAFILE:
      SDKDebugTrace("ReadGammaFile\n");
      return ReadGammaFile(lParam1, lParam2);
    case VYX_DRV_READDITHERFILE:
      SDKDebugTrace("ReadDitherFile\n");
      return ReadDitherFile(lParam1, lParam2);
    case VYX_DRV_GET_COUNTER_TAGS: {
      SDKDebugTrace("Get Counter Tags\n");
      // Without the support tag, or with its value at 0, the caller's buffer is left as it was and
      // the answer is still 0.
      if (m_pSupportsCounterTagsTag && m_pSupportsCounterTagsTag->GetLong(0) != 0) {
        GetCounterTags(lParam1, reinterpret_cast<char*>(lParam2));
        SDKDebugTrace("Get Counter Tags returns [%s]\n", Text(lParam2));
      }
      return 0;
    }
    case VYX_DRV_SET_COUNTER_TAGS: {
      SDKDebugTrace("Set Counter Tags gets [%s]\n", Text(lParam2));
      // A null text arrives as an empty string, not as a skipped call.
      if (m_pSupportsCounterTagsTag && m_pSupportsCounterTagsTag->GetLong(0) != 0) SetCounterTags(Text(lParam2));
      return 0;
    }
    case VYX_DRV_NETWORK_RESPOND: {
      SDKDebugTrace("Enter Network Respond message.\n");
      const int32_t answer = NetworkRespond(lParam1, lParam2);
      SDKDebugTrace("Exit Network Respond message.  Returning %d\n", static_cast<int>(answer));
      return answer;
    }
    default:
      break;
  }

  // The messages that run one operation between an enter and an exit trace.
  struct Bracketed {
    uint32_t code;
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything; they cast
    // the parameters and drop the one an operation does not use.
    int32_t (*run)(SDKDriverBaseC*, intptr_t, intptr_t);
  };
  static const Bracketed kBracketed[] = {
      {VYX_DRV_NETWORK_OPEN, "Network Open", [](SDKDriverBaseC* d, intptr_t a, intptr_t b) { return d->NetworkOpen(a, b); }},
      {VYX_DRV_ENDORSER_PRINT_STRING, "Endorser Print String",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->EndorserPrintString(b); }},
      {VYX_DRV_NETWORK_OPENDIALOG, "Network Open Dialog",
       [](SDKDriverBaseC* d, intptr_t a, intptr_t b) { return d->NetworkOpenDialog(a, b); }},
      {VYX_DRV_NETWORK_SHARE, "Network Share Scanner",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->NetworkShareScanner(b); }},
      {VYX_DRV_NETWORK_STOP_SHARING, "Network Stop Sharing Scanner",
       [](SDKDriverBaseC* d, intptr_t a, intptr_t b) { return d->NetworkStopSharingScanner(a, b); }},
      {VYX_DRV_NETWORK_ADD_CONFIG, "Network Add Config",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->NetworkAddConfig(b); }},
      {VYX_DRV_NETWORK_DELETE_CONFIG, "Network Delete Config",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->NetworkDeleteConfig(b); }},
      {VYX_DRV_PROFILE_SAVE, "Profile Save",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->ProfileSave(static_cast<uint32_t>(b)); }},
      {VYX_DRV_PROFILE_DELETE, "Profile Delete",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->ProfileDelete(reinterpret_cast<const char*>(b)); }},
      {VYX_DRV_PROFILE_IMPORT, "Profile Import",
       [](SDKDriverBaseC* d, intptr_t, intptr_t b) { return d->ProfileImport(reinterpret_cast<const char*>(b)); }},
  };
  // A match ends the message here and it does not reach the chain. If the operation throws, the
  // exit trace is missing and HandleMessage composes the error.
  for (const auto& entry : kBracketed) {
    if (entry.code != code) continue;
    SDKDebugTrace("Enter %s message.\n", entry.what);
    const int32_t answer = entry.run(this, lParam1, lParam2);
    SDKDebugTrace("Exit %s message.\n", entry.what);
    return answer;
  }
  // Reached only by codes that neither the switch nor the table knows.
  return PassOn(message, lParam1, lParam2);
}

// Runs a dialog operation between two guard objects, whose destructors do the clean-up on a normal
// return and on an exception alike. They are destroyed in reverse order, so the paint callback is
// cleared before UseOldAffects is put back.
int32_t SDKDriverBaseC::DialogBracket(int32_t (*run)(SDKDriverBaseC*, intptr_t, intptr_t), intptr_t lParam1,
                                      intptr_t lParam2, bool clearPaint) {
  // UseOldAffects is 0 while the dialog runs and gets its value back however
  // the dialog ends.
  struct Saved {
    SDKDriverBaseC* driver;
    // Starts out false and becomes true only once the old value has been read, so a driver without
    // the tag gets nothing written back.
    bool had;
    int32_t value = 0;
    ~Saved() {
      if (had) driver->SetTagLong(kTagUseOldAffects, value);
    }
  } saved{this, false};
  saved.had = GetTagLong(kTagUseOldAffects, saved.value);
  if (saved.had) SetTagLong(kTagUseOldAffects, 0);
  struct ClearPaint {
    SDKDriverBaseC* driver;
    bool on;
    // Only forgets the callback; the closing call with 2 is made by SetPaintCallback alone.
    ~ClearPaint() {
      if (on) {
        driver->m_pPaintCallback = nullptr;
        driver->m_lPaintValue = 0;
      }
    }
  } clear{this, clearPaint};
  return run(this, lParam1, lParam2);
}

// Swaps the paint callback: the old one is told 2 with its own value, the new one is told 1 and
// may refuse with a negative answer. Setting the same callback again makes neither call and only
// renews the value; null removes the callback.
void SDKDriverBaseC::SetPaintCallback(intptr_t callback, intptr_t value) {
  auto* next = reinterpret_cast<SDKPaintCallback>(callback);
  SDKPaintCallback before = m_pPaintCallback;
  // Has to come before the assignments, because the old callback must get the value it was
  // registered with.
  if (before && before != next) before(2, 0, m_lPaintValue);
  m_pPaintCallback = next;
  m_lPaintValue = value;
  // The fields are already set when the new callback gets its first call; a refusal takes the
  // pointer out again.
  if (next && next != before && next(1, 0, value) < 0) m_pPaintCallback = nullptr;
}

// Shows the configure dialog and, if the driver is already started, closes and reopens it on the
// connection now in the settings. A driver that is not started has nothing to reopen.
void SDKDriverBaseC::Configure(intptr_t parent) {
  const int32_t result = ConfigureDialog(parent);
  // A nonzero result, a cancel included, is thrown and reaches the caller as a composed error; the
  // open connection is then left alone.
  if (result != 0) throw result;
  if (!m_bStarted) return;
  Close();
  char section[65] = {};
  // The module's base name is the settings section that holds the connection, so drivers with
  // different module names keep separate connections.
  SDKGetModuleBaseName(section, sizeof section);
  char connection[65] = {};
  SDKGetSettingString(section, "Connection", "", connection, sizeof connection);
  try {
    Open(connection);
  } catch (int code) {
    // A parameter error from Open does not fail the message; other codes travel on to
    // HandleMessage.
    if (VyxPlainError(code) != VYX_ERR_PARAM) throw;
  }
}

// Reports the state of page loading in two ways: the raw status goes to lParam2 if given, and the
// answer is 0 for the three regular statuses or a composed error for the rest.
int32_t SDKDriverBaseC::PageStatus(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1,
                                   intptr_t lParam2) {
  VyxdDefault(instance, message, lParam1, lParam2);
  SDKDebugTrace("VYX_DRV_STACK\n");
  SetTagLong(TAG_JOBSEPDETECTED, 0);
  const int32_t status = PageLoaded(lParam1);
  if (lParam2) *reinterpret_cast<int32_t*>(lParam2) = status;
  if (status == 0 || status == VYX_DRV_STACKNOPAGE || status == VYX_DRV_STACKPAGE) return 0;
  const uint16_t base = instance ? instance->errorBase : 0;
  // The status becomes the high half and the error base the low half: status -5 with base 0x0030
  // gives 0xFFFB0030, which is still negative. The base is the instance's here, not m_wErrorBase.
  return static_cast<int32_t>((static_cast<uint32_t>(status) << 16) | base);
}

// Links a module at the current level only; the other levels keep theirs. The descriptor is
// copied, and a null one removes the link.
void SDKDriverBaseC::SetNext(const VyxModuleEntry* descriptor) {
  SDKDebugTrace("SetNext\n");
  VyxModuleEntry& entry = m_Modules[m_iLevel];
  if (descriptor) {
    entry = *descriptor;
  } else {
    entry.entry = nullptr;
    entry.handle = 0;
  }
}

void SDKDriverBaseC::GetNext(VyxModuleEntry* descriptor) const {
  SDKDebugTrace("GetNext\n");
  if (descriptor) *descriptor = m_Modules[m_iLevel];
}

// Opens the next nesting level in three steps: describe this module to the caller, notify its own
// send procedure, then let the linked module fill the next slot. The level rises last, so a
// negative answer or a throw on the way leaves it unchanged.
int32_t SDKDriverBaseC::NewStackPageZone(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1,
                                         intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  // Copies the start of the handle block as a module entry, which requires VyxHandleBlock to begin
  // with the same layout as VyxModuleEntry.
  if (lParam2 && instance) std::memcpy(reinterpret_cast<void*>(lParam2), instance, sizeof(VyxModuleEntry));
  int32_t answer = 0;
  if (instance && instance->sendProc) {
    // The module's own procedure gets the code 16 above the received one, and a negative answer
    // stops before the chain hears of the new level.
    answer = instance->sendProc(instance->self, code + 16, 0, 0);
    if (answer < 0) return answer;
  }
  // The zone is the deepest level: a fourth N message is out of sequence.
  if (m_iLevel >= 3) throw VYX_ERR_SOFTWARE;
  const VyxModuleEntry& current = m_Modules[m_iLevel];
  // With no module linked there is no deeper level to enter, so m_iLevel stays.
  if (!current.handle) return answer;
  if (current.entry) {
    // The next module gets the address of the slot one level down and can describe itself there,
    // as this method does with its own lParam2. From level 0 it fills m_Modules[1], which PassOn
    // uses once the level is 1.
    answer = current.entry(current.handle, message, lParam1, reinterpret_cast<intptr_t>(&m_Modules[m_iLevel + 1]));
    if (answer < 0) return answer;
  }
  ++m_iLevel;
  return answer;
}

// Finds the text of an error code in up to three places: the linked module when the code carries
// another module's base, the driver's string resources, and finally the runtime's texts.
void SDKDriverBaseC::GetString(int32_t code, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // Brings a plain code into the composed form with base 0, so that the rest handles one layout:
  // 0xFFFFFFFB becomes 0xFFFB0000.
  if (VyxIsPlainError(code)) code = static_cast<int32_t>((static_cast<uint32_t>(code) & 0xFFFF) << 16);
  const uint16_t base = static_cast<uint16_t>(static_cast<uint32_t>(code) & 0xFFFF);
  // Base 0 or the driver's own base means the text is looked up here. For a foreign base the next
  // module is asked first, and only its negative answer leads on to the driver's own lookup.
  if (base != 0 && base != m_wErrorBase) {
    const VyxModuleEntry& next = m_Modules[m_iLevel];
    if (next.handle) {
      if (!next.entry) return;
      if (next.entry(next.handle, VYX_DRV_GET_STRING, code, reinterpret_cast<intptr_t>(buffer)) >= 0) return;
    }
  }
  // The high half read as a signed number and negated is the string resource's number: 0xFFFB is
  // -5 and gives 5. Codes that do not come out positive skip the resources.
  const int32_t number = -static_cast<int16_t>(static_cast<uint32_t>(code) >> 16);
  char own[128] = {};
  if (number > 0 && LoadString(static_cast<uint32_t>(number), own, sizeof own) > 0) {
    SDKLocaleScopeC scope(this);
    char localised[1024];
    SDKLocalise(own, localised, sizeof localised);
    // A text that does not fit is not cut short; the buffer is cleared instead. With a size of
    // 128, 127 characters still fit beside the terminator.
    if (std::strlen(localised) < static_cast<size_t>(size))
      std::strcpy(buffer, localised);
    else
      std::memset(buffer, 0, static_cast<size_t>(size));
  } else {
    // The base is removed and no handle block given, so the runtime is asked for the bare error
    // number.
    const int32_t plain = static_cast<int32_t>(static_cast<uint32_t>(code) & 0xFFFF0000u);
    VyxdErrorText(0, nullptr, plain, buffer, size < 127 ? size : 127);
  }
  SDKDebugTrace("GetString (0x%x string=\"%s\")\n", static_cast<unsigned>(code), buffer);
}

// Prefers the text of the GetExtendedError hook and falls back to the ordinary one when the hook
// fails or leaves the buffer empty. The buffer must hold 128 bytes, and the answer is 0 in either
// case.
int32_t SDKDriverBaseC::GetExtendedErrorText(int32_t code, char* buffer) {
  if (!buffer) return 0;
  buffer[0] = 0;
  const int32_t number = VyxPlainError(code);
  // The hook gets the plain number, but GetString gets the full code, because it needs the base to
  // find the module the error came from.
  if (GetExtendedError(number, buffer) != 0 || !buffer[0]) GetString(code, buffer, 128);
  return 0;
}

// The base form has no extended texts; its nonzero answer sends GetExtendedErrorText to GetString.
int32_t SDKDriverBaseC::GetExtendedError(int32_t, char* buffer) {
  if (buffer) buffer[0] = 0;
  return VYX_ERR_NOEXTENDED;
}

HMODULE SDKDriverBaseC::GetResourceInstance() {
  // An address inside this code identifies the module it is linked into, so resources are taken
  // from there and not from the host program.
  return win32::moduleFromAddress(reinterpret_cast<const void*>(&SDKMessageName));
}

int32_t SDKDriverBaseC::LoadString(uint32_t number, char* buffer, int32_t size) {
  // The leading :: picks the Windows function; the module searched is whatever GetResourceInstance
  // answers.
  return ::LoadStringA(GetResourceInstance(), number, buffer, size);
}

// Base forms of the hooks that other subsystems fill.
// The network messages run the device's network operations (the network
// device's when the driver object is one; 0 otherwise).
int32_t SDKDriverBaseC::NetworkRespond(intptr_t, intptr_t) { return RunServer(); }
int32_t SDKDriverBaseC::NetworkOpen(intptr_t, intptr_t) { return Connect(); }
int32_t SDKDriverBaseC::NetworkOpenDialog(intptr_t lParam1, intptr_t lParam2) {
  return RunSharingServer(lParam1, static_cast<uint32_t>(lParam2));
}
