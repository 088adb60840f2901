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
#include "search/occultation_search.hpp"
#include "search/search_measures.hpp"
#include "search/search_pool.hpp"
#include "search/span_searches.hpp"

namespace zarnu::bindings {

using native::EventType;
using native::IEvaluator;
using native::OccultationEvent;
using native::SearchPool;
using native::SearchResult;
using native::SearchTask;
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

void register_occultations(py::module_& m) {
    py::class_<OccultationEvent>(m, "OccultationEvent")
        .def_readonly("t_mid", &OccultationEvent::t_mid)
        .def_readonly("separation_min", &OccultationEvent::separation_min)
        .def_readonly("t_start", &OccultationEvent::t_start)
        .def_readonly("t_end", &OccultationEvent::t_end)
        .def_readonly("is_total", &OccultationEvent::is_total);
    // Evaluators by reference: None matches no form (TypeError). The
    // argument objects stay alive for the call.
    m.def(
        "find_occultations",
        [](const IEvaluator& target1, double r1_km, const IEvaluator& target2, double r2_km,
           const IEvaluator& observer, double a, double b, double dt) {
            std::vector<OccultationEvent> events;
            {
                ReleasedGil released;
                events = native::find_occultations(target1, r1_km, target2, r2_km, observer, a,
                                                   b, dt);
            }
            return events;
        },
        py::arg("target1"), py::arg("r1_km"), py::arg("target2"), py::arg("r2_km"),
        py::arg("observer"), py::arg("a"), py::arg("b"), py::arg("dt"));
}

void register_search_pool(py::module_& m) {
    py::enum_<EventType>(m, "EventType")
        .value("STATION", EventType::STATION)
        .value("INGRESS", EventType::INGRESS)
        .value("OCCULTATION", EventType::OCCULTATION)
        .export_values();
    py::class_<SearchResult>(m, "SearchResult")
        .def_readonly("type", &SearchResult::type)
        .def_readonly("jd", &SearchResult::jd)
        .def_readonly("description", &SearchResult::description)
        .def_readonly("value", &SearchResult::value);
    py::class_<SearchPool>(m, "SearchPool")
        .def(py::init<>())
        .def("add_station_task", &SearchPool::add_station_task)
        .def("add_ingress_task", &SearchPool::add_ingress_task)
        .def("add_occultation_task", &SearchPool::add_occultation_task)
        .def(
            "run",
            [](const SearchPool& self, double a, double b, double dt) {
                // The add methods run under the interpreter lock: a copy
                // taken under it (sharing the evaluators) is what the
                // searches read, so an add from another thread meanwhile
                // cannot touch it.
                const std::vector<SearchTask> tasks = self.tasks();
                std::vector<SearchResult> results;
                {
                    ReleasedGil released;
                    results = native::run_search_tasks(tasks, a, b, dt);
                }
                return results;
            },
            py::arg("a"), py::arg("b"), py::arg("dt") = 0.5);
}

}  // namespace zarnu::bindings
