#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that every file a desktop needs is in its standard
# place, validates the launcher entry and the metainfo, and starts the program from its launcher entry.
# Arguments: cmake, the build directory, desktop-file-validate, appstreamcli.
set -euo pipefail
cmake=$1 build=$2 validate_desktop=$3 appstreamcli=$4
id=jp.tsugumipost.TsugumiPost

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

expected=(
    bin/tsugumipost
    bin/tsugumipost-cli
    share/applications/$id.desktop
    share/icons/hicolor/scalable/apps/$id.svg
    share/metainfo/$id.metainfo.xml
)
for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
    [ -s "$prefix/$file" ] || fail "not installed: $file"
done
for program in bin/tsugumipost bin/tsugumipost-cli; do
    [ -x "$prefix/$program" ] || fail "not executable: $program"
done
for size in 16 48 256; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" \
        || fail "the ${size}x${size} icon is not a PNG of that size"
done

"$validate_desktop" "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
"$appstreamcli" validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

bash "$(dirname "$0")/start_from_desktop.sh" "$prefix"
echo "installed tree: ok"
