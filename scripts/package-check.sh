#!/usr/bin/env bash
# package-check.sh [BUILD_TREE]: makes the Debian package from a built tree with CPack, checks
# its metadata (lintian --pedantic and appstreamcli validate --pedantic must be clean), installs
# it with apt, starts each installed program under Xvfb as an ordinary user and finds its window,
# then purges the package and checks that nothing of it is left.
# Needs root (or sudo) for apt; the tree defaults to build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$(cd "${1:-$root/build}" && pwd)"
pkg=orvel-desktop
programs=(brindle pictrl msgroute objspan)
appstream_id=org.orvel.brindlepad
# Validator hints that are accepted, each for the reason given in docs/install.md ("What the
# validators say"); every other hint fails the check. None is now. The package's lintian
# overrides (packaging/debian/lintian-overrides) are shown, marked O:, and say their reasons.
lintian_accepted=()
appstream_accepted=()
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

work="$(mktemp -d)"
chmod 755 "$work"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  # A check that failed half-way leaves no package of its own behind on the machine.
  if [ -n "${installed:-}" ]; then $SUDO apt-get remove --purge -y -qq "$pkg" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# Whatever a failed earlier run left installed would hide what this one installs.
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed\|config-files"; then
  echo "removing $pkg left by an earlier run"
  $SUDO apt-get remove --purge -y -qq "$pkg" >/dev/null
fi

echo "--- building the package"
cmake "$tree" >/dev/null # pick up install rules added since the tree was configured
(cd "$tree" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/out/${pkg}_*.deb)"
echo "$(basename "$deb"): $(du -h "$deb" | cut -f1)"

echo "--- metadata"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for need in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libqt6svg6 "fonts-wqy-microhei | fonts-noto-cjk" \
            fonts-comic-neue; do
  grep -qF "$need" <<<"$depends" || fail "Depends lacks $need"
done
dpkg-deb -x "$deb" "$work/tree"
for p in "${programs[@]}"; do
  f="$work/tree/usr/share/applications/$p.desktop"
  [ -f "$f" ] || fail "no launcher for $p"
  # brindle opens the files it is given and offers itself for plain text; the demos take nothing.
  if [ "$p" = brindle ]; then
    grep -qx "Exec=/usr/bin/$p %F" "$f" || fail "$p.desktop does not start /usr/bin/$p %F"
    grep -qx 'MimeType=text/plain;' "$f" || fail "$p.desktop does not offer itself for text/plain"
  else
    grep -qx "Exec=/usr/bin/$p" "$f" || fail "$p.desktop does not start /usr/bin/$p"
    ! grep -qE '^(MimeType=|Exec=.*%)' "$f" || fail "$p.desktop claims files or arguments"
    # An English desktop shows Name=: English, with the window's Chinese name for zh_CN.
    grep -q '^Name\[zh_CN\]=' "$f" || fail "$p.desktop has no Chinese name"
  fi
  ! grep '^Name=' "$f" | LC_ALL=C grep -q '[^ -~]' || fail "$p.desktop's Name= is not plain English"
  desktop-file-validate "$f" >"$work/dfv.log" 2>&1 || true
  [ ! -s "$work/dfv.log" ] || { cat "$work/dfv.log"; fail "$p.desktop does not validate"; }
  for icon in "scalable/apps/$p.svg" 16x16/apps/$p.png 48x48/apps/$p.png 256x256/apps/$p.png; do
    [ -f "$work/tree/usr/share/icons/hicolor/$icon" ] || fail "missing icon $icon"
  done
  [ -f "$work/tree/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done

# Prints the validator hints in $1 that are not accepted by the patterns that follow.
unaccepted() {
  local log="$1"; shift
  { grep -E '^[EWIPX]: ' "$log" || true; } | while IFS= read -r line; do
    local ok=""
    for accepted in "$@"; do [[ "$line" == "$accepted"* ]] && ok=1; done
    [ -n "$ok" ] || echo "$line"
  done
}

meta="$work/tree/usr/share/metainfo/$appstream_id.metainfo.xml"
[ -f "$meta" ] || fail "no AppStream entry for brindle"
# The entry, the launcher it names and the launcher's icon belong together.
grep -qF "<id>$appstream_id</id>" "$meta" || fail "the AppStream entry's id is not $appstream_id"
grep -qF '<launchable type="desktop-id">brindle.desktop</launchable>' "$meta" ||
  fail "the AppStream entry does not name brindle.desktop"
grep -qx 'Icon=brindle' "$work/tree/usr/share/applications/brindle.desktop" || fail "brindle.desktop names another icon"
appstreamcli validate --pedantic --no-net "$meta" >"$work/as.log" 2>&1 || true
echo "appstreamcli validate --pedantic: $(tail -1 "$work/as.log")"
bad="$(unaccepted "$work/as.log" "${appstream_accepted[@]}")"
[ -z "$bad" ] || { cat "$work/as.log"; fail "AppStream entry does not validate cleanly"; }

# Info and pedantic hints too; lintian's advice not to run as root is no hint.
lintian --pedantic --display-info --show-overrides "$deb" >"$work/lintian.log" 2>&1 || true
grep -E '^[EWIPXO]: ' "$work/lintian.log" || true
grep -qE '^[EWIPX]: ' "$work/lintian.log" || echo "lintian --pedantic --display-info: no hints"
bad="$(unaccepted "$work/lintian.log" "${lintian_accepted[@]}")"
[ -z "$bad" ] || { echo "$bad"; fail "lintian is not clean"; }

echo "--- installing"
snapshot() {
  find /usr /etc /opt /var/lib/dpkg/info -xdev \( -type f -o -type l \) 2>/dev/null |
    grep -v -e '^/usr/share/icons/.*/icon-theme.cache$' -e '^/usr/share/applications/mimeinfo.cache$' | sort
}
snapshot >"$work/before"
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before"
# apt takes a local file only by a path that says so.
$SUDO apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }
installed=1
dpkg-query -W -f='${Status}' "$pkg" | grep -q "install ok installed" || fail "$pkg is not installed"
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-after"
extra="$(comm -13 "$work/packages-before" "$work/packages-after" | grep -vx "$pkg" || true)"
[ -n "$extra" ] && echo "apt also installed: $(echo $extra)"
dpkg -L "$pkg" >"$work/files"
for p in "${programs[@]}"; do [ -x "/usr/bin/$p" ] || fail "/usr/bin/$p missing"; done

