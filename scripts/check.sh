#!/usr/bin/env bash
# The habits CI enforces, each a quick check with its own message:
#   format     every tracked *.cpp and *.h as .clang-format lays it out
#              (Debian's clang-format, installed when missing)
#   subjects   commit subjects after 4a90d51 (when the tree was formatted)
#              at most 72 characters
#   bench      every commit that changed the value in bench/signature says
#              "Bench: N", N the new value, in its message
#   shell      every tracked shell script (*.sh, and files whose first line
#              runs bash or sh) passes shellcheck (Debian's, installed when
#              missing) at its default severity
#   js         the board's page and browser test pass eslint and prettier
#              --check as webboard/e2e's lock file pins them
#   signature  build/tarvo_bench engine prints the total nodes that
#              bench/signature states (builds the benchmark first; another
#              build folder than build/ in TARVO_BUILD_DIR)
# Usage: scripts/check.sh [format|subjects|bench|shell|js|signature]...
# (no argument: format, subjects, bench, shell and js, which need no build).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8  # subjects are counted in characters, not bytes

format_base=4a90d51
signature_file=bench/signature
max_subject=72

failed=0
say() { printf 'check %s: %s\n' "$part" "$*"; }
fail() {
  printf 'check %s: FAILED: %s\n' "$part" "$*" >&2
  failed=1
}

check_format() {
  bash scripts/deps.sh format >/dev/null
  local out status=0
  out=$(git ls-files -z -- '*.cpp' '*.h' |
    xargs -0 -n 8 -P 8 clang-format --dry-run -Werror 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    local files
    files=$(printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format.*/\1/p' | sort -u)
    fail "not laid out as .clang-format says ($(clang-format --version | sed 's/.*version /clang-format /')):"
    printf '%s\n' "$out" | head -30 >&2
    if [ -n "$files" ]; then printf 'Run: clang-format -i %s\n' "$(tr '\n' ' ' <<<"$files")" >&2; fi
    return 0
  fi
  say "$(git ls-files -- '*.cpp' '*.h' | wc -l) C++ files formatted"
}

check_subjects() {
  git cat-file -e "$format_base^{commit}" 2>/dev/null ||
    { fail "commit $format_base is not in this clone (shallow? git fetch --unshallow)"; return 0; }
  git merge-base --is-ancestor "$format_base" HEAD ||
    { fail "HEAD does not descend from $format_base"; return 0; }
  local hash subject count=0 long=0
  while IFS=$'\t' read -r hash subject; do
    count=$((count + 1))
    if [ "${#subject}" -gt "$max_subject" ]; then
      long=$((long + 1))
      fail "$hash: subject of ${#subject} characters (at most $max_subject): $subject"
    fi
  done < <(git log --format='%h%x09%s' "$format_base..HEAD")
  if [ "$long" -eq 0 ]; then
    say "$count subjects after $format_base, none over $max_subject characters"
  else
    printf 'Reword them (git rebase -i %s) before they land.\n' "$format_base" >&2
  fi
}

# The value in a signature file's text on stdin: its first line that is
# neither blank nor a comment.
signature_value() { sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' | head -1 | tr -d '[:space:]'; }

check_bench() {
  [ -f "$signature_file" ] || { fail "$signature_file is missing"; return 0; }
  local current
  current=$(signature_value <"$signature_file")
  [[ "$current" =~ ^[0-9]+$ ]] || { fail "$signature_file holds no number: '$current'"; return 0; }
  local commit parents value parent changed=0 bad=0
  while read -r commit parents; do
    if ! git cat-file -e "$commit:$signature_file" 2>/dev/null; then
      fail "$(git log -1 --format='%h %s' "$commit"): removes $signature_file"
      bad=1
      continue
    fi
    value=$(git show "$commit:$signature_file" | signature_value)
    # A change of the value: unlike the parent's (each parent's, for a merge).
    local same=0
    for parent in $parents; do
      if git cat-file -e "$parent:$signature_file" 2>/dev/null &&
        [ "$(git show "$parent:$signature_file" | signature_value)" = "$value" ]; then
        same=1
      fi
    done
    if [ "$same" = 1 ]; then continue; fi
    changed=$((changed + 1))
    if ! git log -1 --format=%B "$commit" | grep -Eq "(^|[^[:alnum:]])Bench: $value([^0-9]|\$)"; then
      fail "$(git log -1 --format='%h %s' "$commit"): sets $signature_file to $value but its message does not say \"Bench: $value\""
      bad=1
    fi
  done < <(git log --full-history --format='%H %P' -- "$signature_file")
  if [ "$bad" = 0 ]; then say "$signature_file says $current; every commit that set it ($changed) says so"; fi
}

# Tracked files that are shell scripts: by name, or by their first line.
shell_scripts() {
  git ls-files -z | while IFS= read -r -d '' f; do
    case "$f" in
      *.sh) printf '%s\0' "$f" ;;
      *.*) ;;
      *) [ -f "$f" ] && head -c 64 "$f" | head -1 | grep -Eq '^#!.*[/ ](ba)?sh([[:space:]]|$)' && printf '%s\0' "$f" ;;
    esac
  done
}

