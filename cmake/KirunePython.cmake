# Builds the kirune_py extension module for CPython 3.12 and, when present,
# for CPython 3.13. Without CPython 3.12 the module is skipped with a message
# when KIRUNE_BUILD_PYTHON is AUTO, and configuring fails when it is ON.
#
# Interpreters are found with CMake's FindPython (Interpreter and
# Development.Module): -DPython_EXECUTABLE=... or -DPython_ROOT_DIR=... (or
# the Python_ROOT_DIR environment variable) choose one, else it is searched
# for as FindPython searches. When none of those is given and pyenv is
# installed, pyenv's newest 3.12 (or 3.13) is offered as the root, since
# pyenv keeps interpreters off PATH until one is chosen.
#
# With KIRUNE_PYTHON_ONLY_EXECUTABLE on, the module is built for
# -DPython_EXECUTABLE alone (CPython 3.12 or later) and no other interpreter is
# looked for: a wheel build for that interpreter.
#
# `cmake --install` (component `python`) writes the package kirune_py/ — the
# module as kirune_py/__init__<EXT_SUFFIX>, its stubs as __init__.pyi and the
# py.typed marker — into KIRUNE_PYTHON_INSTALL_DIR (a relative directory is
# under the install prefix). By default that is the interpreter's
# site-packages, or, for an install into another prefix than the configured
# one (`cmake --install --prefix DIR`), DIR/lib/python3.X/site-packages.

function(kirune_python_works exe out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT exe OR NOT EXISTS "${exe}")
    return()
  endif()
  execute_process(COMMAND "${exe}" -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND version MATCHES "^3\\.[0-9]+$")
    set(${out} ${version} PARENT_SCOPE)
  endif()
endfunction()

