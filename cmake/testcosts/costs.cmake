# The tests that take longest under the sanitizers, with their seconds in a
# run on eight busy cores (scripts/buildtime lists the slowest). ctest starts the
# costliest first, so that a run does not wait for a long test started last;
# ctest's own record of earlier runs orders the rest. A name that no longer
# exists is passed over.
foreach(entry
    "RenderGolden.EveryCaseRendersTheBytesItAlwaysHas 33"
    "ImageTest.BmpFilesAgreeWithImageMagick 29"
    "FilterRoadTest.DriverExtensionPagesArriveAsTheirTiffFiles 29"
    "Gdi.SizesTooLargeOrNegativeAreRefusedNotAllocated 24"
    "BmpLibrary.BitmapsOfImageMagickAndNetpbmGiveTheirTagsAndImageMagicksPixels 22"
    "keydict_table_tool 22"
    "Inflate.ZlibStreamsOfEveryLevelAndBlockKind 20"
    "PageOutputTest.FaultsEndTheBatch 20"
    "FaxDecoders.Group3OneDimensionalStrips 20"
    "ScannerTest.FaultsAppearWhereTheyWereAsked 19"
    "Readers.WindowsOfPagesClaimingMoreThanTheirDataAreRefused 19"
    "FaxDecoders.Group3TwoDimensionalStrips 18"
    "Presets.UniqueNames 18"
    "SessionTest.FailedQueriesGiveFixedRangesAndClearTheirBits 15"
    "PaintTest.GlowsOfTheActiveAndTheOtherGrabbers 15"
    "GifLibrary.ImageMagickFilesOpenWithTheirImagesTagsAndData 14"
    "TemplatesTest.EachTemplateIsCreatedAndPainted 14"
    "SimulatedSessionTest.TheSimulateSwitches 14"
    "CounterTags.SetRefusesWhileTheBatchRunsOn 10"
    "rescomp_tests 8"
    "FaxDecoders.ModifiedHuffmanStrips 6"
    "FaxDecoders.Group4StripsInBitOrder2 5"
    "FaxDecoders.Group4StripsDecodeToLibtiffsRaster 5")
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
