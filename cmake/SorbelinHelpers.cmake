# Every subsystem folder is one static library of the .cpp files it holds, so that
# adding a file never means editing a list.
function(sorbelin_library name dir)
  file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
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
    if(_text MATCHES "SORBELIN_DESKTOP_TEST")
      list(APPEND _labels desktop)
    endif()
    set_tests_properties(${_folder}.${_name} PROPERTIES
      LABELS "${_labels}"
      TIMEOUT 300
      ENVIRONMENT "XCTestConfigurationFilePath=ctest;QT_QPA_PLATFORM_FALLBACK=offscreen;SORBELIN_BUILD_DIR=${PROJECT_BINARY_DIR};SORBELIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
