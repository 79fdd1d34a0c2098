/*
 * Fills a SQLite database with an invented garage's customers, products, invoices and bookings,
 * and makes its folder the working directory for the benchmarks. enter_ten_year_garage reads the
 * scale from the environment and generates the file on first use; generate_ten_year_garage sets up
 * the database in a scratch folder, has write_garage fill it in one transaction and renames the
 * result into place. The choices come from one seeded generator passed by reference through the
 * helpers, so the order of the draws is part of the result. Customers and products must go in
 * before the invoices, which refer to them by number.
 */
#include "bench/ten_year_garage.h"

#include "bench/file_connection.h"
#include "common/vat.h"
#include "store/store.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace garage::bench {
namespace {

namespace fs = std::filesystem;

// Raised whenever the garage it writes changes, so a cached garage of an older kind is never
// measured as the new one.
constexpr int generator_version = 2;

using Counts = GarageCounts;

// Multiplies each of the default counts, so a scale of 10 gives 200,000 customers and 2,000,000
// invoices. The number of invoices stays even, which the pairing of line counts below depends on.
Counts counts_at(int scale)
{
    const Counts one;
    return {one.customers * scale, one.products * scale, one.invoices * scale, one.bookings * scale};
}
// Invoices come in pairs whose line counts add up to this, so the lines total exactly 1,000,000.
constexpr int lines_per_invoice_pair = 10;

// splitmix64: the same garage on every machine and with every standard library.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        // Adding an odd constant takes the state through all 2^64 values before one comes again;
        // the shifts and multiplications then mix the bits, so that neighbouring states give
        // numbers that look unrelated. Unsigned arithmetic wraps, which this relies on.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number from lowest to highest inclusive.
    int between(int lowest, int highest)
    {
        // The remainder picks the offset: between(0, 2) divides by 3 and adds 0, 1 or 2. The
        // lowest must not exceed the highest, as a highest one below the lowest would divide by
        // zero.
        return lowest + static_cast<int>(next() % static_cast<std::uint64_t>(highest - lowest + 1));
    }
    // Gives a reference into the array, so the array must live as long as the result is used. The
    // array must not be empty.
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items)
    {
        return items[next() % N];
    }

private:
    std::uint64_t state_;
};

// The size is written out for this table and those below. Too many entries fail to compile, but
// too few leave empty ones at the end, which pick would then hand out.
constexpr std::array<std::string_view, 60> first_names = {
    "James",  "Oliver", "Harry",      "George", "Jack",    "Thomas",   "William", "Daniel", "Mohammed",
    "Samuel", "David",  "Peter",      "Paul",   "Mark",    "Andrew",   "Gary",    "Steven", "Ian",
    "Kevin",  "Rajesh", "Olivia",     "Amelia", "Emily",   "Sophie",   "Jessica", "Grace",  "Lucy",
    "Hannah", "Chloe",  "Sarah",      "Karen",  "Helen",   "Julie",    "Claire",  "Fatima", "Priya",
    "Joanne", "Megan",  "Rachel",     "Zoë",    "José",    "Renée",    "Søren",   "Łukasz", "Hélène",
    "Bjørn",  "Agnès",  "Małgorzata", "Jürgen", "Siobhán", "Wojciech", "Anaïs",   "Kai",    "Bo",
    "Ewa",    "Ngozi",  "Tomasz",     "Ingrid", "Dermot",  "Aoife",
};

constexpr std::array<std::string_view, 80> surnames = {
    "Smith",
    "Jones",
    "Williams",
    "Taylor",
    "Brown",
    "Davies",
    "Evans",
    "Wilson",
    "Thomas",
    "Roberts",
    "Johnson",
    "Lewis",
    "Walker",
    "Robinson",
    "Wood",
    "Thompson",
    "White",
    "Watson",
    "Jackson",
    "Wright",
    "Green",
    "Harris",
    "Cooper",
    "King",
    "Lee",
    "Martin",
    "Clarke",
    "James",
    "Morgan",
    "Hughes",
    "Edwards",
    "Hill",
    "Moore",
    "Clark",
    "Harrison",
    "Scott",
    "Young",
    "Morris",
    "Hall",
    "Khan",
    "Weiß",
    "Groß",
    "Nøkleby",
    "Kowalczyk",
    "Wiśniewski",
    "Łapiński",
    "Müller",
    "Brontë",
    "Ó Súilleabháin",
    "Fernández",
    "Søndergaard",
    "Ng",
    "Li",
    "O'Brien",
    "Fitzgerald-Hughes",
    "Ahmed",
    "Patel",
    "Begum",
    "Okafor",
    "Nowak",
    "Dubois",
    "Lefèvre",
    "Çelik",
    "Østergaard",
    "MacDonald",
    "McAllister",
    "Ferreira",
    "Gonçalves",
    "Papadopoulos",
    "Kristiansen",
    "Van der Berg",
    "Haß",
    "Đorđević",
    "Szymańska",
    "Jørgensen",
    "Ashworth-Whitaker",
    "Pryce",
    "Llewellyn",
    "Featherstonehaugh",
    "Yilmaz",
};

