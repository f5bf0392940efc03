// Localisation of dialog windows: their texts and their fonts, through the
// driver's localisation (the caller holds an SDKLocaleScopeC of the driver).
//
// A font is named by its font text "<face>/<points>" ("MS Sans Serif/8");
// a translation of that text names the font the localised dialog uses, and
// the window and its controls are rescaled by the ratio of the two fonts'
// average character widths and heights.
#pragma once

#include <cstdint>

#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

// Replaces the window's text by its translation when that differs; a text
// longer than 1023 characters is left alone.
void SDKLocalizeWindowText(HWND window);
// SDKLocalizeWindowText for each direct child.
void SDKLocalizeChildren(HWND window);
// The window's font, then the texts of the window and of its direct children.
void SDKLocalizeWindowTree(HWND window);
// The sheet's text and those of its direct children; the children of a
// dialog panel (control ids 11 to 42) are localised instead of the panel.
void SDKLocalizeSheetTexts(HWND sheet);
// When the font text of the window's font has a translation, that font
// is created and applied with SDKApplyFontScaled.
void SDKLocalizeFont(HWND window);
// The translated font of the page applied to every dialog panel of the
// sheet: for each of the ids 11, 21, 31 and 41 the window of that id and
// those of the following ids while they exist.
void SDKLocalizePanelFonts(HWND sheet, HWND page);

// The font of a font text, none without '/'. Fonts are kept for the
// process, one per font text, so that windows may keep using them.
HFONT SDKCreateFontFromSpec(const char* spec);
// The font text of a font ("%s/%d": face and points); false when the
// font cannot be read. size is at least 42.
bool SDKGetFontSpec(HFONT font, char* spec, int32_t size);
// Points to a font height of the screen (values below 1 unchanged) and back
// (values of 0 and more unchanged).
int32_t SDKPointsToHeight(int32_t points);
int32_t SDKHeightToPoints(int32_t height);
// An optional '-', then at most length digits (1000 when length is 0) up to
// the first other character. The value stays within the 32-bit limits
// however many digits there are.
int32_t ParseDecimalText(const char* text, int32_t length);
// The average character width and the height of a font (the device
// context's own font when font is none).
void SDKMeasureFont(HDC dc, HFONT font, int32_t* averageWidth, int32_t* height);
// Gives the window and its children the new font, sized in proportion to it.
void SDKApplyFontScaled(HWND window, HFONT font);

// The kit's version text.
const char* SDKGetVersionString();
