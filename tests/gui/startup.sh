#!/bin/bash
# Start-up: the caption and title line show the package title, the status
# line "By: " and the author; the controls of later steps are hidden; the
# template's controls come in tab order with their classes and styles; and
# Cancel ends the program at once.
SCENARIO=startup
source "$(dirname "$0")/gui_lib.sh"

gui_start "$PATH_UPDATER" "Quillmar Path Test"
# The first reading, taken as the dialog appeared: path entry follows about
# 3 s later.
shot startup

[ "$(field window 10)" = "Quillmar Path Test" ] || fail "caption is '$(field window 10)'"
[ "$(text_of 1004)" = "Quillmar Path Test" ] || fail "title line is '$(text_of 1004)'"
[ "$(text_of 1003)" = "By: Quillmar QA, Test Lane 1" ] || fail "status line is '$(text_of 1003)'"
expect_shown 2 1003 1004
expect_hidden 1 1001 1002 1005 1006 1007 1008 1010
[ "$(field 1001 11)" = "items=Identifer from resource: 54972" ] ||
  fail "diagnostic list holds '$(field 1001 11)'"

# No system menu, hence no close box.
style=$(field window 3)
(((style & 0x00080000) == 0)) || fail "the dialog has a system menu (style $style)"

# Controls in template (tab) order with class and style. Some bits change at
# run time and are left out: visibility and the enabled state; the border,
# which the dialog turns into a sunken edge; the vertical scroll bar, which a
# list shows only when it needs one; and the default-button bit, which moves
# between push buttons with the focus. check_template.py checks the template
# itself bit by bit.
expected="1 Button 0x40010000
2 Button 0x40010000
1001 ListBox 0x40010103
1002 Button 0x40010000
1003 Static 0x40020000
1004 Static 0x40020001
1005 ComboBox 0x40010102
1006 Edit 0x40010080
1007 Button 0x40010000
1008 msctls_progress32 0x40000001
1010 msctls_progress32 0x40000001"
actual=$(awk -F'\t' '$1 != "window" { print $1, $2, $3 }' <<<"$DLG" |
  while read -r id class style; do
    style=$((style & ~0x18a00000))
    [ "$class" = Button ] && style=$((style & ~0x1))
    printf '%s %s 0x%08x\n' "$id" "$class" "$style"
  done)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  fail "the dialog's controls differ from template 102"
fi

# The combo box, the path field and the first bar share one place.
left=$(field 1005 6)
[ "$(field 1006 6)" = "$left" ] && [ "$(field 1008 6)" = "$left" ] ||
  fail "combo box, path field and bar do not start at the same place"

click 2
wait_exit 10
log "Cancel ended the program"
