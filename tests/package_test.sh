#!/bin/sh
# Builds the Debian package from the build directory, checks what it holds
# and what lintian says of it, unpacks it into a root of its own and runs the
# installed programs from there.
#   tests/package_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb="$work/lcd-demo_${version}-1_$(dpkg --print-architecture).deb"

dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | sort > "$work/files"
cat > "$work/expected" <<LIST
./usr/bin/lcd-demo
./usr/bin/lcd-demo-sim
./usr/bin/lcd-demo-tty
./usr/bin/lcd-dryrun
./usr/share/doc/lcd-demo/LICENSE
./usr/share/doc/lcd-demo/README.md
./usr/share/doc/lcd-demo/changelog.Debian.gz
./usr/share/doc/lcd-demo/copyright
./usr/share/man/man1/lcd-demo-sim.1.gz
./usr/share/man/man1/lcd-demo-tty.1.gz
./usr/share/man/man1/lcd-demo.1.gz
./usr/share/man/man1/lcd-dryrun.1.gz
LIST
diff -u "$work/expected" "$work/files"

# The dependencies dpkg-shlibdeps computed, and the maintainer.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libc6*libseccomp2*) ;; *) echo "Depends: $depends"; exit 1 ;; esac
[ "$(dpkg-deb -f "$deb" Maintainer)" = "the lcd-demo authors <lcd-demo@example.org>" ]

if command -v lintian > /dev/null; then
  lintian "$deb" > "$work/lintian" 2>&1 || true
  if grep '^E:' "$work/lintian"; then exit 1; fi
fi

root="$work/root"
dpkg -x "$deb" "$root"
[ "$("$root/usr/bin/lcd-demo-sim" --version)" = "lcd-demo-sim $version" ]
# In a session of its own, so that no terminal is cleared.
setsid "$root/usr/bin/lcd-demo-sim" > "$work/sim.out" 2> "$work/sim.err" < /dev/null
grep -q "timing: meets I2C standard mode" "$work/sim.err"
[ "$(grep -c . "$work/sim.out")" -eq 76 ]
setsid "$root/usr/bin/lcd-dryrun" -- "$root/usr/bin/lcd-demo" > "$work/dry.out" 2> "$work/dry.err" < /dev/null
grep -q "Port accesses: 2059 writes, 75 reads, 0 wrong" "$work/dry.err"
cmp "$work/sim.out" "$work/dry.out"
echo "package $(basename "$deb"): files, dependencies, lintian, and the installed programs: ok"
