"""Convergence diagnostics of several chains from their sampled values.

The measures are those of Vehtari, Gelman, Simpson, Carpenter and Buerkner
(2021), "Rank-normalization, folding, and localization: an improved R-hat for
assessing convergence of MCMC", Bayesian Analysis 16(2):667-718:

- every chain is split into its first and second half (the middle sample of
  an odd count left out), so that a chain that still drifts shows up as two
  chains that disagree;
- rank normalisation: the pooled samples are replaced by the normal scores
  of their ranks, z = Phi^-1((r - 3/8) / (S + 1/4)), ties taking their
  average rank, so that R-hat and ESS do not depend on the scale and work
  for heavy tails;
- R-hat is the larger of the bulk R-hat (of the rank-normalised split chains)
  and the folded R-hat (of the same made from |x - median|), so that chains
  with equal locations but different spreads fail too;
- bulk ESS is the effective sample size of the rank-normalised split chains;
  tail ESS the smaller of the effective sample sizes of the indicators
  I(x <= q) at the 5% and the 95% quantile q of the pooled samples;
- the effective sample size of M chains of n samples is M n / tau with
  tau = -1 + 2 sum_k P_k, P_k = rho_2k + rho_2k+1 the sums of pairs of
  autocorrelations of the combined chains (paper's eq. for rho_t from the
  within-chain autocovariances and var+), summed while they are positive and
  made non-increasing (Geyer's initial monotone sequence);
- the Monte Carlo standard error of the mean is sd / sqrt(ESS of the mean),
  the latter from the split chains without rank normalisation.

The paper's recommendations make the verdict: R-hat below 1.01, bulk and
tail ESS of at least 100 per chain.
"""
import math
from dataclasses import dataclass
from statistics import NormalDist

import numpy

RHAT_LIMIT = 1.01
ESS_PER_CHAIN = 100
INTERVAL = (0.025, 0.975)
TAIL_QUANTILES = (0.05, 0.95)


def split_chains(draws):
    """Draws of M chains of n samples, (M, n), as 2M half chains of n // 2 samples."""
    n = draws.shape[1]
    half = n // 2
    return numpy.concatenate([draws[:, :half], draws[:, n - half:]], axis=0)


_NORMAL_SCORES = {}


def _normal_scores(size):
    """Phi^-1((r - 3/8) / (size + 1/4)) for the ranks r = 1, 1.5, 2, ..., size (index 2r - 2)."""
    if size not in _NORMAL_SCORES:
        inverse = NormalDist().inv_cdf
        _NORMAL_SCORES[size] = numpy.array([inverse((k / 2 - 0.375) / (size + 0.25))
                                            for k in range(2, 2 * size + 1)])
    return _NORMAL_SCORES[size]


def average_ranks(values):
    """Ranks 1 .. S of the values, ties taking the average of their ranks."""
    _, inverse, counts = numpy.unique(values, return_inverse=True, return_counts=True)
    last = numpy.cumsum(counts)
    return ((last - counts + 1 + last) / 2)[inverse.ravel()]


def rank_normalise(draws):
    """The normal scores of the pooled ranks, in the shape of draws."""
    ranks = average_ranks(draws.ravel())
    scores = _normal_scores(draws.size)
    return scores[(2 * ranks - 2).astype(int)].reshape(draws.shape)


def _within_and_pooled(chains):
    """W (mean within-chain variance, divisor n - 1) and var+ = (n - 1)/n W + B/n."""
    n = chains.shape[1]
    # a chain of one repeated value has no variance, whatever the rounding of its mean
    variances = numpy.where(numpy.ptp(chains, axis=1) == 0, 0.0, chains.var(axis=1, ddof=1))
    within = variances.mean()
    means = chains[:, 0] if within == 0 else chains.mean(axis=1)
    between_over_n = means.var(ddof=1) if chains.shape[0] > 1 and numpy.ptp(means) > 0 else 0.0
    return within, (n - 1) / n * within + between_over_n


def basic_rhat(chains):
    """sqrt(var+ / W) of the chains as given; None when every chain is constant at one value."""
    within, pooled = _within_and_pooled(chains)
    if within == 0:
        return None if pooled == 0 else math.inf
    return math.sqrt(pooled / within)


def _autocovariances(chains):
    """Autocovariance of each chain at lags 0 .. n - 1, divisor n (by the FFT)."""
    n = chains.shape[1]
    centred = chains - chains.mean(axis=1, keepdims=True)
    size = 1 << (2 * n - 1).bit_length()
    spectrum = numpy.fft.rfft(centred, size, axis=1)
    return numpy.fft.irfft(spectrum * numpy.conj(spectrum), size, axis=1)[:, :n] / n


