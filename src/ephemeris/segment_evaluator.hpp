// Evaluators over the data of one segment.
//
// SpkSegmentEvaluator holds one SPK segment of type 2, 3 or 13 (or a PCK type
// 2 segment, held as type 2) read from a kernel, with its descriptor's
// coverage. ChebyshevEvaluator and Type13Evaluator evaluate payloads that a
// caller supplies. All three are immutable after construction apart from the
// one-epoch cache of their IEvaluator base, and own copies of their data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/evaluator.hpp"
#include "ephemeris/segment_payload.hpp"

namespace zarnu::native {

using Triple = std::array<double, 3>;

struct PositionVelocity {
    Triple position{};  // km
    Triple velocity{};  // km per day
};

struct ChebyshevMetadata {
    double init = 0.0;    // TDB seconds past J2000
    double intlen = 0.0;  // seconds
    std::uint64_t record_count = 0;
    std::uint64_t component_count = 0;
    std::uint64_t coefficient_count = 0;
};

// Descriptor coverage in TDB seconds past J2000 as Julian dates TDB, each
// seconds / 86400.0 + 2451545.0. Throws std::invalid_argument "SPK descriptor
// coverage is invalid" unless both are finite and start <= end.
std::pair<double, double> descriptor_coverage_jd(double start_seconds, double end_seconds);

class SpkSegmentEvaluator final : public IEvaluator {
public:
    // A type 2 or type 3 segment (PCK type 2: data_type 2). The payload's
    // coefficients are moved in; coefficients_ascending says whether each
    // component is stored lowest degree first (the file's order, from
    // read_spk_type23_payload_ascending) or highest degree first (from
    // read_spk_type23_payload). Throws std::invalid_argument "SPK descriptor
    // coverage is invalid" for a bad coverage, the messages of
    // validate_chebyshev_payload prefixed "SpkSegmentEvaluator", and
    // std::runtime_error "only SPK type 2 and type 3 payloads are supported"
    // for another data type.
    static std::shared_ptr<SpkSegmentEvaluator> from_chebyshev_payload(
        std::int32_t data_type, ChebyshevPayload&& payload, bool coefficients_ascending,
        double start_seconds, double end_seconds);

    // A type 13 segment; the payload's epochs and states are moved in. Throws
    // "SPK descriptor coverage is invalid", the messages of
    // validate_type13_payload prefixed "SpkSegmentEvaluator", or "SPK type 13
    // descriptor coverage lies outside its epochs" when start_jd precedes the
    // first epoch or end_jd follows the last (std::invalid_argument): such a
    // segment would extrapolate its end windows without bound, and CSPICE's
    // writer refuses one.
    static std::shared_ptr<SpkSegmentEvaluator> from_type13_payload(Type13Payload&& payload,
                                                                    double start_seconds,
                                                                    double end_seconds);

    ~SpkSegmentEvaluator() override;

    // Position (km) at the TDB Julian date jd + jd2. The two parts reach the
    // record locator apart; the coverage test and the type 13 interpolation
    // use their sum. Throws std::invalid_argument "SPK evaluator epoch is
    // outside descriptor coverage" (sum not finite or outside [start_jd,
    // end_jd]) or "SPK evaluator record index is outside descriptor payload",
    // and NonFiniteEvaluation (std::runtime_error) "SPK type <2, 3 or 13>
    // evaluation produced a non-finite state" when a component of the result
    // is not finite.
    Triple position(double jd, double jd2) const;

    // Position (km) and velocity (km per day) at jd + jd2; errors as position.
    PositionVelocity position_and_velocity(double jd, double jd2) const;

    // position without the finiteness test of its result, for the PCK handle,
    // which tests its Euler angles with a message of its own.
    Triple position_unchecked(double jd, double jd2) const;

    // position_and_velocity(jd, 0.0).
    void compute_state(StateVector& out, double jd) const override;

    // The record and its offset (seconds) of jd + jd2 (types 2 and 3).
    RecordPosition locate_record(double jd, double jd2) const;

    // Throws std::invalid_argument "Chebyshev metadata requires an SPK type 2
    // or 3 segment" for a type 13 segment.
    ChebyshevMetadata chebyshev_metadata() const;

    // Records first to first + count - 1, record-major, then component, each
    // component's coefficient_count coefficients lowest degree first whatever
    // the storage order. Throws std::invalid_argument "invalid bounded
    // Chebyshev record selection" unless the segment is of type 2 or 3,
    // 1 <= count <= 256, first >= 0 and the records exist.
    std::vector<double> chebyshev_records(std::int64_t first, std::int64_t count) const;

    std::int32_t data_type() const noexcept { return data_type_; }
    bool coefficients_ascending() const noexcept { return coefficients_ascending_; }
    double start_jd() const noexcept { return start_jd_; }
    double end_jd() const noexcept { return end_jd_; }
    const std::vector<double>& coefficients() const noexcept { return coefficients_; }
    const std::vector<double>& epochs_jd() const noexcept { return epochs_jd_; }
    const std::vector<double>& states() const noexcept { return states_; }
    std::uint64_t window_size() const noexcept { return window_size_; }

private:
    SpkSegmentEvaluator() = default;

    void check_coverage(double jd, double jd2) const;
    // Throws NonFiniteEvaluation unless all six values are finite.
    void check_finite(const Triple& position, const Triple& velocity) const;
    // Start of the coefficient block of the record that holds jd + jd2, and s.
    const double* record_at(double jd, double jd2, double& s) const;

    std::int32_t data_type_ = 0;
    bool coefficients_ascending_ = false;
    double start_jd_ = 0.0;
    double end_jd_ = 0.0;
    double init_ = 0.0;
    double intlen_ = 0.0;
    std::uint64_t record_count_ = 0;
    std::uint64_t component_count_ = 0;
    std::uint64_t coefficient_count_ = 0;
    std::vector<double> coefficients_;
    std::vector<double> epochs_jd_;
    std::vector<double> states_;
    std::uint64_t window_size_ = 0;
};

class ChebyshevEvaluator final : public IEvaluator {
public:
    // Coefficients record-major, then component, then coefficient, each
    // component highest degree first. Throws the messages of
    // validate_chebyshev_payload prefixed "ChebyshevEvaluator".
    ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count,
                       std::uint64_t component_count, std::uint64_t coefficient_count,
                       std::vector<double> coefficients);
    ~ChebyshevEvaluator() override;

    // The component series values of the record holding jd, unconverted, in
    // out[0 .. component_count - 1]; the other entries 0. Throws
    // std::invalid_argument "ChebyshevEvaluator epoch is outside payload
    // coverage" before INIT or after INIT + record_count x INTLEN.
    void compute_state(StateVector& out, double jd) const override;

private:
    double init_;
    double intlen_;
    std::uint64_t record_count_;
    std::uint64_t component_count_;
    std::uint64_t coefficient_count_;
    std::vector<double> coefficients_;
};

class Type13Evaluator final : public IEvaluator {
public:
    // states: six rows of epoch count values (x, y, z km, vx, vy, vz km/s).
    // Throws the messages of validate_type13_payload prefixed
    // "Type13Evaluator".
    Type13Evaluator(std::vector<double> epochs_jd, std::vector<double> states, std::uint64_t window);
    ~Type13Evaluator() override;

    // The Hermite interpolation at jd (km, km per day); epochs outside the
    // table are extrapolated from the end window.
    void compute_state(StateVector& out, double jd) const override;

private:
    std::vector<double> epochs_jd_;
    std::vector<double> states_;
    std::uint64_t window_size_;
};

}  // namespace zarnu::native
