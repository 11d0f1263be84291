#!/usr/bin/env bash
# Tests of the install medium, for a user whose home is a temporary folder:
#   install_medium_test.sh <build folder> <medium folder> <case> [plug-in library]
# The case "make" lays out the medium from the build (the other cases use
# it); "whole" installs with the launcher, runs the installed program,
# installs again, lets a broken install fail and uninstalls; the others
# each hold one promise of the installer, named in their comment.
# Nothing of the real user's is read or written: HOME, the XDG folders and
# the locks all live in the test's own folder.
set -euo pipefail
build=$(realpath "$1")
medium=$(realpath -m "$2")
case=$3
plugin_library=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if ! "$@"; then fail "$what"; fi; }
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
  echo "passed: $case"
}

if [ "$case" = make ]; then
  rm -rf -- "$medium"
  "$here/../make-medium" "$build" "$medium"
  check "the medium has start at its root" test -x "$medium/start"
  check "the medium has its installer" test -x "$medium/install_data/setup.exe"
  # A sanitizer build names its generated sources by their place in the
  # build (the sanitizer's records of global variables), so only a plain
  # build can be held to this.
  if ! grep -q '^NV_SANITIZE:[A-Z]*=.' "$build/CMakeCache.txt" 2>/dev/null && grep -rlF -- "$build" "$medium"; then
    fail "a file of the medium names the build folder"
  fi
  while IFS= read -r binary; do
    runpath=$(readelf -d "$binary" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    case $runpath in ''|'$ORIGIN'*) ;; *) fail "$binary has the run path $runpath" ;; esac
  done < <(find "$medium" -type f \( -name '*.so' -o -name kalmora -o -name start -o -name reg -o -name regsvr \))
  finish
  exit 0
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/norvane-install-test-XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
export HOME=$tmp/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_RUNTIME_DIR=$tmp/runtime
export NORVANE_GLOBAL_LOCK_DIR=$tmp/locks QT_QPA_PLATFORM=offscreen NORVANE_UNANSWERED_MODAL=answer
export NORVANE_DEBUG_OUTPUT=none
unset NORVANE_REGISTRY_DIR LD_LIBRARY_PATH NORVANE_SCREENSHOT
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$NORVANE_GLOBAL_LOCK_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$tmp"

prefix=$HOME/.local
lib=$prefix/lib/norvane
desktop=$prefix/share/applications/norvane-kalmora.desktop
setup=$medium/install_data/setup.exe
medium_reg() { "$medium/install_data/files/lib/norvane/reg" "$@"; }
# The registrations in the user's store, in the text form.
classes() { medium_reg export 'HKCU\Software\Classes' "$tmp/classes.reg" >/dev/null && cat "$tmp/classes.reg"; }
registered_from() { classes | grep -qF "@=\"$1/libdirvex.so\""; }
# Every file under the installation with its digest: an installation whole
# and unchanged keeps this list. A store's -shm file is SQLite's scratch
# index, which every reader of the store writes.
digests() { (cd "$1" && find . -type f ! -name '*-shm' -exec sha256sum {} + | sort); }
components() { for c in libdirvex.so libsandrik.so libpellion.so; do [ -f "$1/$c" ] && echo "$c"; done; }
# The user's own settings and data, which nothing may take away.
user_data() {
  medium_reg add 'HKCU\Software\Norvane\Borealis\PCStores' /v Marker /t REG_SZ /d kept /f >/dev/null
  mkdir -p "$XDG_DATA_HOME/Norvane PC-SW"
  echo 'BEGIN:VCARD' > "$XDG_DATA_HOME/Norvane PC-SW/addressbook.vcf"
}

