#!/usr/bin/env bash
# The installer of the install medium (install_data/setup.exe, which the
# launcher `start` runs) and, installed as lib/norvane/norvane-setup, its
# uninstaller. It installs for the user who runs it, without root rights.
#
#   setup.exe [--prefix DIR | DIR]             install (default ~/.local)
#   norvane-setup --uninstall [--prefix DIR]   remove it again
#
# An install lays out the files beside it (files/), writes the machine
# settings into the installation's own settings store, registers the
# components in the user's registry and adds a desktop entry and icon.
# Installing over an earlier installation replaces it; should anything fail,
# the earlier installation is put back as it was. Uninstalling removes what
# the installer put there and the registrations, and leaves the user's
# settings and data alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$0")
say() { printf '%s: %s\n' "$name" "$*"; }
die() { printf '%s: %s\n' "$name" "$*" >&2; exit 1; }

usage() {
  cat <<EOF
usage: $name [--prefix DIR | DIR]              install for this user (default ~/.local)
       $name --uninstall [--prefix DIR | DIR]  remove that installation, keeping your data
EOF
}

mode=install
prefix=
while [ $# -gt 0 ]; do
  case $1 in
    --uninstall) mode=uninstall ;;
    --prefix) [ $# -ge 2 ] || die "--prefix needs a folder"; prefix=$2; shift ;;
    --prefix=*) prefix=${1#--prefix=} ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) prefix=$1 ;;
  esac
  shift
done
if [ -z "$prefix" ]; then
  [ -n "${HOME:-}" ] || die "HOME is not set; name the folder to install into"
  prefix=$HOME/.local
fi
case $prefix in *$'\n'*) die "the folder name may not hold a line break" ;; esac
prefix=$(realpath -m -- "$prefix")

# The pieces of an installation, by their final place.
lib=$prefix/lib/norvane
share=$prefix/share/norvane
desktop=$prefix/share/applications/norvane-kalmora.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/norvane-kalmora.svg
command_link=$prefix/bin/kalmora
# The component libraries that register themselves, those this build made.
components=(libdirvex.so libsandrik.so libpellion.so)
pellion_progid=Pellion.wlanxvk

register_all() {  # register_all <folder> [/u]
  local folder=$1 action=${2:-}
  for component in "${components[@]}"; do
    [ -f "$folder/$component" ] || continue
    "$folder/regsvr" /s $action "$folder/$component" || return 1
  done
}

# The settings kalmora and the plug-in read, in the machine store of the
# installation in <folder>, naming the places the installation will have.
write_machine_settings() {  # write_machine_settings <folder>
  local reg=$1/reg
  "$reg" add 'HKLM\SOFTWARE\Norvane\borealis' /v TranslationFilesPath /t REG_SZ /d "$share" /f >/dev/null &&
  "$reg" add 'HKLM\SOFTWARE\Norvane\borealis' /v kalmora.utx /t REG_SZ /d kalmora.utx /f >/dev/null &&
  "$reg" add 'HKLM\SOFTWARE\Norvane\borealis' /v Version /t REG_SZ /d 01.00.000 /f >/dev/null &&
  "$reg" add 'HKLM\SOFTWARE\Norvane\borealis\Pellion' /v DirectoriesHelpFile /t REG_SZ \
    /d "$share/help/directories.html" /f >/dev/null &&
  "$reg" add 'HKLM\SOFTWARE\Norvane\borealis\Pellion' /v PairingHelpFile /t REG_SZ \
    /d "$share/help/pairing.html" /f >/dev/null || return 1
  if [ -f "$1/libpellion.so" ]; then
    "$reg" add "HKLM\\Software\\Norvane\\Kalmora\\Plugins\\$pellion_progid" /v ControlName /t REG_SZ \
      /d Pellion /f >/dev/null &&
    "$reg" add "HKLM\\Software\\Norvane\\Kalmora\\Plugins\\$pellion_progid" /v HelpFile /t REG_SZ \
      /d "$share/help/kalmora.html" /f >/dev/null || return 1
  fi
}

