// Control numbers of the library's templates: the common dialog's classic
// ones and those of its own controls.
#pragma once

namespace filedialogs::ctl {

// The common dialog's.
inline constexpr int kHelp = 1038;
inline constexpr int kFolderLabel = 1088;
inline constexpr int kTypeLabel = 1089;
inline constexpr int kFileNameLabel = 1090;
inline constexpr int kFileList = 1120;
inline constexpr int kType = 1136;
inline constexpr int kFileName = 1152;

// The open dialogs': "Selected Files" with its buttons, and our OK (also
// that of the save dialogs).
inline constexpr int kSelected = 1176;
inline constexpr int kRemove = 1177;
inline constexpr int kSelectAll = 1178;
inline constexpr int kSelect = 1179;
inline constexpr int kOurOk = 1180;

// "Scan and Save".
inline constexpr int kRoot = 1181;
inline constexpr int kRootType = 1182;
inline constexpr int kMaxPages = 1183;
inline constexpr int kTwoSided = 1184;
inline constexpr int kMaxPagesLabel = 1185;

// The save-document dialogs.
inline constexpr int kMultiPage = 1200;
inline constexpr int kStartPage = 1202;
inline constexpr int kStartBatch = 1203;
inline constexpr int kSchema = 1204;
inline constexpr int kEditSchema = 1205;
inline constexpr int kAllPages = 1206;
inline constexpr int kCurrentPage = 1207;
inline constexpr int kSelectedPages = 1208;
inline constexpr int kPageRange = 1209;
inline constexpr int kFrom = 1210;
inline constexpr int kTo = 1211;
inline constexpr int kUseSchema = 1212;
inline constexpr int kCompression = 1213;
inline constexpr int kColour = 1214;
inline constexpr int kWarn = 1215;
inline constexpr int kCurrentOrientation = 1216;
inline constexpr int kOrientationLabel = 1217;
inline constexpr int kOrientation = 1218;
inline constexpr int kSelectedArea = 1219;
inline constexpr int kSeparator = 1220;

}  // namespace filedialogs::ctl
