# The WebAssembly build (emscripten): zlib and libzip built from Debian's
# source packages, the module the web page loads and the page itself (web/,
# bundled with esbuild).

set(KIRUNE_WASM_DEPS_DIR ${PROJECT_BINARY_DIR}/deps CACHE PATH
  "Where zlib and libzip for WebAssembly are fetched (Debian source packages) and built; kept between builds")
if(NOT EXISTS ${KIRUNE_WASM_DEPS_DIR}/prefix/lib/libzip.a OR NOT EXISTS ${KIRUNE_WASM_DEPS_DIR}/prefix/lib/libz.a)
  message(STATUS "Building zlib and libzip for WebAssembly from Debian's sources in ${KIRUNE_WASM_DEPS_DIR}")
  execute_process(
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/wasm/dependencies.sh ${KIRUNE_WASM_DEPS_DIR} ${CMAKE_TOOLCHAIN_FILE}
    RESULT_VARIABLE kirune_deps_result)
  if(NOT kirune_deps_result EQUAL 0)
    message(FATAL_ERROR "zlib and libzip could not be built for WebAssembly (cmake/wasm/dependencies.sh)")
  endif()
endif()
# Debian's emscripten has libc++ 14, without <memory_resource>: a header of
# the parts kirune uses stands in for it.
include(CheckIncludeFileCXX)
check_include_file_cxx(memory_resource KIRUNE_HAVE_MEMORY_RESOURCE)
if(NOT KIRUNE_HAVE_MEMORY_RESOURCE)
  include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/cmake/wasm/include)
endif()
# Parse errors are exceptions the binding catches: emscripten's default
# aborts on any throw.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

foreach(dep zlib libzip)
  add_library(kirune_wasm_${dep} STATIC IMPORTED)
  set_target_properties(kirune_wasm_${dep} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${KIRUNE_WASM_DEPS_DIR}/prefix/include)
endforeach()
set_target_properties(kirune_wasm_zlib PROPERTIES IMPORTED_LOCATION ${KIRUNE_WASM_DEPS_DIR}/prefix/lib/libz.a)
set_target_properties(kirune_wasm_libzip PROPERTIES
  IMPORTED_LOCATION ${KIRUNE_WASM_DEPS_DIR}/prefix/lib/libzip.a
  INTERFACE_LINK_LIBRARIES kirune_wasm_zlib)

function(kirune_wasm_targets)
  # The module: kirune.js with the wasm inside (SINGLE_FILE), so the page
  # needs no fetch and works from file://.
  add_executable(kirune_wasm src/kirune/wasm/binding.cpp)
  # The public API only: the internal headers are not on its include path.
  target_link_libraries(kirune_wasm PRIVATE kirune)
  kirune_target_options(kirune_wasm)
  set_target_properties(kirune_wasm PROPERTIES OUTPUT_NAME kirune SUFFIX .js)
  target_link_options(kirune_wasm PRIVATE
    --bind -sMODULARIZE=1 -sEXPORT_NAME=createKirune -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1
    -sMAXIMUM_MEMORY=4GB -sENVIRONMENT=web,worker,node -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0
    -sINCOMING_MODULE_JS_API=[])

  # The page: web/ bundled by web/build.mjs (esbuild) into web/ of the build
  # folder. Its npm packages are installed by `npm ci` in web/.
  find_program(KIRUNE_NODE NAMES node nodejs REQUIRED)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/web/node_modules/esbuild)
    find_program(KIRUNE_NPM NAMES npm REQUIRED)
    message(STATUS "Installing the web page's npm packages (npm ci in web/)")
    execute_process(COMMAND ${KIRUNE_NPM} ci --no-audit --no-fund
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0)
      message(FATAL_ERROR "npm ci failed in web/")
    endif()
  endif()
  file(GLOB web_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/src/*)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/web/index.html ${PROJECT_BINARY_DIR}/web/app.js
    COMMAND ${KIRUNE_NODE} ${PROJECT_SOURCE_DIR}/web/build.mjs $<TARGET_FILE:kirune_wasm> ${PROJECT_BINARY_DIR}/web
    DEPENDS kirune_wasm ${PROJECT_SOURCE_DIR}/web/build.mjs ${web_sources}
    COMMENT "Bundling the web page"
    VERBATIM)
  add_custom_target(kirune_web ALL DEPENDS ${PROJECT_BINARY_DIR}/web/index.html)
endfunction()
