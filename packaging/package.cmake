# The Debian package: the program in /usr/bin, its desktop entry and its
# icons in the hicolor theme, the kind "deb" recorded in the executable.
include(GNUInstallDirs)

set(corvessa_app_id "it.corvessa.desktop")
# The version the program reports, from its embedded configuration.
file(READ "${PROJECT_SOURCE_DIR}/libs/desktop/start/app_config.json.in" corvessa_config)
string(JSON corvessa_version GET "${corvessa_config}" version)

install(TARGETS corvessa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${corvessa_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icon.svg DESTINATION ${icon_theme}/scalable/apps
        RENAME ${corvessa_app_id}.svg)
# Pictures for the sizes that desktops look up without an SVG renderer.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(rendered_icons)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${corvessa_app_id}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                             ${CMAKE_CURRENT_LIST_DIR}/icon.svg
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/icon.svg VERBATIM)
  list(APPEND rendered_icons ${png})
  install(FILES ${png} DESTINATION ${icon_theme}/${size}x${size}/apps)
endforeach()
add_custom_target(corvessa_icons ALL DEPENDS ${rendered_icons})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvessa)
set(CPACK_PACKAGE_VERSION ${corvessa_version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keeps a local folder in step with the user's online file archive")
set(CPACK_PACKAGE_CONTACT "Corvessa")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVESSA_HOMEPAGE})
# The libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
