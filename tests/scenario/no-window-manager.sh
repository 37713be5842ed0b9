#!/usr/bin/env bash
# Without a window manager nobody hands the keyboard back when a window of the
# program closes: the program does it itself, so Alt+F still opens the menu
# after a message box, after the create dialog and after a rebuild.
. "$(dirname "$0")/fixture.sh"

add_sqlite_system Vendas
mkdir "$sandbox/keydb"
start_x --no-window-manager
start_program
# No window manager focuses the first window either; a person clicks it once.
xdotool mousemove --window "$main" 200 200 click 1
settle

menu_opens() { # Alt+F shows the menu (a second visible window), Escape closes it
  xdotool key alt+f
  settle
  local count
  count=$(xdotool search --all --onlyvisible --pid "$program" 2>/dev/null | wc -l)
  shot "$1"
  [ "$count" -gt 1 ] || fail "Alt+F did not reach the main window $1"
  press Escape
}
menu_opens "menu-at-start"

press alt+f b i alt+d ctrl+a
type_text "$sandbox/keydb"
press Return
wait_box >/dev/null
shot "created-message"
answer_box Return
[ -f "$sandbox/keydb/VADIDIZU.MDB" ] || fail "no key database in $sandbox/keydb"
menu_opens "menu-after-creation"

press Escape alt+f b a Down Return
wait_box >/dev/null
shot "rebuild-done-message"
answer_box Return
menu_opens "menu-after-rebuild"

press alt+f
xdotool key s
expect_exit_0
echo "PASS [$scenario] screenshots in $shots"
