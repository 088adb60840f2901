// Counts the Moon evaluations of the event searches over DE421: the lunar
// eclipses of 1900-2050 (1-day step), the Sun-Moon conjunctions of 2020-2030
// (1-day step) and the solar and lunar syzygy candidates of 1900-2050
// (default step and separation). Counts, unlike timings, do not depend on
// the load of the machine. Run as
//   search_evaluations KERNEL SUN EMB EARTH MOON
// each body given as start_i,end_i,data_type of its DE421 segment (the Sun
// and the Earth-Moon barycentre about the solar-system barycentre, the Earth
// and the Moon about the Earth-Moon barycentre). Prints one line per search:
// name, evaluations, events.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ephemeris/composite_evaluators.hpp"
#include "ephemeris/spk_kernel_handle.hpp"
#include "search/eclipse_search.hpp"
#include "search/span_searches.hpp"
#include "search/syzygy_candidates.hpp"

using namespace zarnu::native;

namespace {

// Counts the states computed through it (the one-epoch cache in front of it
// absorbs repeated epochs, as it does in front of any evaluator).
class CountingEvaluator final : public IEvaluator {
public:
    explicit CountingEvaluator(std::shared_ptr<IEvaluator> inner) : inner_(std::move(inner)) {}
    void compute_state(StateVector& out, double jd) const override {
        ++computed;
        inner_->evaluate(out, jd);
    }
    mutable std::atomic<long long> computed{0};

private:
    std::shared_ptr<IEvaluator> inner_;
};

SegmentSpec spec(const char* text) {
    SegmentSpec s;
    if (std::sscanf(text, "%d,%d,%d", &s.start_i, &s.end_i, &s.data_type) != 3) {
        std::fprintf(stderr, "bad segment %s\n", text);
        std::exit(2);
    }
    return s;
}

constexpr double kJd1900 = 2415020.5;
constexpr double kJd2050 = 2469807.5;
constexpr double kJd2020 = 2458849.5;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: search_evaluations KERNEL SUN EMB EARTH MOON\n");
        return 2;
    }
    const auto handle = open_spk_kernel(argv[1]);
    std::shared_ptr<IEvaluator> sun = handle->load_segment_evaluator(spec(argv[2]));
    std::shared_ptr<IEvaluator> emb = handle->load_segment_evaluator(spec(argv[3]));
    auto earth = std::make_shared<SumEvaluator>(emb, handle->load_segment_evaluator(spec(argv[4])));
    auto moon = std::make_shared<CountingEvaluator>(
        std::make_shared<SumEvaluator>(emb, handle->load_segment_evaluator(spec(argv[5]))));
    auto sun_geo = std::make_shared<RelativeEvaluator>(sun, earth);
    auto moon_geo = std::make_shared<RelativeEvaluator>(moon, earth);

    moon->computed = 0;
    const auto eclipses = find_lunar_eclipses(sun_geo, moon_geo, kJd1900, kJd2050, 696340.0,
                                              1737.1, 6378.1366, 1.0);
    std::printf("lunar eclipses 1900-2050, 1 day: %lld evaluations, %zu events\n",
                moon->computed.load(), eclipses.size());

    moon->computed = 0;
    const auto conjunctions =
        find_conjunctions(*moon, *sun, *earth, kJd2020, kJd2020 + 3652.5, 1.0);
    std::printf("Sun-Moon conjunctions 2020-2030, 1 day: %lld evaluations, %zu events\n",
                moon->computed.load(), conjunctions.size());

    moon->computed = 0;
    const auto solar =
        find_eclipse_syzygy_candidates(sun_geo, moon_geo, kJd1900, kJd2050, false, 3.0, 2.0);
    const auto lunar =
        find_eclipse_syzygy_candidates(sun_geo, moon_geo, kJd1900, kJd2050, true, 3.0, 2.0);
    std::printf("syzygy candidates 1900-2050, 2 days: %lld evaluations, %zu events\n",
                moon->computed.load(), solar.size() + lunar.size());
    return 0;
}
