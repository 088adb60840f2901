#include "ephemeris/segment_evaluator.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "ephemeris/interpolation.hpp"

namespace zarnu::native {

namespace {

constexpr double kJ2000Jd = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
// d/ds of a type 2 series times 172800 / INTLEN is a rate per day.
constexpr double kTwoDaysSeconds = 172800.0;
constexpr std::int64_t kMaxRecordsPerSelection = 256;

// A literal, not a std::string: segments are built in calls that run with
// the interpreter lock released, and a daemon thread may still build one
// while static destruction runs at exit.
constexpr const char* kSegmentCaller = "SpkSegmentEvaluator";

// Whether |x| <= kStateBound; false for NaN.
inline bool bounded(double x) { return std::fabs(x) <= kStateBound; }

// Weights in a record's storage order (component, then word) whose sums
// with the coefficients' magnitudes bound the states of a type 2 or 3
// record for |s| <= 1 and every intermediate of their sums (chebyshev.hpp):
// (k + 1) for the values' bound and k^2 (k + 1) for the derivatives', so
// for type 2 (k + 1) max(1, k^2 max(1, 172800 / INTLEN)) covers positions,
// their sums, and velocities with theirs; for type 3 (k + 1) covers the
// positions and (k + 1) x 86400 the velocities.
std::vector<double> record_bound_weights(std::int32_t data_type, std::size_t components,
                                         std::size_t count, bool ascending, double intlen) {
    const double rate_factor = kTwoDaysSeconds / intlen;
    const double derivative_scale = rate_factor > 1.0 ? rate_factor : 1.0;
    std::vector<double> weights(components * count);
    for (std::size_t c = 0; c < components; ++c) {
        for (std::size_t k = 0; k < count; ++k) {
            const double n = static_cast<double>(k);
            double w = n + 1.0;
            if (data_type == 2) {
                const double d = (n * n) * derivative_scale;
                w = d > 1.0 ? w * d : w;
            } else if (c >= 3) {
                w = w * kSecondsPerDay;
            }
            weights[c * count + (ascending ? k : count - 1 - k)] = w;
        }
    }
    return weights;
}

// Whether every component of a record (components x count words, with one
// weight per word) has its weighted magnitude sum within kStateBound. Every
// component's sum is at most the record's whole sum, which settles a sound
// record in one pass; only a record past the bound (or with a NaN) is judged
// component by component.
inline bool record_within_weights(const double* record, const double* weights,
                                  std::size_t components, std::size_t count) {
    if (weighted_magnitude_sum(record, weights, components * count, true) <= kStateBound) {
        return true;
    }
    for (std::size_t c = 0; c < components; ++c) {
        if (!(weighted_magnitude_sum(record + c * count, weights + c * count, count, false) <=
              kStateBound)) {
            return false;
        }
    }
    return true;
}

[[noreturn, gnu::noinline, gnu::cold]] void throw_type13_evaluator_non_finite() {
    throw NonFiniteEvaluation("Type13Evaluator evaluation produced a non-finite state");
}

// Out of line and cold: the evaluators stay small enough to inline.
[[noreturn, gnu::noinline, gnu::cold]] void throw_non_finite(std::int32_t data_type) {
    switch (data_type) {
    case 2:
        throw NonFiniteEvaluation("SPK type 2 evaluation produced a non-finite state");
    case 3:
        throw NonFiniteEvaluation("SPK type 3 evaluation produced a non-finite state");
    default:
        throw NonFiniteEvaluation("SPK type 13 evaluation produced a non-finite state");
    }
}

}  // namespace

std::pair<double, double> descriptor_coverage_jd(double start_seconds, double end_seconds) {
    const double start_jd = start_seconds / kSecondsPerDay + kJ2000Jd;
    const double end_jd = end_seconds / kSecondsPerDay + kJ2000Jd;
    if (!std::isfinite(start_jd) || !std::isfinite(end_jd) || start_jd > end_jd) {
        throw std::invalid_argument("SPK descriptor coverage is invalid");
    }
    return {start_jd, end_jd};
}

// --- SpkSegmentEvaluator ---------------------------------------------------

std::shared_ptr<SpkSegmentEvaluator> SpkSegmentEvaluator::from_chebyshev_payload(
    std::int32_t data_type, ChebyshevPayload&& payload, bool coefficients_ascending,
    double start_seconds, double end_seconds) {
    if (data_type != 2 && data_type != 3) {
        throw std::runtime_error("only SPK type 2 and type 3 payloads are supported");
    }
    const auto coverage = descriptor_coverage_jd(start_seconds, end_seconds);
    std::shared_ptr<SpkSegmentEvaluator> e(new SpkSegmentEvaluator());
    e->data_type_ = data_type;
    e->coefficients_ascending_ = coefficients_ascending;
    e->start_jd_ = coverage.first;
    e->end_jd_ = coverage.second;
    e->init_ = payload.init;
    e->intlen_ = payload.intlen;
    // Negative counts (never produced by the readers) become huge and fail
    // the dimension check.
    e->record_count_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(payload.record_count));
    e->component_count_ =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(payload.component_count));
    e->coefficient_count_ =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(payload.coefficient_count));
    e->coefficients_ = std::move(payload.coefficients);
    validate_chebyshev_payload(e->record_count_, e->component_count_, e->coefficient_count_,
                               e->coefficients_, kSegmentCaller, e->init_, e->intlen_);
    // Type 2 is evaluated as three position series, type 3 as six position
    // and velocity series; the readers derive the component count from the
    // type, so anything else is a payload of another segment.
    if (e->component_count_ != (data_type == 2 ? 3u : 6u)) {
        throw std::invalid_argument(std::string(kSegmentCaller) + ": invalid payload dimensions");
    }
    e->bound_weights_ = record_bound_weights(data_type, e->component_count_,
                                             e->coefficient_count_, coefficients_ascending,
                                             e->intlen_);
    e->record_reach_.reset(new std::atomic<double>[e->record_count_]);
    for (std::uint64_t i = 0; i < e->record_count_; ++i) {
        e->record_reach_[i].store(kReachUnjudged, std::memory_order_relaxed);
    }
    return e;
}

