// Harmograms: the components of a set of longitudes, the spectrum of an orb
// intensity function and the trace batch. Arguments are converted by the
// standard containers' casters (a float for an int, or a string for a list,
// is refused with TypeError), the lock is released for the whole computation
// and the results become lists of (harmonic, amplitude, phase_deg) tuples.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include "astrology/harmogram.hpp"
#include "module/conversions.hpp"
#include "module/gil.hpp"
#include "module/number_arrays.hpp"
#include "module/registration.hpp"

namespace zarnu::bindings {

using native::HarmonicComponent;

namespace {

namespace pt = py::typing;
using ComponentTuple = pt::Tuple<int, float, float>;
// (total_strengths, sample_components), annotated as the containers' casters
// would annotate them.
using TraceResult = pt::Tuple<pt::List<float>, pt::List<pt::List<ComponentTuple>>>;
using Traces = std::pair<std::vector<double>, std::vector<std::vector<HarmonicComponent>>>;

// A new reference, or the pending Python error raised.
PyObject* checked(PyObject* object) {
    if (object == nullptr) {
        throw py::error_already_set();
    }
    return object;
}

// One sample's (harmonic, amplitude, phase_deg) tuples through the C API.
PyObject* components_to_list(const std::vector<HarmonicComponent>& components) {
    auto list = py::reinterpret_steal<py::list>(
        checked(PyList_New(static_cast<Py_ssize_t>(components.size()))));
    for (std::size_t k = 0; k < components.size(); ++k) {
        PyObject* item = checked(PyTuple_New(3));
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(k), item);
        PyTuple_SET_ITEM(item, 0, checked(PyLong_FromLong(std::get<0>(components[k]))));
        PyTuple_SET_ITEM(item, 1, checked(PyFloat_FromDouble(std::get<1>(components[k]))));
        PyTuple_SET_ITEM(item, 2, checked(PyFloat_FromDouble(std::get<2>(components[k]))));
        // An int and two floats form no reference cycle: untracked now, as
        // the collector would untrack it at its first pass, the tuple costs
        // later collections nothing.
        PyObject_GC_UnTrack(item);
    }
    return list.release().ptr();
}

// A batch returns hundreds of thousands of tuples; building them costs more
// than computing them on a few threads, so the collector is paused meanwhile.
TraceResult traces_to_python(const Traces& traces) {
    const CollectorPause pause;
    const auto& spectra = traces.second;
    auto lists = py::reinterpret_steal<py::list>(
        checked(PyList_New(static_cast<Py_ssize_t>(spectra.size()))));
    for (std::size_t s = 0; s < spectra.size(); ++s) {
        PyList_SET_ITEM(lists.ptr(), static_cast<Py_ssize_t>(s), components_to_list(spectra[s]));
    }
    return TraceResult(py::make_tuple(vector_to_list(traces.first), std::move(lists)));
}

// The samples' longitude lists, read in place from lists and tuples.
std::vector<std::vector<double>> unwrap_samples(const NumberArray<NumberArray<double>>& samples) {
    std::vector<std::vector<double>> out;
    out.reserve(samples.values.size());
    for (const NumberArray<double>& sample : samples.values) {
        out.push_back(sample.values);
    }
    return out;
}

}  // namespace

void register_harmograms(py::module_& m) {
    m.def(
        "harmogram_compute_components",
        [](const std::vector<double>& longitudes_deg, const std::vector<int>& harmonics,
           bool raw_sum) {
            ReleasedGil released;
            return native::harmogram_compute_components(longitudes_deg, harmonics, raw_sum);
        },
        py::arg("longitudes_deg"), py::arg("harmonics"), py::arg("raw_sum"),
        "Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. "
        "Returns list of (harmonic, amplitude, phase_deg).");
    m.def(
        "harmogram_trace_batch",
        [](const NumberArray<NumberArray<double>>& samples_source,
           const NumberArray<NumberArray<double>>& samples_target, bool same_source_target,
           bool ordered, bool include_self, bool raw_sum, double h0_contribution,
           const std::vector<int>& harmonics,
           const std::vector<HarmonicComponent>& intensity_components) {
            const std::vector<std::vector<double>> samples_source_lons =
                unwrap_samples(samples_source);
            const std::vector<std::vector<double>> samples_target_lons =
                unwrap_samples(samples_target);
            Traces traces;
            {
                ReleasedGil released;
                traces = native::harmogram_trace_batch(samples_source_lons, samples_target_lons,
                                                       same_source_target, ordered, include_self,
                                                       raw_sum, h0_contribution, harmonics,
                                                       intensity_components);
            }
            return traces_to_python(traces);
        },
        py::arg("samples_source_lons"), py::arg("samples_target_lons"),
        py::arg("same_source_target"), py::arg("ordered"), py::arg("include_self"),
        py::arg("raw_sum"), py::arg("h0_contribution"), py::arg("harmonics"),
        py::arg("intensity_components"),
        "Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via "
        "OpenMP. Returns (total_strengths[N], sample_components[N][H]) where each component is "
        "(harmonic, amplitude, phase_deg).");
    m.def(
        "harmogram_intensity_components",
        [](int harmonic_number, int harmonic_start, int harmonic_stop, int sample_count,
           const std::string& orb_mode, double orb_width_deg, bool include_conjunction,
           const std::string& orb_scaling_mode, double gaussian_width_deg,
           bool gaussian_fwhm_mode) {
            ReleasedGil released;
            return native::harmogram_intensity_components(
                harmonic_number, harmonic_start, harmonic_stop, sample_count, orb_mode,
                orb_width_deg, include_conjunction, orb_scaling_mode, gaussian_width_deg,
                gaussian_fwhm_mode);
        },
        py::arg("harmonic_number"), py::arg("harmonic_start"), py::arg("harmonic_stop"),
        py::arg("sample_count"), py::arg("orb_mode"), py::arg("orb_width_deg"),
        py::arg("include_conjunction"), py::arg("orb_scaling_mode"),
        py::arg("gaussian_width_deg") = 0.0, py::arg("gaussian_fwhm_mode") = false,
        "Sample the intensity orb function and compute its DFT spectrum. Returns (h0_amplitude, "
        "[(harmonic, amplitude, phase_deg), ...]).");
}

}  // namespace zarnu::bindings
