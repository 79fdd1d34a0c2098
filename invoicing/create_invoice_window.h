#pragma once

namespace garage {

void create_invoice_ui();

} // namespace garage
