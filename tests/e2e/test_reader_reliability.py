"""End-to-end checks of the reader's reliability mends (issue 15): a pipe as the
data file, a read error, memory that runs out, sorted names, a directory or a file
that cannot be opened, lone CR line ends and records that repeat an individual and
locus. Each case runs the built program through its dialogue, as a user does."""
import os
import resource
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

from dialogue import Dialogue, closing_lines, data_summary, genotype_listing
from harness import BINARY, run_program

TWO_POPS = (
    "% two small populations\n"
    "a1 north L1 152 148\n"
    "a1 north L2 10 12\n"
    "a2 north L1 152 150\n"
    "a2 north L2 12 12\n"
    "b1 south L1 148 148\n"
    "b1 south L2 0 0\n"
    "b2 south L1 000 150\n"
    "b2 south L2 14 00\n"
)
TWO_POPS_LOCI = [("L1", ["152", "148", "150"]), ("L2", ["10", "12", "14"])]
TWO_POPS_LISTING = genotype_listing(["L1", "L2"], [
    ("north", [("a1", [("152", "148"), ("10", "12")]), ("a2", [("152", "150"), ("12", "12")])]),
    ("south", [("b1", [("148", "148"), ("10", "10")]), ("b2", [("152", "150"), ("14", "10")])]),
])


def quick_dialogue(data_name="data.txt", found=None):
    """One iteration and no burn-in, so that the run goes quickly from the data to the results
    with no warning about useless settings. `found`: a name typed first that does not open,
    before data_name."""
    d = Dialogue()
    d.run_turn("2", value="1", numits=1)
    d.run_turn("4", value="0", burnin=0)
    d.run_turn("11")
    d.output_turn("11")
    if found is not None:
        d.data_file(found, found=found)
    d.data_file(data_name)
    return d


def sanitizer_build():
    try:
        return b"__asan_init" in Path(BINARY).read_bytes()
    except OSError:
        return False


def run_with(stdin, prepare=None, pass_fds=(), limit_bytes=None, timeout=600):
    """Runs the program in a new folder; prepare(folder) may make files, FIFOs or
    writers there, and may return a function to call once the program has ended."""
    with tempfile.TemporaryDirectory(prefix="zaravevezo-e2e-") as work:
        folder = Path(work)
        finish = prepare(folder) if prepare else None

        def limit():
            if limit_bytes is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))

        proc = subprocess.run([BINARY], input=stdin.encode(), cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, pass_fds=pass_fds, preexec_fn=limit)
        if callable(finish):
            finish()
        results = folder / "output.txt"
        return (proc.stdout.decode("utf-8", "surrogateescape"), proc.stderr.decode("utf-8", "surrogateescape"),
                proc.returncode, results.read_bytes() if results.exists() else None)


class ReaderCase(unittest.TestCase):
    maxDiff = None

    def assert_finished(self, stdout, stderr, status, results, d, summary=None, listing=TWO_POPS_LISTING,
                        warnings=""):
        summary = data_summary(TWO_POPS_LOCI, 4, 2) if summary is None else summary
        self.assertEqual(stderr, warnings)
        self.assertEqual(status, 0)
        self.assertEqual(stdout[:len(d.stdout + summary)], d.stdout + summary)
        self.assertTrue(stdout.endswith(closing_lines()), stdout[-300:])
        prefix = (d.results_preamble() + listing).encode()
        self.assertEqual(results[:len(prefix)], prefix)

    def assert_stopped(self, stdout, stderr, status, error, expected_stdout):
        self.assertEqual(status, 1)
        self.assertEqual(stderr, "Error: " + error + "\n")
        self.assertEqual(stdout, expected_stdout)


class Pipes(ReaderCase):
    """(1) A pipe as the data file reads like the same text in a file."""

    def test_named_fifo(self):
        def prepare(folder):
            fifo = folder / "data.fifo"
            os.mkfifo(fifo)

            def write():
                with open(fifo, "w") as f:
                    f.write(TWO_POPS)
            writer = threading.Thread(target=write)
            writer.start()
            return writer.join

        d = quick_dialogue("data.fifo")
        self.assert_finished(*run_with(d.stdin, prepare, timeout=60), d)

    def test_process_substitution_dev_fd(self):
        read_end, write_end = os.pipe()
        os.write(write_end, TWO_POPS.encode())
        os.close(write_end)
        try:
            d = quick_dialogue(f"/dev/fd/{read_end}")
            self.assert_finished(*run_with(d.stdin, pass_fds=(read_end,), timeout=60), d)
        finally:
            os.close(read_end)

    def test_pipe_larger_than_its_buffer(self):
        # 5000 individuals at 3 loci, about 300 kB: several times a pipe's buffer.
        lines = "".join(f"i{k % 5000} p{k % 2} L{k // 5000} {k % 5 + 1} {k % 7 + 1}\n" for k in range(15000))

        def prepare(folder):
            fifo = folder / "big.fifo"
            os.mkfifo(fifo)
            (folder / "big.txt").write_text(lines)

            def write():
                with open(fifo, "w") as f:
                    f.write(lines)
            writer = threading.Thread(target=write)
            writer.start()
            return writer.join

        d_fifo = quick_dialogue("big.fifo")
        d_file = quick_dialogue("big.txt")
        fifo = run_with(d_fifo.stdin, prepare, timeout=120)
        plain = run_with(d_file.stdin, lambda folder: (folder / "big.txt").write_text(lines), timeout=120)
        self.assertEqual(fifo[1:3], ("", 0))
        self.assertEqual(fifo[0].replace("big.fifo", "big.txt"), plain[0])
        self.assertEqual(fifo[3], plain[3])