constexpr std::array<std::string_view, 16> trades = {
    "Motors",  "Autos",    "Haulage",     "Plumbing",   "Builders", "Cabs",     "Couriers", "Landscapes",
    "Roofing", "Removals", "Scaffolding", "Electrical", "Catering", "Van Hire", "Joinery",  "Carpets",
};

constexpr std::array<std::string_view, 8> business_ends = {
    "Ltd", "Limited", "& Sons", "& Daughters", "Services", "Group", "UK Ltd", "and Co.",
};

constexpr std::array<std::string_view, 30> streets = {
    "High Street",      "Station Road", "Church Lane",     "Mill Lane",      "Park Avenue",  "Victoria Road",
    "Green Lane",       "Manor Road",   "Queens Road",     "New Street",     "Kings Road",   "Grange Road",
    "School Lane",      "The Crescent", "Chapel Street",   "Alexandra Road", "York Road",    "North Street",
    "Springfield Road", "Albert Road",  "Windsor Close",   "Orchard Way",    "Meadow View",  "Oak Drive",
    "Beech Grove",      "Elm Close",    "Hawthorn Avenue", "Brook Street",   "Market Place", "London Road",
};

struct Town
{
    std::string_view name;
    std::string_view postcode_area;
};

// Name and postcode area stay together, so that one draw gives an address whose parts agree.
// Several towns share an area.
constexpr std::array<Town, 20> towns = {{
    {"Leeds", "LS"},        {"Bradford", "BD"},   {"Wakefield", "WF"}, {"Halifax", "HX"},
    {"Huddersfield", "HD"}, {"Harrogate", "HG"},  {"York", "YO"},      {"Doncaster", "DN"},
    {"Barnsley", "S"},      {"Rotherham", "S"},   {"Sheffield", "S"},  {"Dewsbury", "WF"},
    {"Pontefract", "WF"},   {"Castleford", "WF"}, {"Keighley", "BD"},  {"Otley", "LS"},
    {"Ilkley", "LS"},       {"Selby", "YO"},      {"Goole", "DN"},     {"Batley", "WF"},
}};

// A part with the range of its price in whole pounds.
struct Part
{
    std::string_view name;
    int lowest;
    int highest;
};

constexpr std::array<Part, 40> parts = {{
    {"Brake pads (front)", 25, 70},
    {"Brake pads (rear)", 20, 60},
    {"Brake discs (pair)", 45, 150},
    {"Brake shoes", 25, 60},
    {"Oil filter", 5, 15},
    {"Air filter", 8, 25},
    {"Pollen filter", 8, 22},
    {"Fuel filter", 10, 35},
    {"Spark plug", 4, 15},
    {"Glow plug", 10, 30},
    {"Timing belt kit", 80, 220},
    {"Water pump", 40, 120},
    {"Alternator", 120, 350},
    {"Starter motor", 100, 300},
    {"Battery 12V", 70, 160},
    {"Clutch kit", 120, 380},
    {"Shock absorber", 40, 110},
    {"Coil spring", 25, 70},
    {"Wiper blades", 10, 30},
    {"Headlamp bulb", 4, 20},
    {"Exhaust back box", 60, 180},
    {"Catalytic converter", 150, 600},
    {"Lambda sensor", 35, 110},
    {"Radiator", 70, 220},
    {"Thermostat", 15, 45},
    {"Drop link", 10, 30},
    {"Track rod end", 12, 35},
    {"Wheel bearing", 30, 90},
    {"CV joint", 35, 100},
    {"Fan belt", 10, 35},
    {"Engine oil 5W-30 (1L)", 6, 12},
    {"Coolant (1L)", 4, 9},
    {"Brake fluid (1L)", 5, 12},
    {"Tyre 205/55 R16", 55, 140},
    {"Tyre 195/65 R15", 45, 110},
    {"Ignition coil", 30, 90},
    {"EGR valve", 90, 280},
    {"Brake caliper", 50, 150},
    {"Handbrake cable", 15, 45},
    {"Number plate", 10, 25},
}};

