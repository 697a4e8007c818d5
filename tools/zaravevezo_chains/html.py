"""The report as one self-contained HTML page: plots embedded as data, no
script, nothing loaded from elsewhere."""
import base64
import html
import os

from zaravevezo_tools.diagnostics import format_value

from .analysis import ACCEPTANCE_WINDOW, MOVES, estimate_text, label
from .report import summary_verdict, verdict

STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 75em; color: #222; line-height: 1.35; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.45em; text-align: right; }
th { background: #f0f0f0; } td.name, th.name { text-align: left; }
td.diagonal { background: #ececec; font-style: italic; }
td.faint { color: #999; }
td.flag { background: #fde0dc; }
.verdict { padding: 0.6em 0.8em; border-radius: 0.3em; font-weight: bold; }
.good { background: #dff0d8; } .bad { background: #f8d7da; } .unknown { background: #fff3cd; }
.interval { font-size: 0.8em; color: #555; }
ul.warnings li { margin: 0.2em 0; }
img { max-width: 100%; border: 1px solid #ddd; margin: 0.4em 0; }
.small { font-size: 0.85em; color: #555; }
"""


def esc(text):
    return html.escape(str(text))


def _table(header, rows, name_columns=1):
    out = ["<table><tr>"]
    out += [f'<th class="name">{esc(h)}</th>' if k < name_columns else f"<th>{esc(h)}</th>"
            for k, h in enumerate(header)]
    out.append("</tr>")
    for row in rows:
        out.append("<tr>")
        for k, cell in enumerate(row):
            css, text = cell if isinstance(cell, tuple) else ("name" if k < name_columns else "", cell)
            out.append(f'<td class="{css}">{text}</td>' if css else f"<td>{text}</td>")
        out.append("</tr>")
    out.append("</table>")
    return "".join(out)


def _image(path):
    with open(path, "rb") as stream:
        data = base64.b64encode(stream.read()).decode("ascii")
    return f'<img alt="{esc(os.path.basename(path))}" src="data:image/png;base64,{data}">'


def _verdict_class(text):
    if text.startswith("Verdict: converged") or text.startswith("Verdict: the chains agree"):
        return "good"
    if text.startswith("Verdict: not converged") or text.startswith("Verdict: the chains do not agree"):
        return "bad"
    return "unknown"


def _settings(report, analysis):
    parts = []
    if analysis.chains:
        p = analysis.chains[0].params
        rows = [["iterations", p.numits], ["burn-in", p.burnin], ["sampling interval", p.sampfreq],
                ["samples per chain", analysis.samples or report.samples],
                ["step size, allele frequencies (hundredths)", p.deltap],
                ["step size, migration rates", p.deltam], ["step size, F", p.deltaF],
                ["seeds", ", ".join(str(c.params.seed) for c in analysis.chains)]]
        parts.append(_table(["setting", "value"], [[esc(a), esc(b)] for a, b in rows]))
    if analysis.data is not None:
        sizes = analysis.population_sizes()
        parts.append(f"<p>{len(analysis.data.individuals)} individuals in {len(analysis.data.populations)} "
                     f"populations, typed at {len(analysis.data.loci)} loci.</p>")
        parts.append(_table(["population", "individuals"],
                            [[esc(pop), sizes.get(pop, 0)] for pop in analysis.data.populations]))
    return "".join(parts)


def _chains(analysis):
    deviance = dict(analysis.deviance)
    rates = dict(analysis.acceptance)
    low, high = ACCEPTANCE_WINDOW
    order = [name for name, _ in analysis.deviance] or list(rates)
    rows = []
    for rank, name in enumerate(order, start=1):
        row = [esc(name), rank if deviance else "-", esc(format_value(deviance.get(name), 2))]
        for move, _ in MOVES:
            rate = rates[name].get(move)
            text = "-" if rate is None else f"{rate:.1%}"
            row.append(("flag", text) if rate is not None and not low <= rate <= high else text)
        rows.append(row)
    return _table(["chain", "rank", "deviance D"] + [f"accepted: {what}" for _, what in MOVES], rows)


def _matrix(analysis):
    pops = analysis.populations
    rows = []
    for source in pops:
        row = [esc(source)]
        for receiving in pops:
            p = analysis.migration.get((source, receiving))
            if p is None:
                row.append("-")
                continue
            text = f"{p.mean:.3f}"
            if p.lower is not None:
                text += f'<br><span class="interval">{p.lower:.3f}&ndash;{p.upper:.3f}</span>'
            css = "diagonal" if source == receiving else ("faint" if p.reaches_zero() else "")
            row.append((css, text) if css else text)
        rows.append(row)
    return _table(["from \\ into"] + [esc(p) for p in pops], rows)


def _migrants(analysis):
    found = analysis.migrants()
    text = (f"<p>{len(found)} of {len(analysis.individuals)} individuals have a posterior probability of at "
            f"least {analysis.threshold:g} of descending from a migrant (a second-generation migrant "
            "descendant: one parent from another population).</p>")
    if not found:
        return text
    rows = []
    for i in found:
        source, probability = i.likeliest_source()
        rows.append([esc(i.name), esc(i.population), f"{i.migrant:.3f}", esc(source), f"{probability:.3f}"])
    return text + _table(["individual", "sampled in", "P(migrant descendant)", "likeliest source",
                          "P(that source)"], rows, name_columns=2)


def _worst(analysis, most=15):
    rows = []
    for key, s in analysis.summaries[:most]:
        problems = ", ".join(s.problems())
        rows.append([esc(label(key)), estimate_text(key, s.mean), estimate_text(key, s.median),
                     f"{estimate_text(key, s.lower)}&ndash;{estimate_text(key, s.upper)}",
                     ("flag", format_value(s.rhat, 3)) if problems else format_value(s.rhat, 3),
                     format_value(s.bulk_ess, 0), format_value(s.tail_ess, 0),
                     "-" if s.mcse is None else f"{s.mcse:.2g}", esc(problems)])
    return _table(["parameter", "mean", "median", "95% interval", "R-hat", "bulk ESS", "tail ESS", "MCSE",
                   "fails"], rows)


def _inbreeding(analysis):
    rows = []
    for pop, p in analysis.inbreeding.items():
        interval = "-" if p.lower is None else f"{p.lower:.3f}&ndash;{p.upper:.3f}"
        rows.append([esc(pop), f"{p.mean:.3f}", "-" if p.median is None else f"{p.median:.3f}", interval,
                     format_value(p.bulk_ess, 0)])
    return _table(["population", "mean", "median", "95% interval", "bulk ESS"], rows)


def page(report, files_folder):
    analysis = report.analysis
    title = f"zaravevezo report: {report.data_name or 'the data file'}"
    final = verdict(report)
    body = [f"<h1>{esc(title)}</h1>",
            f'<p class="small">{len(report.chains)} chains: {esc(", ".join(c.name for c in report.chains) or "none")}'
            + "".join(f"; left out: {esc(c.name)} ({esc(c.reason)})" for c in report.left_out) + "</p>",
            f'<p class="verdict {_verdict_class(final)}">{esc(final)}</p>']
    if analysis.traced:
        body.append(f'<p class="small">From the means and sds alone: '
                    f'{esc(summary_verdict(report)[len("Verdict: "):])}</p>')
    body.append("<h2>Warnings</h2>")
    if analysis.warnings:
        body.append('<ul class="warnings">' + "".join(f"<li>{esc(w)}</li>" for w in analysis.warnings) + "</ul>")
    else:
        body.append("<p>None.</p>")
    body += ["<h2>Data and settings</h2>", _settings(report, analysis)]
    if analysis.chains:
        body += ["<h2>Chains</h2>",
                 "<p>Bayesian deviance D = &minus;2 &times; the mean total log-likelihood of the chain's samples; "
                 "the lowest comes first. Acceptance rate = accepted proposals / iterations, marked outside "
                 f"{ACCEPTANCE_WINDOW[0]:.0%}&ndash;{ACCEPTANCE_WINDOW[1]:.0%}.</p>", _chains(analysis)]
    if analysis.migration and analysis.populations:
        body += ["<h2>Migration rates</h2>",
                 "<p>m[source&rarr;receiving]: the rate of recent migration from the source into the receiving "
                 "population, the share of the receiving population's ancestry from migrants of the source; "
                 "rows are sources, columns receiving populations; "
                 "the grey diagonal is the share of non-migrants. Under each mean its 95% interval (2.5% and "
                 "97.5% quantiles of the pooled samples). Pale numbers: the interval reaches down to "
                 "(nearly) 0.</p>", _matrix(analysis)]
    if analysis.individuals:
        body += ["<h2>Likely migrant descendants</h2>", _migrants(analysis)]
    if analysis.summaries:
        body += ["<h2>Diagnostics, worst first</h2>",
                 f"<p>{analysis.samples} samples per chain. R-hat: rank-normalised split R-hat (below 1.01); "
                 "bulk and tail ESS: effective sample sizes of the centre and of the 5% and 95% tails "
                 "(at least 100 per chain); MCSE: Monte Carlo standard error of the mean.</p>",
                 _worst(analysis)]
    if analysis.inbreeding:
        body += ["<h2>Inbreeding coefficients F</h2>", _inbreeding(analysis)]
    for caption, path in analysis.plots:
        body += [f"<h2>{esc(caption)}</h2>", _image(path)]
    body.append(f'<p class="small">Every table in full: the folder {esc(os.path.basename(files_folder))}/ '
                "beside this page (tab-separated).</p>")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{esc(title)}</title><style>{STYLE}</style></head><body>\n"
            + "\n".join(body) + "\n</body></html>\n")


def write_html(report, path, files_folder):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as stream:
        stream.write(page(report, files_folder))
