/*
 * Turns two compile-time tables into the currency lists, lookups and search that the rest of the
 * program reads, and formats exchange rates for display. The small table feeds the selectable list
 * with its search aliases; the large one only describes codes by name and symbol. Each is
 * converted to Qt strings once, on first use, and then shared by constant reference. A lookup by
 * code tries the selectable list first, then, in the variant that always answers, the large table
 * and finally the pound. Custom currencies come from the caller and are never kept here, so code
 * lookups don't see them.
 */
#include "shared/models/currency.h"

#include <cmath>

namespace quorvel {

namespace {

// The row keeps plain pointers so that the table can be constexpr; builtInCurrencies() makes the
// Qt strings. The longest alias list, that of EUR, fills 22 of the 24 slots, and a row with more
// than 24 would not compile.
struct BuiltInRow {
    const char* code;
    const char* symbol;
    const char* name;
    const char* aliases[24];  // unused slots stay null
};

// Row order is the order of the list handed out. Symbols are not unique (JPY and CNY share one,
// and SEK, NOK, DKK and ISK another), so only the code identifies a row.
constexpr BuiltInRow kBuiltInRows[] = {
    {"GBP",
     "£",
     "British Pound",
     {"UK", "United Kingdom", "England", "Britain", "Scotland", "Wales", "Northern Ireland"}},
    {"EUR", "€", "Euro", {"Europe",   "EU",          "Eurozone",   "France",   "Germany",  "Italy",
                          "Spain",    "Netherlands", "Belgium",    "Austria",  "Portugal", "Greece",
                          "Ireland",  "Finland",     "Luxembourg", "Malta",    "Cyprus",   "Slovakia",
                          "Slovenia", "Estonia",     "Latvia",     "Lithuania"}},
    {"USD", "$", "US Dollar", {"USA", "US", "United States", "America", "American"}},
    {"CAD", "CA$", "Canadian Dollar", {"Canada", "Canadian"}},
    {"AUD", "A$", "Australian Dollar", {"Australia", "Australian"}},
    {"NZD", "NZ$", "New Zealand Dollar", {"New Zealand", "Kiwi"}},
    {"CHF", "Fr", "Swiss Franc", {"Switzerland", "Swiss", "Liechtenstein"}},
    {"JPY", "¥", "Japanese Yen", {"Japan", "Japanese"}},
    {"CNY", "¥", "Chinese Yuan", {"China", "Chinese"}},
    {"INR", "₹", "Indian Rupee", {"India", "Indian"}},
    {"MXN", "MX$", "Mexican Peso", {"Mexico", "Mexican"}},
    {"BRL", "R$", "Brazilian Real", {"Brazil", "Brazilian"}},
    {"SEK", "kr", "Swedish Krona", {"Sweden", "Swedish"}},
    {"NOK", "kr", "Norwegian Krone", {"Norway", "Norwegian"}},
    {"DKK", "kr", "Danish Krone", {"Denmark", "Danish"}},
    {"PLN", "zł", "Polish Zloty", {"Poland", "Polish"}},
    {"CZK", "Kč", "Czech Koruna", {"Czech Republic", "Czechia", "Czech"}},
    {"HUF", "Ft", "Hungarian Forint", {"Hungary", "Hungarian"}},
    {"SGD", "S$", "Singapore Dollar", {"Singapore"}},
    {"HKD", "HK$", "Hong Kong Dollar", {"Hong Kong"}},
    {"AED", "د.إ", "UAE Dirham", {"UAE", "United Arab Emirates", "Dubai", "Abu Dhabi"}},
    {"ZAR", "R", "South African Rand", {"South Africa", "South African"}},
    {"MDL", "L", "Moldovan Leu", {"Moldova", "Moldovan"}},
    {"UAH", "₴", "Ukrainian Hryvnia", {"Ukraine", "Ukrainian"}},
    {"IDR", "Rp", "Indonesian Rupiah", {"Indonesia", "Indonesian"}},
    {"ILS", "₪", "Israeli New Shekel", {"Israel", "Israeli"}},
    {"ISK", "kr", "Icelandic Króna", {"Iceland", "Icelandic"}},
    {"KRW", "₩", "South Korean Won", {"South Korea", "Korean"}},
    {"MYR", "RM", "Malaysian Ringgit", {"Malaysia", "Malaysian"}},
    {"PHP", "₱", "Philippine Peso", {"Philippines", "Filipino", "Philippine"}},
    {"RON", "lei", "Romanian Leu", {"Romania", "Romanian"}},
    {"THB", "฿", "Thai Baht", {"Thailand", "Thai"}},
    {"TRY", "₺", "Turkish Lira", {"Turkey", "Turkish"}},
};

// Name comes before symbol here, the reverse of BuiltInRow. All three fields have the same type,
// so a row copied from one table to the other compiles with the two swapped.
struct ReferenceRow {
    const char* code;
    const char* name;
    const char* symbol;
};

// Every built-in code appears here too, sometimes spelled differently: PLN is "Polish Złoty" here
// and "Polish Zloty" above. currencyFromCodeOrDefault() asks the built-in list first, so that
// spelling wins there.
constexpr ReferenceRow kReferenceRows[] = {
    {"AED", "UAE Dirham", "د.إ"},
    {"AFN", "Afghan Afghani", "؋"},
    {"ALL", "Albanian Lek", "L"},
    {"AMD", "Armenian Dram", "֏"},
    {"ANG", "Netherlands Antillean Guilder", "ƒ"},
    {"AOA", "Angolan Kwanza", "Kz"},
    {"ARS", "Argentine Peso", "$"},
    {"AUD", "Australian Dollar", "A$"},
    {"AWG", "Aruban Florin", "ƒ"},
    {"AZN", "Azerbaijani Manat", "₼"},
    {"BAM", "Bosnia-Herzegovina Convertible Mark", "KM"},
    {"BBD", "Barbadian Dollar", "Bds$"},
    {"BDT", "Bangladeshi Taka", "৳"},
    {"BGN", "Bulgarian Lev", "лв"},
    {"BHD", "Bahraini Dinar", "BD"},
    {"BIF", "Burundian Franc", "Fr"},
    {"BMD", "Bermudian Dollar", "$"},
    {"BND", "Brunei Dollar", "B$"},
    {"BOB", "Bolivian Boliviano", "Bs."},
    {"BRL", "Brazilian Real", "R$"},
    {"BSD", "Bahamian Dollar", "$"},
    {"BTN", "Bhutanese Ngultrum", "Nu"},
    {"BWP", "Botswana Pula", "P"},
    {"BYN", "Belarusian Ruble", "Br"},
    {"BZD", "Belize Dollar", "BZ$"},
    {"CAD", "Canadian Dollar", "CA$"},
    {"CDF", "Congolese Franc", "Fr"},
    {"CHF", "Swiss Franc", "Fr"},
    {"CLP", "Chilean Peso", "CL$"},
    {"CNY", "Chinese Yuan", "¥"},
    {"COP", "Colombian Peso", "CO$"},
    {"CRC", "Costa Rican Colón", "₡"},
    {"CUP", "Cuban Peso", "$"},
    {"CVE", "Cape Verdean Escudo", "Esc"},
    {"CZK", "Czech Koruna", "Kč"},
    {"DJF", "Djiboutian Franc", "Fr"},
    {"DKK", "Danish Krone", "kr"},
    {"DOP", "Dominican Peso", "RD$"},
    {"DZD", "Algerian Dinar", "دج"},
    {"EGP", "Egyptian Pound", "£"},
    {"ERN", "Eritrean Nakfa", "Nfk"},
    {"ETB", "Ethiopian Birr", "Br"},
    {"EUR", "Euro", "€"},
    {"FJD", "Fijian Dollar", "FJ$"},
    {"FKP", "Falkland Islands Pound", "£"},
    {"GBP", "British Pound", "£"},
    {"GEL", "Georgian Lari", "₾"},
    {"GHS", "Ghanaian Cedi", "₵"},
    {"GIP", "Gibraltar Pound", "£"},
    {"GMD", "Gambian Dalasi", "D"},
    {"GNF", "Guinean Franc", "Fr"},
    {"GTQ", "Guatemalan Quetzal", "Q"},
    {"GYD", "Guyanese Dollar", "G$"},
    {"HKD", "Hong Kong Dollar", "HK$"},
    {"HNL", "Honduran Lempira", "L"},
    {"HTG", "Haitian Gourde", "G"},
    {"HUF", "Hungarian Forint", "Ft"},
    {"IDR", "Indonesian Rupiah", "Rp"},
    {"ILS", "Israeli New Shekel", "₪"},
    {"INR", "Indian Rupee", "₹"},
    {"IQD", "Iraqi Dinar", "ع.د"},
    {"IRR", "Iranian Rial", "﷼"},
    {"ISK", "Icelandic Króna", "kr"},
    {"JMD", "Jamaican Dollar", "J$"},
    {"JOD", "Jordanian Dinar", "JD"},
    {"JPY", "Japanese Yen", "¥"},
    {"KES", "Kenyan Shilling", "KSh"},
    {"KGS", "Kyrgyzstani Som", "с"},
    {"KHR", "Cambodian Riel", "៛"},
    {"KMF", "Comorian Franc", "Fr"},
    {"KPW", "North Korean Won", "₩"},
    {"KRW", "South Korean Won", "₩"},
    {"KWD", "Kuwaiti Dinar", "KD"},
    {"KYD", "Cayman Islands Dollar", "CI$"},
    {"KZT", "Kazakhstani Tenge", "₸"},
    {"LAK", "Lao Kip", "₭"},
    {"LBP", "Lebanese Pound", "ل.ل"},
    {"LKR", "Sri Lankan Rupee", "₨"},
    {"LRD", "Liberian Dollar", "L$"},
    {"LSL", "Lesotho Loti", "L"},
    {"LYD", "Libyan Dinar", "LD"},
    {"MAD", "Moroccan Dirham", "MAD"},
    {"MDL", "Moldovan Leu", "L"},
    {"MGA", "Malagasy Ariary", "Ar"},
    {"MKD", "Macedonian Denar", "ден"},
    {"MMK", "Myanmar Kyat", "K"},
    {"MNT", "Mongolian Tögrög", "₮"},
    {"MOP", "Macanese Pataca", "P"},
    {"MRU", "Mauritanian Ouguiya", "UM"},
    {"MUR", "Mauritian Rupee", "₨"},
    {"MVR", "Maldivian Rufiyaa", "Rf"},
    {"MWK", "Malawian Kwacha", "MK"},
    {"MXN", "Mexican Peso", "MX$"},
    {"MYR", "Malaysian Ringgit", "RM"},
    {"MZN", "Mozambican Metical", "MT"},
    {"NAD", "Namibian Dollar", "N$"},
    {"NGN", "Nigerian Naira", "₦"},
    {"NIO", "Nicaraguan Córdoba", "C$"},
    {"NOK", "Norwegian Krone", "kr"},
    {"NPR", "Nepalese Rupee", "₨"},
    {"NZD", "New Zealand Dollar", "NZ$"},
    {"OMR", "Omani Rial", "ر.ع."},
    {"PAB", "Panamanian Balboa", "B/."},
    {"PEN", "Peruvian Sol", "S/."},
    {"PGK", "Papua New Guinean Kina", "K"},
    {"PHP", "Philippine Peso", "₱"},
    {"PKR", "Pakistani Rupee", "₨"},
    {"PLN", "Polish Złoty", "zł"},
    {"PYG", "Paraguayan Guaraní", "₲"},
    {"QAR", "Qatari Riyal", "ر.ق"},
    {"RON", "Romanian Leu", "lei"},
    {"RSD", "Serbian Dinar", "дин"},
    {"RUB", "Russian Ruble", "₽"},
    {"RWF", "Rwandan Franc", "Fr"},
    {"SAR", "Saudi Riyal", "ر.س"},
    {"SBD", "Solomon Islands Dollar", "SI$"},
    {"SCR", "Seychellois Rupee", "₨"},
    {"SDG", "Sudanese Pound", "ج.س."},
    {"SEK", "Swedish Krona", "kr"},
    {"SGD", "Singapore Dollar", "S$"},
    {"SHP", "Saint Helena Pound", "£"},
    {"SOS", "Somali Shilling", "Sh"},
    {"SRD", "Surinamese Dollar", "$"},
    {"STN", "São Tomé and Príncipe Dobra", "Db"},
    {"SYP", "Syrian Pound", "£"},
    {"SZL", "Swazi Lilangeni", "L"},
    {"THB", "Thai Baht", "฿"},
    {"TJS", "Tajikistani Somoni", "SM"},
    {"TMT", "Turkmenistani Manat", "T"},
    {"TND", "Tunisian Dinar", "DT"},
    {"TOP", "Tongan Pa'anga", "T$"},
    {"TRY", "Turkish Lira", "₺"},
    {"TTD", "Trinidad and Tobago Dollar", "TT$"},
    {"TWD", "New Taiwan Dollar", "NT$"},
    {"TZS", "Tanzanian Shilling", "Sh"},
    {"UAH", "Ukrainian Hryvnia", "₴"},
    {"UGX", "Ugandan Shilling", "Sh"},
    {"USD", "US Dollar", "$"},
    {"UYU", "Uruguayan Peso", "$U"},
    {"UZS", "Uzbekistani Som", "so'm"},
    {"VES", "Venezuelan Bolívar", "Bs.S"},
    {"VND", "Vietnamese Đồng", "₫"},
    {"VUV", "Vanuatu Vatu", "Vt"},
    {"WST", "Samoan Tālā", "T"},
    {"XAF", "Central African CFA Franc", "Fr"},
    {"XCD", "East Caribbean Dollar", "EC$"},
    {"XOF", "West African CFA Franc", "Fr"},
    {"XPF", "CFP Franc", "Fr"},
    {"YER", "Yemeni Rial", "﷼"},
    {"ZAR", "South African Rand", "R"},
    {"ZMW", "Zambian Kwacha", "ZK"},
    {"ZWL", "Zimbabwean Dollar", "Z$"},
};

// The tables hold symbols and names outside Latin-1, such as "₴" and "zł", so their bytes have to
// be decoded as UTF-8.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// Matches substrings anywhere, not just at the start of a word: "us" finds USD by its code, but
// also EUR through its alias "Austria". The query is not trimmed, so a stray space takes part in
// the match.
bool Currency::matchesSearch(const QString& query) const {
    if (query.isEmpty()) return true;
    const QString needle = query.toLower();
    if (code.toLower().contains(needle) || name.toLower().contains(needle)) return true;
    for (const QString& alias : aliases) {
        if (alias.toLower().contains(needle)) return true;
    }
    return false;
}

// Aliases are not part of the stored form and come back empty. Since equality compares them as
// well, a built-in currency that is stored and read again no longer equals its original.
Currency Currency::fromJson(const ValueMap& data) {
    return Currency{data.value(QStringLiteral("code")).toString(),
                    data.value(QStringLiteral("symbol")).toString(),
                    data.value(QStringLiteral("name")).toString(),
                    {}};
}

// The same three keys as the ValueMap overload; a change to the stored form has to be made in both
// readers and both writers.
Currency Currency::fromJson(const QJsonObject& data) {
    return Currency{data.value(QStringLiteral("code")).toString(),
                    data.value(QStringLiteral("symbol")).toString(),
                    data.value(QStringLiteral("name")).toString(),
                    {}};
}

// Writes just the keys that fromJson() reads; aliases are dropped.
ValueMap Currency::toJson() const {
    return ValueMap{
        {QStringLiteral("code"), code}, {QStringLiteral("symbol"), symbol}, {QStringLiteral("name"), name}};
}

QJsonObject Currency::toJsonObject() const {
    return QJsonObject{
        {QStringLiteral("code"), code}, {QStringLiteral("symbol"), symbol}, {QStringLiteral("name"), name}};
}

// The list is built inside the initializer of a function-local static, which C++ runs once even
// when several threads make the first call. The returned reference stays valid until the program's
// static objects are destroyed.
const std::vector<Currency>& builtInCurrencies() {
    static const std::vector<Currency> currencies = [] {
        std::vector<Currency> list;
        list.reserve(std::size(kBuiltInRows));
        for (const BuiltInRow& row : kBuiltInRows) {
            QStringList aliases;
            for (const char* alias : row.aliases) {
                // Unused slots are null and would otherwise become empty aliases.
                if (alias) aliases << text(alias);
            }
            // The fields are filled by position, in the order Currency declares them: code,
            // symbol, name, aliases.
            list.push_back(Currency{text(row.code), text(row.symbol), text(row.name), aliases});
        }
        return list;
    }();
    return currencies;
}

// Built once on first use, like the built-in list. QMap sorts by key, so the alphabetical order
// holds whatever the order of the rows.
const QMap<QString, CurrencyReferenceEntry>& currencyReference() {
    static const QMap<QString, CurrencyReferenceEntry> reference = [] {
        QMap<QString, CurrencyReferenceEntry> table;
        for (const ReferenceRow& row : kReferenceRows) {
            // Inserting a code a second time replaces the earlier entry, so the last row would
            // win.
            table.insert(text(row.code), CurrencyReferenceEntry{text(row.name), text(row.symbol)});
        }
        return table;
    }();
    return reference;
}

std::vector<Currency> allCurrencies(const std::vector<Currency>& customCurrencies) {
    // A copy, so that appending custom currencies leaves the shared built-in list unchanged.
    std::vector<Currency> list = builtInCurrencies();
    list.insert(list.end(), customCurrencies.begin(), customCurrencies.end());
    return list;
}

// The comparison is case-sensitive: "GBP" is found, "gbp" is not. The result is a copy that
// includes the aliases.
std::optional<Currency> currencyFromCode(const QString& code) {
    for (const Currency& currency : builtInCurrencies()) {
        if (currency.code == code) return currency;
    }
    return std::nullopt;
}

// The returned code can differ from the one asked for. "PLN" gives the built-in entry and "KES"
// the reference entry with "KSh", while "gbp" or an empty code matches neither table and ends as
// GBP. A caller that must notice an unknown code has to compare the result's code with its own.
Currency currencyFromCodeOrDefault(const QString& code) {
    if (auto builtIn = currencyFromCode(code)) return *builtIn;
    const auto& reference = currencyReference();
    if (auto it = reference.constFind(code); it != reference.constEnd()) {
        // The reference entry holds no code, because it is the map's key; the requested code,
        // which matched it exactly, is used instead.
        return Currency{code, it->symbol, it->name, {}};
    }
    return Currency{QStringLiteral("GBP"), QStringLiteral("£"), QStringLiteral("British Pound"), {}};
}

// The precision depends on size: 1.23456 becomes "1.2346", while 0.00004712, which four decimals
// would show as zero, becomes "0.00004712".
QString formatRate(double rate) {
    // Zero, negative, NaN and infinite rates must leave here, since the logarithm below gives no
    // usable digit count for them. The negated comparison is what catches NaN. The rounding test
    // sends every rate from about 0.00005 upwards to four decimals, as these still show a nonzero
    // digit.
    if (!(rate > 0) || !std::isfinite(rate) || std::round(rate * 10000.0) >= 1.0)
        return QString::number(rate, 'f', 4);
    // The floored logarithm is the decimal exponent of the first significant digit, and three more
    // digits follow it. For 0.00004712 the logarithm is about -4.33, its floor -5, and 3 + 5 gives
    // 8 decimals. Rates reaching this line are below 0.00005, so the count is at least 8.
    const int decimals = 3 - static_cast<int>(std::floor(std::log10(rate)));
    return QString::number(rate, 'f', decimals);
}

}  // namespace quorvel
