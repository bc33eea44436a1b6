#!/usr/bin/env bash
# Starts the program of an installed tree the way its launcher entry's Exec line says, with the tree's bin
# folder first on PATH, a temporary APPDATA and the offscreen platform, and waits until its log shows that
# it started and created its database; then ends it by its pid.
# Argument: the installation prefix (the folder holding bin/ and share/).
set -euo pipefail
prefix=$1
id=jp.tsugumipost.TsugumiPost

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop=$prefix/share/applications/$id.desktop
grep -qx "Icon=$id" "$desktop" || fail "the Icon key does not name the installed icon"
# The command of the Exec line with its field codes dropped; it must be found on PATH in the prefix.
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
read -r -a command <<<"${exec_line//%[fFuUik]/}"
[ "${#command[@]}" -ge 1 ] || fail "no Exec line"
resolved=$(PATH="$prefix/bin:/usr/bin:/bin" command -v "${command[0]}") || fail "Exec names no installed program"
[ "$resolved" = "$prefix/bin/tsugumipost" ] || fail "Exec starts $resolved, not the installed program"

appdata=$work/appdata
mkdir -p "$appdata"
log=$appdata/ツグミポスト/tsugumipost.log
PATH="$prefix/bin:$PATH" APPDATA="$appdata" QT_QPA_PLATFORM=offscreen \
    "${command[0]}" "${command[@]:1}" >"$work/program.out" 2>&1 &
pid=$!
# Without an account the program stops at its first-run wizard: the log then shows that it started and
# created its database.
for _ in $(seq 1 600); do
    if [ -f "$log" ] && grep -q "アカウントがないため初回セットアップを表示します" "$log"; then
        break
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$work/program.out"; fail "the installed program ended early"; }
    sleep 0.1
done
grep -q "ツグミポスト 起動" "$log" 2>/dev/null || { cat "$work/program.out"; fail "the installed program did not start"; }
grep -q "アカウントがないため初回セットアップを表示します" "$log" || fail "the installed program did not get past its start"
[ -f "$appdata/ツグミポスト/tsugumipost.db" ] || fail "no database was created"
kill -0 "$pid" 2>/dev/null || fail "the installed program ended on its own"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "started from the launcher entry: ok"
