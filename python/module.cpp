// The extension behind `import midimacro` (midimacro._midimacro): the public
// C++ API and nothing else, the interpreter let go while a song converts or
// a document renders, so that threads convert side by side.  The options come
// as keywords, named by the library's option table (option_table
// hands it to the package, which makes convert's signature and docstring from
// it), and the package reads the report from the JSON that --report=json
// writes too; here the values are checked as strictly as the stub file types them.  The corpus runner converts its
// batches through the library's file rules (convert_files), which write each document straight into its file.

#include <pybind11/pybind11.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "midimacro/midimacro.h"

namespace py = pybind11;
namespace api = midimacro::api;

namespace {

// Each an exception class of the module, made once at import.
PyObject* midiError = nullptr;
PyObject* mmlError = nullptr;
PyObject* fileError = nullptr;

const char* kindName(api::Error::Kind kind) {
  switch (kind) {
    case api::Error::Kind::kOption: return "option";
    case api::Error::Kind::kMidi: return "midi";
    case api::Error::Kind::kMml: return "mml";
    case api::Error::Kind::kFile: return "file";
  }
  return "file";
}

template <typename T>
py::object noneOr(const std::optional<T>& value) {
  return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// The error's plain words as str(error), the rest as its attributes: kind,
// field, message (the program's line), track, byte, line and column.
[[noreturn]] void raise(const api::Error& error) {
  PyObject* type = PyExc_ValueError;  // an option's value, as Python's own functions refuse one
  if (error.kind == api::Error::Kind::kMidi) type = midiError;
  if (error.kind == api::Error::Kind::kMml) type = mmlError;
  if (error.kind == api::Error::Kind::kFile) type = fileError;
  const auto text = [](const std::string& value) {
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace"));
  };
  py::object raised = py::reinterpret_borrow<py::object>(type)(text(error.words));
  raised.attr("kind") = kindName(error.kind);
  raised.attr("field") = error.field.empty() ? py::object(py::none()) : py::object(py::str(error.field));
  raised.attr("words") = text(error.words);
  raised.attr("message") = text(error.message);
  raised.attr("track") = noneOr(error.position.track);
  raised.attr("byte") = noneOr(error.position.byte);
  raised.attr("line") = noneOr(error.position.line);
  raised.attr("column") = noneOr(error.position.column);
  PyErr_SetObject(type, raised.ptr());
  throw py::error_already_set();
}

std::string typeName(const py::object& value) { return py::str(py::type::of(value).attr("__name__")); }

// True or False, nothing that merely converts to one: velocity=1 is a mistake.
bool flag(const py::object& value, const char* name) {
  if (!PyBool_Check(value.ptr())) throw py::type_error(std::string(name) + " must be a bool, not " + typeName(value));
  return value.ptr() == Py_True;
}

// None, or an int that is not a bool; a number past what an int holds is
// out of range all the same, so it becomes one that the library refuses.
std::optional<int> optionalCount(const py::object& value, const char* name) {
  if (value.is_none()) return std::nullopt;
  if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an int or None, not " + typeName(value));
  }
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || n < INT_MIN || n > INT_MAX) return 0;
  return static_cast<int>(n);
}

// The song's bytes: a bytes object is read where it is, since it cannot
// change; any other buffer is copied first, since another thread could
// change it while the interpreter is let go.
struct SongBytes {
  std::span<const std::uint8_t> view;
  std::vector<std::uint8_t> copy;
};

SongBytes songBytes(const py::object& data) {
  SongBytes song;
  if (PyBytes_Check(data.ptr())) {
    song.view = {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(data.ptr())),
                 static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))};
    return song;
  }
  if (!PyObject_CheckBuffer(data.ptr())) {
    throw py::type_error("data must be bytes or a bytes-like object, not " + typeName(data));
  }
  const py::buffer_info buffer = py::reinterpret_borrow<py::buffer>(data).request();
  const auto* begin = static_cast<const std::uint8_t*>(buffer.ptr);
  song.copy.assign(begin, begin + buffer.size * buffer.itemsize);
  song.view = song.copy;
  return song;
}

const api::OptionInfo* optionNamed(std::string_view keyword) {
  for (const api::OptionInfo& option : api::optionTable()) {
    if (option.keyword == keyword) return &option;
  }
  return nullptr;
}

