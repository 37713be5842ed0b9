#!/usr/bin/env bash
# Places saved on a 1024x768 screen, the program started on an 800x600 one:
# the main window comes back whole on the screen, title buttons and all, and
# so does one whose left edge was saved at 1500 px; closed where they were
# put, the stored values stay as they were saved.
. "$(dirname "$0")/fixture.sh"

save_place() { # LEFT TOP WIDTH HEIGHT, in twips
  keydb settings set Sorvane Settings MAINLeft "$1"
  keydb settings set Sorvane Settings MAINTop "$2"
  keydb settings set Sorvane Settings MAINWidth "$3"
  keydb settings set Sorvane Settings MAINHeight "$4"
}
expect_place() { # LEFT TOP WIDTH HEIGHT
  expect_setting Sorvane Settings MAINLeft "$1"
  expect_setting Sorvane Settings MAINTop "$2"
  expect_setting Sorvane Settings MAINWidth "$3"
  expect_setting Sorvane Settings MAINHeight "$4"
}
leave() {
  press alt+f
  xdotool key s
  expect_exit_0
}

screen=800x600
start_x

# The whole of the larger screen, as a first run there leaves it.
save_place 0 0 15240 11070
keydb settings set Sorvane Settings CriaMDBLeft 9000
keydb settings set Sorvane Settings CriaMDBTop 6000
start_program
wait_for "the frame to fit the screen" frame_fits "$main"
shot "saved-on-1024x768-shown-on-800x600"
press alt+f b i
shot "create-dialog-inside-the-smaller-main-window"
leave
expect_place 0 0 15240 11070
expect_setting Sorvane Settings CriaMDBLeft 9000
expect_setting Sorvane Settings CriaMDBTop 6000

# A left edge at 1500 px: 79 px of a 1024 px screen would show, none of this one.
save_place 22500 1500 9000 6000
start_program
wait_for "the frame to fit the screen" frame_fits "$main"
shot "left-edge-1500-shown-on-800x600"
leave
expect_place 22500 1500 9000 6000
echo "PASS [$scenario] screenshots in $shots"
