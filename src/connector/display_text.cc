#include "connector/display_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/unicode.h"

namespace morvi::display_text {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann's own tree builder, with two changes: integer literals too long for 64 bits
// keep their digits, and nesting is bounded so that nothing recursive over the value
// (display, comparison) can run out of stack.
class ReplyBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  using Base::Base;

  bool number_float(double value, const std::string& literal) {
    if (literal.find_first_of(".eE") != std::string::npos)
      return Base::number_float(value, literal);
    Json::binary_t digits(std::vector<std::uint8_t>(literal.begin(), literal.end()), kLongInteger);
    return Base::binary(digits);
  }
  bool start_object(std::size_t length) { return enter() && Base::start_object(length); }
  bool start_array(std::size_t length) { return enter() && Base::start_array(length); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) throw NotJson("reply nests deeper than " + std::to_string(kMaxDepth));
    return true;
  }
  int depth_ = 0;
};

// The shortest text that reads back as the same double, laid out with a point or an
// exponent as the display text wants it: 1.0, 100.0, 0.0001, 1e-05, 1e+16.
std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view shortest(buffer, static_cast<size_t>(result.ptr - buffer));  // -1.25e+02

  std::string sign;
  if (shortest.front() == '-') {
    sign = "-";
    shortest.remove_prefix(1);
  }
  size_t e = shortest.find('e');
  std::string digits;
  for (char c : shortest.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exponent_text = shortest.substr(e + 1);
  bool negative_exponent = exponent_text.front() == '-';
  int exponent = 0;
  std::from_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  if (exponent < -4 || exponent >= 16) {
    std::string text = sign + digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", negative_exponent ? '-' : '+', std::abs(exponent));
    return text + tail;
  }
  int point = exponent + 1;  // digits before the decimal point
  int count = static_cast<int>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= count)
    return sign + digits + std::string(static_cast<size_t>(point - count), '0') + ".0";
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
         digits.substr(static_cast<size_t>(point));
}

void append_hex_escape(std::string& out, char32_t c) {
  char escape[16];
  if (c <= 0xff) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
  } else if (c <= 0xffff) {
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(c));
  }
  out += escape;
}

// The enclosing quote: the apostrophe, unless the text holds one and no double quote.
char quote_for(std::string_view text) {
  bool apostrophe = text.find('\'') != std::string_view::npos;
  bool double_quote = text.find('"') != std::string_view::npos;
  return apostrophe && !double_quote ? '"' : '\'';
}

void append(std::string& out, const Json& value, bool nested) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "None";
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      out += float_text(value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      out += nested ? display_text::quoted(text) : without_nul(text);
      break;
    }
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      out += bytes.has_subtype() && bytes.subtype() == kLongInteger ? std::string(view)
                                                                    : byte_string(view);
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        append(out, element, true);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += display_text::quoted(key);
        out += ": ";
        append(out, element, true);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

Json read_json(std::string_view text) {
  Json value;
  ReplyBuilder builder(value);
  try {
    Json::sax_parse(text, &builder);
  } catch (const Json::exception& e) {  // syntax, and numbers beyond the doubles
    throw NotJson(e.what());
  }
  return value;
}

std::string of_json(const Json& value) {
  std::string out;
  append(out, value, false);
  return out;
}

std::string without_nul(std::string text) {
  if (text.find('\0') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 2 * static_cast<size_t>(std::count(text.begin(), text.end(), '\0')));
  for (char c : text) {
    if (c == '\0') {
      out += "\uFFFD";
    } else {
      out += c;
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  char quote = quote_for(text);
  std::string out(1, quote);
  for (char32_t c : unicode::decode_utf8(text)) {
    if (c == U'\\' || c == static_cast<char32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (!unicode::is_printable(c)) {
      append_hex_escape(out, c);
    } else {
      out += unicode::encode_utf8(std::u32string_view(&c, 1));
    }
  }
  out += quote;
  return out;
}

std::string byte_string(std::string_view bytes) {
  char quote = quote_for(bytes);
  std::string out = "b";
  out += quote;
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    if (b == '\\' || b == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += byte;
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b < 32 || b >= 127) {
      append_hex_escape(out, b);
    } else {
      out += byte;
    }
  }
  out += quote;
  return out;
}

}  // namespace morvi::display_text
