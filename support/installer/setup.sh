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
# Installing over an earlier installation replaces it, keeping the settings
# in its machine store; should anything fail, the earlier installation is
# put back as it was. Uninstalling removes what the installer put there
# (the folders it made too) and those registrations that point into this
# installation, all of it or, when anything cannot be removed, nothing; it
# leaves the user's settings and data alone.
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

register_all() {  # register_all <folder> [/u]
  local folder=$1 action=${2:-}
  for component in "${components[@]}"; do
    [ -f "$folder/$component" ] || continue
    "$folder/regsvr" /s $action "$folder/$component" || return 1
  done
}

# The settings kalmora and the plug-in read, from machine-settings.reg (the
# file scripts/run reads too), into the machine store of the installation
# in <folder>, naming the places the installation will have.
write_machine_settings() {  # write_machine_settings <folder>
  local value settings=$1/.machine-settings.reg
  value=$(printf '%s' "$share" | sed -e 's/[\\"]/\\&/g' -e 's/[&|\\]/\\&/g')
  if [ -f "$1/libpellion.so" ]; then
    sed "s|@SHARE@|$value|g" "$stage_share/machine-settings.reg" > "$settings"
  else
    sed -e '/^; The plug-in kalmora shows/,$d' -e "s|@SHARE@|$value|g" "$stage_share/machine-settings.reg" > "$settings"
  fi
  "$1/reg" import "$settings" && rm -f -- "$settings"
}

# Copies the earlier installation's machine store, with what its log still
# holds, into <folder>. An installation whose reg cannot save a store is
# copied with its log, which holds what the store file lacks.
keep_machine_settings() {  # keep_machine_settings <folder>
  [ -f "$lib/machine-registry.db" ] || return 0
  local tools
  tools=$("$lib/reg" --help 2>/dev/null) || true
  if [[ $tools == *'reg save'* ]]; then
    "$lib/reg" save HKLM "$1/machine-registry.db"
  else
    cp -- "$lib/machine-registry.db" "$1/" &&
    if [ -f "$lib/machine-registry.db-wal" ]; then cp -- "$lib/machine-registry.db-wal" "$1/"; fi
  fi
}

# The folders an installation needs that are not there yet, outermost
# first: the ones it made, and so removes again when it goes.
missing_folders() {
  local folder
  for folder in "$prefix" "$prefix/lib" "$prefix/share" "$prefix/share/applications" "$prefix/share/icons" \
                "$prefix/share/icons/hicolor" "$prefix/share/icons/hicolor/scalable" "$(dirname -- "$icon")" \
                "$prefix/bin"; do
    [ -e "$folder" ] || printf '%s\n' "$folder"
  done
}

# Whether a component's classes are registered for the library in <folder>:
# those alone an uninstall removes, and puts back should it fail.
registered_here() {  # registered_here <folder> <component>
  local path=$1/$2
  path=${path//\\/\\\\}
  path=${path//\"/\\\"}
  grep -qxF "@=\"$path\"" "$registrations" 2>/dev/null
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
  # Which components are registered for this installation: another one may
  # have registered them last.
  registrations=$(mktemp "${TMPDIR:-/tmp}/norvane-setup-XXXXXX")
  trap 'rm -f -- "$registrations"' EXIT
  local ours=() component
  if [ -x "$lib/reg" ] && "$lib/reg" export 'HKCU\Software\Classes' "$registrations" >/dev/null 2>&1; then
    for component in "${components[@]}"; do
      if [ -f "$lib/$component" ] && registered_here "$lib" "$component"; then ours+=("$component"); fi
    done
  fi
  for component in "${ours[@]}"; do
    if ! "$lib/regsvr" /s /u "$lib/$component"; then
      put_back_registrations "${ours[@]}"
      die "cannot unregister $component; nothing was removed"
    fi
  done
  # Every piece is first moved aside within its folder: should one not
  # move, the others go back and the installation stays whole.
  local pieces=("$lib" "$share" "$desktop" "$icon") piece moved=() problem
  if [ -L "$command_link" ] && [ "$(readlink -- "$command_link")" = "$lib/kalmora" ]; then pieces+=("$command_link"); fi
  for piece in "${pieces[@]}"; do
    [ -e "$piece" ] || [ -L "$piece" ] || continue
    if ! problem=$(mv -- "$piece" "$(dirname -- "$piece")/.norvane-removed.$$.$(basename -- "$piece")" 2>&1); then
      for piece in "${moved[@]}"; do mv -- "$(dirname -- "$piece")/.norvane-removed.$$.$(basename -- "$piece")" "$piece"; done
      put_back_registrations "${ours[@]}"
      die "cannot remove the phone-book manager from $prefix (${problem#mv: }); nothing was removed"
    fi
    moved+=("$piece")
  done
  local made=() folders=$prefix/lib/.norvane-removed.$$.norvane/installed-folders
  if [ -f "$folders" ]; then mapfile -t made < <(sort -ru -- "$folders"); fi
  for piece in "${moved[@]}"; do rm -rf -- "$(dirname -- "$piece")/.norvane-removed.$$.$(basename -- "$piece")"; done
  # The folders the installations made, innermost first, where now empty.
  for piece in "${made[@]}"; do rmdir -- "$piece" 2>/dev/null || true; done
  say "removed the phone-book manager from $prefix and its components from your registry"
  say "your settings and data (contacts, phone books) are kept"
}

put_back_registrations() {
  local component
  for component in "$@"; do "$lib/regsvr" /s "$lib/$component" || say "could not register $component again"; done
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
made_folders=()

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
  local i
  for ((i = ${#made_folders[@]} - 1; i >= 0; i--)); do rmdir -- "${made_folders[i]}" 2>/dev/null; done
  exit 1
}

install() {
  local files=$here/files
  [ -x "$files/lib/norvane/kalmora" ] || die "no program to install beside the installer (in $files)"
  trap roll_back EXIT
  [ -d "$lib" ] && had_earlier=yes
  mapfile -t made_folders < <(missing_folders)
  mkdir -p -- "$prefix/lib" "$prefix/share/applications" "$(dirname -- "$icon")" "$prefix/bin"

  cp -R -- "$files/lib/norvane" "$stage_lib"
  cp -R -- "$files/share/norvane" "$stage_share"
  # The folders this installation and the ones before it made.
  { if [ -f "$lib/installed-folders" ]; then cat -- "$lib/installed-folders"; fi
    if [ ${#made_folders[@]} -gt 0 ]; then printf '%s\n' "${made_folders[@]}"; fi
  } > "$stage_lib/installed-folders"
  # Settings stored in the earlier installation's machine store stay; a
  # store that a tool of the medium made there is no installation's.
  rm -f -- "$stage_lib"/machine-registry.db*
  keep_machine_settings "$stage_lib"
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
