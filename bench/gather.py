"""Gathers what the scripts bench/run-all ran printed into its results file and
the READMEs: bench/run-all's own part, not a benchmark."""

import os, re, sys
import benchlib

scratch, results, update_readmes, scripts = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4:]
head = {
    "date": os.environ["BENCH_HEAD_DATE"],
    "commit": os.environ["BENCH_HEAD_COMMIT"],
    "processors": os.environ["BENCH_HEAD_PROCESSORS"],
    "load average (1, 5, 15 min)": os.environ["BENCH_HEAD_LOAD"],
    "compiler": os.environ["BENCH_HEAD_COMPILER"],
    "took": os.environ["BENCH_HEAD_TOOK"],
}
header_line = benchlib.HEADER.splitlines()[0]


def read(name, kind):
    with open(f"{scratch}/{name}.{kind}") as f:
        return f.read()


def rows(output):
    """The rows of every table printed in benchlib's form."""
    found, inside = [], False
    for line in output.splitlines():
        if line == header_line:
            inside = None
        elif inside is None and line.startswith("|---"):
            inside = True
        elif inside and line.startswith("| "):
            found.append(line)
        else:
            inside = False
    return found


gathered = [(name, line) for name in scripts for line in rows(read(name, "out"))]
missed = [line.split(" | ")[0][2:] for _, line in gathered if line.endswith("| missed |")]
stated = "; ".join(f"{key} {value}" for key, value in head.items())
summary_head = "| script | " + header_line[2:] + "\n|---" + benchlib.HEADER.splitlines()[1]


def summary(with_goal_only):
    chosen = [(n, l) for n, l in gathered if not with_goal_only or l.endswith(("| met |", "| missed |"))]
    return "\n".join([summary_head] + [f"| {n} {l}" for n, l in chosen])


def markdown(output):
    """A script's output as it reads: its tables as they are, the other lines verbatim."""
    text, plain = "", []
    for line in output.splitlines() + [""]:
        if line.startswith("|") or not line.strip():
            if plain:
                text += "\n```text\n" + "\n".join(plain) + "\n```\n"
                plain = []
            if line:
                text += ("\n" if not text.endswith("|\n") else "") + line + "\n"
        else:
            plain.append(line)
    return text


with open(results, "w") as out:
    out.write("# Benchmarks: one run of bench/run-all\n\n")
    for key, value in head.items():
        out.write(f"- {key}: {value}\n")
    statuses = {name: int(read(name, "status")) for name in scripts}
    failed = [name for name, status in statuses.items() if status]
    out.write(f"- goals missed: {len(missed)} of "
              f"{sum(l.endswith(('| met |', '| missed |')) for _, l in gathered)}\n")
    if failed:
        out.write(f"- scripts that failed: {', '.join(failed)}\n")
    seconds = {name: int(read(name, "seconds")) for name in scripts}
    out.write("- time by script: " + ", ".join(f"{name} {seconds[name]} s"
                                             for name in sorted(scripts, key=seconds.get, reverse=True)) + "\n")
    out.write("\n## Summary\n\n" + summary(False) + "\n")
    for name in scripts:
        out.write(f"\n## bench/{name}\n\n")
        out.write(f"{read(name, 'seconds').strip()} s, exit status {statuses[name]}.\n")
        out.write(markdown(read(name, "out")))
        err = read(name, "err").strip("\n")
        if statuses[name] and err:
            out.write("\nIts standard error ended:\n" + markdown("\n".join(err.splitlines()[-20:])))

if update_readmes:
    pasted = {"README.md": summary(True), "bench/README.md": summary(False)}
    for readme, table in pasted.items():
        text = open(readme).read()
        block = (f"<!-- results: begin (bench/run-all writes this) -->\n"
                 f"From [{results}]({results if readme == 'README.md' else results[6:]}): {stated}.\n\n"
                 f"{table}\n<!-- results: end -->")
        text, count = re.subn(r"<!-- results: begin.*?<!-- results: end -->", lambda _: block, text, flags=re.S)
        if count != 1:
            sys.exit(f"bench/run-all: {readme} has no results markers")
        open(readme, "w").write(text)
print(f"bench/run-all: {results}; {len(missed)} goals missed" + (": " + "; ".join(missed) if missed else ""))
