"""A run folder: the chain folders of one analysis and the report made from them."""

import os

from .chain import FINISHED, ChainError, load_record
from .report import ChainResult, LeftOut, build_report, report_text, report_tsv
from .resultsfile import ResultsFileError, read_results

REPORT_TEXT = "report.txt"
REPORT_TSV = "report.tsv"


def _settings_mismatch(params, settings):
    """What the results file's settings block says otherwise than run.json, if anything."""
    expected = (params.numits, params.burnin, params.sampfreq, params.seed)
    if settings is None or settings == expected:
        return None
    return ("its results file was written with numits, burnin, sampfreq, seed "
            f"{settings}, not {expected} as run.json says")


def load_chain(folder):
    """A ChainResult for a chain that finished, a LeftOut for any other."""
    name = os.path.basename(os.path.normpath(folder))
    try:
        record = load_record(folder)
    except ChainError as error:
        return LeftOut(name, str(error)), None
    if record["state"] != FINISHED:
        return LeftOut(name, record.get("reason") or record["state"]), record
    params = record["params"]
    try:
        summary = read_results(os.path.join(folder, params.results_name))
    except (OSError, ResultsFileError) as error:
        return LeftOut(name, f"results file {params.results_name}: "
                             f"{getattr(error, 'strerror', None) or error}"), record
    mismatch = _settings_mismatch(params, summary.settings)
    if mismatch:
        return LeftOut(name, mismatch), record
    return ChainResult(name, params, summary), record


def make_report(run_dir, folders, limit):
    """Builds the report of the chain folders and writes report.txt and report.tsv into run_dir."""
    chains, left_out, data_names = [], [], set()
    for folder in folders:
        loaded, record = load_chain(folder)
        (chains if isinstance(loaded, ChainResult) else left_out).append(loaded)
        if record:
            data_names.add(os.path.basename(record["data"]))
    report = build_report(chains, left_out, limit, data_name=", ".join(sorted(data_names)))
    os.makedirs(run_dir, exist_ok=True)
    with open(os.path.join(run_dir, REPORT_TEXT), "w", encoding="utf-8", errors="surrogateescape") as stream:
        stream.write(report_text(report))
    with open(os.path.join(run_dir, REPORT_TSV), "w", encoding="utf-8", errors="surrogateescape") as stream:
        stream.write(report_tsv(report))
    return report
