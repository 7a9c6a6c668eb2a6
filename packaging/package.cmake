# The Debian package: the program in /usr/bin, its desktop entry and its
# icons in the hicolor theme, the kind "deb" recorded in the executable, the
# third-party notices, and Debian's copyright file and changelog.
include(GNUInstallDirs)

set(corvessa_app_id "it.corvessa.desktop")
# The version the program reports, from its embedded configuration.
file(READ "${PROJECT_SOURCE_DIR}/libs/desktop/start/app_config.json.in" corvessa_config)
string(JSON corvessa_version GET "${corvessa_config}" version)

install(TARGETS corvessa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${corvessa_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The product symbol, the one the tray and the windows show too.
set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
set(corvessa_symbol ${PROJECT_SOURCE_DIR}/web/src/assets/simbolo.svg)
install(FILES ${corvessa_symbol} DESTINATION ${icon_theme}/scalable/apps
        RENAME ${corvessa_app_id}.svg)
# Pictures for the sizes that desktops look up without an SVG renderer.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(rendered_icons)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${corvessa_app_id}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                             ${corvessa_symbol}
                     DEPENDS ${corvessa_symbol} VERBATIM)
  list(APPEND rendered_icons ${png})
  install(FILES ${png} DESTINATION ${icon_theme}/${size}x${size}/apps)
endforeach()
add_custom_target(corvessa_icons ALL DEPENDS ${rendered_icons})

install(FILES ${CORVESSA_NOTICES} DESTINATION ${CMAKE_INSTALL_DATADIR}/corvessa)

set(CORVESSA_MAINTAINER "Tarvello <pacchetti@corvessa.it>"
    CACHE STRING "The package's maintainer: a name and an e-mail address")
# The changelog's date follows SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP corvessa_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(debian_docs ${CMAKE_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${debian_docs}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${debian_docs}/changelog @ONLY)
add_custom_command(OUTPUT ${debian_docs}/changelog.gz
                   COMMAND gzip -9 --no-name --force --keep ${debian_docs}/changelog
                   DEPENDS ${debian_docs}/changelog VERBATIM)
add_custom_target(corvessa_debian_docs ALL DEPENDS ${debian_docs}/changelog.gz)
install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvessa)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvessa)
set(CPACK_PACKAGE_VERSION ${corvessa_version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keeps a local folder in step with the user's online file archive")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Corvessa mirrors the user's online archive, its team spaces, the folders\n"
       "shared with the user and a copy of the hosting account's website backups\n"
       "into a local folder, and the folder's changes back to the archive. It holds\n"
       "mass deletions until the user confirms them, stops uploads when files start\n"
       "to look encrypted, and keeps the sign-in in the desktop keyring.")
set(CPACK_PACKAGE_CONTACT ${CORVESSA_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVESSA_HOMEPAGE})
# The libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/appimage.cmake)
