// Build-time generator of the shell's page table: reads the pages of frontend/ and writes a C++
// source that defines `built_in_pages()` over constant data: each page as one Brotli stream under
// its key ("/" and the file name), and the policy sources of its inline elements: the SHA-256
// digest, in base64, of each inline script's text (script-src) and of each inline style's text that
// carries no nonce (style-src).
//
//   page_table_gen <output.cpp> <page.html>...
//
// The pages share one look: a style element of a page may name a style sheet beside it, as
// `@import "shell.css";`, and the sheet's text is placed there before anything is hashed or stored.
// The page then needs no request for it, and its policy stays what it was.
//
// Pages are stored in the order of their keys. Any failure removes the output and exits with 1, so
// the build stops instead of linking an incomplete table.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct InlineHash {
  std::string_view directive;  // "script" or "style"
  std::string source;          // 'sha256-…'
};

struct Page {
  std::string key;
  std::string text;
  std::vector<std::uint8_t> stream;
  std::vector<InlineHash> hashes;
};

using Failure = std::unexpected<std::string>;

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return Failure(path.string() + " is not a file");
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) return Failure("cannot read " + path.string());
  return text;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The position of `needle` (lower case) in `text` from `from` on, compared without ASCII case.
std::size_t find_no_case(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    bool match = true;
    for (std::size_t i = 0; i < needle.size() && match; ++i) {
      match = lower(text[at + i]) == needle[i];
    }
    if (match) return at;
  }
  return std::string_view::npos;
}

// The attribute names (lower case) of an opening tag whose name ends at `at`; `at` is left just
// past the tag's closing ">". Quoted values may hold ">".
std::expected<std::vector<std::string>, std::string> read_attributes(std::string_view text,
                                                                     std::size_t& at) {
  std::vector<std::string> names;
  while (at < text.size()) {
    while (at < text.size() && (is_space(text[at]) || text[at] == '/')) ++at;
    if (at < text.size() && text[at] == '>') {
      ++at;
      return names;
    }
    std::string name;
    while (at < text.size() && !is_space(text[at]) && text[at] != '=' && text[at] != '>' &&
           text[at] != '/') {
      name += lower(text[at++]);
    }
    names.push_back(name);
    while (at < text.size() && is_space(text[at])) ++at;
    if (at < text.size() && text[at] == '=') {
      ++at;
      while (at < text.size() && is_space(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        while (at < text.size() && text[at] != quote) ++at;
        ++at;
      } else {
        while (at < text.size() && !is_space(text[at]) && text[at] != '>') ++at;
      }
    }
  }
  return Failure("an opening tag has no end");
}

std::string sha256_source(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return source;
}

// An inline element of a page: its attribute names, and where its text begins and ends.
struct InlineElement {
  std::vector<std::string> attributes;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The page's elements of kind `tag`, in order, their text being every character between their
// opening and closing tags.
std::expected<std::vector<InlineElement>, std::string> inline_elements(std::string_view page,
                                                                       std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag);
  std::vector<InlineElement> elements;
  std::size_t at = 0;
  while ((at = find_no_case(page, open, at)) != std::string::npos) {
    at += open.size();
    if (at >= page.size() || !(is_space(page[at]) || page[at] == '>' || page[at] == '/')) continue;
    auto attributes = read_attributes(page, at);
    if (!attributes) return Failure(attributes.error());
    const std::size_t end = find_no_case(page, close, at);
    if (end == std::string::npos) {
      return Failure("a <" + std::string(tag) + "> element is not closed");
    }
    elements.push_back({std::move(*attributes), at, end});
    at = end + close.size();
  }
  return elements;
}

// The hash sources of the page's inline elements of kind `tag` without `skip_if` among their
// attributes.
std::expected<void, std::string> hash_inline(const std::string& page, std::string_view tag,
                                             std::string_view skip_if,
                                             std::vector<InlineHash>& hashes) {
  const auto elements = inline_elements(page, tag);
  if (!elements) return Failure(elements.error());
  for (const InlineElement& element : *elements) {
    if (std::find(element.attributes.begin(), element.attributes.end(), skip_if) ==
        element.attributes.end()) {
      hashes.push_back({tag, sha256_source(std::string_view(page).substr(
                                 element.begin, element.end - element.begin))});
    }
  }
  return {};
}

// `text` with every line after the first indented by `indent`, without its last line break: the
// placed sheet lines up with the rule that named it.
std::string indented(std::string_view text, std::string_view indent) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, line_end - at);
    if (at != 0 && !line.empty()) out += indent;
    out += line;
    if (line_end == text.size()) break;
    out += '\n';
    at = line_end + 1;
  }
  return out;
}

// A style sheet named in a style element: its file name, and where the naming rule ends.
struct ImportRule {
  std::string name;
  std::size_t end = 0;
};

// The rule that begins with the "@import" at `start` of a style element. Only `@import "<file>";`
// with a file name of the page's folder is placed: any other rule would be fetched as the page
// shows.
std::expected<ImportRule, std::string> read_import(std::string_view text, std::size_t start) {
  const std::size_t line_end = std::min(text.find('\n', start), text.size());
  const auto refused = [&] {
    return Failure("cannot place \"" + std::string(text.substr(start, line_end - start)) +
                   "\": a style element names a style sheet beside the page only as "
                   "@import \"<file>\";");
  };
  std::size_t at = start + std::string_view("@import").size();
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != '"') return refused();
  const std::size_t name_end = text.find('"', at + 1);
  if (name_end == std::string_view::npos || name_end > line_end) return refused();
  ImportRule rule{std::string(text.substr(at + 1, name_end - at - 1)), name_end + 1};
  while (rule.end < text.size() && is_space(text[rule.end]) && text[rule.end] != '\n') ++rule.end;
  if (rule.end >= text.size() || text[rule.end] != ';' || rule.name.empty() ||
      rule.name.find('/') != std::string::npos) {
    return refused();
  }
  ++rule.end;
  return rule;
}

