# SPDX-License-Identifier: GPL-2.0-or-later
# Compiler cache, when ccache is installed: a fresh clone on a machine that has built these sources
# before compiles only what changed. Paths under the repository are hashed relative to it and the
# build folder is left out of the hash, so clones in other folders share the cache (their debug
# information may then name the folder of the first build).
get_filename_component(TIDECALL_REPO_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
find_program(TIDECALL_CCACHE ccache)
if(TIDECALL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher env CCACHE_BASEDIR=${TIDECALL_REPO_ROOT} CCACHE_NOHASHDIR=true ${TIDECALL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
