#!/bin/sh
# Installs the Debian packages that building, running and testing Quorlin need,
# and any others named as arguments, when they are missing.
set -e
packages="$* build-essential cmake ninja-build pkg-config libncurses-dev googletest libgtest-dev libgmock-dev lrzsz tmux socat telnet python3 strace clang libclang-rt-14-dev scdoc man-db lintian stress-ng"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo_prefix=""
[ "$(id -u)" -ne 0 ] && sudo_prefix="sudo"
$sudo_prefix apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_prefix apt-get install -y -qq $missing
