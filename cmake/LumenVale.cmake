# Shared compile settings and helpers for every target of the project.

function(lv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(LUMENVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# lv_add_test(NAME name SOURCES a.cpp b.cpp [LIBS extra...] [LABELS l...] [ENV K=V...] [TIMEOUT s])
# One executable per feature; each becomes one CTest test.
function(lv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE lumenvale_core lv_test_support Qt6::Test ${T_LIBS})
  # Every suite shares the support library's precompiled header (built once).
  target_precompile_headers(${T_NAME} REUSE_FROM lv_test_pch)
  lv_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Each suite has a home folder of its own in the build folder: whatever a test leaves in
  # Downloads, Documents or the settings never lands in the real user's folders.
  set(home "${PROJECT_BINARY_DIR}/test-home/${T_NAME}")
  file(MAKE_DIRECTORY "${home}")
  set(env "QT_QPA_PLATFORM=offscreen" "LUMENVALE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
          "LUMENVALE_BUILD_DIR=${PROJECT_BINARY_DIR}" "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config"
          "XDG_CACHE_HOME=${home}/.cache" ${T_ENV})
  # A warning of Qt's or QML's own (a broken binding, a bad connection, a misused API) fails the
  # suite unless the test expects it (QTest::ignoreMessage). QtTest prints such a line as
  # "QWARN  : Test::fn() [category: ]message"; the program's own records are in the "lumenvale.*"
  # categories and do not count (CMake's regular expressions have no look-ahead, hence the spelling).
  set(not_own "([^l]|l[^u]|lu[^m]|lum[^e]|lume[^n]|lumen[^v]|lumenv[^a]|lumenva[^l]|lumenval[^e]|lumenvale[^.])")
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}"
    FAIL_REGULAR_EXPRESSION "(QWARN|QCRITICAL|QFATAL) *: [^ \n(]+[(][^)\n]*[)] ${not_own}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# lv_add_qml_module(TARGET t URI u [SOURCES ...] [QML_FILES ...] [LIBS ...] [IMPORTS ...])
# A static QML module of the views. Its plugin is collected for lumenvale_ui, which imports every
# module's plugin; C++ sources register their types with QML_ELEMENT and friends.
function(lv_add_qml_module)
  cmake_parse_arguments(M "" "TARGET;URI" "SOURCES;QML_FILES;LIBS;IMPORTS" ${ARGN})
  qt_add_library(${M_TARGET} STATIC)
  string(REPLACE "." "_" class "${M_URI}Plugin")
  # QtQuick: the value types (color, font ...) and the Qt namespace the views' types use.
  set(args URI ${M_URI} VERSION 1.0 CLASS_NAME ${class} DEPENDENCIES QtQuick)
  if(M_SOURCES)
    list(APPEND args SOURCES ${M_SOURCES})
  endif()
  if(M_QML_FILES)
    list(APPEND args QML_FILES ${M_QML_FILES})
  endif()
  if(M_IMPORTS)
    list(APPEND args IMPORTS ${M_IMPORTS})
  endif()
  qt_add_qml_module(${M_TARGET} ${args})
  target_link_libraries(${M_TARGET} PUBLIC lumenvale_core Qt6::Quick Qt6::QuickControls2 Qt6::Qml ${M_LIBS})
  target_include_directories(${M_TARGET} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # The generated type registrations include each header by its bare name.
  foreach(src ${M_SOURCES})
    get_filename_component(dir ${src} DIRECTORY)
    if(dir)
      get_filename_component(dir ${dir} ABSOLUTE)
      target_include_directories(${M_TARGET} PRIVATE ${dir})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LV_QML_PLUGIN_TARGETS ${M_TARGET}plugin)
  set_property(GLOBAL APPEND PROPERTY LV_QML_PLUGIN_CLASSES ${class})
endfunction()
