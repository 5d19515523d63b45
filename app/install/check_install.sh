#!/bin/sh
# Installs a built tree into a folder of its own and packs it as a .deb, then checks both the way a
# desktop takes them: the desktop entry and the AppStream data pass the desktop's own checkers, the
# unpacked package's entry is what the desktop's MIME lookup answers for velmo: and callto: links, its
# bin link starts the program from its lib folder, and that program signs in to the local service.
# Usage: check_install.sh <build tree>
set -eu
tree=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

# Nothing of the caller's desktop may answer for the package: an empty home, no desktop session.
mkdir -p "$work/home"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_DATA_DIRS XDG_CONFIG_DIRS
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"

# ---- cmake --install ----
prefix=$work/prefix
cmake --install "$tree" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
[ -x "$prefix/lib/velmo/velmo" ] || fail "no program in lib/velmo"
[ -L "$prefix/bin/velmo" ] && [ "$(readlink -f "$prefix/bin/velmo")" = "$(readlink -f "$prefix/lib/velmo/velmo")" ] ||
  fail "bin/velmo does not link to lib/velmo/velmo"
entry=$prefix/share/applications/velmo.desktop
[ -f "$entry" ] || fail "no share/applications/velmo.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
grep -qx 'Exec=velmo %u' "$entry" || fail "the entry's Exec line is not 'velmo %u'"
grep -qx 'MimeType=x-scheme-handler/velmo;x-scheme-handler/callto;' "$entry" || fail "the entry handles other types"
grep -q '^NoDisplay=' "$entry" && fail "the installed entry is hidden from the menus"
grep -q '^X-Velmo-Written=' "$entry" && fail "the installed entry carries the mark of a user's copy"
# The signed-out tasks, as the program writes them.
grep -qx 'Actions=settings;signin;exit;' "$entry" || fail "the entry's actions are not the signed-out tasks"
grep -qx 'Exec="velmo" "-velmo:?signout"' "$entry" || fail "the sign-in action does not start velmo -velmo:?signout"
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/velmo.png
  [ -f "$icon" ] || fail "no $size px icon"
  file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "the $size px icon is $(file -b "$icon")"
done
metainfo=$prefix/share/metainfo/velmo.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"

# ---- cpack -G DEB ----
(cd "$work" && cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$work/pkg" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip) \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/pkg/velmo_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no velmo_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6widgets6' || fail "the package depends on no Qt Widgets: $depends"
root=$work/root
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/lib/velmo/velmo" ] || fail "the package has no usr/lib/velmo/velmo"
for scheme in velmo callto; do
  handler=$(XDG_DATA_DIRS="$root/usr/share" xdg-mime query default "x-scheme-handler/$scheme")
  [ "$handler" = velmo.desktop ] || fail "xdg-mime answers '$handler' for x-scheme-handler/$scheme"
done
# Started through its bin link the program finds itself in its lib folder: the handler entry its
# -Register writes runs the program there.
QT_QPA_PLATFORM=offscreen "$root/usr/bin/velmo" -Register || fail "velmo -Register failed"
written=$XDG_DATA_HOME/applications/velmo.desktop
[ -f "$written" ] || fail "velmo -Register wrote no entry"
grep -qx "Exec=\"$root/usr/lib/velmo/velmo\" %u" "$written" ||
  fail "the registered entry runs $(grep '^Exec=' "$written")"
# The unpacked program signs in to the local service (as its run command starts a client).
VELMO_INSTALLED_CLIENT="$root/usr/bin/velmo" "$tree/tools/local-service/local_service_tests" --gtest_also_run_disabled_tests \
  --gtest_filter=LocalService.DISABLED_TheInstalledClientSignsIn >"$work/sign-in.log" 2>&1 &&
  grep -q '^\[  PASSED  \] 1 test' "$work/sign-in.log" ||
  { cat "$work/sign-in.log" >&2; fail "the unpacked program did not sign in to the local service"; }
echo "check_install: installed and packed tree pass"
