# The user's part of README.md, the lines between its "user guide" markers,
# under the title, a blank line for each end marker; run with sed -n.
1i\
# Quibel Database Utilities\

/^<!-- user guide -->$/,/^<!-- end of user guide -->$/{
/^<!-- user guide -->$/d
s/^<!-- end of user guide -->$//
p
}
