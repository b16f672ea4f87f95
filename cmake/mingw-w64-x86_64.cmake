# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
# Test executables run under Wine through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static libraries of the general reader and of PNG output, which
# scripts/build-mingw-libs.sh builds into its cache and names in
# libraries.cmake there (VEXLOR_MINGW_PREFIXES): found like the system's.
# VEXLOR_MINGW_CACHE in the environment names another cache, as it does
# for the script.
if(DEFINED ENV{VEXLOR_MINGW_CACHE} AND NOT "$ENV{VEXLOR_MINGW_CACHE}" STREQUAL "")
    set(VEXLOR_MINGW_CACHE "$ENV{VEXLOR_MINGW_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(VEXLOR_MINGW_CACHE "$ENV{XDG_CACHE_HOME}/vexlor-mingw")
else()
    set(VEXLOR_MINGW_CACHE "$ENV{HOME}/.cache/vexlor-mingw")
endif()
set(VEXLOR_MINGW_PREFIXES "")
if(EXISTS "${VEXLOR_MINGW_CACHE}/libraries.cmake")
    include("${VEXLOR_MINGW_CACHE}/libraries.cmake")
    list(APPEND CMAKE_FIND_ROOT_PATH ${VEXLOR_MINGW_PREFIXES})
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
