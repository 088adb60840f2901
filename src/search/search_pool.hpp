// A batch of station, ingress and occultation searches run over one span in
// one call, with one list of results sorted by epoch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ephemeris/evaluator.hpp"

namespace zarnu::native {

enum class EventType : int {
    STATION = 0,      // a station of a body's frame longitude (find_stations)
    INGRESS = 1,      // a crossing of a multiple of 30 degrees (find_ingresses)
    OCCULTATION = 2,  // a contact of two apparent discs (find_occultations)
};

// One queued search. target2 is empty and the radii are 0 except for
// occultations.
struct SearchTask {
    EventType type = EventType::STATION;
    std::shared_ptr<IEvaluator> target1;
    std::shared_ptr<IEvaluator> target2;
    std::shared_ptr<IEvaluator> observer;
    double r1_km = 0.0;
    double r2_km = 0.0;
};

// One event found by a pool. value is 0 for stations and ingresses and the
// minimum separation in degrees for occultations (jd is then its t_mid).
struct SearchResult {
    EventType type = EventType::STATION;
    double jd = 0.0;
    std::string description;  // "STATION", "INGRESS" or "OCCULTATION"
    double value = 0.0;
};

// Runs the tasks in order over [a, b] with step dt, exactly as
// find_stations, find_ingresses and find_occultations do, and returns every
// result sorted by jd (results with equal jd in no fixed order). No tasks
// give an empty list, whatever the span and step. Throws
// std::invalid_argument "SearchPool.run: ..." for a span or step that cannot
// be scanned (check_scan_span), before any task runs; any failure of a search
// passes through and discards the results gathered so far.
std::vector<SearchResult> run_search_tasks(const std::vector<SearchTask>& tasks, double a,
                                           double b, double dt);

// Queued searches in insertion order. The pool shares the evaluators of its
// tasks for as long as it lives. Not locked: callers that add tasks from
// several threads must serialise the adds and run on a copy of tasks().
class SearchPool {
public:
    // Each add throws std::invalid_argument "SearchPool.<method> requires ..."
    // when an evaluator is missing, and leaves the pool unchanged.
    void add_station_task(std::shared_ptr<IEvaluator> target, std::shared_ptr<IEvaluator> observer);
    void add_ingress_task(std::shared_ptr<IEvaluator> target, std::shared_ptr<IEvaluator> observer);
    void add_occultation_task(std::shared_ptr<IEvaluator> target1, double r1_km,
                              std::shared_ptr<IEvaluator> target2, double r2_km,
                              std::shared_ptr<IEvaluator> observer);

    // run_search_tasks over the queued tasks; they stay queued.
    std::vector<SearchResult> run(double a, double b, double dt) const;

    const std::vector<SearchTask>& tasks() const noexcept { return tasks_; }

private:
    void add_one_body_task(EventType type, const char* method, std::shared_ptr<IEvaluator> target,
                           std::shared_ptr<IEvaluator> observer);

    std::vector<SearchTask> tasks_;
};

}  // namespace zarnu::native