std::shared_ptr<SpkSegmentEvaluator> SpkSegmentEvaluator::from_type13_payload(
    Type13Payload&& payload, double start_seconds, double end_seconds) {
    const auto coverage = descriptor_coverage_jd(start_seconds, end_seconds);
    std::shared_ptr<SpkSegmentEvaluator> e(new SpkSegmentEvaluator());
    e->data_type_ = 13;
    e->start_jd_ = coverage.first;
    e->end_jd_ = coverage.second;
    e->epochs_jd_ = std::move(payload.epochs_jd);
    e->states_ = std::move(payload.states);
    e->window_size_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(payload.window_size));
    validate_type13_payload(e->epochs_jd_, e->states_, e->window_size_, kSegmentCaller);
    // Beyond its epochs the Hermite polynomial of an end window grows without
    // bound; a coverage within them never asks for that.
    if (e->start_jd_ < e->epochs_jd_.front() || e->end_jd_ > e->epochs_jd_.back()) {
        throw std::invalid_argument("SPK type 13 descriptor coverage lies outside its epochs");
    }
    return e;
}

SpkSegmentEvaluator::~SpkSegmentEvaluator() = default;

void SpkSegmentEvaluator::check_coverage(double jd, double jd2) const {
    const double w = jd + jd2;
    if (!std::isfinite(w) || start_jd_ > w || w > end_jd_) {
        throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage");
    }
}

RecordPosition SpkSegmentEvaluator::locate_record(double jd, double jd2) const {
    return locate_chebyshev_record(jd, jd2, init_, intlen_, record_count_);
}

std::size_t SpkSegmentEvaluator::record_index_at(double jd, double jd2, double& s) const {
    const RecordPosition where = locate_record(jd, jd2);
    s = chebyshev_normalised_time(where.offset, intlen_);
    return static_cast<std::size_t>(where.index);
}

bool SpkSegmentEvaluator::record_within_bound(std::size_t index, double reach) const {
    // Positions (and type 3 velocities, before their x 86400) are values of
    // the sums; type 2 velocities are derivatives times 172800 / INTLEN.
    // Every intermediate stays within 5 kStateBound, finite. A NaN bound
    // fails every test.
    const double rate_factor = data_type_ == 2 ? kTwoDaysSeconds / intlen_ : kSecondsPerDay;
    const ChebyshevBounds b = chebyshev_bounds(record_words(index), component_count_,
                                               coefficient_count_, coefficients_ascending_, reach);
    bool sound = true;
    for (std::size_t c = 0; c < component_count_; ++c) {
        sound = sound && b.values[c] <= kStateBound;
        if (data_type_ == 2) {
            sound = sound && b.derivatives[c] <= kStateBound &&
                    b.derivatives[c] * rate_factor <= kStateBound;
        } else if (c >= 3) {
            sound = sound && b.values[c] * rate_factor <= kStateBound;
        }
    }
    return sound;
}

bool SpkSegmentEvaluator::record_sound(std::size_t index) const {
    return record_within_weights(record_words(index), bound_weights_.data(), component_count_,
                                 coefficient_count_);
}

void SpkSegmentEvaluator::admit_record(std::size_t index, double s) const {
    std::atomic<double>& reach = record_reach_[index];
    double sound_to = reach.load(std::memory_order_relaxed);
    if (sound_to == kReachUnjudged) {
        sound_to = record_sound(index) ? 1.0 : kReachRefused;
        reach.store(sound_to, std::memory_order_relaxed);
    }
    if (!(std::fabs(s) <= sound_to)) {
        admit_beyond(index, s, sound_to);
    }
}

