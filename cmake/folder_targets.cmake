# One library target per folder, whose uses are the README's "May use" column (the folders
# table), and include paths that hold only what a folder may use: a file that includes a header
# of a folder its target does not use, directly or through the folders it uses, fails to compile.
#
# A folder's headers are included by their path from the repository's src/ or root, as
# "util/status.h" or "hotsync/database/pdb_file.h". Each target has an include root of its own
# in the build tree, <build>/include/<target>, that holds one symbolic link: to the folder
# (<build>/include/util/util -> src/util), or to the few headers that the target stands for
# (handheld_layouts holds handheld/layouts.h alone). A target's root is its INTERFACE include
# directory, so that a target sees its own root and those of what it uses; nothing puts src/
# or the repository's root on an include path. tests/scripts/structure_test.sh checks that a
# header of a folder that a target may not use is out of its reach, and that the README's table
# says what the targets use.

# Sources of a folder, without its tests, benchmarks and fuzz targets.
function(vornsync_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
    list(FILTER found EXCLUDE REGEX "_(test|benchmark|fuzzer)\\.cc$")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The *_test.cc files of folders.
function(vornsync_tests out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cc)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vornsync_include_root(<target> <path> [FROM <folder>] [HEADERS <header>...]): makes
# <build>/include/<target> with <path> ("util", "hotsync/database") linked to the folder FROM
# (the current source folder unless given), or, with HEADERS, a folder <path> that links only
# those headers of it. Sets <target>_INCLUDE_ROOT.
function(vornsync_include_root target path)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FROM" "HEADERS")
  set(from ${CMAKE_CURRENT_SOURCE_DIR})
  if(arg_FROM)
    set(from ${arg_FROM})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${path})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(arg_HEADERS)
    if(IS_SYMLINK ${link})
      file(REMOVE ${link})
    endif()
    file(MAKE_DIRECTORY ${link})
    foreach(header ${arg_HEADERS})
      file(CREATE_LINK ${from}/${header} ${link}/${header} SYMBOLIC)
    endforeach()
  else()
    if(IS_DIRECTORY ${link} AND NOT IS_SYMLINK ${link})
      file(REMOVE_RECURSE ${link})
    endif()
    file(CREATE_LINK ${from} ${link} SYMBOLIC)
  endif()
  set(${target}_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# vornsync_library(<name> <STATIC|OBJECT|INTERFACE>
#                  [INCLUDE <path> [HEADERS <header>...]]
#                  [SOURCES <file>... | DIRS <folder>... [EXCLUDE <regex>...]]
#                  [PART_OF <shared library>] [DEFINITIONS <definition>...]
#                  [USES <target>...])
#
# Declares the folder's target <name>. INCLUDE makes its include root (above); without it the
# target shares the root of a target it uses (the platform's second and third targets). Its
# sources are SOURCES, else the *.cc files of DIRS (folders of the repository; the current one
# when none is given) without tests and those that an EXCLUDE pattern matches. USES are the
# targets it may use, linked PUBLIC: what it uses, its users may use too.
#
# PART_OF names a shared library that the folder is compiled into (libhotsync): its sources are
# then the OBJECT library <name>_objects, which the shared library links, and <name> itself is
# what the folders outside that library link: an INTERFACE target that brings the include root
# and the shared library. Inside the shared library a folder uses the objects targets of the
# folders it uses, so that the library's parts never link the library itself; the objects
# targets (and the library) have the target property VORNSYNC_PART_OF.
#
# Every target declared here is listed in the global property VORNSYNC_FOLDER_TARGETS, with its
# folder, uses and one header in the target properties VORNSYNC_FOLDER, VORNSYNC_USES and
# VORNSYNC_PROBE_HEADER (for the structure test).
function(vornsync_library name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "INCLUDE;PART_OF"
                        "HEADERS;SOURCES;DIRS;EXCLUDE;DEFINITIONS;USES")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})

  set(sources ${arg_SOURCES})
  if(NOT arg_SOURCES AND NOT kind STREQUAL "INTERFACE")
    set(dirs ${arg_DIRS})
    if(NOT dirs)
      set(dirs ${folder})
    endif()
    vornsync_sources(sources ${dirs})
    foreach(pattern ${arg_EXCLUDE})
      list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
  endif()

  set(root)
  set(probe)
  if(arg_INCLUDE)
    vornsync_include_root(${name} ${arg_INCLUDE} HEADERS ${arg_HEADERS})
    set(root ${${name}_INCLUDE_ROOT})
    if(arg_HEADERS)
      list(GET arg_HEADERS 0 probe)
    else()
      file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
      list(SORT headers)
      list(GET headers 0 probe)
    endif()
    set(probe ${arg_INCLUDE}/${probe})
  endif()

  # Inside a shared library the parts use each other's objects targets.
  set(uses)
  foreach(use ${arg_USES})
    get_property(part_of GLOBAL PROPERTY VORNSYNC_PART_OF_${use})
    if(arg_PART_OF AND part_of STREQUAL arg_PART_OF)
      list(APPEND uses ${use}_objects)
    else()
      list(APPEND uses ${use})
    endif()
  endforeach()

  if(arg_PART_OF)
    set(compiled ${name}_objects)
    add_library(${compiled} OBJECT ${sources})
    set_target_properties(${compiled} PROPERTIES VORNSYNC_PART_OF ${arg_PART_OF})
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${compiled} ${arg_PART_OF})
    set_property(GLOBAL PROPERTY VORNSYNC_PART_OF_${name} ${arg_PART_OF})
    set_property(GLOBAL APPEND PROPERTY VORNSYNC_PARTS_OF_${arg_PART_OF} ${compiled})
  else()
    set(compiled ${name})
    add_library(${name} ${kind} ${sources})
  endif()

  if(kind STREQUAL "INTERFACE")
    if(root)
      target_include_directories(${compiled} INTERFACE ${root})
    endif()
    target_link_libraries(${compiled} INTERFACE ${uses})
  else()
    if(root)
      target_include_directories(${compiled} PUBLIC ${root})
    endif()
    target_link_libraries(${compiled} PUBLIC ${uses})
    if(arg_DEFINITIONS)
      target_compile_definitions(${compiled} PRIVATE ${arg_DEFINITIONS})
    endif()
  endif()

  set_property(GLOBAL APPEND PROPERTY VORNSYNC_FOLDER_TARGETS ${name})
  set_target_properties(${name} PROPERTIES VORNSYNC_FOLDER "${folder}"
                        VORNSYNC_USES "${arg_USES}" VORNSYNC_PROBE_HEADER "${probe}"
                        VORNSYNC_COMPILED "${compiled}")
