#!/usr/bin/env bash
# Builds the Debian packages pig, pig-server and libpig-dev with the `package` preset (release,
# installed under /usr, no tests) and CPack; prints the paths of the .deb files.
#   package.sh [BUILD_DIR]   (default: build/package; the packages land in BUILD_DIR/packages)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build/package}"
cmake --preset package -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target pig_packaged -j "${JOBS:-3}" >/dev/null
rm -f "$build_dir"/packages/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/packages/*.deb
