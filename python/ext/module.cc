// velmora._core: the C++ half of the Python module `velmora` (python/velmora
// holds the other half, which builds DataFrames and dicts from what these
// functions return, typed by the output registry that tables() returns). A
// run goes through the program's own runner (runner/runner.h) into tables,
// files or neither; this file adds only what the interpreter needs: its lock
// released while the run ticks, and Ctrl-C looked at every
// kTicksBetweenStopChecks ticks, raising KeyboardInterrupt with nothing
// published. The listings are the checker's (listings/).
// Every failure the program reports as "Fatal error: exception MESSAGE"
// raises velmora.Error(MESSAGE).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "check/check.h"
#include "check/report.h"
#include "core/faults.h"
#include "core/simulation.h"
#include "listings/keys.h"
#include "listings/offered_load.h"
#include "listings/output_tables.h"
#include "listings/resolved.h"
#include "output/csv_files.h"
#include "py_columns.h"
#include "runner/runner.h"
#include "scaling/targets.h"
#include "scenario/fields.h"
#include "scenario_input.h"
#include "sim/metric_window.h"

namespace py = pybind11;

namespace velmora {
namespace {

// Text that may hold a path's bytes, decoded as os.fsdecode decodes a path:
// bytes that are not UTF-8 become surrogates, not a UnicodeDecodeError.
py::str fs_text(const std::string& text) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

[[noreturn]] void raise_error(const std::string& message) {
  // A failure that a signal caused (a Ctrl-C that interrupted the opening of
  // a FIFO) is the signal's: its handler raises KeyboardInterrupt, which code
  // that catches velmora.Error must never swallow.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  py::object error = py::module_::import("velmora._core").attr("Error");
  PyErr_SetObject(error.ptr(), fs_text(message).ptr());
  throw py::error_already_set();
}

// Runs `body`, turning the program's failures into velmora.Error.
template <typename Body>
auto guarded(Body&& body) {
  try {
    return body();
  } catch (const py::error_already_set&) {
    throw;
  } catch (const FatalError& e) {
    raise_error(e.message);
  } catch (const std::exception& e) {
    raise_error(e.what());
  }
}

// The design named as on the program's command line; pcs when none is.
System design_of(const std::optional<std::string>& design) {
  return design ? system_of_string(*design) : System::kPcs;
}

LoadedScenario load(const ScenarioInput& input, System design) {
  std::string what = input.is_path ? input.path_or_text : std::string(kTextFileName);
  return during("reading " + what, [&] { return load_input(input, design); });
}

OutputFile table_named(const std::string& name) {
  for (OutputFile file : kOutputFiles) {
    if (file != OutputFile::kSummary && table_key(file) == name) return file;
  }
  throw std::invalid_argument("no table named " + name);
}

// The run's judgement as a dict of counts: "ticks", "requests", "rejected"
// and "over" ({column: ticks over its target}, for the targets judged in the
// run's design, in the registry's order).
py::dict judged_dict(const Judged& j) {
  py::dict over;
  for (size_t i = 0; i < kTargetCount; ++i) {
    if (j.judged[i]) over[py::str(kTargets[i].column)] = j.over[i];
  }
  py::dict out;
  out["settle_us"] = j.settings.settle_us;
  out["ticks"] = j.ticks;
  out["requests"] = j.requests;
  out["rejected"] = j.rejected;
  out["over"] = over;
  return out;
}

py::tuple run(const std::string& scenario, bool is_path, const std::optional<std::string>& design,
              const std::vector<std::string>& tables, const std::optional<std::string>& out,
              std::optional<int64_t> judge_settle_us) {
  RunTargets targets;
  targets.judge_settle_us = judge_settle_us;
  for (const std::string& name : tables) {
    targets.tables[static_cast<size_t>(table_named(name))] = true;
  }
  targets.out_dir = out;
  RunOutcome outcome = guarded([&] {
    py::gil_scoped_release released;
    LoadedScenario loaded = load(ScenarioInput{scenario, is_path}, design_of(design));
    // Ctrl-C: Python's handler only notes the signal; asking for it with the
    // lock held runs that handler, which raises KeyboardInterrupt.
    return run_scenario(loaded.scenario, targets, [](const Simulation&) {
      py::gil_scoped_acquire held;
      return PyErr_CheckSignals() != 0;
    });
  });
  // The exception the signal's handler raised (KeyboardInterrupt for Ctrl-C).
  if (outcome.stopped) throw py::error_already_set();
  py::dict columns;
  for (const std::string& name : tables) {
    columns[py::str(name)] = python_columns(outcome.tables[static_cast<size_t>(table_named(name))]);
  }
  py::object judged = py::none();
  if (outcome.judged) judged = judged_dict(*outcome.judged);
  py::list wrapped;
  for (const std::string& key : outcome.wrapped) wrapped.append(py::str(key));
  return py::make_tuple(py::str(outcome.summary), columns, judged, wrapped);
}

// The findings name the file as given, bytes and all.
py::str check(const std::string& scenario, bool is_path, const std::optional<std::string>& design) {
  std::string findings = guarded([&] {
    CheckOptions options;
    if (design) options.system = design_of(design);
    py::gil_scoped_release released;
    if (is_path) return findings_json(check_file(scenario, options));
    ScenarioInput input{scenario, false};
    size_t size = 0;
    std::string padded = padded_input(input, size);
    return findings_json(check_text(std::string(kTextFileName), padded, size, options));
  });
  return fs_text(findings);
}

std::string resolve(const std::string& scenario, bool is_path,
                    const std::optional<std::string>& design) {
  return guarded([&] {
    LoadedScenario loaded = load(ScenarioInput{scenario, is_path}, design_of(design));
    return resolved_text(loaded.scenario, loaded.sources, true);
  });
}

// velmora-check --offered-load's CSV, or velmora.Error with what the run
// would refuse.
std::string offered_load(const std::string& scenario, bool is_path,
                         const std::optional<std::string>& design) {
  return guarded([&] {
    LoadedScenario loaded = load(ScenarioInput{scenario, is_path}, design_of(design));
    if (std::optional<std::string> refused = refusal(loaded.scenario)) throw FatalError{*refused};
    std::string csv;
    py::gil_scoped_release released;
    write_offered_load(loaded.scenario, [&](std::string_view piece) { csv.append(piece); });
    return csv;
  });
}

// The ticks the run takes, or velmora.Error with what it would refuse.
uint64_t ticks_of(const std::string& scenario, bool is_path,
                  const std::optional<std::string>& design) {
  return guarded([&] {
    LoadedScenario loaded = load(ScenarioInput{scenario, is_path}, design_of(design));
    if (std::optional<std::string> refused = refusal(loaded.scenario)) throw FatalError{*refused};
    return *tick_count(loaded.scenario);
  });
}

py::list design_names(std::span<const System> designs) {
  py::list names;
  for (System system : designs) names.append(py::str(string_of_system(system)));
  return names;
}

// The scenario's faults as a list of dicts, in its order, with the ticks at
// which each strikes and is repaired; velmora.Error with what the run would
// refuse.
py::list faults(const std::string& scenario, bool is_path,
                const std::optional<std::string>& design) {
  LoadedScenario loaded = guarded([&] {
    LoadedScenario l = load(ScenarioInput{scenario, is_path}, design_of(design));
    if (std::optional<std::string> refused = refusal(l.scenario)) throw FatalError{*refused};
    return l;
  });
  const std::vector<Fault>& list = loaded.scenario.faults;
  auto optional_int = [](const std::optional<int64_t>& v) {
    return v ? py::object(py::int_(*v)) : py::object(py::none());
  };
  py::list out;
  for (size_t i = 0; i < list.size(); ++i) {
    const Fault& f = list[i];
    bool degrades = is_degradation(f.what);
    FaultTicks ticks = fault_ticks(loaded.scenario, f);
    py::dict fault;
    fault["index"] = i;
    fault["what"] = py::str(string_of_fault_part(f.what));
    fault["key"] = py::str(key_path(GroupId::kTopology, topology_key_of(f.what)));
    fault["count"] = degrades ? py::object(py::none()) : py::object(py::int_(f.count));
    fault["factor"] = degrades ? py::object(py::float_(f.factor)) : py::object(py::none());
    fault["at_us"] = f.at_us;
    fault["for_us"] = optional_int(f.for_us);
    fault["start_us"] = optional_int(ticks.strike_us);
    fault["end_us"] = optional_int(ticks.repair_us);
    fault["description"] = py::str(describe_fault(f));
    out.append(fault);
  }
  return out;
}

// The targets registry as a list of dicts; None where a limit has no action
// or summary key.
py::list targets() {
  py::list out;
  for (const Target& t : kTargets) {
    py::dict target;
    target["column"] = py::str(t.column);
    target["key"] = py::str(key_path_of(t));
    target["unit"] = py::str(key_of(t).unit);
    target["breach"] = py::str(string_of_breach(t.breach));
    py::object action = py::none();
    py::object dimension = py::none();
    if (t.action) {
      action = py::str(string_of_scale_action(*t.action));
      dimension = py::str(dimension_of(*t.action));
    }
    target["action"] = action;
    target["dimension"] = dimension;
    target["designs"] = design_names(designs_of(t));
    target["scaled"] = design_names(t.scaled_in);
    target["judged"] = design_names(t.judged_in);
    target["summary_key"] =
        t.summary_key.empty() ? py::object(py::none()) : py::object(py::str(t.summary_key));
    out.append(target);
  }
  return out;
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(_core, m) {
  m.doc() = "The simulation and the scenario checker, in process (see the package velmora).";
  m.attr("Error") = py::reinterpret_steal<py::object>(
      PyErr_NewException("velmora.Error", PyExc_Exception, nullptr));
  m.def("run", &velmora::run, py::arg("scenario"), py::arg("is_path"), py::arg("design"),
        py::arg("tables"), py::arg("out"), py::arg("judge_settle_us"),
        "Runs a scenario; returns (summary.json's text, {table: (names, columns)}, the "
        "judgement's counts or None, summary.json's keys of the counts that wrapped).");
  m.def("check", &velmora::check, py::arg("scenario"), py::arg("is_path"), py::arg("design"),
        "velmora-check --json's findings, as JSON text.");
  m.def(
      "keys", [] { return velmora::keys_text(true); },
      "velmora-check --keys --json's schema, as JSON text.");
  m.def("resolve", &velmora::resolve, py::arg("scenario"), py::arg("is_path"), py::arg("design"),
        "velmora-check --resolved --json's values, as JSON text.");
  m.def("offered_load", &velmora::offered_load, py::arg("scenario"), py::arg("is_path"),
        py::arg("design"), "velmora-check --offered-load's rates, as CSV text.");
  m.def("tick_count", &velmora::ticks_of, py::arg("scenario"), py::arg("is_path"),
        py::arg("design"), "The ticks the run takes.");
  m.def(
      "tables", [] { return velmora::tables_text(true); },
      "velmora-check --tables --json's files, columns and members, as JSON text.");
  m.def("targets", &velmora::targets,
        "Which limit bounds which timeline column, as a list of dicts.");
  m.def("faults", &velmora::faults, py::arg("scenario"), py::arg("is_path"), py::arg("design"),
        "The scenario's faults with the ticks they strike and are repaired at, as a list of "
        "dicts.");
  m.attr("window_samples") = velmora::kWindowLimit;
}
