"""A run folder: the chain folders of one analysis and the report made from them.

A report never replaces an earlier one: the first is report.txt, report.tsv,
report.html and the folder report-files/ (tables and plots); a later report
into the same folder takes the first free name report-2, report-3, ...
"""

import os

from zaravevezo_tools.errors import ChainError, InputError
from zaravevezo_tools.results import read_results
from zaravevezo_tools.runsettings import TRACE_NAME
from zaravevezo_tools.trace import needs_numpy, read_trace

from .chain import FINISHED, INTERRUPTED, load_record
from .report import ChainResult, LeftOut, build_report, report_text, report_tsv

REPORT_TEXT = "report.txt"
REPORT_TSV = "report.tsv"


def report_names(run_dir):
    """The stem of the next report of run_dir: report, else report-2, report-3, ..."""
    number = 1
    while True:
        stem = "report" if number == 1 else f"report-{number}"
        taken = [name for name in (stem + ".txt", stem + ".tsv", stem + ".html", stem + "-files")
                 if os.path.exists(os.path.join(run_dir, name))]
        if not taken:
            return stem
        number += 1


def _settings_mismatch(params, settings):
    """What the results file's settings block says otherwise than run.json, if anything."""
    expected = (params.numits, params.burnin, params.sampfreq, params.seed)
    if settings is None:
        return None
    found = (settings["iterations"], settings["burnin"], settings["sampling"], settings["seed"])
    if found == expected:
        return None
    return ("its results file was written with numits, burnin, sampfreq, seed "
            f"{found}, not {expected} as run.json says")


def _interrupted_reason(results):
    iteration, samples = results.interrupted
    return f"interrupted at iteration {iteration} after {samples} samples"


def load_chain(folder):
    """A ChainResult for a chain that finished, a LeftOut for any other, and its run.json."""
    name = os.path.basename(os.path.normpath(folder))
    try:
        record = load_record(folder)
    except ChainError as error:
        return LeftOut(name, str(error)), None
    params = record["params"]
    results_path = os.path.join(folder, params.results_name)
    if record["state"] != FINISHED:
        reason = record.get("reason") or record["state"]
        if record["state"] == INTERRUPTED:
            try:
                results = read_results(results_path)
                if results.interrupted:
                    reason = _interrupted_reason(results)
            except (OSError, InputError):
                pass
        return LeftOut(name, reason, interrupted=record["state"] == INTERRUPTED), record
    try:
        results = read_results(results_path)
    except OSError as error:
        return LeftOut(name, f"results file {params.results_name}: {error.strerror}"), record
    except InputError as error:
        return LeftOut(name, f"results file {params.results_name}: {error.message}"), record
    if results.interrupted:
        return LeftOut(name, _interrupted_reason(results), interrupted=True), record
    mismatch = _settings_mismatch(params, results.settings)
    if mismatch:
        return LeftOut(name, mismatch), record
    trace = None
    if params.trace:
        try:
            trace = read_trace(os.path.join(folder, TRACE_NAME))
        except OSError as error:
            return LeftOut(name, f"trace {TRACE_NAME}: {error.strerror}"), record
        except InputError as error:
            return LeftOut(name, f"trace {TRACE_NAME}: {error}"), record
    return ChainResult(name, params, results, trace=trace), record


def load_chains(folders):
    chains, left_out, records = [], [], []
    for folder in folders:
        loaded, record = load_chain(folder)
        (chains if isinstance(loaded, ChainResult) else left_out).append(loaded)
        if record:
            records.append(record)
    return chains, left_out, records


def write_text(path, text):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as stream:
        stream.write(text)


def make_report(run_dir, folders, limit, migrant_threshold=None, plots=True):
    """Builds the report of the chain folders and writes it into run_dir under the next free name.

    Returns the report and the stem its files were written under."""
    needs_numpy()
    from .analysis import DEFAULT_MIGRANT_THRESHOLD, analyse
    chains, left_out, records = load_chains(folders)
    data_paths = sorted({record["data"] for record in records})
    report = build_report(chains, left_out, limit,
                          data_name=", ".join(os.path.basename(p) for p in data_paths))
    report.analysis = analyse(report, data_paths[0] if len(data_paths) == 1 else None,
                              DEFAULT_MIGRANT_THRESHOLD if migrant_threshold is None else migrant_threshold)
    os.makedirs(run_dir, exist_ok=True)
    stem = report_names(run_dir)
    files = os.path.join(run_dir, stem + "-files")
    write_text(os.path.join(run_dir, stem + ".txt"), report_text(report))
    write_text(os.path.join(run_dir, stem + ".tsv"), report_tsv(report))
    os.makedirs(files)
    report.analysis.write_tables(files, plots)
    from .html import write_html
    write_html(report, os.path.join(run_dir, stem + ".html"), files)
    return report, stem
