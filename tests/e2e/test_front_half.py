"""End-to-end checks of the front half of a run: the banner and both menus, the data-file
prompt, the reading of the data file, the data summary on the terminal, the first lines
of the results file, the closing lines and every error that stops a run early.

Standard output is compared exactly from its start to the end of the data summary and
at its end (the closing lines); the results file exactly up to the end of the genotype
listing. What the chain prints and writes in between is left to its own tests."""
import os
import unittest

from dialogue import (DATA_PROMPT, NUMBER_TOO_LARGE, OUTPUT_FLAGS, RESULTS_NOTICE, RUN_PROMPTS, SAMPFREQ_ZERO,
                      Dialogue, closing_lines, data_summary,
                      genotype_listing, summary_of_file)
from harness import EXAMPLE_FILE, SHARED_DATA, run_program

# Two populations, two loci; tabs and runs of spaces between fields, a sixth field that
# is ignored, all three missing codes as first allele, a missing second allele alone,
# and 0000 and -9 as ordinary allele names.
TWO_POPS = (
    "% two small populations\n"
    "a1\tnorth\tL1\t152\t148\n"
    "a1  north   L2 10 12 ignored\n"
    "\n"
    "a2 north L1 152 150\n"
    "a2 north L2 12 12\n"
    "b1 south L1 148 148\n"
    "b1 south L2 0 0\n"
    "b2 south L1 000 150\n"
    "b2 south L2 14 00\n"
    "b3 south L1 00 00\n"
    "b3 south L2 0000 -9\n"
)
TWO_POPS_LOCI = [("L1", ["152", "148", "150"]), ("L2", ["10", "12", "14", "0000", "-9"])]
# A missing allele is listed under the name of allele number 1 of its locus.
TWO_POPS_LISTING = genotype_listing(["L1", "L2"], [
    ("north", [("a1", [("152", "148"), ("10", "12")]),
               ("a2", [("152", "150"), ("12", "12")])]),
    ("south", [("b1", [("148", "148"), ("10", "10")]),
               ("b2", [("152", "150"), ("14", "10")]),
               ("b3", [("152", "152"), ("0000", "-9")])]),
])

ONE_POP = "x1 only L1 1 2\nx2 only L1 2 2\n"


def quick_dialogue(data_name="data.txt"):
    """Iterations set to 0 so that the run goes straight from the data to the results."""
    d = Dialogue()
    d.run_turn("2", value="0", numits=0)
    d.run_turn("11")
    d.output_turn("11")
    d.data_file(data_name)
    return d


class FrontHalfCase(unittest.TestCase):
    maxDiff = None

    def assert_finished(self, run, d, summary, listing, ofile="output.txt"):
        self.assertEqual(run.stderr, d.warnings())
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout[:len(d.stdout + summary)], d.stdout + summary)
        self.assertTrue(run.stdout.endswith(closing_lines(ofile)), run.stdout[-300:])
        self.assertIsNotNone(run.files.get(ofile), f"no results file {ofile}")
        prefix = (d.results_preamble() + listing).encode()
        self.assertEqual(run.files[ofile][:len(prefix)], prefix)

    def assert_stopped(self, run, error, stdout, warnings=""):
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr, warnings + "Error: " + error + "\n")
        self.assertEqual(run.stdout, stdout)


