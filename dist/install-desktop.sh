#!/usr/bin/env bash
# Makes the built program known to the desktop for the current user, so that
# a file manager opens .nzb files with it: the desktop entry
# (~/.local/share/applications/corvane-pro.desktop), the NZB file type
# (application/x-nzb, *.nzb; ~/.local/share/mime/packages/corvane-pro.xml) and
# the program as that type's default application.
#
#   bash dist/install-desktop.sh [PROGRAM]     # PROGRAM: the built corvane; by default
#                                              # build-release/src/app/corvane (scripts/run.sh's),
#                                              # else build/src/app/corvane
#   bash dist/install-desktop.sh --uninstall
#
# The entry runs PROGRAM by its absolute path: install again after moving the
# build. XDG_DATA_HOME and XDG_CONFIG_HOME are followed where set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
mime=$data/mime
entry=corvane-pro.desktop
type=application/x-nzb

refresh() {
  update-mime-database "$mime"
  if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps"; fi
}

if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$apps/$entry" "$mime/packages/corvane-pro.xml"
  # The default set at install; other defaults are the user's own.
  list=${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list
  if [ -f "$list" ]; then sed -i "/^${type//\//\\/}=$entry;\?\$/d" "$list"; fi
  mkdir -p "$apps" "$mime/packages"
  refresh
  echo "removed the desktop entry and the NZB file type"
  exit 0
fi

program=${1:-}
if [ -z "$program" ]; then
  for p in "$root/build-release/src/app/corvane" "$root/build/src/app/corvane"; do
    if [ -x "$p" ]; then program=$p; break; fi
  done
fi
if [ -z "$program" ] || [ ! -x "$program" ] || [ -d "$program" ]; then
  echo "install-desktop.sh: no built program${program:+ at $program}: build it first (scripts/run.sh)" >&2
  exit 1
fi
program=$(realpath "$program")
case $program in
*$'\n'* | *$'\r'*) echo "install-desktop.sh: the program's path holds a line break" >&2; exit 1 ;;
esac

# Exec's argument: a path of plain characters as it is, since xdg-open without
# a desktop environment (xdg-utils 1.1) takes Exec's first word literally and
# cannot run a quoted one. Otherwise quoted as freedesktop.org's desktop entry
# format asks: "%" doubled, then \ " ` $ escaped inside double quotes; then, as
# for every string value, each backslash doubled.
quoted=${program//%/%%}
quoted=${quoted//\\/\\\\}
quoted=${quoted//\"/\\\"}
quoted=${quoted//\`/\\\`}
quoted=${quoted//\$/\\\$}
quoted="\"$quoted\""
quoted=${quoted//\\/\\\\}
plain=${program//\\/\\\\}
if [[ $program =~ ^[A-Za-z0-9/._+,@=:-]+$ ]]; then quoted=$program; fi

mkdir -p "$apps" "$mime/packages"
tmp=$(mktemp "$apps/.corvane-pro.XXXXXX.desktop")
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
  Exec=*) printf 'Exec=%s %%f\n' "$quoted" ;;
  TryExec=*) printf 'TryExec=%s\n' "$plain" ;;
  *) printf '%s\n' "$line" ;;
  esac
done <"$here/$entry" >"$tmp"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$tmp"; fi
chmod 644 "$tmp"
mv -f "$tmp" "$apps/$entry"
trap - EXIT
cp "$here/corvane-pro.xml" "$mime/packages/corvane-pro.xml"
refresh
xdg-mime default "$entry" "$type"
echo "installed $apps/$entry for $program; .nzb files ($type) open with it"
