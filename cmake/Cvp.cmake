# Helpers shared by every subsystem folder.
#
#   cvp_library(<subsystem> [LINKS libs...])
#       Builds cvp_<subsystem> from every .cpp in the calling folder (plain C++,
#       no Qt) and, when a ui/ folder exists and the UI is built, cvp_<subsystem>_ui
#       from ui/*.cpp linked to Qt Widgets.
#
#   cvp_tests(LINKS libs... [UI_LINKS libs...])
#       Every <name>_test.cpp in the calling folder becomes its own GoogleTest
#       executable <folder>_<name>; files named *_uitest.cpp also link UI_LINKS
#       and Qt and run under the offscreen platform. A test whose name ends in
#       _mt_test.cpp is also built and run under ThreadSanitizer by scripts/test.sh.
#
#   cvp_bench(<name> <sources...> LINKS libs...)

set(CVP_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

function(cvp_library subsystem)
  cmake_parse_arguments(ARG "" "" "LINKS;UI_LINKS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(_name cvp_${subsystem})
  add_library(${_name} STATIC ${_src})
  target_include_directories(${_name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${_name} PRIVATE ${CVP_WARNINGS})
  target_link_libraries(${_name} PUBLIC ${ARG_LINKS} Threads::Threads)
  if(CVP_BUILD_UI AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    file(GLOB _uisrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
    if(_uisrc)
      add_library(${_name}_ui STATIC ${_uisrc})
      target_compile_options(${_name}_ui PRIVATE ${CVP_WARNINGS})
      target_link_libraries(${_name}_ui PUBLIC ${_name} ${ARG_UI_LINKS} Qt6::Widgets Qt6::Network)
      set_target_properties(${_name}_ui PROPERTIES AUTOMOC ON)
    endif()
  endif()
endfunction()

function(cvp_tests)
  cmake_parse_arguments(ARG "" "" "LINKS;UI_LINKS" ${ARGN})
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_uitest.cpp)
  foreach(_file ${_tests})
    get_filename_component(_base ${_file} NAME_WE)
    set(_exe ${_folder}_${_base})
    set(_is_ui FALSE)
    if(_base MATCHES "_uitest$")
      set(_is_ui TRUE)
      if(NOT CVP_BUILD_UI)
        continue()
      endif()
    endif()
    add_executable(${_exe} ${_file})
    target_compile_options(${_exe} PRIVATE ${CVP_WARNINGS})
    target_link_libraries(${_exe} PRIVATE ${ARG_LINKS} cvp_testsupport GTest::gtest GTest::gmock)
    if(_is_ui)
      target_link_libraries(${_exe} PRIVATE ${ARG_UI_LINKS} Qt6::Widgets Qt6::Test cvp_testsupport_main_qt)
      set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
    else()
      target_link_libraries(${_exe} PRIVATE GTest::gtest_main)
    endif()
    # One label and one environment entry each: gtest_discover_tests cannot
    # carry list values. The sanitizer run picks its tests by file name.
    gtest_discover_tests(${_exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${_folder} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endforeach()
endfunction()

function(cvp_bench name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${CVP_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
