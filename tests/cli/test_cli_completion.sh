#!/usr/bin/env bash
# The bash completion of quibel-keydb, sourced as bash-completion would, with
# the built program answering its questions in a settings store of its own.
#   test_cli_completion.sh QUIBEL_KEYDB COMPLETION_SCRIPT
set -uo pipefail
keydb=$1
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$work/dados" "$work/dados2"
"$keydb" systems add Vendas && "$keydb" systems add "Contas Pagar" && "$keydb" systems add Compras
"$keydb" settings set Vendas Connect "Connect String" "DSN=vendas"
"$keydb" settings set "Contas Pagar" Connect "Connect String" "DSN=contas"

failures=0
# expect "WORD WORD ... CURRENT" "REPLY|REPLY|..."   (the words as typed, the last one being completed)
expect() {
    local -a typed
    IFS=' ' read -r -a typed <<<"$1"
    [[ -z $1 || $1 == *' ' ]] && typed+=("")
    COMP_WORDS=("$keydb" "${typed[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quibel_keydb
    local got
    got=$(IFS='|'; echo "${COMPREPLY[*]}")
    if [[ $got == "$2" ]]; then
        echo "ok   '$1' -> $got"
    else
        echo "FAIL '$1': expected '$2', got '$got'"
        failures=$((failures + 1))
    fi
}

expect "" "status|systems|create|rebuild|check|remove|settings"
expect "re" "rebuild|remove"
expect "--" "--help|--version|--quiet"
expect "-" "-h|--help|-V|--version|-q|--quiet"
expect "rebuild " 'Vendas|Contas\ Pagar'
expect "rebuild V" "Vendas"
expect "rebuild --" "--help|--all|--systems-at-once|--nerix|--if-changed|--jobs|--catalog-method|--quiet"
expect "rebuild -" "-h|--help|--all|--systems-at-once|--nerix|--if-changed|-j|--jobs|--catalog-method|-q|--quiet"
expect "check " 'Vendas|Contas\ Pagar'
expect "check --" "--help|--all|--systems-at-once|--nerix|--json|--jobs|--catalog-method|--quiet"
expect "status --" "--help|--json"
expect "rebuild -j " ""
expect "rebuild --jobs 4 V" "Vendas"
expect "rebuild -j 4 Vendas " ""
expect "rebuild --all " ""
expect "check -q --all -j 2 " ""
expect "rebuild --all --systems-at-once " ""
expect "check --all --systems-at-once 4 " ""
expect "rebuild --catalog-method " "auto|dictionary|per-table"
expect "check --catalog-method p" "per-table"
expect "check --catalog-method per-table V" "Vendas"
expect "check --catalog-method = d" "dictionary"
expect "check --catalog-method = " "auto|dictionary|per-table"
expect "check --catalog-method = auto C" 'Contas\ Pagar'
expect "rebuild -q --if-changed " 'Vendas|Contas\ Pagar'
expect "remove -" "-h|--help|-y|--yes"
expect "create $work/da" "$work/dados|$work/dados2"
expect "create --replace $work/dados2" "$work/dados2"
expect "create $work/dados " ""
expect "systems " "add|remove"
expect "systems remove C" 'Contas\ Pagar|Compras'
expect "settings " "get|set|delete"
expect "settings get S" "Sorvane"
expect "settings get Vendas C" "Connect"
expect "settings get Vendas Connect P" 'PK\ Connect\ String'
expect "settings get Vendas Connect " 'Connect\ String|PK\ Connect\ String|Table\ Qualifier|Table\ Owner|Catalog\ Connections|Catalog\ Method|Login\ Timeout|Query\ Timeout'
expect "settings set Vendas Connect L" 'Login\ Timeout'
expect "settings get Sorvane Connect " 'Path\ VadidiZU'
expect "settings get Vendas Settings " ""
expect "settings list Vendas " ""
expect "settings get Vendas Connect PK Connect String " ""
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
