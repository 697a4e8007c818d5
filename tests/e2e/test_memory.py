"""A data set too large for the memory the program may use stops the run before
the chain, with an error that names the data set's sizes, and leaves the user's
earlier results file as it was."""
import os
import resource
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BINARY

ADDRESS_SPACE_LIMIT = 300 * 1024 * 1024  # bytes; the sparse data set below needs about 520 MB

# 3000 individuals, each with one record at a locus of its own: the tables of
# 3000 x 3000 genotypes (all but 3000 of them missing) do not fit in the limit.
SPARSE_DATA = "".join(f"i{k} p{k % 2} L{k} 1 2\n" for k in range(3000))


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


class NotEnoughMemory(unittest.TestCase):
    def test_a_data_set_that_does_not_fit_stops_with_its_sizes(self):
        with tempfile.TemporaryDirectory() as work:
            folder = Path(work)
            (folder / "sparse.txt").write_text(SPARSE_DATA)
            (folder / "output.txt").write_text("earlier results\n")
            proc = subprocess.run([BINARY, "--iterations", "10", "--burnin", "0", "--sampling-interval", "5",
                                   "sparse.txt"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=limit_address_space, timeout=120)
            stderr = proc.stderr.decode()
            self.assertEqual(proc.returncode, 1, stderr)
            self.assertIn("Error: not enough memory for a data set of 3000 individuals, 3000 loci and 2 populations\n",
                          stderr)
            self.assertNotIn("This is iteration", proc.stdout.decode())
            self.assertEqual((folder / "output.txt").read_text(), "earlier results\n")
            self.assertEqual(sorted(p.name for p in folder.iterdir()), ["output.txt", "sparse.txt"])


if __name__ == "__main__":
    unittest.main()
