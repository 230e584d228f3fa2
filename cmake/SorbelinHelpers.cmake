# The system's folders in layer order: a folder includes only itself and the folders before it.
# platform/linux implements the platform layer on its level; only the application, which wires
# it, includes it.
set(SORBELIN_LAYERS core platform speech input hud media dictation windows app)

# Fails the configure step when a source includes a folder above its own layer, so that a
# wrong include is caught before it can tie the layers into a cycle.
function(sorbelin_check_layers dir sources)
  set(_layer ${dir})
  if(dir STREQUAL "platform/linux")
    set(_layer platform)
  endif()
  list(FIND SORBELIN_LAYERS ${_layer} _own)
  foreach(_src ${sources})
    file(STRINGS ${_src} _includes REGEX "^#include \"[a-z]+/")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" _folder "${_line}")
      list(FIND SORBELIN_LAYERS ${_folder} _theirs)
      if(_line MATCHES "^#include \"platform/linux/" AND NOT dir MATCHES "^(platform/linux|app)$")
        set(_theirs 999)
      endif()
      if(_theirs GREATER _own)
        message(FATAL_ERROR "${_src} (folder ${dir}) includes a folder above its layer: ${_line}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every system folder is one static library of the files it holds (and those of its
# sub-folders when RECURSE is given), so that adding a file never means editing a list.
function(sorbelin_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _opt "RECURSE" "" "")
  if(_opt_RECURSE)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  else()
    file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  endif()
  sorbelin_check_layers(${dir} "${_sources}")
  set(_compiled ${_sources})
  list(FILTER _compiled INCLUDE REGEX "\\.cpp$")
  if(_compiled)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${_opt_UNPARSED_ARGUMENTS})
  else()
    # A folder of interfaces only, or one still to be filled.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${_opt_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# Every tests/<folder>/test_*.cpp is one QtTest executable and one CTest test.
# A test whose source contains "SORBELIN_DESKTOP_TEST" is labelled "desktop".
function(sorbelin_tests dir)
  file(GLOB _tests CONFIGURE_DEPENDS "${dir}/test_*.cpp")
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    get_filename_component(_folder ${dir} NAME)
    set(_target ${_folder}_${_name})
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE sorbelin_testsupport ${ARGN})
    add_test(NAME ${_folder}.${_name} COMMAND ${_target})
    file(READ ${_src} _text)
    set(_labels ${_folder})
    # The others need no display: they run on Qt's offscreen platform, under
    # scripts/test-desktop too, so that they behave the same with and without a desktop.
    set(_platform "QT_QPA_PLATFORM=offscreen")
    if(_text MATCHES "SORBELIN_DESKTOP_TEST")
      list(APPEND _labels desktop)
      set(_platform "QT_QPA_PLATFORM_FALLBACK=offscreen")
    endif()
    set_tests_properties(${_folder}.${_name} PROPERTIES
      LABELS "${_labels}"
      TIMEOUT 300
      ENVIRONMENT "XCTestConfigurationFilePath=ctest;${_platform};SORBELIN_BUILD_DIR=${PROJECT_BINARY_DIR};SORBELIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