class ReadErrors(ReaderCase):
    """(2) A read error stops the run; it is not taken for the end of the file."""

    def test_input_output_error(self):
        # Reading /proc/self/mem from offset 0 fails with EIO.
        d = quick_dialogue("/proc/self/mem")
        stdout, stderr, status, _ = run_with(d.stdin, timeout=60)
        self.assert_stopped(stdout, stderr, status, "can't read data file /proc/self/mem: Input/output error",
                            d.stdout)


@unittest.skipIf(sanitizer_build(), "AddressSanitizer reserves more address space than the limits below")
class Memory(ReaderCase):
    """(3) Memory that runs out ends with "Error: not enough memory ...", exit status 1."""

    LIMIT = 512 << 20

    def test_tables_too_large_for_memory_name_the_sizes(self):
        # 20,000 individuals at 20,000 loci: some 4 GB of genotype tables.
        data = "".join(f"i{k} p{k % 3} L{k} 1 1\n" for k in range(20000))
        d = quick_dialogue()
        stdout, stderr, status, _ = run_with(d.stdin, lambda f: (f / "data.txt").write_text(data),
                                             limit_bytes=self.LIMIT, timeout=120)
        self.assert_stopped(stdout, stderr, status,
                            "not enough memory for a data set of 20000 individuals, 20000 loci and 3 populations",
                            d.stdout)

    def test_file_too_large_for_memory_names_the_file(self):
        # /dev/zero never ends: its text grows until memory runs out.
        d = quick_dialogue("/dev/zero")
        stdout, stderr, status, _ = run_with(d.stdin, limit_bytes=self.LIMIT, timeout=120)
        self.assert_stopped(stdout, stderr, status, "not enough memory to read the data file /dev/zero", d.stdout)


class SortedNames(ReaderCase):
    """(5) 200,000 sorted individual names: minutes before the mend, a moment now
    (the timeout stands in for the benchmark's bar of 2 s; see bench/sorted_names.py)."""

    def test_two_hundred_thousand_sorted_names(self):
        data = "".join(f"ind{k:07d} p{k % 2} L1 {k % 3 + 1} 1\n" for k in range(200000))
        d = quick_dialogue()
        stdout, stderr, status, _ = run_with(d.stdin, lambda f: (f / "data.txt").write_text(data), timeout=60)
        self.assertEqual((stderr, status), ("", 0))
        self.assertIn("\n\nAnalyses of data for 200000 individuals and 1 loci.\nThere are 2 populations\n", stdout)


class Opening(ReaderCase):
    """(6) A directory stops the run; another reason than a missing file is told on
    standard error while the dialogue goes on as before."""

    def test_directory(self):
        d = quick_dialogue(".")
        stdout, stderr, status, _ = run_with(d.stdin, timeout=60)
        self.assert_stopped(stdout, stderr, status, ". is a directory", d.stdout)

    def test_parent_that_is_not_a_directory(self):
        d = quick_dialogue("data.txt", found="data.txt/inside.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run.stdout, run.stderr, run.status, run.results, d,
                             warnings="zaravevezo: can't open data.txt/inside.txt: Not a directory\n")

    def test_missing_file_gives_no_reason(self):
        d = quick_dialogue("data.txt", found="absent.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run.stdout, run.stderr, run.status, run.results, d)

    @unittest.skipIf(os.geteuid() == 0, "root opens any file")
    def test_permission_denied(self):
        def prepare(folder):
            (folder / "data.txt").write_text(TWO_POPS)
            (folder / "locked.txt").write_text(TWO_POPS)
            os.chmod(folder / "locked.txt", 0)
        d = quick_dialogue("data.txt", found="locked.txt")
        self.assert_finished(*run_with(d.stdin, prepare, timeout=60), d,
                             warnings="zaravevezo: can't open locked.txt: Permission denied\n")


class LineEnds(ReaderCase):
    """(7) Lone CR line ends (old Mac files) read like LF and CRLF."""

    def test_lone_cr_crlf_and_lf_read_alike(self):
        d = quick_dialogue()
        lf = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(lf.stdout, lf.stderr, lf.status, lf.results, d)
        for ending in ("\r", "\r\n"):
            with self.subTest(ending=repr(ending)):
                other = run_program(d.stdin, {"data.txt": TWO_POPS.replace("\n", ending).encode()})
                self.assertEqual((other.stdout, other.stderr, other.status, other.results),
                                 (lf.stdout, lf.stderr, lf.status, lf.results))

    def test_line_numbers_count_lone_cr(self):
        d = quick_dialogue()
        run = run_program(d.stdin, {"data.txt": b"x p1 L1 1 2\ry p2 L1 1 1\ra b c\r"})
        self.assert_stopped(run.stdout, run.stderr, run.status,
                            "line 3 of the data file has fewer than five fields", d.stdout)


class Repeats(ReaderCase):
    """(8) A record that repeats an individual and locus: the later one is used, with a warning."""

    def test_later_record_wins_with_one_warning_per_repeat(self):
        data = TWO_POPS + "a1 north L1 150 150\n" + "a1 north L1 148 152\n"  # lines 10 and 11
        d = quick_dialogue()
        run = run_program(d.stdin, {"data.txt": data})
        listing = TWO_POPS_LISTING.replace("a1\tnorth\t152, 148", "a1\tnorth\t148, 152")
        self.assert_finished(run.stdout, run.stderr, run.status, run.results, d, listing=listing,
                             warnings="Warning: line 10 repeats individual a1 at locus L1 of line 2; line 10 is used\n"
                                      "Warning: line 11 repeats individual a1 at locus L1 of line 10; line 11 is used\n")


if __name__ == "__main__":
    unittest.main()
