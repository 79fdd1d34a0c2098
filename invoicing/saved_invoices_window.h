#pragma once

namespace garage {

void view_saved_invoices_ui();

} // namespace garage
