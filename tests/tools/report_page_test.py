"""co2dat report's page as a file: well-formed HTML by html5lib's strict
parser, self-contained under its Content-Security-Policy, under its size
bound, diff's own JSON inside, every echoed name escaped, and the statuses
and outputs of every command. The browser's view is report_browser_test.py."""

import base64
import hashlib
import json
import os
import re
import shutil
import sys
import unittest

import report_support as support

try:
    import html5lib
except ImportError:
    print("skipped: python3-html5lib is not installed (apt-get install python3-html5lib)")
    sys.exit(support.SKIPPED)

SIZE_BOUND = 1_500_000


def parse_strictly(html):
    """The page's DOM; html5lib raises at the first parse error."""
    return html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(html)


def text_of(node):
    return "".join(node.itertext())


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.scratch()
        cls.directory = cls.scratch.name
        cls.files = support.make_files(cls.directory)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def page(self, name, *arguments, **options):
        return support.report(self.directory, name, *arguments, **options)

    def test_every_page_parses_strictly_loads_nothing_and_keeps_under_its_bound(self):
        cases = [
            ("one.html", [self.files["sample"]], 0),
            ("two.html", [self.files["sample"], self.files["transposed"]], 1),
            ("same.html", [self.files["sample"], self.files["sample"]], 0),
            ("cut.html", [self.files["cut"]], 1),
            ("cut-two.html", [self.files["sample"], self.files["cut"]], 1),
            # Every value differs: diff's document lists each of them.
            ("shifted.html", [self.files["sample"], self.files["shifted"]], 1),
        ]
        for name, arguments, status in cases:
            with self.subTest(page=name):
                path, html = self.page(name, *arguments, expected=status)
                self.assertLess(os.path.getsize(path), SIZE_BOUND)
                parse_strictly(html)
                policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', html)
                self.assertIsNotNone(policy)
                directives = dict(d.strip().split(" ", 1) for d in policy[1].split(";"))
                self.assertEqual(directives["default-src"], "'none'")
                for directive, tag in (("script-src", "script"), ("style-src", "style")):
                    inline = re.findall(r"<%s>(.*?)</%s>" % (tag, tag), html, re.S)
                    self.assertEqual(len(inline), 1)
                    digest = base64.b64encode(hashlib.sha256(inline[0].encode()).digest()).decode()
                    self.assertEqual(directives[directive], "'sha256-%s'" % digest)
                # Nothing names a place to load from.
                self.assertNotRegex(html, r"\s(src|href|srcset|action)=")
                self.assertNotIn("url(", html)
                self.assertNotIn("@import", html)

    def test_the_one_file_page_gives_every_tables_range_in_plain_html(self):
        _, html = self.page("one.html", self.files["sample"])
        dom = parse_strictly(html)
        rows = dom.findall(".//table[@id='table-statistics']/tbody/tr[@data-table]")
        self.assertEqual(len(rows), 26)
        values = {}
        for line in support.dump_lines(self.files["sample"]).values():
            name = line.split("(")[0]
            values.setdefault(name, []).append(float(line.split(" ")[2]))
        for row in rows:
            cells = [text_of(cell) for cell in row.findall("td")]
            with self.subTest(table=cells[0]):
                self.assertEqual(float(cells[2]), min(values[cells[0]]))
                self.assertEqual(float(cells[3]), max(values[cells[0]]))
                self.assertEqual(cells[4:], ["0", "0", "0"])
        self.assertIn("le_escreve_co2 will load this file.", html)
        self.assertIn("39808 bytes, 26 whole records", html)
        with open(self.files["sample"], "rb") as sample:
            self.assertIn(hashlib.sha256(sample.read()).hexdigest(), html)

    def test_a_file_of_another_framing_shows_the_same_tables(self):
        swapped = os.path.join(self.directory, "swapped.dat")
        status, _, err = support.run("convert", self.files["sample"], "-o", swapped, "--to", "swapped")
        self.assertEqual(status, 0, err)
        _, native = self.page("native.html", self.files["sample"])
        statistics = lambda html: text_of(parse_strictly(html).find(".//table[@id='table-statistics']"))
        for framing in ("swapped", "auto"):
            with self.subTest(framing=framing):
                _, html = self.page("swapped.html", swapped, "--framing", framing)
                self.assertEqual(statistics(html), statistics(native))
                provenance = text_of(parse_strictly(html).find(".//table[@class='provenance']"))
                self.assertIn("framingswapped", provenance)
                # What the utility itself makes of the file, as check says it.
                self.assertIn("le_escreve_co2 will not load this file.", html)
                self.assertIn("--from swapped", html)

    def test_the_two_file_page_holds_diffs_own_json_and_summary(self):
        a, b = self.files["sample"], self.files["transposed"]
        for rules in ([], ["--abs", "1000"], ["--ulp", "184832"]):
            with self.subTest(rules=rules):
                _, html = self.page("two.html", a, b, *rules, expected=0 if rules == ["--ulp", "184832"] else 1)
                _, expected, _ = support.run("diff", a, b, *rules, "--all", "--format", "json")
                self.assertEqual(support.embedded_json(html, "diff-json"), json.loads(expected))
                _, summary, _ = support.run("diff", a, b, *rules)
                dom = parse_strictly(html)
                self.assertEqual(text_of(dom.find(".//pre[@id='diff-summary']")), summary.decode())
        _, html = self.page("same.html", a, a)
        self.assertIn('<p id="diff-verdict" class="verdict good">No differences.</p>', html)

    def test_a_difference_of_one_sign_is_scaled_from_zero(self):
        # Every value of "shifted" is 1 ULP above the sample's: A - B < 0 everywhere.
        _, html = self.page("shifted.html", self.files["sample"], self.files["shifted"], expected=1)
        for table in support.embedded_json(html, "report-data")["tables"]:
            for unit in ("value", "ulp"):
                with self.subTest(table=table["name"], unit=unit):
                    scales = table["differences"][unit]
                    self.assertEqual(scales["sign"], "negative")
                    for kind in ("linear", "symlog"):
                        self.assertEqual(scales[kind]["high"], 0)
                        self.assertLess(scales[kind]["low"], 0)
                        self.assertEqual(scales[kind]["ticks"][-1][0], 0)
        # Of both signs, the scale stays centred on zero.
        _, html = self.page("two.html", self.files["sample"], self.files["transposed"], expected=1)
        tables = {table["name"]: table for table in support.embedded_json(html, "report-data")["tables"]}
        scale = tables["TabC[3]"]["differences"]["value"]
        self.assertEqual(scale["sign"], "both")
        self.assertEqual(scale["linear"]["low"], -scale["linear"]["high"])

    def test_a_failing_file_gets_a_page_with_the_utilitys_report(self):
        cut = self.files["cut"]
        for lang, encoding in (("C", "ascii"), ("japan", "euc_jp")):
            with self.subTest(LANG=lang):
                env = dict(os.environ, LANG=lang)
                _, html = self.page("cut.html", cut, env=env, expected=1)
                _, _, report = support.run("dump", cut, env=env)
                dom = parse_strictly(html)
                self.assertEqual(text_of(dom.find(".//pre[@class='utility-report']")), report.decode(encoding))
                document = support.embedded_json(html, "report-data")["files"][0]
                self.assertEqual(bytes.fromhex(document["report_bytes_hex"]), report)
                self.assertEqual(document["report"], report.decode(encoding))
                self.assertIn("le_escreve_co2 will not load this file.", html)
                self.assertIn("Record 22 (TabE[2]) at byte 38988 is cut", html)
                self.assertIn("21 whole records", html)

    def test_a_name_in_the_utilitys_japanese_report_keeps_its_bytes(self):
        # Bytes that happen to be EUC-JP (\xb0\xa1 is a kanji there) are a
        # name in no known encoding: shown escaped, as everywhere else on the page.
        name = os.fsdecode(b"cut-\xb0\xa1.dat")
        cut = os.path.join(self.directory, name)
        shutil.copyfile(self.files["cut"], cut)
        _, html = self.page("cut-name.html", cut, env=dict(os.environ, LANG="japan"), expected=1)
        dom = parse_strictly(html)
        shown = "cut-\\260\\241.dat"
        self.assertIn(shown, text_of(dom.find(".//table[@class='provenance']")))
        self.assertIn(shown, text_of(dom.find(".//pre[@class='utility-report']")))
        self.assertNotIn("\u4e9c", html)

    def test_every_echoed_name_is_escaped(self):
        name = os.fsdecode(b"a<b&\"c'\x01\x1b[31m\xff<script>.dat")
        weird = os.path.join(self.directory, name)
        shutil.copyfile(self.files["sample"], weird)
        shown = "a<b&\"c'\\001\\033[31m\\377<script>.dat"
        for arguments in ([weird], [weird, self.files["sample"]]):
            with self.subTest(files=len(arguments)):
                path, html = self.page("weird.html", *arguments, expected=0)
                with open(path, "rb") as page:
                    raw = page.read()
                raw.decode("utf-8")  # strictly: no byte that is not UTF-8
                self.assertFalse(re.search(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", raw))
                dom = parse_strictly(html)
                self.assertEqual(raw.count(b"<script"), len(dom.findall(".//script")))
                self.assertIn(shown, text_of(dom.find(".//h1")))
                self.assertIn(shown, text_of(dom.find(".//table[@class='provenance']")))
                data = support.embedded_json(html, "report-data")
                self.assertEqual(os.fsencode(data["files"][0]["file"]), os.fsencode(weird).replace(b"\xff", "\ufffd".encode()))

    def test_a_utf8_name_reads_back_from_the_pages_data_in_ascii(self):
        # Controls, DEL, a quote, a backslash, markup, and code points of two, three and four bytes (a surrogate pair).
        name = "u\t\x7f\"\\<&> \u00fc \u20ac \U0001f600.dat"
        utf8 = os.path.join(self.directory, name)
        shutil.copyfile(self.files["sample"], utf8)
        for arguments in ([utf8], [utf8, self.files["sample"]]):
            with self.subTest(files=len(arguments)):
                _, html = self.page("utf8.html", *arguments, expected=0)
                block = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', html, re.S)[1]
                self.assertTrue(block.isascii())
                self.assertNotRegex(block, "[<>&\x00-\x1f\x7f]")
                self.assertTrue('/u\\t\\u007f\\"\\\\\\u003c\\u0026\\u003e \\u00fc \\u20ac \\ud83d\\ude00.dat","framing"' in block)
                self.assertEqual(support.embedded_json(html, "report-data")["files"][0]["file"], utf8)

    def test_outputs_and_statuses(self):
        sample = self.files["sample"]
        path, html = self.page("one.html", sample)
        status, out, _ = support.run("report", sample, "-o", "-")
        self.assertEqual((status, out.decode()), (0, html))
        cases = [
            (["report", sample, "-o", sample], "co2dat report: "),
            (["report", os.path.join(self.directory, "missing.dat"), "-o", path], "cannot open"),
            (["report", sample, "--abs", "1", "-o", path], "give A and B"),
            (["report", sample, sample, sample, "-o", path], "co2dat report: "),
            (["report", "/dev/null", "-o", path], "not a regular file"),
        ]
        with open(sample, "rb") as before:
            bytes_before = before.read()
        for arguments, message in cases:
            with self.subTest(arguments=arguments[1:]):
                status, out, err = support.run(*arguments)
                self.assertEqual(status, 2)
                self.assertIn(message, err.decode())
                self.assertEqual(out, b"")
        with open(sample, "rb") as after:
            self.assertEqual(after.read(), bytes_before)
        with open(path, encoding="utf-8") as kept:
            self.assertEqual(kept.read(), html)


    def test_a_trees_report_is_a_folder_of_pages_inside_out_replaced_whole(self):
        a, b, not_alike = support.make_trees(os.path.join(self.directory, "trees"), self.files)
        out = os.path.join(self.directory, "tree-report")
        diff_summary = support.run("diff", a, b)[1].decode().splitlines()[-1]
        for jobs in ("1", "4"):
            status, _, err = support.run("report", a, b, "-j", jobs, "-q", "-o", out)
            self.assertEqual(status, 1, err)
            names = sorted(os.listdir(out))
            # Every file is directly in OUT, a page for each path not alike and the index; none for the identical pair.
            self.assertTrue(all(os.path.isfile(os.path.join(out, name)) for name in names), names)
            self.assertEqual(len(names), len(not_alike) + 2, names)
            with open(os.path.join(out, "index.html"), encoding="utf-8") as index:
                html = index.read()
            self.assertIn(diff_summary, html)
            tree = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(html)
            rows = tree.findall(".//tbody/tr")
            links = [row.find("td/a").get("href") for row in rows]
            self.assertEqual(sorted(links + ["index.html", ".co2dat-report"]), names)
            self.assertEqual([text_of(row.find("td")) for row in rows],
                             [name.replace("\udcff", "\\377") for name in not_alike])
            self.assertNotIn("same.dat", html)
            self.assertNotIn("<img", html)
            for link in links:
                self.assertRegex(link, r"^[0-9]+-[A-Za-z0-9._-]+\.html$")
        # Replaced whole: a report of two alike trees leaves no page of the last one, and nothing beside OUT.
        status, _, err = support.run("report", a, a, "-o", out + "/")
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(out)), [".co2dat-report", "index.html"])
        self.assertEqual(sorted(os.listdir(self.directory)).count("tree-report"), 1)
        self.assertFalse([name for name in os.listdir(self.directory) if name.startswith(".tree-report")])
        # One tree's check: a page for the file that does not load.
        status, _, err = support.run("report", b, "-o", out)
        self.assertEqual(status, 1, err)
        self.assertEqual(len(os.listdir(out)), 3)

    def test_a_trees_report_never_replaces_what_it_did_not_make(self):
        a, b, _ = support.make_trees(os.path.join(self.directory, "refused"), self.files)
        kept = os.path.join(self.directory, "kept")
        os.makedirs(kept, exist_ok=True)
        with open(os.path.join(kept, "notes.txt"), "w", encoding="ascii") as notes:
            notes.write("mine\n")
        cases = [(kept, "not a folder an earlier co2dat report made"),
                 (self.files["sample"], "not a folder an earlier co2dat report made"),
                 (os.path.join(a, "inside"), "a tree being reported on"),
                 ("-", "name it with -o")]
        for target, message in cases:
            with self.subTest(target=target):
                status, out, err = support.run("report", a, b, "-o", target)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err.decode())
        self.assertEqual(os.listdir(kept), ["notes.txt"])
        self.assertFalse(os.path.exists(os.path.join(a, "inside")))
        self.assertFalse([name for name in os.listdir(self.directory) if name.startswith(".kept")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
