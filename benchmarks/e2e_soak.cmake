# soak: zempc under a realistic mix of packets at the wire's rate for a long time (default 30 min).
add_executable(soak ${CMAKE_CURRENT_LIST_DIR}/e2e_soak.cpp)
target_link_libraries(soak PRIVATE zem_e2e_support Threads::Threads)