# The Exec value of the desktop entry: the program's path quoted as
# freedesktop's desktop entry format asks, then escaped as a string value.
desktop_exec() {
  local path=$1
  path=${path//\\/\\\\}
  path=${path//\"/\\\"}
  path=${path//\`/\\\`}
  path=${path//\$/\\\$}
  path="\"$path\""
  path=${path//\\/\\\\}
  printf '%s' "${path//%/%%}"
}

uninstall() {
  if [ ! -d "$lib" ] && [ ! -e "$desktop" ]; then
    say "nothing of the phone-book manager is installed in $prefix"
    return 0
  fi
  if [ -x "$lib/regsvr" ]; then
    register_all "$lib" /u || say "some components could not be unregistered"
  fi
  rm -rf -- "$lib" "$share"
  rm -f -- "$desktop" "$icon"
  if [ -L "$command_link" ] && [ "$(readlink -- "$command_link")" = "$lib/kalmora" ]; then
    rm -f -- "$command_link"
  fi
  say "removed the phone-book manager from $prefix and its components from your registry"
  say "your settings and data (contacts, phone books) are kept"
}

# Installing works on copies beside the final places (one file system, so
# that each swap is a rename) and keeps the earlier installation until the
# new one is complete.
stage_lib=$prefix/lib/.norvane-new.$$
stage_share=$prefix/share/.norvane-new.$$
old_lib=$prefix/lib/.norvane-old.$$
old_share=$prefix/share/.norvane-old.$$
old_desktop=$desktop.old.$$
old_icon=$icon.old.$$
swapped=no
had_earlier=no

roll_back() {
  trap - EXIT
  set +e
  say "installing failed; putting back what was there before"
  if [ "$swapped" = yes ]; then
    [ -x "$lib/regsvr" ] && register_all "$lib" /u 2>/dev/null
    rm -rf -- "$lib" "$share"
    [ -d "$old_lib" ] && mv -- "$old_lib" "$lib"
    [ -d "$old_share" ] && mv -- "$old_share" "$share"
    if [ -e "$old_desktop" ]; then mv -f -- "$old_desktop" "$desktop"; else rm -f -- "$desktop"; fi
    if [ -e "$old_icon" ]; then mv -f -- "$old_icon" "$icon"; else rm -f -- "$icon"; fi
    [ "$had_earlier" = yes ] && register_all "$lib" 2>/dev/null
  fi
  rm -rf -- "$stage_lib" "$stage_share"
  exit 1
}

install() {
  local files=$here/files
  [ -x "$files/lib/norvane/kalmora" ] || die "no program to install beside the installer (in $files)"
  trap roll_back EXIT
  [ -d "$lib" ] && had_earlier=yes
  mkdir -p -- "$prefix/lib" "$prefix/share/applications" "$(dirname -- "$icon")" "$prefix/bin"

  cp -R -- "$files/lib/norvane" "$stage_lib"
  cp -R -- "$files/share/norvane" "$stage_share"
  # Settings stored in the earlier installation's machine store stay.
  if [ -f "$lib/machine-registry.db" ]; then cp -- "$lib/machine-registry.db" "$stage_lib/"; fi
  write_machine_settings "$stage_lib"
  local entry=$prefix/share/applications/.norvane-kalmora.desktop.$$
  sed "s|@EXEC@|$(desktop_exec "$lib/kalmora" | sed 's/[&|\\]/\\&/g')|" \
    "$stage_share/norvane-kalmora.desktop.in" > "$entry"

  swapped=yes
  if [ -d "$lib" ]; then mv -- "$lib" "$old_lib"; fi
  if [ -d "$share" ]; then mv -- "$share" "$old_share"; fi
  if [ -e "$desktop" ]; then cp -p -- "$desktop" "$old_desktop"; fi
  if [ -e "$icon" ]; then cp -p -- "$icon" "$old_icon"; fi
  mv -- "$stage_lib" "$lib"
  mv -- "$stage_share" "$share"
  mv -f -- "$entry" "$desktop"
  cp -- "$files/share/icons/hicolor/scalable/apps/norvane-kalmora.svg" "$icon.new.$$"
  mv -f -- "$icon.new.$$" "$icon"
  register_all "$lib"

  trap - EXIT
  rm -rf -- "$old_lib" "$old_share" "$old_desktop" "$old_icon"
  if [ ! -e "$command_link" ] || [ -L "$command_link" ]; then ln -sfn -- "$lib/kalmora" "$command_link"; fi

  if [ "$had_earlier" = yes ]; then say "replaced the earlier installation in $prefix"; fi
  say "installed the program and its libraries in $lib"
  say "installed the translation file and help pages in $share"
  say "registered the components in your registry and wrote the settings in $lib/machine-registry.db"
  say "added $desktop and its icon; start the program from the desktop's menu or as $command_link"
}

"$mode"
