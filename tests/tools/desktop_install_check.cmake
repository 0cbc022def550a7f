# Checks the desktop side of the program: the entry passes desktop-file-validate, and an
# install of the build into a fresh prefix holds the program, the entry and the icons where
# desktops look for them. Run as `cmake -DBUILD_DIR=… -DSOURCE_DIR=… -DWORK_DIR=…
# -DICON_SIZES="16;…" -P desktop_install_check.cmake`.
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR ICON_SIZES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (Debian package desktop-file-utils)")
endif()

function(validate entry)
  execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # desktop-file-validate exits 0 on hints too; anything it prints about the entry is a fault.
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entry} failed (${status}):\n${out}${err}")
  endif()
endfunction()

validate(${SOURCE_DIR}/resources/kivo.desktop)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(expected bin/kivo share/applications/kivo.desktop share/icons/hicolor/scalable/apps/kivo.svg)
foreach(size ${ICON_SIZES})
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/kivo.png)
endforeach()
foreach(file ${expected})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${prefix}/bin OR NOT EXISTS ${prefix}/bin/kivo)
  message(FATAL_ERROR "the program is not installed")
endif()
validate(${prefix}/share/applications/kivo.desktop)

# Each PNG is as large as the folder it sits in says (the width and height of its header).
foreach(size ${ICON_SIZES})
  file(READ ${prefix}/share/icons/hicolor/${size}x${size}/apps/kivo.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 8 width)
  string(SUBSTRING "${header}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "the ${size} px icon is ${width} x ${height}")
  endif()
endforeach()

# The entry names the installed program and the installed icon.
file(STRINGS ${prefix}/share/applications/kivo.desktop lines)
list(FIND lines "Exec=kivo" exec)
list(FIND lines "Icon=kivo" icon)
if(exec EQUAL -1 OR icon EQUAL -1)
  message(FATAL_ERROR "the entry does not start \"kivo\" with the icon \"kivo\"")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "desktop entry valid; ${prefix} held every installed file")