whole() {
  user_data
  # The launcher waits for the installer and passes on how it ended, after
  # the installer's report.
  (cd "$medium" && ./start > "$tmp/start.txt" 2>&1) || fail "start did not end with 0: $(cat "$tmp/start.txt")"
  check "the installer had finished when start ended" grep -q "added .*desktop" "$tmp/start.txt"
  cat "$tmp/start.txt"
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
  check "the server is registered for the user" registered_from "$lib"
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
  "$setup" > "$tmp/again.txt" 2>&1 || fail "installing twice failed: $(cat "$tmp/again.txt")"
  check "the second install says it replaced the first" grep -q "replaced the earlier installation" "$tmp/again.txt"
  check "the translation folder is still set" \
    sh -c "'$lib/reg' query 'HKLM\\SOFTWARE\\Norvane\\borealis' /v TranslationFilesPath | grep -qF '$prefix/share/norvane'"

  # A broken medium fails, through the launcher too, and leaves the earlier
  # installation as it was.
  cp -R "$medium" "$tmp/broken"
  printf 'broken' > "$tmp/broken/install_data/files/lib/norvane/libdirvex.so"
  digests "$prefix" > "$tmp/before.txt"
  if (cd "$tmp/broken" && ./start > "$tmp/broken.txt" 2>&1); then fail "a broken install reported success"; fi
  check "the broken install says it put the earlier one back" grep -q "putting back" "$tmp/broken.txt"
  digests "$prefix" > "$tmp/after.txt"
  check "the earlier installation is unchanged" diff "$tmp/before.txt" "$tmp/after.txt"
  check "the server is still registered" registered_from "$lib"

  # Another prefix, by an argument, in a folder that the installer makes.
  "$setup" --prefix "$tmp/opt dir" > "$tmp/opt.txt" 2>&1 || fail "install to a prefix failed"
  check "installed to the prefix" test -x "$tmp/opt dir/lib/norvane/kalmora"
  desktop-file-validate "$tmp/opt dir/share/applications/norvane-kalmora.desktop" || fail "entry with a space"
  "$tmp/opt dir/lib/norvane/norvane-setup" --uninstall --prefix "$tmp/opt dir" > /dev/null || fail "uninstall of prefix"
  check "the folder the installer made is gone with it" test ! -e "$tmp/opt dir"

  # Uninstalling leaves the user's settings and data only, and no folder
  # that the installer made.
  "$lib/norvane-setup" --uninstall > "$tmp/uninstall.txt" 2>&1 || fail "uninstall failed: $(cat "$tmp/uninstall.txt")"
  cat "$tmp/uninstall.txt"
  left=$(find "$HOME" \( -type f -o -type l \) ! -path "$XDG_CONFIG_HOME/norvane/*" ! -path "$XDG_DATA_HOME/Norvane PC-SW/*")
  [ -z "$left" ] || fail "left after uninstalling: $left"
  empty=$(find "$prefix" -type d -empty ! -path "$XDG_DATA_HOME/Norvane PC-SW*")
  [ -z "$empty" ] || fail "empty folders left after uninstalling: $empty"
  check "the user's contacts are kept" test -s "$XDG_DATA_HOME/Norvane PC-SW/addressbook.vcf"
  check "the user's setting is kept" \
    sh -c "'$medium/install_data/files/lib/norvane/reg' query 'HKCU\\Software\\Norvane\\Borealis\\PCStores' /v Marker | grep -q kept"
  if classes | grep -qF "$lib"; then fail "a registration of the removed program is left"; fi
}

# A machine setting that is still in the store's log (another program reads
# the store, so the writer's end could not fold it into the file) is in
# the installation that replaces it.
keeps_settings() {
  "$setup" > "$tmp/first.txt" 2>&1 || fail "installing failed: $(cat "$tmp/first.txt")"
  mkfifo "$tmp/hold"
  python3 -c '
import sqlite3, sys
store = sqlite3.connect(sys.argv[1], isolation_level=None)
store.execute("BEGIN")
store.execute("SELECT count(*) FROM sqlite_master").fetchall()
print("reading", flush=True)
sys.stdin.read()
' "$lib/machine-registry.db" < "$tmp/hold" > "$tmp/reader.txt" &
  reader=$!
  exec 9> "$tmp/hold"
  for _ in $(seq 300); do grep -q reading "$tmp/reader.txt" && break; sleep 0.1; done
  check "a reader holds the store" grep -q reading "$tmp/reader.txt"
  "$lib/reg" add 'HKLM\Software\Norvane\Borealis\TOVUdrivers' /v Kept /t REG_SZ /d "set by hand" /f >/dev/null
  check "the setting waits in the store's log" test -s "$lib/machine-registry.db-wal"
  "$setup" > "$tmp/again.txt" 2>&1 || fail "installing again failed: $(cat "$tmp/again.txt")"
  exec 9>&-
  wait "$reader" || true
  check "the setting is kept across the reinstall" \
    sh -c "'$lib/reg' query 'HKLM\\Software\\Norvane\\Borealis\\TOVUdrivers' /v Kept | grep -qF 'set by hand'"
}

