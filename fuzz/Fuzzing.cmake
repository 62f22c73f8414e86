# The libFuzzer build: every library the fuzzers reach is compiled with coverage feedback and the
# checks of ZEM_FUZZ_SANITIZERS (address and undefined behaviour by default), so that any overflow
# or bad access ends the run. Long runs may drop the address check ("undefined"): it finds fewer
# faults but runs several times as many inputs in the same time.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZEM_BUILD_FUZZERS needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-14)")
endif()
if(ZEM_BUILD_TESTS)
  message(FATAL_ERROR "ZEM_BUILD_FUZZERS is a build of its own: configure it with -DZEM_BUILD_TESTS=OFF")
endif()

set(ZEM_FUZZ_SANITIZERS "address,undefined" CACHE STRING "Sanitizers of the fuzzing build")
add_compile_options(-fsanitize=fuzzer-no-link,${ZEM_FUZZ_SANITIZERS} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${ZEM_FUZZ_SANITIZERS})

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
