#!/bin/sh
# Builds the Debian package from a configured, built tree into a scratch directory
# and inspects it with dpkg-deb: control fields, the file list, and the files
# themselves. It never installs the package.
# Usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR [CPACK]
set -eu
build_dir=$(cd "$1" && pwd)
version=$2
source_dir=$(cd "$3" && pwd)
cpack=${4:-cpack}
command -v dpkg-deb >/dev/null 2>&1 || {
  echo "package_test: no dpkg-deb here; skipped"
  exit 77
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package_test: $*" >&2
  exit 1
}

"$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
arch=$(dpkg --print-architecture)
deb="$scratch/out/quorlin_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no quorlin_${version}_${arch}.deb; cpack made: $(ls "$scratch/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorlin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"

# The names the Depends field lists, without versions or alternatives.
field Depends | tr ',|' '\n\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//; s/:any$//' | sort -u >"$scratch/depends"
for package in libc6 libncursesw6 lrzsz; do
  grep -qx "$package" "$scratch/depends" || {
    dpkg-deb -I "$deb" >&2
    fail "Depends lacks $package: $(field Depends)"
  }
done

# Exactly these files, nothing from the tests or the build tree.
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | sort >"$scratch/files"
cat >"$scratch/expected-files" <<'EOF'
./usr/bin/dsz
./usr/bin/quorlin
./usr/bin/quorlin-monitor
./usr/lib/quorlin/quorlin-curses.so
./usr/share/doc/quorlin/sysop-guide.md
./usr/share/quorlin/example/door/DORINFO1.DEF
./usr/share/quorlin/example/door/Quorlin.Ctl
EOF
diff -u "$scratch/expected-files" "$scratch/files" >&2 || fail "the package holds other files than expected"
for program in quorlin dsz quorlin-monitor; do
  line=$(dpkg-deb -c "$deb" | awk -v path="./usr/bin/$program" '$6 == path { print $1, $2 }')
  [ "$line" = "-rwxr-xr-x root/root" ] || fail "./usr/bin/$program is '$line'"
done

# The files are the tree's own, and the programs run.
dpkg-deb -x "$deb" "$scratch/root"
cmp "$source_dir/docs/sysop-guide.md" "$scratch/root/usr/share/doc/quorlin/sysop-guide.md"
cmp "$source_dir/example/door/Quorlin.Ctl" "$scratch/root/usr/share/quorlin/example/door/Quorlin.Ctl"
cmp "$source_dir/example/door/DORINFO1.DEF" "$scratch/root/usr/share/quorlin/example/door/DORINFO1.DEF"
status=0
"$scratch/root/usr/bin/dsz" </dev/null 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "the packaged dsz without arguments ended with $status, not 2 (usage)"
status=0
"$scratch/root/usr/bin/quorlin-monitor" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "the packaged quorlin-monitor with a wrong option ended with $status, not 2 (usage)"
mkdir "$scratch/empty-door"
status=0
(cd "$scratch/empty-door" && "$scratch/root/usr/bin/quorlin" </dev/null >/dev/null 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "the packaged quorlin without Quorlin.Ctl ended with $status, not 1"
# On a CI machine, as root, the package is installed the way the guide says and
# removed again.
if [ -n "${CI:-}" ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null &&
   ! dpkg-query -W -f='${Status}' quorlin 2>/dev/null | grep -q "install ok installed"; then
  absolute_deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$absolute_deb" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt-get install of the package failed"
  }
  status=0
  (cd "$scratch/empty-door" && /usr/bin/quorlin </dev/null >/dev/null 2>&1) || status=$?
  command -v dsz >/dev/null || fail "the installed package put no dsz on the PATH"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorlin >>"$scratch/apt.log" 2>&1 || fail "apt-get remove failed"
  [ "$status" -eq 1 ] || fail "the installed quorlin without Quorlin.Ctl ended with $status, not 1"
  [ ! -e /usr/bin/quorlin ] || fail "apt-get remove left /usr/bin/quorlin"
fi
echo "package_test: $(basename "$deb") holds $(wc -l <"$scratch/files") files; Depends: $(field Depends)"