# Two installations for one user: removing one leaves the other's
# registrations, which it wrote last, and the other's program finds them.
two_installations() {
  "$setup" > /dev/null 2>&1 || fail "installing in the home failed"
  "$setup" --prefix "$tmp/other" > /dev/null 2>&1 || fail "installing in another folder failed"
  check "the second installation registered last" registered_from "$tmp/other/lib/norvane"
  "$lib/norvane-setup" --uninstall > "$tmp/uninstall.txt" 2>&1 || fail "uninstall failed: $(cat "$tmp/uninstall.txt")"
  check "the other installation's registration stays" registered_from "$tmp/other/lib/norvane"
  for c in $(components "$tmp/other/lib/norvane"); do
    check "$c stays registered" sh -c "grep -qF '@=\"$tmp/other/lib/norvane/$c\"' '$tmp/classes.reg'"
  done
  "$tmp/other/lib/norvane/norvane-setup" --uninstall --prefix "$tmp/other" > /dev/null || fail "second uninstall failed"
  if classes | grep -qF '.so"'; then fail "a registration is left after both are removed"; fi
}

# An uninstall that cannot remove all the files (the shared files on a
# read-only file system, the libraries not) changes nothing: files and
# registrations stay.
read_only_uninstall() {
  "$setup" > /dev/null 2>&1 || fail "installing failed"
  digests "$prefix" > "$tmp/before.txt"
  classes > "$tmp/classes-before.reg"
  # Read-only only inside a mount namespace of the test's own.
  if ! unshare --mount --map-root-user sh -c "mount --bind '$prefix/share' '$prefix/share' && \
       mount -o remount,bind,ro '$prefix/share' && ! touch '$prefix/share/.writable' 2>/dev/null" 2>"$tmp/unshare.txt"; then
    echo "SKIPPED: no read-only mount of the test's own can be made here: $(cat "$tmp/unshare.txt")"
    exit 77
  fi
  if unshare --mount --map-root-user sh -c "mount --bind '$prefix/share' '$prefix/share' && \
       mount -o remount,bind,ro '$prefix/share' && exec '$lib/norvane-setup' --uninstall" > "$tmp/uninstall.txt" 2>&1; then
    fail "an uninstall on a read-only file system reported success"
  fi
  cat "$tmp/uninstall.txt"
  check "it says nothing was removed" grep -q "nothing was removed" "$tmp/uninstall.txt"
  digests "$prefix" > "$tmp/after.txt"
  check "the installation is whole" diff "$tmp/before.txt" "$tmp/after.txt"
  classes > "$tmp/classes-after.reg"
  for c in $(components "$medium/install_data/files/lib/norvane"); do
    check "$c is still registered" grep -qF "@=\"$lib/$c\"" "$tmp/classes-after.reg"
  done
}

# A failed install over an earlier one registers the earlier one's
# components again: the medium's last component is broken, so the ones
# before it were registered from the new files first.
roll_back() {
  "$setup" > /dev/null 2>&1 || fail "installing failed"
  cp -R "$medium" "$tmp/broken"
  last=$(components "$medium/install_data/files/lib/norvane" | tail -1)
  first=$(components "$medium/install_data/files/lib/norvane" | head -1)
  [ "$last" != "$first" ] || { echo "SKIPPED: the build has one component only"; exit 77; }
  printf 'broken' > "$tmp/broken/install_data/files/lib/norvane/$last"
  if "$tmp/broken/install_data/setup.exe" > "$tmp/broken.txt" 2>&1; then fail "a broken install reported success"; fi
  classes > "$tmp/classes.reg"
  for c in $(components "$lib"); do
    check "$c is registered again" grep -qF "@=\"$lib/$c\"" "$tmp/classes.reg"
  done
}

case $case in
  whole) whole ;;
  keeps-settings) keeps_settings ;;
  two-installations) two_installations ;;
  read-only-uninstall) read_only_uninstall ;;
  roll-back) roll_back ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
finish