constexpr std::array<std::string_view, 25> models = {
    "Ford Fiesta",  "Ford Focus",       "Vauxhall Corsa", "Vauxhall Astra", "VW Golf",
    "VW Polo",      "Nissan Qashqai",   "Toyota Yaris",   "Toyota Corolla", "Honda Civic",
    "Peugeot 208",  "Renault Clio",     "BMW 3 Series",   "Audi A3",        "Mini Cooper",
    "Kia Sportage", "Hyundai i30",      "Skoda Octavia",  "Seat Leon",      "Citroen C3",
    "Fiat 500",     "Mercedes A-Class", "Volvo V40",      "Mazda 3",        "Land Rover Freelander",
};

constexpr std::array<std::string_view, 8> brands = {
    "OEM", "Bosch", "Mintex", "Valeo", "Febi", "Gates", "NGK", "Mann",
};

// make_products puts these first and in this order, so they hold places 0 to 19 among the
// products, and write_garage draws a service by picking a place below services.size().
constexpr std::array<std::string_view, 20> services = {
    "Labour (per hour)",      "MOT test",
    "Full service",           "Interim service",
    "Diagnostic check",       "Air con regas",
    "Wheel alignment",        "Tyre fitting",
    "Puncture repair",        "Brake fluid change",
    "Coolant flush",          "Clutch replacement",
    "Timing belt fitting",    "Exhaust fitting",
    "Battery test",           "Pre-MOT inspection",
    "Headlamp alignment",     "Valet",
    "Courtesy car (per day)", "Collection and delivery",
};

constexpr std::array<std::string_view, 24> jobs = {
    "MOT and service",
    "Replace front brake pads",
    "Full service",
    "Interim service",
    "MOT",
    "Clutch replacement",
    "Timing belt and water pump",
    "Air con regas",
    "Diagnose warning light",
    "Replace exhaust back box",
    "Four new tyres",
    "Wheel alignment",
    "Replace battery",
    "Noise from front suspension",
    "Replace rear shock absorbers",
    "Brake fluid change",
    "Check coolant leak",
    "Replace alternator",
    "Replace starter motor",
    "Pre-MOT inspection",
    "Replace wiper blades and bulbs",
    "Replace wheel bearing",
    "Investigate rattle",
    "Collect and service",
};

