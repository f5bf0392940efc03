# The tests that take longest under the sanitizers, with their seconds in a
# run on eight busy cores (scripts/buildtime lists the slowest). ctest starts the
# costliest first, so that a run does not wait for a long test started last;
# ctest's own record of earlier runs orders the rest. A name that no longer
# exists is passed over.
foreach(entry
    "FaxDecoders.Group3TwoDimensionalStrips 22"
    "FaxDecoders.Group3OneDimensionalStrips 21"
    "Presets.UniqueNames 10"
    "TemplatesTest.EachTemplateIsCreatedAndPainted 10"
    "FaxDecoders.ModifiedHuffmanStrips 8"
    "FaxDecoders.Group4StripsInBitOrder2 8"
    "FaxDecoders.Group4StripsDecodeToLibtiffsRaster 8"
    "CounterTags.SetRefusesWhileTheBatchRunsOn 8"
    "PaintTest.GlowsOfTheActiveAndTheOtherGrabbers 7"
    "keydict_table_tool 7"
    "ImageTest.BmpFilesAgreeWithImageMagick 6"
    "Inflate.ZlibStreamsOfEveryLevelAndBlockKind 6"
    "SimulatedSessionTest.TheSimulateSwitches 5"
    "Gdi.SizesTooLargeOrNegativeAreRefusedNotAllocated 5"
    "SessionTest.FailedQueriesGiveFixedRangesAndClearTheirBits 4"
    "rescomp_tests 4"
    "AcrossProcesses.EventsSignalBothWays 4"
    "CounterTags.SetWaitsForTheScanBatchToEnd 4"
    "StartupTest.MoreThanThreeColourDropoutChoicesSetTheirBit 4"
    "Presets.TheListHoldsDefaultAndAtMost254Presets 4"
    "PaintTest.GrayImagesAndBitonalImages 4"
    "ScannerTest.FaultsAppearWhereTheyWereAsked 4")
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