// The options as keywords (quantize=16), each named by the library's
// option table and of its kind; a keyword it does not name is a TypeError,
// as Python's own calls refuse one.  The values' bounds are the library's to check.
api::Options optionsOf(const py::dict& keywords, const char* call) {
  api::Options options;
  for (const auto& [key, value] : keywords) {
    if (!PyUnicode_Check(key.ptr())) throw py::type_error(std::string(call) + "() keywords must be strings");
    const std::string keyword = key.cast<std::string>();
    const api::OptionInfo* option = optionNamed(keyword);
    if (option == nullptr) {
      throw py::type_error(std::string(call) + "() got an unexpected keyword argument '" + keyword + "'");
    }
    const auto given = py::reinterpret_borrow<py::object>(value);
    if (option->kind == api::OptionInfo::Kind::kFlag) {
      (void)api::setFlag(options, keyword, flag(given, keyword.c_str()));
    } else {
      (void)api::setCount(options, keyword, optionalCount(given, keyword.c_str()));
    }
  }
  return options;
}

// The option table as the package reads it: one dict per conversion option.
py::list optionTable() {
  py::list options;
  for (const api::OptionInfo& option : api::optionTable()) {
    const bool count = option.kind == api::OptionInfo::Kind::kCount;
    py::dict row;
    row["keyword"] = py::str(option.keyword);
    row["letter"] = option.letter == '\0' ? py::object(py::none()) : py::object(py::str(std::string(1, option.letter)));
    row["long_name"] = option.longName.empty() ? py::object(py::none()) : py::object(py::str(option.longName));
    row["kind"] = count ? "count" : "flag";
    row["default"] = count ? py::object(py::none()) : py::object(py::bool_(option.flagDefault));
    row["minimum"] = count ? py::object(py::int_(option.minimum)) : py::object(py::none());
    row["maximum"] = count ? py::object(py::int_(option.maximum)) : py::object(py::none());
    row["help"] = py::str(option.help);
    row["explanation"] = py::str(option.explanation);
    options.append(row);
  }
  return options;
}

void checkOptions(const py::kwargs& keywords) {
  if (const std::optional<api::Error> refused = api::checkOptions(optionsOf(keywords, "check_options"))) {
    raise(*refused);
  }
}

// The song converted, the document into sink when there is one, or the
// exception raised.
api::Conversion converted(const py::object& data, const api::Options& options, api::DocumentSink* sink = nullptr) {
  const SongBytes song = songBytes(data);
  std::optional<api::Result<api::Conversion>> result;
  {
    const py::gil_scoped_release unlocked;
    result.emplace(sink != nullptr ? api::convert(song.view, options, *sink) : api::convert(song.view, options));
  }
  if (!result->ok()) raise(result->error());
  return std::move(*result).value();
}

py::tuple convert(const py::object& data, const py::kwargs& options) {
  api::Conversion conversion = converted(data, optionsOf(options, "convert"));
  std::string text = std::move(conversion.text);
  // The document is ASCII: the writer spells nothing else.
  py::object document = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeASCII(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
  if (!document) throw py::error_already_set();
  text = std::string();
  return py::make_tuple(std::move(document), py::str(conversion.reportJson));
}

py::bytes render(const py::object& document) {
  std::string text;
  if (PyUnicode_Check(document.ptr())) {
    text = document.cast<std::string>();  // UTF-8; the reader refuses what is not MML with its line
  } else if (PyBytes_Check(document.ptr())) {
    text = std::string(PyBytes_AS_STRING(document.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(document.ptr())));
  } else {
    throw py::type_error("text must be str or bytes, not " + typeName(document));
  }
  std::optional<api::Result<std::vector<std::uint8_t>>> rendered;
  {
    const py::gil_scoped_release unlocked;
    rendered.emplace(api::render(text));
  }
  if (!rendered->ok()) raise(rendered->error());
  const std::vector<std::uint8_t>& midi = rendered->value();
  return py::bytes(reinterpret_cast<const char*>(midi.data()), midi.size());
}

// ---------------------------------------------------------------------------
// Collections, for the corpus runner: every file rule is the library's.
// Names cross as bytes, the file system's own (os.fsencode), so that a name
// that is not UTF-8 reaches the file it names.

std::string bytesOf(const py::handle& value, const char* name) {
  if (!PyBytes_Check(value.ptr()))
    throw py::type_error(std::string(name) + " must be bytes, not " +
                         typeName(py::reinterpret_borrow<py::object>(value)));
  return std::string(PyBytes_AS_STRING(value.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr())));
}

