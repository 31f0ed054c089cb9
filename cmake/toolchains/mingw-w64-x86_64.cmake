# Cross-builds the Windows executables with Debian's g++-mingw-w64-x86-64 and runs them (ctest,
# test discovery) under Wine, when Debian's wine64 is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs (libstdc++, winpthread) to find at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian installs the wine64 loader outside PATH.
find_program(VELMORIA_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine)
if(VELMORIA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${VELMORIA_WINE})
endif()
