// Evaluators over the data of one segment.
//
// SpkSegmentEvaluator holds one SPK segment of type 2, 3 or 13 (or a PCK type
// 2 segment, held as type 2) read from a kernel, with its descriptor's
// coverage. ChebyshevEvaluator and Type13Evaluator evaluate payloads that a
// caller supplies. All three are immutable after construction apart from the
// one-epoch cache of their IEvaluator base, and own copies of their data.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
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

// The largest magnitude of a state component (km, km per day) that an SPK
// segment evaluator returns. A record of a type 2 or 3 segment whose
// coefficients let a state, or an intermediate of its sums, come nearer the
// largest double than this is refused as a whole, on its first use; a type
// 13 state beyond it is refused. Far above any body's state and far below
// overflow (1.8e308), so sums and differences of many states, and unit
// conversions such as x 86400, stay finite.
constexpr double kStateBound = 1e300;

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
    // evaluation produced a non-finite state" for an epoch of a record whose
    // coefficients could give a state component beyond kStateBound (types 2
    // and 3: the record is judged once, on its first use, whatever the
    // epoch, path or components asked for), or a type 13 state with a
    // component beyond it. Every component returned is within kStateBound.
    Triple position(double jd, double jd2) const;

    // Position (km) and velocity (km per day) at jd + jd2; errors as position.
    PositionVelocity position_and_velocity(double jd, double jd2) const;

    // position without the record's judgement (types 2 and 3), for the PCK
    // handle, which tests its Euler angles with a message of its own.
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
    // Throws NonFiniteEvaluation unless all six values are within
    // kStateBound (type 13).
    void check_bounded(const Triple& position, const Triple& velocity) const;
    // The index of the record that holds jd + jd2, and s.
    std::size_t record_index_at(double jd, double jd2, double& s) const;
    const double* record_words(std::size_t index) const {
        return coefficients_.data() + index * component_count_ * coefficient_count_;
    }
    // record_words of a record judged sound, for an epoch at s; throws
    // NonFiniteEvaluation for a refused record. An epoch that the locator
    // gives the nearest record from just beyond its ends (within the rounding
    // of the epoch, |s| > 1) is judged on its own for its s. One load and one
    // branch once the record is judged sound.
    const double* bounded_record(std::size_t index, double s) const {
        if (!(std::fabs(s) <= record_reach_[index].load(std::memory_order_relaxed))) {
            admit_record(index, s);
        }
        return record_words(index);
    }
    // Whether the record's states and sums stay within kStateBound for
    // every |s| <= 1, from bound_weights_.
    bool record_sound(std::size_t index) const;
    // The same for every |s| <= reach (> 1), from chebyshev_bounds.
    bool record_within_bound(std::size_t index, double reach) const;
    // The slow side of bounded_record: judges an unjudged record and records
    // the verdict, then throws NonFiniteEvaluation unless the record is
    // sound at s. Out of line but not cold: it runs once per record, and
    // its judging is inlined.
    [[gnu::noinline]] void admit_record(std::size_t index, double s) const;
    // The rest for an |s| beyond sound_to: throws NonFiniteEvaluation unless
    // the record is sound and its bounds hold at s.
    [[gnu::noinline, gnu::cold]] void admit_beyond(std::size_t index, double s,
                                                   double sound_to) const;

    // Per record of a type 2 or 3 segment, the reach in |s| up to which it
    // is sound: 1 once judged sound, kReachRefused once refused,
    // kReachUnjudged until its first bounded use (both negative, so that no
    // |s| passes). Judging is deterministic, so threads that judge one
    // record at once store the same value; a relaxed atomic needs no lock,
    // and a forked child inherits values that stay true.
    static constexpr double kReachUnjudged = -1.0;
    static constexpr double kReachRefused = -2.0;
    std::unique_ptr<std::atomic<double>[]> record_reach_;
    // The weights of record_sound, one per word of a record.
    std::vector<double> bound_weights_;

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
    // coverage" before INIT or after INIT + record_count x INTLEN, and
    // NonFiniteEvaluation "ChebyshevEvaluator evaluation produced a
    // non-finite state" at every epoch of a record whose coefficients could
    // give a value beyond kStateBound (each record judged at construction).
    void compute_state(StateVector& out, double jd) const override;

private:
    // For |s| beyond the record's reach: throws NonFiniteEvaluation unless
    // the record is sound and its bounds hold for |s| (> 1, within rounding).
    [[gnu::noinline, gnu::cold]] void admit_beyond(std::size_t q, double s) const;

    double init_;
    double intlen_;
    std::uint64_t record_count_;
    std::uint64_t component_count_;
    std::uint64_t coefficient_count_;
    std::vector<double> coefficients_;
    // Per record, the |s| up to which it is sound: 1, or -1 when refused.
    std::vector<double> record_reach_;
};

class Type13Evaluator final : public IEvaluator {
public:
    // states: six rows of epoch count values (x, y, z km, vx, vy, vz km/s).
    // Throws the messages of validate_type13_payload prefixed
    // "Type13Evaluator".
    Type13Evaluator(std::vector<double> epochs_jd, std::vector<double> states, std::uint64_t window);
    ~Type13Evaluator() override;

    // The Hermite interpolation at jd (km, km per day); epochs outside the
    // table are extrapolated from the end window. Throws
    // NonFiniteEvaluation "Type13Evaluator evaluation produced a non-finite
    // state" when a component is beyond kStateBound or not finite.
    void compute_state(StateVector& out, double jd) const override;

private:
    std::vector<double> epochs_jd_;
    std::vector<double> states_;
    std::uint64_t window_size_;
};

}  // namespace zarnu::native
