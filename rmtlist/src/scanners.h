// The client end's side of the lister: the built-in driver table and the
// scanners of this computer as the registry lists them.
#pragma once

#include <cstddef>

#include "rmtlist/rmtlist.h"

struct RmtDriverRow {
  const char* hardwareId;
  const char* driverFile;
};

// The built-in driver table (drivertable.def), in its order.
extern const RmtDriverRow g_RmtDriverTable[];
extern const size_t g_RmtDriverTableSize;

// The driver file of a hardware id (compared without regard to case, the
// first row that matches); null when the table has none.
const char* RmtLookUpDriver(const char* hardwareId);

// The scanners of this computer, from HKEY_LOCAL_MACHINE: the devices of the
// "usbscan" service found through the still-image device class, then those
// of the "scsiscan" service found through their instance keys, each put at
// the head of the list (so the SCSI devices come first, each service's in
// rising order). A node that cannot be allocated ends the enumeration with
// what was found.
TNameNode* RmtEnumerateScanners();

// The hardware ids the instance paths give: of a USB device instance the
// text between the first backslash and the last one; of a SCSI instance the
// text from the 'V' of "&Ven" up to "&Rev" (or the end), of an SBP2
// instance the text after the first backslash up to "&LUN" (or the end).
// Empty when there is none.
const char* RmtUsbHardwareId(const char* instancePath, char* out, size_t size);
const char* RmtScsiHardwareId(const char* instancePath, char* out, size_t size);

void RmtFreeNodes(TNameNode* list);
