"""Golden runs: complete runs of the program frozen with their exact outputs.

Each case is a folder tests/golden/cases/NAME holding
  case.conf         lines "data = PATH" (repo-relative; repeatable) and
                    optionally "results = NAME" (default output.txt)
  stdin.txt         the scripted standard input
  stdout.txt        the exact standard output of the frozen run
  results.txt       the exact results file of the frozen run
  status.txt        the exit status
The data files are copied into a fresh folder and the program runs there.
"""
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(HERE, "cases")


def case_names():
    return sorted(n for n in os.listdir(CASES) if os.path.isdir(os.path.join(CASES, n)))


def read_conf(name):
    conf = {"data": [], "results": "output.txt"}
    with open(os.path.join(CASES, name, "case.conf")) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            key, value = (part.strip() for part in line.split("=", 1))
            if key == "data":
                conf["data"].append(value)
            else:
                conf[key] = value
    return conf


def run_case(binary, name):
    """Runs one case; returns (stdout bytes, results bytes or None, exit status)."""
    conf = read_conf(name)
    with open(os.path.join(CASES, name, "stdin.txt"), "rb") as f:
        stdin = f.read()
    with tempfile.TemporaryDirectory() as work:
        for path in conf["data"]:
            shutil.copy(os.path.join(ROOT, path), work)
        proc = subprocess.run([binary], input=stdin, cwd=work, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
        results_path = os.path.join(work, conf["results"])
        results = None
        if os.path.exists(results_path):
            with open(results_path, "rb") as f:
                results = f.read()
    return proc.stdout, results, proc.returncode


def expected(name):
    def read(file):
        with open(os.path.join(CASES, name, file), "rb") as f:
            return f.read()
    return read("stdout.txt"), read("results.txt"), int(read("status.txt"))
