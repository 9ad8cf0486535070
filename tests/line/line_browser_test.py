"""velk-line's page in headless Chromium (chromium-driver, python3-selenium)
against a station burning simulated devices: the station's tile is there,
a burn shows on it within two seconds without a reload (server-sent
events), and a record holding hostile names and texts is shown as text,
never run or parsed as markup.

Usage: line_browser_test.py PROGRAM_DIR [--screenshot PNG]
"""

import os
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_rig  # noqa: E402

PROGRAM_DIR = None
SCREENSHOT = None
HOSTILE = "<img src=x onerror=\"window.hit=1\">'\"&amp;</script>"


def browser(profile):
    options = Options()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1000,1000", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


class LineBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = line_rig.Rig(PROGRAM_DIR)
        cls.rig.burn()
        cls.line, cls.port = cls.rig.start_line()
        cls.profile = tempfile.mkdtemp(prefix="profile-", dir=cls.rig.work)
        cls.driver = browser(cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.rig.close()

    # The live part is replaced at every event: what a test reads of it is
    # read in one step in the page, never through an element found before.
    def text_of(self, selector):
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]); return e && e.textContent;",
            selector)

    def texts_of(self, selector):
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0]), e => e.textContent);",
            selector)

    def burned_on_tile(self):
        return int(self.text_of(".tile dd.burned"))

    def test_a_burn_shows_within_two_seconds(self):
        self.driver.get("http://127.0.0.1:%d/" % self.port)
        self.assertEqual(len(self.texts_of(".tile")), 1)
        before = self.burned_on_tile()
        self.assertEqual(self.text_of(".tile dd.yield"), "100.0 %")
        burned_at = self.rig.burn()
        while self.burned_on_tile() == before and time.monotonic() - burned_at < 5:
            time.sleep(0.05)
        self.assertEqual(self.burned_on_tile(), before + 1)
        self.assertLess(time.monotonic() - burned_at, 2.0)
        self.assertEqual(len(self.texts_of("svg.throughput rect.burned")), 12)
        if SCREENSHOT:
            self.rig.burn()
            self.rig.burn_failing("vanish:write:data:2")
            time.sleep(1.5)
            self.driver.save_screenshot(SCREENSHOT)

    def test_hostile_record_is_shown_as_text(self):
        copy = os.path.join(self.rig.work, "hostile.db")
        source = sqlite3.connect("file:%s?mode=ro" % self.rig.journal, uri=True)
        target = sqlite3.connect(copy)
        source.backup(target)
        source.close()
        target.execute("UPDATE attempt SET station = ?, device_path = ?", (HOSTILE, HOSTILE))
        target.execute("UPDATE attempt SET state = 'failed', result_code = 1301,"
                       " result_text = ? WHERE id = 1", (HOSTILE,))
        target.commit()
        target.close()
        _, port = self.rig.start_line(journal=copy)
        self.driver.get("http://127.0.0.1:%d/" % port)
        time.sleep(1.5)  # an event has replaced the content at least once
        self.assertEqual(self.text_of(".tile h2"), HOSTILE)
        self.assertEqual(self.driver.execute_script(
            "return document.querySelector('.tile').dataset.station;"), HOSTILE)
        self.assertIn(HOSTILE, self.texts_of("table.failures td"))
        self.assertEqual(self.texts_of("img"), [])
        self.assertIsNone(self.driver.execute_script("return window.hit"))


if __name__ == "__main__":
    PROGRAM_DIR = sys.argv.pop(1)
    if len(sys.argv) > 2 and sys.argv[1] == "--screenshot":
        SCREENSHOT = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    unittest.main()
