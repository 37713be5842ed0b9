#!/usr/bin/env bash
# A path typed in one go through a folder that cannot be listed (a symbolic
# link to itself; root lists every folder, so a mode 0711 folder would not
# stop it here): no box while the keys come, one box when typing stops, and
# every character typed is in the path box, as the failed create then shows.
. "$(dirname "$0")/fixture.sh"

ln -s loop "$sandbox/loop"
# The chooser's file-system boxes carry the family's name as their title.
fs_box() { xdotool search --all --onlyvisible --pid "$program" --name '^Sorvane$' 2>/dev/null | head -n 1; }
has_fs_box() { [ -n "$(fs_box)" ]; }
no_fs_box() { [ -z "$(fs_box)" ]; }
start_x
start_program
press alt+f b i
press alt+d ctrl+a
target=$sandbox/loop/dados
type_text "$target"
wait_for "the box about the folder" has_fs_box
settle
shot "said-once-when-typing-stopped"
xdotool key Return
wait_for "the box to close" no_fs_box
settle
shot "after-the-box"

# Enter: the list is already where the text is, so only the create speaks.
press Return
wait_box >/dev/null
shot "create-fails-with-the-whole-path"
answer_box Return
grep -q "criar $target/VADIDIZU.MDB" "$error_log" || fail "the path box lost keys: $(cat "$error_log")"
press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
