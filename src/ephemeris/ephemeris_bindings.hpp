// Pieces of the ephemeris registration families, each defined beside the
// bindings of the classes and functions it registers. The families call them
// in the fixed registration order.
#pragma once

#include <pybind11/pybind11.h>

namespace zarnu::bindings {

namespace py = pybind11;

// Family 6, in order.
void register_chebyshev_and_segment_evaluator_classes(py::module_& m);  // ChebyshevEvaluator, SpkSegmentEvaluator
void register_kernel_handle_classes(py::module_& m);                    // NativeSpkKernelHandle, NativePckKernelHandle
void register_planetary_evaluator_class(py::module_& m);                // NativePlanetaryEvaluator
void register_type13_evaluator_class(py::module_& m);                   // Type13Evaluator and LagrangeEvaluator
void register_composite_evaluator_classes(py::module_& m);              // RelativeEvaluator, SumEvaluator, NegateEvaluator

// Family 15, in order.
void register_record_arithmetic(py::module_& m);       // horner ... spk_type13_record
void register_daf_catalog_reader(py::module_& m);      // read_daf_catalog
void register_kernel_openers(py::module_& m);          // open_spk_kernel, open_pck_kernel
void register_chebyshev_payload_reader(py::module_& m);  // read_spk_chebyshev_segment_payload
void register_segment_evaluator_loader(py::module_& m);  // load_spk_segment_evaluator
void register_type13_payload_reader(py::module_& m);     // read_spk_type13_segment_payload

}  // namespace zarnu::bindings
