// Start values of tag-class members that the catalogue's hand column names
// by a function of the tag class ("m_x = Name()").
#include "drvcore/driver.h"
#include "win32/system.h"

// The unit that Units' choice list offers as its default: inches (1) for a
// user whose default language is U.S. English (1033), centimetres (2) for
// any other.
int32_t SDK_DRIVERC::UnitsC::LanguageDefault() { return GetUserDefaultLangID() == 1033 ? 1 : 2; }
