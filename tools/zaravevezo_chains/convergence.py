"""Convergence measures computed from the summaries of several chains.

The results file keeps, for every parameter, only the posterior mean and
standard deviation of the sampled values, not the values themselves. The
potential scale reduction factor is therefore the Gelman-Rubin form that
needs nothing more: with m chains of n samples each, chain means x_j and
standard deviations s_j (divisor n - 1),

    W = (1/m) * sum_j s_j^2                      within-chain variance
    B = n/(m - 1) * sum_j (x_j - x)^2            between-chain variance, x = mean of x_j
    V = (n - 1)/n * W + B/n                      pooled estimate of the posterior variance
    R-hat = sqrt(V / W)
"""

import math
from dataclasses import dataclass


class ConvergenceError(ValueError):
    """Summaries from which no R-hat can be formed."""


def rhat(means, sds, n):
    """R-hat of one parameter from the chains' means, sds and common sample count.

    Returns None when the chains cannot tell (fewer than two chains, fewer than
    two samples, or every chain constant at one value) and infinity when every
    chain is constant but not all at the same value.
    """
    m = len(means)
    if m != len(sds):
        raise ConvergenceError("one standard deviation is needed for every mean")
    if m < 2 or n < 2:
        return None
    grand = sum(means) / m
    between = n / (m - 1) * sum((x - grand) ** 2 for x in means)
    within = sum(s * s for s in sds) / m
    if within == 0:
        return None if between == 0 else math.inf
    pooled = (n - 1) / n * within + between / n
    return math.sqrt(pooled / within)


def spread(values):
    return max(values) - min(values)


@dataclass
class Range:
    low: float
    high: float

    def overlaps(self, other):
        return self.low <= other.high and other.low <= self.high


def sampled_range(bins):
    """The range of the sampled log-likelihoods from a histogram of
    (lower, upper, count) bins: from the lower bound of the first bin that
    counts a value to the upper bound of the last; None when no bin does."""
    counted = [(low, high) for low, high, count in bins if count > 0]
    if not counted:
        return None
    return Range(counted[0][0], counted[-1][1])


def isolated_chains(ranges):
    """Indices of the chains whose range overlaps the range of no other chain.

    Chains without a range are passed over; with fewer than two ranges no
    chain is isolated."""
    present = [i for i, r in enumerate(ranges) if r is not None]
    if len(present) < 2:
        return []
    return [i for i in present
            if not any(ranges[i].overlaps(ranges[j]) for j in present if j != i)]
