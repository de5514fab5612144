#include "url/pattern_matcher.h"

#include <string>

#include "url/code_points.h"

namespace vorlan::url {

namespace {

// Positions[i] is true when the text before code point i can be matched so far.
using Positions = std::vector<bool>;

class Matcher {
 public:
  Matcher(std::u32string text, const PatternOptions& options)
      : text_(std::move(text)), delimiter_(decode_utf8(options.delimiter)) {}

  bool match(const std::vector<Part>& parts) const {
    Positions reached(text_.size() + 1, false);
    reached[0] = true;
    for (const Part& part : parts) reached = follow_part(part, reached);
    return reached[text_.size()];
  }

 private:
  // A fixed-text part is the escaped text; a group with neither prefix nor suffix is "(R)" with
  // its modifier; a group with a prefix or suffix is "(?:P(R)S)" with "?" for optional, or
  // "(?:P((?:R)(?:SP(?:R))*)S)" for one-or-more, followed by "?" for zero-or-more.
  Positions follow_part(const Part& part, const Positions& from) const {
    if (part.type == PartType::fixed_text) {
      const std::u32string literal = decode_utf8(part.value);
      auto step = [&](const Positions& p) { return follow_literal(p, literal); };
      return follow_modified(part.modifier, from, step, step);
    }
    const std::u32string prefix = decode_utf8(part.prefix);
    const std::u32string suffix = decode_utf8(part.suffix);
    auto value = [&](const Positions& p) { return follow_wildcard(part.type, p); };
    if (prefix.empty() && suffix.empty()) return follow_modified(part.modifier, from, value, value);
    auto once = [&](const Positions& p) {
      return follow_literal(value(follow_literal(p, prefix)), suffix);
    };
    if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
      return follow_modified(part.modifier, from, once, once);
    }
    // P R (S P R)* S
    const Positions first = value(follow_literal(from, prefix));
    const Positions repeated = closure(first, [&](const Positions& p) {
      return value(follow_literal(follow_literal(p, suffix), prefix));
    });
    Positions result = follow_literal(repeated, suffix);
    if (part.modifier == PartModifier::zero_or_more) unite(result, from);
    return result;
  }

  // `first` is one occurrence; `again` each further one.
  template <class Step>
  Positions follow_modified(PartModifier modifier, const Positions& from, const Step& first,
                            const Step& again) const {
    switch (modifier) {
      case PartModifier::none:
        return first(from);
      case PartModifier::optional: {
        Positions result = first(from);
        unite(result, from);
        return result;
      }
      case PartModifier::zero_or_more:
        return closure(from, again);
      case PartModifier::one_or_more:
        return closure(first(from), again);
    }
    return Positions(from.size(), false);
  }

  // Everything reachable from `start` by zero or more steps.
  template <class Step>
  static Positions closure(const Positions& start, const Step& step) {
    Positions result = start;
    Positions frontier = start;
    for (;;) {
      Positions next = step(frontier);
      bool grew = false;
      for (std::size_t i = 0; i < next.size(); ++i) {
        next[i] = next[i] && !result[i];
        if (next[i]) result[i] = grew = true;
      }
      if (!grew) return result;
      frontier = std::move(next);
    }
  }

  static void unite(Positions& into, const Positions& other) {
    for (std::size_t i = 0; i < into.size(); ++i) into[i] = into[i] || other[i];
  }

  Positions follow_literal(const Positions& from, const std::u32string& literal) const {
    if (literal.empty()) return from;
    Positions result(from.size(), false);
    for (std::size_t i = 0; i + literal.size() <= text_.size(); ++i) {
      if (from[i] && text_.compare(i, literal.size(), literal) == 0) {
        result[i + literal.size()] = true;
      }
    }
    return result;
  }

  // "[^d]+?" for a segment wildcard (any code point when the delimiter is empty), ".*" for a
  // full wildcard (any code point but a line terminator).
  Positions follow_wildcard(PartType type, const Positions& from) const {
    Positions result(from.size(), false);
    bool active = false;
    if (type == PartType::full_wildcard) {
      for (std::size_t i = 0; i <= text_.size(); ++i) {
        active = active || from[i];
        result[i] = active;
        if (i < text_.size() && is_line_terminator(text_[i])) active = false;
      }
      return result;
    }
    for (std::size_t i = 0; i < text_.size(); ++i) {
      active = active || from[i];
      if (!delimiter_.empty() && text_[i] == delimiter_[0]) active = false;
      result[i + 1] = active;
    }
    return result;
  }

  static bool is_line_terminator(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
  }

  std::u32string text_;
  std::u32string delimiter_;
};

}  // namespace

bool match_parts(const std::vector<Part>& parts, const PatternOptions& options,
                 std::string_view text) {
  return Matcher(decode_utf8(text), options).match(parts);
}

}  // namespace vorlan::url
