#pragma once

namespace garage {

void view_customers();

} // namespace garage
