#pragma once

namespace garage {

void garage_settings_ui();

} // namespace garage
