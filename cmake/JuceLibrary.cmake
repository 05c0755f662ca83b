# All JUCE modules the program uses, compiled once into one static library.
# JUCE modules are interface libraries that add their sources to every target linking them,
# so linking them from several of our libraries would compile and define them several times.
add_library(zarn_juce STATIC)
target_link_libraries(zarn_juce
  PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures
          juce::juce_graphics juce::juce_gui_basics
)
target_compile_definitions(zarn_juce PUBLIC
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
target_compile_definitions(zarn_juce INTERFACE $<TARGET_PROPERTY:zarn_juce,COMPILE_DEFINITIONS>)
target_include_directories(zarn_juce SYSTEM INTERFACE $<TARGET_PROPERTY:zarn_juce,INCLUDE_DIRECTORIES>)
# JUCE's own headers trip a few warnings of newer compilers; silence them for JUCE's sources only.
target_compile_options(zarn_juce PRIVATE -w)

if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  # Debian's JUCE decodes images with the system's libpng and libjpeg; it links them only to
  # targets made by juce_add_gui_app, so the library carries them for the tests too.
  target_link_libraries(zarn_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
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
  target_include_directories(zarn_juce SYSTEM PRIVATE ${ZARN_PNG_INCLUDE_DIR} ${ZARN_JPEG_INCLUDE_DIR})
  target_link_libraries(zarn_juce PUBLIC ${ZARN_PNG_LIBRARY} ${ZARN_JPEG_LIBRARY} ${ZARN_ZLIB_LIBRARY})
endif()
