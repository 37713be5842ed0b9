# Loaded into an interactive zsh -f: the completion system with the given
# folder first in fpath, and Tab bound to a completion that also writes every
# match offered, one a line, to $QDB_CAPTURE once it is done.
fpath=($QDB_COMPLETIONS $fpath)
autoload -Uz compinit && compinit -u -d $QDB_CAPTURE.zcompdump
unsetopt auto_list list_beep
compadd() {
  local -a options=("${@[1,${@[(i)(-|--)]}-1]}")
  # A caller that only asks for the matches adds nothing.
  if (( ${options[(I)-[OAD]*]} )); then
    builtin compadd "$@"
    return
  fi
  local -a matches
  builtin compadd -O matches "$@"
  (( $#matches )) && print -rl -- $matches >>$QDB_CAPTURE.part
  builtin compadd "$@"
}
_qdb_capture() {
  : >$QDB_CAPTURE.part
  _main_complete
  mv $QDB_CAPTURE.part $QDB_CAPTURE
}
zle -C qdb-capture complete-word _qdb_capture
bindkey '^I' qdb-capture
