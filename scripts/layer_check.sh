#!/bin/sh
# Fails when a file includes a layer above its own, or when the application
# reaches, directly or through a header, past the door layer into the line.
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

failures=0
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
