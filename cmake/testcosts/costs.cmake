# The tests that take longest under the sanitizers, with their seconds on an
# idle machine (scripts/buildtime lists the slowest). ctest starts the
# costliest first, so that a run does not wait for a long test started last;
# ctest's own record of earlier runs orders the rest. A name that no longer
# exists is passed over.
foreach(entry
    "FaxDecoders.Group3TwoDimensionalStrips 19"
    "FaxDecoders.Group3OneDimensionalStrips 18"
    "FaxDecoders.Group4StripsInBitOrder2 7"
    "FaxDecoders.ModifiedHuffmanStrips 7"
    "FaxDecoders.Group4StripsDecodeToLibtiffsRaster 7"
    "keydict_table_tool 6"
    "ImageTest.BmpFilesAgreeWithImageMagick 5"
    "Inflate.ZlibStreamsOfEveryLevelAndBlockKind 5"
    "Gdi.SizesTooLargeOrNegativeAreRefusedNotAllocated 4"
    "ScannerTest.FaultsAppearWhereTheyWereAsked 3"
    "Deflate.OurStreamsInflateWithZlib 3"
    "BatchTest.TenDuplexSheetsInEveryForm 2"
    "Deflate.EveryPieceSizeGivesTheSameStream 2"
    "FaxEncoders.LibtiffDecodesWhatTheyWrite 2")
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
