#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a learner's desktop
# relies on: the installed tool loads the installed demo lesson, the .desktop
# entry, MIME type and AppStream metainfo validate; then builds the .deb and
# runs lintian on it. Usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
app=com.zentorvik.saruvok
share="$prefix/share"
for f in bin/saruvok bin/svk-tool bin/svk-build share/saruvok/default_lesson.svk \
         share/saruvok/default_lesson.txt share/saruvok/help/ja/index.html \
         share/applications/$app.desktop \
         share/mime/packages/$app.xml share/metainfo/$app.metainfo.xml \
         share/icons/hicolor/scalable/apps/$app.svg; do
    [ -e "$prefix/$f" ] || { echo "install check: missing $f"; exit 1; }
done
"$prefix/bin/svk-tool" info "$share/saruvok/default_lesson.svk" >/dev/null
desktop-file-validate "$share/applications/$app.desktop"
xmllint --noout "$share/mime/packages/$app.xml"
update-mime-database "$share/mime"
grep -q "application/x-saruvok-lesson" "$share/mime/globs2"
xmllint --noout "$share/metainfo/$app.metainfo.xml"
appstreamcli validate --no-net --explain "$share/metainfo/$app.metainfo.xml" >/dev/null ||
    appstreamcli validate --no-net "$share/metainfo/$app.metainfo.xml"
echo "install check: installed files validate"

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/saruvok_*.deb | head -n1)
dpkg-deb --info "$deb" | grep -E 'Depends|Package|Version'
# lintian: errors fail the check; warnings are reported.
lintian --tag-display-limit 0 --fail-on error "$deb" || { echo "lintian found errors"; exit 1; }
echo "install check: $(basename "$deb") built and passed lintian"
