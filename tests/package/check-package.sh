#!/usr/bin/env bash
# The Debian package, made from the build that is there (no second build),
# unpacked into a temporary root and used from there: its layout and fields,
# the unpacked `hushling --version` and `hushling gate` on the demo kit (the
# same bytes as the build tree's tool), the unpacked Hushling.vst3 through our
# ARA host (it gates as the tool does), then lintian, desktop-file-validate and
# appstreamcli on what it holds.
#
#   check-package.sh BUILD_DIR VERSION
#
# Exits 77 (a skip for ctest) when the build lacks a product, as a partial
# developer build does.
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"

for product in hushling Hushling tests/tests_host; do
  if [ ! -x "$build/$product" ]; then
    echo "package test skipped: $build/$product is not built (build everything first)"
    exit 77
  fi
done
if ! ls -d "$build"/HushlingPlugin_artefacts/*/VST3/Hushling.vst3 >/dev/null 2>&1; then
  echo "package test skipped: the plug-in is not built (build everything first)"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/hushling-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# The package, as CI and `scripts/install.sh` make it: into build/package.
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$build/package/hushling_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
echo "made $deb ($(du -h "$deb" | cut -f1))"

# Its fields: name, version, and the libraries dpkg-shlibdeps found.
[ "$(dpkg-deb -f "$deb" Package)" = hushling ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libflac12 libasound2 libx11-6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# Its layout, unpacked as dpkg would place it.
root="$work/root"
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/hushling
  usr/bin/Hushling
  usr/lib/vst3/Hushling.vst3/Contents/x86_64-linux/Hushling.so
  usr/lib/lv2/Hushling.lv2/libHushling.so
  usr/lib/lv2/Hushling.lv2/manifest.ttl
  usr/share/applications/com.orrinax.hushling.desktop
  usr/share/icons/hicolor/scalable/apps/com.orrinax.hushling.svg
  usr/share/icons/hicolor/256x256/apps/com.orrinax.hushling.png
  usr/share/mime/packages/com.orrinax.hushling.xml
  usr/share/metainfo/com.orrinax.hushling.metainfo.xml
  usr/share/man/man1/hushling.1.gz
  usr/share/man/man1/Hushling.1.gz
  usr/share/doc/hushling/copyright
  usr/share/doc/hushling/changelog.gz
)
for path in "${expected[@]}"; do
  [ -e "$root/$path" ] || fail "the package lacks /$path"
done
outside="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$outside" ] || fail "files outside /usr: $outside"
file "$root/usr/bin/hushling" "$root"/usr/lib/vst3/Hushling.vst3/Contents/x86_64-linux/Hushling.so \
  | grep -q "not stripped" && fail "binaries are not stripped"

# The programs run from their unpacked place, with a home of their own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME"
# The tool's version, and that of the plug-in it runs.
[ "$("$root/usr/bin/hushling" --version)" = "hushling $version"$'\n'"plug-in: Hushling $version by Orrinax Audio" ] \
  || fail "hushling --version: $("$root/usr/bin/hushling" --version)"
[ "$(env -u DISPLAY "$root/usr/bin/Hushling" --version)" = "Hushling $version" ] || fail "Hushling --version"
"$root/usr/bin/hushling" demo --quiet "$work/packaged" >/dev/null || fail "the packaged hushling demo failed"
"$build/hushling" demo --quiet "$work/built" >/dev/null || fail "the build tree's hushling demo failed"
count=0
for f in "$work/built/gated"/*.wav; do
  cmp -s "$f" "$work/packaged/gated/$(basename "$f")" || fail "$(basename "$f"): the packaged tool's output differs"
  count=$((count + 1))
done
[ "$count" -eq 6 ] || fail "$count gated files, not 6"
echo "the packaged hushling gates the demo kit into the same bytes as the build tree's"

# The packaged VST3 through our ARA host gates as the tool does.
HUSHLING_VST3="$root/usr/lib/vst3/Hushling.vst3" "$build/tests/tests_host" --gtest_filter='RealPlugin.*' --gtest_brief=1 \
  || fail "the packaged Hushling.vst3 did not gate as the tool does"

# What it holds passes the validators, and lintian finds no errors or
# warnings (those accepted are overridden in the package, each with its reason).
desktop-file-validate "$root/usr/share/applications/com.orrinax.hushling.desktop" || fail "desktop-file-validate"
# The project type as the shared MIME database takes it (it says what is
# wrong on standard error, and exits 0 all the same).
mkdir -p "$work/data/mime/packages"
cp "$root/usr/share/mime/packages/com.orrinax.hushling.xml" "$work/data/mime/packages/"
said="$(XDG_DATA_DIRS="$work/data" update-mime-database "$work/data/mime" 2>&1)"
[ -z "$said" ] || fail "update-mime-database: $said"
grep -q ':application/x-hushling-project:\*\.hushling' "$work/data/mime/globs2" || fail "no *.hushling glob in the MIME database"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.orrinax.hushling.metainfo.xml" || fail "appstreamcli validate"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian"
echo "package test passed"
