// The standard geometry tags: the resolutions, the window in inches and in
// pixels, and the paper sizes.
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "qorb/tagnames.h"
#include "sdklib/capabilities.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "kitshared.h"

namespace {

using sdkkit::CeilDiv;
using sdkkit::ModuleSection;

// A tag the driver base keeps at hand, or the driver's tag of that name;
// -4502 when the driver has neither.
SDKTagBaseC* Needed(SDKDriverBaseC* d, SDKTagBaseC* cached, const char* name) {
  if (cached) return cached;
  return d->GetTagByName(name);
}

SDKRatC Resolution(SDKDriverBaseC* d, int32_t axis) {
  return axis ? Needed(d, d->m_pXResolutionTag, "XResolution")->GetRational(0)
              : Needed(d, d->m_pYResolutionTag, "YResolution")->GetRational(0);
}

// The cap of the image-size choices along the axis: the image-length cap
// for the width of a turned page (scan and data orientation of different
// parity) and the width cap otherwise; the other way round for the length.
// widthCap says which member it is.
int32_t SizeCap(SDKDriverBaseC* d, int32_t axis, bool& widthCap) {
  const bool turned = ((d->GetScanOrientation() ^ d->GetDataOrientation()) & 1) != 0;
  widthCap = (axis != 0) != turned;
  return widthCap ? d->m_lMaxImageWidthPixels : d->m_lMaxImageLengthPixels;
}

bool OldAffects(SDKDriverBaseC* d) {
  SDKTagBaseC* tag = d->m_pUseOldAffectsTag ? d->m_pUseOldAffectsTag : d->FindTagByName("UseOldAffects");
  return tag && tag->GetLong(0) != 0;
}

// The resolution group of the current image class (0 to 2 for X, 3 to 5 for
// Y).
const SDKResolutionGroupC& Group(SDKDriverBaseC* d, int32_t first) {
  // An image class outside 0 to 2 counts as 1, which keeps the index within the axis's three
  // groups: class 7 with first 3 reads group 4.
  int32_t c = d->GetImageClass();
  if (c < 0 || c > 2) c = 1;
  return d->m_ResolutionGroups[first + c];
}

SDKChoiceBaseC* ResolutionChoice(const SDKResolutionGroupC& g, CBaseChoiceManager* holder) {
  if (g.kind == 0 && g.values.size() >= 4) {
    const SDKRatC &def = g.values[0], &min = g.values[1], &max = g.values[2], &step = g.values[3];
    return new SDKChoiceRangeC(min.num, min.den, max.num, max.den, step.num, step.den, def.num, def.den, 1, holder);
  }
  // The default comes first, as in a range group, and the list starts at the second value, so
  // count must not exceed values.size() - 1.
  if (g.kind == 1 && !g.values.empty())
    return new SDKChoiceListRatC(g.count, g.values.data() + 1, g.values[0].num, g.values[0].den, holder);
  // Kind 2, which ties Y to X, is handled by the Y tag before it gets here. An X group of that
  // kind, or a group with too few values, ends in this error.
  throw VYX_ERR_SOFTWARE;
}

}  // namespace

// --- Resolutions ------------------------------------------------------------------

SDKChoiceBaseC* SDKTagXResolutionC::GetChoice() { return ResolutionChoice(Group(m_pDriver, 0), Restrictions()); }

void SDKTagXResolutionC::SetRational(int32_t element, int32_t num, int32_t den) {
  // Setting X sets Y, and a tied Y sets X again. This check ends that circle: the inner call
  // returns before it stores anything.
  if (m_bChanging) return;
  // The destructor clears the flag on an exception too; a flag left set would make later sets of X
  // do nothing.
  struct Changing {
    uint8_t& flag;
    explicit Changing(uint8_t& f) : flag(f) { flag = 1; }
    ~Changing() { flag = 0; }
  } changing(m_bChanging);
  SDKTagRatC::SetRational(element, num, den);
  Needed(m_pDriver, m_pDriver->m_pYResolutionTag, "YResolution")->SetRational(element, num, den);
  if (OldAffects(m_pDriver)) m_pDriver->UpdateInchGeometry();
}

