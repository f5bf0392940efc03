// The scanner command structures of the batch set-up: the table of
// structures, their fresh values, and how the XML device sends them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drvcore/commands.h"
#include "recorder.h"
#include "sdkxml/xmlwriter.h"

namespace {

// The structures as the batch set-up and the page output know them: class,
// command name, number of fields.
struct Expected {
  const char* structure;
  const char* command;
  int fields;
};
// The order matters: TheTableOfStructures compares this table with kDrvcoreCommands index by
// index, so a new structure needs its row at the same place in both. Command names repeat, as
// several structures can share one command, and only the structure name tells the rows apart. The
// last number counts the fields before the CMD_END entry. The two sorter rule structures appear
// with slot 1 in their command names, which is how the table's make function builds them.
const Expected kStructures[] = {
    {"CmdEnum4", "cmd_enum", 4},
    {"CmdEnum5", "cmd_enum", 5},
    {"CmdEnum10", "cmd_enum", 10},
    {"CmdListWindowEnabledList", "list_windowenbledlist", 4},
    {"CmdRegion", "region", 5},
    {"CmdScanBegin", "scanbegin", 1},
    {"CmdSetSheetHeight", "set", 1},
    {"CmdSetEnum", "set", 3},
    {"CmdSetBarcodeType", "set", 3},
    {"CmdSetValue", "set", 3},
    {"CmdSetConfigPowerOff", "set_config", 2},
    {"CmdSetRegion", "set_region", 3},
    {"CmdSetSensors", "set_sensors", 6},
    {"CmdSetWindowEnabledList", "set_windowenbledlist", 2},
    {"CmdSetBarcode", "setbarcode", 5},
    {"CmdSetBarcodeOff", "setbarcode", 1},
    {"CmdSetConfig", "setconfig", 36},
    {"CmdSetConfigSleeve", "setconfig", 1},
    {"CmdSetConfigMultiDocLocate", "setconfig", 2},
    {"CmdSetConfigSplit", "setconfig", 5},
    {"CmdSetConfigMultifeed", "setconfig_multifeed", 14},
    {"CmdWindowData", "windowdata", 70},
    {"CmdEcdoData", "ecdodata", 2},
    {"CmdGetOutput", "getoutput", 0},
    {"CmdAutoColorLearn", "autocolorlearn", 0},
    {"CmdImageEnd", "imageend", 1},
    {"CmdSetImageFileName", "cmd_setimagefilename", 2},
    {"CmdReadImageData", "cmd_readimagedata", 2},
    {"CommonFilterData", "CommonFilterData", 13},
    {"CFilterCompressData", "CFilterCompressData", 5},
    {"ImageAddressCmd", "set_imageaddress", 29},
    {"IndexingCmd", "set_imageaddress", 9},
    {"IndexingOffCmd", "set_imageaddress", 1},
    {"PatchHeadsCmd", "set_patchheads", 4},
    {"ValueGetCmd", "get", 1},
    {"ValueSetCmd", "set", 2},
    {"ImprinterCmd", "set_imprinter", 28},
    {"ImprinterShortCmd", "set_imprinter", 4},
    {"StampConfigCmd", "set_stampconfig", 30},
    {"SnapSizeEnumCmd", "enum_", 27},
    {"SnapToSizeSetCmd", "set_snaptosize", 3},
    {"SnapToSizeEnabledSetCmd", "set_snaptosizeenabled", 2},
    {"SnapToSizeSetManyCmd", "setmany", 2},
    {"SortMultifeedEnableCmd", "sortmultifeedconfig", 1},
    {"SortMultifeedDestinationCmd", "sortmultifeedconfig", 1},
    {"SortMgrSettingChangedCmd", "sortmgrsettingchanged", 1},
    {"SortMgrSendSettingCmd", "sortmgrsend", 1},
    {"SortPatchRuleCmd", "sorter1_sortpatchrule", 6},
    {"SortSizeRuleCmd", "sorter1_sortsizerule", 4},
    {"SortPatchConfigCmd", "sortpatchconfig", 9},
    {"SortSizeConfigCmd", "sortsizeconfig", 3},
    {"SortMgrSetPatchCmd", "sortmgrset", 1},
    {"SortMgrSetSizeCmd", "sortmgrset", 1},
    {"SortMgrGetCmd", "sortmgrget", 4},
    {"SortMgrSendQueryCmd", "sortmgrsend", 1},
};

// Names in the order in which CmdWindowData lists its fields; moving a field fails the test just
// as renaming it does.
const char* const kWindowDataFields[] = {
    "e_windowtag", "b_sidesdifferent", "b_windowenabled", "e_mediatype", "e_imageformat", "e_imageresolutionx",
    "e_imagepreset", "c_region", "e_compressionmode", "e_compressionjpegquality", "e_imagecroppingmode",
    "b_imagedeskew", "b_addborder", "e_imagerotateorthogonal", "c_imagerotateorthogonalcharset",
    "e_binarizationmode", "binarizationthreshold", "i_contrast", "e_filternoise", "e_filterimage", "b_invertcolor",
    "e_colorbrightnessmode", "i_colorbrightness", "i_colorcontrast", "e_colorbalancemode", "i_colorbalancered",
    "i_colorbalancegreen", "i_colorbalanceblue", "i_colorbalanceautomaticaggressiveness", "i_colorsharpen",
    "e_background", "e_backgroundadjustmode", "e_backgroundadjustapplyto", "i_backgroundadjustaggressiveness",
    "e_foregroundboldnessmode", "i_foregroundboldnessaggressiveness", "e_documenttype", "e_edgefill",
    "b_edgefillallsides", "edgefillleft", "edgefillright", "edgefilltop", "edgefillbottom", "e_blankimagemode",
    "blankimagesize", "blankimagecontent", "ecdoenum", "b_ecdoincludenondropped", "i_ecdoaggressiveness",
    "b_streakremoval", "i_streakremovalaggressiveness", "thinthickenamount", "b_textenhancement", "e_imagemerge",
    "e_autocolorcontent", "autocoloramount", "autocolorthreshold", "ilvanebrightness", "ilvanecontrast",
    "ilvanehighlight", "ilvanemidtone", "f_ilvaneremoveredeye", "f_ilvanerestorecolor", "ilvanesaturatecolors",
    "ilvaneshadow", "ilvanesharpenimage", "ilvanemorbek", "b_holefillenabled", "b_barcodeenable",
    "b_barcodeenhancement"};

// Walks the field table up to its CMD_END entry, which is not included. The pointers are those
// GetFields hands out, and their place members are read later, so the command has to stay alive
// while the result is in use.
std::vector<const CMDField*> Fields(const CMD& command) {
  std::vector<const CMDField*> out;
  for (const CMDField* f = command.GetFields(); f->type != CMD_END; ++f) out.push_back(f);
  return out;
}

TEST(Commands, TheTableOfStructures) {
  // Fatal, because the loop below uses one index for both tables and would run past the shorter
  // one if the counts differed.
  ASSERT_EQ(kDrvcoreCommandsCount, sizeof kStructures / sizeof kStructures[0]);
  for (size_t i = 0; i < kDrvcoreCommandsCount; ++i) {
    SCOPED_TRACE(kStructures[i].structure);
    EXPECT_STREQ(kDrvcoreCommands[i].structure, kStructures[i].structure);
    EXPECT_STREQ(kDrvcoreCommands[i].command, kStructures[i].command);
    // The object is released by the destroy function of the same row that made it, also when an
    // assertion leaves the test early.
    std::unique_ptr<CMD, void (*)(CMD*)> command(kDrvcoreCommands[i].make(), kDrvcoreCommands[i].destroy);
    // The command name is held twice, in the table row and in the object made from it, and both
    // have to agree with the expected one.
    EXPECT_STREQ(command->GetName(), kStructures[i].command);
    EXPECT_EQ(static_cast<int>(Fields(*command).size()), kStructures[i].fields);
  }
  CmdWindowData window;
  const auto fields = Fields(window);
  // Stops before the loop, which indexes kWindowDataFields by the structure's own field count.
  ASSERT_EQ(fields.size(), 70u);
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_STREQ(fields[i]->name, kWindowDataFields[i]) << i;
}

// Expected values come in three steps: NotSetValue as the rule, 0 for the two trace records, and
// then the list below, whose keys join structure and field, as in "CmdRegion.imagewidth". A new
// field that starts with anything else needs an entry there. The numbers of the e_ fields are
// dictionary keys: SendCommands shows 699 going out as "low", 448 as "true" and 850 as
// "barcodetype".
TEST(Commands, FreshStructuresHoldTheirInitialValues) {
  // Every field not set, but the initial values the structures give.
  const std::vector<std::pair<std::string, uint32_t>> initial = {
      {"CmdRegion.imageoffsetx", 2200},        {"CmdRegion.imageoffsety", 0},
      {"CmdRegion.imagewidth", 10200},         {"CmdRegion.imageheight", 13200},
      {"CmdRegion.imageskewangle", 0},         {"CmdScanBegin.b_useendofsheet", 0},
      {"CmdSetSheetHeight.sheetheight", 0},    {"CmdSetEnum.e_id", 0},
      {"CmdSetEnum.e_valuecurrent", 0},        {"CmdSetEnum.c_enum", 0},
      {"CmdSetBarcodeType.e_id", 850},         {"CmdSetBarcodeType.e_valuecurrent", 0},
      {"CmdSetBarcodeType.c_enum", 0},         {"CmdSetConfigPowerOff.b_powerofftimeoutenabled", 0},
      {"CmdSetSensors.e_multifeedusmxsensitivity", 699},
      {"CmdSetSensors.e_multifeedusmxsensorleft", 448},
      {"CmdSetSensors.e_multifeedusmxsensorleftcenter", 448},
      {"CmdSetSensors.e_multifeedusmxsensorcenter", 448},
      {"CmdSetSensors.e_multifeedusmxsensorrightcenter", 448},
      {"CmdSetSensors.e_multifeedusmxsensorright", 448},
      {"CmdSetBarcodeOff.b_barcodeenable", 0},
      {"CmdSetImageFileName.e_opcode", 7},     {"CmdReadImageData.e_opcode", 2},
      {"IndexingCmd.e_patchhead1", 448},       {"IndexingCmd.e_patchhead2", 448},
      {"IndexingCmd.e_patchhead3", 448},       {"IndexingCmd.e_patchhead4", 448},
      {"PatchHeadsCmd.e_patchhead1", 448},     {"PatchHeadsCmd.e_patchhead2", 448},
      {"PatchHeadsCmd.e_patchhead3", 448},     {"PatchHeadsCmd.e_patchhead4", 448},
      {"ValueGetCmd.e_id", 0},                 {"ValueSetCmd.e_id", 842},
      {"ValueSetCmd.e_valuecurrent", 0},
      {"SnapToSizeSetCmd.e_id", 1140},         {"SnapToSizeSetCmd.c_enum", 0},
      {"SortMgrSettingChangedCmd.c_sortmultifeedconfig", 0},
      {"SortMgrSendSettingCmd.c_sortmgrsettingchanged", 0},
      {"SortMgrSetPatchCmd.c_sortpatchconfig", 0},
      {"SortMgrSetSizeCmd.c_sortsizeconfig", 0},
      {"SortMgrGetCmd.e_sortbarcodeconfig", EmptyElementValue},
      {"SortMgrGetCmd.e_sortmultifeedconfig", EmptyElementValue},
      {"SortMgrGetCmd.e_sortpatchconfig", EmptyElementValue},
      {"SortMgrGetCmd.e_sortsizeconfig", EmptyElementValue},
      {"SortMgrSendQueryCmd.c_sortmgrget", 0},
  };
  for (size_t i = 0; i < kDrvcoreCommandsCount; ++i) {
    std::unique_ptr<CMD, void (*)(CMD*)> command(kDrvcoreCommands[i].make(), kDrvcoreCommands[i].destroy);
    for (const CMDField* f : Fields(*command)) {
      const std::string key = std::string(kDrvcoreCommands[i].structure) + "." + f->name;
      SCOPED_TRACE(key);
      if (f->type == CMD_ARRAY) {
        // Byte arrays have no single number to compare, so each byte is checked and the value and
        // size checks below are passed over.
        for (uint32_t b = 0; b < f->size; ++b) ASSERT_EQ(f->place[b], 0) << "byte arrays start zero-filled";
        continue;
      }
      // The page filters' trace records start at 0 throughout.
      const std::string structure = kDrvcoreCommands[i].structure;
      uint32_t expected = structure == "CommonFilterData" || structure == "CFilterCompressData" ? 0 : NotSetValue;
      // The list is searched last so that an entry in it overrides the general value. A field
      // without an entry keeps what the line above chose.
      for (const auto& [name, value] : initial)
        if (name == key) expected = value;
      EXPECT_EQ(CMDGetValue(*f), expected);
      // Outside the arrays a field's type fixes its width: one byte for CMD_BYTE, two for
      // CMD_WORD, four for the rest.
      EXPECT_EQ(f->size, f->type == CMD_BYTE ? 1u : f->type == CMD_WORD ? 2u : 4u);
    }
  }
  CmdSetConfigMultifeed multifeed;
  EXPECT_EQ(multifeed.Size_multifeedsound(), 255u);
  CmdWindowData window;
  EXPECT_EQ(window.Size_ecdoenum(), 128u);
  // Without padding, 32 words, 37 double words and the 128 bytes of ecdoenum make 64 + 148 + 128 =
  // 340 bytes, and 32 + 37 + 1 gives the 70 fields.
  EXPECT_EQ(window.GetSize(), 2u * 32 + 4u * 37 + 128u) << "the packed size of the 70 fields";
  // The trace records come to four bytes a field: 13 * 4 = 52 here and 5 * 4 = 20 below.
  EXPECT_EQ(CommonFilterData().GetSize(), 52u);
  EXPECT_EQ(CFilterCompressData().GetSize(), 20u);
  // The image-address command: 24 words of 32 bits and five 255-byte texts,
  // the texts third to seventh.
  ImageAddressCmd address;
  // That is 96 + 1275 = 1371 bytes, from 24 + 5 = 29 fields.
  EXPECT_EQ(address.GetSize(), 4u * 24 + 5u * 255);
  const char* const kAddressFields[] = {
      "e_iatemplate", "e_indexingformat", "iatemplatea", "iatemplated", "iatemplatec", "iatemplateb",
      "iastarting", "e_ialeveltofollow1", "e_ialeveltofollow2", "e_ialeveltofollow3", "e_iacheckdigit",
      "e_iapadding", "e_batchcountenabled", "i_batchcount", "e_batchlevel", "e_batchstartfunction",
      "e_batchendfunction", "e_patchenabled", "e_patchhead1", "e_patchhead2", "e_patchhead3", "e_patchhead4",
      "e_patchtogglemode", "e_patchtype1", "e_patchtype2", "e_patchtype3", "e_patchtype4", "e_patchtype6",
      "e_patchtransfer"};
  const auto addressFields = Fields(address);
  ASSERT_EQ(addressFields.size(), 29u);
  for (size_t i = 0; i < addressFields.size(); ++i) {
    EXPECT_STREQ(addressFields[i]->name, kAddressFields[i]) << i;
    // Indexes count from 0, so the third to seventh fields are 2 to 6.
    EXPECT_EQ(addressFields[i]->size, i >= 2 && i <= 6 ? 255u : 4u) << i;
  }
  EXPECT_EQ(IndexingOffCmd().GetSize(), 2u);
  // Four fields in 8 bytes, against nine in 36 for IndexingCmd: the same patch head names are
  // stored at different widths in the two commands, so neither layout can stand in for the other.
  EXPECT_EQ(PatchHeadsCmd().GetSize(), 8u);
  EXPECT_EQ(IndexingCmd().GetSize(), 36u);
  // The imprinter: 17 words, 2 double words, the date and time in 16 bytes,
  // six messages of 40 and the write sequence of 255.
  const char* const kImprinterFields[] = {
      "b_printerenabled", "e_printonimagefront", "e_printonimagerear", "printonimagepositionx",
      "printonimagepositiony", "e_printerdatedelimiter", "e_printerdateformat", "cdata_printerdate",
      "e_printertimeformat", "cdata_printertime", "e_printerfont", "i_printerfontresize", "e_printerfontformat",
      "e_printerimageaddresslevel", "printerindexdigits", "printerindex", "e_printerindexformat",
      "e_printerindexincrement", "e_printerindexreset", "printerindexresetvalue", "printerposition",
      "cdata_printerwritesequencemessage1", "cdata_printerwritesequencemessage2",
      "cdata_printerwritesequencemessage3", "cdata_printerwritesequencemessage4",
      "cdata_printerwritesequencemessage5", "cdata_printerwritesequencemessage6",
      "cdata_printerwritesequencestring"};
  ImprinterCmd imprinter;
  const auto imprinterFields = Fields(imprinter);
  ASSERT_EQ(imprinterFields.size(), 28u);
  for (size_t i = 0; i < imprinterFields.size(); ++i) {
    EXPECT_STREQ(imprinterFields[i]->name, kImprinterFields[i]) << i;
    // By index: 7 and 9 are the date and time, 21 to 26 the messages, 27 the write sequence, 14
    // and 15 the index digits and the index as double words. The 17 fields left over are words.
    const uint32_t size = i == 7 || i == 9 ? 16u : i >= 21 && i <= 26 ? 40u : i == 27 ? 255u : i == 14 || i == 15 ? 4u : 2u;
    EXPECT_EQ(imprinterFields[i]->size, size) << i;
  }
  // The sum is 34 + 8 + 32 + 240 + 255 = 569 bytes. It is checked besides the single sizes because
  // it would also show padding between the fields.
  EXPECT_EQ(imprinter.GetSize(), 2u * 17 + 4u * 2 + 16u * 2 + 40u * 6 + 255u);
  ImprinterShortCmd shortForm;
  const auto shortFields = Fields(shortForm);
  ASSERT_EQ(shortFields.size(), 4u);
  EXPECT_STREQ(shortFields[0]->name, "b_printerenabled");
  // The index comes second here, ahead of the two image flags, while the long form has it at index
  // 15. Code that goes by position cannot treat the short form as the start of the long one.
  EXPECT_STREQ(shortFields[1]->name, "printerindex");
  EXPECT_EQ(shortFields[1]->size, 4u);
  EXPECT_STREQ(shortFields[2]->name, "e_printonimagefront");
  EXPECT_STREQ(shortFields[3]->name, "e_printonimagerear");
  // The digital stamp: 16 words, 4 double words, the template of 41 bytes,
  // the date of 11 and the time of 6, six messages of 21 and the graphic's
  // path of 1024.
  const char* const kStampFields[] = {
      "e_stamptext", "stamptextsize", "x_w6_stamptextcolorhex", "cdata_stamptexttemplate", "cdata_stamptextdate",
      "e_stamptextdatedelimiter", "e_stamptextdateformat", "cdata_stamptexttime", "e_stamptexttimeformat",
      "stamptextindexdigits", "e_stamptextindexformat", "cdata_stamptextmessage1", "cdata_stamptextmessage2",
      "cdata_stamptextmessage3", "cdata_stamptextmessage4", "cdata_stamptextmessage5", "cdata_stamptextmessage6",
      "e_stampgraphic", "stampgraphicfilename", "e_stampgraphicalignment", "e_stampborder",
      "x_w6_stampbordercolorhex", "stampborderthickness", "stampopacity", "e_stampside", "e_stampfirstpageonly",
      "stamppositionx", "stamppositiony", "e_stamporientation", "i_stampcount"};
  StampConfigCmd stamp;
  const auto stampFields = Fields(stamp);
  ASSERT_EQ(stampFields.size(), 30u);
  for (size_t i = 0; i < stampFields.size(); ++i) {
    EXPECT_STREQ(stampFields[i]->name, kStampFields[i]) << i;
    // By index: 3 is the template, 4 the date, 7 the time, 11 to 16 the messages and 18 the
    // graphic's path. The double words are 2 and 21, the two colours, 20, the border, and 29, the
    // count.
    const uint32_t size = i == 3 ? 41u : i == 4 ? 11u : i == 7 ? 6u : i >= 11 && i <= 16 ? 21u : i == 18 ? 1024u
                          : i == 2 || i == 20 || i == 21 || i == 29 ? 4u : 2u;
    EXPECT_EQ(stampFields[i]->size, size) << i;
  }
  // The sum is 32 + 16 + 41 + 11 + 6 + 126 + 1024 = 1256 bytes.
  EXPECT_EQ(stamp.GetSize(), 2u * 16 + 4u * 4 + 41u + 11u + 6u + 21u * 6 + 1024u);
  // The snap-to-size enum: 27 words numbered 01 to 27.
  SnapSizeEnumCmd sizes;
  const auto enumFields = Fields(sizes);
  ASSERT_EQ(enumFields.size(), 27u);
  // The numbers are padded to two digits; the first and last names, with the count, pin the
  // sequence at both ends.
  EXPECT_STREQ(enumFields[0]->name, "n_e_value_01");
  EXPECT_STREQ(enumFields[26]->name, "n_e_value_27");
  EXPECT_EQ(SnapToSizeEnabledSetCmd::Size_id(), 20u);
}

// The sort manager's rule slots: one structure per slot, named by it, and
// the configurations' child fields taken by slot number.
TEST(Commands, SortRuleSlots) {
  for (int slot = 1; slot <= 8; ++slot) {
    SCOPED_TRACE(slot);
    // GetName gives a C string, but the other side is a std::string, so EXPECT_EQ compares the
    // text. Between two C strings it would compare addresses, which is why the checks below use
    // EXPECT_STREQ.
    EXPECT_EQ(SortPatchRuleCmd(slot).GetName(), "sorter" + std::to_string(slot) + "_sortpatchrule");
  }
  EXPECT_STREQ(SortSizeRuleCmd(1).GetName(), "sorter1_sortsizerule");
  EXPECT_STREQ(SortSizeRuleCmd(2).GetName(), "sorter2_sortsizerule");
  // A slot number past the second falls back to the name of slot 1 instead of making a name such
  // as sorter3.
  EXPECT_STREQ(SortSizeRuleCmd(3).GetName(), "sorter1_sortsizerule") << "no third slot";
  SortPatchConfigCmd config;
  const auto fields = Fields(config);
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_STREQ(fields[0]->name, "e_sortpatchenable");
  // Index 0 is the enable field, so the field of slot n sits at index n and the eight slots fill
  // indexes 1 to 8.
  for (int slot = 1; slot <= 8; ++slot)
    EXPECT_EQ(fields[slot]->name, "c_sorter" + std::to_string(slot) + "_sortpatchrule");
  SortPatchRuleCmd third(3);
  // The configuration keeps the pointer it is given, as the comparison by address below shows, so
  // a rule has to live as long as the configuration that refers to it.
  config.Set_c_sorter_sortpatchrule(3, &third);
  // Slots run from 1 to 8. Setting 9 or 0 is ignored and does not land in a neighbouring slot, and
  // reading either gives nullptr, the same answer as for an empty slot.
  config.Set_c_sorter_sortpatchrule(9, &third);
  config.Set_c_sorter_sortpatchrule(0, &third);
  for (int slot = 0; slot <= 9; ++slot)
    EXPECT_EQ(config.Get_c_sorter_sortpatchrule(slot), slot == 3 ? &third : nullptr) << slot;
  // An empty slot has to read as NotSetValue and not as 0: fields holding NotSetValue are left out
  // of the XML, whereas 0 counts as a value.
  EXPECT_EQ(CMDGetValue(*fields[1]), NotSetValue) << "an empty slot is not sent";
  SortSizeConfigCmd sizes;
  SortSizeRuleCmd second(2);
  // Setting the second slot alone shows that the slots are independent: the first stays empty.
  sizes.Set_c_sorter_sortsizerule(2, &second);
  EXPECT_EQ(sizes.Get_c_sorter_sortsizerule(1), nullptr);
  EXPECT_EQ(sizes.Get_c_sorter_sortsizerule(2), &second);
}

// Every test starts with a new recording device, so the numbers passed to Body count the sends of
// that test from 0.
class SendCommands : public ::testing::Test {
 protected:
  RecordingDevice device;
};

TEST_F(SendCommands, FreshStructuresAsTheScannerReadsThem) {
  CmdRegion region;
  device.Send(region, 0);
  // All five fields have initial values, so a fresh region is sent complete, in field order. Plain
  // numbers go out in decimal and the element is named after the command.
  EXPECT_EQ(device.Body(0),
            "<region>\n\t<imageoffsetx>2200</imageoffsetx>\n\t<imageoffsety>0</imageoffsety>\n"
            "\t<imagewidth>10200</imagewidth>\n\t<imageheight>13200</imageheight>\n"
            "\t<imageskewangle>0</imageskewangle>\n</region>\n");
  // Read after the send: sending leaves the value in the structure as it was.
  EXPECT_EQ(region.Get_imageheight(), 13200u);
  CmdSetBarcodeType type;
  device.Send(type, 0);
  // A search that may match only at position 0 is a prefix test, so just the opening of the
  // message is fixed here. The initial id 850 is written as its dictionary word, and the field's
  // e_ prefix is dropped from the element name.
  EXPECT_EQ(device.Body(1).rfind("<set>\n\t<id>barcodetype</id>\n", 0), 0u) << device.Body(1);
  CmdSetSensors sensors;
  device.Send(sensors, 0);
  // The command is named set_sensors, yet the element is plain "set": the part after the
  // underscore tells the structures apart inside the driver and does not reach the scanner. The
  // same holds for set_windowenbledlist below.
  EXPECT_EQ(device.Body(2),
            "<set>\n\t<multifeedusmxsensitivity>low</multifeedusmxsensitivity>\n"
            "\t<multifeedusmxsensorleft>true</multifeedusmxsensorleft>\n"
            "\t<multifeedusmxsensorleftcenter>true</multifeedusmxsensorleftcenter>\n"
            "\t<multifeedusmxsensorcenter>true</multifeedusmxsensorcenter>\n"
            "\t<multifeedusmxsensorrightcenter>true</multifeedusmxsensorrightcenter>\n"
            "\t<multifeedusmxsensorright>true</multifeedusmxsensorright>\n</set>\n");
  // A window enabled list names its windows as "value" elements of a list.
  CmdListWindowEnabledList list;
  // The keys 448 and 279 go out as "true" and "false". Only two of the four window fields are set,
  // and the other two, still at NotSetValue, produce no element.
  list.Set_n_e_value_window0(448);
  list.Set_n_e_value_window1(279);
  CmdSetWindowEnabledList enabled;
  enabled.Set_e_id(static_cast<uint32_t>(CDictionary::GetKey("windowenabledlist")));
  // The parent refers to the list through a pointer, and its fields are written nested inside the
  // parent's element, so the list has to be filled and alive when the parent is sent.
  enabled.Set_c_list(&list);
  device.Send(enabled, 0);
  EXPECT_EQ(device.Body(3),
            "<set>\n\t<id>windowenabledlist</id>\n\t<list>\n\t\t<value>true</value>\n\t\t<value>false</value>\n"
            "\t</list>\n</set>\n");
}

TEST_F(SendCommands, WindowDataAsOneSetManyOrOneSetPerField) {
  CmdWindowData window;
  // Five of the 70 fields are set; the expected messages below hold these five and nothing for the
  // others.
  window.Set_e_windowtag(static_cast<uint32_t>(CDictionary::GetKey("frontbitonal_00")));
  window.Set_e_imageformat(static_cast<uint32_t>(CDictionary::GetKey("bw")));
  window.Set_binarizationthreshold(90);
  // This is -10 as an unsigned 32-bit number, 4294967296 - 10. The i_ field is written as signed,
  // hence "-10" in the message.
  window.Set_i_contrast(0xFFFFFFF6u);
  // Zero is a real value, distinct from NotSetValue, so the field is sent, as "false".
  window.Set_b_invertcolor(0);
  device.SendSetMany(window);
  ASSERT_EQ(device.tasks.size(), 1u);
  EXPECT_EQ(device.Body(0),
            "<setmany>\n"
            "\t<set>\n\t\t<id>windowtag</id>\n\t\t<valuecurrent>frontbitonal_00</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>imageformat</id>\n\t\t<valuecurrent>bw</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>binarizationthreshold</id>\n\t\t<valuecurrent>90</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>contrast</id>\n\t\t<valuecurrent>-10</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>invertcolor</id>\n\t\t<valuecurrent>false</valuecurrent>\n\t</set>\n"
            "</setmany>\n")
      << "the empty ecdoenum leaves no set";

  // From here on the device sends one "set" task per field, and this stays so for the rest of the
  // test. The recorded tasks are cleared so that Body counts from 0 again.
  device.SetUseSetMany(false);
  device.tasks.clear();
  // Refuses just the image format, the second field to go; 0 answers every other task with
  // success.
  device.answer = [](const std::string& task) {
    return task.find("<id>imageformat</id>") != std::string::npos ? -4778 : 0;
  };
  device.SendSetMany(window);
  // The refused task is recorded too, so all five fields appear, and the last one, invertcolor, at
  // index 4 proves that sending went on after the refusal.
  ASSERT_EQ(device.tasks.size(), 5u) << "the refused field is skipped, the rest go";
  EXPECT_EQ(device.Body(0), "<set>\n\t<id>windowtag</id>\n\t<valuecurrent>frontbitonal_00</valuecurrent>\n</set>\n");
  EXPECT_EQ(device.Body(4), "<set>\n\t<id>invertcolor</id>\n\t<valuecurrent>false</valuecurrent>\n</set>\n");
  device.tasks.clear();
  // The error now falls on the third field, leaving two set fields behind it that would show up if
  // sending went on.
  device.answer = [](const std::string& task) {
    return task.find("<id>binarizationthreshold</id>") != std::string::npos ? -4426 : 0;
  };
  // The exception is a plain int32_t, not a class derived from std::exception, so a handler for
  // std::exception would miss it.
  EXPECT_THROW(device.SendSetMany(window), int32_t);
  // Window tag, image format and the failing threshold were sent; contrast and invertcolor were
  // not.
  EXPECT_EQ(device.tasks.size(), 3u) << "any other error stops the rest";
}

}  // namespace
