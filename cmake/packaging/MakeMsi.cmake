# Makes the Windows installer from a MinGW build: installs the build's programs, stripped, into a
# staging folder and has wixl package them by zarn-sign-tool.wxs.
# Usage: cmake -DZARN_BUILD_DIR=DIR -DZARN_MSI_VERSION=A.B.C.D -DZARN_MSI_FILE=FILE -P MakeMsi.cmake
foreach(variable ZARN_BUILD_DIR ZARN_MSI_VERSION ZARN_MSI_FILE)
  if(NOT ${variable})
    message(FATAL_ERROR "MakeMsi.cmake: ${variable} is not set")
  endif()
endforeach()
find_program(WIXL wixl)
if(NOT WIXL)
  message(FATAL_ERROR "MakeMsi.cmake: wixl is not installed (scripts/install-deps.sh windows installs it)")
endif()

get_filename_component(msi "${ZARN_MSI_FILE}" ABSOLUTE)
string(MD5 stage_name "${msi}")
set(stage "${ZARN_BUILD_DIR}/packaging/msi-${stage_name}")
file(REMOVE_RECURSE "${stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${ZARN_BUILD_DIR}" --prefix "${stage}" --strip
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "MakeMsi.cmake: installing ${ZARN_BUILD_DIR} into ${stage} failed")
endif()
# wixl takes the sources' folder relative to where it runs.
execute_process(COMMAND "${WIXL}" --arch x64 -D "Version=${ZARN_MSI_VERSION}" -D ProgramFolder=bin
                        -o "${msi}" "${CMAKE_CURRENT_LIST_DIR}/zarn-sign-tool.wxs"
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result)
file(REMOVE_RECURSE "${stage}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "MakeMsi.cmake: wixl failed")
endif()
