# Helpers shared by every subsystem folder.
#
#   cvp_library(<subsystem> [LINKS libs...] [PUBLIC_LINKS libs...]
#               [UI_LINKS libs...] [UI_PUBLIC_LINKS libs...])
#       Builds cvp_<subsystem> from every .cpp in the calling folder (plain C++,
#       no Qt) and, when a ui/ folder exists and the UI is built, cvp_<subsystem>_ui
#       from ui/*.cpp linked to Qt Widgets and to cvp_<subsystem>.
#       Links are PRIVATE: a user of the library sees only its own headers.
#       PUBLIC_LINKS (UI_PUBLIC_LINKS for the ui/ library) are the libraries
#       whose headers the library's own headers include. scripts/check-layers
#       holds every link to the layer order and to the includes behind it.
#
#   cvp_tests(LINKS libs... [UI_LINKS libs...])
#       The *_test.cpp files of the calling folder become one GoogleTest
#       executable <folder>_tests; the *_uitest.cpp files one more, linked to
#       UI_LINKS and Qt and run under the offscreen platform. The *_mt_test.cpp
#       files are also built as <folder>_mt_tests, which scripts/test.sh runs
#       under ThreadSanitizer.
#
#   cvp_bench(<name> <sources...> LINKS libs...)

# The project's own code (src, tests, bench) builds without a warning: a
# warning fails the build, here as in CI, with the same flags, so the shared
# ccache serves both. Third-party headers come in as system headers and are
# not checked. A compiler newer than CI's may warn where CI's did not:
# -DCVP_WERROR=OFF builds anyway, and what it reports is to be fixed.
option(CVP_WERROR "Treat warnings in the project's own code as errors" ON)
set(CVP_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
# GCC 12 at -O3 (the Release build) reports -Wrestrict inside libstdc++'s
# own std::string code once `"text" + std::string(...)` is inlined: GCC bug
# 105651 (and its sibling 105329), false positives fixed in GCC 13. Only that
# warning, only for that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND CVP_WARNINGS -Wno-restrict)
endif()
if(CVP_WERROR)
  list(APPEND CVP_WARNINGS -Werror)
endif()

function(cvp_library subsystem)
  cmake_parse_arguments(ARG "" "" "LINKS;PUBLIC_LINKS;UI_LINKS;UI_PUBLIC_LINKS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(_name cvp_${subsystem})
  add_library(${_name} STATIC ${_src})
  target_include_directories(${_name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${_name} PRIVATE ${CVP_WARNINGS})
  target_link_libraries(${_name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_LINKS} Threads::Threads)
  if(CVP_BUILD_UI AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    file(GLOB _uisrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
    if(_uisrc)
      add_library(${_name}_ui STATIC ${_uisrc})
      target_compile_options(${_name}_ui PRIVATE ${CVP_WARNINGS})
      # Windows' headers show their subsystem's types and Qt's.
      target_link_libraries(${_name}_ui PUBLIC ${_name} Qt6::Widgets ${ARG_UI_PUBLIC_LINKS} PRIVATE ${ARG_UI_LINKS})
      set_target_properties(${_name}_ui PROPERTIES AUTOMOC ON)
      cvp_ui_pch(${_name}_ui)
    endif()
  endif()
endfunction()

# The Qt Widgets headers that most windows include, precompiled once for
# every window library (CVP_UI_PCH): parsing them was about a third of the
# CPU of compiling a window's source. The .gch belongs to cvp_ui_pch, whose
# definitions (Qt Core, Gui and Widgets) every window library has; the others
# that a library adds (Qt Network, PrintSupport...) are macros these headers
# never read, which GCC accepts. The project's own headers are not in it, so
# a source that does not include one of them it uses still fails to compile.
function(cvp_ui_pch target)
  if(NOT CVP_UI_PCH)
    return()
  endif()
  if(NOT TARGET cvp_ui_pch)
    set(_empty ${PROJECT_BINARY_DIR}/cvp_pch_owner.cpp)
    if(NOT EXISTS ${_empty})
      file(WRITE ${_empty} "// Only carries precompiled headers shared by several targets.\n")
    endif()
    add_library(cvp_ui_pch OBJECT ${_empty})
    target_compile_options(cvp_ui_pch PRIVATE ${CVP_WARNINGS})
    target_link_libraries(cvp_ui_pch PRIVATE Qt6::Widgets)
    set_target_properties(cvp_ui_pch PROPERTIES UNITY_BUILD OFF)
    target_precompile_headers(cvp_ui_pch PRIVATE
      <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QEvent>
      <QFileDialog> <QFormLayout> <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView> <QLabel>
      <QLineEdit> <QMenu> <QPainter> <QPlainTextEdit> <QPointer> <QPushButton> <QRadioButton>
      <QSpinBox> <QString> <QStyle> <QTimer> <QToolBar> <QToolButton> <QTreeWidget> <QVBoxLayout>
      <QWidget>)
  endif()
  target_precompile_headers(${target} REUSE_FROM cvp_ui_pch)
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  # With the headers from a .gch, GCC 12 at -O3 inlines libstdc++'s string
  # code differently and reports it inside `"text" + std::string(...)`: the
  # -Wstringop-overflow and -Warray-bounds siblings of the -Wrestrict false
  # positive above (GCC bugs 105651, 105329), fixed in GCC 13.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-array-bounds)
  endif()
  # AUTOMOC's mocs_compilation.cpp includes what its classes need itself.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                              TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The headers every test file of a kind sees without including them: for
# the window tests, a precompiled header (CVP_TEST_PCH) that every window
# test program shares; else, and for the plain tests, the same headers
# included first. Parsing <QtWidgets> and GoogleTest was about half the CPU
# of a window test unit; loading the .gch is a fraction of that. A plain
# test unit parses only GoogleTest and a few standard headers, and there the
# .gch cost more than it saved (engine_tests: 21.5 s against 19.8 s a unit).
#
# GCC takes a .gch made by another target as long as no macro it was made
# under is defined otherwise: the owner of the .gch (cvp_<kind>_pch)
# defines only what every program of the kind defines alike, and each
# program's own definitions (its source folder, QT_TESTCASE_BUILDDIR and the
# like) are ones the precompiled headers never read. A program whose options
# differ anyway gets a warning and parses the headers as text
# (-Winvalid-pch, never an error): slower, never wrong.
function(_cvp_test_pch_owner kind)
  set(_owner cvp_${kind}_pch)
  if(TARGET ${_owner})
    return()
  endif()
  set(_empty ${PROJECT_BINARY_DIR}/cvp_pch_owner.cpp)
  if(NOT EXISTS ${_empty})
    file(WRITE ${_empty} "// Only carries precompiled headers shared by several targets.\n")
  endif()
  add_library(${_owner} OBJECT ${_empty})
  target_compile_options(${_owner} PRIVATE ${CVP_WARNINGS} ${CVP_TEST_OPT})
  target_link_libraries(${_owner} PRIVATE GTest::gtest Qt6::Widgets)
  set_target_properties(${_owner} PROPERTIES UNITY_BUILD OFF)
  target_precompile_headers(${_owner} PRIVATE ${ARGN})
endfunction()

function(_cvp_test_prelude exe kind)
  if(CVP_TEST_PCH AND kind STREQUAL "uitests")
    _cvp_test_pch_owner(${kind} ${ARGN})
    target_precompile_headers(${exe} REUSE_FROM cvp_${kind}_pch)
    target_compile_options(${exe} PRIVATE -Wno-error=invalid-pch)
    # AUTOMOC's mocs_compilation.cpp of a test program is all but empty.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${exe}_autogen/mocs_compilation.cpp
                                TARGET_DIRECTORY ${exe} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  else()
    # AUTOMOC's mocs_compilation.cpp of a test program is all but empty,
    # yet the prelude would make it parse <QtWidgets> and GoogleTest: about
    # 12 s of CPU a program. It defines CVP_NO_TEST_PRELUDE to skip them.
    set(_text "#ifndef CVP_NO_TEST_PRELUDE\n")
    foreach(_h ${ARGN})
      string(APPEND _text "#include ${_h}\n")
    endforeach()
    string(APPEND _text "#endif\n")
    set(_file ${PROJECT_BINARY_DIR}/cvp_${kind}_prelude.h)
    file(CONFIGURE OUTPUT ${_file} CONTENT "${_text}")
    target_compile_options(${exe} PRIVATE "SHELL:-include ${_file}")
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${exe}_autogen/mocs_compilation.cpp
                                TARGET_DIRECTORY ${exe} PROPERTIES COMPILE_DEFINITIONS CVP_NO_TEST_PRELUDE)
  endif()
endfunction()

function(cvp_tests)
  cmake_parse_arguments(ARG "" "" "LINKS;UI_LINKS" ${ARGN})
  # One executable per test folder keeps linking cheap: tests/core/db gives
  # core_db_tests (and core_db_uitests, core_db_mt_tests where such files exist).
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _folder ${_rel})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB _uitests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_uitest.cpp)
  file(GLOB _mttests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  # Tests find their fixture files by this folder, never by __FILE__ (which
  # ccache may rewrite to a path relative to the build folder).
  set(_srcdir_def CVP_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

  if(_tests)
    set(_exe ${_folder}_tests)
    add_executable(${_exe} ${_tests})
    target_compile_options(${_exe} PRIVATE ${CVP_WARNINGS} ${CVP_TEST_OPT})
    target_compile_definitions(${_exe} PRIVATE ${_srcdir_def})
    target_link_libraries(${_exe} PRIVATE ${ARG_LINKS} cvp_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    _cvp_test_prelude(${_exe} tests <gtest/gtest.h> <string> <vector> <memory> <filesystem>)
    gtest_discover_tests(${_exe}
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${_folder} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()

  if(_uitests AND CVP_BUILD_UI)
    set(_exe ${_folder}_uitests)
    add_executable(${_exe} ${_uitests})
    target_compile_options(${_exe} PRIVATE ${CVP_WARNINGS} ${CVP_TEST_OPT})
    target_compile_definitions(${_exe} PRIVATE ${_srcdir_def})
    target_link_libraries(${_exe} PRIVATE ${ARG_LINKS} ${ARG_UI_LINKS} cvp_testsupport GTest::gtest GTest::gmock
                          Qt6::Widgets Qt6::Test cvp_testsupport_main_qt)
    set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
    _cvp_test_prelude(${_exe} uitests <gtest/gtest.h> <QtWidgets>)
    gtest_discover_tests(${_exe}
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${_folder} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()

  # The threaded tests once more, for the ThreadSanitizer build of
  # scripts/test.sh; they already run in the plain executable above.
  if(_mttests)
    set(_exe ${_folder}_mt_tests)
    add_executable(${_exe} EXCLUDE_FROM_ALL ${_mttests})
    target_compile_options(${_exe} PRIVATE ${CVP_WARNINGS} ${CVP_TEST_OPT})
    target_compile_definitions(${_exe} PRIVATE ${_srcdir_def})
    target_link_libraries(${_exe} PRIVATE ${ARG_LINKS} cvp_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
endfunction()

function(cvp_bench name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${CVP_WARNINGS} ${CVP_BENCH_OPT})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Unity batches without clashing file-local names (see cmake/unity_groups.py):
# every target of the project that builds in batches gets its groups here,
# once all folders are read, from one run of the script.
function(_cvp_unity_collect dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_unity ${_t} UNITY_BUILD)
    if(NOT _unity)
      continue()
    endif()
    set_target_properties(${_t} PROPERTIES UNITY_BUILD_MODE GROUP)
    get_target_property(_srcdir ${_t} SOURCE_DIR)
    get_target_property(_srcs ${_t} SOURCES)
    foreach(_s ${_srcs})
      if(NOT _s MATCHES "\\.(cpp|cc|cxx|c)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${_s})
        set(_s ${_srcdir}/${_s})
      endif()
      get_source_file_property(_skip ${_s} DIRECTORY ${_srcdir} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT _skip AND EXISTS ${_s})
        set_property(GLOBAL APPEND_STRING PROPERTY CVP_UNITY_MANIFEST "${_t}|${_srcdir}|${_s}\n")
      endif()
    endforeach()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d ${_subdirs})
    _cvp_unity_collect(${_d})
  endforeach()
endfunction()

function(cvp_unity_groups)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  _cvp_unity_collect(${PROJECT_SOURCE_DIR})
  get_property(_manifest GLOBAL PROPERTY CVP_UNITY_MANIFEST)
  set(_file ${PROJECT_BINARY_DIR}/unity_manifest.txt)
  file(WRITE ${_file} "${_manifest}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py ${CVP_UNITY_BATCH_SIZE} ${_file}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cmake/unity_groups.py failed")
  endif()
  string(REPLACE "\n" ";" _lines "${_out}")
  foreach(_line ${_lines})
    if(_line MATCHES "^([^|]+)[|]([^|]+)[|](.+)$")
      set_source_files_properties(${CMAKE_MATCH_3} DIRECTORY ${CMAKE_MATCH_1}
                                  PROPERTIES UNITY_GROUP ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()
