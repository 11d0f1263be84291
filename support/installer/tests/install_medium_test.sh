#!/usr/bin/env bash
# Makes the install medium from the build, installs with its launcher for a
# user whose home is a temporary folder, runs the installed program from
# there, installs again, lets a broken install fail, and uninstalls.
#   install_medium_test.sh <build folder> <a plug-in library to show>
# Nothing of the real user's is read or written: HOME, the XDG folders and
# the locks all live in the test's own folder.
set -euo pipefail
build=$(realpath "$1")
plugin_library=$2
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/norvane-install-test-XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
export HOME=$tmp/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_RUNTIME_DIR=$tmp/runtime
export NORVANE_GLOBAL_LOCK_DIR=$tmp/locks QT_QPA_PLATFORM=offscreen NORVANE_UNANSWERED_MODAL=answer
export NORVANE_DEBUG_OUTPUT=none
unset NORVANE_REGISTRY_DIR LD_LIBRARY_PATH NORVANE_SCREENSHOT
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$NORVANE_GLOBAL_LOCK_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$tmp"

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if ! "$@"; then fail "$what"; fi; }
wait_for_line() {  # wait_for_line <file> <pattern>
  for _ in $(seq 600); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

medium=$tmp/medium
"$here/../make-medium" "$build" "$medium"
check "the medium has start at its root" test -x "$medium/start"
check "the medium has its installer" test -x "$medium/install_data/setup.exe"
# A sanitizer build names its generated sources by their place in the build
# (the sanitizer's records of global variables), so only a plain build can
# be held to this.
if ! grep -q '^NV_SANITIZE:[A-Z]*=.' "$build/CMakeCache.txt" 2>/dev/null && grep -rlF -- "$build" "$medium"; then
  fail "a file of the medium names the build folder"
fi
while IFS= read -r binary; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  case $runpath in ''|'$ORIGIN'*) ;; *) fail "$binary has the run path $runpath" ;; esac
done < <(find "$medium" -type f \( -name '*.so' -o -name kalmora -o -name start -o -name reg -o -name regsvr \))

# The user's own settings and data, which nothing may take away.
user_reg() { "$medium/install_data/files/lib/norvane/reg" "$@"; }
user_reg add 'HKCU\Software\Norvane\Borealis\PCStores' /v Marker /t REG_SZ /d kept /f >/dev/null
mkdir -p "$XDG_DATA_HOME/Norvane PC-SW"
echo 'BEGIN:VCARD' > "$XDG_DATA_HOME/Norvane PC-SW/addressbook.vcf"

# The launcher ends at once; the installer says what it did when done.
(cd "$medium" && ./start > "$tmp/start.txt" 2>&1) || fail "start did not end with 0"
check "the installer finished" wait_for_line "$tmp/start.txt" "added .*desktop"
cat "$tmp/start.txt"
prefix=$HOME/.local
lib=$prefix/lib/norvane
desktop=$prefix/share/applications/norvane-kalmora.desktop
for file in "$lib/kalmora" "$lib/libplatform.so" "$lib/libglossor.so" "$lib/machine-registry.db" \
            "$prefix/share/norvane/kalmora.utx" "$prefix/share/norvane/help/kalmora.html" "$desktop" \
            "$prefix/share/icons/hicolor/scalable/apps/norvane-kalmora.svg"; do
  check "$file is installed" test -e "$file"
done
check "the command links to the program" test "$(readlink "$prefix/bin/kalmora")" = "$lib/kalmora"
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "the desktop entry is invalid"
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
check "the desktop entry starts the installed program" grep -qxF "Exec=\"$lib/kalmora\"" "$desktop"
if ldd "$lib/kalmora" | grep -F -- "$build"; then fail "kalmora loads libraries from the build"; fi
check "the server is registered for the user" \
  sh -c "'$lib/reg' export 'HKCU\\Software\\Classes' '$tmp/classes.reg' /y >/dev/null && grep -qF '$lib/libdirvex.so' '$tmp/classes.reg'"
check "the translation folder is set" \
  sh -c "'$lib/reg' query 'HKLM\\SOFTWARE\\Norvane\\borealis' /v TranslationFilesPath | grep -qF '$prefix/share/norvane'"

