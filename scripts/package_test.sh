#!/bin/sh
# Inspects the Debian package that scripts/build-package.sh made, with dpkg-deb:
# control fields, the file list, and the files themselves. On a CI machine, as
# root, it also installs the package the way the guide says and removes it again.
# Usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR VERSION
set -eu
source_dir=$(cd "$1" && pwd)
package_dir=$(cd "$2" && pwd)
version=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package_test: $*" >&2
  exit 1
}

arch=$(dpkg --print-architecture)
deb="$package_dir/quorlin_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no quorlin_${version}_${arch}.deb in $package_dir: $(ls "$package_dir")"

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

# Exactly these files, nothing from the tests or the build tree; the sender beside
# the door's other files, not on the PATH.
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | sort >"$scratch/files"
cat >"$scratch/expected-files" <<'FILES'
./usr/bin/quorlin
./usr/bin/quorlin-monitor
./usr/lib/quorlin/dsz
./usr/lib/quorlin/quorlin-curses.so
./usr/lib/quorlin/quorlin-exec
./usr/share/doc/quorlin/changelog.gz
./usr/share/doc/quorlin/copyright
./usr/share/doc/quorlin/sysop-guide.md
./usr/share/man/man1/dsz.1.gz
./usr/share/man/man1/quorlin-monitor.1.gz
./usr/share/man/man1/quorlin.1.gz
./usr/share/quorlin/example/door/DORINFO1.DEF
./usr/share/quorlin/example/door/Quorlin.Ctl
FILES
diff -u "$scratch/expected-files" "$scratch/files" >&2 || fail "the package holds other files than expected"
for program in usr/bin/quorlin usr/bin/quorlin-monitor usr/lib/quorlin/dsz usr/lib/quorlin/quorlin-exec; do
  line=$(dpkg-deb -c "$deb" | awk -v path="./$program" '$6 == path { print $1, $2 }')
  [ "$line" = "-rwxr-xr-x root/root" ] || fail "./$program is '$line'"
done

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
doc="$root/usr/share/doc/quorlin"
cmp "$source_dir/docs/sysop-guide.md" "$doc/sysop-guide.md"
cmp "$source_dir/example/door/Quorlin.Ctl" "$root/usr/share/quorlin/example/door/Quorlin.Ctl"
cmp "$source_dir/example/door/DORINFO1.DEF" "$root/usr/share/quorlin/example/door/DORINFO1.DEF"

# The programs are stripped, and the door looks for its sender where the package put it.
for program in usr/bin/quorlin usr/bin/quorlin-monitor usr/lib/quorlin/dsz usr/lib/quorlin/quorlin-exec; do
  readelf -S "$root/$program" | grep -q -e ' \.symtab' -e ' \.debug_' && fail "$program is not stripped"
done
grep -q -a -F /usr/lib/quorlin "$root/usr/bin/quorlin" || fail "the door does not look for its sender in /usr/lib/quorlin"

# The copyright file is machine-readable and carries the licence of LICENSE.
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not name its format"
awk 'previous == "" && $0 == "License: Expat" { text = 1; next } text { print } { previous = $0 }' "$doc/copyright" |
  sed 's/^ //; s/^\.$//' >"$scratch/licence"
sed '1,/^Copyright/d' "$source_dir/LICENSE" | sed '1{/^$/d}' >"$scratch/licence-expected"
diff -u "$scratch/licence-expected" "$scratch/licence" >&2 || fail "the copyright file's licence text is not LICENSE's"

# The changelog and the manual pages are compressed without a name or a time stamp,
# the changelog's newest entry is this version, and every page renders cleanly.
for compressed in "$doc/changelog.gz" "$root"/usr/share/man/man1/*.gz; do
  [ "$(od -A n -t x1 -j 3 -N 5 "$compressed" | tr -d ' ')" = 0000000000 ] ||
    fail "$compressed keeps a name or a time stamp"
done
gzip -dc "$doc/changelog.gz" | cmp "$source_dir/packaging/changelog" - || fail "changelog.gz is not packaging/changelog"
[ "$(head -n 1 "$source_dir/packaging/changelog")" = "quorlin ($version) unstable; urgency=medium" ] ||
  fail "the changelog's newest entry is not version $version: $(head -n 1 "$source_dir/packaging/changelog")"
for page in quorlin quorlin-monitor dsz; do
  file="$root/usr/share/man/man1/$page.1.gz"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    fail "man cannot show $page.1"
  [ ! -s "$scratch/$page.err" ] || {
    cat "$scratch/$page.err" >&2
    fail "$page.1 renders with warnings"
  }
  grep -q "^NAME" "$scratch/$page.txt" || fail "$page.1 has no NAME section"
  grep -q '@[A-Z_]*@' "$scratch/$page.txt" && fail "$page.1 has a path left unfilled"
done
grep -q -F /usr/lib/quorlin/dsz "$scratch/dsz.txt" || fail "dsz.1 does not say where dsz is"

# The programs run.
status=0
"$root/usr/lib/quorlin/dsz" </dev/null 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "the packaged dsz without arguments ended with $status, not 2 (usage)"
status=0
"$root/usr/bin/quorlin-monitor" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "the packaged quorlin-monitor with a wrong option ended with $status, not 2 (usage)"
mkdir "$scratch/empty-door"
status=0
(cd "$scratch/empty-door" && "$root/usr/bin/quorlin" </dev/null >/dev/null 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "the packaged quorlin without Quorlin.Ctl ended with $status, not 1"

# On a CI machine, as root, the package is installed the way the guide says and
# removed again.
if [ -n "${CI:-}" ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null &&
   ! dpkg-query -W -f='${Status}' quorlin 2>/dev/null | grep -q "install ok installed"; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt-get install of the package failed"
  }
  status=0
  (cd "$scratch/empty-door" && /usr/bin/quorlin </dev/null >/dev/null 2>&1) || status=$?
  manual=$(man -w quorlin 2>/dev/null || true)
  shown=$(MANWIDTH=80 man -P cat quorlin 2>/dev/null | grep -c '^NAME$' || true)
  on_path=$(command -v dsz || true)
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorlin >>"$scratch/apt.log" 2>&1 || fail "apt-get remove failed"
  [ "$status" -eq 1 ] || fail "the installed quorlin without Quorlin.Ctl ended with $status, not 1"
  [ "$manual" = /usr/share/man/man1/quorlin.1.gz ] || fail "man quorlin finds '$manual'"
  [ "$shown" = 1 ] || fail "man quorlin does not show the page"
  [ "$on_path" != /usr/bin/dsz ] || fail "the installed package put dsz on the PATH"
  [ ! -e /usr/bin/quorlin ] || fail "apt-get remove left /usr/bin/quorlin"
fi
echo "package_test: $(basename "$deb") holds $(wc -l <"$scratch/files") files; Depends: $(field Depends)"
