# Test executables in one line each:
#
#   zem_add_test(<name> <sources or globs...> LIBS <libraries...>
#                [OWN_MAIN] [DISCOVER <gtest_discover_tests arguments...>])
#
# Sources may be glob patterns relative to the calling folder. GoogleTest's main is linked unless
# OWN_MAIN says the sources bring their own. Nothing is added when ZEM_BUILD_TESTS is off.
function(zem_add_test name)
  if(NOT ZEM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 T "OWN_MAIN" "" "LIBS;DISCOVER")
  set(sources)
  foreach(pattern ${T_UNPARSED_ARGUMENTS})
    file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND sources ${matched})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  gtest_discover_tests(${name} ${T_DISCOVER})
endfunction()
