#!/usr/bin/env bash
# A 1920x1080 screen at QT_SCALE_FACTOR=2 (960x540 in the program's pixels):
# a main window saved on a 1024x768 screen comes back whole on it, and closed
# where it was put, its stored values stay.
. "$(dirname "$0")/fixture.sh"

screen=1920x1080
export QT_SCALE_FACTOR=2
start_x
keydb settings set Sorvane Settings MAINLeft 0
keydb settings set Sorvane Settings MAINTop 0
keydb settings set Sorvane Settings MAINWidth 15240
keydb settings set Sorvane Settings MAINHeight 11070
start_program
wait_for "the frame to fit the screen" frame_fits "$main"
shot "saved-on-1024x768-shown-at-scale-2"
press alt+f b
shot "menu-at-scale-2"
press Escape Escape
press alt+f
xdotool key s
expect_exit_0
expect_setting Sorvane Settings MAINWidth 15240
expect_setting Sorvane Settings MAINHeight 11070
echo "PASS [$scenario] screenshots in $shots"
