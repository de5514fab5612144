/*
 * Turns the raw JSON text of a plugin command's arguments into resource ids, open options and
 * dialog filters. Each public method first asks find for the argument's text, passes on its
 * failure, then decides what a missing value means, and parses after that. The parsing helpers
 * return a bare reason or nothing, and the methods pass it through refusal together with the
 * argument's name. Parsing stops at the first fault, so a caller gets a complete value or an
 * error, not a partial list.
 */
#include "webview/plugins/arguments.h"

#include "json/members.h"
#include "json/reader.h"

namespace vorlan::webview::plugins {
namespace {

bool is_null(std::string_view value) { return json::value_kind(value) == json::ValueKind::null; }

// Ten digits are enough for 4294967295, and capping the length first keeps the sum at 9999999999
// or less, which fits its 64 bits until the range check. The text "42" goes 4, then 4 * 10 + 2 =
// 42; "0", "007", "-1", "1.0" and 4294967296 are refused.
std::optional<std::uint32_t> parse_id(std::string_view value) {
  if (value.empty() || value.size() > 10 || value.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::expected<std::vector<std::string>, std::string> parse_extensions(std::string_view value) {
  constexpr std::string_view kWant = "extensions must be an array of texts such as \"csv\"";
  if (json::value_kind(value) != json::ValueKind::array) return std::unexpected(std::string(kWant));
  json::Reader reader{value};
  std::vector<std::string> extensions;
  (void)json::expect_byte(reader, '[', "expected an array");
  json::skip_blanks(reader);
  // An empty array is returned as it is; parse_filter refuses it, where the filter's name is at
  // hand for the message.
  if (reader.pos < value.size() && value[reader.pos] == ']') return extensions;
  for (;;) {
    auto extension = json::read_string(reader);
    if (!extension) return std::unexpected(std::string(kWant));
    const bool every_file = *extension == "*";
    // The length 6 is spelled out so that the NUL at the end of the set counts as a forbidden
    // character too. The dialog plugin puts the extension into a glob pattern, where a wildcard or
    // bracket would change what it matches.
    if (!every_file && (extension->empty() || extension->find_first_of(std::string_view(
                                                  "/*?[]\0", 6)) != std::string::npos)) {
      return std::unexpected("the extension \"" + *extension +
                             "\" is not usable: give it without a dot, or \"*\" for every file");
    }
    extensions.push_back(std::move(*extension));
    json::skip_blanks(reader);
    if (reader.pos >= value.size()) return std::unexpected(std::string(kWant));
    const char next = value[reader.pos++];
    if (next == ']') return extensions;
    if (next != ',') return std::unexpected(std::string(kWant));
  }
}

std::expected<FileFilter, std::string> parse_filter(std::string_view value) {
  constexpr std::string_view kWant = "each filter must be an object with a name and extensions";
  auto members = json::read_object_members(value);
  if (!members) return std::unexpected(std::string(kWant));
  FileFilter filter;
  const json::Member* name = json::find_member(*members, "name");
  const json::Member* extensions = json::find_member(*members, "extensions");
  // Members other than these two are ignored, unlike in open_options, where an unknown one fails.
  if (name == nullptr || extensions == nullptr) return std::unexpected(std::string(kWant));
  auto text = json::parse_string(name->value);
  if (!text) return std::unexpected("a filter's name must be a text");
  filter.name = std::move(*text);
  auto list = parse_extensions(extensions->value);
  if (!list) return std::unexpected(std::move(list.error()));
  if (list->empty()) return std::unexpected("the filter \"" + filter.name + "\" has no extensions");
  filter.extensions = std::move(*list);
  return filter;
}

}  // namespace

std::expected<std::uint32_t, std::string> Arguments::resource_id(std::string_view name) {
  auto value = find(name);
  if (!value) return std::unexpected(std::move(value.error()));
  // find answers in two layers: the outer one is a failure to read, the inner one is empty when
  // the argument is absent. An id is required, so absence fails here, and a null fails in parse_id
  // because it is not made of digits.
  if (!*value) return std::unexpected(refusal(name, "it is missing"));
  auto id = parse_id(**value);
  if (!id)
    return std::unexpected(refusal(name, "a resource id (a whole number from 1) was expected"));
  return *id;
}

std::expected<OpenOptions, std::string> Arguments::open_options(std::string_view name) {
  auto value = find(name);
  if (!value) return std::unexpected(std::move(value.error()));
  OpenOptions options;
  if (!*value || is_null(**value)) return options;
  auto members = json::read_object_members(**value);
  if (!members) return std::unexpected(refusal(name, "an object of options was expected"));
  for (const json::Member& member : *members) {
    // Picks the flag that the member names, so one check of the value below serves all four.
    bool* flag = member.name == "write"      ? &options.write
                 : member.name == "create"   ? &options.create
                 : member.name == "truncate" ? &options.truncate
                 : member.name == "append"   ? &options.append
                                             : nullptr;
    if (flag == nullptr) {
      return std::unexpected(refusal(name, "the option \"" + member.name +
                                               "\" is not offered (write, create, truncate, "
                                               "append)"));
    }
    // The value is raw JSON text, so the quoted text "true" and the number 1 are both refused.
    if (member.value != "true" && member.value != "false") {
      return std::unexpected(refusal(name, "the option " + member.name + " must be true or false"));
    }
    *flag = member.value == "true";
  }
  return options;
}

std::expected<std::vector<FileFilter>, std::string> Arguments::filters(std::string_view name) {
  auto value = find(name);
  if (!value) return std::unexpected(std::move(value.error()));
  std::vector<FileFilter> filters;
  if (!*value || is_null(**value)) return filters;
  const std::string_view list = **value;
  if (json::value_kind(list) != json::ValueKind::array) {
    return std::unexpected(refusal(name, "an array of filters was expected"));
  }
  // Each element is checked by the object reader; here only their bounds are found.
  json::Reader reader{list};
  (void)json::expect_byte(reader, '[', "expected an array");
  json::skip_blanks(reader);
  if (reader.pos < list.size() && list[reader.pos] == ']') return filters;
  for (;;) {
    json::skip_blanks(reader);
    // skip_value moves the reader past one element, so start and pos then bound its text: in
    // [{...},{...}] the first slice is the first object without the comma after it.
    const std::size_t start = reader.pos;
    if (!json::skip_value(reader)) return std::unexpected(refusal(name, "it is not well-formed"));
    auto filter = parse_filter(list.substr(start, reader.pos - start));
    if (!filter) return std::unexpected(refusal(name, filter.error()));
    filters.push_back(std::move(*filter));
    json::skip_blanks(reader);
    if (reader.pos >= list.size()) return std::unexpected(refusal(name, "it is not well-formed"));
    const char next = list[reader.pos++];
    if (next == ']') return filters;
    if (next != ',') return std::unexpected(refusal(name, "it is not well-formed"));
  }
}

}  // namespace vorlan::webview::plugins
