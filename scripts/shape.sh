#!/bin/sh
# The shape of the source: lines per file (wc -l) and the include graph
# between modules (a module is a .cpp with its .h), checked for loops. A
# header without a .cpp (types, constants, the run's state) has no code to
# call back into, so includes of it are listed but make no loop.
#   scripts/shape.sh           both, for src/ and tools/
#   scripts/shape.sh lines     the line counts only
#   scripts/shape.sh graph     the include graph only (module -> modules it includes)
#   scripts/shape.sh files     each file with the first sentence of its opening
#                              comment, as rows of a Markdown table
set -eu
cd "$(dirname "$0")/.."
what=${1:-all}
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' | grep -v '/tests/')

if [ "$what" = files ]; then
  for f in $files; do
    awk -v f="$f" '
      /^\/\// { sub(/^\/\/ ?/, ""); text = text (text == "" ? "" : " ") $0; next }
      { exit }
      END {
        n = index(text " ", ". ")
        if (n > 0) text = substr(text, 1, n)
        gsub(/\|/, "\\|", text)
        printf "| `%s` | %s |\n", f, text
      }' "$f"
  done
  exit 0
fi

if [ "$what" = all ] || [ "$what" = lines ]; then
  echo "## Lines per file"
  # shellcheck disable=SC2086
  wc -l $files | sed 's/^ *//'
fi

# edges: "module included-module", with include paths as the tree's roots
# (src/, tools/mkupdate/) take them.
edges() {
  for f in $files; do
    from=${f%.*}
    grep -o '^#include "[^"]*"' "$f" | sed 's/^#include "\(.*\)"/\1/' | while read -r inc; do
      for root in src tools/mkupdate; do
        if [ -f "$root/$inc" ]; then
          to=$root/${inc%.*}
          if [ "$to" != "$from" ]; then
            if [ "${2:-}" = code ] && [ ! -f "$to.cpp" ]; then break; fi
            echo "$from $to"
          fi
          break
        fi
      done
    done
  done | sort -u
}

if [ "$what" = all ] || [ "$what" = graph ]; then
  echo "## Include graph (module -> what it includes)"
  edges | awk '{ if ($1 != last) { if (last != "") print line; line = $1 " ->"; last = $1 } line = line " " $2 } END { if (last != "") print line }'
  if edges x code | tsort >/dev/null 2>&1; then
    echo "no include loop between modules"
  else
    echo "include loop between modules:" >&2
    edges x code | tsort 2>&1 >/dev/null | sed 's/^/  /' >&2
    exit 1
  fi
fi