SDKChoiceBaseC* SDKTagYResolutionC::GetChoice() {
  const SDKResolutionGroupC& g = Group(m_pDriver, 3);
  if (g.kind != 2) return ResolutionChoice(g, Restrictions());
  // A tied Y offers X's choices, narrowed by Y's own restrictions. The caller takes ownership of
  // the object, so it must be deleted here if applying them throws.
  SDKChoiceBaseC* choice = Needed(m_pDriver, m_pDriver->m_pXResolutionTag, "XResolution")->GetChoice();
  if (Restrictions()) {
    try {
      choice->ApplyRestrictions(Restrictions());
    } catch (...) {
      delete choice;
      throw;
    }
  }
  return choice;
}

SDKRatC SDKTagYResolutionC::GetRational(int32_t element) {
  if (Group(m_pDriver, 3).kind == 2)
    return Needed(m_pDriver, m_pDriver->m_pXResolutionTag, "XResolution")->GetRational(element);
  return SDKTagRatC::GetRational(element);
}

void SDKTagYResolutionC::SetRational(int32_t element, int32_t num, int32_t den) {
  // For a tied Y the value is stored here and passed to X, which sets Y once more; that second
  // round stops at X's flag. X updates the inch geometry itself when the old affects are on, so
  // the tied branch does not.
  SDKTagRatC::SetRational(element, num, den);
  if (Group(m_pDriver, 3).kind == 2)
    Needed(m_pDriver, m_pDriver->m_pXResolutionTag, "XResolution")->SetRational(element, num, den);
  else if (OldAffects(m_pDriver))
    m_pDriver->UpdateInchGeometry();
}

// --- The window in pixels ------------------------------------------------------------

template <uint16_t Id, int32_t Axis, bool Size>
SDKTagBaseC* SDKTagWindowPixelsC<Id, Axis, Size>::Inch() {
  // These pixel tags are a view of the inch tags: SetLong converts and stores there, and
  // SetDefault, SaveValue, RestoreValue and FlushValue pass on to the same tag. A change of the
  // inch value therefore shows in the pixels at the next read.
  SDKDriverBaseC* d = this->m_pDriver;
  if (Axis) return Size ? Needed(d, d->m_pImageWidthInchTag, "ImageWidthInch")
                        : Needed(d, d->m_pXPositionInchTag, "XPositionInch");
  return Size ? Needed(d, d->m_pImageLengthInchTag, "ImageLengthInch")
              : Needed(d, d->m_pYPositionInchTag, "YPositionInch");
}

template <uint16_t Id, int32_t Axis, bool Size>
SDKChoiceBaseC* SDKTagWindowPixelsC<Id, Axis, Size>::GetChoice() {
  SDKDriverBaseC* d = this->m_pDriver;
  int32_t minPix = 0, maxPix = 0, step = 1;
  if (!Size) {
    d->GetImageGeometry(Axis, &minPix, &maxPix, nullptr, &step);
    // The position runs up to the maximum less the minimum size, rounded up to a whole step: 1000
    // - 100 with a step of 16 gives 57 * 16 = 912.
    const int32_t last = step * CeilDiv(static_cast<int64_t>(maxPix) - minPix, step);
    return new SDKChoiceRangeC(0, 1, last, 1, step, 1, 0, 1, 1, this->Restrictions());
  }
  d->GetImageGeometry(Axis, &minPix, &maxPix, &step, nullptr);
  const int32_t position = d->GetWindowPixels(Axis, false);
  // The room left beyond the position, rounded up to a whole step: 992 - 152 = 840 with a step of
  // 16 gives 848.
  int32_t last = step * CeilDiv(static_cast<int64_t>(maxPix) - position, step);
  bool widthCap = false;
  const int32_t cap = SizeCap(d, Axis, widthCap);
  // The cap rounds down, so 500 with a step of 16 becomes 496; a cap of 0 sets no bound. The
  // result also serves as the default.
  if (cap != 0 && (cap / step) * step < last) last = (cap / step) * step;
  return new SDKChoiceRangeC(minPix, 1, last, 1, step, 1, last, 1, 1, this->Restrictions());
}

