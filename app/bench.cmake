# The shell's performance targets, each measured against a yardstick timed in
# the same run. They need an X display, a session bus and a keyring:
#   xvfb-run -a dbus-run-session -- libs/service/testing/keyring_session.sh \
#     build/bench/app/app_bench
if(NOT CORVESSA_BENCHMARKS)
  return()
endif()

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

add_executable(app_minimal_shell bench/minimal_shell_main.cpp)
target_compile_options(app_minimal_shell PRIVATE ${CORVESSA_WARNINGS})
target_link_libraries(app_minimal_shell PRIVATE corvessa_app_shell)

# The start-ups first, before the in-process ones start web processes of
# their own beside the programs they time.
add_executable(app_bench bench/start_bench.cpp bench/appimage_start_bench.cpp
                         bench/invoke_bench.cpp bench/event_burst_bench.cpp
                         bench/footprint_bench.cpp bench/process_tree.cpp bench/start_to_paint.cpp
                         bench/window_watch.cpp)
target_compile_options(app_bench PRIVATE ${CORVESSA_WARNINGS})
target_link_libraries(app_bench PRIVATE corvessa_app_shell corvessa::service_testing PkgConfig::X11
                      GTest::gtest benchmark::benchmark_main)
target_compile_definitions(app_bench PRIVATE CORVESSA_BINARY="$<TARGET_FILE:corvessa>"
                           CORVESSA_YARDSTICK="$<TARGET_FILE:app_minimal_shell>")
add_dependencies(app_bench corvessa app_minimal_shell)
# The packages `make package` makes, unless CORVESSA_PACKAGE names others.
set_source_files_properties(bench/appimage_start_bench.cpp PROPERTIES COMPILE_DEFINITIONS
                            CORVESSA_PACKAGE_DIR="${PROJECT_SOURCE_DIR}/build/package")
