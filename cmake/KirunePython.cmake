# Builds the kirune_py extension module for CPython 3.12 (required when
# KIRUNE_BUILD_PYTHON is on) and, when present, for CPython 3.13.
#
# CPython 3.12 is found, in order: -DPython_EXECUTABLE=..., a working
# python3.12 on PATH, pyenv's versions directory.
#
# With KIRUNE_PYTHON_ONLY_EXECUTABLE on, the module is built for
# -DPython_EXECUTABLE alone (CPython 3.12 or later) and no other interpreter is
# looked for: a wheel build for that interpreter.
#
# `cmake --install` (component `python`) writes the package kirune_py/ — the
# module as kirune_py/__init__<EXT_SUFFIX>, its stubs as __init__.pyi and the
# py.typed marker — into KIRUNE_PYTHON_INSTALL_DIR, by default the
# interpreter's site-packages; a relative directory is under the install prefix.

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

# Finds an interpreter of version `minor` (e.g. 3.12); sets out to its path.
function(kirune_find_python minor out)
  set(candidates)
  if(minor STREQUAL "3.12" AND Python_EXECUTABLE)
    list(APPEND candidates "${Python_EXECUTABLE}")
  endif()
  find_program(path_python NAMES python${minor} NO_CACHE)
  if(path_python)
    list(APPEND candidates "${path_python}")
  endif()
  set(pyenv_root "$ENV{PYENV_ROOT}")
  if(NOT pyenv_root)
    set(pyenv_root "$ENV{HOME}/.pyenv")
  endif()
  file(GLOB pyenv_pythons "${pyenv_root}/versions/${minor}*/bin/python${minor}")
  list(SORT pyenv_pythons COMPARE NATURAL ORDER DESCENDING)
  list(APPEND candidates ${pyenv_pythons})
  foreach(candidate IN LISTS candidates)
    kirune_python_works("${candidate}" version)
    if(version STREQUAL minor)
      set(${out} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Adds an extension module target built against interpreter `exe`.
function(kirune_python_module target exe outdir)
  execute_process(
    COMMAND "${exe}" -c "import sysconfig as s; print(s.get_paths()['include']); print(s.get_config_var('EXT_SUFFIX')); print(s.get_paths()['platlib'])"
    OUTPUT_VARIABLE info OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot query ${exe} for its build settings")
  endif()
  string(REPLACE "\n" ";" info "${info}")
  list(GET info 0 include_dir)
  list(GET info 1 suffix)
  list(GET info 2 platlib)
  if(NOT EXISTS "${include_dir}/Python.h")
    message(FATAL_ERROR "${exe} has no development headers (no Python.h in ${include_dir})")
  endif()
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/src/kirune/python/bindings.cpp)
  target_include_directories(${target} SYSTEM PRIVATE "${include_dir}")
  target_link_libraries(${target} PRIVATE kirune)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME kirune_py SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${outdir}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(${target}_PLATLIB "${platlib}" PARENT_SCOPE)
endfunction()

set(KIRUNE_PYTHON_INSTALL_DIR "" CACHE STRING
  "Directory that receives the kirune_py package (default: the interpreter's site-packages)")

# Installs the module built as `target`, with its stubs and marker, as the
# package kirune_py (an extension module may be a package's __init__).
function(kirune_python_install target)
  set(dir "${KIRUNE_PYTHON_INSTALL_DIR}")
  if(dir STREQUAL "")
    set(dir "${${target}_PLATLIB}")
  endif()
  get_target_property(suffix ${target} SUFFIX)
  install(FILES "$<TARGET_FILE:${target}>" DESTINATION "${dir}/kirune_py" RENAME "__init__${suffix}" COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/src/kirune/python/kirune_py.pyi DESTINATION "${dir}/kirune_py" RENAME __init__.pyi
          COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/src/kirune/python/py.typed DESTINATION "${dir}/kirune_py" COMPONENT python)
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
  message(FATAL_ERROR
    "CPython 3.12 not found: pass -DPython_EXECUTABLE=/path/to/python3.12, put python3.12 on PATH, "
    "or install it under pyenv (~/.pyenv/versions/3.12.x). Configure with -DKIRUNE_BUILD_PYTHON=OFF to skip the module.")
endif()
message(STATUS "kirune_py: CPython 3.12 at ${KIRUNE_PYTHON312}")
kirune_python_module(kirune_py "${KIRUNE_PYTHON312}" "${PROJECT_BINARY_DIR}/python3.12")
kirune_python_install(kirune_py)

kirune_find_python(3.13 KIRUNE_PYTHON313)
if(KIRUNE_PYTHON313)
  message(STATUS "kirune_py: also building for CPython 3.13 at ${KIRUNE_PYTHON313}")
  kirune_python_module(kirune_py_313 "${KIRUNE_PYTHON313}" "${PROJECT_BINARY_DIR}/python3.13")
endif()
