"""Several chains of zaravevezo at once, and a convergence report from their results files."""
