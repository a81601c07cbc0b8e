#!/usr/bin/env bash
# Reports C++ lines past 120 columns and files that clang-format (with the
# root .clang-format) would change. Developers run it on what they touch;
# CI does not. Exits 1 when it reports anything.
#
#   scripts/check-format.sh                 every tracked C++ file
#   scripts/check-format.sh PATH...         these files, or the tracked C++ files below these folders
#   scripts/check-format.sh --changed [REV] files changed since REV (default main), committed or not
#   --long-only                             only the long lines (no clang-format run)
set -euo pipefail

cd "$(git rev-parse --show-toplevel)"
# Columns are characters, not bytes: the sources hold UTF-8 (names, arrows).
export LC_ALL=C.UTF-8
readonly limit=120
long_only=0
changed=""
paths=()
while (($#)); do
  case "$1" in
    --long-only) long_only=1 ;;
    --changed)
      changed=main
      if (($# > 1)) && [[ "$2" != -* ]]; then
        changed="$2"
        shift
      fi
      ;;
    -h | --help)
      sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "check-format: unknown option $1" >&2
      exit 2
      ;;
    *) paths+=("$1") ;;
  esac
  shift
done

cxx='\.(cpp|h|hpp|cc|inl)$'
if [[ -n "$changed" ]]; then
  base=$(git merge-base "$changed" HEAD)
  mapfile -t files < <({ git diff --name-only --diff-filter=d "$base"; git ls-files --others --exclude-standard; } |
    grep -E "$cxx" | sort -u)
else
  mapfile -t files < <(git ls-files -- "${paths[@]}" | grep -E "$cxx" || true)
  for p in "${paths[@]}"; do
    if [[ -f "$p" ]] && [[ "$p" =~ $cxx ]] && ! git ls-files --error-unmatch -- "$p" > /dev/null 2>&1; then
      files+=("$p")
    fi
  done
fi

if ((${#files[@]} == 0)); then
  echo "check-format: no C++ files to check"
  exit 0
fi

if ((!long_only)) && ! command -v clang-format > /dev/null; then
  echo "check-format: clang-format is not installed (apt-get install clang-format); checking line lengths only" >&2
  long_only=1
fi

long_lines=0
long_files=0
differing=0
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  n=$(grep -cE "^.{$((limit + 1)),}" "$f" || true)
  if ((n > 0)); then
    grep -nE "^.{$((limit + 1)),}" "$f" | while IFS=: read -r line text; do
      echo "$f:$line: ${#text} columns"
    done
    long_lines=$((long_lines + n))
    long_files=$((long_files + 1))
  fi
  if ((!long_only)); then
    d=$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)
    if ((d > 0)); then
      echo "$f: clang-format changes $d lines"
      differing=$((differing + 1))
    fi
  fi
done

summary="check-format: ${#files[@]} files; $long_lines lines over $limit columns in $long_files files"
((long_only)) || summary+="; $differing files differ from .clang-format"
echo "$summary"
((long_lines == 0 && differing == 0))
