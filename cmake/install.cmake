# What `cmake --install` and `cpack -G DEB` put on a vendor's build machine:
#   bin/mkupdate
#   share/<UPDATE_DATA_NAME>/win32/update.exe   the default stub
#   share/<UPDATE_DATA_NAME>/win64/update.exe
# mkupdate finds the stubs relative to its own executable, so the prefix can
# be moved after installing.

# Without the release preset's own stub builds, the stubs of the win32 and
# win64 presets are installed.
if(NOT DEFINED UPDATE_STUB_DIR)
  set(UPDATE_STUB_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH
      "Folder that holds win32/update.exe and win64/update.exe for installing")
endif()

install(TARGETS mkupdate RUNTIME DESTINATION bin)
foreach(arch win32 win64)
  install(FILES ${UPDATE_STUB_DIR}/${arch}/update.exe
          DESTINATION share/${UPDATE_DATA_NAME}/${arch})
endforeach()

set(CPACK_PACKAGE_NAME ${UPDATE_DATA_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maker of self-applying file updates for Windows, with its update.exe stubs")
set(CPACK_PACKAGE_CONTACT "Kinoko File Update maintainers <update@kinoko.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The maker's shared libraries (libdivsufsort, libstdc++) as dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