template <uint16_t Id, int32_t Axis, bool Size>
int32_t SDKTagWindowPixelsC<Id, Axis, Size>::GetLong(int32_t) {
  // Computed at each read, so it can differ from the value last set: a position set to 150 with an
  // offset step of 8 reads back as 144.
  return this->m_pDriver->GetWindowPixels(Axis, Size);
}

template <uint16_t Id, int32_t Axis, bool Size>
int32_t SDKTagWindowPixelsC<Id, Axis, Size>::DriverGetLong(int32_t) {
  return this->m_pDriver->GetDeviceWindowPixels(Axis, Size);
}

template <uint16_t Id, int32_t Axis, bool Size>
void SDKTagWindowPixelsC<Id, Axis, Size>::SetLong(int32_t, int32_t value) {
  const SDKRatC resolution = Resolution(this->m_pDriver, Axis);
  // Pixels divided by the resolution, with the product taken in 64 bits: 1200 pixels at 300/1 are
  // 1200/300, or 4 inches.
  const SDKRatC inches = SDKRatC::Wide(static_cast<int64_t>(value) * resolution.den, resolution.num);
  Inch()->SetRational(0, inches.num, inches.den);
}

template <uint16_t Id, int32_t Axis, bool Size>
void SDKTagWindowPixelsC<Id, Axis, Size>::SetDefault() {
  Inch()->SetDefault();
}
template <uint16_t Id, int32_t Axis, bool Size>
void SDKTagWindowPixelsC<Id, Axis, Size>::SaveValue() {
  Inch()->SaveValue();
}
template <uint16_t Id, int32_t Axis, bool Size>
void SDKTagWindowPixelsC<Id, Axis, Size>::RestoreValue() {
  Inch()->RestoreValue();
}
template <uint16_t Id, int32_t Axis, bool Size>
void SDKTagWindowPixelsC<Id, Axis, Size>::FlushValue() {
  Inch()->FlushValue();
}

// The template members are defined in this source file, so other sources link against these
// instantiations. A new combination of Id, Axis and Size needs its own line here.
template class SDKTagWindowPixelsC<TAG_XPOSITION, 1, false>;
template class SDKTagWindowPixelsC<TAG_YPOSITION, 0, false>;
template class SDKTagWindowPixelsC<TAG_IMAGEWIDTH, 1, true>;
template class SDKTagWindowPixelsC<TAG_IMAGELENGTH, 0, true>;

// --- The window in inches --------------------------------------------------------------

template <uint32_t HelpId, int32_t Axis, bool Size>
SDKChoiceBaseC* SDKTagWindowInchC<HelpId, Axis, Size>::GetChoice() {
  SDKDriverBaseC* d = this->m_pDriver;
  SDKRatC minimum, maximum;
  d->GetSizeLimits(Axis, &minimum, &maximum);
  if (!Size) {
    // The last position leaves room for the smallest window: a maximum of 8.5 inches and a minimum
    // of 0.5 give 8.
    const SDKRatC last = maximum - minimum;
    return new SDKChoiceRangeC(0, 1, last.num, last.den, 0, 1, 0, 1, 1, this->Restrictions());
  }
  SDKTagBaseC* position =
      Axis ? Needed(d, d->m_pXPositionInchTag, "XPositionInch") : Needed(d, d->m_pYPositionInchTag, "YPositionInch");
  const SDKRatC largest = maximum - position->GetRational(0);
  SDKRatC last = largest;
  bool widthCap = false;
  if (const int32_t cap = SizeCap(d, Axis, widthCap)) {
    // The cap is divided by the resolution of the axis it belongs to. For a turned page the width
    // is held to the length cap, so the Y resolution applies: 2100 pixels at 300 per inch are 7
    // inches.
    const SDKRatC capInches(cap, Resolution(d, widthCap ? 1 : 0).AsLong());
    if (largest > capInches) last = capInches;
  }
  return new SDKChoiceRangeC(minimum.num, minimum.den, last.num, last.den, 0, 1, largest.num, largest.den, 1,
                             this->Restrictions());
}