// Characters rather than bytes: the names hold letters outside ASCII.
std::size_t characters(std::string_view utf8)
{
    // A UTF-8 byte of the form 10xxxxxx continues a letter already begun and is left out. "Zoë"
    // has four bytes, the last of them such a byte, and counts as 3.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string person_name(Random& random)
{
    std::string name(random.pick(first_names));
    name += ' ';
    name += random.pick(surnames);
    return name;
}

// A customer as a garage's books hold them: mostly a person with a middle initial, else a
// trading name, a bare surname or initials, or a long firm's name, from 2 to 60 characters.
std::string customer_name(Random& random)
{
    // The kind is a percentage, and the firms' additions pile up: from 65 a surname, a trade and
    // an ending, from 70 a number in brackets too, from 80 also a town, and from 90 a second
    // surname. So 72 may give "Wood Motors Ltd (41)" and 95 "Wood-King Motors of Leeds Ltd (41)".
    const int kind = random.between(0, 99);
    if (kind < 55) {
        std::string name(random.pick(first_names));
        name += ' ';
        name += static_cast<char>('A' + random.between(0, 25));
        name += ". ";
        name += random.pick(surnames);
        return name;
    }
    if (kind < 60) {
        std::string initials;
        initials += static_cast<char>('A' + random.between(0, 25));
        initials += static_cast<char>('A' + random.between(0, 25));
        return initials;
    }
    if (kind < 65)
        return std::string(random.pick(surnames));
    std::string name(random.pick(surnames));
    if (kind >= 90) {
        name += '-';
        name += random.pick(surnames);
    }
    name += ' ';
    name += random.pick(trades);
    if (kind >= 80) {
        name += " of ";
        name += random.pick(towns).name;
    }
    name += ' ';
    name += random.pick(business_ends);
    if (kind >= 70)
        name += " (" + std::to_string(random.between(1, 999)) + ")";
    // Cuts from the last space, so a letter of several bytes is never split. A space is always
    // there to be found: the longest pair of surnames has 35 characters, so a name over 60 still
    // holds later words.
    while (characters(name) > 60)
        name.erase(name.rfind(' '));
    return name;
}

std::string phone_number(Random& random)
{
    std::string phone = random.between(0, 2) == 0 ? "0113 " : "07";
    // The length tells which prefix was drawn: two characters mean "07", which takes nine more
    // digits, and otherwise "0113 " takes seven.
    const int digits = phone.size() == 2 ? 9 : 7;
    for (int i = 0; i < digits; ++i) {
        // Puts the space after the fifth digit of a number beginning 07, as in "07123 456789". The
        // test of digits is needed because "0113 " is itself five characters long and would get a
        // second space.
        if (phone.size() == 5 && digits == 9)
            phone += ' ';
        phone += static_cast<char>('0' + random.between(0, 9));
    }
    return phone;
}

std::string postcode(Random& random, const Town& town)
{
    std::string code(town.postcode_area);
    // Built in steps from the town's area, as in "LS12 4QT" for Leeds. Each draw has a statement
    // of its own, which fixes their order.
    code += std::to_string(random.between(1, 29));
    code += ' ';
    code += std::to_string(random.between(1, 9));
    code += static_cast<char>('A' + random.between(0, 25));
    code += static_cast<char>('A' + random.between(0, 25));
    return code;
}

// A price in pence, made into pounds the way a person types it ("12.49").
double pounds(int pence)
{
    return pence / 100.0;
}

struct Product
{
    std::string name;
    double cost_price = 0;
    double sale_price = 0;
    bool service = false;
};

// A part number from the product's place, the same for no two places (7919 is prime to 900,000,
// and the places beyond take seven digits), so no two products of a garage share a name.
std::string part_number(int place)
{
    if (place >= 900'000)
        return std::to_string(1'000'000 + place);
    // Place 0 gives 100000, place 1 gives 107919, and place 114, where the product 902,766 passes
    // 900,000, gives 102766. The product is taken in 64 bits because places near 900,000 take it
    // past what 32 bits hold.
    return std::to_string(100'000 + static_cast<std::int64_t>(place) * 7919 % 900'000);
}

// Makes the products in the order in which they will be inserted, the services first when they are
// wanted. With services the count must be at least 20, since all of them are added before it is
// looked at.
std::vector<Product> make_products(Random& random, int product_count, bool with_services)
{
    std::vector<Product> products;
    products.reserve(static_cast<std::size_t>(product_count));
    for (const auto& service : services) {
        if (!with_services)
            break;
        // A whole number of pounds less a penny, or less 51 pence: 15 gives 14.99 or 14.49.
        // Services have no cost price.
        const int pence = random.between(15, 90) * 100 - 1 + (random.between(0, 1) ? 0 : -50);
        products.push_back({std::string(service), 0.0, pounds(pence), true});
    }
    while (products.size() < static_cast<std::size_t>(product_count)) {
        const Part& part = random.pick(parts);
        std::string name(part.name);
        name += " - ";
        name += random.pick(models);
        name += " (";
        name += random.pick(brands);
        name += ") ";
        // The place is the number of products made so far, so it differs for each product of this
        // list. Part, model and brand alone can repeat.
        name += part_number(static_cast<int>(products.size()));
        // Whole pounds moved to a usual price ending: 25 gives 24.99, 24.49, 25.00 or 25.49. The
        // temporary array lasts to the end of the whole expression, so the reference that pick
        // returns is still good when it is added.
        const int sale =
            random.between(part.lowest, part.highest) * 100 + random.pick(std::array{-1, -51, 0, 49});
        // The cost is 45 to 80 per cent of the sale price, cut down to a whole penny: half of 2499
        // gives 1249, or 12.49.
        const int cost = sale * random.between(45, 80) / 100;
        products.push_back({std::move(name), pounds(cost), pounds(sale), false});
    }
    return products;
}

// Both ends are included. The texts stand in the order of the calendar, which write_garage relies
// on when it turns a position into a date; the texts themselves begin with the day and would not
// sort that way.
std::vector<std::string> day_texts(const QDate& first, const QDate& last)
{
    std::vector<std::string> days;
    for (QDate d = first; d <= last; d = d.addDays(1))
        days.push_back(d.toString(QStringLiteral("dd-MM-yyyy")).toStdString());
    return days;
}

void insert_products(FileConnection& connection, const std::vector<Product>& products, Random& random)
{
    auto add_product =
        connection.prepare("INSERT INTO products (name, cost_price, sale_price, stock) VALUES (?, ?, ?, ?)");
    for (const auto& p : products) {
        // One prepared statement serves all the rows. SQLite takes no new values for a statement
        // that has run until it is reset, so the reset must come before the binds.
        add_product.reset();
        add_product.bind(1, p.name);
        add_product.bind(2, p.cost_price);
        add_product.bind(3, p.sale_price);
        // A service gets a fixed stock and uses no draw, so turning a part into a service would
        // shift every number drawn after it.
        add_product.bind(4, p.service ? 9999 : random.between(0, 60));
        add_product.exec();
    }
}

void write_garage(FileConnection& connection, const Counts& counts)
{
    const int customer_count = counts.customers, product_count = counts.products,
              invoice_count = counts.invoices, booking_count = counts.bookings;
    // A fixed seed and one generator for the whole garage: a draw added, removed or moved changes
    // what is drawn after it, which calls for a new generator_version.
    Random random(20161221);
    // Ten years to the day, leap days included: 3652 texts.
    const auto days = day_texts(QDate(2016, 12, 21), QDate(2026, 12, 20));
    auto& db = connection.db();

    auto add_customer = connection.prepare(
        "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < customer_count; ++i) {
        add_customer.reset();
        add_customer.bind(1, customer_name(random));
        add_customer.bind(2,
                          std::to_string(random.between(1, 240)) + " " + std::string(random.pick(streets)));
        // Drawn once and used for both the town's name and its postcode, so that they belong
        // together.
        const Town& town = random.pick(towns);
        add_customer.bind(3, std::string(town.name));
        add_customer.bind(4, postcode(random, town));
        add_customer.bind(5, phone_number(random));
        add_customer.exec();
    }

    const auto products = make_products(random, product_count, true);
    insert_products(connection, products, random);

    auto add_invoice =
        connection.prepare("INSERT INTO invoices (customer_id, date, total, vat) VALUES (?, ?, ?, ?)");
    auto add_line = connection.prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (?, ?, ?, ?)");
    struct Line
    {
        int product;
        int quantity;
    };
    // The lines are drawn before anything is written, because the invoice's row needs their total,
    // while their own rows need the id that the invoice gets when it is inserted.
    std::vector<Line> lines;
    int pair_first_count = 0;
    for (int i = 0; i < invoice_count; ++i) {
        // The first of a pair draws 1 to 9 lines and the second takes the rest of the ten, 3 and
        // then 7 for instance, so no invoice is without lines. The first count has to outlive its
        // turn of the loop, so it is kept outside.
        const int count = i % 2 == 0 ? (pair_first_count = random.between(1, lines_per_invoice_pair - 1))
                                     : lines_per_invoice_pair - pair_first_count;
        lines.clear();
        double total = 0;
        for (int l = 0; l < count; ++l) {
            // Labour and the common services turn up on most jobs.
            const int product = random.between(0, 3) == 0
                                    ? random.between(0, static_cast<int>(services.size()) - 1)
                                    : random.between(0, product_count - 1);
            const int quantity = products[static_cast<std::size_t>(product)].service ? random.between(1, 6)
                                                                                     : random.between(1, 4);
            lines.push_back({product, quantity});
            total += quantity * products[static_cast<std::size_t>(product)].sale_price;
        }
        // Invoices are saved day by day, so their dates rise with their numbers.
        const auto day = static_cast<std::size_t>(static_cast<std::int64_t>(i) *
                                                  static_cast<std::int64_t>(days.size()) / invoice_count);
        add_invoice.reset();
        // Relies on the customers having been numbered from 1 as they went into an empty table.
        add_invoice.bind(1, random.between(1, customer_count));
        add_invoice.bind(2, days[day]);
        add_invoice.bind(3, total);
        add_invoice.bind(4, total * vat_rate);
        add_invoice.exec();
        // Read before the lines go in, since each insert of a line replaces the connection's last
        // row id.
        const auto invoice_id = db.getLastInsertRowid();
        for (const auto& line : lines) {
            add_line.reset();
            add_line.bind(1, invoice_id);
            // Places count from 0 and ids from 1, so the product at place 0 has id 1. This holds
            // because the products went into an empty table in the order of the vector.
            add_line.bind(2, line.product + 1);
            add_line.bind(3, line.quantity);
            add_line.bind(4, products[static_cast<std::size_t>(line.product)].sale_price);
            add_line.exec();
        }
    }

    auto add_booking =
        connection.prepare("INSERT INTO bookings (name, date, job_description, contact) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < booking_count; ++i) {
        add_booking.reset();
        add_booking.bind(1, person_name(random));
        // Any day may be drawn, so unlike the invoices the bookings are in no order of date. There
        // are about 14 a day at scale 1.
        add_booking.bind(
            2, days[static_cast<std::size_t>(random.between(0, static_cast<int>(days.size()) - 1))]);
        add_booking.bind(3, std::string(random.pick(jobs)));
        add_booking.bind(4, phone_number(random));
        add_booking.exec();
    }
}

// Changes into a folder for the life of the object and back on every path.
class InFolder
{
public:
    // The old folder is noted before the change. If the change throws, the destructor does not
    // run, and there is nothing to undo. The working directory belongs to the whole process, so
    // relative paths in other threads move with it.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder()
    {
        // The form with an error code does not throw for a folder that cannot be entered; an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::current_path(before_, ignored);
    }

private:
    fs::path before_;
};

} // namespace

int garage_scale()
{
    const QByteArray scale = qgetenv("GARAGE_BENCH_SCALE");
    // An unset variable reads as empty and means the ten-year garage. Other values than the three
    // known throw, so a mistyped scale is not measured as another garage.
    if (scale.isEmpty() || scale == "1")
        return 1;
    if (scale == "10")
        return 10;
    if (scale == "30")
        return 30;
    throw std::runtime_error(
        "GARAGE_BENCH_SCALE is 1 (the ten-year garage), 10 (the tenfold one) or 30 (the thirtyfold one)");
}

GarageCounts garage_counts()
{
    return counts_at(garage_scale());
}

std::string garage_name(int scale)
{
    // Takes any scale but 1 and 10 for the thirtyfold one, so pass it a value that garage_scale
    // can return.
    return scale == 1 ? "ten_year" : scale == 10 ? "tenfold" : "thirtyfold";
}

void add_distinct_products(FileConnection& connection, int count)
{
    // A seed of its own, so the same count gives the same products on each call. The list is made
    // in full first, and the stock figures then carry on in the same sequence.
    Random random(20261221);
    insert_products(connection, make_products(random, count, false), random);
}

void generate_ten_year_garage(const std::string& path, int scale)
{
    // Made absolute before the working directory changes below, or a relative path would
    // afterwards point inside the scratch folder.
    const fs::path target = fs::absolute(path);
    // Built in a folder of its own beside the target and moved into place when complete, so an
    // interrupted run never leaves a half-filled garage where the benchmarks would take it as ready,
    // and two benchmarks generating at once do not write into each other's file.
    const fs::path work =
        target.parent_path() / (target.filename().string() + ".generating." + std::to_string(::getpid()));
    // A killed run may have left a folder under the same process id, and its rows must not mix
    // with the new ones.
    fs::remove_all(work);
    fs::create_directories(work);
    try {
        {
            // The calls below are given no path and work on the database file in the working
            // directory. At the end of this block the transaction, the connection and the change
            // of folder end in that order, so the file is closed before it is moved.
            InFolder in_work(work);
            initialize_db(Store());
            FileConnection connection;
            // Only this connection trades safety for speed: the file is thrown away if the run fails.
            connection.db().exec("PRAGMA journal_mode = MEMORY");
            // Both settings come before the transaction, as SQLite does not change them while one
            // is open.
            connection.db().exec("PRAGMA synchronous = OFF");
            FileTransaction transaction(connection);
            write_garage(connection, counts_at(scale));
            transaction.commit();
        }
        // The scratch folder lies beside the target, so this is normally a rename within one file
        // system, which replaces an existing file in one step.
        fs::rename(work / database_file, target);
    } catch (...) {
        // A failure to clean up is passed over, so that the caller gets the error that stopped the
        // generation.
        std::error_code ignored;
        fs::remove_all(work, ignored);
        throw;
    }
    fs::remove_all(work);
}

void enter_ten_year_garage()
{
    const int scale = garage_scale();
    const std::string name = garage_name(scale);
    const fs::path folder = fs::path(GARAGE_BENCH_DATA) / (name + "_v" + std::to_string(generator_version));
    fs::create_directories(folder);
    // The file appears here by a rename once it is complete, so its presence is enough to take it
    // as ready.
    if (!fs::exists(folder / database_file)) {
        std::cerr << "Generating the " << name << " garage in " << folder.string() << std::endl;
        generate_ten_year_garage((folder / database_file).string(), scale);
    }
    fs::current_path(folder);
}

} // namespace garage::bench
