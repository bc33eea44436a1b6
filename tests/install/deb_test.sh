#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary directory and checks its control fields and that
# it carries the programs, the launcher entry, the icons and the metainfo under /usr; the unpacked
# package's program then starts from its launcher entry.
# Arguments: cpack, the build directory, dpkg-deb, the program version.
set -euo pipefail
cpack=$1 build=$2 dpkg_deb=$3 version=$4
id=jp.tsugumipost.TsugumiPost

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { cat "$work/cpack.log"; fail "not exactly one .deb"; }
deb=${debs[0]}

[ "$("$dpkg_deb" --field "$deb" Package)" = tsugumipost ] || fail "package name"
[ "$("$dpkg_deb" --field "$deb" Version)" = "$version" ] || fail "package version"
depends=$("$dpkg_deb" --field "$deb" Depends)
grep -q "libqt6widgets6" <<<"$depends" || fail "Depends lacks the Qt libraries: $depends"

"$dpkg_deb" --contents "$deb" | awk '{print $NF}' >"$work/contents"
for file in ./usr/bin/tsugumipost ./usr/bin/tsugumipost-cli ./usr/share/applications/$id.desktop \
    ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/icons/hicolor/48x48/apps/$id.png \
    ./usr/share/metainfo/$id.metainfo.xml; do
    grep -qx "$file" "$work/contents" || fail "not in the package: $file"
done
"$dpkg_deb" --extract "$deb" "$work/root"
bash "$(dirname "$0")/start_from_desktop.sh" "$work/root/usr"
echo "Debian package: ok"
