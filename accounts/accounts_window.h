#pragma once

namespace garage {

void load_accounts_ui();

} // namespace garage
