"""Eclipse searches and syzygy candidates against skyfield on DE421, side by
side in one run (run by hand: PYTHONPATH=build python bench/...).

- find_lunar_eclipses over 1900-2050 (step 1 day) against
  skyfield.eclipselib.lunar_eclipses over the same span;
- find_solar_syzygy_candidates plus find_lunar_syzygy_candidates over
  1900-2050 (default step and separation) against skyfield's
  almanac.moon_phases with find_discrete over the same span.

Both sides read DE421 from skyfield-data; the module's Sun and Moon are
geocentric, built from its own segment evaluators.
"""
import os
import warnings

import _zarnu_native as zn
from timing import best_of_with_result

# 1900-01-01 and 2050-01-01, 0h TDB.
JD_1900 = 2415020.5
JD_2050 = 2469807.5
SUN_RADIUS_KM = 696340.0
MOON_RADIUS_KM = 1737.1
EARTH_RADIUS_KM = 6378.1366


def de421_path():
    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data", "de421.bsp")


def geocentric_sun_and_moon(path):
    handle = zn.open_spk_kernel(path)
    segments = {}
    for summary in handle.catalog()["summaries"]:
        d = summary["descriptor"]
        segments[(d[3], d[2])] = handle.load_segment_evaluator(d[6], d[7], d[5])
    emb = segments[(0, 3)]
    earth = zn.SumEvaluator(emb, segments[(3, 399)])
    moon = zn.SumEvaluator(emb, segments[(3, 301)])
    return zn.RelativeEvaluator(segments[(0, 10)], earth), zn.RelativeEvaluator(moon, earth)


def report(name, ours, ref):
    print(f"{name:62s} zn {ours * 1e3:9.1f} ms   ref {ref * 1e3:9.1f} ms   ref/zn {ref / ours:7.1f}")


def main():
    from skyfield import almanac, eclipselib
    from skyfield.api import load, load_file

    path = de421_path()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    eph = load_file(path)
    sun, moon = geocentric_sun_and_moon(path)
    start, end = ts.tdb_jd(JD_1900), ts.tdb_jd(JD_2050)

    ours, events = best_of_with_result(lambda: zn.find_lunar_eclipses(
        sun, moon, JD_1900, JD_2050, SUN_RADIUS_KM, MOON_RADIUS_KM, EARTH_RADIUS_KM, 1.0), 3)
    ref, (t, _, _) = best_of_with_result(lambda: eclipselib.lunar_eclipses(start, end, eph), 3)
    report(f"lunar eclipses 1900-2050 ({len(events)} vs {len(t)}, eclipselib)", ours, ref)

    ours, found = best_of_with_result(lambda: (
        zn.find_solar_syzygy_candidates(sun, moon, JD_1900, JD_2050),
        zn.find_lunar_syzygy_candidates(sun, moon, JD_1900, JD_2050)), 3)
    ref, (t, _) = best_of_with_result(
        lambda: almanac.find_discrete(start, end, almanac.moon_phases(eph)), 1)
    count = len(found[0]) + len(found[1])
    report(f"syzygy candidates 1900-2050 ({count} of {len(t)} phases, moon_phases)", ours, ref)


if __name__ == "__main__":
    main()
