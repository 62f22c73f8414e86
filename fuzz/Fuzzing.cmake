# The libFuzzer build: every library the fuzzers reach is compiled with coverage feedback and the
# address and undefined-behaviour checks, so that any overflow or bad access ends the run.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZEM_BUILD_FUZZERS needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-14)")
endif()
if(ZEM_BUILD_TESTS)
  message(FATAL_ERROR "ZEM_BUILD_FUZZERS is a build of its own: configure it with -DZEM_BUILD_TESTS=OFF")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

add_subdirectory(platform)
add_subdirectory(classlib)
add_subdirectory(testsupport)
add_subdirectory(comthread)
add_subdirectory(protocol)
add_subdirectory(zem)
add_subdirectory(backends/serial_posix)
add_subdirectory(backends/settings_toml)
add_subdirectory(tools/zem-handheld)
add_subdirectory(fuzz)
