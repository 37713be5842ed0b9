# fish completion for quibel-keydb: its commands and options, folders for
# create, the values of --catalog-method, the systems that can be rebuilt
# (asked of quibel-keydb itself: "systems" only reads the settings) and the
# settings' applications, sections and keys.

# The words typed before the one being completed, options (and the values of
# -j, --catalog-method and --systems-at-once) left out, one a line.
function __quibel_keydb_words
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
        else if contains -- $word -j --jobs --catalog-method --systems-at-once
            set skip 1
        else if not string match -q -- '-*' $word
            echo $word
        end
    end
end

# True when the words typed so far match the patterns given (regular
# expressions of a whole word), one for each; with none, when no word is
# typed yet.
function __quibel_keydb_at
    set -l words (__quibel_keydb_words)
    test (count $words) -eq (count $argv); or return 1
    for i in (seq (count $argv))
        string match -qr -- "^(?:$argv[$i])\$" $words[$i]; or return 1
    end
end

function __quibel_keydb_systems
    set -l program (commandline -opc)[1]
    $program systems $argv 2>/dev/null
end

# The keys the programs read, under "Sorvane" or under a system.
function __quibel_keydb_keys
    set -l words (__quibel_keydb_words)
    test "$words[4]" = Connect; or return
    if test "$words[3]" = Sorvane
        printf '%s\n' 'Path VadidiZU'
    else
        printf '%s\n' 'Connect String' 'PK Connect String' 'Table Qualifier' 'Table Owner' \
            'Catalog Connections' 'Catalog Method' 'Login Timeout' 'Query Timeout'
    end
end

complete -c quibel-keydb -f

complete -c quibel-keydb -n __quibel_keydb_at -s V -l version -d 'Mostra a versão e sai'
complete -c quibel-keydb -n __quibel_keydb_at -s q -l quiet -d 'Antes de rebuild ou check: o mesmo que o -q deles'
complete -c quibel-keydb -s h -l help -d 'Mostra a ajuda e sai'

complete -c quibel-keydb -n __quibel_keydb_at -a status -d 'Diretório e arquivo do Banco de Primary Keys, e os sistemas'
complete -c quibel-keydb -n __quibel_keydb_at -a systems -d 'Os sistemas que podem ser refeitos'
complete -c quibel-keydb -n __quibel_keydb_at -a create -d 'Cria um Banco de Primary Keys vazio em DIR'
complete -c quibel-keydb -n __quibel_keydb_at -a rebuild -d 'Refaz a tabela de Primary Keys de SYSTEM'
complete -c quibel-keydb -n __quibel_keydb_at -a check -d 'Compara a tabela de Primary Keys de SYSTEM com o seu Banco de Dados'
complete -c quibel-keydb -n __quibel_keydb_at -a remove -d 'Remove o DSN, o Banco de Primary Keys e todas as PK Connect Strings'
complete -c quibel-keydb -n __quibel_keydb_at -a settings -d 'Lê e grava o arquivo de configurações'

complete -c quibel-keydb -n '__quibel_keydb_at status' -l json -d 'O mesmo, como um objeto JSON'

complete -c quibel-keydb -n '__quibel_keydb_at systems' -a add -d 'Registra um sistema'
complete -c quibel-keydb -n '__quibel_keydb_at systems' -a remove -d 'Cancela o registro de um sistema'
complete -c quibel-keydb -n '__quibel_keydb_at systems' -l registered -d 'Todos os sistemas registrados, com Connect String ou não'
complete -c quibel-keydb -n '__quibel_keydb_at systems remove' -a '(__quibel_keydb_systems --registered)'

complete -c quibel-keydb -n '__quibel_keydb_at create' -l replace -d 'Substitui um VADIDIZU.MDB que já esteja em DIR'
complete -c quibel-keydb -n '__quibel_keydb_at create' -l server -d 'Tabelas de Primary Keys num servidor (connect string na entrada padrão)'
complete -c quibel-keydb -n '__quibel_keydb_at create' -a '(__fish_complete_directories)'

for command in rebuild check
    set -l here "__quibel_keydb_at $command; or __quibel_keydb_at $command '.*'"
    complete -c quibel-keydb -n $here -l all -d 'Todos os sistemas que systems lista'
    complete -c quibel-keydb -n $here -l nerix -d 'Também as tabelas do sistema Nerix'
    complete -c quibel-keydb -n $here -s j -l jobs -x -d 'Lê as chaves por K conexões com a origem'
    complete -c quibel-keydb -n $here -l systems-at-once -x -d 'Com --all: executa até K sistemas ao mesmo tempo'
    complete -c quibel-keydb -n $here -l catalog-method -x -a 'auto dictionary per-table' -d 'Como as chaves são lidas'
    complete -c quibel-keydb -n $here -s q -l quiet -d 'Não mostra nada, a menos que algo falhe'
    complete -c quibel-keydb -n "__quibel_keydb_at $command; and not __fish_contains_opt all" \
        -a '(__quibel_keydb_systems)'
end
complete -c quibel-keydb -n "__quibel_keydb_at rebuild; or __quibel_keydb_at rebuild '.*'" -l if-changed -d 'Refaz só quando a tabela de Primary Keys difere ou falta'
complete -c quibel-keydb -n "__quibel_keydb_at check; or __quibel_keydb_at check '.*'" -l json -d 'O mesmo, como um objeto JSON'

complete -c quibel-keydb -n '__quibel_keydb_at remove' -s y -l yes -d 'Não pergunta'

complete -c quibel-keydb -n '__quibel_keydb_at settings' -a get -d 'Mostra um valor'
complete -c quibel-keydb -n '__quibel_keydb_at settings' -a set -d 'Grava um valor'
complete -c quibel-keydb -n '__quibel_keydb_at settings' -a delete -d 'Apaga uma entrada'
complete -c quibel-keydb -n "__quibel_keydb_at settings 'get|set|delete'" -a 'Sorvane (__quibel_keydb_systems --registered)'
complete -c quibel-keydb -n "__quibel_keydb_at settings 'get|set|delete' '.*'" -a 'Connect Settings'
complete -c quibel-keydb -n "__quibel_keydb_at settings 'get|set|delete' '.*' '.*'" -a '(__quibel_keydb_keys)'
