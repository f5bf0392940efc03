# Unity builds in the g++ sanitizer build (VYX_UNITY, on with VYX_SANITIZE): the
# C++ and C files of each target are compiled in batches of up to sixteen, each
# batch as one translation unit (CMake's UNITY_BUILD), so that the standard
# library's, the test framework's and the project's shared headers are parsed
# and their templates instantiated and instrumented once per batch instead of
# once per file. A file compiled in a batch costs about half what it costs
# alone.
#
# Every file joins, a new one too: no list names the files that join. A batch
# holds the target's files in the order the target lists them, so adding a
# file moves the others between batches. The rule that keeps that safe: all
# the files of a target that join must compile as one unit. So a file that
# joins defines no file-local name (in an anonymous namespace or static) that
# another file of its target defines too, and leaves no macro or
# using-directive behind that changes the files after it (#undef what it
# defines, or use constexpr). scripts/unitycheck [TARGET...] compiles each
# target's joining files as one unit and shows what clashes.
#
# Static libraries compile file by file unless they set VYX_UNITY_ARCHIVE: a
# program links only the objects of an archive it needs, and a batch's object
# would bring in the other files of its batch too, with the functions they
# call and their static initialisers. An archive whose files may all come
# along (sdklib, whose one outside hook, a driver's CreateDriverObject, is
# called from a file that stays alone) sets the property and joins.
#
# When a batch fails to compile (the error's include stack names a
# .../Unity/unity_<n>_cxx.cxx; cmake/unityhint then lists the batch's files),
# the file just added or changed clashes with another file of its target.
# Typically: "redefinition of '{anonymous}::Helper'", "call of overloaded
# 'Helper(...)' is ambiguous", or a macro from one file mangling a name in
# another. Mend it, in this order of preference:
#   1. rename the file-local name in one of the two files (the smaller
#      change: give it a name that says what it does in that file);
#   2. #undef a macro at the end of the file that defines it, or make it a
#      constexpr;
#   3. if renaming is not reasonable (the name is fixed from outside, or the
#      file needs a using-directive or macro at file scope), put the line
#          // vyx-unity: alone <why>
#      near its top: it then compiles on its own (the line is read when
#      CMake configures, so configure again after adding it). A generated file (which
#      cannot carry the line) goes by its path in VYX_UNITY_ALONE below.
# scripts/unitycheck <target> compiles the target's joining files as one
# unit and shows every clash; --blame lists the files that would have to
# compile alone. Files with their own compile options or definitions are
# compiled on their own anyway (CMake's rule).
#
# The release build of scripts/demo compiles in batches of sixteen too
# (VYX_UNITY_BATCH): batches of eight would parse the shared headers twice as
# often for little gain in parallel work (drvcore's two first release
# batches of eight cost 50 CPU-seconds, the same files in one batch 42). The
# rule above keeps any batch size safe; scripts/unitycheck checks it for
# every size at once. A release configured with VYX_UNITY off compiles every file on its
# own, which checks each file for including what it uses.

# Files compiled on their own: paths from the top folder, or from the build
# folder for generated files. Each clashes with a file before it in its
# target (scripts/unitycheck --blame finds them); renaming the clashing
# file-local names lets a file join again.
set(VYX_UNITY_ALONE
  platform/scannerlib/tests/osmem_test.cpp
  platform/scannerlib/tests/protocol_test.cpp
  # Generated from the model files: on its own it is an input of its object,
  # which a changed model file then rebuilds; a batch including it would see
  # it only through the compiler's dependency list.
  platform/scannerlib/builtin_models.cpp
)

# g++ reports a type of an included .cpp file that uses an anonymous-namespace
# type (-Wsubobject-linkage) as if it were declared in a header; in a unity
# source that warning means nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VYX_UNITY_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

function(vyx_unity_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vyx_unity_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called after every target is declared: marks the files that compile on their
# own and gives the targets in unity mode their options.
function(vyx_unity_finish)
  set(alone)
  foreach(f IN LISTS VYX_UNITY_ALONE)
    list(APPEND alone ${PROJECT_SOURCE_DIR}/${f} ${PROJECT_BINARY_DIR}/${f})
  endforeach()
  vyx_unity_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(archive ${target} VYX_UNITY_ARCHIVE)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT archive)
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      continue()
    endif()
    vyx_code_files(${target} paths)
    set(skip)
    foreach(path IN LISTS paths)
      if(path IN_LIST alone)
        list(APPEND skip ${path})
      elseif(EXISTS ${path})
        # Each file is read once, however many targets compile it.
        get_property(marked GLOBAL PROPERTY "vyx_unity_alone:${path}")
        if("${marked}" STREQUAL "")
          file(STRINGS ${path} marker REGEX "^// vyx-unity: alone" LIMIT_COUNT 1)
          if(marker)
            set(marked YES)
          else()
            set(marked NO)
          endif()
          set_property(GLOBAL PROPERTY "vyx_unity_alone:${path}" ${marked})
        endif()
        if(marked)
          list(APPEND skip ${path})
        endif()
      endif()
    endforeach()
    if(skip)
      set_source_files_properties(${skip} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(VYX_UNITY_OPTIONS)
      target_compile_options(${target} PRIVATE ${VYX_UNITY_OPTIONS})
    endif()
    # A batch that fails to compile lists its files and the ways to mend a
    # clash (cmake/unityhint runs the compiler, through ccache when set).
    foreach(lang C CXX)
      # Without a launcher of its own (no ccache) the hint runs the compiler
      # itself: no empty element may follow it, which would be run as the
      # command.
      get_target_property(launcher ${target} ${lang}_COMPILER_LAUNCHER)
      set(hint "${PROJECT_SOURCE_DIR}/cmake/unityhint")
      if(launcher)
        list(APPEND hint ${launcher})
      endif()
      set_target_properties(${target} PROPERTIES ${lang}_COMPILER_LAUNCHER "${hint}")
    endforeach()
  endforeach()
endfunction()
