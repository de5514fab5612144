#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there, then makes the Debian package
# from the same build and checks its contents and its declared dependencies.
#
#   check_install.sh <build directory>
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check_install: $*" >&2
  exit 1
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/vorlan-desktop" ] || fail "no executable bin/vorlan-desktop"
entry=$prefix/share/applications/vorlan-desktop.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=vorlan-desktop' "$entry" || fail "the desktop entry does not start vorlan-desktop"
grep -qx 'Icon=vorlan-desktop' "$entry" || fail "the desktop entry names another icon"
for size in 32x32 128x128 256x256; do
  icon=$prefix/share/icons/hicolor/$size/apps/vorlan-desktop.png
  [ -f "$icon" ] || fail "no $size icon"
  [ "$(identify -format '%wx%h' "$icon")" = "$size" ] || fail "the $size icon has another size"
done
echo "check_install: installed $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
shopt -s nullglob
debs=("$scratch"/package/vorlan-desktop_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made no package"
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vorlan-desktop ./usr/share/applications/vorlan-desktop.desktop \
  ./usr/share/icons/hicolor/256x256/apps/vorlan-desktop.png; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libicu libbrotli1 libstdc++6 libc6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
echo "check_install: $(basename "$deb") depends on: $depends"