template <uint32_t HelpId, int32_t Axis, bool Size>
const char* SDKTagWindowInchC<HelpId, Axis, Size>::GetValueText(int32_t element, uint32_t mask) {
  SDKDriverBaseC* d = this->m_pDriver;
  SDKTagBaseC* units = d->m_pUnitsTag ? d->m_pUnitsTag : d->FindTagByName("Units");
  const int32_t unit = units ? units->GetLong(0) : 1;
  // Unit 0 means pixels: the text then comes from the pixel tag, not from the inch value. A driver
  // without a Units tag uses unit 1.
  if (unit != 0) return SDKFormatLength(this->GetRational(element), unit);
  SDKTagBaseC* pixels = Axis ? (Size ? Needed(d, d->m_pImageWidthTag, "ImageWidth") : Needed(d, d->m_pXPositionTag, "XPosition"))
                             : (Size ? Needed(d, d->m_pImageLengthTag, "ImageLength") : Needed(d, d->m_pYPositionTag, "YPosition"));
  return pixels->GetValueText(element, mask);
}

template <uint32_t HelpId, int32_t Axis, bool Size>
void SDKTagWindowInchC<HelpId, Axis, Size>::SetValueText(const char* text, uint32_t) {
  SDKDriverBaseC* d = this->m_pDriver;
  SDKTagBaseC* units = d->m_pUnitsTag ? d->m_pUnitsTag : d->FindTagByName("Units");
  const int32_t unit = units ? units->GetLong(0) : 1;
  const SDKRatC resolution = Resolution(d, Axis);
  const SDKRatC inches = SDKParseLength(text ? text : "", unit, resolution.num, resolution.den);
  this->SetRational(0, inches.num, inches.den);
}

template class SDKTagWindowInchC<0x100011, 1, false>;
template class SDKTagWindowInchC<0x100012, 0, false>;
template class SDKTagWindowInchC<0x100013, 1, true>;
template class SDKTagWindowInchC<0x100014, 0, true>;

// --- Paper sizes -------------------------------------------------------------------------

SDKChoiceBaseC* SDKTagPageSizeC::GetChoice() {
  SDKDriverBaseC* d = m_pDriver;
  if (!d->m_pPageSizes) d->BuildPageSizeList();
  SDKTagBaseC* width = d->m_pCustomPageSizeWidthInchTag;
  SDKTagBaseC* length = d->m_pCustomPageSizeLengthInchTag;
  // The custom entry is rewritten in place at each call, so the list carries the current custom
  // width and length. An index outside the list or a missing tag leaves the list as it was built.
  if (m_lCustom >= 0 && m_lCustom < d->m_lPageSizeCount && width && length) {
    SDKAsciiChoiceItemC& item = d->m_pPageSizes[m_lCustom];
    item = SDKAsciiChoiceItemC(std::string(item.GetText()).c_str(), SDKPackSize(width->GetRational(0)),
                               SDKPackSize(length->GetRational(0)));
  }
  return new SDKChoiceListAsciiC(d->m_lPageSizeCount, d->m_pPageSizes.get(), d->m_PageSizeDefault, Restrictions());
}

