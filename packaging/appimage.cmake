# The AppImage, from the same build of the program as the .deb: our own
# runtime (squashfuse's library and libfuse linked in, so it needs only
# glibc) followed by the image that assemble.sh makes.
find_program(MKSQUASHFS mksquashfs REQUIRED)
find_program(PATCHELF patchelf REQUIRED)
find_program(OBJCOPY objcopy REQUIRED)
pkg_check_modules(SQUASHFUSE_LL REQUIRED squashfuse_ll)
pkg_check_modules(FUSE3 REQUIRED fuse3)

file(GLOB runtime_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/appimage/runtime/*.cpp)
add_executable(corvessa_appimage_runtime ${runtime_sources})
target_compile_options(corvessa_appimage_runtime PRIVATE ${CORVESSA_WARNINGS})
target_link_options(corvessa_appimage_runtime PRIVATE -static-libstdc++ -static-libgcc -s)
target_link_libraries(corvessa_appimage_runtime PRIVATE
                      -Wl,-Bstatic squashfuse_ll squashfuse fuse3 zstd lzma z lz4 lzo2
                      -Wl,-Bdynamic Threads::Threads)

# Chosen by the AppImage's start benchmark (app/bench). The runtime's
# squashfuse keeps a single data block decompressed, so each read the kernel
# makes of the image decompresses a whole block again, and a start reads
# libraries all over the image: lz4 decompresses fastest, and blocks of
# 32 KiB instead of 128 decompress the least. lz4's high-compression mode
# makes the file smaller and the start no slower.
set(CORVESSA_APPIMAGE_SQUASHFS "-comp lz4 -Xhc -b 32K" CACHE STRING
    "mksquashfs's compression options for the AppImage's image")
set(corvessa_appimage ${CMAKE_BINARY_DIR}/Corvessa-${corvessa_version}-x86_64.AppImage)
# The notices file, once the build makes one.
set(corvessa_notices)
if(TARGET corvessa_notices)
  set(corvessa_notices ${CMAKE_BINARY_DIR}/avvisi-terze-parti.txt)
endif()
file(GLOB appimage_scripts ${CMAKE_CURRENT_LIST_DIR}/appimage/*)
add_custom_command(
  OUTPUT ${corvessa_appimage}
  COMMAND ${CMAKE_COMMAND} -E env "COMPRESSION=${CORVESSA_APPIMAGE_SQUASHFS}"
          ${CMAKE_CURRENT_LIST_DIR}/appimage/assemble.sh $<TARGET_FILE:corvessa>
          $<TARGET_FILE:corvessa_appimage_runtime> ${corvessa_appimage} ${corvessa_notices}
  DEPENDS corvessa corvessa_appimage_runtime ${appimage_scripts} ${corvessa_notices}
          ${CMAKE_CURRENT_LIST_DIR}/icon.svg ${CMAKE_CURRENT_LIST_DIR}/${corvessa_app_id}.desktop
  VERBATIM)
add_custom_target(corvessa_appimage ALL DEPENDS ${corvessa_appimage})
if(TARGET corvessa_notices)
  add_dependencies(corvessa_appimage corvessa_notices)
endif()

# The signed update artefacts, with a signing key only.
if(CORVESSA_SIGNING_KEY)
  set(CORVESSA_UPDATE_BASE "${CORVESSA_UPDATE_SERVER}" CACHE STRING
      "Where the update artefacts are published: the manifest under CHANNEL/latest.json")
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/latest.json ${CMAKE_BINARY_DIR}/latest.json.sig
           ${corvessa_appimage}.minisig
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/appimage/sign.sh ${corvessa_appimage} ${corvessa_version}
            ${CORVESSA_UPDATE_BASE} ${CORVESSA_SIGNING_KEY}
    DEPENDS ${corvessa_appimage} ${CMAKE_CURRENT_LIST_DIR}/appimage/sign.sh VERBATIM)
  add_custom_target(corvessa_update_artefacts ALL DEPENDS ${CMAKE_BINARY_DIR}/latest.json)
endif()
