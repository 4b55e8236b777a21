# Cross build for 64-bit Windows on a Linux host with MinGW-w64 (posix thread
# model, the one the Qt build for the target uses).
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DKTSETUP_QT_MINGW_DIR=/path/to/qt6-mingw
#
# KTSETUP_QT_MINGW_DIR is the folder Qt for the target was extracted to (it
# may also come from the environment). Qt's host tools (moc, rcc, uic) are
# the host's own Qt of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KT_MINGW_TRIPLE}-windres)

if(NOT KTSETUP_QT_MINGW_DIR AND DEFINED ENV{KTSETUP_QT_MINGW_DIR})
  set(KTSETUP_QT_MINGW_DIR "$ENV{KTSETUP_QT_MINGW_DIR}")
endif()
# try_compile projects read this file again: hand them the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KTSETUP_QT_MINGW_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/${KT_MINGW_TRIPLE} ${KTSETUP_QT_MINGW_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "Host Qt of the same version")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")

# The compiler's own runtime DLLs, which the packaging copies beside the
# programs: libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll.
set(KT_MINGW_RUNTIME_DIRS
    /usr/lib/gcc/${KT_MINGW_TRIPLE}/12-posix
    /usr/${KT_MINGW_TRIPLE}/lib)
