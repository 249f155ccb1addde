#include "files/records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/messages.h"
#include "files/output_folder.h"

namespace midimacro {
namespace {

using Json = nlohmann::ordered_json;

// The file's bytes, read without following a link and no further than any
// input may go.
std::string readBeneath(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= kLargestInput) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

void addLines(Records& records, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut off by a kill
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const Json json = Json::parse(line, nullptr, false);
    // Every field looked up with find or at: the lines may be anyone's, and
    // a missing key read through a const operator[] is undefined.
    if (!json.is_object()) continue;
    const auto status = json.find("status");
    if (status == json.end() || !status->is_string() || (*status != "converted" && *status != "skipped")) continue;
    Record record;
    try {
      record.options = json.at("options").get<std::string>();
      record.input.size = json.at("input_size").get<std::uint64_t>();
      record.input.modifiedNs = json.at("input_modified_ns").get<std::int64_t>();
      const auto channels = json.find("channels");
      record.heard = json.contains("unheard") || (channels != json.end() && channels->is_array() &&
                                                  (channels->empty() || channels->front().contains("kept")));
      record.line = std::string(line);
      records.insert_or_assign(json.at("output").get<std::string>(), std::move(record));
    } catch (const Json::exception&) {
      continue;  // a field missing or of the wrong kind: not a line this program wrote
    }
  }
}

Records readAllRecords(OutputFolder& folder) {
  const auto reached = folder.reach("", false);
  Records records;
  if (!reached || !reached.value().found()) return records;
  const int fd = reached.value().get();
  const std::string report(messages::kReportFileName);
  // The report put in place first, then what runs killed since then left,
  // oldest first.
  std::vector<std::pair<std::int64_t, std::string>> leftovers;
  const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr) {
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view name = entry->d_name;
      if (!isTemporaryName(name) || !name.starts_with("." + report + ".")) continue;
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
      leftovers.emplace_back(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                             std::string(name));
    }
    ::closedir(entries);
  } else if (listing >= 0) {
    ::close(listing);
  }
  std::sort(leftovers.begin(), leftovers.end());
  addLines(records, readBeneath(fd, report));
  for (const auto& [time, name] : leftovers) addLines(records, readBeneath(fd, name));
  return records;
}

}  // namespace

void addRecords(Records& records, std::string_view lines) { addLines(records, lines); }

Records readRecords(OutputFolder& folder) {
  // Records that do not fit in memory (anyone may leave a report of a GiB in
  // the folder) are as good as none: everything is converted again.
  try {
    return readAllRecords(folder);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string skippedLine(const Record& record, std::string_view path) {
  Json json = Json::parse(record.line, nullptr, false);
  json["path"] = path;
  json["status"] = "skipped";
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace midimacro
