# GNU ld keeps every function that has unwind data (its script keeps all of
# .pdata), so its --gc-sections drops almost nothing; lld ties each function's
# unwind data to the function and drops them together, which takes a fifth off
# the window program. clang is only the driver that runs lld with MinGW's
# start-up files; the libraries stay gcc's -posix ones, whose folder comes
# first so that the -win32 libstdc++ (no std::thread) is not picked.
set(CMAKE_CXX_LINK_EXECUTABLE
    "clang++-19 --target=${ORIEL_MINGW_TRIPLE} -fuse-ld=lld -L${ORIEL_MINGW_GCC_DIR} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -lpthread")
