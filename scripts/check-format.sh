#!/usr/bin/env bash
# Reports C++ lines past 120 columns and files that clang-format (with the
# root .clang-format) would change. The test command (run-tests.sh) runs it
# over every tracked file. Exits 1 when it reports anything.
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
existing=()
for f in "${files[@]}"; do
  [[ -f "$f" ]] && existing+=("$f")
done
# One grep over all files: the long lines, as FILE:LINE:TEXT.
if ((${#existing[@]})); then
  while IFS=: read -r f line text; do
    echo "$f:$line: ${#text} columns"
    long_lines=$((long_lines + 1))
  done < <(printf '%s\0' "${existing[@]}" | xargs -0 grep -HnE "^.{$((limit + 1)),}" || true)
  long_files=$(printf '%s\0' "${existing[@]}" | xargs -0 grep -lE "^.{$((limit + 1)),}" | wc -l || true)
fi
if ((!long_only)) && ((${#existing[@]})); then
  # clang-format on every core: the whole tree is a few thousand files.
  while read -r line; do
    echo "$line"
    differing=$((differing + 1))
  done < <(printf '%s\0' "${existing[@]}" | xargs -0 -n 20 -P "$(nproc)" bash -c '
    for f; do
      d=$(clang-format --style=file "$f" | diff "$f" - | grep -c "^<" || true)
      if ((d > 0)); then echo "$f: clang-format changes $d lines"; fi
    done' check-format)
fi

summary="check-format: ${#files[@]} files; $long_lines lines over $limit columns in $long_files files"
((long_only)) || summary+="; $differing files differ from .clang-format"
echo "$summary"
((long_lines == 0 && differing == 0))
