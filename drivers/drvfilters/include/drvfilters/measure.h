// Measurements of the filter parameters (the line lengths and gaps, the
// noise sizes and separation): a number and a unit, as the filter dialogs
// accept them and the filter list file keeps them. The number is whole
// ("12"), decimal ("0.5") or a fraction ("1/2"); white space may stand
// anywhere before the unit; the unit, compared without regard to case, is
// "in", "inch" or the inch sign '"', "cm", "mm", "pt" (1/72 inch) or "pi"
// (a pica, 1/6 inch).
#pragma once

#include <cstdint>
#include <string>

// Why a text is not a measurement: the numbers of the module's messages.
enum MeasureErrorE : int32_t {
  kMeasureOk = 0,
  kMeasureEmpty = 5000,     // "Empty string is not a valid measurement"
  kMeasureNoNumber = 5001,  // "Measurement must begin with a number"
  kMeasureBadUnits = 5002,  // "Measurement has unrecognized units"
  kMeasureNoUnits = 5003,   // "You must specify the units"
};

enum MeasureUnitE : int32_t { kUnitInch, kUnitCentimetre, kUnitMillimetre, kUnitPoint, kUnitPica };

// A measurement read: its number as a fraction num/den (den 0 for a
// fraction written over 0) and its unit; exact while no part has more than
// nine digits (exact false otherwise).
struct MeasureC {
  int64_t num = 0;
  int64_t den = 1;
  MeasureUnitE unit = kUnitInch;
  bool exact = true;
};

// kMeasureOk with the measurement, or the reason the text is not one.
int32_t ParseMeasure(const char* text, MeasureC* out = nullptr);

// Whether a filter parameter is one of the seven measurements.
bool IsMeasureParameter(const std::string& name);

// A measurement in another unit than inches as inches: "n/din" of the
// reduced fraction, "nin" for a whole number. False (nothing written) for a
// text that is no measurement, one in inches, or one that cannot be
// converted exactly (a fraction over 0, parts of more than nine digits).
bool MeasureInInches(const char* text, std::string& inches);
