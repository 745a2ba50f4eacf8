"""What the tests of co2dat report share: the program, the sample, the files
they make of it, and the page's parts read back."""

import json
import os
import re
import subprocess
import tempfile

CO2DAT = os.environ["CO2DAT"]
SAMPLE = os.environ["CO2DTA_SAMPLE"]
ARTIFACTS = os.environ["REPORT_ARTIFACTS"]

SKIPPED = 77


def run(*arguments, env=None):
    """co2dat with the arguments; its status, standard output and error as bytes."""
    done = subprocess.run([CO2DAT, *arguments], capture_output=True, env=env, timeout=120, check=False)
    return done.returncode, done.stdout, done.stderr


def dump_lines(path):
    """dump's lines of the file, by element name: {'TabC[3](12,7)': 'TabC[3](12,7) 0x... 110436'}."""
    status, out, err = run("dump", path)
    assert status == 0, err
    return {line.split(" ")[0]: line for line in out.decode().splitlines()}


# The elements "few" changes, in ULPs or to these bits: a few differences of
# each kind, in tables of both shapes.
FEW_CHANGES = {"TabA2(7)": 3, "TabC[3](5,5)": 2, "TabC[3](20,30)": -1000, "TabD[4](9)": 40,
               "TabC[2](3,4)": "0x7fc00000", "TabC[5](1,2)": "0x7f800000"}


def write_changed(lines, directory, name, change):
    """A file made through write from dump's lines, each element's bits changed by change(name, bits)."""
    text = os.path.join(directory, name + ".txt")
    with open(text, "w", encoding="ascii") as out:
        for element, line in lines.items():
            bits = change(element, int(line.split(" ")[1], 16))
            out.write("%s 0x%08x\n" % (element, bits))
    path = os.path.join(directory, name + ".dat")
    status, _, err = run("write", text, "-o", path)
    assert status == 0, err
    return path


def few_change(element, bits):
    change = FEW_CHANGES.get(element, 0)
    return int(change, 16) if isinstance(change, str) else bits + change


def make_files(directory):
    """The sample, a copy with TabC[3] transposed (made through dump and write),
    one cut inside record 22, one with every value 1 ULP larger ("shifted"),
    and one with FEW_CHANGES, in the directory."""
    lines = dump_lines(SAMPLE)
    transposed = []
    for name, line in lines.items():
        match = re.fullmatch(r"TabC\[3\]\((\d+),(\d+)\)", name)
        if match:
            swapped = lines["TabC[3](%s,%s)" % (match[2], match[1])].split(" ")
            line = " ".join([name, swapped[1], swapped[2]])
        transposed.append(line)
    text = os.path.join(directory, "transposed.txt")
    with open(text, "w", encoding="ascii") as out:
        out.write("\n".join(transposed) + "\n")
    paths = {"sample": SAMPLE, "transposed": os.path.join(directory, "transposed.dat"),
             "cut": os.path.join(directory, "cut.dat")}
    status, _, err = run("write", text, "-o", paths["transposed"])
    assert status == 0, err
    with open(SAMPLE, "rb") as sample, open(paths["cut"], "wb") as cut:
        cut.write(sample.read(39000))
    paths["shifted"] = write_changed(lines, directory, "shifted", lambda element, bits: bits + 1)
    paths["few"] = write_changed(lines, directory, "few", few_change)
    return paths


# A name no page may take as its own path: markup, quotes, a dot-dot and a byte that is not UTF-8.
HOSTILE_NAME = b"..\"'<img src=x onerror=alert(1)>&\xff.dat"


def make_trees(directory, files):
    """Two trees A and B in the directory, made of make_files's files: an
    identical pair, two that differ (few, shifted), one that does not load
    (cut), one with a hostile name that differs, one only in A; their roots
    and the paths that are not alike, in the order of the largest number
    of differing values first."""
    a, b = os.path.join(directory, "A"), os.path.join(directory, "B")
    pairs = {"same.dat": files["sample"], "deep/er/few.dat": files["few"], "shifted.dat": files["shifted"],
             "cut.dat": files["cut"], os.fsdecode(HOSTILE_NAME): files["few"]}
    for relative, b_file in pairs.items():
        for root, source in ((a, files["sample"]), (b, b_file)):
            os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
            with open(source, "rb") as data, open(os.path.join(root, relative), "wb") as copy:
                copy.write(data.read())
    with open(files["sample"], "rb") as data, open(os.path.join(a, "only.dat"), "wb") as copy:
        copy.write(data.read())
    not_alike = ["shifted.dat", os.fsdecode(HOSTILE_NAME), "deep/er/few.dat", "cut.dat", "only.dat"]
    return a, b, not_alike


def report(directory, name, *arguments, env=None, expected=0):
    """Makes a page with co2dat report into the directory; its path and its text."""
    path = os.path.join(directory, name)
    status, _, err = run("report", *arguments, "-o", path, env=env)
    assert status == expected, (status, err)
    with open(path, encoding="utf-8") as page:
        return path, page.read()


def embedded_json(html, element_id):
    """The JSON document in the page's <script type="application/json" id=...>."""
    match = re.search(r'<script type="application/json" id="%s">(.*?)</script>' % element_id, html, re.S)
    assert match, element_id
    return json.loads(match[1])


def scratch():
    return tempfile.TemporaryDirectory(prefix="co2dat-report-")
