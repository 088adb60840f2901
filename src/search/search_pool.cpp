/*
 * Queues search tasks after checking their evaluators, and runs them over one span. Each task is
 * sent by type to find_stations, find_ingresses or find_occultations, and every epoch or
 * occultation found becomes a SearchResult. run_search_tasks checks the span once before any
 * search, appends results task by task, then sorts all of them by jd. SearchPool only holds the
 * queue and hands it unchanged to run_search_tasks.
 */
#include "search/search_pool.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/root_finders.hpp"
#include "search/occultation_search.hpp"
#include "search/span_searches.hpp"

namespace zarnu::native {

namespace {

// A null shared_ptr gives the message "SearchPool.<method> requires <what>".
void require(const std::shared_ptr<IEvaluator>& e, const char* method, const char* what) {
    if (!e) {
        throw std::invalid_argument(std::string("SearchPool.") + method + " requires " + what);
    }
}

// Requirement texts for the messages: one-body tasks versus occultation tasks.
constexpr const char* kOneBody = "a target evaluator and an observer evaluator";
constexpr const char* kTwoBodies = "two target evaluators and an observer evaluator";

// Each epoch becomes one result whose value is 0.
void append_epochs(std::vector<SearchResult>& out, EventType type, const char* description,
                   const std::vector<double>& epochs) {
    for (double t : epochs) {
        out.push_back(SearchResult{type, t, description, 0.0});
    }
}

}  // namespace

std::vector<SearchResult> run_search_tasks(const std::vector<SearchTask>& tasks, double a,
                                           double b, double dt) {
    // A pool without tasks has nothing to scan, whatever the span and step.
    if (tasks.empty()) {
        // Returning before check_scan_span means an invalid span is not rejected when there are no
        // tasks.
        return {};
    }
    // The span is checked under the pool's name before any search runs, so a bad span fails with a
    // SearchPool.run message.
    check_scan_span("SearchPool.run", a, b, dt);
    std::vector<SearchResult> results;
    for (const SearchTask& task : tasks) {
        switch (task.type) {
        case EventType::STATION:
            // The evaluators are dereferenced without a check. The add methods require them to be
            // non-null.
            append_epochs(results, EventType::STATION, "STATION",
                          find_stations(*task.target1, *task.observer, a, b, dt));
            break;
        case EventType::INGRESS:
            append_epochs(results, EventType::INGRESS, "INGRESS",
                          find_ingresses(*task.target1, *task.observer, a, b, dt));
            break;
        case EventType::OCCULTATION:
            for (const OccultationEvent& e :
                 find_occultations(*task.target1, task.r1_km, *task.target2, task.r2_km,
                                   *task.observer, a, b, dt)) {
                // The event's t_mid becomes jd, and its minimum separation becomes value.
                results.push_back(
                    SearchResult{EventType::OCCULTATION, e.t_mid, "OCCULTATION", e.separation_min});
            }
            break;
        }
    }
    // std::sort is not stable, so results with equal jd come out in no fixed order.
    std::sort(results.begin(), results.end(),
              [](const SearchResult& x, const SearchResult& y) { return x.jd < y.jd; });
    return results;
}

void SearchPool::add_one_body_task(EventType type, const char* method,
                                   std::shared_ptr<IEvaluator> target,
                                   std::shared_ptr<IEvaluator> observer) {
    // Both evaluators are checked before the push, so a throw leaves tasks_ unchanged.
    require(target, method, kOneBody);
    require(observer, method, kOneBody);
    // One-body tasks carry no second target and zero radii.
    tasks_.push_back(SearchTask{type, std::move(target), nullptr, std::move(observer), 0.0, 0.0});
}

void SearchPool::add_station_task(std::shared_ptr<IEvaluator> target,
                                  std::shared_ptr<IEvaluator> observer) {
    add_one_body_task(EventType::STATION, "add_station_task", std::move(target),
                      std::move(observer));
}

void SearchPool::add_ingress_task(std::shared_ptr<IEvaluator> target,
                                  std::shared_ptr<IEvaluator> observer) {
    add_one_body_task(EventType::INGRESS, "add_ingress_task", std::move(target),
                      std::move(observer));
}

void SearchPool::add_occultation_task(std::shared_ptr<IEvaluator> target1, double r1_km,
                                      std::shared_ptr<IEvaluator> target2, double r2_km,
                                      std::shared_ptr<IEvaluator> observer) {
    // All three evaluators are checked before tasks_ is touched.
    require(target1, "add_occultation_task", kTwoBodies);
    require(target2, "add_occultation_task", kTwoBodies);
    require(observer, "add_occultation_task", kTwoBodies);
    tasks_.push_back(SearchTask{EventType::OCCULTATION, std::move(target1), std::move(target2),
                                std::move(observer), r1_km, r2_km});
}

std::vector<SearchResult> SearchPool::run(double a, double b, double dt) const {
    // The queue is passed by reference and stays queued for later runs.
    return run_search_tasks(tasks_, a, b, dt);
}

}  // namespace zarnu::native
