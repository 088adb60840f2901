"""The event searches give, bit for bit, the results the module gave before
their scans skipped the steps and maxima that could give no kept event
(tests/search_golden.py says where those results come from and which
searches they are)."""
import json

import pytest

import search_golden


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
