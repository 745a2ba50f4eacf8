"""co2dat report's page in Debian's headless Chromium with the network off:
what --dump-dom and --screenshot show once the page's script has run (the
screenshots are kept under REPORT_ARTIFACTS to be looked at), and what a
reader does, driven through chromedriver: the value under the pointer, the
keys, the blink, the click, and no console error or blocked request."""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import report_support as support

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
NETWORK_OFF = "CO2DAT_REPORT_NETWORK_OFF"
ARROWS = {"ArrowUp": "ARROW_UP", "ArrowDown": "ARROW_DOWN", "ArrowLeft": "ARROW_LEFT", "ArrowRight": "ARROW_RIGHT"}


def skip(reason):
    print("skipped: " + reason)
    sys.exit(support.SKIPPED)


if not os.access(CHROMIUM, os.X_OK):
    skip("chromium is not installed (apt-get install chromium)")
try:
    import html5lib
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:
    skip("python3-selenium or python3-html5lib is not installed (apt-get install python3-selenium python3-html5lib)")
if not os.access(CHROMEDRIVER, os.X_OK):
    skip("chromedriver is not installed (apt-get install chromium-driver)")

# Everything runs in a network namespace of its own that has only a loopback
# device (chromedriver talks to the browser through it). Another user than
# root makes it in a user namespace where it stays itself, its capabilities
# kept only to bring the loopback device up, so that Chromium keeps its sandbox.
if NETWORK_OFF not in os.environ and shutil.which("unshare"):
    if os.geteuid() == 0:
        command, inner = ["unshare", "-n"], 'ip link set lo up && exec "$0" "$@"'
    else:
        command = ["unshare", "--map-current-user", "--keep-caps", "-n"]
        inner = 'ip link set lo up && exec setpriv --inh-caps=-all --ambient-caps=-all "$0" "$@"'
    if subprocess.run([*command, "sh", "-c", inner, "true"], capture_output=True, check=False).returncode == 0:
        os.execvpe(command[0], [*command, "sh", "-c", inner, sys.executable, *sys.argv],
                   dict(os.environ, **{NETWORK_OFF: "1"}))
    print("note: no network namespace could be made; the page's policy alone keeps requests in")
AS_ROOT = os.geteuid() == 0


def chromium_flags(profile):
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    return flags + (["--no-sandbox"] if AS_ROOT else [])


def chromium(*arguments):
    """Runs headless Chromium on a profile of its own; its standard output."""
    with tempfile.TemporaryDirectory(prefix="co2dat-chromium-") as profile:
        done = subprocess.run([CHROMIUM, *chromium_flags(profile), *arguments], capture_output=True, timeout=120,
                              check=False)
    if done.returncode != 0:
        raise AssertionError(done.stderr.decode(errors="replace"))
    return done.stdout.decode()


def url(path):
    return "file://" + os.path.abspath(path)


def dom(path):
    return html5lib.parse(chromium("--dump-dom", "--virtual-time-budget=2000", url(path)),
                          namespaceHTMLElements=False)


def text_of(node):
    return "".join(node.itertext())


def screenshot(path, name, height):
    os.makedirs(support.ARTIFACTS, exist_ok=True)
    target = os.path.join(support.ARTIFACTS, name)
    chromium("--screenshot=" + target, "--window-size=1600,%d" % height, "--hide-scrollbars", url(path))
    with open(target, "rb") as png:
        assert png.read(8) == b"\x89PNG\r\n\x1a\n"


