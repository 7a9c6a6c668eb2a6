# A program linked with every library the application links, and nothing of
# ours: the libraries it loads are the application's, known before the
# application itself is linked. Included in app/, where the libraries' targets
# are known.
add_executable(corvessa_notices_probe ${CMAKE_CURRENT_LIST_DIR}/notices_probe.cpp)
target_link_libraries(corvessa_notices_probe
                      PRIVATE $<TARGET_PROPERTY:corvessa_app_shell,LINK_LIBRARIES>)
# Every library named on the link line is recorded, used or not.
target_link_options(corvessa_notices_probe PRIVATE -Wl,--no-as-needed)
