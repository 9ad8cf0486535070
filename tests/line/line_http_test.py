"""velk-line against a station burning simulated devices: its JSON and its
metrics agree with the journal, its page refreshes itself by server-sent
events within a second or two of a burn, and it refuses what it must (a
listener beyond the loopback without a token file or TLS, a request there
without the token, a loopback request naming another host).

Usage: line_http_test.py PROGRAM_DIR
"""

import http.client
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_rig  # noqa: E402

PROGRAM_DIR = None
METRIC_LINE = re.compile(r'^[a-z][a-z0-9_]*(\{([a-z_]+="([^"\\\n]|\\.)*",?)*\})? [0-9.e+-]+$')


def get(port, path, headers=None, context=None):
    if context is None:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    else:
        conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=10, context=context)
    try:
        conn.request("GET", path, headers=headers or {})
        res = conn.getresponse()
        return res.status, dict(res.getheaders()), res.read().decode("utf-8")
    finally:
        conn.close()


class LineHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = line_rig.Rig(PROGRAM_DIR)
        cls.rig.burn()
        cls.line, cls.port = cls.rig.start_line()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def figures(self):
        status, _, body = get(self.port, "/api/line")
        self.assertEqual(status, 200)
        return json.loads(body)

    def test_json_and_metrics_agree_with_the_record(self):
        self.rig.burn()
        self.rig.burn()
        time.sleep(1.5)  # one refresh
        record = self.rig.record()
        figures = self.figures()
        self.assertTrue(figures["source"]["readable"])
        self.assertRegex(figures["now"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        [station] = figures["stations"]
        burned = sum(1 for s, state, _ in record if state == "burned")
        self.assertEqual(station["name"], record[0][0])
        self.assertEqual(station["burned_24h"], burned)
        self.assertEqual(station["burned_last_hour"], burned)
        self.assertEqual(station["units_attempted_24h"], len(record))
        self.assertEqual(station["first_pass_yield_24h"], 1)
        self.assertIsNone(station["connected"])  # a local journal's station is not watched
        self.assertEqual(sum(h["burned"] for h in figures["hours"]), burned)

        status, headers, text = get(self.port, "/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        totals = {}
        for line in text.splitlines():
            if line.startswith("#"):
                continue
            self.assertRegex(line, METRIC_LINE)
            if line.startswith("velk_attempts{"):
                state = re.search(r'state="([^"]*)"', line).group(1)
                totals[state] = totals.get(state, 0) + int(line.rsplit(" ", 1)[1])
        self.assertEqual(totals, {"burned": burned})

    def test_a_burn_reaches_the_page_stream_within_two_seconds(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/api/events")
        res = conn.getresponse()
        self.assertEqual(res.getheader("Content-Type"), "text/event-stream")

        def next_content():
            while True:
                line = res.fp.readline().decode("utf-8")
                if line.startswith("data: "):
                    return json.loads(line[6:])

        first = next_content()
        before = re.search(r'class="burned">(\d+)<', first).group(1)
        burned_at = self.rig.burn()
        while True:
            content = next_content()
            now = re.search(r'class="burned">(\d+)<', content).group(1)
            if now != before:
                break
        conn.close()
        self.assertEqual(int(now), int(before) + 1)
        self.assertLess(time.monotonic() - burned_at, 2.0)

    def test_page_is_its_own_and_answers_only_to_its_loopback_name(self):
        status, headers, page = get(self.port, "/")
        self.assertEqual(status, 200)
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertIn('<script src="/line.js"', page)
        self.assertNotIn("http://", page.replace('xmlns="http://www.w3.org/2000/svg"', ""))
        status, _, _ = get(self.port, "/api/line", {"Host": "rebound.example:%d" % self.port})
        self.assertEqual(status, 421)

    def test_beyond_the_loopback_only_with_token_and_tls(self):
        work = tempfile.mkdtemp(prefix="velk-line-tls-", dir=self.rig.work)
        token_file = os.path.join(work, "token")
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        token = "line-token-0123456789abcdef"
        with open(token_file, "w") as f:
            f.write(token + "\n")
        os.chmod(token_file, 0o600)
        port = line_rig.free_port()
        listen = ["--listen", "0.0.0.0:%d" % port]
        for extra, why in (([], "needs --token-file"),
                           (["--token-file", token_file], "needs TLS"),
                           (["--token-file", token_file, "--tls-cert", cert], "--tls-key")):
            proc, _ = self.rig.start_line(*(listen + extra), expect_start=False)
            _, err = proc.communicate(timeout=10)
            self.assertEqual(proc.returncode, 2)
            self.assertIn(why, err.decode())
        os.chmod(token_file, 0o644)
        proc, _ = self.rig.start_line(*(listen + ["--token-file", token_file, "--tls-cert", cert,
                                                  "--tls-key", key]), expect_start=False)
        _, err = proc.communicate(timeout=10)
        self.assertIn("mode 0600", err.decode())
        os.chmod(token_file, 0o600)

        self.rig.start_line(*(listen + ["--token-file", token_file, "--tls-cert", cert,
                                        "--tls-key", key]))
        context = ssl.create_default_context(cafile=cert)
        for headers in ({}, {"Authorization": "Bearer " + token[:-1] + "X"},
                        {"Authorization": "Basic " + token}):
            for path in ("/", "/api/line", "/metrics", "/api/events"):
                status, answer, body = get(port, path, headers, context)
                self.assertEqual(status, 401, (path, headers))
                self.assertIn("Bearer", answer["WWW-Authenticate"])
                self.assertNotIn("stations", body)
        status, _, body = get(port, "/api/line", {"Authorization": "Bearer " + token}, context)
        self.assertEqual(status, 200)
        self.assertEqual(len(json.loads(body)["stations"]), 1)


if __name__ == "__main__":
    PROGRAM_DIR = sys.argv.pop(1)
    unittest.main()
