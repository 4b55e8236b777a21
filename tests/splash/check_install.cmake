# Installs BUILD_DIR into PREFIX and checks the desktop integration there:
# the programs (EXPECT, comma-separated paths under PREFIX), the icon at every
# bitmap size (ICON_SIZES) and a desktop entry that desktop-file-validate
# (VALIDATOR, may be empty) accepts without a remark.
cmake_minimum_required(VERSION 3.21)

foreach(var BUILD_DIR PREFIX EXPECT ICON_SIZES)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_install: ${var} not given")
  endif()
endforeach()
string(REPLACE "," ";" EXPECT "${EXPECT}")
string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

set(failures "")
foreach(path IN LISTS EXPECT)
  if(NOT EXISTS "${PREFIX}/${path}")
    string(APPEND failures "missing: ${path}\n")
  endif()
endforeach()

# Programs must be executable files.
foreach(path IN LISTS EXPECT)
  if(path MATCHES "^bin/" AND EXISTS "${PREFIX}/${path}")
    execute_process(COMMAND test -f "${PREFIX}/${path}" -a -x "${PREFIX}/${path}" RESULT_VARIABLE notexe)
    if(NOT notexe EQUAL 0)
      string(APPEND failures "not an executable file: ${path}\n")
    endif()
  endif()
endforeach()

# Every bitmap icon is a PNG of the size its folder names (the IHDR width and
# height sit at bytes 16 to 23, big-endian).
foreach(side IN LISTS ICON_SIZES)
  set(png "${PREFIX}/share/icons/hicolor/${side}x${side}/apps/ktsetup.png")
  if(NOT EXISTS "${png}")
    string(APPEND failures "missing: share/icons/hicolor/${side}x${side}/apps/ktsetup.png\n")
    continue()
  endif()
  file(READ "${png}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL side OR NOT height EQUAL side)
    string(APPEND failures "${side}x${side} icon is not a ${side} x ${side} PNG (${width} x ${height})\n")
  endif()
endforeach()

set(svg "${PREFIX}/share/icons/hicolor/scalable/apps/ktsetup.svg")
if(EXISTS "${svg}")
  file(READ "${svg}" svgtext)
  if(NOT svgtext MATCHES "<svg[ \t\r\n]")
    string(APPEND failures "scalable icon is not SVG\n")
  endif()
endif()

set(entry "${PREFIX}/share/applications/ktsetup.desktop")
if(EXISTS "${entry}")
  file(STRINGS "${entry}" lines)
  foreach(want "Exec=ktsetup" "Icon=ktsetup" "Type=Application")
    if(NOT want IN_LIST lines)
      string(APPEND failures "desktop entry lacks ${want}\n")
    endif()
  endforeach()
  if(VALIDATOR)
    execute_process(COMMAND "${VALIDATOR}" "${entry}"
                    RESULT_VARIABLE vrc OUTPUT_VARIABLE vout ERROR_VARIABLE verr)
    string(STRIP "${vout}${verr}" remarks)
    if(NOT vrc EQUAL 0 OR NOT remarks STREQUAL "")
      string(APPEND failures "desktop-file-validate (${vrc}):\n${remarks}\n")
    endif()
  else()
    message(STATUS "desktop-file-validate not found (Debian: desktop-file-utils); entry not validated")
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "installed tree under ${PREFIX}:\n${failures}")
endif()
message(STATUS "installed tree under ${PREFIX} is complete")
