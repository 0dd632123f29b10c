#!/usr/bin/env bash
# Installs the package package_deb made with apt, as a user would, and uses what it installed:
# the files where the desktop and the man pages look for them, the app started from its desktop
# entry's command with an empty home (it must show the first-run view), and the installed
# plotboard-server answering over HTTP. Then it purges the package and checks that the machine's
# packages are as they were. The package holds this build's sanitizer binaries (package_deb), so
# it depends on the sanitizer runtimes, present wherever the tree was built.
#
# Runs as root on Debian or Ubuntu (CI), on the display xvfb-run gives it; skips elsewhere.
# Usage: install_test.sh DEB_FOLDER SCREENSHOT_FOLDER
set -euo pipefail

app_id=app.plotboard.Plotboard

skip() {
    echo "package_install: skipped: $*"
    exit 77
}
die() {
    echo "package_install: $*" >&2
    exit 1
}
step() {
    echo "package_install: $* ($SECONDS s)"
}

[ $# -eq 2 ] || die "usage: install_test.sh DEB_FOLDER SCREENSHOT_FOLDER"
: "${PLOTBOARD_SOURCE_DIR:?is not set: run the test through ctest}"
shots=$2
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null ||
    skip "installing needs apt-get and dpkg (Debian or Ubuntu)"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs the tests as root)"
debs=("$1"/plotboard_*.deb)
[ -f "${debs[0]}" ] || skip "there is no package in $1 (package_deb was skipped)"
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
[ -n "${DISPLAY:-}" ] || die "no display: run under xvfb-run"
for tool in xwininfo xwd convert curl file; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

# One install test on this machine at a time, whichever tree it runs from.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/plotboard-package-test.lock"
flock -w 900 9 || die "another package test held the lock for 15 minutes"

# A plotboard the machine already has is someone's: the test would replace and then remove it.
status=$(dpkg-query -W -f='${db:Status-Status}' plotboard 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] ||
    skip "a plotboard package is already on this machine ($status); remove it to run this test"

packages() {
    dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/plotboard-package.XXXXXX")
packages >"$tmp/before"
apt_options=(-y -q -o DPkg::Lock::Timeout=300)

app=
server=
installed=false
cleanup() {
    for pid in $app $server; do
        { kill "$pid" && wait "$pid"; } 2>/dev/null || true
    done
    if $installed; then
        echo "package_install: removing the package after a failure" >&2
        DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_options[@]}" plotboard >&2 ||
            dpkg --purge plotboard >&2 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Install: every dependency is on the machine already (the tree was built and tested here), so
# apt installs plotboard alone and downloads nothing; a missing one fails here, by name. (apt's
# --no-download refuses a package given by its path.)
step "installing $deb"
apt-get install -s "${apt_options[@]}" --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; die "apt-get cannot install the package"; }
others=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$tmp/apt.log" | grep -vx plotboard || true)
[ -z "$others" ] || die "installing would add packages this machine lacks: ${others//$'\n'/ }"
installed=true
DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" --no-install-recommends \
    "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; die "apt-get install failed"; }
[ "$(dpkg-query -W -f='${db:Status-Status}' plotboard)" = installed ] || die "plotboard is not installed"

# The files, where the desktop, AppStream and man look for them.
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
for file in /usr/bin/plotboard /usr/bin/plotboard-server; do
    [ -x "$file" ] || die "$file is not installed"
done
for file in "$desktop" "$metainfo" /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    /usr/share/plotboard/schema.sql; do
    [ -s "$file" ] || die "$file is not installed"
done
cmp -s /usr/share/plotboard/schema.sql "$PLOTBOARD_SOURCE_DIR/server/schema.sql" ||
    die "the installed schema.sql is not server/schema.sql"
for size in 16 22 24 32 48 64 128 256 512; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -f "$icon" ] || die "$icon is not installed"
    kind=$(file -b "$icon")
    [[ "$kind" == "PNG image data, $size x $size,"* ]] || die "$icon is $kind"
done
for page in plotboard plotboard-server; do
    man=/usr/share/man/man1/$page.1.gz
    [ -f "$man" ] || die "$man is not installed"
    gzip -dc "$man" | grep -q "^\.TH ${page^^} 1 " || die "$man is not the man page of $page"
done
# One application id: the desktop entry's name and icon, the metainfo's id and launchable.
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || die "the desktop entry's icon is not $app_id"
grep -q "<id>$app_id</id>" "$metainfo" || die "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    die "the metainfo does not launch $app_id.desktop"

