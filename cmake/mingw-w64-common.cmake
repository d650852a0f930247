# What both mingw-w64 toolchains share. The posix thread model has
# std::thread and std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${VARNOLT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOLT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOLT_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VARNOLT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No DLL travels beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine; wine64 only, as wine32 breaks Wine on this kernel.
# The script starts again a Wine that failed before starting the program.
find_program(VARNOLT_WINE NAMES wine64 PATHS /usr/lib/wine)
if(VARNOLT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-test.sh ${VARNOLT_WINE})
endif()
