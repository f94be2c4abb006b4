# Both update executables cross-built inside a host build, so that one
# configure (the release preset) yields the maker and the stubs it packs.
# Each stub gets its own build folder beside the maker: BINARY/win32 and
# BINARY/win64, where the maker looks for them in a build tree.
include(ExternalProject)

# add_stub(arch toolchain): BINARY/arch/update.exe, MinSizeRel, rebuilt
# whenever the host build runs so that source edits reach it.
function(add_stub arch toolchain)
  ExternalProject_Add(stub_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/${arch}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
               -DCMAKE_BUILD_TYPE=MinSizeRel
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/${arch}/update.exe)
endfunction()

add_stub(win32 toolchain-i686-w64-mingw32.cmake)
add_stub(win64 toolchain-x86_64-w64-mingw32.cmake)
set(UPDATE_STUB_DIR ${PROJECT_BINARY_DIR})
