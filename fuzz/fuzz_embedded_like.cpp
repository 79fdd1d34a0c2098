// Checks the embedded store's LIKE against an independent reading of its rule on any bytes, the
// pattern and the text each in a block of its own exact size, so that a read past either end stops
// the run.
#include "store/sqlite_engine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A character is a byte with the run of bytes after it that only continue one (10xxxxxx).
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (const char c : text) {
        if (out.empty() || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            out.emplace_back();
        out.back() += c;
    }
    return out;
}

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

// % takes any run of characters, _ one character, any other character only itself with ASCII
// letters in either case; the whole text must be taken.
bool reference_like(const std::string& pattern, const std::string& text)
{
    const std::vector<std::string> p = characters(pattern);
    const std::vector<std::string> t = characters(text);
    // matched[j]: the pattern so far takes the first j characters of the text.
    std::vector<bool> matched(t.size() + 1, false);
    matched[0] = true;
    for (const std::string& c : p) {
        std::vector<bool> next(t.size() + 1, false);
        for (std::size_t j = 0; j <= t.size(); ++j) {
            if (c == "%")
                next[j] = matched[j] || (j > 0 && next[j - 1]);
            else if (j > 0 && matched[j - 1])
                next[j] = c == "_" || lower_ascii(c) == lower_ascii(t[j - 1]);
        }
        matched = std::move(next);
    }
    return matched[t.size()];
}

// The text up to its first NUL, as the store hands a text to LIKE, in a block of its exact size.
std::unique_ptr<unsigned char[]> exact_copy(std::string& text)
{
    text.resize(std::strlen(text.c_str()));
    auto copy = std::make_unique<unsigned char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::string pattern = provider.ConsumeRandomLengthString();
    std::string text = provider.ConsumeRemainingBytesAsString();
    const auto pattern_copy = exact_copy(pattern);
    const auto text_copy = exact_copy(text);
    if (garage::embedded_like(pattern_copy.get(), text_copy.get()) != reference_like(pattern, text))
        std::abort();
    return 0;
}
