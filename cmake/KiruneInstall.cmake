# Installs the library as a package others build on: the static library and
# its public headers, the `kirune` command, the stylesheet (installed beside
# its embedding in CMakeLists.txt), a CMake package (find_package(kirune),
# target kirune::kirune) and a pkg-config file (kirune.pc).
include(CMakePackageConfigHelpers)

set(KIRUNE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kirune
    CACHE STRING "Where kirune-config.cmake is installed, relative to the prefix")
mark_as_advanced(KIRUNE_INSTALL_CMAKEDIR)

install(TARGETS kirune kirune_cli
  EXPORT kiruneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kirune
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT kiruneTargets
  NAMESPACE kirune::
  FILE kirune-targets.cmake
  DESTINATION ${KIRUNE_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/kirune-config.cmake.in
  ${PROJECT_BINARY_DIR}/kirune-config.cmake
  INSTALL_DESTINATION ${KIRUNE_INSTALL_CMAKEDIR})
# Before 1.0 a minor release may break callers; from 1.0 on only a major one.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(kirune_compatibility SameMinorVersion)
else()
  set(kirune_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kirune-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${kirune_compatibility})
install(FILES
  ${PROJECT_BINARY_DIR}/kirune-config.cmake
  ${PROJECT_BINARY_DIR}/kirune-config-version.cmake
  DESTINATION ${KIRUNE_INSTALL_CMAKEDIR})

# kirune.pc finds the prefix from its own place, so the package can be
# installed into any prefix (`cmake --install --prefix DIR`) or moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KIRUNE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(KIRUNE_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(KIRUNE_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH kirune_pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" kirune_pc_up "${kirune_pc_up}")
  set(KIRUNE_PC_PREFIX "\${pcfiledir}/${kirune_pc_up}")
  set(KIRUNE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(KIRUNE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/kirune.pc.in ${PROJECT_BINARY_DIR}/kirune.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kirune.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