// The page with each style sheet that its style elements name placed where it is named.
std::expected<std::string, std::string> place_style_sheets(const std::string& page,
                                                           const std::filesystem::path& folder) {
  const auto styles = inline_elements(page, "style");
  if (!styles) return Failure(styles.error());
  std::string placed;
  std::size_t copied = 0;
  for (const InlineElement& style : *styles) {
    const std::string_view text = std::string_view(page).substr(0, style.end);
    for (std::size_t at = style.begin;
         (at = find_no_case(text, "@import", at)) != std::string_view::npos;) {
      const auto rule = read_import(text, at);
      if (!rule) return Failure(rule.error());
      const std::filesystem::path sheet = folder / rule->name;
      std::error_code error;
      if (!std::filesystem::exists(sheet, error)) {
        return Failure("names the style sheet \"" + rule->name + "\", which does not exist (" +
                       sheet.string() + ")");
      }
      const auto sheet_text = read_file(sheet);
      if (!sheet_text) return Failure(sheet_text.error());
      const std::size_t line = text.rfind('\n', at) + 1;
      const std::string_view before = text.substr(line, at - line);
      const bool own_line = std::all_of(before.begin(), before.end(), is_space);
      placed += page.substr(copied, at - copied);
      placed += indented(*sheet_text, own_line ? before : "");
      copied = at = rule->end;
    }
  }
  return placed + page.substr(copied);
}

std::expected<std::vector<std::uint8_t>, std::string> compress(std::string_view text) {
  // The largest window the stream format allows without the large-window extension.
  constexpr int kWindowBits = 22;
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = stream.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             stream.data())) {
    return Failure("the Brotli encoder failed");
  }
  stream.resize(size);

  // The program decodes these streams on every request; make sure they give the page back.
  std::string decoded(text.size(), '\0');
  std::size_t decoded_size = decoded.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(decoded.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded_size != text.size() || decoded != text) {
    return Failure("a stream does not decode to its page");
  }
  return stream;
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string render(const std::vector<Page>& pages) {
  std::ostringstream out;
  out << "// Generated by tools/page_table_gen from the pages of frontend/ and the style sheets\n"
         "// they name. Do not edit.\n\n"
         "#include <cstdint>\n\n"
         "#include \"context/built_in_pages.h\"\n\n"
         "namespace vorlan::context {\nnamespace {\n\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    out << "// " << page.key << ": " << page.text.size() << " bytes, stored in "
        << page.stream.size() << ".\n";
    out << "constexpr std::uint8_t kStream" << i << "[] = {";
    for (std::size_t b = 0; b < page.stream.size(); ++b) {
      out << (b % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(page.stream[b]) << ",";
    }
    out << "\n};\n";
    if (!page.hashes.empty()) {
      out << "constexpr PageHash kHashes" << i << "[] = {\n";
      for (const InlineHash& hash : page.hashes) {
        out << "    {webview::CspDirective::" << hash.directive << ", " << cpp_string(hash.source)
            << "},\n";
      }
      out << "};\n";
    }
    out << "\n";
  }
  out << "constexpr StoredPage kPages[] = {\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out << "    {" << cpp_string(pages[i].key) << ", kStream" << i << "},\n";
  }
  out << "};\n\nconstexpr PageHashes kPageHashes[] = {\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out << "    {" << cpp_string(pages[i].key) << ", ";
    if (pages[i].hashes.empty()) {
      out << "{}";
    } else {
      out << "kHashes" << i;
    }
    out << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "BuiltInPages built_in_pages() { return BuiltInPages(kPages, {}, kPageHashes); }\n\n"
         "}  // namespace vorlan::context\n";
  return out.str();
}

std::expected<void, std::string> generate(const std::filesystem::path& output,
                                          const std::vector<std::filesystem::path>& inputs) {
  std::vector<Page> pages;
  for (const std::filesystem::path& input : inputs) {
    const auto failed = [&](const std::string& why) {
      return Failure(input.string() + ": " + why);
    };
    Page page;
    page.key = "/" + input.filename().string();
    auto text = read_file(input);
    if (!text) return Failure(text.error());
    auto placed = place_style_sheets(*text, input.parent_path());
    if (!placed) return failed(placed.error());
    page.text = std::move(*placed);
    if (!g_utf8_validate(page.text.data(), static_cast<gssize>(page.text.size()), nullptr)) {
      return failed("not UTF-8 text");
    }
    auto stream = compress(page.text);
    if (!stream) return failed(stream.error());
    page.stream = std::move(*stream);
    for (const auto& [tag, skip_if] : {std::pair{"script", "src"}, std::pair{"style", "nonce"}}) {
      if (auto hashed = hash_inline(page.text, tag, skip_if, page.hashes); !hashed) {
        return failed(hashed.error());
      }
    }
    pages.push_back(std::move(page));
  }
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < pages.size(); ++i) {
    if (pages[i].key == pages[i - 1].key) return Failure("two pages are named " + pages[i].key);
  }

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << render(pages);
  out.close();
  if (!out) return Failure("cannot write " + output.string());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: page_table_gen <output.cpp> <page.html>...\n");
    return 1;
  }
  const std::filesystem::path output = argv[1];
  const auto generated =
      generate(output, std::vector<std::filesystem::path>(argv + 2, argv + argc));
  if (!generated) {
    std::fprintf(stderr, "page_table_gen: %s\n", generated.error().c_str());
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return 1;
  }
  return 0;
}
