# Installs a kirune build into a fresh prefix and builds the program in this
# folder against it twice, through find_package(kirune) and through
# pkg-config, then runs both builds.
#
#   cmake -DKIRUNE_BINARY_DIR=… -DWORK_DIR=… -DCXX=… -DPKG_CONFIG=… -DLIBDIR=lib
#         -DGENERATOR=Ninja [-DMAKE_PROGRAM=…] [-DEXTRA_FLAGS=…] -P run.cmake
#
# EXTRA_FLAGS (a list) is given to every compile and link of the program;
# a sanitizer build passes its -fsanitize options there.
cmake_minimum_required(VERSION 3.25)
foreach(var KIRUNE_BINARY_DIR WORK_DIR CXX PKG_CONFIG LIBDIR GENERATOR)
  if(NOT ${var})
    message(FATAL_ERROR "run.cmake: ${var} is not set")
  endif()
endforeach()
set(source_dir "${CMAKE_CURRENT_LIST_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("cmake --install" ${CMAKE_COMMAND} --install "${KIRUNE_BINARY_DIR}" --prefix "${prefix}")

# Through the CMake package.
list(JOIN EXTRA_FLAGS " " extra_flags)
set(generator_args -G "${GENERATOR}")
if(MAKE_PROGRAM)
  list(APPEND generator_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
run("configure with find_package(kirune)"
    ${CMAKE_COMMAND} -S "${source_dir}" -B "${WORK_DIR}/cmake-build" ${generator_args}
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    "-DCMAKE_CXX_FLAGS=${extra_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${extra_flags}")
file(STRINGS "${WORK_DIR}/cmake-build/CMakeCache.txt" found REGEX "^kirune_DIR:")
if(NOT found STREQUAL "kirune_DIR:PATH=${prefix}/${LIBDIR}/cmake/kirune")
  message(FATAL_ERROR "find_package(kirune) found another package: ${found}")
endif()
run("build with kirune::kirune" ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
run("program built with kirune::kirune" "${WORK_DIR}/cmake-build/app")

# Through pkg-config, with a plain compiler call.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs kirune
                RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags ERROR_VARIABLE pc_error
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs kirune failed:\n${pc_error}")
endif()
execute_process(COMMAND "${PKG_CONFIG}" --modversion kirune
                RESULT_VARIABLE rc OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --modversion kirune failed")
endif()
message(STATUS "pkg-config --cflags --libs kirune: ${pc_flags}")
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run("build with pkg-config"
    "${CXX}" ${EXTRA_FLAGS} "-DKIRUNE_PACKAGE_VERSION=\"${pc_version}\""
    "${source_dir}/app.cpp" ${pc_flags} -o "${WORK_DIR}/app-pkg-config")
run("program built with pkg-config" "${WORK_DIR}/app-pkg-config")
