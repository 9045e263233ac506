# A build's CMake cache, read from a shell script. Sourced.
#
#   qv_cached BUILD_DIR NAME   prints NAME's value in BUILD_DIR/CMakeCache.txt
#                              (nothing when it is not set there)
qv_cached() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
