"""The HTML report in a real browser: headless Chromium loads it without a console message
or a failed load, and its screenshot shows the migration matrix and the plots."""
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy

import chains_fixtures as fx
from zaravevezo_chains.runfolder import make_report

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


def chromium(*arguments, timeout=90):
    with tempfile.TemporaryDirectory() as profile:
        return subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                               "--no-first-run", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
                               *arguments], capture_output=True, text=True, timeout=timeout)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if CHROMIUM is None:
            raise AssertionError("chromium is not installed (apt-get install chromium)")
        cls.tmp = tempfile.mkdtemp()
        rng = numpy.random.default_rng(5)
        folders = []
        for seed in (1, 2, 3):
            folders.append(os.path.join(cls.tmp, f"chain-{seed}"))
            fx.write_chain_folder(folders[-1], seed, rng=rng)
        make_report(cls.tmp, folders, 1.1)
        cls.page = "file://" + os.path.join(cls.tmp, "report.html")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_page_loads_without_console_messages_and_draws_matrix_and_plots(self):
        shot = os.path.join(self.tmp, "shot.png")
        done = chromium("--screenshot=" + shot, "--window-size=1280,4200", self.page)
        self.assertEqual(done.returncode, 0, done.stderr)
        console = [line for line in done.stderr.split("\n") if "CONSOLE" in line or "Failed to load" in line
                   or "ERR_" in line]
        self.assertEqual(console, [])

        from matplotlib.image import imread
        pixels = imread(shot)[:, :, :3]
        rows = pixels.reshape(-1, pixels.shape[1], 3)
        # the heat map's warm colours (YlOrRd: red high, blue low) and the chains' line colours
        warm = (pixels[:, :, 0] > 0.85) & (pixels[:, :, 1] > 0.3) & (pixels[:, :, 1] < 0.75) & (pixels[:, :, 2] < 0.3)
        self.assertGreater(int(warm.sum()), 2000, "no heat-map colours in the screenshot")
        coloured_rows = numpy.nonzero((rows.max(axis=2) - rows.min(axis=2) > 0.3).any(axis=1))[0]
        self.assertGreater(coloured_rows.max() - coloured_rows.min(), 2000, "the plots do not fill the page")

    def test_rendered_page_holds_the_matrix_and_every_image(self):
        done = chromium("--dump-dom", self.page)
        self.assertEqual(done.returncode, 0, done.stderr)
        dom = done.stdout
        self.assertIn("<th>north</th><th>south</th>", dom)
        self.assertIn("<h2>Likely migrant descendants</h2>", dom)
        self.assertEqual(dom.count('src="data:image/png;base64,'), 4)


if __name__ == "__main__":
    unittest.main()