echo "--- starting the installed programs"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY
# As root brindle could write its settings into /usr/bin; a desktop user cannot, so run as one.
mkdir -p "$work/home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work/home"
  as_user=(runuser -u nobody --)
fi
for p in "${programs[@]}"; do
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=xcb "/usr/bin/$p" >"$work/$p.log" 2>&1 &
  app=$!
  found=""
  for _ in $(seq 150); do
    kill -0 "$app" 2>/dev/null || break
    # A top-level window of the program's class, mapped and of a real size.
    id="$(xwininfo -root -tree 2>/dev/null | grep -F "(\"$p\" \"$p\")" | grep -E ' [0-9]{3,}x[0-9]{3,}\+' |
          awk '{print $1}' | head -1 || true)"
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
      found="$id"; break
    fi
    sleep 0.1
  done
  if [ -z "$found" ]; then cat "$work/$p.log"; fail "no window of $p"; fi
  title="$(xwininfo -id "$found" | sed -n 's/^xwininfo: Window id: [^ ]* //p')"
  echo "$p: window $found $title"
  kill -0 "$app" 2>/dev/null || fail "$p ended on its own"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
done
# Ending brindle by its menu makes it save its settings beside /usr/bin/brindle, which an
# ordinary user cannot write: it must still end normally and say nothing.
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/home" DISPLAY="$DISPLAY" \
  LANG=C.UTF-8 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  dbus-run-session -- /usr/bin/python3 "$root/brindle/tests/atspi/exit_by_menu.py" /usr/bin/brindle \
  2> >(grep -v '^dbus-daemon' >&2) || fail "installed brindle did not end cleanly"
[ ! -e /usr/bin/brindle.ini ] || fail "brindle wrote into /usr/bin"

echo "--- removing"
$SUDO apt-get remove --purge -y -qq "$pkg" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove failed"; }
installed=""
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "installed\|config-files"; then fail "$pkg still known to dpkg"; fi
left=""
while read -r f; do
  [ -d "$f" ] && continue # shared directories stay
  [ -e "$f" ] || [ -L "$f" ] && left+="$f"$'\n'
done <"$work/files"
[ -z "$left" ] || { printf '%s' "$left"; fail "files of $pkg left after purge"; }
snapshot >"$work/after"
new="$(comm -13 "$work/before" "$work/after" || true)"
if [ -n "$new" ] && [ -n "$extra" ]; then
  # Files of the dependencies apt pulled in are theirs, not ours.
  new="$(while read -r f; do dpkg -S "$f" >/dev/null 2>&1 || echo "$f"; done <<<"$new")"
fi
[ -z "$new" ] || { echo "$new"; fail "files appeared that are not removed"; }
echo "package check passed"
