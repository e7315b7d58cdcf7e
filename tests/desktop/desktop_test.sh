#!/usr/bin/env bash
# The desktop entry and the NZB file type of dist/, and their installation
# for a user (dist/install-desktop.sh), in a fresh home folder:
#
#   desktop_test.sh SOURCE_DIR PROGRAM
#
# The entry and the installed copy pass desktop-file-validate; the type's XML
# is well-formed and names *.nzb; after the install xdg-mime (and GIO, an
# independent reader) give the entry as the default for application/x-nzb,
# and GIO, launching the entry on a file, hands the program that file's path
# (also from a folder whose name needs quoting in Exec); the uninstall
# removes it again.
set -euo pipefail
src=$1 program=$2
dist=$src/dist
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$dist/corvane-pro.desktop" || fail "desktop-file-validate: dist/corvane-pro.desktop"
xmllint --noout "$dist/corvane-pro.xml" || fail "xmllint: dist/corvane-pro.xml"
globs=$(xmllint --xpath "count(/*[local-name()='mime-info']/*[local-name()='mime-type'][@type='application/x-nzb']/*[local-name()='glob'][@pattern='*.nzb'])" "$dist/corvane-pro.xml")
[ "$globs" = 1 ] || fail "dist/corvane-pro.xml: no application/x-nzb type with the glob *.nzb"
grep -qx 'MimeType=application/x-nzb;' "$dist/corvane-pro.desktop" || fail "the entry does not name application/x-nzb"

work=$(mktemp -d "${TMPDIR:-/tmp}/cvp-desktop-XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home"
# A fresh user: nothing of the caller's desktop, data or configuration.
in_home() { env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"; }

in_home bash "$dist/install-desktop.sh" "$program" >/dev/null || fail "install-desktop.sh failed"
entry=$home/.local/share/applications/corvane-pro.desktop
[ -f "$entry" ] || fail "no $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate: the installed entry"
abs=$(realpath "$program")
grep -qxF "Exec=\"$abs\" %f" "$entry" || fail "Exec does not run $abs with %f: $(grep ^Exec= "$entry")"
grep -q '^[0-9]*:application/x-nzb:\*\.nzb$' "$home/.local/share/mime/globs2" ||
  fail "update-mime-database did not take *.nzb into the user's MIME database"
[ "$(in_home xdg-mime query default application/x-nzb)" = corvane-pro.desktop ] ||
  fail "xdg-mime query default application/x-nzb: '$(in_home xdg-mime query default application/x-nzb)'"
# Read whole before the match: grep -q ends at the first line, and under
# pipefail the SIGPIPE that GIO may then get would fail the check.
gio_says=$(in_home gio mime application/x-nzb)
grep -q 'Default application for .application/x-nzb.: corvane-pro.desktop' <<<"$gio_says" ||
  fail "GIO does not see corvane-pro.desktop as the default: $gio_says"

# Launched on a file, the entry runs the program with that file's path: a
# stand-in program in a folder with a space, $, `, " and \ in its name
# writes its arguments into a FIFO that the test reads.
odd="$work/odd dir \$HOME \`x\` \"q\" b\\s"
mkdir -p "$odd"
printf '#!/bin/sh\nprintf "%%s|" "$@" > "%s"\n' "$work/args" >"$odd/corvane"
chmod +x "$odd/corvane"
in_home bash "$dist/install-desktop.sh" "$odd/corvane" >/dev/null || fail "install-desktop.sh failed for $odd"
desktop-file-validate "$entry" || fail "desktop-file-validate: the entry for $odd"
mkfifo "$work/args"
nzb="$work/my posts.nzb"
echo '<nzb/>' >"$nzb"
in_home gio launch "$entry" "$nzb" || fail "gio launch of the entry failed"
# The FIFO's read ends when the stand-in has written; the bound only keeps a
# broken launch from hanging the test.
got=$(timeout 60 cat "$work/args") || fail "the launched entry did not run the program"
[ "$got" = "$nzb|" ] || fail "the program got '$got', expected '$nzb|'"

in_home bash "$dist/install-desktop.sh" --uninstall >/dev/null || fail "install-desktop.sh --uninstall failed"
[ ! -e "$entry" ] || fail "the uninstall left $entry"
[ -z "$(in_home xdg-mime query default application/x-nzb)" ] || fail "the uninstall left the default"
echo "desktop entry and NZB type: valid, installed, launched, removed"
