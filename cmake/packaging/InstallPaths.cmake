# Part of `cmake --install` (and of CPack's install step): the files that name where things were
# installed, written now that CMAKE_INSTALL_PREFIX is the final prefix.
# In: ZARN_SOURCE_DIR, ZARN_STAGING_DIR, ZARN_BINDIR, ZARN_DATADIR, ZARN_PROGRAM_DIR (relative to
# the prefix or absolute), ZARN_WITH_WINDOW.

foreach(dir BINDIR DATADIR PROGRAM_DIR)
  cmake_path(ABSOLUTE_PATH ZARN_${dir} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
             OUTPUT_VARIABLE full_${dir})
endforeach()

# zsh reads /usr/share/zsh/vendor-completions for the system's packages, site-functions elsewhere
# (/usr/local/share/zsh/site-functions is on its default path).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_dir "${full_DATADIR}/zsh/vendor-completions")
else()
  set(zsh_dir "${full_DATADIR}/zsh/site-functions")
endif()
file(INSTALL "${ZARN_SOURCE_DIR}/completions/_zarnsign" DESTINATION "${zsh_dir}")

if(NOT ZARN_WITH_WINDOW)
  return()
endif()
set(ZARN_WINDOW_PROGRAM "${full_PROGRAM_DIR}/Zarn Sign Tool")
set(ZARN_WINDOW_LAUNCHER "${full_BINDIR}/zarn-sign-tool")
configure_file("${ZARN_SOURCE_DIR}/cmake/packaging/zarn-sign-tool.in" "${ZARN_STAGING_DIR}/zarn-sign-tool" @ONLY)
configure_file("${ZARN_SOURCE_DIR}/docs/zarn-sign-tool.desktop.in" "${ZARN_STAGING_DIR}/zarn-sign-tool.desktop" @ONLY)
file(INSTALL "${ZARN_STAGING_DIR}/zarn-sign-tool" DESTINATION "${full_BINDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL "${ZARN_STAGING_DIR}/zarn-sign-tool.desktop" DESTINATION "${full_DATADIR}/applications")
