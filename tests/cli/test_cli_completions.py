#!/usr/bin/env python3
"""The bash, zsh and fish completions of quibel-keydb, each in its own shell:
bash calling the completion function as bash-completion does, zsh on a
terminal with Tab pressed, fish through `complete -C`. One table of cases for
the three, and every subcommand, option, --catalog-method value and settings
key the program itself names (its --help, its refusal of a bad method) offered
by each, so that an option added to the program and not to a completion fails.
   test_cli_completions.py QUIBEL_KEYDB PACKAGING_DIR"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

keydb, packaging = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BASH = os.path.join(packaging, "bash-completion", "quibel-keydb")
ZSH_DIR = os.path.join(packaging, "zsh-completion")
FISH_DIR = os.path.join(packaging, "fish-completion")
CAPTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zsh-capture.zsh")

missing = [shell for shell in ("bash", "zsh", "fish") if not shutil.which(shell)]
if missing:
    print("not installed: " + ", ".join(missing))
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

work = tempfile.mkdtemp(prefix="qdb-completion-")
bindir = os.path.join(work, "bin")
os.makedirs(bindir)
# Typed by its name, as a person does: found on PATH.
os.symlink(keydb, os.path.join(bindir, "quibel-keydb"))
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
           XDG_STATE_HOME=os.path.join(work, "state"), PATH=bindir + ":" + os.environ["PATH"],
           HOME=work, TERM="dumb", LC_ALL="C.UTF-8")
for folder in ("dados", "dados2"):
    os.makedirs(os.path.join(work, folder))


def program(*words, check=True):
    return subprocess.run(["quibel-keydb", *words], env=env, capture_output=True, text=True,
                          check=check)


for system in ("Vendas", "Contas Pagar", "Compras"):
    program("systems", "add", system)
program("settings", "set", "Vendas", "Connect", "Connect String", "DSN=vendas")
program("settings", "set", "Contas Pagar", "Connect", "Connect String", "DSN=contas")

# What the program says it takes --------------------------------------------


def help_tree(words=()):
    """{command words: (options, subcommands)} from each command's --help."""
    text = program(*words, "--help").stdout
    blocks, block = {"Opções": [], "Comandos": []}, None
    for line in text.splitlines():
        heading = re.fullmatch(r"(\w+):", line)
        if heading:
            block = blocks.setdefault(heading.group(1), [])
        elif not line.strip():
            block = None
        elif block is not None and re.match(r"  \S", line):
            block.append(line.split()[0])
    options = {name for item in blocks["Opções"] for name in item.split(",")}
    tree = {words: (options, blocks["Comandos"])}
    for sub in blocks["Comandos"]:
        tree.update(help_tree((*words, sub)))
    return tree


commands = help_tree()
refusal = program("check", "Vendas", "--catalog-method", "x", check=False).stderr
methods = re.search(r"deve ser (.*?) \(", refusal).group(1).replace(" ou ", ", ").split(", ")
key_help = re.search(r"KEY TEXTO OBRIGATÓRIO +(.*?)\n\n", program("settings", "get", "--help").stdout,
                     re.S).group(1)
key_help = " ".join(key_help.split())
sorvane_keys = re.findall(r'"([^"]+)"', re.search(r"em Sorvane (.*?), num sistema", key_help)
                          .group(1))
system_keys = re.findall(r'"([^"]+)"', key_help.split("num sistema", 1)[1])
assert sorvane_keys == ["Path VadidiZU"], key_help
assert {"Connect String", "Catalog Connections", "Catalog Method", "Login Timeout",
        "Query Timeout"} <= set(system_keys), key_help
assert methods == ["auto", "dictionary", "per-table"], refusal

# The shells ----------------------------------------------------------------


def split_typed(line):
    """The words of a command line as the shell's completion sees them:
    blanks split words unless escaped."""
    words = re.findall(r"(?:\\.|[^ ])+", line)
    return words + [""] if re.search(r"(?<!\\) $", line) or not line else words


def bash(line):
    words = ["quibel-keydb", *split_typed(line)]
    # "=" is a word of its own for bash's completion.
    expanded = []
    for word in words:
        m = re.fullmatch(r"(--[\w-]+)=(.*)", word)
        expanded += [m.group(1), "=", m.group(2)] if m else [word]
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
              'COMPREPLY=(); _quibel_keydb; printf "%s\\n" "${COMPREPLY[@]}"')
    out = subprocess.run(["bash", "-c", script, "bash", BASH, *expanded], env=env,
                         capture_output=True, text=True, check=True).stdout
    return [re.sub(r"\\(.)", r"\1", word) for word in out.splitlines() if word]


def fish(line):
    script = ("set fish_complete_path $argv[1] $fish_complete_path; "
              "complete -C -- $argv[2]")
    out = subprocess.run(["fish", "--no-config", "-c", script, FISH_DIR, "quibel-keydb " + line],
                         env=env, capture_output=True, text=True, check=True).stdout
    return [entry.split("\t")[0] for entry in out.splitlines()]


