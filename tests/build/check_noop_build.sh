#!/usr/bin/env bash
# scripts/build.sh into a scratch build root: the second run of an unchanged
# tree neither configures nor builds, a re-configure (CMake run again by hand
# or for changed options) rewrites no generated source, so ninja still has
# nothing to do.
set -euo pipefail
src="$1"
root="$2"
target="${3:-kor-dsp}"
rm -rf "$root"
export KOR_BUILD_ROOT="$root" JOBS="${JOBS:-2}"
dir="$root/plain"
"$src/scripts/build.sh" plain "$target" >/dev/null
stamp_before=$(stat -c %Y.%s "$dir/kor-configure.args" "$dir/CMakeCache.txt" | tr "\n" " ")
sleep 1 # mtimes of a second configure would differ

fail() { echo "$1"; shift; printf '%s\n' "$@"; exit 1; }
# Ninja re-checks the source globs on every run ("Re-checking globbed
# directories"); it must do nothing else.
idle() { grep -qx 'ninja: no work to do.' <<<"$1" && ! grep -Eq 'Re-running CMake|Building|Linking' <<<"$1"; }
out=$("$src/scripts/build.sh" plain "$target")
[ "$(stat -c %Y.%s "$dir/kor-configure.args" "$dir/CMakeCache.txt" | tr "\n" " ")" = "$stamp_before" ] ||
  fail "the second build.sh run configured again" "$out"
idle "$out" || fail "the second build.sh run did work:" "$out"

# CMake run again: generated sources keep their time stamps.
cmake "$dir" >/dev/null
out=$(cmake --build "$dir" --target "$target" 2>&1)
idle "$out" || fail "a re-configure makes ninja rebuild:" "$out"

# Changed configure options (here: a stale record of them) configure again
# (build.sh records the options once CMake has run), and rebuild nothing.
echo "-DSOMETHING_ELSE=ON" >"$dir/kor-configure.args"
out=$("$src/scripts/build.sh" plain "$target")
cmp -s "$dir/kor-configure.args" <(printf '%s\n' -G Ninja -DKOR_WERROR=ON) ||
  fail "build.sh did not record its configure options again" "$(cat "$dir/kor-configure.args")"
idle "$out" || fail "a configure with the same options rebuilt:" "$out"
echo "no-op build: nothing configured, nothing built"