void SpkSegmentEvaluator::admit_beyond(std::size_t index, double s, double sound_to) const {
    // A sound record asked beyond its ends is judged for this s alone.
    if (sound_to < 0.0 || !record_within_bound(index, std::fabs(s))) {
        throw_non_finite(data_type_);
    }
}

void SpkSegmentEvaluator::check_bounded(const Triple& position, const Triple& velocity) const {
    if (!(bounded(position[0]) && bounded(position[1]) && bounded(position[2]) &&
          bounded(velocity[0]) && bounded(velocity[1]) && bounded(velocity[2]))) {
        throw_non_finite(data_type_);
    }
}

Triple SpkSegmentEvaluator::position(double jd, double jd2) const {
    check_coverage(jd, jd2);
    Triple out{};
    if (data_type_ == 13) {
        double state[6];
        interpolate_type13(epochs_jd_.data(), states_.data(), epochs_jd_.size(), window_size_,
                           state, jd + jd2);
        out = {state[0], state[1], state[2]};
        check_bounded(out, Triple{state[3], state[4], state[5]});
        return out;
    }
    double s = 0.0;
    const std::size_t index = record_index_at(jd, jd2, s);
    const double* record = bounded_record(index, s);
    // Type 2: the three-component value kernel where the processor has one.
    // Type 3: the first three of its six series, scalar sums.
    chebyshev_components(record, 3, coefficient_count_, coefficients_ascending_, s, out.data(),
                         nullptr, data_type_ == 2);
    return out;
}

Triple SpkSegmentEvaluator::position_unchecked(double jd, double jd2) const {
    if (data_type_ == 13) {
        return position(jd, jd2);
    }
    check_coverage(jd, jd2);
    Triple out{};
    double s = 0.0;
    const double* record = record_words(record_index_at(jd, jd2, s));
    chebyshev_components(record, 3, coefficient_count_, coefficients_ascending_, s, out.data(),
                         nullptr, data_type_ == 2);
    return out;
}

PositionVelocity SpkSegmentEvaluator::position_and_velocity(double jd, double jd2) const {
    check_coverage(jd, jd2);
    PositionVelocity pv;
    if (data_type_ == 13) {
        double state[6];
        interpolate_type13(epochs_jd_.data(), states_.data(), epochs_jd_.size(), window_size_,
                           state, jd + jd2);
        pv.position = {state[0], state[1], state[2]};
        pv.velocity = {state[3], state[4], state[5]};
        check_bounded(pv.position, pv.velocity);
        return pv;
    }
    double s = 0.0;
    const std::size_t index = record_index_at(jd, jd2, s);
    const double* record = bounded_record(index, s);
    if (data_type_ == 2) {
        double derivatives[3];
        chebyshev_components(record, 3, coefficient_count_, coefficients_ascending_, s,
                             pv.position.data(), derivatives, true);
        const double f = kTwoDaysSeconds / intlen_;
        for (std::size_t c = 0; c < 3; ++c) {
            pv.velocity[c] = derivatives[c] * f;
        }
        return pv;
    }
    double values[6];
    chebyshev_components(record, 6, coefficient_count_, coefficients_ascending_, s, values, nullptr,
                         false);
    for (std::size_t c = 0; c < 3; ++c) {
        pv.position[c] = values[c];
        pv.velocity[c] = values[c + 3] * kSecondsPerDay;  // km/s to km per day
    }
    return pv;
}

// Flattened: the evaluation inlined, as position_and_velocity is on its own.
[[gnu::flatten]] void SpkSegmentEvaluator::compute_state(StateVector& out, double jd) const {
    const PositionVelocity pv = position_and_velocity(jd, 0.0);
    out = {pv.position[0], pv.position[1], pv.position[2],
           pv.velocity[0], pv.velocity[1], pv.velocity[2]};
}

ChebyshevMetadata SpkSegmentEvaluator::chebyshev_metadata() const {
    if (data_type_ != 2 && data_type_ != 3) {
        throw std::invalid_argument("Chebyshev metadata requires an SPK type 2 or 3 segment");
    }
    return {init_, intlen_, record_count_, component_count_, coefficient_count_};
}

