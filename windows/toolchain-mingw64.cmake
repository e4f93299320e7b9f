# Cross build for 64-bit Windows with Debian's MinGW-w64. The -posix variant of
# the compiler is the one whose libstdc++ has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORIEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORIEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORIEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORIEL_MINGW_TRIPLE}-windres)

# nlohmann-json and Asio are header-only, so Debian's copies serve Windows too.
# Only those two are exposed, through a staging prefix of links: putting all of
# /usr/include on the path would let glibc's headers shadow MinGW's.
set(ORIEL_WINDOWS_STAGING ${CMAKE_CURRENT_LIST_DIR}/../build/windows-staging)
get_filename_component(ORIEL_WINDOWS_STAGING ${ORIEL_WINDOWS_STAGING} ABSOLUTE)
if(NOT EXISTS ${ORIEL_WINDOWS_STAGING}/include/asio.hpp)
  file(MAKE_DIRECTORY ${ORIEL_WINDOWS_STAGING}/include ${ORIEL_WINDOWS_STAGING}/share/cmake/nlohmann_json)
  foreach(entry nlohmann asio asio.hpp)
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/install-deps.sh native")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${ORIEL_WINDOWS_STAGING}/include/${entry} SYMBOLIC)
  endforeach()
  # Copied, not linked: the package's targets file locates its include folder
  # relative to its own path, which must be the staging prefix.
  file(GLOB nlohmann_configs /usr/share/cmake/nlohmann_json/*.cmake)
  file(COPY ${nlohmann_configs} DESTINATION ${ORIEL_WINDOWS_STAGING}/share/cmake/nlohmann_json)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ORIEL_MINGW_TRIPLE} ${ORIEL_WINDOWS_STAGING})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest_discover_tests) run through wine.
find_program(ORIEL_WINE wine)
if(ORIEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${ORIEL_WINE})
endif()

# Everything the executables need from the compiler's runtime goes inside them,
# so nothing but WebView2Loader.dll has to sit beside them. With the static
# runtime that is a lot of code nothing calls: each function and datum gets a
# section of its own, and the linker drops the sections nothing refers to.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")

# The programs are linked by lld (windows/link-with-lld.cmake, read after
# CMake's own Windows rules, which would replace a rule set here).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE ORIEL_MINGW_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(ORIEL_MINGW_GCC_DIR ${ORIEL_MINGW_LIBGCC} DIRECTORY)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/link-with-lld.cmake)

# Windows 10 is the floor (WebView2 needs it); naming it also quiets Asio's
# guess. NOMINMAX keeps windows.h from turning std::min/std::max into macros.
set(ORIEL_WINDOWS_FLAGS "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNOMINMAX -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${ORIEL_WINDOWS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ORIEL_WINDOWS_FLAGS}")
