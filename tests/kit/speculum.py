"""Chart points for the primary-direction tests: semi-arcs and temporal
fractions of points that rise and set, and plain objects carrying the
speculum attributes."""
import math

D2R = math.pi / 180.0


def semi_arcs(dec, lat):
    """Diurnal and nocturnal semi-arcs of a point that rises and sets:
    90 + and 90 - the ascensional difference asin(tan dec tan lat)."""
    ad = math.degrees(math.asin(math.tan(dec * D2R) * math.tan(lat * D2R)))
    return 90.0 + ad, 90.0 - ad


def temporal_fraction(ha, dsa, nsa):
    """Hour angle (wrapped to (-180, 180]) in semi-arcs: 0 on the upper
    meridian, +-1 at the horizon, +-2 at the lower meridian."""
    h = -((-ha + 180.0) % 360.0 - 180.0)
    if abs(h) <= dsa:
        return h / dsa
    if h > 0:
        return 1.0 + (h - dsa) / nsa
    return -1.0 - (-h - dsa) / nsa


def speculum_fields(ra, dec, ha, lat):
    """The speculum attributes of a point at latitude lat."""
    dsa, nsa = semi_arcs(dec, lat)
    return dict(ra=ra, dec=dec, ha=ha, dsa=dsa, nsa=nsa, upper=abs(ha) <= dsa,
                f=temporal_fraction(ha, dsa, nsa), is_eastern=ha < 0)


class Plain:
    """A chart point that is not a NativeSpeculumPoint."""

    def __init__(self, **fields):
        for k, v in fields.items():
            setattr(self, k, v)
