#include "store/identity_file.hpp"

#include "platform/file.hpp"
#include "text.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace sfe {

namespace fs = std::filesystem;

fs::path identity_file_path(const fs::path& packages_root) {
    return packages_root / "Microsoft.XboxApp_8wekyb3d8bbwe" / "LocalState" / "XboxLiveGamer.xml";
}

std::optional<std::string> json_number_as_integer(std::string_view s, std::size_t max_digits) {
    // JSON number: -? int frac? exp?; the parser has checked the grammar.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') negative = true, ++i;
    std::string digits;  // integer and fraction digits together
    long long frac_len = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) digits += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            digits += s[i++];
            ++frac_len;
        }
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            // Saturate: an exponent this large makes the number too long or a
            // fraction either way.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;
    // value = digits * 10^(exponent - frac_len)
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::string("0");  // zero, -0 included
    digits.erase(0, first);
    long long scale = exponent - frac_len;
    while (scale < 0 && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0 || negative) return std::nullopt;  // a fraction, or below zero
    if (static_cast<unsigned long long>(scale) > max_digits ||
        digits.size() + static_cast<std::size_t>(scale) > max_digits)
        return std::nullopt;
    digits.append(static_cast<std::size_t>(scale), '0');
    return digits;
}

namespace {

// Collects the two members of the top-level object, as SAX events, so that a
// number's own text is compared, never a double made from it.
class IdentityReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit IdentityReader(std::size_t max_digits) : max_digits_(max_digits) {}

    // The member "XboxUserId" as canonical decimal, if it is a whole number.
    std::optional<std::string> user_id;
    // The member "Gamertag" if it is a string.
    std::optional<std::string> gamertag;
    bool top_is_object = false;

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    // Integers that fit 64 bits arrive as values, exact; others as text.
    bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
    bool number_float(number_float_t, const string_t& text) override { return number(text); }
    bool string(string_t& s) override {
        if (depth_ == 1 && current_ == Member::Gamertag) gamertag = s;
        else other();
        return true;
    }
    bool binary(binary_t&) override { return other(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) top_is_object = true;
        else clear_current();
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) current_ = k == "XboxUserId" ? Member::Id : k == "Gamertag" ? Member::Gamertag : Member::Other;
        return true;
    }
    bool end_object() override { --depth_; return true; }
    bool start_array(std::size_t) override {
        if (depth_ == 1) clear_current();
        ++depth_;
        return true;
    }
    bool end_array() override { --depth_; return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool number(const std::string& text) {
        if (depth_ == 1 && current_ == Member::Id) user_id = json_number_as_integer(text, max_digits_);
        else other();
        return true;
    }

private:
    enum class Member { Other, Id, Gamertag };

    bool other() { clear_current(); return true; }
    // A member of the top-level object whose value is of another kind (null,
    // an object, ...) matches nothing.
    void clear_current() {
        if (depth_ != 1) return;
        if (current_ == Member::Id) user_id.reset();
        if (current_ == Member::Gamertag) gamertag.reset();
    }

    std::size_t max_digits_;
    int depth_ = 0;
    Member current_ = Member::Other;
};

}  // namespace

std::optional<std::string> gamertag_in(std::string_view text, std::string_view user_id_decimal) {
    // A byte-order mark is not JSON, though many readers skip it.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (!is_valid_utf8(text)) return std::nullopt;
    IdentityReader reader(user_id_decimal.size());
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ok || !reader.top_is_object) return std::nullopt;
    if (!reader.user_id || *reader.user_id != user_id_decimal) return std::nullopt;
    if (!reader.gamertag || reader.gamertag->empty()) return std::nullopt;
    return reader.gamertag;
}

std::optional<std::string> get_xbox_user_name(const fs::path& packages_root,
                                              std::string_view user_id_decimal) {
    std::string text;
    try {
        InputFile file(identity_file_path(packages_root));
        char buf[16 * 1024];
        while (std::size_t n = file.read(buf, sizeof buf)) text.append(buf, n);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return gamertag_in(text, user_id_decimal);
}

}  // namespace sfe
