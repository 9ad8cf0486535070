"""velk-line on a pool, as a login of velk_viewer, in headless Chromium
against a station burning simulated devices from the pool of a real
PostgreSQL server (run beside one: tests/support/with-pg-server): the
station's tile says connected, a burn shows within two seconds with the
item's values left, and the station killed turns disconnected.

Usage: line_pool_browser_test.py PROGRAM_DIR [--screenshot PNG]
"""

import json
import os
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_rig  # noqa: E402
from line_browser_test import browser  # noqa: E402

PROGRAM_DIR = None
SCREENSHOT = None


class LinePoolBrowser(unittest.TestCase):
    def setUp(self):
        self.rig = line_rig.Rig(PROGRAM_DIR, pool=True)
        self.addCleanup(self.rig.close)
        self.rig.burn()
        # 200 values imported: fewer than 500 are low.
        _, self.port = self.rig.start_line("--low-warn", "500", pool=line_rig.VIEWER_CONNINFO)
        self.driver = browser(tempfile.mkdtemp(prefix="profile-", dir=self.rig.work))
        self.addCleanup(self.driver.quit)

    def text_of(self, selector):
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]); return e && e.textContent;",
            selector)

    def wait_until(self, check, seconds):
        deadline = time.monotonic() + seconds
        while not check() and time.monotonic() < deadline:
            time.sleep(0.05)
        return check()

    def test_burns_connection_and_values_left(self):
        self.driver.get("http://127.0.0.1:%d/" % self.port)
        tile = '.tile[data-station="line-a"]'
        self.assertTrue(self.wait_until(lambda: self.text_of(tile + " .state") == "connected", 3))
        before = int(self.text_of(tile + " dd.burned"))
        free = int(self.text_of('table.items tr[data-item="SN"] td.free'))
        burned_at = self.rig.burn()
        self.assertTrue(self.wait_until(
            lambda: int(self.text_of(tile + " dd.burned")) == before + 1, 5))
        self.assertLess(time.monotonic() - burned_at, 2.0)
        self.assertEqual(int(self.text_of('table.items tr[data-item="SN"] td.free')), free - 1)

        # The API says the same, from the same views.
        with urllib.request.urlopen("http://127.0.0.1:%d/api/line" % self.port) as answer:
            figures = json.loads(answer.read())
        self.assertEqual(figures["source"]["kind"], "pool")
        [station] = [s for s in figures["stations"] if s["name"] == "line-a"]
        self.assertTrue(station["connected"])
        self.assertEqual(station["burned_24h"], before + 1)
        [item] = figures["items"]
        self.assertEqual((item["item"], item["free"], item["burned"]), ("SN", free - 1, 2))
        self.assertTrue(item["low"])
        self.assertEqual(self.driver.execute_script(
            "return document.querySelector('table.items tr[data-item=\"SN\"]').className"), "low")
        self.assertNotIn("velk_watch", json.dumps(figures))  # no connection string shown
        self.assertNotIn("dbname", self.driver.page_source)

        if SCREENSHOT:
            self.rig.burn()
            self.rig.burn_failing("vanish:write:data:2")
            time.sleep(1.5)
            self.driver.save_screenshot(SCREENSHOT)
        self.rig.kill_station()
        killed_at = time.monotonic()
        self.assertTrue(self.wait_until(
            lambda: self.text_of(tile + " .state") == "disconnected", 5))
        self.assertLess(time.monotonic() - killed_at, 2.5)


if __name__ == "__main__":
    PROGRAM_DIR = sys.argv.pop(1)
    if len(sys.argv) > 2 and sys.argv[1] == "--screenshot":
        SCREENSHOT = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    unittest.main()