class Zsh:
    """An interactive zsh on a terminal whose Tab also writes the matches."""

    def __init__(self):
        self.capture = os.path.join(work, "zsh-matches")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            os.execvpe("zsh", ["zsh", "-f", "-i"],
                       dict(env, QDB_COMPLETIONS=ZSH_DIR, QDB_CAPTURE=self.capture))
        self.type(f"source {CAPTURE}; print ready\n")
        self.wait(lambda screen: b"ready\r\n" in screen)

    def type(self, text):
        os.write(self.fd, text.encode())

    def wait(self, done, seconds=20):
        screen, end = b"", time.monotonic() + seconds
        while time.monotonic() < end:
            if select.select([self.fd], [], [], 0.05)[0]:
                screen += os.read(self.fd, 65536)
            if done(screen):
                return screen
        raise TimeoutError(f"zsh did not answer: {screen[-400:]!r}")

    def __call__(self, line):
        if os.path.exists(self.capture):
            os.unlink(self.capture)
        self.type("quibel-keydb " + line + "\t")
        self.wait(lambda _: os.path.exists(self.capture))
        with open(self.capture) as matches:
            words = matches.read().splitlines()
        self.type("\x15")  # the line is typed again for the next case
        return words

    def close(self):
        self.type("exit\n")
        os.waitpid(self.pid, 0)


shells = {"bash": bash, "zsh": Zsh(), "fish": fish}

# The cases -----------------------------------------------------------------


def offered(shell, line):
    """What a shell offers, as a set of plain words: a folder by its last
    part, an option's value without the option, and (zsh offers the options
    where no argument is left) options only where an option is begun."""
    words = {word.rstrip("/").rsplit("/", 1)[-1] if "/" in word.rstrip("/") else word
             for word in shells[shell](line)}
    current = split_typed(line)[-1]
    if "=" in current:  # fish gives "--catalog-method=auto"
        words = {word.removeprefix(current.split("=")[0] + "=") for word in words}
    elif not current.startswith("-"):
        words = {word for word in words if not word.startswith("-")}
    return {word.rstrip("=") for word in words}


systems = {"Vendas", "Contas Pagar"}  # Compras has no Connect String
cases = [
    ("", {"status", "systems", "create", "rebuild", "check", "remove", "settings"}),
    ("re", {"rebuild", "remove"}),
    ("rebuild ", systems),
    ("rebuild V", {"Vendas"}),
    ("check C", {"Contas Pagar"}),
    ("rebuild -j 4 V", {"Vendas"}),
    ("rebuild --jobs 4 Vendas ", set()),
    ("rebuild -j ", set()),
    ("rebuild --all ", set()),
    ("check -q --all -j 2 ", set()),
    ("rebuild -q --if-changed ", systems),
    ("rebuild --catalog-method ", set(methods)),
    ("check --catalog-method p", {"per-table"}),
    ("check --catalog-method per-table V", {"Vendas"}),
    ("check --catalog-method=d", {"dictionary"}),
    ("check --all --catalog-method=", set(methods)),
    ("create " + work + "/da", {"dados", "dados2"}),
    ("create --replace " + work + "/dados2", {"dados2"}),
    ("create " + work + "/dados ", set()),
    ("systems ", {"add", "remove"}),
    # Any registered system, as these take it.
    ("systems remove C", {"Compras", "Contas Pagar"}),
    ("systems add ", set()),
    ("settings ", {"get", "set", "delete"}),
    ("settings get ", {"Sorvane", "Compras"} | systems),
    ("settings get S", {"Sorvane"}),
    ("settings set Vendas C", {"Connect"}),
    ("settings get Vendas Connect ", set(system_keys)),
    ("settings delete Contas\\ Pagar Connect Catalog\\ ", {"Catalog Connections", "Catalog Method"}),
    ("settings set Vendas Connect L", {"Login Timeout"}),
    ("settings get Sorvane Connect ", set(sorvane_keys)),
    ("settings get Vendas Settings ", set()),
    ("settings get Vendas Connect PK\\ Connect\\ String ", set()),
    ("settings list ", set()),
]
# Every option and subcommand of every command, as its --help lists them.
for words, (options, subs) in commands.items():
    line = " ".join(words) + (" " if words else "")
    cases.append((line + "-", options))
    if subs:
        cases.append((line, set(subs)))

failures = 0
for shell in shells:
    for line, expected in cases:
        got = offered(shell, line)
        if got == expected:
            print(f"ok   {shell} '{line}'")
        else:
            failures += 1
            print(f"FAIL {shell} '{line}': missing {sorted(expected - got)}, "
                  f"not expected {sorted(got - expected)}")
shells["zsh"].close()
shutil.rmtree(work)
if failures:
    print(f"{failures} failure(s)")
sys.exit(1 if failures else 0)