check_shell() {
  bash scripts/deps.sh shellcheck >/dev/null
  local out status=0 count
  count=$(shell_scripts | tr -cd '\0' | wc -c)
  out=$(shell_scripts | xargs -0 shellcheck -x -f gcc 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    fail "shellcheck $(shellcheck --version | sed -n 's/^version: //p') finds:"
    printf '%s\n' "$out" | head -40 >&2
    return 0
  fi
  say "$count shell scripts pass shellcheck"
}

check_js() {
  local bin=webboard/e2e/node_modules/.bin
  if [ ! -x "$bin/eslint" ] || [ ! -x "$bin/prettier" ]; then bash scripts/deps.sh browser >/dev/null; fi
  local files=('page/*.js' 'e2e/*.js' 'e2e/scenarios/*.js') ok=1
  (cd webboard && e2e/node_modules/.bin/eslint -c e2e/eslint.config.js page e2e) ||
    { ok=0; fail "eslint finds faults in webboard/page or webboard/e2e"; }
  (cd webboard && e2e/node_modules/.bin/prettier --config e2e/.prettierrc.json --log-level warn --check "${files[@]}") ||
    { ok=0; fail "not laid out as prettier says: run" \
      "(cd webboard && e2e/node_modules/.bin/prettier --config e2e/.prettierrc.json --write ${files[*]})"; }
  [ "$ok" = 0 ] || say "the page's and the browser test's JavaScript pass eslint and prettier"
}

check_signature() {
  [ -f "$signature_file" ] || { fail "$signature_file is missing"; return 0; }
  local expected dir=${TARVO_BUILD_DIR:-build}
  expected=$(signature_value <"$signature_file")
  if [ ! -f "$dir/build.ninja" ]; then
    bash scripts/deps.sh brain
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  local log
  log=$(cmake --build "$dir" --target tarvo_bench 2>&1) ||
    { printf '%s\n' "$log" | tail -20 >&2; fail "the benchmark does not build"; return 0; }
  local start=$SECONDS out nodes
  out=$("$dir/tarvo_bench" engine) || { fail "$dir/tarvo_bench engine failed"; return 0; }
  nodes=$(printf '%s\n' "$out" | sed -n 's/^total nodes \([0-9]*\)$/\1/p')
  if [ -z "$nodes" ]; then
    fail "$dir/tarvo_bench engine printed no 'total nodes' line"
  elif [ "$nodes" != "$expected" ]; then
    printf '%s\n' "$out" >&2
    fail "$dir/tarvo_bench engine gives total nodes $nodes, $signature_file says $expected." \
      "The engine plays differently: if that is meant, put $nodes in $signature_file and" \
      "\"Bench: $nodes\" in the commit's message; if not, the change broke the search."
  else
    say "$dir: total nodes $nodes, as $signature_file says ($((SECONDS - start)) s)"
  fi
}

parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(format subjects bench shell js)
for part in "${parts[@]}"; do
  case "$part" in
    format) check_format ;;
    subjects) check_subjects ;;
    bench) check_bench ;;
    shell) check_shell ;;
    js) check_js ;;
    signature) check_signature ;;
    *)
      echo "usage: scripts/check.sh [format|subjects|bench|shell|js|signature]..." >&2
      exit 2
      ;;
  esac
done
exit "$failed"