std::vector<std::string> bytesList(const py::list& values, const char* name) {
  std::vector<std::string> list;
  list.reserve(values.size());
  for (const py::handle value : values) list.push_back(bytesOf(value, name));
  return list;
}

// [(path, output, kind)] of the names, kind an index of api::FileInput::Kind.
py::list collectInputs(const py::list& names, const py::bytes& outDir) {
  const std::vector<std::string> given = bytesList(names, "names");
  const std::string folder = bytesOf(outDir, "out_dir");
  std::optional<api::Result<std::vector<api::FileInput>>> collected;
  {
    const py::gil_scoped_release unlocked;
    collected.emplace(api::collectInputs(given, folder));
  }
  if (!collected->ok()) raise(collected->error());
  py::list inputs;
  for (const api::FileInput& input : collected->value()) {
    inputs.append(py::make_tuple(py::bytes(input.path), py::bytes(input.output), static_cast<int>(input.kind)));
  }
  return inputs;
}

const char* statusName(api::FileOutcome::Status status) {
  switch (status) {
    case api::FileOutcome::Status::kConverted: return "converted";
    case api::FileOutcome::Status::kRefused: return "refused";
    case api::FileOutcome::Status::kSkipped: return "skipped";
  }
  return "refused";
}

api::FileInput fileInputOf(const py::handle& item) {
  const auto input = py::reinterpret_borrow<py::tuple>(item);
  if (input.size() != 3) throw py::type_error("each input must be (path, output, kind)");
  const int kind = input[2].cast<int>();
  if (kind < 0 || kind > static_cast<int>(api::FileInput::Kind::kUnreadableFolder)) {
    throw py::value_error("kind out of range");
  }
  return api::FileInput{.path = bytesOf(input[0], "path"),
                        .output = bytesOf(input[1], "output"),
                        .kind = static_cast<api::FileInput::Kind>(kind)};
}

py::tuple outcomeOf(const api::FileOutcome& outcome) {
  return py::make_tuple(statusName(outcome.status), py::str(outcome.record),
                        py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
                            outcome.said.data(), static_cast<Py_ssize_t>(outcome.said.size()), "replace")),
                        outcome.outputFailed);
}

// [(status, record, said, output_failed)] of a batch of (path, output, kind)
// converted into out_dir; previous: the records of outputs to skip when up to date.
py::list convertFiles(const py::list& batch, const py::bytes& outDir, bool update, const py::list& previous,
                      const py::kwargs& options) {
  std::vector<api::FileInput> inputs;
  inputs.reserve(batch.size());
  for (const py::handle item : batch) inputs.push_back(fileInputOf(item));
  api::CollectionOptions collection{.render = false, .update = update, .previous = {}};
  for (const py::handle line : previous) collection.previous.push_back(line.cast<std::string>());
  const api::Options conversion = optionsOf(options, "convert_files");
  const std::string folder = bytesOf(outDir, "out_dir");
  std::optional<api::Result<std::vector<api::FileOutcome>>> done;
  {
    const py::gil_scoped_release unlocked;
    done.emplace(api::convertFiles(inputs, folder, conversion, collection));
  }
  if (!done->ok()) raise(done->error());
  py::list outcomes;
  for (const api::FileOutcome& outcome : done->value()) outcomes.append(outcomeOf(outcome));
  return outcomes;
}

// (status, record, said, output_failed) of an input refused for reason.
py::tuple refusal(const py::tuple& input, const py::bytes& outDir, const std::string& reason) {
  return outcomeOf(api::refusal(fileInputOf(input), bytesOf(outDir, "out_dir"), reason));
}

