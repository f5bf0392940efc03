# Unity builds of the test programs: the test files of each group below are
# compiled as one translation unit (CMake's UNITY_BUILD in GROUP mode), so
# that the test framework's headers and the shared headers of the code under
# test are parsed and instantiated once per group instead of once per file.
# That about halves the compile time of the test files that join.
#
# Only the files named here join a group; any other file, a new one too, is
# compiled on its own, so a new file's file-local helper cannot clash with
# another file's. A file may join a group when the group compiles cleanly
# with it: no two files of a group define the same name at file scope (in an
# anonymous namespace or static), and none leaves a macro or a
# using-directive that changes the next. When an edit makes a group fail to
# compile (the error names a unity_*.cxx file), take the file out of its
# group here or rename its helper; scripts/unitygroups TARGET tries a
# target's files and prints the groups they can form. A group holds at most
# eight files, so that a build on many cores still has translation units to
# share out.
#
# VYX_UNITY is on in the sanitizer build (scripts/test) only: the release
# build (scripts/demo) compiles every file on its own, which keeps each file
# checked for including what it uses.
#
# Each entry: a test program's target, then its files (paths from the top
# folder).
set(VYX_UNITY_GROUPS
  "drvcore_device_tests drivers/drvcore/tests/devicestatus_test.cpp
    drivers/drvcore/tests/logs_test.cpp drivers/drvcore/tests/session_test.cpp
    drivers/drvcore/tests/startup_test.cpp drivers/drvcore/tests/profiles_test.cpp
    drivers/drvcore/tests/presetsync_test.cpp"
  "drvcore_reply_tests drivers/drvcore/tests/capabilities_test.cpp
    drivers/drvcore/tests/replies_test.cpp"
  "drvcore_tests drivers/drvcore/tests/catalogue_data_test.cpp
    drivers/drvcore/tests/catalogue_tags_test.cpp drivers/drvcore/tests/stdtags_test.cpp
    drivers/drvcore/tests/choices_test.cpp drivers/drvcore/tests/fixture_test.cpp"
  "drvcore_tests drivers/drvcore/tests/locale_test.cpp drivers/drvcore/tests/tagvalues_test.cpp
    drivers/drvcore/tests/utilkitlib_test.cpp drivers/drvcore/tests/settings_test.cpp"
  "filter_tests imaging/filters/tests/bitfilters_test.cpp imaging/filters/tests/runlist_test.cpp
    imaging/filters/tests/runlist_chain_test.cpp"
  "fmttiff_tests imaging/formats/fmttiff/tests/read_test.cpp
    imaging/formats/fmttiff/tests/write_test.cpp imaging/formats/fmttiff/tests/libtiff_test.cpp"
  "msxml_tests platform/msxml/tests/com_test.cpp platform/msxml/tests/dom_test.cpp
    platform/msxml/tests/reader_test.cpp platform/msxml/tests/writer_test.cpp"
  "qorb_pagemem_tests platform/qorb/tests/pagemem_test.cpp
    platform/qorb/tests/pagemem_render_test.cpp platform/qorb/tests/pagemem_reader_test.cpp
    platform/qorb/tests/pagemem_draw_test.cpp"
  "qorb_runtime_tests platform/qorb/tests/runtime_test.cpp platform/qorb/tests/services_test.cpp
    platform/qorb/tests/locale_test.cpp"
  "qorb_store_tests platform/qorb/tests/store_test.cpp platform/qorb/tests/store_address_test.cpp"
  "scannerlib_tests platform/scannerlib/tests/batch_test.cpp
    platform/scannerlib/tests/extras_test.cpp platform/scannerlib/tests/faults_test.cpp
    platform/scannerlib/tests/lifecycle_test.cpp platform/scannerlib/tests/task_test.cpp"
  "sdkcontrols_tests sdklib/tests/controls_test.cpp sdklib/tests/controls_dialog_test.cpp
    sdklib/tests/dialogs_test.cpp sdklib/tests/sheets_test.cpp sdklib/tests/driverdialogs_test.cpp
    sdklib/tests/profiles_test.cpp sdklib/tests/pushctrls_test.cpp sdklib/tests/linkctrls_test.cpp"
  "sdkcontrols_tests sdklib/tests/listctrls_test.cpp sdklib/tests/localize_test.cpp
    sdklib/tests/tooltips_test.cpp sdklib/tests/pushdlg_test.cpp sdklib/tests/scrollbars_test.cpp
    sdklib/tests/edit_test.cpp sdklib/tests/slider_test.cpp"
  "sdklib_tests sdklib/tests/dispatch_test.cpp sdklib/tests/settings_test.cpp
    sdklib/tests/tagfile_test.cpp sdklib/tests/presets_test.cpp sdklib/tests/debug_test.cpp
    sdklib/tests/pathexpander_test.cpp sdklib/tests/device_test.cpp"
  "sdklib_tests sdklib/tests/choice_test.cpp sdklib/tests/stdchoice_test.cpp
    sdklib/tests/tag_test.cpp sdklib/tests/tagmsg_test.cpp sdklib/tests/queue_test.cpp
    sdklib/tests/startup_test.cpp sdklib/tests/startdrv_test.cpp"
  "sdklib_tests sdklib/tests/capabilities_test.cpp sdklib/tests/geometry_test.cpp
    sdklib/tests/formattags_test.cpp sdklib/tests/countertags_test.cpp
    sdklib/tests/transports_test.cpp"
  "sdkscan_tests sdklib/tests/scanthread_test.cpp sdklib/tests/scanpages_test.cpp
    sdklib/tests/preview_test.cpp"
  "sdkxml_tests drivers/Common/sdkxml/tests/cch_test.cpp
    drivers/Common/sdkxml/tests/configsettings_test.cpp
    drivers/Common/sdkxml/tests/dictionary_test.cpp
    drivers/Common/sdkxml/tests/domdocument_test.cpp
    drivers/Common/sdkxml/tests/mappedimage_test.cpp drivers/Common/sdkxml/tests/memstream_test.cpp"
  "sdkxml_tests drivers/Common/sdkxml/tests/wmqdriver_test.cpp
    drivers/Common/sdkxml/tests/wmqhandlers_test.cpp drivers/Common/sdkxml/tests/xmldevice_test.cpp
    drivers/Common/sdkxml/tests/xmlwriter_test.cpp drivers/Common/sdkxml/tests/cch_other.cpp"
  "utilkit_tests utilkit/tests/frame_test.cpp utilkit/tests/parser_test.cpp
    utilkit/tests/writer_test.cpp utilkit/tests/xpath_test.cpp utilkit/tests/preset_test.cpp
    utilkit/tests/log_test.cpp utilkit/tests/tag_test.cpp utilkit/tests/token_test.cpp"
  "win32_tests platform/win32/tests/debug_test.cpp platform/win32/tests/file_test.cpp
    platform/win32/tests/folders_test.cpp platform/win32/tests/format_test.cpp
    platform/win32/tests/handle_test.cpp platform/win32/tests/mapping_test.cpp
    platform/win32/tests/memory_test.cpp"
  "win32_tests platform/win32/tests/module_test.cpp platform/win32/tests/msgbox_test.cpp
    platform/win32/tests/path_test.cpp platform/win32/tests/profile_test.cpp
    platform/win32/tests/registry_test.cpp platform/win32/tests/resource_test.cpp
    platform/win32/tests/sync_test.cpp"
  "win32_tests platform/win32/tests/system_test.cpp platform/win32/tests/text_test.cpp
    platform/win32/tests/thread_test.cpp platform/win32/tests/time_test.cpp
    platform/win32/tests/utf_test.cpp"
  "win32ui_commdlg_tests platform/win32/ui/tests/commdlg/filedlg_test.cpp
    platform/win32/ui/tests/commdlg/colordlg_test.cpp
    platform/win32/ui/tests/commdlg/shell_test.cpp"
  "win32ui_tests platform/win32/ui/tests/clipboard_test.cpp platform/win32/ui/tests/comctl_test.cpp
    platform/win32/ui/tests/controls_test.cpp platform/win32/ui/tests/datetime_test.cpp
    platform/win32/ui/tests/dialog_test.cpp platform/win32/ui/tests/gdi_test.cpp
    platform/win32/ui/tests/image_test.cpp platform/win32/ui/tests/listview_test.cpp"
  "win32ui_tests platform/win32/ui/tests/message_test.cpp
    platform/win32/ui/tests/msgbox_ui_test.cpp platform/win32/ui/tests/propsheet_test.cpp
    platform/win32/ui/tests/recorder.cpp platform/win32/ui/tests/tabtip_test.cpp
    platform/win32/ui/tests/template_test.cpp platform/win32/ui/tests/window_test.cpp")

# The files of a group are included into a unity source, so g++ reports each
# type of theirs that uses an anonymous-namespace type (-Wsubobject-linkage)
# as if it were declared in a header; for them that warning means nothing.
function(vyx_unity_groups)
  set(n 0)
  foreach(entry IN LISTS VYX_UNITY_GROUPS)
    string(REGEX REPLACE "[ \n]+" ";" entry "${entry}")
    list(POP_FRONT entry target)
    if(NOT TARGET ${target})
      continue()
    endif()
    math(EXPR n "${n} + 1")
    list(TRANSFORM entry PREPEND ${PROJECT_SOURCE_DIR}/)
    set_source_files_properties(${entry} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP vyx${n})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()
