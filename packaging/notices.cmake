# "avvisi-terze-parti.txt": the web UI's npm packages and every native library
# the program loads, with their licences, written to CORVESSA_NOTICES at the
# top of the build folder by the target corvessa_notices; the .deb and the
# AppImage install that file and the web UI serves it. Included after app/,
# which names both files.

# The program's own libraries, its helpers' and the modules it loads at run
# time: WebKit's processes and injected bundle, GIO's modules, the pixbuf
# loaders and GTK's modules.
pkg_get_variable(notices_libdir webkit2gtk-4.1 libdir)
pkg_get_variable(notices_gio_modules gio-2.0 giomoduledir)
pkg_get_variable(notices_pixbuf_loaders gdk-pixbuf-2.0 gdk_pixbuf_moduledir)
set(CORVESSA_NOTICE_EXTRA
    ${notices_libdir}/webkit2gtk-4.1 ${notices_gio_modules} ${notices_pixbuf_loaders}
    ${notices_libdir}/gtk-3.0/3.0.0
    CACHE STRING "Further programs, libraries and folders whose libraries the notices list")

# Rewritten only when the probe's libraries change, so that a change to our
# own sources does not gather the notices again.
set(notices_needed ${CMAKE_CURRENT_BINARY_DIR}/notices_needed.txt)
add_custom_command(
  OUTPUT ${notices_needed}
  COMMAND sh -c "readelf -d \"$1\" | grep NEEDED > \"$2.new\" && ${CMAKE_COMMAND} -E copy_if_different \"$2.new\" \"$2\""
          sh $<TARGET_FILE:corvessa_notices_probe> ${notices_needed}
  DEPENDS corvessa_notices_probe
  VERBATIM)

add_custom_command(
  OUTPUT ${CORVESSA_NOTICES}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/packaging/notices.mjs ${web_npm_notices} ${CORVESSA_NOTICES}
          $<TARGET_FILE:corvessa_notices_probe> ${CORVESSA_NOTICE_EXTRA}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/notices.mjs ${notices_needed} ${web_npm_notices}
  COMMENT "Gathering the third-party notices"
  VERBATIM)
add_custom_target(corvessa_notices DEPENDS ${CORVESSA_NOTICES})
