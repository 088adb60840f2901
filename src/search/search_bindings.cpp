// The longitude measures and span searches over evaluators, the occultation
// search and the search pool.
//
// The measure and search entries are registered by position only, without
// docstrings. Evaluators arrive as shared pointers (None as an empty pointer,
// refused here with ValueError before any work) and are held by those
// pointers until the call returns, so the cores can take them by reference
// with the interpreter lock released.
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "ephemeris/evaluator.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/registration.hpp"
#include "search/search_measures.hpp"
#include "search/span_searches.hpp"

namespace zarnu::bindings {

using native::IEvaluator;
using EvaluatorPtr = std::shared_ptr<IEvaluator>;

namespace {

// Throws std::invalid_argument "<name> requires <what>" when any of the
// evaluators is missing.
void require_evaluators(const char* name, const char* what,
                        std::initializer_list<const EvaluatorPtr*> evaluators) {
    for (const EvaluatorPtr* e : evaluators) {
        if (!*e) {
            throw std::invalid_argument(std::string(name) + " requires " + what);
        }
    }
}

constexpr const char* kTwoBodies = "two body evaluators and an observer evaluator";
constexpr const char* kOneBody = "a body evaluator and an observer evaluator";

// A search over [a, b] as a Python list of epochs; the lock is released for
// the whole search.
template <typename Search>
py::list epochs_of(Search&& search) {
    std::vector<double> epochs;
    {
        ReleasedGil released;
        epochs = search();
    }
    return vector_to_list(epochs);
}

}  // namespace

void register_evaluator_searches(py::module_& m) {
    m.def("longitude_difference", [](const EvaluatorPtr& body1, const EvaluatorPtr& body2,
                                     const EvaluatorPtr& observer, double jd) {
        require_evaluators("longitude_difference", kTwoBodies, {&body1, &body2, &observer});
        return native::longitude_difference(*body1, *body2, *observer, jd);
    });
    m.def("longitude_difference_batch",
          [](const EvaluatorPtr& body1, const EvaluatorPtr& body2, const EvaluatorPtr& observer,
             const std::vector<double>& epochs) {
              require_evaluators("longitude_difference_batch", kTwoBodies,
                                 {&body1, &body2, &observer});
              return epochs_of([&] {
                  return native::longitude_difference_batch(*body1, *body2, *observer, epochs);
              });
          });
    m.def("ecliptic_longitude_batch", [](const EvaluatorPtr& body, const EvaluatorPtr& observer,
                                         const std::vector<double>& epochs) {
        require_evaluators("ecliptic_longitude_batch", kOneBody, {&body, &observer});
        return epochs_of(
            [&] { return native::ecliptic_longitude_batch(*body, *observer, epochs); });
    });
    m.def("find_aspects_to_longitude", [](const EvaluatorPtr& body, const EvaluatorPtr& observer,
                                          double angle1, double angle2, double a, double b,
                                          double dt) {
        require_evaluators("find_aspects_to_longitude", kOneBody, {&body, &observer});
        return epochs_of([&] {
            return native::find_aspects_to_longitude(*body, *observer, angle1, angle2, a, b, dt);
        });
    });
    m.def("declination_batch", [](const EvaluatorPtr& body, const EvaluatorPtr& observer,
                                  const std::vector<double>& epochs) {
        require_evaluators("declination_batch", kOneBody, {&body, &observer});
        return epochs_of([&] { return native::declination_batch(*body, *observer, epochs); });
    });
    m.def("angular_separation", [](const EvaluatorPtr& body1, const EvaluatorPtr& body2,
                                   const EvaluatorPtr& observer, double jd) {
        require_evaluators("angular_separation", kTwoBodies, {&body1, &body2, &observer});
        return native::angular_separation(*body1, *body2, *observer, jd);
    });
    // The reference form under the same name. It takes what the form above
    // takes (less None), so it is never selected; the vector form joins
    // both later, with the foundation's bindings.
    m.def("angular_separation",
          static_cast<double (*)(const IEvaluator&, const IEvaluator&, const IEvaluator&, double)>(
              &native::angular_separation));
    m.def("find_conjunctions", [](const EvaluatorPtr& body1, const EvaluatorPtr& body2,
                                  const EvaluatorPtr& observer, double a, double b, double dt) {
        require_evaluators("find_conjunctions", kTwoBodies, {&body1, &body2, &observer});
        return epochs_of(
            [&] { return native::find_conjunctions(*body1, *body2, *observer, a, b, dt); });
    });
    m.def("find_aspects", [](const EvaluatorPtr& body1, const EvaluatorPtr& body2,
                             const EvaluatorPtr& observer, double aspect_deg, double a, double b,
                             double dt) {
        require_evaluators("find_aspects", kTwoBodies, {&body1, &body2, &observer});
        return epochs_of([&] {
            return native::find_aspects(*body1, *body2, *observer, aspect_deg, a, b, dt);
        });
    });
    m.def("find_stations", [](const EvaluatorPtr& target, const EvaluatorPtr& observer, double a,
                              double b, double dt) {
        require_evaluators("find_stations", kOneBody, {&target, &observer});
        return epochs_of([&] { return native::find_stations(*target, *observer, a, b, dt); });
    });
    m.def("find_ingresses", [](const EvaluatorPtr& target, const EvaluatorPtr& observer, double a,
                               double b, double dt) {
        require_evaluators("find_ingresses", kOneBody, {&target, &observer});
        return epochs_of([&] { return native::find_ingresses(*target, *observer, a, b, dt); });
    });
}

void register_occultations(py::module_&) {}

void register_search_pool(py::module_&) {}

}  // namespace zarnu::bindings
