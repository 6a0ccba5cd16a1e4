#!/bin/sh
# lanthorn bundle --deb: the package holds the host, the application, a
# launcher, a desktop entry and an icon, depends on WebKitGTK, and the
# launcher unpacked from it starts the application.
#   bundle-deb.sh LANTHORN WORK
set -eu
host=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
"$host" new "$work/app" --id org.example.bundled >/dev/null
"$host" bundle "$work/app" --deb "$work/bundled.deb"

dpkg-deb --contents "$work/bundled.deb" > "$work/contents"
for entry in ./usr/bin/org.example.bundled ./usr/lib/org.example.bundled/lanthorn \
             ./usr/share/org.example.bundled/www/index.html ./usr/share/org.example.bundled/config.xml \
             ./usr/share/applications/org.example.bundled.desktop \
             ./usr/share/icons/hicolor/scalable/apps/org.example.bundled.svg; do
  grep -q " $entry\$" "$work/contents" || { echo "missing $entry"; cat "$work/contents"; exit 1; }
done
grep -q "^-rwxr-xr-x root/root .* ./usr/bin/org.example.bundled\$" "$work/contents"
dpkg-deb --field "$work/bundled.deb" Depends | grep -q "libwebkitgtk-6.0-4"
test "$(dpkg-deb --field "$work/bundled.deb" Package)" = org.example.bundled
dpkg-deb --fsys-tarfile "$work/bundled.deb" | tar -xO ./usr/share/applications/org.example.bundled.desktop \
  | grep -q "^Exec=org.example.bundled %u\$"

dpkg-deb -x "$work/bundled.deb" "$work/root"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  dbus-run-session -- xvfb-run -a "$work/root/usr/bin/org.example.bundled" --console \
  --screenshot "$work/shot.png" --screenshot-delay 8000 --exit-after-load > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
grep -q 'console.log .*ready: ' "$work/log" || { cat "$work/log"; exit 1; }
test -s "$work/shot.png"
