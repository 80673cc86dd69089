"""Prints the Exec command line of a desktop entry as NUL-separated arguments (field codes
dropped), reading it the way launchers do: string escapes first, then the quoting rules."""
import sys

ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}


def entry_value(path, key):
    in_group = False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("["):
            in_group = line == "[Desktop Entry]"
        elif in_group and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1]
    raise SystemExit(f"no {key} in {path}")


def unescape_string(value):
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            out.append(ESCAPES.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def split_exec(command):
    args, cur, i, quoted, have = [], [], 0, False, False
    while i < len(command):
        c = command[i]
        if quoted:
            if c == "\\" and i + 1 < len(command) and command[i + 1] in '"`$\\':
                cur.append(command[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                cur.append(c)
        elif c == '"':
            quoted, have = True, True
        elif c == " ":
            if cur or have:
                args.append("".join(cur))
            cur, have = [], False
        else:
            cur.append(c)
        i += 1
    if quoted:
        raise SystemExit("unterminated quote in Exec")
    if cur or have:
        args.append("".join(cur))
    # Field codes (%f, %u, ...) expand to nothing without files; %% is a literal %.
    return [a.replace("%%", "%") for a in args if not (len(a) == 2 and a[0] == "%" and a[1] != "%")]


args = split_exec(unescape_string(entry_value(sys.argv[1], "Exec")))
sys.stdout.write("".join(a + "\0" for a in args))
