#!/usr/bin/env bash
# Installs the built program to a temporary prefix (with a blank in its name, as a home folder
# may have) and checks what the desktop needs: the program, the menu entry naming it, the icon in
# the hicolor theme and the AppStream metainfo, both validated when the validators are present.
#
#   check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
app_id=io.github.tallyhorn.Tallyhorn
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
need() { if [ ! -e "$1" ]; then echo "missing: $1"; fail=1; fi; }
need "$prefix/bin/tallyhorn"
entry="$prefix/share/applications/$app_id.desktop"
need "$entry"
need "$prefix/share/metainfo/$app_id.metainfo.xml"
need "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
for size in 48 128 256; do need "$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"; done
[ "$fail" = 0 ] || exit 1

# The entry starts the installed program by its absolute path, quoted as Exec keys require.
grep -qx "Exec=\"$prefix/bin/tallyhorn\" %u" "$entry" || { echo "Exec does not name the installed program:"; grep '^Exec=' "$entry"; exit 1; }
grep -qx "Icon=$app_id" "$entry" || { echo "Icon is not the installed icon's name"; exit 1; }
grep -qx "MimeType=x-scheme-handler/tallyhorn;" "$entry" || { echo "the entry does not take tallyhorn:// links"; exit 1; }
if grep -qx "NoDisplay=true" "$entry"; then echo "the menu entry is hidden"; exit 1; fi
[ -x "$prefix/bin/tallyhorn" ] || { echo "the program is not executable"; exit 1; }

# In CI both validators are required (scripts/setup installs them); elsewhere a missing one skips.
status=0
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    if [ -n "${CI:-}" ]; then echo "$tool is missing"; exit 1; fi
    echo "$tool is not installed: not validated"
    status=77
  fi
done
if command -v desktop-file-validate >/dev/null; then
  out="$(desktop-file-validate "$entry" 2>&1)" || { echo "$out"; exit 1; }
  # Hints are advice; errors and warnings fail.
  if printf '%s\n' "$out" | grep -Eq 'error:|warning:'; then echo "$out"; exit 1; fi
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null || {
    appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml"; exit 1; }
fi
exit "$status"
