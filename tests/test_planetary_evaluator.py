"""The planetary evaluator: apparent geocentric ecliptic positions of the Sun,
the Moon and the planets from an SPK kernel, checked against skyfield on DE421,
and its argument and route errors."""
from native_programs import run_native


def test_native_core_on_hand_made_states():
    # The order of the name and route checks, the light-time pass limit, the
    # deflector lists and thresholds, the size of the solar deflection
    # (2GM/(c^2 au) at 90 degrees elongation), zero and NaN vectors, the
    # longitude wrap and both speeds, checked by a native program on states
    # that no kernel holds.
    out = run_native("apparent_position_probe", "selftest")
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.strip() == "ok"
