# The JUCE modules the programs use, compiled once into two static libraries: zarn_juce_core
# (juce_core, juce_events) for the engine and the command line, zarn_juce_gui (the window's
# modules) for ui/ and app/ only, so the command-line program carries no GUI code.
# JUCE modules are interface libraries that add their sources to every target linking them,
# and each module pulls in the sources of the modules it depends on; linking them from several
# of our libraries would compile and define them several times.
set(zarn_juce_definitions
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# Consumers compile with the library's own definitions and include folders, which hold those of
# the JUCE modules it took in.
function(zarn_export_juce_usage target)
  target_compile_definitions(${target} PUBLIC ${zarn_juce_definitions})
  target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  # JUCE's own headers trip a few warnings of newer compilers; silence them for JUCE's sources only.
  target_compile_options(${target} PRIVATE -w)
endfunction()

add_library(zarn_juce_core STATIC)
target_link_libraries(zarn_juce_core PRIVATE juce::juce_core juce::juce_events)
zarn_export_juce_usage(zarn_juce_core)
# Debug builds of juce_core print "JUCE v7.0.5" on standard error at start, which is the command
# line's error channel. A property of that one source, so nothing else is compiled anew.
get_target_property(zarn_juce_core_sources juce::juce_core INTERFACE_SOURCES)
set_source_files_properties(${zarn_juce_core_sources} TARGET_DIRECTORY zarn_juce_core
                            PROPERTIES COMPILE_DEFINITIONS JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

# The GUI modules' own sources and usage requirements, without the modules they depend on
# (those come compiled from zarn_juce_core).
add_library(zarn_juce_gui STATIC)
foreach(module juce_data_structures juce_graphics juce_gui_basics)
  foreach(property SOURCES COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS LINK_LIBRARIES)
    get_target_property(values juce::${module} INTERFACE_${property})
    if(NOT values)
      continue()
    endif()
    if(property STREQUAL "SOURCES")
      target_sources(zarn_juce_gui PRIVATE ${values})
    elseif(property STREQUAL "COMPILE_DEFINITIONS")
      target_compile_definitions(zarn_juce_gui PRIVATE ${values})
    elseif(property STREQUAL "INCLUDE_DIRECTORIES")
      target_include_directories(zarn_juce_gui PRIVATE ${values})
    elseif(property STREQUAL "COMPILE_OPTIONS")
      target_compile_options(zarn_juce_gui PRIVATE ${values})
    else()
      # System libraries stay; the other JUCE modules are not compiled in again.
      list(FILTER values EXCLUDE REGEX "^(juce::)?juce_[a-z_]+$")
      target_link_libraries(zarn_juce_gui PUBLIC ${values})
    endif()
  endforeach()
endforeach()
target_link_libraries(zarn_juce_gui PUBLIC zarn_juce_core)
zarn_export_juce_usage(zarn_juce_gui)

if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  # Debian's JUCE decodes images with the system's libpng and libjpeg; it links them only to
  # targets made by juce_add_gui_app, so the library carries them for the tests too.
  target_link_libraries(zarn_juce_gui PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

if(MINGW)
  # Debian's JUCE leaves out its bundled image and zlib code; on Windows the static MinGW
  # builds stand in for the system libraries. zlib by its archive name: -lz would pick
  # libz.dll.a and make every program import zlib1.dll, which Windows does not have.
  find_path(ZARN_PNG_INCLUDE_DIR png.h REQUIRED)
  find_path(ZARN_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
  find_library(ZARN_PNG_LIBRARY NAMES libpng.a REQUIRED)
  find_library(ZARN_JPEG_LIBRARY NAMES libjpeg.a REQUIRED)
  find_library(ZARN_ZLIB_LIBRARY NAMES libz.a REQUIRED)
  target_include_directories(zarn_juce_gui SYSTEM PRIVATE ${ZARN_PNG_INCLUDE_DIR} ${ZARN_JPEG_INCLUDE_DIR})
  target_link_libraries(zarn_juce_gui PUBLIC ${ZARN_PNG_LIBRARY} ${ZARN_JPEG_LIBRARY})
  target_link_libraries(zarn_juce_core PUBLIC ${ZARN_ZLIB_LIBRARY})
endif()
