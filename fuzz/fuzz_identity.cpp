// The identity-file lookup and the JSON number reading behind it.
//
// Input: one control byte, then the user id up to the first line end, then
// the identity file text.
//
// - gamertag_in(text, id) never throws; a gamertag it returns is non-empty
//   valid UTF-8, and only for an id that is a canonical decimal number.
// - An identity file made from the id and a gamertag taken from the input
//   (the id written in a form the control byte picks, the members in either
//   order, with others around them) yields that gamertag; the same file read
//   for another id yields nothing.
// - json_number_as_integer on the text never throws, gives canonical decimal
//   within the digit limit, and, for text that is a JSON number of moderate
//   exponent, agrees with a model that moves the decimal point.
#include "fuzz_support.hpp"

#include "store/identity_file.hpp"
#include "text.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

using sfe::fuzz::shown;

namespace {

bool is_canonical_decimal(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string text(const std::optional<std::string>& v) { return v ? shown(*v) : "nothing"; }

// The id as a JSON number of the same value, in one of several forms.
std::string id_form(const std::string& id, unsigned form) {
    switch (form % 5) {
    case 1: return id + ".000";
    case 2: return id + "e0";
    case 3: return id == "0" ? "0.0e7" : id + "00E-2";
    case 4: return id.size() > 1 ? id.substr(0, 1) + "." + id.substr(1) + "e+" + std::to_string(id.size() - 1)
                                 : id + "E+0";
    default: return id;
    }
}

// Another id: one more digit.
std::string other_id(const std::string& id) { return id == "0" ? "1" : id + "7"; }

void check_made_identity_file(const std::string& id, const std::string& gamertag, unsigned control) {
    std::string tag = nlohmann::json(gamertag).dump();
    std::string num = id_form(id, control);
    std::string file;
    if (control & 0x08)
        file = "{\"Gamertag\": " + tag + ", \"Other\": [{\"XboxUserId\": 1}, 2.5], \"XboxUserId\": " + num + "}";
    else
        file = "{\"XboxUserId\": " + num + ",\n  \"Gamertag\":" + tag + ", \"More\": {\"Gamertag\": null}}";
    std::optional<std::string> got = sfe::gamertag_in(file, id);
    FUZZ_CHECK(got == gamertag, "file " + shown(file) + " for id " + id + " gave " + text(got));
    std::optional<std::string> other = sfe::gamertag_in(file, other_id(id));
    FUZZ_CHECK(!other, "file " + shown(file) + " for id " + other_id(id) + " gave " + text(other));
}

// A JSON number's parts, if the text is one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
struct JsonNumber {
    bool negative = false;
    std::string int_digits, frac_digits;
    long long exponent = 0;
    bool exponent_small = true;  // below 100000
};

std::optional<JsonNumber> parse_json_number(std::string_view s) {
    JsonNumber n;
    std::size_t i = 0;
    auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (i < s.size() && s[i] == '-') n.negative = true, ++i;
    if (!digit(i)) return std::nullopt;
    if (s[i] == '0') n.int_digits = "0", ++i;
    else
        while (digit(i)) n.int_digits += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digit(i)) return std::nullopt;
        while (digit(i)) n.frac_digits += s[i++];
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
        if (!digit(i)) return std::nullopt;
        while (digit(i)) {
            if (n.exponent < 10'000) n.exponent = n.exponent * 10 + (s[i] - '0');
            else n.exponent_small = false;
            ++i;
        }
        if (minus) n.exponent = -n.exponent;
    }
    if (i != s.size()) return std::nullopt;
    return n;
}

// The value as canonical decimal by moving the decimal point; nothing for a
// fraction, a value below zero, or more than max_digits digits.
std::optional<std::string> model_integer(const JsonNumber& n, std::size_t max_digits) {
    std::string digits = n.int_digits + n.frac_digits;
    long long point = static_cast<long long>(n.int_digits.size()) + n.exponent;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    if (static_cast<std::size_t>(point) > digits.size()) digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    std::string fraction = digits.substr(static_cast<std::size_t>(point));
    bool is_whole = fraction.find_first_not_of('0') == std::string::npos;
    std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    if (whole == "0" && is_whole) return std::string("0");  // zero, -0 included
    if (!is_whole || n.negative) return std::nullopt;
    if (whole.size() > max_digits) return std::nullopt;
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sfe::fuzz::InputSplitter in(data, size);
    unsigned control = in.byte();
    std::string rest = sfe::fuzz::as_string(in.rest());
    std::size_t line_end = rest.find('\n');
    std::string id = line_end == std::string::npos ? std::string() : rest.substr(0, line_end);
    std::string json_text = line_end == std::string::npos ? rest : rest.substr(line_end + 1);

    std::optional<std::string> found = sfe::gamertag_in(json_text, id);
    if (found) {
        FUZZ_CHECK(!found->empty() && sfe::is_valid_utf8(*found),
                   "text " + shown(json_text) + " gave " + shown(*found));
        FUZZ_CHECK(is_canonical_decimal(id), "text " + shown(json_text) + " matched id " + shown(id));
    }

    // ids past 300 digits are left out: the JSON parser rejects numbers beyond
    // the range of a double, so such an id cannot be matched.
    if (is_canonical_decimal(id) && id.size() <= 300 && !json_text.empty() &&
        sfe::is_valid_utf8(json_text))
        check_made_identity_file(id, json_text, control);

    std::size_t max_digits = 1 + control % 40;
    std::optional<std::string> number = sfe::json_number_as_integer(json_text, max_digits);
    if (number) {
        FUZZ_CHECK(is_canonical_decimal(*number) && number->size() <= max_digits,
                   "number " + shown(json_text) + " gave " + shown(*number));
    }
    if (std::optional<JsonNumber> n = parse_json_number(json_text); n && n->exponent_small) {
        std::optional<std::string> want = model_integer(*n, max_digits);
        FUZZ_CHECK(number == want, "number " + shown(json_text) + " (at most " + std::to_string(max_digits) +
                                       " digits) gave " + text(number) + ", expected " + text(want));
    }
    return 0;
}