# The app, started as the desktop would start it: the entry's command (field codes stand for
# files given at launch; there are none), with a home, configuration and data of its own.
step "starting the app from its desktop entry"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -ra command <<<"${exec_line//%[a-zA-Z]/}"
[ "$(command -v "${command[0]}")" = /usr/bin/plotboard ] ||
    die "the desktop entry starts ${command[0]}, not the installed /usr/bin/plotboard"
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache"
# "stay": the app keeps running after its report, for the screenshot.
env -u PLOTBOARD_CONFIG HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
    XDG_CACHE_HOME="$tmp/cache" PLOTBOARD_REPORT_STARTUP=stay \
    "${command[@]}" >"$tmp/app.out" 2>"$tmp/app.err" &
app=$!

app_running() {
    kill -0 "$app" 2>/dev/null || { cat "$tmp/app.err" >&2; die "the app ended: $(cat "$tmp/app.out")"; }
}
# Its window on screen, with the class the desktop entry names, so that shells match the window
# to the entry.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || die "the desktop entry names no StartupWMClass"
window_shown() {
    local id
    for id in $(xwininfo -root -tree | awk -v class="(\"plotboard\" \"$wm_class\")" \
        'index($0, class) { print $1 }'); do
        xwininfo -id "$id" | grep -q "Map State: IsViewable" && return 0
    done
    return 1
}
for _ in $(seq 1 600); do
    app_running
    window_shown && break
    sleep 0.2
done
window_shown || die "no window of class $wm_class was shown in 2 minutes"

# The first-run view reports itself on standard output. An app built before that report existed
# prints nothing: then the window alone is checked, and the screenshot shows what it shows.
if grep -qa "first-run" /usr/bin/plotboard; then
    for _ in $(seq 1 600); do
        app_running
        grep -q "^first-run " "$tmp/app.out" && break
        sleep 0.2
    done
    grep -q "^first-run " "$tmp/app.out" ||
        die "the app did not report the first-run view; it printed: $(cat "$tmp/app.out")"
else
    echo "package_install: this app has no first-run report; checking its window only"
fi
app_running

mkdir -p "$shots"
xwd -root -silent -display "$DISPLAY" >"$tmp/screen.xwd"
convert "xwd:$tmp/screen.xwd" "$shots/package-first-run.png"
# A screen of one or two colours is the bare root window: the app drew nothing.
colours=$(convert "$shots/package-first-run.png" -format %k info:)
[ "$colours" -gt 16 ] || die "the screenshot has $colours colours: the app drew nothing"
step "screenshot: $shots/package-first-run.png"
kill "$app"
wait "$app" 2>/dev/null || true
app=

# The installed server on a new database, answering a REST read with its anon key.
step "starting the installed plotboard-server"
/usr/bin/plotboard-server --db "$tmp/x.db" --port 0 \
    >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!
for _ in $(seq 1 600); do
    grep -q "listening on" "$tmp/server.out" && break
    kill -0 "$server" 2>/dev/null || { cat "$tmp/server.err" >&2; die "the server ended"; }
    sleep 0.1
done
url=$(sed -n 's/^plotboard-server listening on \(http:[^ ]*\)$/\1/p' "$tmp/server.out")
[ -n "$url" ] || die "the server did not say where it listens: $(cat "$tmp/server.out")"
key=$(sed -n 's/^ *"anonKey": *"\([^"]*\)".*/\1/p' "$tmp/x.db.keys.json")
[ -n "$key" ] || die "the server kept no anon key in $tmp/x.db.keys.json"
answer=$(curl -sS --max-time 30 -H "apikey: $key" -H "Authorization: Bearer $key" \
    -w ' %{http_code}' "${url%/}/rest/v1/sms?select=id") || die "the server did not answer"
[ "$answer" = "[] 200" ] || die "the server answered a read of the empty board with: $answer"
refused=$(curl -sS --max-time 30 -o /dev/null -w '%{http_code}' "${url%/}/rest/v1/sms?select=id")
[ "$refused" = 401 ] || die "the server answered a read without a key with $refused"
kill "$server"
wait "$server" 2>/dev/null || true
server=

# Purge: the package's files go, and every other package is as it was.
step "purging the package"
DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_options[@]}" plotboard >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; die "apt-get purge failed"; }
installed=false
for file in /usr/bin/plotboard /usr/bin/plotboard-server "$desktop" "$metainfo" \
    /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    /usr/share/icons/hicolor/48x48/apps/$app_id.png /usr/share/plotboard \
    /usr/share/man/man1/plotboard-server.1.gz /usr/share/doc/plotboard; do
    [ ! -e "$file" ] || die "$file is still there after the purge"
done
packages >"$tmp/after"
diff -u "$tmp/before" "$tmp/after" >&2 ||
    die "the machine's packages differ from before the install (above)"
step "passed"
