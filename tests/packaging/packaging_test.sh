#!/usr/bin/env bash
# The Debian packages as a user gets them: built by scripts/package.sh, unpacked into a scratch
# root, the programs run from there (they hold no path into the checkout), lintian without
# errors and with no warning the README does not list, and the unit through systemd-analyze.
#   packaging_test.sh SOURCE_DIR WORK_DIR VERSION
# Everything it writes stays in WORK_DIR; the scratch root is removed at the end.
set -euo pipefail
source_dir=$1
work=$2
version=$3
mkdir -p "$work"
scratch=$(mktemp -d "$work/scratch.XXXXXX")
# The compilers', lintian's and CPack's temporary files too.
mkdir "$scratch/tmp"
export TMPDIR=$scratch/tmp
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "packaging: $*" >&2
    exit 1
}
step() { echo "== $*"; }

step "building the packages"
JOBS=${JOBS:-3} bash "$source_dir/scripts/package.sh" "$work/build" >"$scratch/debs"
declare -A deb
for name in pig pig-server libpig-dev; do
    deb[$name]=$(grep "/${name}_${version}_[a-z0-9]*\.deb\$" "$scratch/debs" || true)
    [ -f "${deb[$name]}" ] || fail "no package $name $version among: $(cat "$scratch/debs")"
    [ "$(dpkg-deb -f "${deb[$name]}" Version)" = "$version" ] || fail "$name: wrong version"
done

step "unpacking into a scratch root"
root=$scratch/root
for name in "${!deb[@]}"; do dpkg-deb -x "${deb[$name]}" "$root"; done
programs=(usr/games/pig usr/games/pig-gui usr/games/pig-sim usr/bin/pig-server usr/bin/pig-cli)
for p in "${programs[@]}"; do
    [ -x "$root/$p" ] || fail "$p is missing"
    # A path into the checkout would make the program work here and nowhere else.
    if grep -q -F "$source_dir" "$root/$p"; then fail "$p refers to $source_dir"; fi
done
[ -f "$root/usr/share/pig/assets/Lingue/Menu_ENGLISH.txt" ] || fail "the assets are missing"
[ -f "$root/usr/share/applications/pig.desktop" ] || fail "the desktop entry is missing"
# The modules the game loads on first use (HTTP, desktop notices, MQTT).
for module in libpig_http.so libpig_notices.so libpig_mqtt.so; do
    [ -n "$(find "$root/usr/lib" -path "*/pig/$module")" ] || fail "the module $module is missing"
done

step "man pages and bash completions of every program"
for p in "${programs[@]}"; do
    name=${p##*/}
    page=$(find "$root/usr/share/man" -name "$name.[0-9].gz")
    [ -n "$page" ] || fail "$name has no man page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page of $name: $warnings"
    completion=$root/usr/share/bash-completion/completions/$name
    [ -f "$completion" ] || fail "$name has no bash completion"
    bash -c "source '$completion' && complete -p '$name'" >/dev/null || fail "completion of $name"
done

step "running the programs from the scratch root"
export PATH=/usr/bin:/bin
for p in "${programs[@]}"; do
    name=${p##*/}
    out=$("$root/$p" --version)
    [ "$out" = "$name $version" ] || fail "$name --version said: $out"
done
sim=$("$root/usr/games/pig-sim" --matches 10 --seed 1 --json 2>/dev/null)
case $sim in *'"matches":10'*) ;; *) fail "pig-sim --matches 10 said: $sim" ;; esac

# The game finds its assets beside its own prefix, without --assets. It needs a terminal:
# script(1) gives it one, and it quits after its first frame.
data=$scratch/data
mkdir -p "$data"
LINES=24 COLUMNS=80 TERM=xterm XDG_RUNTIME_DIR=$scratch HOME=$scratch \
    script -q -e -c "'$root/usr/games/pig' --exit-after-first-frame --data '$data'" /dev/null \
    >"$scratch/pig.screen" 2>&1 || fail "pig did not start: $(tail -c 500 "$scratch/pig.screen")"
grep -q -F "assets from $root/usr/games/../share/pig/assets" "$data/pig.log" ||
    fail "pig did not read the packaged assets: $(grep -m1 'assets from' "$data/pig.log" || true)"
# Its first frame starts the push client, from the packaged module.
if grep -q "module .*\(not found\|did not load\)" "$data/pig.log"; then
    fail "pig did not load its modules: $(grep -m1 'module ' "$data/pig.log")"
fi

step "the server with the packaged settings"
config=$root/etc/pig-server/config.json
[ "$(stat -c %a "$config")" = 600 ] || fail "config.json is not owner-only"
grep -q hs256_key "$config" && fail "config.json ships a token key"
grep -qx /etc/pig-server/config.json <(dpkg-deb --ctrl-tarfile "${deb[pig-server]}" |
    tar -xO ./conffiles) || fail "config.json is not a conffile"
"$root/usr/bin/pig-server" --port 0 --db "$scratch/server.sqlite" --config "$config" \
    >"$scratch/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
    grep -q "listening on" "$scratch/server.log" && break
    kill -0 "$server_pid" 2>/dev/null || fail "pig-server stopped: $(cat "$scratch/server.log")"
    sleep 0.1
done
grep -q "listening on" "$scratch/server.log" || fail "pig-server did not listen in 60 s"
kill "$server_pid"
wait "$server_pid" || fail "pig-server did not stop cleanly: $(cat "$scratch/server.log")"
server_pid=

step "the unit"
unit=$root/lib/systemd/system/pig-server.service
[ -f "$unit" ] || fail "the unit is missing"
for key in DynamicUser=yes ProtectSystem=strict StateDirectory=pig-server NoNewPrivileges=yes \
    Restart=on-failure; do
    grep -qx "$key" "$unit" || fail "the unit lacks $key"
done
grep -q "^ExecStart=/usr/bin/pig-server .*--db /var/lib/pig-server/" "$unit" ||
    fail "the unit's database is not under /var/lib/pig-server"
if command -v systemd-analyze >/dev/null; then
    # The units it depends on (sysinit.target, network.target) come from this machine; the
    # program and the man page it names must be the root's.
    cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
    verify=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$unit" 2>&1) ||
        fail "systemd-analyze verify: $verify"
    [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
else
    echo "no systemd-analyze here: the unit is not verified"
fi
for script in postinst prerm postrm; do
    dpkg-deb --ctrl-tarfile "${deb[pig-server]}" | tar -xO "./$script" | sh -n ||
        fail "$script does not parse"
done

step "libpig-dev: find_package(pig) from the unpacked package"
cmake -S "$source_dir/tests/install/consumer" -B "$scratch/consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/c" >/dev/null

step "lintian"
if ! command -v lintian >/dev/null; then fail "lintian is missing: run scripts/setup.sh test"; fi
lintian --fail-on error --tag-display-limit 0 "${deb[@]}" >"$scratch/lintian" 2>&1 ||
    fail "lintian: $(grep '^E:' "$scratch/lintian" || cat "$scratch/lintian")"
# Each warning kept is written down, with its reason, in the README's packages section.
readme=$(sed -n '/^## Debian packages/,/^## /p' "$source_dir/README.md")
while read -r tag; do
    grep -q -F "\`$tag\`" <<<"$readme" || fail "lintian warning $tag is not listed in the README"
done < <(sed -n 's/^W: [^:]*: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian" | sort -u)
cat "$scratch/lintian"
echo "packages built, unpacked, run and checked"
