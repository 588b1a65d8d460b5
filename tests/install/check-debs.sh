#!/bin/sh
# check-debs.sh PACKAGES_DIR CHANGELOG WORK
# The Debian packages as a user meets them: each one's files at the standard paths, the
# dependencies (computed by dpkg-shlibdeps, ours pinned to the same version), libqm384-1's
# shlibs and symbols against its library, lintian without error; then the runtime and the
# tools unpacked into a throwaway root, where the installed example reads the installed
# simulator and pkg-config finds qm384.pc of the development package; qm384-service's postinst
# makes its user in a throwaway root, and the unit is left not enabled.
set -eu
packages=$1 changelog=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# The configure holds the changelog's top entry to the project's version.
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
fail() { echo "Debian packages: $*" >&2; exit 1; }

has() { # PACKAGE PATH...: the package holds each path
    p=$1; shift
    contents=$(dpkg-deb --contents "$(deb "$p")" | awk '{print $6}')
    for f in "$@" "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.Debian.gz"; do
        printf '%s\n' "$contents" | grep -qx "\./$f" || fail "$p lacks /$f"
    done
}
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
expect() { [ "$2" = "$3" ] || fail "$1: '$2', expected '$3'"; }
contains() { case "$2" in *"$3"*) ;; *) fail "$1: '$2' lacks '$3'" ;; esac; }

deb() { echo "$packages/$1_${version}_$(arch_of "$1").deb"; }
arch_of() { [ "$1" = qm384-service ] && echo all || echo "$arch"; }
for p in libqm384-1 libqm384-dev qm384-tools qm384-service; do
    [ -f "$(deb "$p")" ] || fail "no $(basename "$(deb "$p")")"
    expect "$p Version" "$(field "$p" Version)" "$version"
done
has libqm384-1 "$libdir/libqm384.so.1" "$libdir/libqm384.so.$upstream"
has libqm384-dev usr/include/qm384.h "$libdir/libqm384.so" "$libdir/pkgconfig/qm384.pc" \
    "$libdir/cmake/qm384/qm384Config.cmake" "$libdir/cmake/qm384/qm384ConfigVersion.cmake" \
    "$libdir/cmake/qm384/qm384Targets.cmake"
has qm384-tools usr/bin/qm384 usr/bin/qm384-worker usr/bin/qm384-sim usr/bin/qm384_demo usr/bin/qm384_read_all
has qm384-service usr/lib/systemd/system/qm384-serve.service usr/lib/sysusers.d/qm384.conf \
    etc/qm384/qm384.toml usr/share/doc/qm384-service/examples/60-qm384.rules

same="libqm384-1 (= $version)"
expect "libqm384-dev Depends" "$(field libqm384-dev Depends)" "$same"
tools=$(field qm384-tools Depends)
for d in "$same" "libc6 (" "libstdc++6 (" "libqt6widgets6 ("; do contains "qm384-tools Depends" "$tools" "$d"; done
contains "libqm384-1 Depends" "$(field libqm384-1 Depends)" "libc6 ("
expect "qm384-service Depends" "$(field qm384-service Depends)" "qm384-tools (= $version)"

rm -rf "$work"
mkdir -p "$work/control" "$work/root" "$work/dev"
dpkg-deb --control "$(deb libqm384-1)" "$work/control"
expect "libqm384-1 shlibs" "$(cat "$work/control/shlibs")" "libqm384 1 libqm384-1 (>= $version)"
dpkg-deb --extract "$(deb libqm384-1)" "$work/root"
dpkg-deb --extract "$(deb qm384-tools)" "$work/root"
# The symbols file must list exactly what the library exports.
dpkg-gensymbols -q -c4 -plibqm384-1 -v"$version" -P"$work/root" -I"$work/control/symbols" \
    -e"$work/root/$libdir/libqm384.so.$upstream" -O"$work/symbols" ||
    fail "libqm384-1's symbols file differs from the library's exports"

status=0
lintian --fail-on error "$packages"/*.deb >"$work/lintian.log" 2>&1 || status=$?
echo "lintian:"
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" = 0 ] || fail "lintian reports errors"

# Only what the runtime and the tools install: no libqm384.so in this root.
LD_LIBRARY_PATH="$work/root/$libdir" "$here/read_all_check.sh" "$work/root/usr/bin/qm384-sim" \
    "$work/root/usr/bin/qm384_read_all" "the installed qm384_read_all"

dpkg-deb --extract "$(deb libqm384-dev)" "$work/dev"
export PKG_CONFIG_PATH="$work/dev/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$work/dev"
expect "pkg-config --modversion qm384" "$(pkg-config --modversion qm384)" "$upstream"
grep -qx 'prefix=/usr' "$work/dev/$libdir/pkgconfig/qm384.pc" || fail "qm384.pc does not name the prefix /usr"
# qm384-service: the configuration is a conffile; the postinst makes the user (as dpkg runs it
# for a root elsewhere) and enables nothing.
mkdir -p "$work/service-control" "$work/service"
dpkg-deb --control "$(deb qm384-service)" "$work/service-control"
expect "qm384-service conffiles" "$(cat "$work/service-control/conffiles")" /etc/qm384/qm384.toml
dpkg-deb --extract "$(deb qm384-service)" "$work/service"
DPKG_ROOT="$work/service" "$work/service-control/postinst" configure >"$work/postinst.log" 2>&1 ||
    fail "qm384-service's postinst failed: $(cat "$work/postinst.log")"
grep -q '^qm384:x:[0-9]*:[0-9]*:[^:]*:/:/usr/sbin/nologin$' "$work/service/etc/passwd" ||
    fail "qm384-service's postinst made no user qm384 without login"
[ ! -e "$work/service/etc/systemd" ] || fail "qm384-service's postinst enabled something"
echo "the Debian packages hold what they should"
