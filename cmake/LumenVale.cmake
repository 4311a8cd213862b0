# Shared compile settings and helpers for every target of the project.

function(lv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# lv_add_test(NAME name SOURCES a.cpp b.cpp [LIBS extra...] [LABELS l...] [ENV K=V...] [TIMEOUT s])
# One executable per feature; each becomes one CTest test.
function(lv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE lumenvale_core lv_test_support Qt6::Test ${T_LIBS})
  lv_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "LUMENVALE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
          "LUMENVALE_BUILD_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
