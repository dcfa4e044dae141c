#!/usr/bin/env bash
# Lays out the stand-in update site for the demo and offers the next launcher
# version on it: the demo launcher, its version section raised by one, packed
# with a vksnew.ini and signed with the build folder's own key.
# Usage: scripts/demo-site.sh <build folder> <launcher folder> <site folder> <site host>
set -euo pipefail
build=$1 launcher=$2 site=$3 host=$4
current=$(sed -n 's/.*"\([0-9]\.[0-9]\.[0-9]\.[0-9]\)".*/\1/p' "$build/src/launcher/VKS.exe_version.c")
next="${current%.*}.$(( ${current##*.} + 1 ))"
mkdir -p "$site/pkg"
python3 - "$launcher/VKS.exe" "$site/pkg/VKS.exe" "$current" "$next" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
old, new = sys.argv[3].encode() + b'\0', sys.argv[4].encode() + b'\0'
open(sys.argv[2], 'wb').write(data.replace(old, new))
PY
chmod 755 "$site/pkg/VKS.exe"
printf '[Main]\r\nBlogURL=%s\r\n' "$host" > "$site/pkg/vksnew.ini"
package="vks_${next//./}.zip"
(cd "$site/pkg" && python3 -c "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('VKS.exe', 'vksnew.ini'):
        info = zipfile.ZipInfo.from_file(name); info.external_attr = (0o100755 if name.endswith('.exe') else 0o100644) << 16
        z.writestr(info, open(name, 'rb').read(), zipfile.ZIP_DEFLATED)
" "../$package")
rm -rf "$site/pkg"
"$build/src/standins/site/vks_sign" sign "$build/signing/dev-update.key" "$site/$package" tr "$next"
printf '%shttp://%s/%s' "$next" "$host" "$package" > "$site/vks_up.tr.txt"
echo "$next"