std::vector<double> SpkSegmentEvaluator::chebyshev_records(std::int64_t first,
                                                           std::int64_t count) const {
    if ((data_type_ != 2 && data_type_ != 3) || count < 1 || count > kMaxRecordsPerSelection ||
        first < 0 || static_cast<std::uint64_t>(first) >= record_count_ ||
        record_count_ - static_cast<std::uint64_t>(first) < static_cast<std::uint64_t>(count)) {
        throw std::invalid_argument("invalid bounded Chebyshev record selection");
    }
    const std::size_t g = coefficient_count_;
    const std::size_t per_record = component_count_ * g;
    std::vector<double> out(static_cast<std::size_t>(count) * per_record);
    const double* source = coefficients_.data() + static_cast<std::size_t>(first) * per_record;
    for (std::size_t component = 0; component < static_cast<std::size_t>(count) * component_count_;
         ++component) {
        const double* in = source + component * g;
        double* to = out.data() + component * g;
        for (std::size_t j = 0; j < g; ++j) {
            to[j] = coefficients_ascending_ ? in[j] : in[g - 1 - j];
        }
    }
    return out;
}

// --- ChebyshevEvaluator ----------------------------------------------------

ChebyshevEvaluator::ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count,
                                       std::uint64_t component_count,
                                       std::uint64_t coefficient_count,
                                       std::vector<double> coefficients)
    : init_(init),
      intlen_(intlen),
      record_count_(record_count),
      component_count_(component_count),
      coefficient_count_(coefficient_count),
      coefficients_(std::move(coefficients)) {
    validate_chebyshev_payload(record_count_, component_count_, coefficient_count_, coefficients_,
                               "ChebyshevEvaluator", init_, intlen_);
    // Every record judged here, its payload being in memory whole: sound
    // when each component's sum (k + 1) |c_k| bounds its values and the
    // intermediates of its sums within kStateBound for |s| <= 1
    // (chebyshev.hpp). Weights in storage order, highest degree first.
    const std::size_t g = coefficient_count_;
    const std::size_t per_record = component_count_ * g;
    std::vector<double> weights(per_record);
    for (std::size_t j = 0; j < per_record; ++j) {
        weights[j] = static_cast<double>(g - j % g);
    }
    record_reach_.resize(record_count_);
    for (std::size_t q = 0; q < record_count_; ++q) {
        const bool sound = record_within_weights(coefficients_.data() + q * per_record,
                                                 weights.data(), component_count_, g);
        record_reach_[q] = sound ? 1.0 : -1.0;
    }
}

void ChebyshevEvaluator::admit_beyond(std::size_t q, double s) const {
    // The nearest record, asked within the rounding of the epoch beyond one
    // of its ends: sound if its bounds for |s| hold.
    if (record_reach_[q] > 0.0) {
        const ChebyshevBounds b =
            chebyshev_bounds(coefficients_.data() + q * component_count_ * coefficient_count_,
                             component_count_, coefficient_count_, false, std::fabs(s));
        bool sound = true;
        for (std::size_t c = 0; c < component_count_; ++c) {
            sound = sound && b.values[c] <= kStateBound;
        }
        if (sound) {
            return;
        }
    }
    throw NonFiniteEvaluation("ChebyshevEvaluator evaluation produced a non-finite state");
}

ChebyshevEvaluator::~ChebyshevEvaluator() = default;

void ChebyshevEvaluator::compute_state(StateVector& out, double jd) const {
    const double d = ((jd - kJ2000Jd) * kSecondsPerDay) - init_;
    const double records = static_cast<double>(record_count_);
    if (d < 0.0 || d > records * intlen_) {
        throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
    }
    const double qd = std::floor(d / intlen_);
    std::uint64_t q = 0;
    if (!(qd < records)) {
        q = record_count_ - 1;  // the end point belongs to the last record
    } else {
        q = static_cast<std::uint64_t>(qd);
    }
    const double s =
        chebyshev_normalised_time(d - static_cast<double>(q) * intlen_, intlen_);
    if (!(std::fabs(s) <= record_reach_[q])) {
        admit_beyond(q, s);
    }
    out.fill(0.0);
    chebyshev_components(coefficients_.data() + q * component_count_ * coefficient_count_,
                         component_count_, coefficient_count_, false, s, out.data(), nullptr,
                         true);
}

// --- Type13Evaluator -------------------------------------------------------

Type13Evaluator::Type13Evaluator(std::vector<double> epochs_jd, std::vector<double> states,
                                 std::uint64_t window)
    : epochs_jd_(std::move(epochs_jd)), states_(std::move(states)), window_size_(window) {
    validate_type13_payload(epochs_jd_, states_, window_size_, "Type13Evaluator");
}

Type13Evaluator::~Type13Evaluator() = default;

void Type13Evaluator::compute_state(StateVector& out, double jd) const {
    interpolate_type13(epochs_jd_.data(), states_.data(), epochs_jd_.size(), window_size_,
                       out.data(), jd);
    if (!(bounded(out[0]) && bounded(out[1]) && bounded(out[2]) && bounded(out[3]) &&
          bounded(out[4]) && bounded(out[5]))) {
        throw_type13_evaluator_non_finite();
    }
}

}  // namespace zarnu::native
