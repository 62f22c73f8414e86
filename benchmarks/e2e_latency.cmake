# e2e_latency: pen packet through a pseudo-terminal into a running zempc until the pointer moves
# (on X, or with --backend wayland-wlr / wayland-kde / wayland-portal on a Wayland compositor).
add_executable(e2e_latency ${CMAKE_CURRENT_LIST_DIR}/e2e_latency.cpp)
target_link_libraries(e2e_latency PRIVATE zem_e2e_support wayland_wlr_backend wayland_kde_backend
                      wayland_portal_backend)
target_compile_definitions(e2e_latency PRIVATE ZEM_WAYLAND_PROBE="$<TARGET_FILE:zem-wayland-probe>")
add_dependencies(e2e_latency zem-wayland-probe)
