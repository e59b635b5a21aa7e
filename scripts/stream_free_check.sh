#!/bin/sh
# Fails when a program carries the C++ runtime's streams or locales: one std::ifstream
# or std::stringstream links in their machinery (some 320 KB of code and initialisers
# run at every start), and every node maps it. Small files are read with
# ReadWholeFile, numbers written with std::to_string.
# Usage: stream_free_check.sh PROGRAM...
set -u
streams='std::(__cxx11::)?(locale|ios_base|basic_ios|basic_streambuf|basic_filebuf|basic_stringbuf|basic_[io]?fstream|basic_[io]?stringstream|basic_istream|basic_ostream|basic_iostream)\b'
status=0
for program in "$@"; do
  if ! symbols=$(nm -C "$program"); then
    echo "stream_free_check: cannot read the symbols of $program" >&2
    status=1
    continue
  fi
  found=$(printf '%s\n' "$symbols" | grep -E "$streams" | sed 's/^[0-9a-f ]*//' | sort -u)
  if [ -n "$found" ]; then
    echo "stream_free_check: $program carries the C++ streams or locales ($(printf '%s\n' "$found" | wc -l) symbols), such as:" >&2
    printf '%s\n' "$found" | head -5 >&2
    status=1
  fi
done
exit $status