class DefaultsAndMenus(FrontHalfCase):
    def test_defaults_shown_then_one_population_refused_keeping_the_earlier_results(self):
        # With every default the chain would run three million iterations; a file with a
        # single population stops the run right after the data summary instead. The
        # refused run leaves the results file of an earlier run as it was.
        d = Dialogue()
        d.defaults_accepted()
        d.data_file("one.txt")
        run = run_program(d.stdin, {"one.txt": ONE_POP, "output.txt": b"earlier results\n"})
        self.assert_stopped(run, "at least two populations are needed; the data file has 1",
                            d.stdout + data_summary([("L1", ["1", "2"])], 2, 1))
        self.assertEqual(run.results, b"earlier results\n")
        self.assertEqual(sorted(run.files), ["one.txt", "output.txt"])

    def test_quick_run_reads_the_data_and_ends_with_the_closing_lines(self):
        d = quick_dialogue()
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)

    def test_every_run_parameter_changed(self):
        d = Dialogue()
        d.run_turn("1", value="5", seed=5)
        d.run_turn("2", value="0", numits=0)
        d.run_turn("3", value="7", sampfreq=7)
        d.run_turn("4", value="3", burnin=3)
        d.run_turn("5", value="35", deltap=35)
        d.run_turn("6", value="-20", deltam=-20)
        d.run_turn("7", value="5", deltaF=5)
        d.run_turn("8", value="res.txt", ofile="res.txt")
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("data.txt")
        self.assertIn("1) Seed is 5\n", d.stdout)
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING, ofile="res.txt")
        self.assertNotIn("output.txt", run.files)
        self.assertIn("number of iterations is 0, of which 3 are burnin, and the sampling frequency is 7\n"
                      "deltap (allele freq) is 35\ndeltam (mig rate) is -20\ndeltaF (inbreeding) is 5\n"
                      "initial value of idum is 5\n\n", run.files["res.txt"].decode())

    def test_chain_length_warning_until_iterations_exceed_both(self):
        d = Dialogue()
        d.run_turn("2", value="2000", numits=2000)  # sampling frequency 2000 equals it: burn-in still above
        d.run_turn("4", value="2000", burnin=2000)  # both equal: no warning
        d.run_turn("3", value="2001", sampfreq=2001)
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("one.txt")
        stdout = d.stdout
        self.assertEqual(stdout.count("The number of iterations should be greater"), 2)
        run = run_program(d.stdin, {"one.txt": ONE_POP})
        self.assertEqual(run.stdout[:len(stdout)], stdout)

    def test_every_output_flag_changed(self):
        values = ["2", "1", "0", "-1", "0", "0", "1", "0", "0", "1"]
        d = Dialogue()
        d.run_turn("2", value="0", numits=0)
        d.run_turn("11")
        for number, (flag, value) in enumerate(zip(OUTPUT_FLAGS, values), 1):
            d.output_turn(str(number), value=value, **{flag: int(value)})
        d.output_turn("11")
        d.data_file("data.txt")
        self.assertIn("10) The number of times each frequency falls within 0.05 intervals is currently set at 1\n",
                      d.stdout)
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        # settings 2 leaves the block out: the notice is followed by the genotype listing.
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)
        self.assertTrue(run.results.startswith((RESULTS_NOTICE + "Loci are:\n").encode()))

    def test_genotype_listing_left_out_unless_pdata_is_one(self):
        d = Dialogue()
        d.run_turn("2", value="0", numits=0)
        d.run_turn("11")
        d.output_turn("2", value="-1", pdata=-1)
        d.output_turn("11")
        d.data_file("data.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), "")
        self.assertNotIn(b"Loci are:", run.results)

    def test_invalid_choices_are_refused_and_an_empty_reply_repeats_the_last_choice(self):
        d = Dialogue()
        d.run_turn("", choice=0)  # the last choice is 0 at start-up
        for reply in ["0", "9", "10", "-3", "12"]:
            d.run_turn(reply)
        d.run_turn("2", value="0", numits=0)
        d.run_turn("", choice=2, value="abc")  # repeats 2; no number keeps 0
        d.run_turn("11")
        d.output_turn("", choice=0)
        for reply in ["0", "-1", "12"]:
            d.output_turn(reply)
        d.output_turn("9", value="0", nchanges=0)
        d.output_turn("", choice=9, value="1", nchanges=1)
        d.output_turn("11")
        d.data_file("data.txt")
        self.assertEqual(d.stdout.count("Not a valid choice.  Please try again.\n"), 10)
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)

    def test_replies_are_converted_like_scanf(self):
        d = Dialogue()
        d.run_turn("1", value="abc", seed=-10)  # no number: idum kept, then negated all the same
        d.run_turn("1", value="-7", seed=-7)
        d.run_turn("1", value=" 5", seed=5)
        d.run_turn("2", value="2500abc", numits=2500)
        d.run_turn("4", value="xyz")
        d.run_turn("2x", choice=2, value="  +0  9", numits=0)
        d.run_turn("8", value="my results.txt", ofile="my")
        d.run_turn("8", value="")
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("data.txt")
        self.assertIn("1) Seed is -10\n", d.stdout)
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING, ofile="my")

    def test_replies_of_99_characters_or_more_are_split(self):
        d = Dialogue()
        # 98 characters and the newline fit in one reply.
        d.run_turn("7" + " " * 97, choice=7, value="9", deltaF=9)
        # 99 characters: the newline left over is the (empty) reply at the burn-in prompt.
        d.run_turn("4" + " " * 98, choice=4, value=None)
        # The rest "5" after 99 characters is the next menu choice.
        d.run_turn("2", value="0" + " " * 98 + "5", numits=0)
        d.run_turn(None, choice=5, value="35", deltap=35)
        # A rest without a number repeats the previous choice.
        d.run_turn("3", value="6" + " " * 98 + "zz", sampfreq=6)
        d.run_turn(None, choice=3, value="8", sampfreq=8)
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("data.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)
        self.assertIn(b"deltaF (inbreeding) is 9\n", run.results)
        self.assertIn(b"deltap (allele freq) is 35\n", run.results)
        self.assertIn(b"of which 999999 are burnin, and the sampling frequency is 8\n", run.results)

    def test_sampling_frequency_of_zero_is_refused_negative_is_kept(self):
        d = Dialogue()
        d.run_turn("3", value="0", after=SAMPFREQ_ZERO)
        d.run_turn("3", value="-5", sampfreq=-5)
        d.run_turn("2", value="0", numits=0)
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("data.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assertEqual(run.stdout[:len(d.stdout)], d.stdout)
        self.assertIn(b"and the sampling frequency is -5\n", run.results)


    def test_number_too_large_for_an_integer_keeps_the_value_and_says_so(self):
        # "%d" alone would store a wrapped value (99999999999999999999 became -1).
        d = Dialogue()
        d.run_turn("2", value="99999999999999999999", after=NUMBER_TOO_LARGE)
        d.run_turn("4", value="-2147483649", after=NUMBER_TOO_LARGE)
        d.show(d.run_menu_text())  # at the option prompt: the last choice (4) is kept and taken again
        d.type("4294967300\n")
        d.show(NUMBER_TOO_LARGE + RUN_PROMPTS[4])
        d.type("2147483647\n")
        d.params["burnin"] = 2147483647
        d.run_turn("2", value="0", numits=0)
        d.run_turn("11")
        d.output_turn("3", value="4294967297")
        d.show(NUMBER_TOO_LARGE)
        d.output_turn("11")
        d.data_file("data.txt")
        self.assertIn("4) Length of the burn-in is 2147483647\n", d.stdout)
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)


class DataFile(FrontHalfCase):
    def test_missing_file_is_reported_and_asked_for_again(self):
        long_name = "n" * 300 + ".txt"
        d = Dialogue()
        d.run_turn("2", value="0", numits=0)
        d.run_turn("11")
        d.output_turn("11")
        d.type("\n  \n")  # empty lines are no answer
        # Each attempt reads one word; the rest of the line waits for the next attempt.
        d.data_file(long_name + " nope.txt data.txt", found=long_name)
        d.data_file(None, found="nope.txt")
        d.data_file(None)
        self.assertEqual(d.stdout.count(DATA_PROMPT), 3)
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_finished(run, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)

    def test_crlf_file_reads_like_the_same_file_with_lf(self):
        d = quick_dialogue()
        lf = run_program(d.stdin, {"data.txt": TWO_POPS})
        crlf = run_program(d.stdin, {"data.txt": TWO_POPS.replace("\n", "\r\n").encode()})
        self.assert_finished(crlf, d, data_summary(TWO_POPS_LOCI, 5, 2), TWO_POPS_LISTING)
        self.assertEqual(crlf.stdout, lf.stdout)
        self.assertEqual(crlf.results, lf.results)

    def test_long_lines_blank_lines_and_individuals_without_a_record(self):
        name = "i" * 300
        data = ("% comment\n"
                "   \t \n"
                f"{name} p1 L1 1 2\n"
                f"{name} p1 L2 3 3\n"
                "j p2 L1 2 2\n"  # j has no record at L2: left out of its line
                "k p2 L2 4 3\n"
                "k p1 L1 1 1\n")  # k's last record puts it in p1
        d = quick_dialogue()
        run = run_program(d.stdin, {"data.txt": data})
        listing = genotype_listing(["L1", "L2"], [
            ("p1", [(name, [("1", "2"), ("3", "3")]), ("k", [("1", "1"), ("4", "3")])]),
            ("p2", [("j", [("2", "2")])]),
        ])
        self.assert_finished(run, d, data_summary([("L1", ["1", "2"]), ("L2", ["3", "4"])], 3, 2), listing)

    def test_line_with_fewer_than_five_fields_stops_the_run(self):
        for line in ["a", "a b", "a b c", "a b c d"]:
            with self.subTest(line=line):
                data = f"% header\n\nx p1 L1 1 2\n{line}\ny p2 L1 1 1\n"
                d = quick_dialogue()
                run = run_program(d.stdin, {"data.txt": data})
                self.assert_stopped(run, "line 4 of the data file has fewer than five fields", d.stdout,
                                    d.warnings())
                self.assertIsNone(run.results)  # a refused run makes no results file

    def test_locus_with_only_missing_codes_is_refused_after_the_summary(self):
        data = "a p1 L1 1 2\na p1 L2 0 0\nb p2 L1 2 2\nb p2 L2 000 00\n"
        d = quick_dialogue()
        run = run_program(d.stdin, {"data.txt": data})
        self.assert_stopped(run, "locus L2 has no allele that is not a missing code",
                            d.stdout + data_summary([("L1", ["1", "2"]), ("L2", [])], 2, 2), d.warnings())
        self.assertIsNone(run.results)  # a refused run makes no results file

    def test_data_beyond_the_old_capacities_is_read_and_run(self):
        def records(n, ind, pop, locus, allele):
            return "".join(f"{ind(k)} {pop(k)} {locus(k)} {allele(k)} {allele(k)}\n" for k in range(n))

        cases = [
            ("6000 individuals",
             records(6000, lambda k: f"i{k}", lambda k: f"p{k % 2}", lambda k: "L1", lambda k: f"{k % 3 + 1}")),
            ("25 populations",
             records(50, lambda k: f"i{k}", lambda k: f"p{k % 25}", lambda k: "L1", lambda k: f"{k % 2 + 1}")),
            ("45 loci",
             records(90, lambda k: f"i{k % 2}", lambda k: f"p{k % 2}", lambda k: f"L{k // 2}", lambda k: "1")),
            ("61 alleles at one locus",
             records(61, lambda k: f"i{k}", lambda k: f"p{k % 2}", lambda k: "big", lambda k: f"a{k}")),
        ]
        for name, data in cases:
            with self.subTest(shape=name):
                d = quick_dialogue()
                run = run_program(d.stdin, {"data.txt": data})
                loci, ninds, npops = summary_of_file(data)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.stderr, d.warnings())
                self.assertIn(data_summary(loci, ninds, npops), run.stdout)
                self.assertIsNotNone(run.results)

    def test_data_at_every_capacity_but_individuals_runs(self):
        lines = [f"i{k} p{k % 19} L{l} a{(k + l) % 40} a{(k + 2 * l) % 40}\n" for k in range(80) for l in range(39)]
        data = "".join(lines)
        d = quick_dialogue()
        run = run_program(d.stdin, {"data.txt": data})
        loci, ninds, npops = summary_of_file(data)
        self.assertEqual((len(loci), ninds, npops, max(len(a) for _, a in loci)), (39, 80, 19, 40))
        self.assertEqual(run.stderr, d.warnings())
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout[:len(d.stdout)], d.stdout)
        self.assertIn(data_summary(loci, ninds, npops), run.stdout)


