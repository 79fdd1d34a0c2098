#pragma once

namespace garage {

void view_stock_levels();

} // namespace garage
