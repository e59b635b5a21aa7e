#!/bin/sh
# Builds the Debian package quorlin_VERSION_ARCH.deb: installs what is missing,
# configures a Release tree for /usr (where the package puts its files, and so
# where the door looks for its sender) with Debian's build flags (the console
# module's link too), builds the programs and their manual pages and runs cpack
# there. The package is left in the build directory.
# Usage: build-package.sh [BUILD_DIR]   (default: build-package in the source tree)
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-package}
sh "$source_dir/scripts/install-deps.sh"
# The compiler and linker flags of Debian's own packages (-O2), with all hardening.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target quorlin quorlin-monitor dsz quorlin-exec quorlin_docs
cd "$build_dir" && cpack -G DEB
