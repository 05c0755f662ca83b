# `cmake --install`: both programs; on Linux also the window's launcher, desktop entry and icon,
# the manual pages, the shell completions, and the copyright and changelog a Debian package
# carries. CPack makes a .deb of that on Linux and a .zip of the two programs from the MinGW
# build; the target `msi` makes the Windows installer (cmake/packaging/MakeMsi.cmake).
include(GNUInstallDirs)

install(TARGETS zarnsign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  if(TARGET ZarnSignTool)
    install(TARGETS ZarnSignTool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # `ninja msi`: zarn-sign-tool-<version>-win64.msi (wixl, from Debian's package wixl).
    add_custom_target(msi
      COMMAND ${CMAKE_COMMAND} -DZARN_BUILD_DIR=${CMAKE_BINARY_DIR} -DZARN_MSI_VERSION=${PROJECT_VERSION}
              -DZARN_MSI_FILE=${CMAKE_BINARY_DIR}/zarn-sign-tool-${PROJECT_VERSION}-win64.msi
              -P ${PROJECT_SOURCE_DIR}/cmake/packaging/MakeMsi.cmake
      DEPENDS zarnsign ZarnSignTool
      COMMENT "Making zarn-sign-tool-${PROJECT_VERSION}-win64.msi"
      VERBATIM)
  endif()
else()
  set(zarn_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zarn-sign-tool)
  set(zarn_with_window OFF)
  if(TARGET ZarnSignTool)
    set(zarn_with_window ON)
  endif()
  # The window program keeps its own name, in a folder of its own: it names its settings file after
  # itself. The command is the launcher zarn-sign-tool, lower case and without spaces.
  set(zarn_program_dir ${CMAKE_INSTALL_LIBEXECDIR}/zarn-sign-tool)

  # Debian wants manual pages and changelogs compressed, reproducibly (no name, no time stamp).
  set(zarn_compressed)
  set(zarn_to_compress docs/zarnsign.1 cmake/packaging/changelog)
  if(TARGET ZarnSignTool)
    list(APPEND zarn_to_compress docs/zarn-sign-tool.1)
  endif()
  foreach(source ${zarn_to_compress})
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${output}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      VERBATIM)
    list(APPEND zarn_compressed ${output})
  endforeach()
  add_custom_target(zarn_compressed_docs ALL DEPENDS ${zarn_compressed})

  install(FILES ${CMAKE_BINARY_DIR}/packaging/zarnsign.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/packaging/copyright
          DESTINATION ${zarn_doc_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/completions/zarnsign.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zarnsign)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/zarnsign.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

  if(TARGET ZarnSignTool)
    install(TARGETS ZarnSignTool RUNTIME DESTINATION ${zarn_program_dir})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/zarn-sign-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/images/icon256.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME zarn-sign-tool.png)
  endif()

  # The files that name an installed path, and the zsh completion whose folder depends on the
  # prefix, are made when installing: only then is the prefix known (--prefix, or /usr in the
  # Debian package).
  install(CODE "
    set(ZARN_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(ZARN_STAGING_DIR \"${CMAKE_BINARY_DIR}/packaging/install\")
    set(ZARN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(ZARN_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(ZARN_PROGRAM_DIR \"${zarn_program_dir}\")
    set(ZARN_WITH_WINDOW ${zarn_with_window})
    include(\"${PROJECT_SOURCE_DIR}/cmake/packaging/InstallPaths.cmake\")")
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
  set(CPACK_PACKAGE_DESCRIPTION [[
Zarn Sign Tool prepares Orvane project files for distribution: it signs
projects (.zovp) in place with an RSA signing key, can write an encrypted
copy (.zove) beside each, and reports who signed or encrypted a file, with
which key, and whether it verifies.

The window (zarn-sign-tool) does this for files dropped onto it; the
command-line program zarnsign does the same from scripts and build
pipelines, with the same keys and settings.]])
  # The install rules run with the package's prefix (/usr) as CMAKE_INSTALL_PREFIX, so the paths
  # written when installing are those of the installed package.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  # The libraries the programs link (libcrypto, freetype, ...) as the system's packages name them,
  # and the X11 libraries JUCE opens at run time.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
endif()
include(CPack)
