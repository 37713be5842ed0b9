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

complete -c quibel-keydb -n __quibel_keydb_at -s V -l version -d 'Print the version and exit'
complete -c quibel-keydb -n __quibel_keydb_at -s q -l quiet -d 'Before rebuild or check: the same as their -q'
complete -c quibel-keydb -s h -l help -d 'Print the help and exit'

complete -c quibel-keydb -n __quibel_keydb_at -a status -d 'Key database directory, file and systems'
complete -c quibel-keydb -n __quibel_keydb_at -a systems -d 'The systems that can be rebuilt'
complete -c quibel-keydb -n __quibel_keydb_at -a create -d 'Create an empty key database in DIR'
complete -c quibel-keydb -n __quibel_keydb_at -a rebuild -d 'Rebuild the key table of SYSTEM'
complete -c quibel-keydb -n __quibel_keydb_at -a check -d 'Compare the key table of SYSTEM with its database'
complete -c quibel-keydb -n __quibel_keydb_at -a remove -d 'Remove the data source, the key database and every PK Connect String'
complete -c quibel-keydb -n __quibel_keydb_at -a settings -d 'Read and write the settings store'

complete -c quibel-keydb -n '__quibel_keydb_at status' -l json -d 'The same as one JSON object'

complete -c quibel-keydb -n '__quibel_keydb_at systems' -a add -d 'Register an application system'
complete -c quibel-keydb -n '__quibel_keydb_at systems' -a remove -d 'Unregister an application system'
complete -c quibel-keydb -n '__quibel_keydb_at systems' -l registered -d 'Every registered system, with a Connect String or not'
complete -c quibel-keydb -n '__quibel_keydb_at systems remove' -a '(__quibel_keydb_systems --registered)'

complete -c quibel-keydb -n '__quibel_keydb_at create' -l replace -d 'Replace a VADIDIZU.MDB already in DIR'
complete -c quibel-keydb -n '__quibel_keydb_at create' -l server -d 'Key tables on a server (connect string on standard input)'
complete -c quibel-keydb -n '__quibel_keydb_at create' -a '(__fish_complete_directories)'

for command in rebuild check
    set -l here "__quibel_keydb_at $command; or __quibel_keydb_at $command '.*'"
    complete -c quibel-keydb -n $here -l all -d 'Every system that systems lists'
    complete -c quibel-keydb -n $here -l nerix -d 'Also the tables of the system Nerix'
    complete -c quibel-keydb -n $here -s j -l jobs -x -d 'Read the keys over K source connections'
    complete -c quibel-keydb -n $here -l systems-at-once -x -d 'With --all: run up to K systems at once'
    complete -c quibel-keydb -n $here -l catalog-method -x -a 'auto dictionary per-table' -d 'How the keys are read'
    complete -c quibel-keydb -n $here -s q -l quiet -d 'Print nothing unless something fails'
    complete -c quibel-keydb -n "__quibel_keydb_at $command; and not __fish_contains_opt all" \
        -a '(__quibel_keydb_systems)'
end
complete -c quibel-keydb -n "__quibel_keydb_at rebuild; or __quibel_keydb_at rebuild '.*'" -l if-changed -d 'Rebuild only when the key table differs or is missing'
complete -c quibel-keydb -n "__quibel_keydb_at check; or __quibel_keydb_at check '.*'" -l json -d 'The same as one JSON object'

complete -c quibel-keydb -n '__quibel_keydb_at remove' -s y -l yes -d 'Do not ask'

complete -c quibel-keydb -n '__quibel_keydb_at settings' -a get -d 'Print a value'
complete -c quibel-keydb -n '__quibel_keydb_at settings' -a set -d 'Store a value'
complete -c quibel-keydb -n '__quibel_keydb_at settings' -a delete -d 'Delete an entry'
complete -c quibel-keydb -n "__quibel_keydb_at settings 'get|set|delete'" -a 'Sorvane (__quibel_keydb_systems --registered)'
complete -c quibel-keydb -n "__quibel_keydb_at settings 'get|set|delete' '.*'" -a 'Connect Settings'
complete -c quibel-keydb -n "__quibel_keydb_at settings 'get|set|delete' '.*' '.*'" -a '(__quibel_keydb_keys)'
