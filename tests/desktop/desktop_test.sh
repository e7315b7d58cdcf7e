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
# (also from a folder whose name needs quoting in Exec); xdg-open with no
# desktop environment hands it the file too; the uninstall removes it again.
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
# A plain path stands unquoted: xdg-open without a desktop environment runs
# Exec's first word as it is written.
want="Exec=\"$abs\" %f"
if [[ $abs =~ ^[A-Za-z0-9/._+,@=:-]+$ ]]; then want="Exec=$abs %f"; fi
grep -qxF "$want" "$entry" || fail "Exec does not run $abs with %f: $(grep ^Exec= "$entry")"
grep -q '^[0-9]*:application/x-nzb:\*\.nzb$' "$home/.local/share/mime/globs2" ||
  fail "update-mime-database did not take *.nzb into the user's MIME database"
[ "$(in_home xdg-mime query default application/x-nzb)" = corvane-pro.desktop ] ||
  fail "xdg-mime query default application/x-nzb: '$(in_home xdg-mime query default application/x-nzb)'"
# Read whole before the match: grep -q ends at the first line, and under
# pipefail the SIGPIPE that GIO may then get would fail the check.
gio_says=$(in_home gio mime application/x-nzb)
# GIO quotes the type in UTF-8 (“”), which one "." matches only in a UTF-8 locale.
grep -q 'Default application for .*application/x-nzb.*: corvane-pro.desktop' <<<"$gio_says" ||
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

# xdg-open where no desktop environment runs (a plain window manager: no
# XDG_CURRENT_DESKTOP), as browsers and terminals open downloads: xdg-utils
# finds the type itself, from the user's MIME database only with mimetype(1)
# (file(1) calls an NZB text/xml), and runs the default entry's Exec. Private
# XDG folders, a program in a plain folder; the file's name has a space.
xdg=$work/xdg
plain=$work/bin
mkdir -p "$xdg/data" "$xdg/config" "$plain"
printf '#!/bin/sh\nprintf "%%s|" "$@" > "%s"\n' "$work/xdg-args" >"$plain/corvane"
chmod +x "$plain/corvane"
in_xdg() { in_home XDG_DATA_HOME="$xdg/data" XDG_CONFIG_HOME="$xdg/config" "$@"; }
in_xdg bash "$dist/install-desktop.sh" "$plain/corvane" >/dev/null || fail "install-desktop.sh failed for $plain"
[ -f "$xdg/data/applications/corvane-pro.desktop" ] || fail "XDG_DATA_HOME was not followed"
cat >"$nzb" <<'NZB'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE nzb PUBLIC "-//newzBin//DTD NZB 1.1//EN" "http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd">
<nzb xmlns="http://www.newzbin.com/DTD/2003/nzb">
 <file poster="a@b.example" date="1700000000" subject="notes.bin (1/1)">
  <groups><group>alt.binaries.test</group></groups>
  <segments><segment bytes="100" number="1">part1@b.example</segment></segments>
 </file>
</nzb>
NZB
type=$(in_xdg DISPLAY=:0 xdg-mime query filetype "$nzb")
[ "$type" = application/x-nzb ] || fail "xdg-mime query filetype without a desktop: '$type', expected application/x-nzb"
# A display name only: the generic path opens files only where one is set.
in_xdg DISPLAY=:0 xdg-open "$nzb" >"$work/xdg-open.out" 2>&1 ||
  fail "xdg-open without a desktop environment failed ($?): $(cat "$work/xdg-open.out")"
[ "$(cat "$work/xdg-args" 2>/dev/null)" = "$nzb|" ] ||
  fail "xdg-open gave the program '$(cat "$work/xdg-args" 2>/dev/null)', expected '$nzb|'"
in_xdg bash "$dist/install-desktop.sh" --uninstall >/dev/null || fail "install-desktop.sh --uninstall failed for $xdg"

in_home bash "$dist/install-desktop.sh" --uninstall >/dev/null || fail "install-desktop.sh --uninstall failed"
[ ! -e "$entry" ] || fail "the uninstall left $entry"
[ -z "$(in_home xdg-mime query default application/x-nzb)" ] || fail "the uninstall left the default"
echo "desktop entry and NZB type: valid, installed, launched, removed"
