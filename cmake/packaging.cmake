# Installing the program as a desktop application (`cmake --install`), and its Debian package
# (`cpack -G DEB`): the executable, its desktop entry and its icons in the hicolor theme.

include(GNUInstallDirs)

install(TARGETS vorlan-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vorlan-desktop.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The theme names its folders by the size shown; the @2x picture is the 256 pixel one.
foreach(icon IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 file)
  list(GET parts 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    RENAME vorlan-desktop.png)
endforeach()

set(CPACK_PACKAGE_NAME vorlan-desktop)
set(CPACK_PACKAGE_VENDOR VORLAN)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VORLAN desktop shell")
set(CPACK_PACKAGE_DESCRIPTION
  "Hosts the VORLAN web application in a desktop window, with a durable offline queue on disk so \
that work recorded while the server cannot be reached is kept and sent later.")
set(CPACK_PACKAGE_CONTACT "VORLAN developers <desktop@vorlan.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The shared libraries the program links (the engine, GTK, ICU, Brotli) become the
# package's dependencies, at the versions this machine built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Notifications need a daemon on the session bus; a desktop has one, a bare X session may not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "notification-daemon | notify-osd | dunst | mako-notifier")
include(CPack)

if(VORLAN_BUILD_TESTS)
  add_test(NAME packaging.install_and_package
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_install.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging.install_and_package PROPERTIES TIMEOUT 300 LABELS packaging)
endif()
