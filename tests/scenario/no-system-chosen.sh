#!/usr/bin/env bash
# "&Atualizar" with no system to choose asks for one and starts nothing; Esc
# closes the rebuild dialog; the window manager's Alt+F4 (the close box) ends
# the program with the dialog open again.
. "$(dirname "$0")/fixture.sh"

mkdir "$sandbox/keydb"
keydb create "$sandbox/keydb"
keydb systems add SemConexao # registered, but without a Connect String
start_x
start_program

press alt+f b a
shot "rebuild-dialog-with-nothing-to-choose"
press Return
box=$(wait_box)
shot "choose-a-system-message"
[ "$(visible_windows | wc -l)" = 2 ] || fail "more than the message box came up"
answer_box Return
shot "after-the-message"
press Escape
shot "rebuild-dialog-closed-by-esc"
expect_setting Sorvane Settings AtualizaMDBLeft set
sqlite3 "$sandbox/keydb/VADIDIZU.MDB" .tables | grep -qi SEMCONEXAOPK && fail "a key table was made"

press alt+f b a
shot "rebuild-dialog-again"
xdotool key alt+F4
expect_exit_0
expect_setting Sorvane Settings MAINWidth set
echo "PASS [$scenario] screenshots in $shots"