class ResultsFile(FrontHalfCase):
    def test_results_file_that_cannot_be_created_stops_before_reading(self):
        d = Dialogue()
        d.run_turn("8", value="no/such/folder.txt", ofile="no/such/folder.txt")
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("data.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assert_stopped(run, "can't create results file named no/such/folder.txt", d.stdout)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_results_file_that_cannot_be_written_gives_no_closing_lines(self):
        d = Dialogue()
        d.run_turn("2", value="0", numits=0)
        d.run_turn("8", value="/dev/full", ofile="/dev/full")
        d.run_turn("11")
        d.output_turn("11")
        d.data_file("data.txt")
        run = run_program(d.stdin, {"data.txt": TWO_POPS})
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr, d.warnings() + "Error: can't write results file named /dev/full\n")
        expected = d.stdout + data_summary(TWO_POPS_LOCI, 5, 2)
        self.assertEqual(run.stdout[:len(expected)], expected)
        self.assertNotIn("All done now!!", run.stdout)


class EndOfInput(FrontHalfCase):
    def test_end_of_input_stops_the_run(self):
        cases = {}
        d = Dialogue()
        cases["run menu"] = (d.stdin, d.stdout + d.run_menu_text())
        d = Dialogue()
        d.run_turn("2", value=None)
        cases["value prompt"] = (d.stdin, d.stdout)
        d = Dialogue()
        d.run_turn("11")
        cases["output menu"] = (d.stdin, d.stdout + d.output_menu_text())
        d = Dialogue()
        d.run_turn("11")
        d.output_turn("3", value=None)
        cases["flag prompt"] = (d.stdin, d.stdout)
        d = Dialogue()
        d.defaults_accepted()
        d.data_file("\n \n", found=None)
        cases["data-file prompt"] = (d.stdin, d.stdout)
        for where, (stdin, stdout) in cases.items():
            with self.subTest(where=where):
                run = run_program(stdin, {"data.txt": TWO_POPS})
                self.assert_stopped(run, "unexpected end of input", stdout)
                self.assertIsNone(run.results)


class RealData(FrontHalfCase):
    def test_example_file(self):
        d = quick_dialogue("example.txt")
        run = run_program(d.stdin, {"example.txt": EXAMPLE_FILE})
        self.assertEqual(run.stdout[:len(d.stdout)], d.stdout)
        self.assertIn(data_summary(*summary_of_file(EXAMPLE_FILE.read_text())), run.stdout)
        self.assertTrue(run.stdout.endswith(closing_lines()))
        self.assertEqual(run.status, 0)

    def test_nancycats(self):
        path = SHARED_DATA / "nancycats.txt"
        d = quick_dialogue("nancycats.txt")
        run = run_program(d.stdin, {"nancycats.txt": path})
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn("\n\nAnalyses of data for 237 individuals and 9 loci.\nThere are 17 populations\n", run.stdout)
        self.assertEqual(run.stdout[:len(d.stdout)], d.stdout)
        self.assertIn(data_summary(*summary_of_file(path.read_text())), run.stdout)
        self.assertTrue(run.stdout.endswith(closing_lines()))


if __name__ == "__main__":
    unittest.main()
