#!/usr/bin/env bash
# Builds the Debian packages, with Debian's hardening flags, and prints their paths (alone on
# standard output; the build's messages go to standard error):
#   scripts/package.sh [DIR]     DIR/tunelark_VERSION_ARCH.deb, the programs, and
#                                DIR/python3-tunelark_VERSION_ARCH.deb, the Python module
#                                (DIR: build-package)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-package}
bash "$top/scripts/install-deps.sh" >&2

# Files and folders of the package get the modes Debian expects, and the time of the last
# commit, so that the same sources make the same package.
umask 022
cd "$top"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$commit_time
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake takes no CPPFLAGS: the preprocessor's hardening goes with the compiler flags.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_STRIP="$top/packaging/strip-for-debian" -DTUNELARK_PACKAGE=ON -DTUNELARK_BUILD_TESTS=OFF \
  -DTUNELARK_BUILD_BENCH=OFF -DTUNELARK_PYTHON_INSTALL_DIR=lib/python3/dist-packages >/dev/null
cmake --build "$dir" >&2
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/*.deb
