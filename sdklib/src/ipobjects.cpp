// The engine's classes and interfaces, object creation, the symbology table
// and the reading of findings, shared by the image-processing filters and the
// image-processing manager.
#include "sdklib/ipobjects.h"

#include <string>
#include <string_view>

#include "win32/utf.h"

namespace {

// Builds the value digit by digit, most significant first: "1F" gives 1, then 1 * 16 + 15 = 31.
// The 0x20 bit folds A-F onto a-f. Characters are not checked, so s must hold n hex digits, and n
// must not exceed 8 or the upper digits are shifted out.
constexpr uint32_t ipoHex(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// A GUID from its registry form without braces, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
constexpr GUID ipoGuid(const char* s) {
  // The offsets step over the hyphens at 8, 13, 18 and 23, so the groups start at 0, 9, 14, 19 and
  // 24.
  GUID g{ipoHex(s, 8), static_cast<uint16_t>(ipoHex(s + 9, 4)), static_cast<uint16_t>(ipoHex(s + 14, 4)), {}};
  // The fourth group fills the first two bytes of Data4 and the last group the other six, in text
  // order.
  g.Data4[0] = static_cast<uint8_t>(ipoHex(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(ipoHex(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(ipoHex(s + 24 + 2 * i, 2));
  return g;
}

constexpr IPClassC ipoClass(const char* clsid, const char* iid) { return {ipoGuid(clsid), ipoGuid(iid)}; }

// A BSTR as UTF-8, the code page of the system's narrow texts.
std::string ipoNarrow(BSTR text) {
  // A null BSTR counts as an empty text. Otherwise the stored length is used, so an embedded zero
  // does not end the text early.
  if (text == nullptr) return {};
  return win32::toUtf8(std::u16string_view(text, SysStringLen(text)));
}

bool ipoEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A-Z is folded, so the result does not depend on the locale and bytes of multi-byte
    // UTF-8 characters must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

// The item's name; false when it cannot be read.
bool ipoName(IIPResultItem* item, std::string& name) {
  BSTR text = nullptr;
  if (FAILED(item->get_Name(&text))) return false;
  name = ipoNarrow(text);
  SysFreeString(text);
  return true;
}

// The item's value converted to the type; false when it cannot be.
bool ipoValue(IIPResultItem* item, VARTYPE type, VARIANT& value) {
  // On true the caller owns value and must clear it; on false it has already been cleared.
  VARIANT raw;
  VariantInit(&raw);
  VariantInit(&value);
  if (FAILED(item->get_Value(&raw))) {
    VariantClear(&raw);
    return false;
  }
  const HRESULT hr = VariantChangeType(&value, &raw, 0, type);
  VariantClear(&raw);
  if (FAILED(hr)) {
    VariantClear(&value);
    return false;
  }
  return true;
}

// Only the first character of the value decides: "3" or "3x" sends type 10 and the name PATCH3,
// then Ready. A text starting with none of 2, 3 or T sends no type, name or Ready.
void ipoReadPatch(IIPResultItem* item, uint32_t what, IPResultSinkC& sink) {
  VARIANT value;
  if (!ipoValue(item, VT_BSTR, value)) return;
  const std::string text = ipoNarrow(V_BSTR(&value));
  VariantClear(&value);
  if (text.empty()) return;
  // These are the four tags that carry a bar code's position and size. A patch code has none, so
  // the manager's module gets zeros instead of values left from an earlier finding.
  if (what & kIPReadManager)
    for (uint16_t tag : {uint16_t{1731}, uint16_t{1732}, uint16_t{1734}, uint16_t{1733}}) sink.Long(tag, 0);
  static const struct {
    char first;
    int32_t type;
    const char* name;
  } kPatches[] = {{'2', 9, "PATCH2"}, {'3', 10, "PATCH3"}, {'T', 11, "PATCHT"}};
  for (const auto& p : kPatches) {
    if (text[0] != p.first) continue;
    sink.Long(1730, p.type);
    sink.Ascii(1735, p.name);
    sink.Ready();
    return;
  }
}

// A value that cannot be converted to an object is skipped quietly, but an object without the
// bar-code interface raises E_POINTER and ends the whole reading.
void ipoReadBarcode(IIPResultItem* item, IPResultSinkC& sink) {
  VARIANT value;
  if (!ipoValue(item, VT_UNKNOWN, value)) return;
  win32::ComPtr<IIPBarcodeResult> result;
  IUnknown* object = V_UNKNOWN(&value);
  if (object == nullptr || FAILED(object->QueryInterface(kIIDIPBarcodeResult, result.outVoid())) || !result) {
    VariantClear(&value);
    _com_issue_error(E_POINTER);
  }
  // The variant's reference can go now, because result holds its own from QueryInterface; object
  // must not be used after this.
  VariantClear(&value);
  // The getters' results are not looked at, so the start values stand in on failure. Flags of 0
  // match no symbology row, and then no type is sent.
  LONG flags = 0;
  result->get_Flags(&flags);
  if (int32_t number = 0; IPSymbologyNumber(flags, number)) sink.Long(1730, number);
  BSTR text = nullptr;
  result->get_Text(&text);
  const std::string narrow = ipoNarrow(text);
  SysFreeString(text);
  // An empty text is sent as a null pointer. The pointer belongs to narrow, so it is valid only
  // until this function returns.
  sink.Ascii(1735, narrow.empty() ? nullptr : narrow.c_str());
  LONG geometry[4] = {0, 0, 0, 0};
  result->get_X(&geometry[0]);
  result->get_Y(&geometry[1]);
  result->get_Width(&geometry[2]);
  result->get_Length(&geometry[3]);
  // X, Y, width and length go out as 1731, 1732, 1733 and 1734, in that order.
  for (int i = 0; i < 4; ++i) sink.Long(static_cast<uint16_t>(1731 + i), geometry[i]);
  sink.Ready();
}

}  // namespace

const IPClassC kIPPipeline = ipoClass("C1062CA1-8695-4CDC-950C-DB106453C727", "5348BCE3-3A7E-4A6A-AE03-4105C6BA0D66");
const IPClassC kIPImageHolder =
    ipoClass("73371418-4868-4E14-B432-C8AC80E796C3", "3A603B05-6BB5-4A5F-A88A-0692D47BA2FF");
const IPClassC kIPBarcode = ipoClass("36A09019-27B8-44FE-B346-4196EDD79EAA", "C8969619-466F-4DDA-8897-C6B5EF2BEFF6");
// The manager's detection pipeline takes this class for any engine generation other than 2, and
// kIPBarcode for 2.
const IPClassC kIPBarcode1 = ipoClass("79C6D926-E79A-4279-A59C-7C1FB2AD959A", "C3BB36C5-B2BF-440A-AA27-FA81787AC289");
const IPClassC kIPBorderRemoval =
    ipoClass("7D4BD3BC-27CC-41A1-96BE-02D38FCE1A8C", "FBFF00A2-BEC4-4822-9563-D455C9E91FD6");
const IPClassC kIPDilation = ipoClass("E868224A-1A21-44FB-9962-375828F17D86", "C2DD4148-BFD2-47EF-992B-8A9D786A091F");
const IPClassC kIPErosion = ipoClass("3F80557B-CB83-4FF2-9C29-649BC8912C13", "5C2914D8-3738-48FC-8B7B-0A8E934D5D07");
const IPClassC kIPHalftoneRemoval =
    ipoClass("48A8F0BF-9205-41A7-8E2F-909C5F01AF20", "B761052F-1977-45E3-BE43-7AD6A0B46EBB");
const IPClassC kIPHoleRemoval =
    ipoClass("26518C2E-45AC-4FC4-AB0C-2190193391A1", "AADBE04F-2FC1-4908-8BB9-F38B5C15AFDC");
const IPClassC kIPLineRemoval =
    ipoClass("1D03B975-6985-4847-A10C-B243B3ACEED4", "ECB9356A-3959-4241-B98B-362DEC431A43");
const IPClassC kIPNoiseRemoval =
    ipoClass("46819955-19D0-411E-B5A6-9FD822764FD5", "E79DC320-052B-44A1-A703-E8DE28927653");
const IPClassC kIPPatchcode = ipoClass("CB181468-D699-4E02-9774-90BD9C9F8FAE", "491CCF96-D5FE-4A0B-850B-B6E6AEB764D2");
const IPClassC kIPSkeleton = ipoClass("ED510111-C485-4A41-BD05-966F6DED1194", "D0BB0618-5578-497A-A55B-A52FDEDADDB8");
const IPClassC kIPSmoothing = ipoClass("DE70D8F6-6EC2-458D-B528-F6060D475668", "61A39B58-757A-4749-BAAB-3C78D99BB256");
const IPClassC kIPDeskew = ipoClass("624B9F59-5A0B-4D46-8531-3684D332AFD2", "5CFE12BF-6AA3-4BF8-9910-EAA473491477");
const IPClassC kIPBlackBorderRemoval =
    ipoClass("659B1847-243D-4370-B89F-1EB337780083", "7D988614-F57D-4B60-8638-297ED0417F4D");
const IID kIIDIPImage = ipoGuid("8A6FB908-3CF1-421E-B4A8-EFDA941B9ECC");
const IID kIIDIPBarcodeResult = ipoGuid("3D6610B7-9AF9-423E-BC1E-73E6CF39764F");
const IID kIIDIPPatchParameters = ipoGuid("97B0A0E6-9A49-4CD6-9A3F-E87B2E3604F1");

// Row order matters when several flags are set, because the search stops at the first match. The
// row for number 8 has no flag bit, so a search by flags never answers it.
const IPSymbologyC kIPSymbologies[kIPSymbologyCount] = {
    {1, 0x20},        {2, 0x100},       {3, 0x2},         {4, 0x1},         {8, 0x0},        {12, 0x8},
    {13, 0x80},       {14, 0x40},       {15, 0x4},        {18, 0x10},       {21, 0x200},     {22, 0x400},
    {31, 0x800},      {33, 0x400000},   {17, 0x800000},   {6, 0x1000000},   {34, 0x2000000}, {35, 0x4000000},
    {5, 0x8000000},   {36, 0x10000000}, {32, 0x20000000},
};

// Flags 0x6 answer 3, since the row with 0x2 comes before the one with 0x4. Without a match,
// number keeps the caller's value.
bool IPSymbologyNumber(int32_t flags, int32_t& number) {
  for (const IPSymbologyC& row : kIPSymbologies) {
    if ((row.flag & flags) == 0) continue;
    number = row.number;
    return true;
  }
  return false;
}

HRESULT IPCreate(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  IUnknown* unknown = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  if (unknown == nullptr) return E_POINTER;
  // The object is put into its running state before the wanted interface is asked for, which is
  // why it is first created as a plain IUnknown.
  hr = OleRun(unknown);
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(iid, out);
  // Drops the creation reference: on success the one in *out keeps the object alive, on failure
  // the object is let go.
  unknown->Release();
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

void IPAttachPage(int32_t page, IPPageImageC& attached) {
  IPCheck(IPCreate(kIPImageHolder, attached.holder.outVoid()));
  if (!attached.holder) _com_issue_error(E_POINTER);
  IPCheck(attached.holder->Attach(page));
  const HRESULT hr = attached.holder->QueryInterface(kIIDIPImage, attached.image.outVoid());
  // A holder without the image interface is accepted and leaves attached.image null, so callers
  // must test it; other failures go through IPCheck.
  if (hr != E_NOINTERFACE) IPCheck(hr);
}

void IPReadResults(IUnknown* output, uint32_t what, IPResultSinkC& sink) {
  win32::ComPtr<IIPImage> image;
  if (output == nullptr || FAILED(output->QueryInterface(kIIDIPImage, image.outVoid())) || !image)
    _com_issue_error(E_POINTER);
  win32::ComPtr<IIPResultList> list;
  IPCheck(image->get_Results(list.out()));
  if (!list) _com_issue_error(E_POINTER);
  LONG count = 0;
  IPCheck(list->get_Count(&count));
  // The list counts from 1. An item that cannot be fetched is passed over and the rest are still
  // read.
  for (LONG index = 1; index <= count; ++index) {
    win32::ComPtr<IIPResultItem> item;
    if (FAILED(list->get_Item(index, item.out())) || !item) continue;
    std::string name;
    bool named = ipoName(item.get(), name);
    // Patch codes are matched without regard to case and go no further, whether or not their value
    // could be read.
    if ((what & kIPReadPatches) && named && ipoEqualNoCase(name, "Patchcode")) {
      ipoReadPatch(item.get(), what, sink);
      continue;
    }
    if (!(what & kIPReadBarcodes)) continue;
    // The manager reads the name of an item it did not take as a patch
    // code once more before it tries it as a bar code.
    if (what & kIPReadManager) named = ipoName(item.get(), name);
    // Unlike the patch-code test, this one is case-sensitive: "barcode" is not taken.
    if (named && name == "Barcode") ipoReadBarcode(item.get(), sink);
  }
}
