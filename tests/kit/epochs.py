"""Test epochs over a jplephem DE421 segment."""
import numpy as np

J2000 = 2451545.0
DAY = 86400.0


def split_epochs(segment, rng, count=120):
    """(jd, jd2) pairs across a jplephem segment: both descriptor ends,
    random dates given whole or split into whole days and a fraction, and
    record boundaries (first, second, a third and half way, last, end) split
    the same way. DE421 records start on exact half days."""
    init, intlen, coefficients = segment._data
    n = coefficients.shape[2]
    start = segment.start_second / DAY + J2000
    end = segment.end_second / DAY + J2000
    pairs = [(start, 0.0), (end, 0.0)]
    for jd in rng.uniform(start, end, count):
        whole = float(np.floor(jd))
        pairs.append((whole, float(jd - whole)) if rng.random() < 0.5 else (float(jd), 0.0))
    for k in sorted({0, 1, n // 3, n // 2, n - 1, n}):
        days = (init + k * intlen) / DAY
        whole = float(np.floor(days))
        pairs.append((J2000 + whole, days - whole))
    return pairs