// {output: record} of what earlier runs wrote into out_dir.
py::dict readRecords(const py::bytes& outDir) {
  const std::string folder = bytesOf(outDir, "out_dir");
  std::vector<std::pair<std::string, std::string>> records;
  {
    const py::gil_scoped_release unlocked;
    records = api::readRecords(folder);
  }
  py::dict found;
  for (const auto& [output, line] : records) found[py::str(output)] = py::str(line);
  return found;
}

void removeLeftovers(const py::bytes& outDir, const py::list& outputs) {
  const std::string folder = bytesOf(outDir, "out_dir");
  const std::vector<std::string> names = bytesList(outputs, "outputs");
  const py::gil_scoped_release unlocked;
  api::removeLeftovers(folder, names);
}

api::ReportFile openReport(const py::bytes& outDir) {
  auto file = api::ReportFile::open(bytesOf(outDir, "out_dir"));
  if (!file.ok()) raise(file.error());
  return std::move(file).value();
}

}  // namespace

PYBIND11_MODULE(_midimacro, module) {
  module.doc() = "The compiled part of midimacro; use the package midimacro.";
  // Made with the package's name, so that a traceback names them as users import them.
  midiError = PyErr_NewExceptionWithDoc(
      "midimacro.MidiError",
      "The MIDI file was refused; str(error) says why in plain words, error.message is the line "
      "midimacro prints, error.track and error.byte where the reader knows them.",
      PyExc_ValueError, nullptr);
  mmlError =
      PyErr_NewExceptionWithDoc("midimacro.MmlError",
                                "The MML document was refused; str(error) says why, error.line and error.column where, "
                                "error.message is the line midimacro --render prints.",
                                PyExc_ValueError, nullptr);
  fileError = PyErr_NewExceptionWithDoc("midimacro.FileError",
                                        "A file or folder was refused by the file rules, or could not be read or "
                                        "written; str(error) and error.message are the line midimacro prints.",
                                        PyExc_ValueError, nullptr);
  if (midiError == nullptr || mmlError == nullptr || fileError == nullptr) throw py::error_already_set();
  module.add_object("MidiError", midiError);
  module.add_object("MmlError", mmlError);
  module.add_object("FileError", fileError);
  module.attr("__version__") = std::string(api::version());
  module.def("convert", &convert, py::arg("data"), py::pos_only(),
             "(text, JSON report) of a song, the options as keywords; midimacro.convert is the call to use.");
  module.def("option_table", &optionTable,
             "The conversion options, one dict each (keyword, letter, long_name, kind, default, minimum, maximum, "
             "help, explanation), in the order of the program's words for them.");
  module.def("check_options", &checkOptions, "Raises what convert raises for these option keywords, without a song.");
  module.def("collect_inputs", &collectInputs, py::arg("names"), py::arg("out_dir"),
             "[(path, output, kind)] of the names as --out-dir takes them; for midimacro.corpus.");
  module.def("convert_files", &convertFiles, py::arg("inputs"), py::arg("out_dir"), py::arg("update"),
             py::arg("previous"),
             "[(status, record, said, output_failed)] of a batch converted into out_dir; for midimacro.corpus.");
  module.def("refusal", &refusal, py::arg("input"), py::arg("out_dir"), py::arg("reason"),
             "(status, record, said, output_failed) of an input refused for reason; for midimacro.corpus.");
  module.def("read_records", &readRecords, py::arg("out_dir"),
             "{output: record} of what earlier runs wrote into out_dir; for midimacro.corpus.");
  module.def("remove_leftovers", &removeLeftovers, py::arg("out_dir"), py::arg("outputs"),
             "Removes what killed runs left where these outputs go; for midimacro.corpus.");
  py::class_<api::ReportFile>(module, "ReportFile",
                              "out_dir/report.jsonl, put in place by finish; for midimacro.corpus.")
      .def(py::init(&openReport), py::arg("out_dir"))
      .def(
          "add", [](api::ReportFile& file, const std::string& line) { file.add(line); }, py::arg("line"))
      .def("finish", [](api::ReportFile& file) -> py::object {
        std::optional<std::string> failure;
        {
          const py::gil_scoped_release unlocked;
          failure = file.finish();
        }
        if (!failure) return py::none();
        return py::str(*failure);
      });
  module.def("render", &render, py::arg("text"),
             "The MIDI file a document plays; midimacro.render is the call to use.");
}
