"""Barycentric DE421 bodies as evaluators of the module, for the search tests.

DE421 stores the Sun and the planetary barycentres about the solar-system
barycentre (0), the Earth-Moon barycentre (3) likewise, and the Earth (399)
and the Moon (301) about the Earth-Moon barycentre. Sums of segment
evaluators give every body about the barycentre, in km and km/day in the
ICRF, on TDB Julian dates, so geometric positions of one body seen from
another are RelativeEvaluator(body, observer).
"""
from __future__ import annotations

from functools import lru_cache

from kit.reference_kernels import de421_path

# NAIF code of each body's segment centre and target in DE421.
_SEGMENTS = {
    "mercury": (0, 1), "venus": (0, 2), "emb": (0, 3), "mars": (0, 4), "jupiter": (0, 5),
    "saturn": (0, 6), "uranus": (0, 7), "neptune": (0, 8), "pluto": (0, 9), "sun": (0, 10),
    "moon_about_emb": (3, 301), "earth_about_emb": (3, 399),
}


class De421Bodies:
    """Evaluators of the DE421 bodies about the solar-system barycentre."""

    def __init__(self, zn, path: str | None = None):
        self.zn = zn
        self.path = path or de421_path()
        self.handle = zn.open_spk_kernel(self.path)
        self._by_pair = {}
        for summary in self.handle.catalog()["summaries"]:
            d = summary["descriptor"]
            target, center, data_type, start_i, end_i = d[2], d[3], d[5], d[6], d[7]
            self._by_pair[(center, target)] = (start_i, end_i, data_type)
        self._cache = {}

    def segment(self, name: str):
        return self.handle.load_segment_evaluator(*self._by_pair[_SEGMENTS[name]])

    def __getitem__(self, name: str):
        """'sun', 'moon', 'earth', 'emb' or a planet (its barycentre)."""
        if name not in self._cache:
            zn = self.zn
            if name == "earth":
                ev = zn.SumEvaluator(self.segment("emb"), self.segment("earth_about_emb"))
            elif name == "moon":
                ev = zn.SumEvaluator(self.segment("emb"), self.segment("moon_about_emb"))
            else:
                ev = self.segment(name)
            self._cache[name] = ev
        return self._cache[name]

    def seen_from(self, name: str, observer: str = "earth"):
        """Geometric position of a body relative to the observer."""
        return self.zn.RelativeEvaluator(self[name], self[observer])


@lru_cache(maxsize=None)
def de421_bodies(zn) -> De421Bodies:
    return De421Bodies(zn)