void SDKTagPageSizeC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(std::string(text ? text : "").c_str());
  m_pDriver->UpdateInchGeometry();
}

// The stored text: a read through the choices would answer the list's
// default for a text that differs from "Custom" only in case.
bool SDKTagPageSizeC::IsCustom() { return strcasecmp(SDKTagAsciiC::GetAscii(), "Custom") == 0; }

void SDKTagPageSizeC::GetDimensions(SDKRatC* width, SDKRatC* length, bool useData) {
  int32_t packedWidth = 0, packedLength = 0;
  {
    ChoiceSetOwner choice;
    const std::string text = SDKGetAsciiWithChoice(this, choice);
    intptr_t second = 0;
    packedWidth = choice->FindAscii(text.c_str(), &second);
    packedLength = static_cast<int32_t>(second);
  }
  SDKDriverBaseC* d = m_pDriver;
  SDKTagBaseC* orientation = useData ? (d->m_pDataOrientationTag ? d->m_pDataOrientationTag
                                                                 : d->FindTagByName("DataOrientation"))
                                     : (d->m_pScanOrientationTag ? d->m_pScanOrientationTag
                                                                 : d->FindTagByName("ScanOrientation"));
  // An even orientation exchanges the sides: 8.5 by 11 with orientation 2 is returned as 11 by
  // 8.5. useData decides whether the data or the scan orientation counts, and a missing tag leaves
  // the sides alone.
  if (orientation && orientation->GetLong(0) % 2 == 0) std::swap(packedWidth, packedLength);
  if (width) *width = SDKUnpackSize(packedWidth);
  if (length) *length = SDKUnpackSize(packedLength);
}

namespace {

// The selected scanner's section the page sizes were last built for (one
// value for the process).
int32_t lastDeviceSection = 0;

}  // namespace

SDKChoiceBaseC* SDKTagDefaultPageSizeC::GetChoice() {
  SDKDriverBaseC* d = m_pDriver;
  SDKTagBaseC* config = d->m_pConfig1Tag ? d->m_pConfig1Tag : d->FindTagByName("Config_1");
  if (config) {
    std::unique_ptr<SDKChoiceBaseC> devices(config->GetChoice());
    if (devices->GetFlags() == SDK_CHOICE_LIST)
      d->m_lModelSection = devices->FindAscii(std::string(config->GetAscii()).c_str(), nullptr);
  }
  // The second test is needed because lastDeviceSection is shared by the process: it may already
  // hold this section from another driver object while this one has no list yet.
  if (d->m_lModelSection != lastDeviceSection || !d->m_pPageSizes) {
    lastDeviceSection = d->m_lModelSection;
    d->BuildPageSizeList();
  }
  char section[81];
  ModuleSection(section, sizeof section);
  char name[128];
  // The current default is the fallback, so its name stays when nothing is stored. The result goes
  // into m_PageSizeDefault, which SDKTagPageSizeC::GetChoice also hands to its list.
  SDKGetSettingString(section, "DefaultPageSize", d->m_PageSizeDefault.GetText(), name, sizeof name);
  d->m_PageSizeDefault =
      SDKAsciiChoiceItemC(name, d->m_PageSizeDefault.GetValue(), d->m_PageSizeDefault.GetValue2());
  return new SDKChoiceListAsciiC(d->m_lPageSizeCount, d->m_pPageSizes.get(), d->m_PageSizeDefault, Restrictions());
}

void SDKTagDefaultPageSizeC::SetAscii(const char* text) {
  const std::string value = text ? text : "";
  SDKTagAsciiC::SetAscii(value.c_str());
  // With a section of -1 the value stays in the tag and no setting is written. Otherwise it goes
  // under the key that GetChoice reads, and becomes the default at its next call.
  if (m_pDriver->m_lModelSection == -1) return;
  char section[81];
  ModuleSection(section, sizeof section);
  SDKWriteSettingString(section, "DefaultPageSize", value.c_str());
}
