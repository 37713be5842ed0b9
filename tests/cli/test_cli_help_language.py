#!/usr/bin/env python3
"""The help of every command of quibel-keydb, and quibel-dbutils', in
Portuguese, the parser's own words included; the programs the English manual
pages are made from say the same commands and options in English.
   test_cli_help_language.py QUIBEL_KEYDB KEYDB_ENGLISH QUIBEL_DBUTILS DBUTILS_ENGLISH"""
import os
import re
import subprocess
import sys
import tempfile

keydb, keydb_english, dbutils, dbutils_english = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="qdb-help-")
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
           XDG_STATE_HOME=os.path.join(work, "state"), LC_ALL="C.UTF-8", COLUMNS="80")
env.pop("DISPLAY", None)

LANGUAGES = {
    "pt": {"usage": "Uso", "blocks": ("Argumentos", "Opções", "Comandos"),
           # The parser's English and the words any English sentence has; the
           # names of options, settings and JSON keys are none of them.
           "foreign": r"\b(Usage|Positionals|Options|Subcommands|OPTIONS|SUBCOMMANDS?|REQUIRED|"
                      r"TEXT|INT|Print|the|of|and|with|is|to)\b"},
    "en": {"usage": "Usage", "blocks": ("Positionals", "Options", "Subcommands"),
           "foreign": r"\b(Uso|Argumentos|Opções|Comandos|OPÇÕES|COMANDOS?|OBRIGATÓRIO|TEXTO|"
                      r"de|do|da|dos|que|com|não|uma|é)\b"},
}
failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL " + message)


def help_of(program, words):
    result = subprocess.run([program, *words, "--help"], env=env, capture_output=True,
                            text=True)
    if result.returncode != 0 or result.stderr:
        fail(f"{' '.join(words)} --help: status {result.returncode}, {result.stderr!r}")
    return result.stdout


def tree(program, language, words=()):
    """{command words: the names of its arguments, options and commands}, each
    command's help checked for its language on the way."""
    words_of = LANGUAGES[language]
    text = help_of(program, words)
    shown = " ".join(("quibel-keydb", *words))
    if not re.search(rf"^{words_of['usage']}: {re.escape(shown)}\b", text, re.M):
        fail(f"{language} {shown} --help: no line '{words_of['usage']}: {shown}'")
    for line in text.splitlines():
        for word in re.findall(words_of["foreign"], line):
            fail(f"{language} {shown} --help: '{word}' in {line.strip()!r}")
    # Every description in one column, counted in characters: an accented
    # name ("OBRIGATÓRIO") padded by bytes would put its own a column short.
    columns = {m.end(1) for line in text.splitlines()
               if (m := re.match(r"  \S.*?( {2,})\S", line)) and m.end(1) <= 40}
    if len(columns) > 1:
        fail(f"{language} {shown} --help: descriptions start at columns {sorted(columns)}")
    names, block = {}, None
    for line in text.splitlines():
        heading = re.fullmatch(r"(\w+):", line)
        if heading and heading.group(1) in words_of["blocks"]:
            block = words_of["blocks"].index(heading.group(1))
            names.setdefault(block, [])
        elif not line.strip():
            block = None
        elif block is not None and re.match(r"  \S", line):
            names[block].append(line.split()[0])
    found = {words: names}
    for sub in names.get(2, []):
        found.update(tree(program, language, (*words, sub)))
    return found


portuguese = tree(keydb, "pt")
english = tree(keydb_english, "en")
print(f"checked {len(portuguese)} commands' --help in Portuguese, {len(english)} in English")
if portuguese != english:
    fail(f"the English help names other commands or options:\n  pt {portuguese}\n  en {english}")

# quibel-dbutils: its one help, which needs no display.
for program, language in ((dbutils, "pt"), (dbutils_english, "en")):
    text = help_of(program, ())
    words_of = LANGUAGES[language]
    if not text.startswith(f"{words_of['usage']}: quibel-dbutils"):
        fail(f"{language} quibel-dbutils --help starts {text[:40]!r}")
    for word in re.findall(words_of["foreign"], text):
        fail(f"{language} quibel-dbutils --help: '{word}'")
    if not all(option in text for option in ("-h, --help", "-V, --version")):
        fail(f"{language} quibel-dbutils --help lacks -h or -V")

subprocess.run(["rm", "-rf", work], check=True)
print(f"{failures} failure(s)" if failures else "ok")
sys.exit(1 if failures else 0)
