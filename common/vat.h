#pragma once

namespace garage {

// The one VAT rate: the garage's setting switches it on or off as a whole, never to another rate.
inline constexpr double vat_rate = 0.2;

} // namespace garage
