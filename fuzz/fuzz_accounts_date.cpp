// Checks the accounts window's date check against an independent reading of the form and of
// the calendar, and that the numbers it gives sort as the days do.
#include "accounts/accounts_summary.h"
#include "common/day_text.h"

#include <QDate>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <regex>
#include <string>

namespace {

using std::chrono::year_month_day;

// Day (one or two digits, or a blank and one digit), month (one or two digits), four-digit year.
std::optional<year_month_day> reference_date(const std::string& text)
{
    static const std::regex form("([0-9]{1,2}| [1-9])-([0-9]{1,2})-([0-9]{4})");
    std::smatch parts;
    if (!std::regex_match(text, parts, form))
        return std::nullopt;
    const auto number = [&](int i) { return std::stoi(parts[i].str()); };
    const year_month_day date{std::chrono::year{number(3)}, std::chrono::month(number(2)),
                              std::chrono::day(number(1))};
    if (number(3) < 1 || !date.ok())
        return std::nullopt;
    return date;
}

void check_text(const std::string& text)
{
    if (garage::calendar_day(text).has_value() != reference_date(text).has_value())
        std::abort();
}

// The numbers of two days sort as the days do, and the forms of one day give one number.
void check_order(const std::string& a, const std::string& b)
{
    const auto day_a = garage::calendar_day(a);
    const auto day_b = garage::calendar_day(b);
    const auto date_a = reference_date(a);
    const auto date_b = reference_date(b);
    if (!day_a || !day_b || !date_a || !date_b)
        return;
    const std::chrono::sys_days sys_a{*date_a};
    const std::chrono::sys_days sys_b{*date_b};
    if ((*day_a < *day_b) != (sys_a < sys_b) || (*day_a == *day_b) != (sys_a == sys_b))
        std::abort();
}

// One of the forms a person may type for a day or a month of the given value.
std::string typed_part(unsigned value, int form, bool day)
{
    const std::string two = (value < 10 ? "0" : "") + std::to_string(value);
    switch (form) {
    case 0:
        return two;
    case 1:
        return std::to_string(value);
    default:
        return day ? " " + std::to_string(value) : two;
    }
}

// A date built from its parts in any typed form, real or not.
std::string built_text(FuzzedDataProvider& input)
{
    const unsigned day = input.ConsumeIntegralInRange<unsigned>(0, 32);
    const unsigned month = input.ConsumeIntegralInRange<unsigned>(0, 13);
    const unsigned year = input.ConsumeIntegralInRange<unsigned>(0, 9999);
    std::string year_text = std::to_string(year);
    year_text.insert(0, 4 - year_text.size(), '0');
    return typed_part(day, input.ConsumeIntegralInRange(0, 2), true) + "-" +
           typed_part(month, input.ConsumeIntegralInRange(0, 2), false) + "-" + year_text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string built_a = built_text(input);
    const std::string built_b = built_text(input);
    // Every day the program dates an invoice with reads back as that day.
    const QDate stored = QDate(1, 1, 1).addDays(input.ConsumeIntegralInRange<qint64>(0, 3652058));
    const std::string stored_text = garage::day_text(stored).toStdString();
    const std::string typed_a = input.ConsumeRandomLengthString(24);
    const std::string typed_b = input.ConsumeRemainingBytesAsString();

    for (const std::string* text : {&built_a, &built_b, &stored_text, &typed_a, &typed_b})
        check_text(*text);
    if (!reference_date(stored_text) ||
        *reference_date(stored_text) !=
            year_month_day{std::chrono::year{stored.year()},
                           std::chrono::month(static_cast<unsigned>(stored.month())),
                           std::chrono::day(static_cast<unsigned>(stored.day()))})
        std::abort();
    check_order(built_a, built_b);
    check_order(built_a, stored_text);
    check_order(typed_a, typed_b);
    check_order(typed_a, built_a);
    return 0;
}
