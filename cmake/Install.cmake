# `cmake --install`: both programs, and on Linux the desktop entry, the icon and zarnsign's man
# page. CPack makes a .deb of that on Linux and a .zip of the two programs from the MinGW build.
include(GNUInstallDirs)

install(TARGETS zarnsign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ZarnSignTool)
  # Under its own name: the settings file takes the program's name.
  install(TARGETS ZarnSignTool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(NOT WIN32)
  set(ZARN_WINDOW_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}/Zarn Sign Tool")
  configure_file(${PROJECT_SOURCE_DIR}/docs/zarn-sign-tool.desktop.in
                 ${CMAKE_BINARY_DIR}/zarn-sign-tool.desktop @ONLY)
  if(TARGET ZarnSignTool)
    install(FILES ${CMAKE_BINARY_DIR}/zarn-sign-tool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/images/icon256.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME zarn-sign-tool.png)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/zarnsign.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME "zarn-sign-tool")
set(CPACK_PACKAGE_VENDOR "Zarn")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Signs and encrypts Orvane project files (window and zarnsign command line)")
set(CPACK_PACKAGE_CONTACT "Zarn <support@zarn.invalid>")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The libraries the programs link (libcrypto, freetype, ...) as the system's packages name them,
  # and the X11 libraries JUCE opens at run time.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
endif()
include(CPack)
