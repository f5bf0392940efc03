/*
 * Fetches the bound operations through the shared binder and hands them to the localisation
 * lookup.
 */
#include "runtime.h"

#include "applib/rtops.h"
#include "win32/module.h"

namespace filenamer {

const Runtime* runtime() { return applib::bindRuntime<Runtime>(); }

std::string localised(const char* text) { return applib::localised(runtime(), text); }

}  // namespace filenamer
