"""Runs the built program as a user does: in a fresh temporary folder, with the
given data files in it and a scripted standard input.

    from harness import run_program, replies
    run = run_program(replies("2", "0", "11", "11", "data.txt"), {"data.txt": DATA})
    run.stdout, run.stderr, run.status, run.results   # results: bytes of output.txt, None if absent
    run = run_program("", {"data.txt": DATA}, args=["--iterations", "0", "data.txt"])   # by command line

The program is $ZARAVEVEZO_BIN (CTest sets it; build/zaravevezo otherwise).
"""
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Optional, Sequence, Union

ROOT = Path(os.environ.get("ZARAVEVEZO_ROOT", Path(__file__).resolve().parents[2]))
BINARY = os.environ.get("ZARAVEVEZO_BIN", str(ROOT / "build" / "zaravevezo"))
EXAMPLE_FILE = ROOT / "examples" / "example.txt"
SHARED_DATA = ROOT.parent / "shared" / "data"

FileContent = Union[str, bytes, Path]


@dataclass
class Run:
    stdout: str
    stderr: str
    status: int
    results: Optional[bytes]  # the results file's bytes; None when the program made none
    files: Dict[str, bytes] = field(default_factory=dict)  # every file left in the folder


def replies(*lines: str) -> str:
    """Standard input made of the given replies, each ended by a newline."""
    return "".join(line + "\n" for line in lines)


def _write(path: Path, content: FileContent) -> None:
    if isinstance(content, Path):
        shutil.copyfile(content, path)
    elif isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_bytes(content.encode())


def run_program(stdin: Union[str, bytes], files: Optional[Dict[str, FileContent]] = None,
                results_name: str = "output.txt", timeout: float = 600, args: Sequence[str] = ()) -> Run:
    """Runs the program once in a new folder holding `files` (name -> text, bytes or a
    Path to copy), with the command-line arguments `args` (none: the menus), and returns
    what it printed, its exit status and the files it left."""
    data = stdin.encode() if isinstance(stdin, str) else stdin
    with tempfile.TemporaryDirectory(prefix="zaravevezo-e2e-") as work:
        folder = Path(work)
        for name, content in (files or {}).items():
            _write(folder / name, content)
        proc = subprocess.run([BINARY, *args], input=data, cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        left = {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}
    return Run(stdout=proc.stdout.decode("utf-8", "surrogateescape"),
               stderr=proc.stderr.decode("utf-8", "surrogateescape"),
               status=proc.returncode,
               results=left.get(results_name),
               files=left)
