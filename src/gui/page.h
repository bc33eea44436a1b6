#pragma once

namespace gui {

// The pages of the window's page stack, in stack order.
enum class Page { Mail, Pending, Rules, Accounts, Appearance };

} // namespace gui