def sorted_differences(a, b):
    """The differing elements, largest |A - B| first, ties in table and storage order."""
    names = [name for name in a if a[name] != b[name]]
    return sorted(names, key=lambda name: -abs(float(a[name].split(" ")[2]) - float(b[name].split(" ")[2])))


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if NETWORK_OFF in os.environ:
            assert [name for _, name in socket.if_nameindex()] == ["lo"], socket.if_nameindex()
        cls.scratch = support.scratch()
        cls.directory = cls.scratch.name
        cls.files = support.make_files(cls.directory)
        d = cls.directory
        cls.one, _ = support.report(d, "one.html", cls.files["sample"])
        cls.two, _ = support.report(d, "two.html", cls.files["sample"], cls.files["transposed"], expected=1)
        cls.same, _ = support.report(d, "same.html", cls.files["sample"], cls.files["sample"])
        cls.cut, _ = support.report(d, "cut.html", cls.files["cut"], expected=1)
        cls.few, _ = support.report(d, "few.html", cls.files["sample"], cls.files["few"], expected=1)
        cls.shifted, _ = support.report(d, "shifted.html", cls.files["sample"], cls.files["shifted"], expected=1)
        cls.tree_a, cls.tree_b, cls.not_alike = support.make_trees(os.path.join(d, "trees"), cls.files)
        cls.tree = os.path.join(d, "tree-report")
        status, _, err = support.run("report", cls.tree_a, cls.tree_b, "-o", cls.tree)
        assert status == 1, err
        cls.profile = tempfile.TemporaryDirectory(prefix="co2dat-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in chromium_flags(cls.profile.name) + ["--window-size=1600,1200"]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.profile.cleanup()
        cls.scratch.cleanup()

    def open(self, path):
        self.driver.get(url(path))
        self.driver.get_log("browser")  # what an earlier page logged

    def tearDown(self):
        # Whatever the test did, the page logged no error and loaded nothing.
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        self.assertEqual(self.driver.find_element(By.ID, "blocked-requests").text, "")

    def figure(self, table):
        return self.driver.find_element(By.CSS_SELECTOR, 'figure[data-table="%s"]' % table)

    def point_at(self, table, i, j, panel="values"):
        """Moves the pointer over element (i, j) of the table's heat map."""
        canvas = self.figure(table).find_element(By.CSS_SELECTOR, '[data-panel="%s"] canvas' % panel)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
        size = canvas.size
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, 40 + 10 * (j - 1) + 5 - size["width"] // 2, 16 + 10 * (i - 1) + 5 - size["height"] // 2).perform()
        return canvas

    def pixel(self, table, i, j, panel):
        return self.panel_state(table, i, j, panel)[1]

    def canvas_pixel(self, canvas, x, y):
        return self.driver.execute_script(
            "const d = arguments[0].getContext('2d').getImageData(arguments[1], arguments[2], 1, 1).data;"
            "return '#' + [d[0], d[1], d[2]].map((x) => x.toString(16).padStart(2, '0')).join('');", canvas, x, y)

    def wait_for(self, script, *arguments):
        """What the script returns once it is truthy, or after two seconds."""
        deadline = time.monotonic() + 2
        while True:
            answer = self.driver.execute_script(script, *arguments)
            if answer or time.monotonic() > deadline:
                return answer
            time.sleep(0.05)

    def panel_state(self, table, i, j, panel):
        """What the panel says it shows and the colour of element (i, j) in it, read at one moment."""
        element = self.figure(table).find_element(By.CSS_SELECTOR, '[data-panel="%s"]' % panel)
        return tuple(self.driver.execute_script(
            "const d = arguments[0].querySelector('canvas').getContext('2d')"
            ".getImageData(arguments[1], arguments[2], 1, 1).data;"
            "return [arguments[0].dataset.showing || '',"
            " '#' + [d[0], d[1], d[2]].map((x) => x.toString(16).padStart(2, '0')).join('')];",
            element, 40 + 10 * (j - 1) + 5, 16 + 10 * (i - 1) + 5))

    def press(self, *keys):
        # To the page as it is: an element's send_keys would scroll to it first.
        for key in keys:
            ActionChains(self.driver).send_keys(getattr(Keys, ARROWS[key]) if key in ARROWS else key).perform()

    def readout(self, table):
        return self.figure(table).find_element(By.CLASS_NAME, "readout").text

    # --dump-dom and --screenshot: the page as the script leaves it.

    def test_every_table_is_drawn_and_the_screenshots_are_kept(self):
        self.open(self.one)  # for tearDown's checks
        names = [row.get("data-table") for row in dom(self.one).findall(".//figure[@data-table]")]
        lines = support.dump_lines(self.files["sample"])
        self.assertEqual(names, list(dict.fromkeys(name.split("(")[0] for name in lines)))
        page = dom(self.one)
        for figure in page.findall(".//figure[@data-table]"):
            self.assertEqual(len(figure.findall(".//canvas")), 1)
        self.assertEqual(text_of(page.find(".//figure[@data-table='TabA1']//pre")), lines["TabA1(1)"])
        two = dom(self.two)
        captions = {f.get("data-table"): text_of(f.find("figcaption")) for f in two.findall(".//figure[@data-table]")}
        self.assertEqual(captions.pop("TabC[3]"), "TabC[3] (39 \u00d7 39): 1482 of 1521 values differ; largest "
                         "difference 1444 at TabC[3](39,1): A 111483, B 110039")
        self.assertTrue(all(caption.endswith(": no differences") for caption in captions.values()), captions)
        self.assertEqual(text_of(dom(self.same).find(".//*[@id='step']")), "no differences")
        cut = dom(self.cut)
        self.assertIn("attempt to read past end of file", text_of(cut.find(".//pre[@class='utility-report']")))
        self.assertIsNone(cut.find(".//figure"))
        for page, name, height in ((self.one, "one-file.png", 3600), (self.two, "two-files.png", 6000),
                                   (self.cut, "failing-file.png", 900)):
            screenshot(page, name, height)

    # chromedriver: what a reader does.

    def test_the_value_under_the_pointer_and_the_keys_of_one_file(self):
        self.open(self.one)
        lines = support.dump_lines(self.files["sample"])
        self.point_at("TabC[3]", 12, 7)
        self.assertEqual(self.readout("TabC[3]"), lines["TabC[3](12,7)"])
        steps = [("ArrowDown", "TabC[3]", "TabC[3](13,7)"), ("ArrowRight", "TabC[3]", "TabC[3](13,8)"),
                 ("ArrowUp", "TabC[3]", "TabC[3](12,8)"), ("ArrowLeft", "TabC[3]", "TabC[3](12,7)"),
                 ("n", "TabC[4]", "TabC[4](12,7)"), ("n", "TabC[5]", "TabC[5](12,7)"),
                 ("p", "TabC[4]", "TabC[4](12,7)"), ("p", "TabC[3]", "TabC[3](12,7)"), ("p", "TabC[2]", "TabC[2](12,7)")]
        for key, table, element in steps:
            with self.subTest(key=key, element=element):
                self.press(key)
                self.assertEqual(self.readout(table), lines[element])
        # From a matrix to a vector the cursor keeps its row; the last table wraps to the first.
        self.press(*["n"] * 5)
        self.assertEqual(self.readout("TabD[1]"), lines["TabD[1](12)"])
        self.press("ArrowRight")
        self.assertEqual(self.readout("TabD[1]"), lines["TabD[1](13)"])
        self.press(*["n"] * 12)
        self.assertEqual(self.readout("TabA1"), lines["TabA1(13)"])

    def test_the_colours_follow_plots_scales(self):
        self.open(self.one)
        # TabC[1] runs from 90001 at (1,1) to 91521 at (39,39): the two ends of the map, whatever the scale.
        for scale in ("linear", "log", "symlog"):
            with self.subTest(scale=scale):
                Select(self.driver.find_element(By.ID, "scale")).select_by_value(scale)
                self.assertEqual(self.pixel("TabC[1]", 1, 1, "values"), "#440154")
                self.assertEqual(self.pixel("TabC[1]", 39, 39, "values"), "#fde725")
        Select(self.driver.find_element(By.ID, "scale")).select_by_value("linear")
        # Half way, 90761 at (20,20), is the map's middle stop.
        self.assertEqual(self.pixel("TabC[1]", 20, 20, "values"), "#21918c")

    def test_a_click_draws_the_row_and_the_column(self):
        self.open(self.one)
        self.point_at("TabC[2]", 5, 30)
        ActionChains(self.driver).click().perform()
        names = [n.text for n in self.figure("TabC[2]").find_elements(By.CSS_SELECTOR, ".profile .panel span")]
        self.assertEqual(names, ["row 5: TabC[2](5,1..39)", "column 30: TabC[2](1..39,30)"])
        lines = self.figure("TabC[2]").find_elements(By.CLASS_NAME, "profile-line")
        self.assertEqual(len(lines), 2)
        # Column 30 spans 38 of the table's 1520: on its own range its line
        # runs from near the bottom of the 180-pixel plot to near its top.
        rows = self.driver.execute_script(
            "const c = arguments[0]; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "const rows = [];"
            "for (let y = 0; y < c.height; ++y) for (let x = 0; x < c.width; ++x) {"
            "  const at = 4 * (y * c.width + x);"
            "  if (d[at] === 0x1f && d[at + 1] === 0x77 && d[at + 2] === 0xb4) { rows.push(y); break; } }"
            "return [Math.min(...rows), Math.max(...rows)];", lines[1])
        self.assertGreater(rows[1] - rows[0], 0.8 * 180, rows)

    def test_two_files_share_one_cursor_and_step_through_the_differences_by_size(self):
        self.open(self.two)
        a = support.dump_lines(self.files["sample"])
        b = support.dump_lines(self.files["transposed"])
        for panel in ("A", "B", "diff"):
            with self.subTest(panel=panel):
                self.point_at("TabC[3]", 12, 7, panel)
                self.assertEqual(self.readout("TabC[3]"), "A %s\nB %s\nA \u2212 B 190" %
                                 (a["TabC[3](12,7)"], b["TabC[3](12,7)"]))
        order = sorted_differences(a, b)
        self.assertEqual(len(order), 1482)
        self.assertEqual(order[:3], ["TabC[3](39,1)", "TabC[3](1,39)", "TabC[3](38,1)"])
        expected = [(1, order[0]), (2, order[1]), (3, order[2]), (2, order[1]), (1, order[0]), (1482, order[-1])]
        for key, (number, element) in zip("nnnppp", expected):
            with self.subTest(key=key, number=number):
                self.press(key)
                self.assertEqual(self.driver.find_element(By.ID, "step").text,
                                 "difference %d of 1482: %s" % (number, element))
                self.assertTrue(self.readout("TabC[3]").startswith("A " + a[element] + "\nB " + b[element]))
        os.makedirs(support.ARTIFACTS, exist_ok=True)
        self.figure("TabC[3]").screenshot(os.path.join(support.ARTIFACTS, "two-files-TabC3.png"))
        Select(self.driver.find_element(By.ID, "unit")).select_by_value("ulp")
        self.assertIn("largest difference 184832 ULPs at TabC[3](39,1)", self.figure("TabC[3]").text)

    def test_b_blinks_between_a_and_b(self):
        self.open(self.two)
        self.point_at("TabC[3]", 1, 39, "A")
        colour_a = self.pixel("TabC[3]", 1, 39, "A")
        colour_b = self.pixel("TabC[3]", 1, 39, "B")
        self.assertNotEqual(colour_a, colour_b)
        self.press("b")
        seen = set()
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and len(seen) < 2:
            seen.add(self.panel_state("TabC[3]", 1, 39, "A"))
            time.sleep(0.05)
        self.assertEqual(seen, {("A", colour_a), ("B", colour_b)})
        self.press("b")
        self.assertEqual(self.panel_state("TabC[3]", 1, 39, "A"), ("A", colour_a))

    def test_tolerances_and_diffs_histogram_are_shown(self):
        self.open(self.one)  # for tearDown's checks
        path, html = support.report(self.directory, "within.html", self.files["sample"], self.files["transposed"],
                                    "--ulp", "184832")
        caption = dom(path).find(".//figure[@data-table='TabC[3]']/figcaption")
        self.assertEqual(text_of(caption), "TabC[3] (39 \u00d7 39): equal within the tolerances")
        # diff's histogram of ULP distances, in the form its document gives it, drawn from the page's copy.
        _, html = support.report(self.directory, "two.html", self.files["sample"], self.files["transposed"],
                                 expected=1)
        document = support.embedded_json(html, "diff-json")
        document["differing_tables"][0]["ulp_histogram"] = {
            "bins": [{"from": 0, "to": 0, "count": 39}, {"from": 1, "to": 1000, "count": 0},
                     {"from": 1001, "to": 184832, "count": 1482}], "without_distance": 0}
        text = json.dumps(document).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
        start = html.index('<script type="application/json" id="diff-json">') + len(
            '<script type="application/json" id="diff-json">')
        histogram = os.path.join(self.directory, "histogram.html")
        with open(histogram, "w", encoding="utf-8") as out:
            out.write(html[:start] + text + html[html.index("</script>", start):])
        self.open(histogram)
        panel = self.driver.find_element(By.CSS_SELECTOR, '#histograms [data-table="TabC[3]"]')
        self.assertEqual(panel.find_element(By.TAG_NAME, "span").text, "TabC[3]: ULP distances of the differing values")
        self.assertEqual(len(panel.find_elements(By.TAG_NAME, "canvas")), 1)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#histograms > *"), [panel])
        # Differing values none of which has a distance draw no empty chart.
        document["differing_tables"][0]["ulp_histogram"] = {
            "bins": [{"from": 0, "to": 0, "count": 0}, {"from": 1, "to": 1, "count": 0}], "without_distance": 3}
        text = json.dumps(document).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
        with open(histogram, "w", encoding="utf-8") as out:
            out.write(html[:start] + text + html[html.index("</script>", start):])
        self.open(histogram)
        panel = self.driver.find_element(By.CSS_SELECTOR, '#histograms [data-table="TabC[3]"]')
        self.assertEqual(panel.text, "TabC[3]: no ULP distances to draw (3 without one: NaN)")
        self.assertEqual(panel.find_elements(By.TAG_NAME, "canvas"), [])

    def test_a_differing_pair_opens_on_its_largest_difference(self):
        self.open(self.few)
        figures = self.driver.find_elements(By.CSS_SELECTOR, "#figures figure")
        drawn = [f.get_attribute("data-table") for f in figures if f.get_attribute("data-drawn")]
        # Failing tables first: NaN and infinity against a number, then by distance in ULPs.
        self.assertEqual(drawn, ["TabC[2]", "TabC[5]", "TabC[3]", "TabD[4]", "TabA2"])
        self.assertEqual(figures[0].get_attribute("data-table"), "TabC[2]")
        self.assertIn("current", figures[0].get_attribute("class"))
        self.assertTrue(self.readout("TabC[2]").startswith("A TabC[2](3,4) "), self.readout("TabC[2]"))
        # The identical tables: a line each, not drawn until opened.
        lines = self.driver.find_elements(By.CSS_SELECTOR, "#figures details.identical")
        self.assertEqual(len(lines), 21)
        self.assertEqual(lines[0].text, "TabA1: identical")
        canvas = self.figure("TabA1").find_element(By.CSS_SELECTOR, '[data-panel="A"] canvas')
        self.assertEqual((canvas.get_attribute("width"), self.figure("TabA1").get_attribute("data-drawn")), ("300", None))
        lines[0].find_element(By.TAG_NAME, "summary").click()
        self.assertEqual(self.wait_for("return arguments[0].dataset.drawn", self.figure("TabA1")), "yes")
        self.assertNotEqual(canvas.get_attribute("width"), "300")
        # The transposed pair's one differing table is drawn first, at its largest difference.
        self.open(self.two)
        first = self.driver.find_element(By.CSS_SELECTOR, "#figures > figure")
        self.assertEqual(first.get_attribute("data-table"), "TabC[3]")
        self.assertTrue(self.readout("TabC[3]").startswith("A TabC[3](39,1) "))

    def test_few_differences_are_each_boxed_and_marks_have_a_legend(self):
        self.open(self.few)
        canvas = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="diff"] canvas')
        self.driver.execute_script("arguments[0].scrollIntoView()", canvas)
        # TabC[3](5,5) is 2 ULPs apart, far below the largest difference: a box
        # of ink outside its cell, as on every panel; a cell that does not differ has none.
        for panel in ("A", "B", "diff"):
            with self.subTest(panel=panel):
                shown = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="%s"] canvas' % panel)
                self.assertEqual(self.canvas_pixel(shown, 40 + 40 - 2, 16 + 40 + 5), "#000000")
                self.assertNotEqual(self.canvas_pixel(shown, 40 + 80 - 2, 16 + 80 + 5), "#000000")
        # The NaN of TabC[2] and the infinity of TabC[5] are named under the maps that hold them.
        heights = {(table, panel): int(self.figure(table).find_element(
            By.CSS_SELECTOR, '[data-panel="%s"] canvas' % panel).get_attribute("height"))
            for table in ("TabC[2]", "TabC[5]", "TabC[3]") for panel in ("A", "B")}
        self.assertEqual(heights[("TabC[2]", "B")], heights[("TabC[3]", "B")] + 16)
        self.assertEqual(heights[("TabC[5]", "B")], heights[("TabC[3]", "B")] + 16)
        self.assertEqual(heights[("TabC[2]", "A")], heights[("TabC[3]", "A")])

    def test_the_fragment_names_the_chosen_table_and_element(self):
        for page, fragment, table, element in ((self.two, "TabC[3](12,7)", "TabC[3]", "TabC[3](12,7)"),
                                               (self.few, "TabE[2](5)", "TabE[2]", "TabE[2](5)"),
                                               (self.few, "TabC[4]", "TabC[4]", "TabC[4](1,1)")):
            with self.subTest(fragment=fragment):
                self.driver.get(url(page) + "#" + fragment)
                self.driver.get_log("browser")
                self.assertTrue(self.readout(table).startswith("A " + element + " "), self.readout(table))
                self.assertIn("current", self.figure(table).get_attribute("class"))
                self.assertEqual(self.figure(table).get_attribute("data-drawn"), "yes")
        # The keys move the element chosen, and the address follows.
        self.press("ArrowDown", "ArrowRight")
        self.assertEqual(self.wait_for("return location.hash === '#TabC[4](2,2)' && location.hash"), "#TabC[4](2,2)")
        self.driver.refresh()
        self.assertTrue(self.readout("TabC[4]").startswith("A TabC[4](2,2) "))

    def test_a_b_and_their_difference_share_a_row_at_1400_pixels(self):
        self.driver.set_window_size(1400, 1000)
        try:
            self.open(self.two)
            self.driver.execute_script("arguments[0].scrollIntoView()", self.figure("TabC[3]"))
            width = self.driver.execute_script("return document.documentElement.clientWidth")
            boxes = [self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="%s"] canvas' % panel).rect
                     for panel in ("A", "B", "diff")]
            self.assertEqual(len({round(box["y"]) for box in boxes}), 1, boxes)
            self.assertTrue(boxes[0]["x"] < boxes[1]["x"] < boxes[2]["x"], boxes)
            self.assertLessEqual(boxes[2]["x"] + boxes[2]["width"], width)
            os.makedirs(support.ARTIFACTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(support.ARTIFACTS, "two-files-1400.png"))
            # The pointer still reads the element under it on the narrowed maps.
            canvas = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="diff"] canvas')
            scale = canvas.rect["width"] / int(canvas.get_attribute("width"))
            ActionChains(self.driver).move_to_element_with_offset(
                canvas, (40 + 10 * 6 + 5) * scale - canvas.rect["width"] / 2,
                (16 + 10 * 11 + 5) * scale - canvas.rect["height"] / 2).perform()
            self.assertTrue(self.readout("TabC[3]").startswith("A TabC[3](12,7) "))
        finally:
            self.driver.set_window_size(1600, 1200)

    def test_long_lines_wrap(self):
        # diff's line of what follows the last whole record runs to 270 characters.
        path, _ = support.report(self.directory, "cut-two.html", self.files["sample"], self.files["cut"], expected=1)
        self.driver.set_window_size(800, 1000)
        try:
            self.open(path)
            widths = self.driver.execute_script(
                "const s = document.getElementById('diff-summary');"
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth,"
                " s.scrollWidth, s.clientWidth];")
            self.assertLessEqual(widths[0], widths[1], widths)
            self.assertLessEqual(widths[2], widths[3], widths)
        finally:
            self.driver.set_window_size(1600, 1200)

    def test_a_one_signed_difference_is_drawn_from_zero(self):
        self.open(self.shifted)
        with open(self.shifted, encoding="utf-8") as page:
            stops = support.embedded_json(page.read(), "report-data")["colours"]["differences"]
        canvas = self.figure("TabC[4]").find_element(By.CSS_SELECTOR, '[data-panel="diff"] canvas')
        self.driver.execute_script("arguments[0].scrollIntoView()", canvas)
        # Every difference is below zero: the bar runs from the map's blue end up to its near-white zero.
        bar_x = 40 + 390 + 12 + 6
        self.assertEqual(self.canvas_pixel(canvas, bar_x, 16), stops[2])
        self.assertEqual(self.canvas_pixel(canvas, bar_x, 16 + 390 - 1), stops[0])
        # Of both signs, the middle of the bar is zero.
        self.open(self.two)
        canvas = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="diff"] canvas')
        self.assertEqual(self.canvas_pixel(canvas, bar_x, 16), stops[-1])
        self.assertEqual(self.canvas_pixel(canvas, bar_x, 16 + 390 - 1), stops[0])

    def test_a_drawing_is_saved_as_its_own_png(self):
        self.open(self.two)
        link = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="diff"] a.save')
        self.assertEqual(link.get_attribute("download"), "TabC[3]-diff.png")
        # The link as it is when used, the download itself left undone.
        self.driver.execute_script("arguments[0].addEventListener('click', (e) => e.preventDefault())", link)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", link)
        link.click()
        href = link.get_attribute("href")
        self.assertTrue(href.startswith("data:image/png;base64,"), href[:40])
        png = base64.b64decode(href.split(",", 1)[1])
        canvas = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="diff"] canvas')
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(png[16:20], "big"), int(canvas.get_attribute("width")))

    def test_the_page_follows_the_readers_dark_mode(self):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        try:
            self.open(self.few)
            luminance = lambda rgb: sum(int(x) for x in rgb[rgb.index("(") + 1:-1].split(",")[:3]) / 765
            style = self.driver.execute_script(
                "const s = getComputedStyle(document.body); return [s.color, s.backgroundColor];")
            self.assertGreater(luminance(style[0]), 0.8)
            self.assertLess(luminance(style[1]), 0.15)
            canvas = self.figure("TabC[3]").find_element(By.CSS_SELECTOR, '[data-panel="A"] canvas')
            self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
            paper, frame = self.canvas_pixel(canvas, 2, 2), self.canvas_pixel(canvas, 39, 200)
            self.assertLess(int(paper[1:3], 16), 0x40)
            self.assertGreater(int(frame[1:3], 16), 0xc0)
            os.makedirs(support.ARTIFACTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(support.ARTIFACTS, "two-files-dark.png"))
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_a_trees_index_links_every_pair_not_alike_and_each_link_opens(self):
        index = os.path.join(self.tree, "index.html")
        screenshot(index, "tree-index.png", 500)
        self.open(index)
        links = self.driver.find_elements(By.CSS_SELECTOR, "#pairs tbody a")
        shown = [link.text for link in links]
        self.assertEqual(shown, [name.replace("\udcff", "\\377") for name in self.not_alike])
        targets = [link.get_attribute("href") for link in links]
        for name, target in zip(self.not_alike, targets):
            with self.subTest(path=name):
                self.assertTrue(target.startswith(url(self.tree) + "/"), target)
                self.driver.get(target)
                self.assertIn("co2dat report: ", self.driver.title)
                self.assertEqual(self.driver.find_element(By.ID, "blocked-requests").text, "")
                self.assertEqual([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"], [])
        self.open(index)
        # Sorted by the values that differ, the largest first, then the fewest first.
        heading = self.driver.find_element(By.CSS_SELECTOR, "#pairs th:nth-child(3) button")
        counts = lambda: [int(cell.get_attribute("data-value").split(".")[0]) for cell in
                          self.driver.find_elements(By.CSS_SELECTOR, "#pairs tbody td:nth-child(3)")]
        self.assertEqual(counts(), sorted(counts(), reverse=True))
        heading.click()
        self.assertEqual(counts(), sorted(counts(), reverse=True))
        heading.click()
        self.assertEqual(counts(), sorted(counts()))
        self.driver.find_element(By.CSS_SELECTOR, "#pairs th:nth-child(1) button").click()
        paths = [link.text for link in self.driver.find_elements(By.CSS_SELECTOR, "#pairs tbody a")]
        self.assertEqual(paths, sorted(paths, reverse=True))

    def test_the_page_records_a_blocked_request(self):
        # The listener that keeps tearDown's check honest: a load the policy forbids shows up in the page.
        self.open(self.one)
        self.driver.execute_script(
            "const img = document.createElement('img'); img.src = 'https://example.invalid/x.png';"
            "document.body.appendChild(img);")
        deadline = time.monotonic() + 5
        blocked = self.driver.find_element(By.ID, "blocked-requests")
        while time.monotonic() < deadline and not blocked.text:
            time.sleep(0.05)
        self.assertIn("img-src https://example.invalid/x.png", blocked.text)
        self.driver.execute_script("document.getElementById('blocked-requests').textContent = ''")
        self.driver.get_log("browser")  # the console's note of the blocked image


if __name__ == "__main__":
    unittest.main(verbosity=2)
