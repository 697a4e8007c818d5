"""zaravevezo-convert: Genepop and STRUCTURE files into the program's data file."""
import os
import re
import tempfile
import unittest

from tooltest import SHARED_DATA, data_records, genotypes_by_population, needs_program, run_program, run_tool

MISSING = ("0", "0")


class ScratchDir(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, text, newline="\n"):
        path = os.path.join(self.dir, name)
        with open(path, "w", newline=newline) as handle:
            handle.write(text)
        return path

    def convert(self, fmt, source, *options):
        out = os.path.join(self.dir, "out.txt")
        done = run_tool("zaravevezo-convert", fmt, source, out, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        return data_records(out), done.stderr


class NancyCats(ScratchDir):
    """The real Genepop and STRUCTURE files of the Nancy cats."""

    def setUp(self):
        super().setUp()
        self.gen = os.path.join(self.dir, "cats-gen.txt")
        self.str = os.path.join(self.dir, "cats-str.txt")
        gen = run_tool("zaravevezo-convert", "genepop", os.path.join(SHARED_DATA, "nancycats.gen"), self.gen)
        self.assertEqual(gen.returncode, 0, gen.stderr)
        self.gen_messages = gen.stderr
        structure = run_tool("zaravevezo-convert", "structure", "--popflag", "1",
                             os.path.join(SHARED_DATA, "nancycats.str"), self.str)
        self.assertEqual(structure.returncode, 0, structure.stderr)
        self.str_messages = structure.stderr

    @needs_program
    def test_program_reads_both_as_237_cats_of_17_colonies_at_9_loci(self):
        for path in (self.gen, self.str):
            with self.subTest(path=os.path.basename(path)):
                screen = run_program(self.dir, os.path.basename(path), iterations=0)
                self.assertIn("Analyses of data for 237 individuals and 9 loci.\n", screen)
                self.assertIn("There are 17 populations\n", screen)

    def test_missing_genotypes_are_those_of_the_reference_data_file(self):
        reference = genotypes_by_population(os.path.join(SHARED_DATA, "nancycats.txt"))
        expected = [(k, l) for k, ind in enumerate(reference) for l, g in enumerate(ind) if g == MISSING]
        self.assertEqual(len(expected), 50)
        for path in (self.gen, self.str):
            with self.subTest(path=os.path.basename(path)):
                converted = genotypes_by_population(path)
                found = [(k, l) for k, ind in enumerate(converted) for l, g in enumerate(ind) if g == MISSING]
                self.assertEqual(found, expected)

    def test_both_files_describe_the_same_genotypes_under_a_renaming_of_alleles(self):
        # Genepop codes alleles 01, 02, ... and STRUCTURE by size; the cats are
        # compared in file order within each colony (the STRUCTURE file lists
        # some cats of colony 12 after colony 16).
        gen, structure = genotypes_by_population(self.gen), genotypes_by_population(self.str)
        self.assertEqual(len(gen), 237)
        self.assertEqual(len(structure), 237)
        for locus in range(9):
            forward, backward = {}, {}
            for k, (a, b) in enumerate(zip(gen, structure)):
                self.assertEqual(a[locus] == MISSING, b[locus] == MISSING, (k, locus))
                for x, y in zip(a[locus], b[locus]):
                    self.assertEqual(forward.setdefault(x, y), y, (k, locus, x))
                    self.assertEqual(backward.setdefault(y, x), x, (k, locus, y))

    def test_names_colonies_and_loci(self):
        gen, structure = data_records(self.gen), data_records(self.str)
        self.assertEqual([r[2] for r in gen[:9]],
                         "fca8 fca23 fca43 fca45 fca77 fca78 fca90 fca96 fca37".split())
        self.assertEqual([r[2] for r in structure[:9]], ["L%d" % k for k in range(1, 10)])
        self.assertEqual(list(dict.fromkeys(r[1] for r in gen)), [str(k) for k in range(1, 18)])
        self.assertEqual(structure[0][:2], ["N215", "1"])
        self.assertEqual(len({r[0] for r in gen}), 237)
        # Genepop names every cat after its colony; the repeats are renamed and listed.
        self.assertIn("10 individuals named '1' (lines 12-21) renamed 1_1, ..., 1_10", self.gen_messages)
        self.assertEqual(gen[0][:2], ["1_1", "1"])
        self.assertIn("two rows per individual", self.str_messages)

    def test_header_says_where_the_data_came_from(self):
        with open(self.gen) as handle:
            header = [line for line in handle if line.startswith("%")]
        self.assertTrue(any("Genepop file" in line and "nancycats.gen" in line for line in header), header)
        self.assertTrue(any("Genotypes of cats from 17 colonies" in line for line in header), header)


GENEPOP = """Three loci in two populations
locA
locB, locC
Pop
north1 , 0102 0303 0000
north2 , 0202 0 0104
POP
south1 , 0101 0103 0203
south2, 0201 00 0304
"""


class RoundTrip(ScratchDir):
    """Names the converter once refused reach the program as they are."""

    LONG = "cat_" + "x" * 296          # a 300-character name: records far over 254 characters

    def genepop(self):
        return self.write("long.gen", "long names\nL*1\nloc*B\nPop\n%s, 0101 0203\nb, 0102 0303\n"
                                      "Pop\nc, 0202 0101\nd, 0101 0102\n" % self.LONG)

    def test_long_records_and_loci_with_a_star_are_written(self):
        records, _ = self.convert("genepop", self.genepop())
        self.assertEqual(records[0], [self.LONG, self.LONG, "L*1", "01", "01"])
        self.assertEqual(records[1][2], "loc*B")
        self.assertGreater(len(" ".join(records[0])), 254)

    def test_a_data_file_already_there_is_replaced_with_a_warning(self):
        out = os.path.join(self.dir, "there.txt")
        for expected in ("", "warning: %s exists and is replaced\n" % out):
            done = run_tool("zaravevezo-convert", "genepop", self.genepop(), out)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual("warning: " in done.stderr and "exists" in done.stderr, bool(expected))
            if expected:
                self.assertIn(expected, done.stderr)

    def test_the_data_file_keeps_the_users_umask(self):
        for mask in (0o022, 0o077):
            with self.subTest(umask=oct(mask)):
                previous = os.umask(mask)
                try:
                    out = os.path.join(self.dir, "mode.txt")
                    done = run_tool("zaravevezo-convert", "genepop", self.genepop(), out)
                finally:
                    os.umask(previous)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(os.stat(out).st_mode & 0o777, 0o666 & ~mask)

    @needs_program
    def test_the_program_reads_them(self):
        self.convert("genepop", self.genepop())
        screen = run_program(self.dir, "out.txt", iterations=0)
        self.assertIn("Analyses of data for 4 individuals and 2 loci.\n", screen)
        with open(os.path.join(self.dir, "output.txt"), encoding="utf-8") as handle:
            results = handle.read()
        self.assertIn("\nLoci are:\nL*1\tloc*B\t\n", results)
        self.assertIn("\n%s\t%s\t01, 01      02, 03      \n" % (self.LONG, self.LONG), results)


class GenepopFormat(ScratchDir):
    EXPECTED = [
        ["north1", "north1", "locA", "01", "02"], ["north1", "north1", "locB", "03", "03"],
        ["north1", "north1", "locC", "0", "0"],
        ["north2", "north1", "locA", "02", "02"], ["north2", "north1", "locB", "0", "0"],
        ["north2", "north1", "locC", "01", "04"],
        ["south1", "south1", "locA", "01", "01"], ["south1", "south1", "locB", "01", "03"],
        ["south1", "south1", "locC", "02", "03"],
        ["south2", "south1", "locA", "02", "01"], ["south2", "south1", "locB", "0", "0"],
        ["south2", "south1", "locC", "03", "04"],
    ]

    def test_layouts_that_say_the_same_thing_convert_alike(self):
        variants = {
            "loci one a line, LF": GENEPOP.replace("locB, locC", "locB\nlocC"),
            "loci on one line, CRLF": GENEPOP.replace("locA\nlocB", "locA, locB"),
            "lower-case pop, blank lines": GENEPOP.replace("POP", "\npop\n"),
        }
        for label, text in variants.items():
            with self.subTest(label):
                newline = "\r\n" if "CRLF" in label else "\n"
                records, _ = self.convert("genepop", self.write("in.gen", text, newline))
                self.assertEqual(records, self.EXPECTED)

    def test_three_digit_alleles_and_zero_codes(self):
        text = "title\nL1\nL2\nL3\nL4\nPop\na, 101102 000 000000 00\nb, 099101 103103 0 098100\n"
        records, _ = self.convert("genepop", self.write("in.gen", text))
        self.assertEqual([r[3:] for r in records],
                         [["101", "102"], list(MISSING), list(MISSING), list(MISSING),
                          ["099", "101"], ["103", "103"], list(MISSING), ["098", "100"]])

    def test_population_names(self):
        names = self.write("names.txt", "Nord\n\nSud\n")
        cases = [((), ["north1", "south1"]),
                 (("--numbered-pops",), ["pop1", "pop2"]),
                 (("--pop-names", names), ["Nord", "Sud"])]
        for options, expected in cases:
            with self.subTest(options=options):
                records, _ = self.convert("genepop", self.write("in.gen", GENEPOP), *options)
                self.assertEqual(list(dict.fromkeys(r[1] for r in records)), expected)

    def test_repeated_names_are_made_unique_and_listed(self):
        text = "t\nL1\nPop\ncat, 0101\ncat, 0202\ncat_1, 0303\nPop\ncat, 0404\n"
        records, messages = self.convert("genepop", self.write("in.gen", text))
        self.assertEqual([r[0] for r in records], ["cat_2", "cat_3", "cat_1", "cat_4"])
        self.assertEqual([r[1] for r in records], ["cat_1", "cat_1", "cat_1", "cat_2"])
        self.assertIn("3 individuals named 'cat' (lines 4-5, 8) renamed cat_2, cat_3, cat_4", messages)
        self.assertIn("2 populations named 'cat' (lines 3, 7) renamed cat_1, cat_2", messages)

    def test_genotype_with_one_allele_missing_is_written_missing_with_a_warning(self):
        text = "t\nL1\nL2\nPop\na, 0100 0101\nb, 0101 0002\n"
        records, messages = self.convert("genepop", self.write("in.gen", text))
        self.assertEqual([r[3:] for r in records], [list(MISSING), ["01", "01"], ["01", "01"], list(MISSING)])
        self.assertIn("one allele missing", messages)
        self.assertIn("lines 5-6", messages)

    def test_warns_of_files_that_the_program_would_refuse(self):
        cases = [("t\nL1\nL2\nPop\na, 0101 0000\nPop\nb, 0102 0\n", "every genotype is missing at locus L2"),
                 ("t\nL1\nPop\na, 0101\nb, 0102\n", "only one population")]
        for text, words in cases:
            with self.subTest(words):
                _, messages = self.convert("genepop", self.write("in.gen", text))
                self.assertIn(words, messages)


class StructureFormat(ScratchDir):
    def test_one_row_per_individual_with_locus_names_and_leading_columns(self):
        text = ("locA locB\n"
                "i1 7 1 x 150 152 -9 -9\n"
                "i2 7 0 y 152 152 98 100\n"
                "i3 3 1 z 150 -9 98 98\n")
        records, messages = self.convert("structure", self.write("in.str", text), "--markernames", "1",
                                         "--popflag", "1", "--extracols", "1")
        self.assertEqual(records, [["i1", "7", "locA", "150", "152"], ["i1", "7", "locB", "0", "0"],
                                   ["i2", "7", "locA", "152", "152"], ["i2", "7", "locB", "98", "100"],
                                   ["i3", "3", "locA", "0", "0"], ["i3", "3", "locB", "98", "98"]])
        self.assertIn("one row per individual", messages)
        self.assertIn("one allele missing", messages)

    def test_two_rows_per_individual_told_apart_or_given(self):
        labelled = "a 1 150 98 7\na 1 152 -9 7\nb 2 150 98 8\nb 2 150 -9 9\n"
        unlabelled = "1 150 98 7\n1 152 100 7\n2 150 98 8\n2 150 100 9\n"
        two_loci = "1 150 98\n1 152 100\n2 150 98\n2 150 100\n"
        from_labels = [["a", "1", "L1", "150", "152"], ["a", "1", "L2", "0", "0"], ["a", "1", "L3", "7", "7"],
                       ["b", "2", "L1", "150", "150"], ["b", "2", "L2", "0", "0"], ["b", "2", "L3", "8", "9"]]
        numbered = [["ind1", "1", "L1", "150", "152"], ["ind1", "1", "L2", "98", "100"],
                    ["ind1", "1", "L3", "7", "7"], ["ind2", "2", "L1", "150", "150"],
                    ["ind2", "2", "L2", "98", "100"], ["ind2", "2", "L3", "8", "9"]]
        cases = [("labels pair up", labelled, (), from_labels, "each pair of rows shares its label"),
                 ("given", labelled, ("--rows", "2"), from_labels, None),
                 ("odd allele columns", unlabelled, ("--label", "0"), numbered, "an odd number of allele columns"),
                 ("number of loci given", two_loci, ("--label", "0", "--numloci", "2"),
                  [r for r in numbered if r[2] != "L3"], "one allele column per locus")]
        for label, text, options, expected, reason in cases:
            with self.subTest(label):
                records, messages = self.convert("structure", self.write("in.str", text), *options)
                self.assertEqual(records, expected)
                if reason:
                    self.assertIn("two rows per individual (%s)" % reason, messages)

    def test_missing_code_and_population_names(self):
        text = "a 4 -1 -1 150 152\nb 9 98 100 150 150\n"
        names = self.write("names.txt", "East, West\n")
        records, _ = self.convert("structure", self.write("in.str", text), "--missing", "-1", "--rows", "1",
                                  "--pop-names", names)
        self.assertEqual(records, [["a", "East", "L1", "0", "0"], ["a", "East", "L2", "150", "152"],
                                   ["b", "West", "L1", "98", "100"], ["b", "West", "L2", "150", "150"]])
        unlabelled = "\n".join(line.split(" ", 1)[1] for line in text.splitlines())
        records, _ = self.convert("structure", self.write("in.str", unlabelled), "--missing", "-1",
                                  "--rows", "1", "--numbered-pops", "--label", "0")
        self.assertEqual([r[:2] for r in records[::2]], [["ind1", "pop1"], ["ind2", "pop2"]])


class BadInput(ScratchDir):
    """Every kind of bad input stops with the file, the line and what is wrong, and writes nothing."""

    CASES = [
        # (format, input text, options, line, words of the message)
        ("genepop", "t\nL1\nL2\nPop\na, 0101 01020\n", (), 5, "has 5 digits"),
        ("genepop", "t\nL1\nL2\nPop\na, 0101 0102\nb, 0101 101102\n", (), 6, "from line 5 on have 4"),
        ("genepop", "t\nL1\nL2\nPop\na, 0101 01x2\n", (), 5, "not made of digits"),
        ("genepop", "t\nL1\nL2\nL3\nPop\na, 0101 0102\n", (), 6, "2 genotypes for 3 loci"),
        ("genepop", "t\nL1\nPop\nbig cat, 0101\n", (), 4, "contains a blank"),
        ("genepop", "t\nL1\nPop\n%cat, 0101\n", (), 4, 'starts with "%"'),
        ("genepop", "t\nL 1\nPop\ncat, 0101\n", (), 2, "locus name 'L 1' contains a blank"),
        ("genepop", "t\nL1\ncat, 0101\n", (), 3, 'before the first "Pop" line'),
        ("genepop", "t\nL1\nPop\ncat 0101\n", (), 4, "needs a comma"),
        ("genepop", "t\nL1\nPop\nPop\ncat, 0101\n", (), 3, 'a "Pop" line with no individuals'),
        ("structure", "a 1 150 152\nb 1 150\n", (), 2, "3 columns, but the first data row (line 1) has 4"),
        ("structure", "a 1 150 152\nb 1 150 152\n", ("--rows", "2"), 2, "second row of individual a has label 'b'"),
        ("structure", "a 1 150 152\na 2 150 152\n", ("--rows", "2"), 2, "has population '2'"),
        ("structure", "a 1 150 0\nb 1 150 152\n", (), 1, "would be read as a missing genotype"),
        ("structure", "N1 150 152 98 100\n", ("--label", "0", "--rows", "1"), 1,
         "population 'N1' is not a whole number"),
        ("structure", "a 1 150 152\nb 1 150 15x\n", (), 2, "allele '15x' is not a whole number"),
        ("structure", "a 1 150 152 98\n", ("--numloci", "2"), 1, "fit neither one row (4) nor two rows (2)"),
        ("structure", "L1 L2 L3\na 1 150 152 98 98\n", ("--markernames", "1"), 2,
         "4 allele columns fit neither one row (6) nor two rows (3) per individual of 3 loci"),
        ("structure", "a 1 150 152 98\n", ("--rows", "1"), 1, "one row per individual needs two per locus"),
    ]

    def test_bad_input_is_located_and_leaves_no_output(self):
        for fmt, text, options, line, words in self.CASES:
            with self.subTest(text=text, options=options):
                source = self.write("bad.in", text)
                out = os.path.join(self.dir, "bad.txt")
                done = run_tool("zaravevezo-convert", fmt, source, out, *options)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, r"(?m)^Error: %s line %d: .*%s"
                                 % (re.escape(source), line, re.escape(words)))
                self.assertFalse(os.path.exists(out))
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith(".")], [])

    def test_bad_options_and_name_files(self):
        source = self.write("in.gen", GENEPOP)
        names = self.write("names.txt", "only-one\n")
        out = os.path.join(self.dir, "out.txt")
        cases = [(("genepop", source, out, "--pop-names", names),
                  "Error: %s line 1: 1 population names for the 2 populations" % names),
                 (("structure", self.write("in.str", "a 1 150 152\n"), out, "--popdata", "0"),
                  "without a population column"),
                 (("structure", self.write("in.str", "1 150 152\n"), out, "--label", "0"),
                  "give --rows 1 or --rows 2"),
                 (("genepop", source, source), "is the input file"),
                 (("genepop", os.path.join(self.dir, "absent.gen"), out), "No such file")]
        for args, words in cases:
            with self.subTest(args=args[3:]):
                done = run_tool("zaravevezo-convert", *args)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith("Error: "), done.stderr)
                self.assertIn(words, done.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
