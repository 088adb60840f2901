// The registration families of the _zarnu_native module, in the order in
// which the module's entry point calls them. Each family is defined beside the
// bindings of its subsystem; the order is part of the interface (overloads are
// tried in registration order, and classes must exist before the functions
// whose signatures name them).
#pragma once

#include <pybind11/pybind11.h>

namespace zarnu::bindings {

namespace py = pybind11;

void register_chebyshev_enclosure(py::module_& m);                 //  1 foundation
void register_module_docstring(py::module_& m);                    //  2 module
void register_evaluator_base(py::module_& m);                      //  3 ephemeris
void register_tt_to_tdb_evaluator(py::module_& m);                 //  4 ephemeris
void register_penumbral_geometry(py::module_& m);                  //  5 search
void register_segment_evaluators_and_kernels(py::module_& m);      //  6 ephemeris
void register_evaluator_searches(py::module_& m);                  //  7 search
void register_occultations(py::module_& m);                        //  8 search
void register_search_pool(py::module_& m);                         //  9 search
void register_vectors(py::module_& m);                             // 10 foundation
void register_time_scales(py::module_& m);                         // 11 foundation
void register_rotations_and_corrections(py::module_& m);           // 12 foundation
void register_angles_and_houses(py::module_& m);                   // 13 astrology
void register_primary_directions(py::module_& m);                  // 14 astrology
void register_record_arithmetic_and_kernel_access(py::module_& m); // 15 ephemeris
void register_root_finders(py::module_& m);                        // 16 foundation
void register_vector_angular_separation(py::module_& m);           // 17 foundation
void register_eclipses(py::module_& m);                            // 18 search
void register_coordinate_conversions(py::module_& m);              // 19 foundation
void register_observer_and_star_evaluators(py::module_& m);        // 20 ephemeris
void register_lunar_limb(py::module_& m);                          // 21 lunar_limb
void register_visibility(py::module_& m);                          // 22 search
void register_mean_obliquity(py::module_& m);                      // 23 foundation
void register_harmograms(py::module_& m);                          // 24 astrology

}  // namespace zarnu::bindings
