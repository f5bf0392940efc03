// The hand-written tag behaviour of drvfilters: the configure button's rule,
// the computed filter folder, and the two tags whose setting opens the
// filter-list dialog "ZQIPDIALOG". (The rules that the catalogue states as
// conditions, the disabled values, the linked labels and the numbers are
// generated from catalogue.tags.)
#include "drvfilters/driver.h"

#include "win32/folders.h"
#include "win32/ui/user.h"

namespace {

// The number of FilterConfigureDlg, which the filter switch asks for.
constexpr uint16_t kTagFilterConfigureDlg = 5410;

}  // namespace

// The configure button applies while the selected entry's type has a
// parameter dialog.
bool SDK_DRIVERC::FiltersConfigureEnabledC::IsApplicable() {
  FiltersSelectedSuperC& list = m_pOwner->m_FiltersSelected;
  if (!list.IsApplicable()) return false;
  const FilterEntry* entry = list.Find(list.GetAscii());
  return entry && FilterHasDialog(entry->GetTypeCode());
}

// Every read builds the filter folder (made when missing) in the tag's own
// buffer; a text set into the tag is kept by the kit but never read back.
const char* SDK_DRIVERC::FilterFolderC::GetAscii() {
  m_pOwner->BuildFilterFolder(CSIDL_APPDATA, m_szFolder, sizeof m_szFolder);
  return m_szFolder;
}

// Switching the filters on while no filter is selected opens the filter-list
// dialog instead (through FilterConfigureDlg, which then sets this tag from
// the list the dialog leaves); any other value is stored.
void SDK_DRIVERC::FilterEnabledC::SetLong(int32_t element, int32_t value) {
  if (value == 1 && !m_pOwner->m_bBypassRules && !m_pOwner->m_FiltersSelected.IsApplicable()) {
    m_pOwner->GetTag(kTagFilterConfigureDlg)->SetLong(0, 1);
    return;
  }
  SDKTagLongC::SetLong(element, value);
}

// Setting 1 runs the filter-list dialog over the window HwndParent names (the
// foreground window when it names none), forgets that window, and switches
// the filters on when the dialog left filters selected, off otherwise.
// Nothing is stored: the tag always reads 0.
void SDK_DRIVERC::FilterConfigureDlgC::SetLong(int32_t element, int32_t value) {
  (void)element;
  SDK_DRIVERC& driver = *m_pOwner;
  if (value != 1 || driver.m_bBypassRules) return;
  HWND parent = reinterpret_cast<HWND>(driver.m_HwndParent.GetAddress(0));
  if (!parent) parent = GetForegroundWindow();
  driver.DoModalDialog(parent, "ZQIPDIALOG", 0);
  driver.m_HwndParent = 0;
  SDKBypassScopeC bypass(&driver);
  SDKTagBaseC* enabled = driver.m_pFilterEnabledTag ? driver.m_pFilterEnabledTag : &driver.m_FilterEnabled;
  enabled->SetLong(0, driver.m_FiltersSelected.IsApplicable() ? 1 : 0);
}