# The installed program shows its window with a plug-in; the directory
# plug-in brings its own key, else a plug-in of the tests is put in a
# folder of its own.
if [ ! -f "$lib/libpellion.so" ]; then
  mkdir -p "$tmp/plugin" && cp "$plugin_library" "$tmp/plugin/"
  ln -s "$lib/libplatform.so" "$lib/libplatform_qt.so" "$tmp/plugin/"
  "$lib/regsvr" /s "$tmp/plugin/$(basename "$plugin_library")"
  "$lib/reg" add 'HKLM\Software\Norvane\Kalmora\Plugins\KalmoraTest.Alpha' /v ControlName /t REG_SZ \
    /d Alpha /f >/dev/null
fi
# The program and its plug-in may look for handsets: where the test can
# make a network namespace of its own, nothing leaves the machine.
isolated=()
if unshare -rn true 2>/dev/null; then isolated=(unshare -rn); fi
(cd / && "${isolated[@]}" env NORVANE_DEBUG_OUTPUT="$tmp/kalmora.txt" NORVANE_SCREENSHOT="$tmp/window.png" \
   PATH=/usr/bin:/bin timeout 90 "$prefix/bin/kalmora") || fail "the installed kalmora did not end with 0"
check "the installed kalmora showed its window" grep -q "the main window is exposed" "$tmp/kalmora.txt"
check "the picture of its window was saved" test -s "$tmp/window.png"

# Installing again over it works.
"$medium/install_data/setup.exe" > "$tmp/again.txt" 2>&1 || fail "installing twice failed: $(cat "$tmp/again.txt")"
check "the second install says it replaced the first" grep -q "replaced the earlier installation" "$tmp/again.txt"
check "the translation folder is still set" \
  sh -c "'$lib/reg' query 'HKLM\\SOFTWARE\\Norvane\\borealis' /v TranslationFilesPath | grep -qF '$prefix/share/norvane'"

# A broken medium fails and leaves the earlier installation as it was.
cp -R "$medium" "$tmp/broken"
printf 'broken' > "$tmp/broken/install_data/files/lib/norvane/libdirvex.so"
(cd "$tmp" && find "$HOME/.local" -type f -exec sha256sum {} + | sort > "$tmp/before.txt")
if "$tmp/broken/install_data/setup.exe" > "$tmp/broken.txt" 2>&1; then fail "a broken install reported success"; fi
check "the broken install says it put the earlier one back" grep -q "putting back" "$tmp/broken.txt"
(cd "$tmp" && find "$HOME/.local" -type f -exec sha256sum {} + | sort > "$tmp/after.txt")
check "the earlier installation is unchanged" diff "$tmp/before.txt" "$tmp/after.txt"
check "the server is still registered" \
  sh -c "'$lib/reg' export 'HKCU\\Software\\Classes' '$tmp/classes.reg' /y >/dev/null && grep -qF '$lib/libdirvex.so' '$tmp/classes.reg'"

# Another prefix, by an argument.
"$medium/install_data/setup.exe" --prefix "$tmp/opt dir" > "$tmp/opt.txt" 2>&1 || fail "install to a prefix failed"
check "installed to the prefix" test -x "$tmp/opt dir/lib/norvane/kalmora"
desktop-file-validate "$tmp/opt dir/share/applications/norvane-kalmora.desktop" || fail "entry with a space"
"$tmp/opt dir/lib/norvane/norvane-setup" --uninstall --prefix "$tmp/opt dir" > /dev/null || fail "uninstall of prefix"

# Uninstalling leaves the user's settings and data only.
"$lib/norvane-setup" --uninstall > "$tmp/uninstall.txt" 2>&1 || fail "uninstall failed: $(cat "$tmp/uninstall.txt")"
cat "$tmp/uninstall.txt"
left=$(find "$HOME" "$tmp/opt dir" \( -type f -o -type l \) ! -path "$XDG_CONFIG_HOME/norvane/*" \
         ! -path "$XDG_DATA_HOME/Norvane PC-SW/*")
[ -z "$left" ] || fail "left after uninstalling: $left"
check "the user's contacts are kept" test -s "$XDG_DATA_HOME/Norvane PC-SW/addressbook.vcf"
check "the user's setting is kept" \
  sh -c "'$medium/install_data/files/lib/norvane/reg' query 'HKCU\\Software\\Norvane\\Borealis\\PCStores' /v Marker | grep -q kept"
"$medium/install_data/files/lib/norvane/reg" export 'HKCU\Software\Classes' "$tmp/classes.reg" /y >/dev/null || true
if grep -qF "$lib" "$tmp/classes.reg" 2>/dev/null; then fail "a registration of the removed program is left"; fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "the install medium works"
