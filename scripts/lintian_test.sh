#!/bin/sh
# Runs lintian on the Debian package that scripts/build-package.sh made; fails on
# any error or warning (information tags are shown and let pass).
# Usage: lintian_test.sh PACKAGE_BUILD_DIR VERSION
set -eu
deb="$1/quorlin_$2_$(dpkg --print-architecture).deb"
command -v lintian >/dev/null || {
  echo "lintian_test: no lintian here: sh scripts/install-deps.sh installs it" >&2
  exit 1
}
[ -f "$deb" ] || {
  echo "lintian_test: no package $deb" >&2
  exit 1
}
# lintian warns about running as root on stderr; only its findings matter here.
lintian --display-info --fail-on error,warning "$deb" 2>/dev/null || {
  echo "lintian_test: lintian finds errors or warnings in $(basename "$deb")" >&2
  exit 1
}
echo "lintian_test: no errors or warnings in $(basename "$deb")"
