#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace garage {

// A run of UTF-8 cells, row after row, kept end to end in one text: a list of 200,000 rows is
// read and handed over without an object or an allocation per cell.
struct ListCells
{
    std::string text;
    std::vector<std::uint32_t> ends; // where each cell ends in text
    // When the reader keeps them: the value of each cell of the number columns (in their order, row
    // after row) that the store held as a number, NaN for any other. A list then sorts by them
    // without reading its numbers back from the texts.
    std::vector<int> number_columns;
    std::vector<double> numbers;

    ListCells() = default;
    ListCells(std::initializer_list<std::string_view> cells)
    {
        for (const auto cell : cells)
            add(cell);
    }

    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t cell) const
    {
        const std::uint32_t start = cell == 0 ? 0 : ends[cell - 1];
        return std::string_view(text).substr(start, ends[cell] - start);
    }

    void add(std::string_view cell)
    {
        text += cell;
        end_cell();
    }
    // Closes the cell whose text has just been added to the end of text.
    void end_cell() { end_cell_at(text.size()); }
    // Closes the cell that ends there, for a reader that writes into text ahead of its size.
    void end_cell_at(std::size_t end)
    {
        if (end > UINT32_MAX)
            throw std::length_error("a list's texts are too long");
        ends.push_back(static_cast<std::uint32_t>(end));
    }
};

} // namespace garage
