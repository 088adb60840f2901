// TopocentricEvaluator: shifts a geocentric state to an observer on the
// WGS-84 ellipsoid, the observer turned with the Earth by Greenwich mean
// sidereal time about the z axis of the source's frame (no precession,
// nutation or polar motion).
#pragma once

#include <memory>

#include "ephemeris/composite_evaluators.hpp"
#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

class TopocentricEvaluator final : public CompositeEvaluator {
public:
    // source: the geocentric state source (km, km per day); latitude_deg:
    // geodetic latitude; longitude_deg: east longitude; elevation_m: height
    // above the ellipsoid. Throws std::invalid_argument "TopocentricEvaluator
    // requires a source evaluator" when source is empty, and the depth error
    // of CompositeEvaluator::record_depth; the numbers are not checked.
    TopocentricEvaluator(std::shared_ptr<IEvaluator> source, double latitude_deg, double longitude_deg,
                         double elevation_m);

    // The source's state at jd minus the observer's position and velocity;
    // jd serves both as the source's time argument and as the UT date of
    // the sidereal time. The source's errors propagate.
    void compute_state(StateVector& out, double jd) const override;

private:
    std::shared_ptr<IEvaluator> source_;
    double latitude_deg_;
    double longitude_deg_;
    double elevation_m_;
};

}  // namespace zarnu::native