# Finds CPython `minor` (e.g. 3.12) with its development files through
# FindPython; sets out to its interpreter, or to "" when there is none.
function(kirune_find_python minor out)
  set(${out} "" PARENT_SCOPE)
  if(NOT Python_EXECUTABLE AND NOT Python_ROOT_DIR AND "$ENV{Python_ROOT_DIR}" STREQUAL "")
    find_program(KIRUNE_PYENV pyenv)
    if(KIRUNE_PYENV)
      execute_process(COMMAND "${KIRUNE_PYENV}" latest "${minor}" OUTPUT_VARIABLE release
                      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0 AND release)
        execute_process(COMMAND "${KIRUNE_PYENV}" prefix "${release}" OUTPUT_VARIABLE prefix
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
        if(rc EQUAL 0 AND IS_DIRECTORY "${prefix}")
          set(Python_ROOT_DIR "${prefix}")
        endif()
      endif()
    endif()
  endif()
  find_package(Python ${minor} EXACT QUIET COMPONENTS Interpreter Development.Module)
  if(Python_Interpreter_FOUND AND Python_Development.Module_FOUND)
    set(${out} "${Python_EXECUTABLE}" PARENT_SCOPE)
  endif()
endfunction()

# Adds an extension module target built against interpreter `exe`.
function(kirune_python_module target exe outdir)
  execute_process(
    COMMAND "${exe}" -c "import os, sysconfig as s; print(s.get_paths()['include']); print(s.get_config_var('EXT_SUFFIX')); print(s.get_paths()['platlib']); print(os.path.relpath(s.get_path('platlib', vars={'base': '/p', 'platbase': '/p'}), '/p'))"
    OUTPUT_VARIABLE info OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot query ${exe} for its build settings")
  endif()
  string(REPLACE "\n" ";" info "${info}")
  list(GET info 0 include_dir)
  list(GET info 1 suffix)
  list(GET info 2 platlib)
  list(GET info 3 platlib_relative)
  if(NOT EXISTS "${include_dir}/Python.h")
    message(FATAL_ERROR "${exe} has no development headers (no Python.h in ${include_dir})")
  endif()
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/src/kirune/python/bindings.cpp)
  target_include_directories(${target} SYSTEM PRIVATE "${include_dir}")
  # The public API only: the internal headers are not on its include path.
  target_link_libraries(${target} PRIVATE kirune)
  kirune_target_options(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME kirune_py SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${outdir}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(${target}_PLATLIB "${platlib}" PARENT_SCOPE)
  set(${target}_PLATLIB_RELATIVE "${platlib_relative}" PARENT_SCOPE)
endfunction()

set(KIRUNE_PYTHON_INSTALL_DIR "" CACHE STRING
  "Directory that receives the kirune_py package (default: the interpreter's site-packages)")

# Installs the module built as `target`, with its stubs and marker, as the
# package kirune_py (an extension module may be a package's __init__).
function(kirune_python_install target)
  get_target_property(suffix ${target} SUFFIX)
  set(stubs ${PROJECT_SOURCE_DIR}/src/kirune/python/kirune_py.pyi)
  set(marker ${PROJECT_SOURCE_DIR}/src/kirune/python/py.typed)
  if(NOT KIRUNE_PYTHON_INSTALL_DIR STREQUAL "")
    set(dir "${KIRUNE_PYTHON_INSTALL_DIR}/kirune_py")
    install(FILES "$<TARGET_FILE:${target}>" DESTINATION "${dir}" RENAME "__init__${suffix}" COMPONENT python)
    install(FILES ${stubs} DESTINATION "${dir}" RENAME __init__.pyi COMPONENT python)
    install(FILES ${marker} DESTINATION "${dir}" COMPONENT python)
    return()
  endif()
  # The interpreter's site-packages, unless the install goes to another
  # prefix than the configured one (`cmake --install --prefix DIR`): then the
  # place that interpreter would use under DIR.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
      set(kirune_py_dir \"${${target}_PLATLIB}/kirune_py\")
    else()
      set(kirune_py_dir \"\${CMAKE_INSTALL_PREFIX}/${${target}_PLATLIB_RELATIVE}/kirune_py\")
    endif()
    file(INSTALL DESTINATION \"\${kirune_py_dir}\" TYPE FILE RENAME \"__init__${suffix}\"
         FILES \"$<TARGET_FILE:${target}>\")
    file(INSTALL DESTINATION \"\${kirune_py_dir}\" TYPE FILE RENAME __init__.pyi FILES \"${stubs}\")
    file(INSTALL DESTINATION \"\${kirune_py_dir}\" TYPE FILE FILES \"${marker}\")
  " COMPONENT python)
endfunction()

if(KIRUNE_PYTHON_ONLY_EXECUTABLE)
  kirune_python_works("${Python_EXECUTABLE}" version)
  if(NOT version OR version VERSION_LESS 3.12)
    message(FATAL_ERROR
      "KIRUNE_PYTHON_ONLY_EXECUTABLE needs -DPython_EXECUTABLE=<CPython 3.12 or later>; got '${Python_EXECUTABLE}'")
  endif()
  # Target and directory names as in a full build: kirune_py for 3.12, kirune_py_313 for 3.13, ...
  string(REPLACE "." "" nodot "${version}")
  set(target kirune_py_${nodot})
  if(version STREQUAL "3.12")
    set(target kirune_py)
  endif()
  set(KIRUNE_PYTHON${nodot} "${Python_EXECUTABLE}")
  message(STATUS "kirune_py: CPython ${version} at ${Python_EXECUTABLE} only")
  kirune_python_module(${target} "${Python_EXECUTABLE}" "${PROJECT_BINARY_DIR}/python${version}")
  kirune_python_install(${target})
  return()
endif()

kirune_find_python(3.12 KIRUNE_PYTHON312)
if(NOT KIRUNE_PYTHON312)
  string(CONCAT kirune_python_hint
    "pass -DPython_EXECUTABLE=/path/to/python3.12 or -DPython_ROOT_DIR=/its/prefix, "
    "or put python3.12 and its headers where FindPython looks")
  if(KIRUNE_BUILD_PYTHON STREQUAL "AUTO")
    message(STATUS "kirune_py: CPython 3.12 not found, the module is not built (${kirune_python_hint})")
    return()
  endif()
  message(FATAL_ERROR
    "CPython 3.12 not found: ${kirune_python_hint}. "
    "Configure with -DKIRUNE_BUILD_PYTHON=OFF to skip the module.")
endif()
message(STATUS "kirune_py: CPython 3.12 at ${KIRUNE_PYTHON312}")
kirune_python_module(kirune_py "${KIRUNE_PYTHON312}" "${PROJECT_BINARY_DIR}/python3.12")
kirune_python_install(kirune_py)

kirune_find_python(3.13 KIRUNE_PYTHON313)
if(KIRUNE_PYTHON313)
  message(STATUS "kirune_py: also building for CPython 3.13 at ${KIRUNE_PYTHON313}")
  kirune_python_module(kirune_py_313 "${KIRUNE_PYTHON313}" "${PROJECT_BINARY_DIR}/python3.13")
endif()
