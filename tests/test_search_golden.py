"""The event searches give, bit for bit, the results the module gave before
their scans skipped the steps and maxima that could give no kept event
(tests/search_golden.py says where those results come from and which
searches they are)."""
import json

import numpy as np
import pytest

import search_golden
import search_reference as ref


@pytest.fixture(scope="module")
def golden():
    with open(search_golden.GOLDEN_PATH) as f:
        return json.load(f)["results"]


@pytest.fixture(scope="module")
def searches(zn, de421):
    return dict(search_golden.cases(zn, de421))


def golden_names():
    with open(search_golden.GOLDEN_PATH) as f:
        return sorted(json.load(f)["results"])


@pytest.mark.parametrize("name", golden_names())
def test_search_gives_its_earlier_results_bit_for_bit(searches, golden, nutation_registered,
                                                      name):
    assert search_golden.hexed(searches[name]()) == golden[name]


def test_every_search_of_the_file_is_run(searches, golden):
    assert sorted(searches) == sorted(golden)


# Coarse scans that lost events while jump steps were judged by their end
# values alone. Each gives the result recorded from refining every sign
# change (events and their count), and every event it lists is a real one
# by skyfield's vectors and eclipselib; so coarse a scan finds only some of
# the events of its span.


def ingress_offsets_deg(body, epochs):
    lon = ref.right_ascension_deg(body, "earth", ref.times(epochs))
    return ref.wrap180(lon - 30.0 * np.round(lon / 30.0))


def conjunction_offsets_deg(epochs):
    t = ref.times(epochs)
    return ref.wrap180(ref.right_ascension_deg("moon", "earth", t)
                       - ref.right_ascension_deg("sun", "earth", t))


def eclipselib_offsets_s(mids):
    from skyfield import eclipselib

    eph, ts = ref.skyfield_setup()
    t, _, _ = eclipselib.lunar_eclipses(ts.tdb_jd(mids[0] - 1.0), ts.tdb_jd(mids[-1] + 1.0), eph)
    listed = np.asarray(t.tdb)
    return np.array([np.min(np.abs(listed - m)) for m in mids]) * 86400.0


@pytest.mark.parametrize("name, real_offsets, bound", [
    ("coarse one Moon step with an ingress", lambda got: ingress_offsets_deg("moon", got), 1e-6),
    ("coarse Moon ingresses 2024 1.5", lambda got: ingress_offsets_deg("moon", got), 1e-6),
    ("coarse Sun ingresses 1950-2024 22.0", lambda got: ingress_offsets_deg("sun", got), 1e-6),
    ("coarse Moon Sun conjunctions 2024 20.0", conjunction_offsets_deg, 1e-6),
    # Greatest eclipse within two minutes of eclipselib's (test_eclipses).
    ("coarse lunar eclipses 2000-2050 22.0",
     lambda got: eclipselib_offsets_s(np.array([e.t_mid for e in got])), 120.0),
])
def test_coarse_scans_keep_the_events_of_refining_every_step(searches, golden, name,
                                                             real_offsets, bound):
    got = searches[name]()
    assert search_golden.hexed(got) == golden[name]
    assert len(got) == len(golden[name]) > 0
    assert np.all(np.abs(real_offsets(got)) < bound)
