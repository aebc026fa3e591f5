# Cross build for Windows x64 with Debian's mingw-w64 (posix thread model, so std::thread and
# std::mutex work). Everything links statically: the .exe needs no mingw runtime DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVELO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVELO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVELO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVELO_MINGW_TRIPLE}-windres)

# Static libraries cross-built by scripts/lib/windows-deps.sh (";"-separated prefixes).
if(NOT TAVELO_WINDOWS_DEPS AND DEFINED ENV{TAVELO_WINDOWS_DEPS})
  set(TAVELO_WINDOWS_DEPS "$ENV{TAVELO_WINDOWS_DEPS}")
endif()
set(TAVELO_WINDOWS_DEPS "${TAVELO_WINDOWS_DEPS}" CACHE STRING "Prefixes of the mingw-w64 libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVELO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVELO_MINGW_TRIPLE} ${TAVELO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
