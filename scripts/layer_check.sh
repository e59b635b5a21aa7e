#!/bin/sh
# Fails when a file includes a layer above its own, when a folder of platform/
# includes one that is not below it, or when the application reaches, directly
# or through a header, past the door layer into the line.
#   sh scripts/layer_check.sh [SOURCE_DIR]
# Calls go downwards: app -> door -> fossil -> platform; monitor and tools use
# platform; main wires everything and may include anything.
set -u
source_dir="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$source_dir" || exit 2

# The project headers a file includes, one a line.
included() {
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

allowed() {  # layer of the including file, included path
  case "$1:$2" in
    platform:platform/*) return 0 ;;
    fossil:fossil/* | fossil:platform/*) return 0 ;;
    door:door/* | door:fossil/* | door:platform/*) return 0 ;;
    app:platform/line/*) return 1 ;;
    app:app/* | app:door/* | app:platform/*) return 0 ;;
    monitor:monitor/* | monitor:platform/*) return 0 ;;
    tools:platform/*) return 0 ;;
  esac
  return 1
}

# The folders of platform/ by rank: each uses only folders of a lower rank, never
# a peer. posix wraps the system; the clock and the screen in memory stand on it;
# the line, the files, the sysop console, the system log and the caller's character
# set (over the screen's code page) on them; running
# programs (which hand the line over) and monitoring (which serves the console's
# screen) on all of those.
platform_rank() {
  case "$1" in
    posix) echo 0 ;;
    time | screen) echo 1 ;;
    line | files | console | logging | charset) echo 2 ;;
    programs | monitoring) echo 3 ;;
    *) echo none ;;
  esac
}

platform_allowed() {  # including file, included path
  from=$(echo "$1" | cut -d/ -f2)
  to=$(echo "$2" | cut -d/ -f2)
  [ "$from" = "$to" ] && return 0
  from_rank=$(platform_rank "$from")
  to_rank=$(platform_rank "$to")
  [ "$from_rank" != none ] && [ "$to_rank" != none ] && [ "$to_rank" -lt "$from_rank" ]
}

failures=0
for file in $(find platform -name '*.cpp' -o -name '*.h' | sort); do
  folder=$(echo "$file" | cut -d/ -f2)
  if [ "$(platform_rank "$folder")" = none ]; then
    echo "layer_check: $file is in platform/$folder, which has no rank among platform's folders"
    failures=$((failures + 1))
    continue
  fi
  for header in $(included "$file"); do
    case "$header" in platform/*) ;; *) continue ;; esac
    if ! platform_allowed "$file" "$header"; then
      echo "layer_check: $file includes $header, which platform/$folder/ may not use"
      failures=$((failures + 1))
    fi
  done
done

for layer in platform fossil door app monitor tools; do
  for file in $(find "$layer" -name '*.cpp' -o -name '*.h' | sort); do
    for header in $(included "$file"); do
      if ! allowed "$layer" "$header"; then
        echo "layer_check: $file includes $header, which $layer/ may not use"
        failures=$((failures + 1))
      fi
    done
  done
done

# What app/ sees through the door's headers: everything reachable from its files.
seen=""
pending=$(for file in $(find app -name '*.cpp' -o -name '*.h'); do included "$file"; done | sort -u)
while [ -n "$pending" ]; do
  next=""
  for header in $pending; do
    case " $seen " in *" $header "*) continue ;; esac
    seen="$seen $header"
    case "$header" in
      fossil/* | platform/line/*)
        echo "layer_check: app/ reaches $header through the headers it includes"
        failures=$((failures + 1)) ;;
    esac
    [ -f "$header" ] && next="$next $(included "$header")"
  done
  pending=$(echo "$next" | tr ' ' '\n' | sort -u)
done

if [ "$failures" -ne 0 ]; then
  echo "layer_check: $failures include(s) against the layering"
  exit 1
fi
echo "layer_check: every include points down"