def effective_sample_size(chains):
    """ESS of the chains as given (M, n); None when they do not vary."""
    m, n = chains.shape
    if n < 4:
        return None
    within, pooled = _within_and_pooled(chains)
    if not pooled > 0 or not within > 0:
        return None
    # s_m^2 rho_t,m of each chain is its autocovariance at lag t times n / (n - 1)
    mean_term = _autocovariances(chains).mean(axis=0) * n / (n - 1)
    rho = 1 - (within - mean_term) / pooled
    pairs = rho[0:n - n % 2:2] + rho[1:n:2]
    total, previous = 0.0, math.inf
    for pair in pairs:
        if not pair > 0:
            break
        previous = min(previous, pair)   # the initial monotone sequence
        total += previous
    tau = -1 + 2 * total
    # strongly anti-correlated chains can leave tau near or below 0
    size = m * n
    tau = max(tau, 1 / math.log10(size))
    return size / tau


def rhat(draws):
    """Rank-normalised split R-hat: the larger of bulk and folded R-hat; None when constant."""
    split = split_chains(draws)
    bulk = basic_rhat(rank_normalise(split))
    folded = basic_rhat(rank_normalise(split_chains(numpy.abs(draws - numpy.median(draws)))))
    if bulk is None or folded is None:
        return bulk if folded is None else folded
    return max(bulk, folded)


def bulk_ess(draws):
    return effective_sample_size(rank_normalise(split_chains(draws)))


def tail_ess(draws):
    sizes = []
    for probability in TAIL_QUANTILES:
        quantile = numpy.quantile(draws, probability)
        sizes.append(effective_sample_size(split_chains((draws <= quantile).astype(float))))
    if any(size is None for size in sizes):
        return None
    return min(sizes)


def mcse_mean(draws):
    size = effective_sample_size(split_chains(draws))
    if size is None:
        return 0.0 if numpy.ptp(draws) == 0 else None
    return float(draws.std(ddof=1)) / math.sqrt(size)


@dataclass
class Summary:
    """The diagnostics of one parameter over M chains."""
    mean: float
    sd: float
    median: float
    lower: float           # 2.5% quantile of the pooled samples
    upper: float           # 97.5% quantile
    mcse: object           # float, or None
    rhat: object           # float, math.inf, or None where nothing varies
    bulk_ess: object       # float or None
    tail_ess: object
    chains: int
    samples: int           # per chain
    finite: bool = True

    def problems(self, rhat_limit=RHAT_LIMIT, ess_per_chain=ESS_PER_CHAIN):
        """What fails the recommendations: a list of short phrases, empty when none."""
        if not self.finite:
            return ["values that are not finite"]
        if self.rhat is None:   # a constant: nothing to judge
            return []
        found = []
        if self.rhat >= rhat_limit:
            found.append("R-hat %s" % format_value(self.rhat, 3))
        least = ess_per_chain * self.chains
        for name, size in (("bulk ESS", self.bulk_ess), ("tail ESS", self.tail_ess)):
            if size is None or size < least:
                found.append("%s %s < %d" % (name, "-" if size is None else "%.0f" % size, least))
        return found


def summarise(draws):
    """The Summary of one parameter from its draws, an array (chains, samples)."""
    draws = numpy.asarray(draws, dtype=float)
    if draws.ndim != 2 or draws.shape[1] == 0:
        raise ValueError("draws must be (chains, samples) with samples > 0")
    chains, samples = draws.shape
    finite = bool(numpy.isfinite(draws).all())
    pooled = draws.ravel()
    if not finite:
        nan = math.nan
        return Summary(nan, nan, nan, nan, nan, None, None, None, None, chains, samples, finite=False)
    lower, median, upper = numpy.quantile(pooled, (INTERVAL[0], 0.5, INTERVAL[1]))
    sd = float(pooled.std(ddof=1)) if pooled.size > 1 else 0.0
    if samples < 4:
        return Summary(float(pooled.mean()), sd, float(median), float(lower), float(upper),
                       None, None, None, None, chains, samples)
    return Summary(float(pooled.mean()), sd, float(median), float(lower), float(upper), mcse_mean(draws),
                   rhat(draws), bulk_ess(draws), tail_ess(draws), chains, samples)


def format_value(value, digits=4):
    if value is None:
        return "-"
    if isinstance(value, float) and math.isinf(value):
        return "inf"
    if isinstance(value, float) and math.isnan(value):
        return "nan"
    return "%.*f" % (digits, value)
