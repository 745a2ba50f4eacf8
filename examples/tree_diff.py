"""Two trees of co2.dat files compared on a dask.distributed cluster, as co2dat diff compares them.

    PYTHONPATH=PREFIX/lib/python3/dist-packages /usr/bin/python3 examples/tree_diff.py DIR_A DIR_B
        [--abs X] [--rel X] [--ulp N] [--allow N|P%] [--tolerances RULES.toml] [--name PATTERN] [-L]
        [--scheduler ADDRESS] [--workers N]

Pairs the files below DIR_A and DIR_B by their relative paths as `co2dat diff
DIR_A DIR_B` does (co2dta.tree_pairs), compares each pair on a worker of the
cluster under diff's rules (client.map of co2dta.diff over the pairs), and
prints the lines `co2dat diff DIR_A DIR_B` prints: one for each pair that is
not alike and each file on one side only, in the paths' order, then the summary:

    N pairs: K identical, T within tolerances, D differ, F do not load; U only in A, V only in B

Exits as co2dat diff does: 2 when a pair cannot be read, else 1 when anything
differs, does not load or is on one side only, else 0. A LocalCluster of
--workers processes here, listening on the loopback interface alone;
--scheduler names any running dask cluster instead, whose workers must see
both trees under the same paths and have co2dta installed.
"""

import argparse
import contextlib
import sys

from distributed import Client, LocalCluster

import co2dta

OUTCOMES = ("identical", "within tolerances", "differs", "does not load", "cannot be read", "only in A", "only in B")


def message(failure):
    """What a failure says, as co2dat says it: an OSError's reason without its "[Errno N]"."""
    if isinstance(failure, OSError) and failure.strerror:
        return f"{failure.filename}: {failure.strerror}" if failure.filename else failure.strerror
    return str(failure)


def difference_line(document):
    """What a pair that differs differs in, in one line, as co2dat diff DIR_A DIR_B says it."""
    line = ""
    tables = document["tables"]
    if tables and tables["differing"]:
        names = [entry["table"] for entry in document["differing_tables"] if not entry.get("within_allowance")]
        count = tables["differing"]
        line = (f"{count} of {tables['count']} tables {'differs' if count == 1 else 'differ'} "
                f"({', '.join(names[:3])}{', ...' if count > 3 else ''})")
    apart = document["file_differences"]
    if apart:
        line += ("; " if line else "") + apart[0]["description"]
        if len(apart) > 1:
            others = len(apart) - 1
            line += f" (and {others} other difference{'s' if others > 1 else ''} apart from the values)"
    return line


def compare(pair, rules):
    """(outcome, reason) of one pair, on a worker: what co2dta.diff's document says of it."""
    _, file_a, file_b, error = pair
    if error is not None:
        return "cannot be read", error
    if file_a is None or file_b is None:
        return ("only in B" if file_a is None else "only in A"), ""
    try:
        document = co2dta.diff(file_a, file_b, **rules)
    except (OSError, ValueError) as failure:
        return "cannot be read", message(failure)
    if not (document["a"]["loads"] and document["b"]["loads"]):
        load = next(entry for entry in document["file_differences"] if entry["kind"] == "load")
        return "does not load", f"{load['side']} does not load: {load['headline']}"
    if document["differences"]:
        return "differs", difference_line(document)
    tables = document["tables"]
    return ("identical" if tables["identical"] == tables["count"] else "within tolerances"), ""


def summary(counts):
    """The last line of co2dat diff DIR_A DIR_B, from the count of each outcome."""
    pairs = sum(counts[outcome] for outcome in OUTCOMES[:5])
    line = (f"{pairs} pairs: {counts['identical']} identical, {counts['within tolerances']} within tolerances, "
            f"{counts['differs']} differ, {counts['does not load']} do not load; "
            f"{counts['only in A']} only in A, {counts['only in B']} only in B")
    if counts["cannot be read"]:
        line += f"; {counts['cannot be read']} cannot be read"
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a", metavar="DIR_A")
    parser.add_argument("b", metavar="DIR_B")
    parser.add_argument("--abs", type=float)
    parser.add_argument("--rel", type=float)
    parser.add_argument("--ulp", type=int)
    parser.add_argument("--allow")
    parser.add_argument("--tolerances")
    parser.add_argument("--name", help="compare only the files whose names match, as find -name")
    parser.add_argument("-L", dest="follow_links", action="store_true", help="follow symbolic links")
    parser.add_argument("--scheduler", help="address of a running dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=4)
    options = parser.parse_args()
    rules = {key: value for key in ("abs", "rel", "ulp", "allow", "tolerances")
             if (value := getattr(options, key)) is not None}
    # Bad rules are refused once, before any pair, as co2dat diff refuses them.
    try:
        co2dta.check_rules(**rules)
        pairs = co2dta.tree_pairs(options.a, options.b, name=options.name, follow_links=options.follow_links)
    except (ValueError, OSError) as failure:
        print(f"tree_diff.py: {message(failure)}", file=sys.stderr)
        return 2

    with contextlib.ExitStack() as stack:
        if options.scheduler:
            client = stack.enter_context(Client(options.scheduler))
        else:
            # Every port on the loopback interface and picked by the system, dashboards included.
            cluster = stack.enter_context(LocalCluster(
                n_workers=options.workers, threads_per_worker=1, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                worker_dashboard_address="127.0.0.1:0"))
            client = stack.enter_context(Client(cluster))
        outcomes = client.gather(client.map(compare, pairs, rules=rules, pure=False))

    counts = dict.fromkeys(OUTCOMES, 0)
    for (relative, *_), (outcome, reason) in zip(pairs, outcomes):
        counts[outcome] += 1
        if outcome not in ("identical", "within tolerances"):
            print(f"{relative}: {outcome}: {reason}" if reason else f"{relative}: {outcome}")
    print(summary(counts))
    if counts["cannot be read"]:
        return 2
    return 1 if any(counts[outcome] for outcome in ("differs", "does not load", "only in A", "only in B")) else 0


if __name__ == "__main__":
    sys.exit(main())
