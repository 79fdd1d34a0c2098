#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace garage {

// The shortest decimal text that reads back to the same double, in fixed form and always with a
// digit after the point: 12.5, 10.0, 0.30000000000000004.
QString shortest_text(double value);
// The same, added to the end of a UTF-8 text.
void append_shortest_text(std::string& out, double value);
// Room for any whole number's text, and for the shortest text of most amounts.
constexpr std::size_t short_number_room = 24;
// Writes the shortest text at the given place, which has short_number_room bytes, and returns its
// end; writes nothing and returns nullptr when the value needs a longer text.
char* write_short_number(char* at, double value);

// Exactly two decimals, correctly rounded from the exact double, ties to even; "-5.00" for -5.
QString money_text(double value);
// The same, added to the end of a UTF-8 text.
void append_money_text(std::string& out, double value);

// The document form: "£12.50", with the sign after the pound sign ("£-5.00").
QString pound_text(double value);

// A whole number: surrounding white space and one sign allowed; nothing outside 64 bits.
std::optional<std::int64_t> parse_whole(const QString& text);

// A decimal number in ordinary notation (sign, digits, optional fraction and exponent), with
// surrounding white space allowed; no inf, nan or hex, and nothing that overflows a double.
std::optional<double> parse_decimal(const QString& text);

// The same two readings of a UTF-8 text, as the lists keep their cells.
std::optional<std::int64_t> parse_whole_utf8(std::string_view text);
std::optional<double> parse_decimal_utf8(std::string_view text);

} // namespace garage