endfunction()

# The shared library of parts declared with PART_OF <library>: their objects, linked whole.
function(vornsync_link_parts library)
  get_property(parts GLOBAL PROPERTY VORNSYNC_PARTS_OF_${library})
  target_link_libraries(${library} PRIVATE ${parts})
endfunction()

# For tests/scripts/structure_test.sh: <build>/structure/targets.txt, a line for each folder
# target, "name|folder|uses|probe header|include directories of its sources" (lists separated
# by ';'), after a first line that names the C++ compiler.
function(vornsync_write_structure)
  get_property(targets GLOBAL PROPERTY VORNSYNC_FOLDER_TARGETS)
  set(content "compiler|${CMAKE_CXX_COMPILER}\n")
  foreach(target ${targets})
    get_target_property(folder ${target} VORNSYNC_FOLDER)
    get_target_property(uses ${target} VORNSYNC_USES)
    get_target_property(probe ${target} VORNSYNC_PROBE_HEADER)
    get_target_property(compiled ${target} VORNSYNC_COMPILED)
    get_target_property(type ${compiled} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(includes "$<TARGET_PROPERTY:${compiled},INTERFACE_INCLUDE_DIRECTORIES>")
    else()
      set(includes "$<TARGET_PROPERTY:${compiled},INCLUDE_DIRECTORIES>")
    endif()
    if(NOT uses)
      set(uses "")
    endif()
    if(NOT probe)
      set(probe "")
    endif()
    string(APPEND content "${target}|${folder}|${uses}|${probe}|${includes}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/structure/targets.txt CONTENT "${content}")
endfunction()
